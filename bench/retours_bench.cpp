// The returns screen's hot paths on an offscreen window, over 100,000 sales, 20,000 clients and
// 10,000 products. Opening: the offered sales, clients, products and returns read from the file,
// handed to the model/view list and the first frame drawn, target under 300 ms. One keystroke in
// the sale search: the filter over every sale, the list reset and repainted, target under 50 ms.
// A save: the return written, then the sales and returns read again, the window never frozen over 100 ms.
#include "bench_support.h"
#include "core/clock.h"
#include "models/product.h"
#include "screens/catalogue/retour_produit_screen.h"
#include "screens/catalogue/stock_frame.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/database/worker_read.h"
#include "viewmodels/retour_produit_viewmodel.h"
#include "widgets/card_view.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QListView>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <set>
#include <utility>

using namespace kesoru;

namespace {

using VM = RetourProduitViewModel;

constexpr int kSales = 100000;
constexpr int kClients = 20000;
constexpr int kProducts = 10000;

DatabaseService& database() {
    static QTemporaryDir dir;
    static DatabaseService* service = [] {
        DatabaseService& s = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        SQLite::Database& db = s.database();
        SQLite::Transaction t(db);
        SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, company_id, sync_id, created_at) "
                                     "VALUES (?, ?, 1, ?, '2025-01-01T00:00:00')");
        for (int i = 0; i < kClients; ++i) {
            client.bind(1, "Client" + std::to_string(i));
            client.bind(2, "Famille" + std::to_string(i % 500));
            client.bind(3, std::to_string(10000 + i));
            client.exec();
            client.reset();
        }
        SQLite::Statement product(db, "INSERT INTO products (name, price, selling_price, stock, company_id, currency_id, "
                                      "created_at, updated_at) VALUES (?, 1500, 1500, 20, 1, 2, '2025-01-01T00:00:00', '2025-01-01T00:00:00')");
        for (int i = 0; i < kProducts; ++i) {
            product.bind(1, "Produit " + std::to_string(i));
            product.exec();
            product.reset();
        }
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, total_apres_remise, tva, "
                                   "total_ttc, payment_method, payment_currency, created_by, company_id, cancelled, sync_id, "
                                   "created_at) VALUES (?, ?, ?, 0, 0, 0, ?, 'cash', 'CDF', 1, 1, ?, ?, '2025-01-01T00:00:00')");
        for (int i = 0; i < kSales; ++i) {
            char date[32];
            std::snprintf(date, sizeof date, "2025-%02d-%02dT%02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
            sale.bind(1, "VENTE" + std::to_string(100000 + i));
            sale.bind(2, int64_t(1 + i % kClients));
            sale.bind(3, date);
            sale.bind(4, 1500.0 * (1 + i % 7));
            sale.bind(5, i % 10 == 0 ? 1 : 0);
            sale.bind(6, std::to_string(i));
            sale.exec();
            sale.reset();
        }
        t.commit();
        return &s;
    }();
    return *service;
}

// The screen's list of offered sales: its cards, painted by the kit's delegate.
struct Screen {
    std::unique_ptr<QWidget> window;
    QListView* view = nullptr;
    CardListModel* model = nullptr;
    std::shared_ptr<const RetourClients> clients = std::make_shared<RetourClients>();
    std::vector<const VenteRetournable*> shown;

    void setRows(std::vector<const VenteRetournable*> rows, std::shared_ptr<const RetourClients> of) {
        shown = std::move(rows);
        clients = std::move(of);
        showAllCards(*model, int(shown.size()), [this](int row) { return returnableSaleCard(*shown[size_t(row)], *clients, 2800); });
    }
};

Screen& screen() {
    static Screen& s = bench::keepNew<Screen>();
    static const bool built = [] {
        s.window = std::make_unique<QWidget>();
        s.window->resize(1100, 800);
        s.model = new CardListModel([](int row) { return returnableSaleCard(*s.shown[size_t(row)], *s.clients, 2800); },
                                    s.window.get());
        s.view = new QListView(s.window.get());
        s.view->setUniformItemSizes(true);
        s.view->setModel(s.model);
        s.view->setItemDelegate(new CardViewDelegate(s.view));
        s.view->resize(1100, 700);
        s.window->show();
        QApplication::processEvents();
        return true;
    }();
    (void)built;
    return s;
}

void paintNow(QListView* view) {
    view->viewport()->repaint();
    QApplication::processEvents();
}

