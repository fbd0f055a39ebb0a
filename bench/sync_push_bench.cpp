// The push of a day's pending rows to the local fake server, and the run after many creates whose
// answers were lost (fetch and match, nothing sent again).
#include "bench_support.h"
#include "fake_server_session.h"

#include "core/app_config.h"
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/orders_store.h"
#include "services/database/sales_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/ventes_sync.h"
#include "services/sync/family.h"
#include "services/sync/reconciler.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "services/sync/stand_in_server.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <SQLiteCpp/Statement.h>

#include <atomic>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// A signed-in company 1 against the stand-in server, on a fresh database file.
struct Session {
    QTemporaryDir dir;
    DatabaseService& service;
    FakeServer server;
    StandInServer standIn;
    // Shared by both document endpoints, so an order and a delivery never get the same id.
    std::atomic<int64_t> nextId{1};

    // Points the process-wide database, preferences and app server at this session, and signs in
    // once they are in place. Since those are global, only one Session may live at a time.
    Session() : service(DatabaseService::install(DatabaseService::inFolder(dir.path()))), standIn(server, true) {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        server.installAsAppServer();
        server.reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        // The document endpoints only acknowledge: their rows are not what is measured here.
        for (const char* endpoint : {"commandes.php", "livraisons.php"})
            server.on(QStringLiteral("POST"), QString::fromLatin1(endpoint), [this](const RecordedRequest&) {
                // The handler keeps a pointer to this Session and reads nextId at each request, so
                // the object must stay where it was built. The benches hold it by unique_ptr.
                return FakeReply::json({{"success", true}, {"data", {{"id", nextId++}, {"numero_commande", "C"}}}});
            });
        bench::signInOn(server, QStringLiteral("supermarket"));
    }
    // Undoes the constructor in reverse: signs out while the server and preferences still exist,
    // then drops the preferences and the database before the members, the folder among them, are
    // destroyed.
    ~Session() {
        bench::signOutOf(server);
        Preferences::setInstance(nullptr);
        DatabaseService::resetInstance();
    }

    // A product the server holds, with stock enough for every sale.
    int64_t riceKnownToServer() {
        // The server's id becomes the local row's syncId, and isSynced is set, so the product
        // counts as already exchanged and only the sales are left to push. The value returned is
        // the local id, the one sale lines refer to.
        const int64_t server = standIn.seed("products.php", {{"name", "Riz"}, {"price", 1000}, {"stock", 1e6}});
        Product p;
        p.name = QStringLiteral("Riz");
        p.price = p.sellingPrice = 1000;
        p.stock = 1e6;
        p.companyId = 1;
        p.syncId = QString::number(server);
        p.isSynced = 1;
        return CatalogueStore(service).insertProduct(p);
    }

    // Each sale gets its own second, which tells it apart from the others once dates are cut to
    // the second: sale 100 is at 09:01:40. The total of 3,000 matches the three lines of 1,000
    // made by lines(). User 7 and branch 2 are repeated in the server records the benches seed,
    // and must stay equal to them.
    Vente vente(int i) const {
        Vente v;
        v.numeroVente = QStringLiteral("VENTE-%1").arg(i);
        v.dateVente = DateTime::local(2025, 3, 7, 9, 0, 0).addSeconds(i);
        v.totalHt = v.totalApresRemise = v.totalTtc = v.montantPaye = 3000;
        v.createdBy = 7;
        v.companyId = 1;
        v.succursaleId = 2;
        return v;
    }
    // Walks through the products three at a time and wraps round: with 100 products, sale 33 takes
    // indexes 99, 0 and 1. With a single product the three lines share it. The list must not be
    // empty, as its size is the divisor.
    std::vector<VenteDetail> lines(const std::vector<int64_t>& products, int i) const {
        std::vector<VenteDetail> out;
        for (int k = 0; k < 3; ++k) {
            VenteDetail d;
            d.productId = products[size_t(i * 3 + k) % products.size()];
            d.quantity = 1;
            d.unitPrice = d.totalPrice = 1000;
            out.push_back(d);
        }
        return out;
    }
};

void pushADayOfPendingRows(benchmark::State& state) {
    for (auto _ : state) {
        // A new session and its rows are prepared with the clock stopped, since a run leaves
        // nothing pending for the next one to push.
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        const CatalogueStore catalogue(session->service);
        const ClientsStore clients(session->service);
        const SalesStore sales(session->service);
        const OrdersStore orders(session->service);
        std::vector<int64_t> products, customers;
        // These products and clients are given no sync id, unlike riceKnownToServer(). The 500
        // sales take 1,500 units, 15 from each product, well within the stock of 1,000.
        for (int i = 0; i < 100; ++i) {
            Product p;
            p.name = QStringLiteral("Produit %1").arg(i);
            p.barcode = QStringLiteral("600%1").arg(i);
            p.price = p.sellingPrice = 1000;
            p.stock = 1000;
            p.companyId = 1;
            products.push_back(catalogue.insertProduct(p));
            Client c;
            c.firstName = QStringLiteral("Client");
            c.lastName = QString::number(i);
            // The index is padded to seven digits so that each client has a distinct number of
            // equal length: client 7 gets 0810000007.
            c.phone = QStringLiteral("081%1").arg(i, 7, 10, QChar('0'));
            c.companyId = 1;
            customers.push_back(clients.insertClient(c));
        }
        for (int i = 0; i < 500; ++i) sales.enregistrerVente(session->vente(i), session->lines(products, i));
        for (int i = 0; i < 200; ++i)
            catalogue.insertStockMovement({{"product_id", products[size_t(i) % 100]}, {"movement_type", "in"},
                                           {"quantity", 2}, {"unit_price", 5.0}, {"total_price", 10.0}, {"company_id", 1},
                                           {"created_at", "2025-03-07T09:00:00.000"}, {"is_synced", 0}});
        // Order and delivery i share client i and product i, through the local ids returned by the
        // inserts above. Both carry the pending action "create".
        for (int i = 0; i < 50; ++i) {
            Commande c;
            c.numeroCommande = QStringLiteral("CMD-%1").arg(i);
            c.clientId = customers[size_t(i)];
            c.dateCommande = c.createdAt = DateTime::local(2025, 3, 7, 9, 0, 0);
            c.statutLivraison = QStringLiteral("en_attente");
            c.typeReglement = QStringLiteral("comptant");
            c.devise = QStringLiteral("CDF");
            c.statut = QStringLiteral("active");
            c.companyId = 1;
            c.pendingAction = QStringLiteral("create");
            CommandeDetail line;
            line.produitId = products[size_t(i)];
            line.quantite = 1;
            orders.insertCommandeWithDetails(c, {line});
            Delivery d;
            d.numeroLivraison = QStringLiteral("LIV-%1").arg(i);
            d.clientId = customers[size_t(i)];
            d.dateLivraison = d.createdAt = DateTime::local(2025, 3, 7, 9, 0, 0);
            d.statut = QStringLiteral("pending");
            d.paymentCurrency = QStringLiteral("CDF");
            d.createdBy = 7;
            d.companyId = 1;
            d.pendingAction = QStringLiteral("create");
            DeliveryItem item;
            item.productId = products[size_t(i)];
            item.quantity = 1;
            item.itemType = QStringLiteral("product");
            orders.insertDeliveryWithItems(d, {item});
        }
        state.ResumeTiming();

        // The one timed step: the full run until its task ends, with a limit of 120 seconds.
        const SyncResult result = runTask(SyncService::fullSync(), std::chrono::seconds(120));

        state.PauseTiming();
        if (result != SyncResult::success) state.SkipWithError("the run did not succeed");
        // The result alone does not show what arrived. Counting the records catches both a missing
        // sale and one stored twice.
        if (session->standIn.records("ventes.php").size() != 500) state.SkipWithError("not every sale reached the server");
        // Destroyed here, while the clock is stopped. Left to the end of the scope, the teardown
        // would come after ResumeTiming and be measured.
        session.reset();
        // The clock has to be running again before the next pass, which begins by pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(pushADayOfPendingRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void reconcileHundredLostSaleReplies(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        const SalesStore sales(session->service);
        // The product is already known to the server, so the sales do not wait on a product still
        // to be created.
        const std::vector<int64_t> products{session->riceKnownToServer()};
        for (int i = 0; i < 100; ++i) {
            const Vente v = session->vente(i);
            sales.enregistrerVente(v, session->lines(products, i));
            // The server's copy repeats the number, date, total, user and branch of the local
            // sale. The first 19 characters drop the milliseconds: 2025-03-07T09:00:05.000 becomes
            // 2025-03-07T09:00:05.
            Json record = {{"numero_vente", toStd(v.numeroVente)}, {"date_vente", v.dateVente.toIsoString().substr(0, 19)},
                           {"total_ttc", v.totalTtc}, {"created_by", 7}, {"succursale_id", 2}, {"company_id", 1}};
            session->standIn.seed("ventes.php", record);
        }
        // Puts the sales in the state a lost answer leaves: sent, outcome unknown. It is an
        // UPDATE, so it has to follow the inserts whose rows it marks.
        sqlite::exec(session->service.database(), "UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'ventes'");
        state.ResumeTiming();

        const SyncResult result = runTask(SyncService::syncVentesPushOnly(), std::chrono::seconds(60));

        state.PauseTiming();
        if (result != SyncResult::success) state.SkipWithError("the run did not succeed");
        // The 100 records were seeded before the run, so a higher count means a sale was sent
        // instead of being matched.
        if (session->standIn.records("ventes.php").size() != 100) state.SkipWithError("a sale was sent again");
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(reconcileHundredLostSaleReplies)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 sales sent without an answer, each among the 10,000 sales the server lists (reconcile and merge).
void reconcileHundredAmongTenThousand(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        const SalesStore sales(session->service);
        const std::vector<int64_t> products{session->riceKnownToServer()};
        for (int i = 0; i < 10000; ++i) {
            const Vente v = session->vente(i);
            // Only sales 0, 100, 200 and so on to 9,900 exist locally, 100 in all. The server gets
            // all 10,000.
            if (i % 100 == 0) sales.enregistrerVente(v, session->lines(products, i));
            // The numbers differ on purpose of the test: local sale 100 is VENTE-100 and its
            // server record VTE-2025-100. The pairing therefore has to rest on the other fields,
            // of which the date is the one that varies.
            Json record = {{"numero_vente", "VTE-2025-" + std::to_string(i)}, {"date_vente", v.dateVente.toIsoString().substr(0, 19)},
                           {"total_ttc", 3000}, {"created_by", 7}, {"succursale_id", 2}, {"company_id", 1},
                           {"created_at", "2025-03-07 10:00:00"}};
            session->standIn.seed("ventes.php", record);
        }
        sqlite::exec(session->service.database(), "UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'ventes'");
        state.ResumeTiming();

        const SyncResult result = runTask(SyncService::syncVentesPushOnly(), std::chrono::seconds(120));

        state.PauseTiming();
        if (result != SyncResult::success) state.SkipWithError("the run did not succeed");
        if (session->standIn.records("ventes.php").size() != 10000) state.SkipWithError("a sale was sent again");
        // The 100 local sales were the first rows of a fresh table, hence ids up to 100. The bound
        // leaves out sales the merge may add from the server's list, which would have a sync id
        // without having been matched.
        const Json synced = sqlite::query(session->service.database(),
                                          "SELECT COUNT(*) AS n FROM ventes WHERE sync_id IS NOT NULL AND sync_id != '' AND id <= 100")
                                .front();
        if (synced["n"] != 100) state.SkipWithError("a sale was not matched");
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(reconcileHundredAmongTenThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// The claims a file gathers over the years: 100,000 of the family; 100 rows in doubt looked up among
// them and the fetched records (a row's share: the time over 100).
void claimsLookupAmongHundredThousand(benchmark::State& state) {
    // One session serves all the passes, as the 100,000 claims are costly to insert. The loop puts
    // back the rows a pass changes instead.
    auto session = std::make_unique<Session>();
    SQLite::Database& db = session->service.database();
    runInTransaction(db, [&] {
        SQLite::Statement insert(db, "INSERT INTO sync_claims (table_name, server_id, row_key, claimed_at) "
                                     "VALUES ('ventes', ?, '', '2025-03-07T10:00:00.000')");
        for (int i = 0; i < 100000; ++i) {
            // The letter keeps these ids apart from the numeric ones of the fetched records, and
            // the clean-up in the loop relies on it.
            insert.bind(1, "c" + std::to_string(i));
            insert.exec();
            insert.reset();
        }
    });
    const SalesStore sales(session->service);
    Json records = Json::array();
    for (int i = 0; i < 100; ++i) {
        Vente v = session->vente(i);
        // Saved without lines: the fetched records carry none either, only the header fields.
        sales.enregistrerVente(v, {});
        // Ids 200000 to 200099 match none of the claims, so no record is already taken and each
        // stays open to its sale.
        records.push_back({{"id", 200000 + i}, {"date_vente", v.dateVente.toIsoString().substr(0, 19)}, {"total_ttc", 3000},
                           {"created_by", 7}, {"succursale_id", 2}});
    }
    const sync::Reconciler& reconciler = sync::VentesSync::reconciler();
    for (auto _ : state) {
        state.PauseTiming();
        // Returns the sales to unmatched and in doubt, and deletes claims on ids such as 200000
        // while keeping the c ones. Without this, a second pass would find the sales already
        // settled and measure less work.
        sqlite::exec(db, "UPDATE ventes SET sync_id = NULL, is_synced = 0");
        sqlite::exec(db, "DELETE FROM sync_claims WHERE server_id NOT LIKE 'c%'");
        sqlite::exec(db, "UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'ventes'");
        state.ResumeTiming();
        sync::reconcileFetched(reconciler, records, 1);
    }
    // The db reference points into this session and must not be used from here on.
    session.reset();
}
BENCHMARK(claimsLookupAmongHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