RetourChargement companyOne() {
    RetourChargement session;
    session.access = true;
    session.companyId = 1;
    return session;
}

// The screen reads the clients, the sales, the products and the returns on a worker, then lists
// the offered sales here.
void BM_OpeningShowsTheOfferedSales(benchmark::State& state) {
    bench::Stall stall(state);
    DatabaseService& db = database();
    Screen& s = screen();
    size_t offered = 0;
    for (auto _ : stall.loop()) {
        RetourChargement loaded = QCoro::waitFor(readOnWorker<RetourChargement>(db.path(), [](DatabaseService& reader) {
            RetourChargement c = VM::lire(companyOne(), reader);
            benchmark::DoNotOptimize(retoursHistorique(c.retours, *c.clients, *c.products, c.rate));
            return c;
        }));
        s.setRows(VM::ventesFiltrees(*loaded.ventes, QString()), loaded.clients);
        paintNow(s.view);
        offered = loaded.ventes->size();
        s.setRows({}, s.clients);
        worker_read::dispose(std::move(loaded));
    }
    if (offered != size_t(kSales - kSales / 10)) state.SkipWithError("unexpected number of offered sales");
    state.counters["offered"] = double(offered);
}
BENCHMARK(BM_OpeningShowsTheOfferedSales)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same load's statements, here on the interface connection.
void BM_OpeningShowsTheOfferedSales_Raw(benchmark::State& state) {
    DatabaseService& db = database();
    bench::timeRaw(state, db.database().getHandle(), [&] { VM::lire(companyOne(), db); });
}
BENCHMARK(BM_OpeningShowsTheOfferedSales_Raw)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    DatabaseService& db = database();
    Screen& s = screen();
    auto clients = std::make_shared<const RetourClients>(VM::chargerClients(1, db));
    auto ventes = std::make_shared<const std::vector<VenteRetournable>>(VM::chargerVentes(1, *clients, db));
    const QString searches[] = {QStringLiteral("famille12"), QStringLiteral("vente1999"), QStringLiteral("client77")};
    int i = 0;
    size_t shown = 0;
    for (auto _ : stall.loop()) {
        s.setRows(VM::ventesFiltrees(*ventes, searches[i++ % 3]), clients);
        paintNow(s.view);
        shown = size_t(s.model->rowCount());
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(30);

// A return saved from the list: the save and its stock on this thread (the one writer), the saved
// return shown and its sale no longer offered, then every offered sale and every return read
// again and the list shown afresh. Argument 0 reads them again here, 1 on a worker as the screen does.
void BM_SaveReturn(benchmark::State& state) {
    const bool onWorker = state.range(0) == 1;
    bench::Stall stall(state);
    DatabaseService& db = database();
    Screen& s = screen();
    RetourChargement loaded = VM::lire(companyOne(), db);
    std::set<int64_t> returned;
    s.setRows(VM::ventesFiltrees(*loaded.ventes, QString()), loaded.clients);
    for (auto _ : stall.loop()) {
        stall.pause();
        const int64_t venteId = VM::ventesFiltrees(*loaded.ventes, QString(), returned).front()->id;
        VenteDetail line;
        line.venteId = venteId;
        line.productId = 1;
        line.quantity = 1;
        line.unitPrice = line.totalPrice = 1500;
        SalesStore(db).insertVenteDetails({line});
        RetourFormulaire form = VM::selectionner(*VM::lireVente(venteId, 1, db), db);
        form.cocher(0, true);
        stall.resume();

        benchmark::DoNotOptimize(VM::enregistrer(form, loaded.rate, Clock::now(), std::nullopt, 1, db));
        returned.insert(venteId);
        s.setRows(VM::ventesFiltrees(*loaded.ventes, QString(), returned), loaded.clients);
        paintNow(s.view);
        const auto read = [&loaded](DatabaseService& reader) {
            return relireRetours(1, *loaded.clients, *loaded.products, loaded.rate, reader);
        };
        RetoursRelus relus = onWorker ? QCoro::waitFor(readOnWorker<RetoursRelus>(db.path(), read)) : read(db);
        s.setRows(VM::ventesFiltrees(*relus.ventes, QString()), loaded.clients);
        paintNow(s.view);
        worker_read::dispose(std::exchange(loaded.ventes, std::move(relus.ventes)));
        returned.clear();
    }
    s.setRows({}, s.clients);
    worker_read::dispose(std::move(loaded));
}
BENCHMARK(BM_SaveReturn)->ArgName("worker")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
