/*
 * Drives the application's screens against a fake server that keeps a book of records, and checks
 * that an operation the user presses is recorded once, whatever becomes of its reply. A table
 * describes how to seed, open, press and confirm each operation, and two parameterised suites run
 * the whole table. One loses the first reply and compares the messages shown with the book; the
 * other holds the replies behind a gate while more buttons are pressed. Seeding, opening and
 * settling come before the fault or the gate, so that the screen's own loading is not hit. Two
 * last tests make the read-back fail as well.
 */
#include "screens/ecole/ecole_fixture.h"

#include "models/client.h"
#include "models/commande.h"
#include "screens/administration/company_settings_screen.h"
#include "screens/administration/gestion_succursales_screen.h"
#include "screens/administration/manage_users_screen.h"
#include "screens/catalogue/inventaire_comptage_screen.h"
#include "screens/catalogue/inventaire_screen.h"
#include "screens/catalogue/product_form_dialog.h"
#include "screens/catalogue/products_screen.h"
#include "screens/catalogue/transfert_stock_screen.h"
#include "screens/clients/clients_screen.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/fidelite_clients_screen.h"
#include "screens/clients/retrait_client_screen.h"
#include "screens/commandes/commandes_screen.h"
#include "screens/commandes/livraisons_screen.h"
#include "screens/location/location_reservations_screen.h"
#include "screens/location/location_retours_screen.h"
#include "screens/restaurant/caisse_restaurant_screen.h"
#include "screens/restaurant/commande_restaurant_screen.h"
#include "screens/restaurant/cuisine_screen.h"
#include "screens/restaurant/serveurs_screen.h"
#include "screens/restaurant/tables_restaurant_screen.h"
#include "screens/salon/coiffage_screen.h"
#include "screens/salon/revenu_coiffure_screen.h"
#include "screens/vente/paiement_dialog.h"
#include "screens/vente/vente_screen.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/client_debt_reward_service.h"
#include "services/company_settings_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/restaurant_store.h"
#include "services/database/salon_store.h"
#include "services/fidelite_client.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "services/sync/doc_seed.h"
#include "services/sync/families/ventes_sync.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/product_seed.h"
#include "support/server_book.h"
#include "theme/busy_button.h"
#include "utils/print_share_service.h"
#include "viewmodels/server_operation.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/bottom_sheet.h"
#include "widgets/kesoru_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

#include <functional>
#include <initializer_list>

namespace kesoru::test {
namespace {

// Company 1, branch 3 (salon, rental, restaurant and the company's settings all on it), an
// administrator; the server keeps the arbitrated operations in its book and the other endpoints
// list nothing, so the background synchronisations end quietly.
class ServerFirstTest : public EcoleScreenTest {
public:
    // Besides the server and the book, this changes settings that outlive one test: the services'
    // timeouts, the realtime state, the printer link and the print share. TearDown puts them back,
    // so a setting added here needs its counterpart there, or it leaks into the tests that run
    // next.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* ep : {"coiffeurs.php", "services_coiffure.php", "tables_coiffeur.php", "location_categories.php",
                               "location_salles.php", "location_materiel.php", "location_retours.php"}) {
            server().reply(QStringLiteral("GET"), QString::fromLatin1(ep), FakeReply::json({{"success", true}, {"data", Json::array()}}));
            // What is posted to these endpoints is refused, so a background push there gets an
            // answer at once but no success.
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::json({{"success", false}}));
        }
        // A catalogue refresh that changes nothing: the products seeded stay as they are.
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
        // The book is attached first and then told which families to serve. Products, orders,
        // transfers, users, branches, waiters, tables and returns are missing here on purpose: the
        // seeds that need them call the matching serve method themselves, so an operation on one
        // of those must go through its seed.
        book.attach(server());
        book.serveSalon(3);
        book.serveRental(3);
        book.serveRestaurantOrders();
        book.serveCompanySettings();
        book.serveClientDebts();
        book.serveLoyalty();
        book.serveConsignors();
        book.serveRebates();
        book.serveDeliveries();
        book.serveVouchers();
        // The session's branch and company have to match the succursale_id 3 and company_id 1 that
        // the seeds write on their records. With another pair here the seeded rows would belong to
        // a branch the user is not in.
        prefs().setInt(session_keys::currentSuccursaleId, 3);
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
        // Three seconds is well below the ten seconds the tests grant an operation to finish, so a
        // request left without an answer can time out and be read back within that wait.
        RestaurantService::setTimeouts(3000ms, 3000ms);
        ClientDebtRewardService::setTimeout(3000ms);
        FideliteClient::setTimeout(3000ms);
        CompanySettingsService::setTimeouts({3000ms, 3000ms});
        RealtimeService::resetForTests();
        auto link = std::make_unique<FakePrinterLink>();
        // Bluetooth is switched off before the link is handed over, because std::move gives up
        // ownership and `link` is null afterwards.
        link->bluetoothOn = false;
        PrinterLink::setInstance(std::move(link));
        PrintShareService::setInstance(std::make_unique<FakePrintShare>());
        // The mirror's copy of the company, with a rate of 2800. The operation that saves the rate
        // types 3000, so the value it sends differs from the one stored here.
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Kesoru SARL"}, {"usd_rate", 2800.0}});
    }
    // The base class is torn down first, while the fake printer link and print share are still
    // installed; they are removed afterwards. The photo picker and the file chooser are emptied
    // too, since some seeds replace them with functions that hand out a file of the temporary
    // folder.
    void TearDown() override {
        EcoleScreenTest::TearDown();
        RealtimeService::resetForTests();
        RestaurantService::resetTimeouts();
        ClientDebtRewardService::resetTimeout();
        FideliteClient::resetTimeout();
        CompanySettingsService::resetTimeouts();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        setPhotoPicker({});
        CompanySettingsScreen::setFileChooser({});
    }

    template <class S>
    S* screen(const QString& route) {
        return openScreen<S>(route);
    }
    using EcoleScreenTest::open;
    using EcoleScreenTest::settle;

    // A salon record of branch 3 the server already holds under `serverId`.
    template <class R>
    static R mirrored(R r, const char* serverId) {
        // The record is taken by value and the stamped copy is returned, so the caller's object
        // keeps its own fields. The sync id is the server's id written as text: "7" for the
        // stylist the server knows as 7.
        r.syncId = QString::fromLatin1(serverId);
        r.isSynced = 1;
        r.succursaleId = 3;
        r.companyId = 1;
        return r;
    }
    // The salon's stylist Awa (server id 7), service Tresses (12) and chair 4 (4).
    void seedSalon() {
        SalonStore store;
        Coiffeur c;
        c.nom = QStringLiteral("Awa");
        c.status = QStringLiteral("actif");
        store.insertCoiffeur(mirrored(c, "7"));
        ServiceCoiffure s;
        s.nom = QStringLiteral("Tresses");
        s.prix = 15000;
        // The two shares make 100 percent. Of the price of 15000, 40 percent is 6000 for the
        // stylist and 60 percent is 9000 for the owner.
        s.pourcentageCoiffeur = 40;
        s.pourcentageProprietaire = 60;
        store.insertServiceCoiffure(mirrored(s, "12"));
        TableCoiffeur t;
        t.numero = QStringLiteral("4");
        store.insertTableCoiffeur(mirrored(t, "4"));
    }
    // Awa is owed 4000 FC for a service the server and the mirror both hold.
    void seedDue() {
        // The stylist, the service and the chair go into the mirror first, because the service
        // rendered refers to them by their server ids 7, 12 and 4. Its price of 10000 is split
        // into 4000 and 6000, and the 4000 is what the payout operation then draws on.
        seedSalon();
        book.add("services", {{"numero", "SRV-0000"}, {"table_id", 4}, {"coiffeur_id", 7}, {"coiffeur_nom", "Awa"},
                              {"service_id", 12}, {"client_nom", ""}, {"prix", 10000}, {"remise", 0}, {"devise", "CDF"},
                              {"part_coiffeur", 4000}, {"part_proprietaire", 6000}, {"succursale_id", 3},
                              {"company_id", 1}, {"created_at", "2025-03-01 09:00:00"}});
        // The mirror's rows are built from what the book holds, not written a second time, so they
        // carry the id the book gave the record and the two sides agree from the start.
        std::vector<SalonServiceRealise> rows;
        for (const Json& r : book.records("services")) rows.push_back(SalonServiceRealise::fromJson(r));
        SalonStore().upsertSalonServicesRealises(rows, 3, 1);
    }
    // A reservation of 300000 FC with 100000 paid, on the server and in the mirror.
    void seedReservation() {
        // Of 300000, 100000 is paid, which leaves 200000. The balance operation types 100000, so
        // one payment leaves part of the balance open and a second one by mistake would still fit.
        book.add("reservations", {{"numero_reservation", "RES-0000"}, {"client_id", 42}, {"first_name", "Awa"},
                                  {"last_name", "Diallo"}, {"date_sortie", "2025-03-10"}, {"date_retour", "2025-03-12"},
                                  {"montant_total", 300000}, {"caution_totale", 0}, {"montant_paye", 100000},
                                  {"caution_remboursee", 0}, {"statut", "confirmee"}, {"devise", "CDF"},
                                  {"succursale_id", 3}, {"company_id", 1}, {"created_at", "2025-03-01 09:00:00"}});
        // As for the salon, the book's own records are converted and stored, so the reservation
        // has the same id on both sides and a read-back can be matched to the row on the screen.
        std::vector<LocationReservation> rows;
        for (const Json& r : book.records("reservations")) rows.push_back(LocationReservation::fromJson(r));
        RentalStore().upsertLocationReservations(rows, 1);
    }
    // The customer Jean, server id 42.
    void seedClient() {
        // Only the mirror gets the customer; the book is not touched. The sync id "42" is the link
        // to the server's records: the sale of seedDebt names its client by the number 42, so the
        // two values have to change together.
        Client c;
        c.firstName = QStringLiteral("Jean");
        c.lastName = QStringLiteral("Kabila");
        c.phone = QStringLiteral("0810");
        c.companyId = 1;
        c.syncId = QStringLiteral("42");
        c.isSynced = 1;
        ClientsStore().insertClient(c);
    }
    // Jean owes 7500 FC for a sale on credit the server and the mirror both hold.
    void seedDebt() {
        // The customer is stored before the sale that names him is merged. The sale is on credit
        // with nothing paid, so the whole 7500 is owed; a payment of 2000 leaves 5500, the figure
        // the debt test ends on.
        seedClient();
        book.add("ventes", {{"numero_vente", "VENTE-0001"}, {"date_vente", "2025-03-01 09:00:00"}, {"total_ht", 7500},
                            {"total_apres_remise", 7500}, {"tva", 0}, {"total_ttc", 7500}, {"montant_paye", 0},
                            {"payment_method", "credit"}, {"payment_currency", "CDF"}, {"client_id", 42},
                            {"company_id", 1}, {"succursale_id", 3}, {"created_by", 1}});
        // The sale enters the mirror through the merge that the synchronisation code provides, not
        // through a direct insert, so it is stored the way a sale received from the server is.
        Json sales = Json::array();
        for (const Json& v : book.records("ventes")) sales.push_back(v);
        sync::VentesSync::mergeVentes(sales, 1);
    }
    // A delivery of 10000 FC made today on the server, confirmed with `du` left owed when `confirmed`;
    // the screen's synchronisation brings it into the mirror.
    void seedDelivery(bool confirmed, int64_t du = 0) {
        // The texts follow from the two arguments. With (true, 4000) the delivery is confirmed,
        // its payment status is credit, 6000 is paid and 4000 due; with (true, 0) the payment
        // status would be paid. Without confirmation both statuses are pending.
        book.add("deliveries", {{"numero_livraison", "LIV-0001"}, {"statut", confirmed ? "confirmed" : "pending"},
                                {"payment_status", confirmed ? (du > 0 ? "credit" : "paid") : "pending"},
                                {"total_ttc", 10000}, {"montant_paye", 10000 - du}, {"montant_du", du},
                                {"livreur_nom", "Jean"}, {"date_livraison", "2025-03-07T09:00:00.000"},
                                {"company_id", 1}, {"items", Json::array()}});
    }
    // A voucher of 46000 FC not yet paid, on the server; the screen's synchronisation brings it.
    // One active reservation of the branch, its deposit 100 and two chairs out.
    void seedReturn() {
        // Puts exactly one reservation with exactly one line in the book. The return operation
        // waits for those counts, one when the screen opens and one when the reservation is
        // chosen, so adding a second here would make both waits run out.
        book.serveReturns();
        book.add("rental_actives", {{"numero_reservation", "R-31"}, {"first_name", "Awa"}, {"last_name", "Diallo"},
                                    {"date_retour", "2025-03-14"}, {"devise", "CDF"}, {"statut", "en_cours"},
                                    {"caution_percue", 100},
                                    {"lignes", Json::array({{{"reservation_item_id", 11}, {"nom", "Chaises"}, {"quantite", 2}}})}});
    }
    // Jean (server id 42) in the loyalty programme with 100 points.
    void seedLoyalMember() {
        book.add("loyalty_accounts", {{"client_id", 42}, {"full_name", "Jean Kabila"}, {"card_number", "FID-100042"},
                                      {"level", "bronze"}, {"points_available", 100}, {"points_used", 0}});
    }
    // The consignor Marie Mbuyi on the server, active or not.
    void seedConsignor(bool actif) {
        // The status decides which action the card offers, so the deactivation operation seeds an
        // active consignor and the activation operation an inactive one.
        book.add("depositeurs", {{"nom", "Mbuyi"}, {"prenom", "Marie"}, {"email", "m@x.cd"}, {"telephone", ""},
                                 {"status", actif ? "actif" : "inactif"}, {"code", "DEP-0001"}, {"succursale_nom", "Dépôt Mbuyi"}});
    }
    // The sale screen, once its products are read.
    VenteScreen* vente() {
        // A page of another class is reported and returned as null. ASSERT macros cannot be used
        // in a function that returns a value, so the caller has to test the pointer before using
        // it.
        openRoute(QStringLiteral("/vente"), QSize(1280, 800));
        auto* v = qobject_cast<VenteScreen*>(navigator()->currentPage());
        EXPECT_TRUE(v);
        return v;
    }
    // Waits for the single seeded consignor to be listed, because the operations act on row 0. The
    // consignor is in the book alone, so the row appears only once the server's list has been
    // read.
    KesoruScreen* consignors() {
        auto* d = screen<DepositeursScreen>(QStringLiteral("/depositeurs"));
        if (d) {
            EXPECT_TRUE(waitUntil([d] { return !d->isLoading() && d->depositeurs().size() == 1; }));
        }
        return d;
    }
    void seedVoucher() {
        book.add("vouchers", {{"numero_bon", "BR-0001"}, {"statut", "en_attente"}, {"paiement_effectue", 0},
                              {"montant_paye", 0}, {"client_nom", "Jean Kabila"}, {"company_id", 1},
                              {"succursale_id", 3}, {"items", Json::array()}});
    }
    // The deliveries screen once the synchronisation has brought the delivery, offering `action`.
    LivraisonsScreen* deliveries(const QString& action) {
        // Waits for the row and also for the action on it: "confirm" for a pending delivery,
        // "settle" for one with an amount still due. The wait is longer than the default since the
        // delivery has to arrive through the synchronisation first.
        auto* l = screen<LivraisonsScreen>(QStringLiteral("/livraisons"));
        if (!l) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return l->rowCount() == 1 && l->actionIds(0).contains(action); }, 10s));
        settle(l);
        return l;
    }
    // The product Riz (stock 10) the server holds, with a photo when `photo`; its server id.
    int64_t seedProduct(bool photo) {
        // The book gets the product first, since the mirror's row takes its sync id from the id
        // the book assigns. `photo` sets or omits the picture's address on both sides alike;
        // without one the server's field is a JSON null.
        book.serveProducts();
        const std::string url = photo ? (server().baseUrl() + QStringLiteral("uploads/riz.jpg")).toStdString() : std::string();
        book.add("products", {{"name", "Riz"}, {"price", 1000}, {"selling_price", 1000}, {"stock", 10}, {"currency_id", 2},
                              {"company_id", 1}, {"succursale_id", 3}, {"nature", "product"}, {"barcode", "6001"},
                              {"image_url", photo ? Json(url) : Json()}});
        // back() is the product just added, because the book lists records in the order they came
        // in.
        const int64_t serverId = book.records("products").back()["id"].get<int64_t>();
        Product p = ProductSeed{.name = "Riz", .price = 1000, .stock = 10, .barcode = QStringLiteral("6001"),
                                .branch = 3, .syncId = QString::number(serverId)}
                        .product();
        if (photo) p.imageUrl = QString::fromStdString(url);
        CatalogueStore().insertProduct(p);
        // The gallery gives a small picture.
        const QString picked = QDir::temp().filePath(QStringLiteral("kesoru_test_photo.png"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(picked);
        // The replaced picker answers at once with the picture written above, whichever source is
        // asked for, so no system dialog opens. The path is captured by value because the picker
        // is called long after this function has returned.
        setPhotoPicker([picked](QWidget*, PhotoSource) -> QCoro::Task<std::optional<QString>> { co_return picked; });
        return serverId;
    }
    // The catalogue, once its first reads ended.
    KesoruScreen* products() {
        openRoute(QStringLiteral("/products"), QSize(1200, 800));
        auto* p = qobject_cast<ProductsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(p);
        if (p) settle(p);
        return p;
    }
    // The products screen with Riz's form open.
    ProductFormDialog* productForm(KesoruScreen* s) {
        // A form that is still open is used again, so a second press acts on the same form.
        // Otherwise the product is read afresh from the mirror by its barcode, 6001 in company 1,
        // and its form is opened.
        if (!ProductFormDialog::openDialog()) {
            const std::optional<Product> riz = CatalogueStore().getProductByBarcode(QStringLiteral("6001"), 1);
            EXPECT_TRUE(riz);
            if (riz) static_cast<ProductsScreen*>(s)->editProduct(*riz);
        }
        // The wait's condition also stores the pointer, so when it ends well `f` is the open
        // dialog; if it runs out, the failure is reported here and null is returned.
        ProductFormDialog* f = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (f = ProductFormDialog::openDialog()) != nullptr; }));
        return f;
    }
    // The physical count, pushed from the ledger's options, once its products are read.
    InventaireComptageScreen* physicalCount() {
        // Reaches the count the way a user does, through the first entry of the ledger's options
        // menu. An entry placed before it in that menu would be triggered instead, and the wait
        // below would run out.
        auto* ledger = screen<InventaireScreen>(QStringLiteral("/inventaire"));
        if (!ledger) return nullptr;
        EXPECT_TRUE(waitUntil([ledger] { return !ledger->isLoading(); }));
        ledger->optionsMenu()->actions().first()->trigger();
        InventaireComptageScreen* c = nullptr;
        // The current page changes first and loads afterwards. The cast is tested before
        // isLoading(), so the condition stays false while another page is still on top.
        EXPECT_TRUE(waitUntil([&] {
            return (c = qobject_cast<InventaireComptageScreen*>(navigator()->currentPage())) && !c->isLoading();
        }));
        return c;
    }
    // An order of 1000 FC not yet delivered, on the server and in the mirror.
    void seedOrder() {
        // The order is added to the book first and its id becomes the mirror's sync id. The
        // pending action that the helper's order may carry is cleared and the row marked as
        // synced, so that it stands for an order the server knows, not for a local change waiting
        // to go.
        book.serveOrders();
        book.add("commandes", {{"numero_commande", "CMD-0001"}, {"date_commande", "2025-03-07 09:00:00"},
                               {"statut", "active"}, {"statut_livraison", "en_attente"}, {"devise", "CDF"},
                               {"type_reglement", "comptant"}, {"total_ttc", 1000}, {"montant_paye", 1000},
                               {"company_id", 1}, {"items", Json::array()}});
        Commande c = orderSeed(QString());
        c.pendingAction.reset();
        c.numeroCommande = QStringLiteral("CMD-0001");
        c.totalTtc = 1000;
        c.montantPaye = 1000;
        c.syncId = QString::number(book.records("commandes").back()["id"].get<int64_t>());
        c.isSynced = 1;
        OrdersStore().insertCommandeWithDetails(c, {});
    }
    // Two branches of the server's, Riz (stock 10) in the first; with `pending`, a transfer of 2
    // from the first to the second waiting since this morning.
    void seedTransfers(bool pending) {
        // The ids of the two branches are read back from the book and used in the product and the
        // transfer, so nothing here depends on how the book numbers them. Without `pending` the
        // function stops before the transfer, and the screen is then expected to show no rows.
        book.serveTransfers();
        book.add("branches", {{"nom", "Gombe"}});
        book.add("branches", {{"nom", "Limete"}});
        const std::vector<Json> branches = book.records("branches");
        book.add("products", {{"name", "Riz"}, {"stock", 10}, {"succursale_id", branches[0]["id"]}});
        if (!pending) return;
        book.add("transferts", {{"numero_transfert", "TR-0001"}, {"statut", "en_attente"}, {"date_transfert", "2025-03-07 08:30:00"},
                                {"source_succursale_id", branches[0]["id"]}, {"dest_succursale_id", branches[1]["id"]},
                                {"motif", ""}, {"details", Json::array({{{"product_name", "Riz"}, {"quantite", 2}}})},
                                {"total_quantite", 2}});
    }
    // Both conditions matter. With `rows` at 0 the count alone would be met before the first load
    // has ended, and the operation would be pressed on a screen that is still reading.
    TransfertStockScreen* transfers(int rows) {
        auto* t = screen<TransfertStockScreen>(QStringLiteral("/transfert_stock"));
        if (t) {
            EXPECT_TRUE(waitUntil([t, rows] { return !t->isLoading() && t->rowCount() == rows; }));
        }
        return t;
    }
    // Two products, because the waiter's test orders the first and then adds the second before
    // sending again. They are written to the mirror alone.
    void seedRestaurant() {
        CatalogueStore catalogue;
        catalogue.insertProduct(ProductSeed{.name = "Coca", .price = 1500, .stock = 30, .syncId = QStringLiteral("101")}.product());
        catalogue.insertProduct(ProductSeed{.name = "Eau", .price = 500, .stock = 30, .syncId = QStringLiteral("102")}.product());
    }

    // The connectivity probe's answer, and the answers to POSTs to `endpoint` (for the operations
    // that send without a probe), held until the gate is released; the requests cleared.
    std::shared_ptr<ReplyGate> holdTheProbe(const QString& endpoint, const QString& method = QStringLiteral("POST")) {
        // One gate holds both the probe's answer and the answers of the operation's endpoint, so a
        // single release lets everything through. The log is cleared last, which makes posts()
        // count from this point on. It has to be called once the screen has loaded, or the
        // screen's own probe would be held as well.
        auto gate = std::make_shared<ReplyGate>();
        server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).heldBy(gate));
        server().hold(method, endpoint, gate);
        server().clearRequests();
        return gate;
    }

    // Counts by endpoint and by method, since a read-back may go to the same endpoint as the
    // operation with GET. Each comparison adds 1 or 0 to the sum.
    int posts(const QString& endpoint, const QString& method = QStringLiteral("POST")) {
        int n = 0;
        for (const RecordedRequest& r : server().requests(endpoint)) n += r.method == method;
        return n;
    }
    // A copy of the messages shown since the last clearRecent(). The tests clear them just before
    // a press, so a message found here belongs to that press.
    static QStringList snacks() {
        QStringList out;
        for (const auto& s : SnackBar::recent()) out << s.text;
        return out;
    }

    // The server's side of the story: the tests count a family of records in it before and after a
    // press, whatever the screen says.
    ServerBook book;
    // Holds the time at 10:00 on 7 March 2025. The seeds are written around it: the delivery is of
    // the same day at 09:00, the transfer of 08:30, and the rental runs from 10 to 12 March.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

// The amount field of an open form retyped, then its button pressed.
void typeAmountAndSave(RecordFormSheet* sheet, const char* field, const char* amount) {
    // The field is emptied first because a form may already propose an amount, and typed
    // characters would be added to it. A null sheet fails here, so callers can pass on the result
    // of formOpened() without testing it.
    ASSERT_TRUE(sheet);
    QLineEdit* line = fieldLine(sheet->container(), QString::fromLatin1(field));
    ASSERT_TRUE(line);
    line->clear();
    typeText(line, QString::fromLatin1(amount));
    click(sheet->saveButton());
}
RecordFormSheet* formOpened() {
    // After a wait that ran out the failure is recorded and null is returned; the function reports
    // but does not stop its caller.
    EXPECT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    return RecordFormSheet::openForm();
}

// The button of that name in the open dialog of that name, if any.
QPushButton* dialogButton(const QString& dialog, const QString& button) {
    // Looks at visible windows only, because a closed dialog can stay among the top-level widgets
    // until it is deleted. Callers ask again instead of keeping the pointer, as the dialog may go
    // at any moment.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == dialog && w->isVisible()) return w->findChild<QPushButton*>(button);
    return nullptr;
}

// One server-first operation as the user reaches it: its screen, one press of its button, the
// operation behind it, and the server's records it adds to.
struct Operation {
    // Used as part of the test's name, so it must be unique in the table and hold letters, digits
    // and underscores.
    const char* name;
    const char* endpoint; // the POST the faults hit
    const char* family;   // the book's records of it
    // Runs before the screen is opened, so that the first load finds the records. The members are
    // plain function pointers: a lambda in the table cannot capture, and takes what it needs from
    // the fixture it is given.
    void (*seed)(ServerFirstTest&);
    // Opens the screen and waits until it can be pressed. It may return null when the screen did
    // not come up, and both suites stop there.
    KesoruScreen* (*open)(ServerFirstTest&);
    // Runs twice in a lost-reply test when nothing was stored, so it has to cope with both
    // situations: a form still open with what was typed, and no form at all.
    void (*press)(ServerFirstTest&, KesoruScreen*);
    // Asked once the screen has settled and before the press, and must not be null at that point.
    // The suites then follow this one object from idle to busy and back.
    ServerOperation* (*operation)(KesoruScreen*);
    // Asked right after the press. Null means there is no button to watch, for instance because
    // the form has closed or the action sits on a card.
    QAbstractButton* (*button)(KesoruScreen*); // the button pressed, while it is shown
    // While the first request is out: a second sheet of the screen opened, filled in and pressed
    // (none: the screen has no sheet but the one pressed).
    void (*pressSecond)(ServerFirstTest&, KesoruScreen*) = nullptr;
    // What the press still needs once the probe has answered (the count's confirmation), if anything.
    void (*confirm)(ServerFirstTest&, KesoruScreen*) = nullptr;
    // For a sheet the screen opens only once its own probe has answered: opening it (the press
    // then finds it open).
    void (*openSheet)(ServerFirstTest&, KesoruScreen*) = nullptr;
    // For a card's action (no button stays to watch): whether the card still offers the press just
    // made, which it must not once told the server holds it.
    bool (*stillOffered)(KesoruScreen*) = nullptr;
    // The fault, the gate and the count of requests all use it. branch_deletion sets DELETE; the
    // other entries send a POST.
    const char* method = "POST"; // of the request the faults hit
    // False when the server offers no read of the operation's records: a lost reply stays
    // unverified and nothing goes again.
    bool readBack = true;
};

// A button of a second sheet, opened while the first request is out: busy, and pressing it does nothing.
void pressBusy(QAbstractButton* button) {
    // Accepts either way of being held off: disabled, or a BusyButton in its busy state. The click
    // is made all the same, because the proof comes later, when the suite counts the requests that
    // went out.
    ASSERT_TRUE(button);
    const auto* busy = qobject_cast<BusyButton*>(button);
    EXPECT_TRUE(!button->isEnabled() || (busy && busy->isBusy())) << "busy while the first request is out";
    click(button);
}
// The form a screen's action opened after `before`, if it opened one.
RecordFormSheet* newFormAfter(RecordFormSheet* before) {
    (void)waitUntil([before] { return RecordFormSheet::openForm() && RecordFormSheet::openForm() != before; }, 1s);
    // Running out of the one second is a valid outcome, since a held-off action opens nothing. The
    // open form is compared with the earlier one: the same form, or none both times, gives null,
    // and a different one is the new form.
    RecordFormSheet* now = RecordFormSheet::openForm();
    return now != before ? now : nullptr;
}
// A second form opened by `action` on the first row, its amount typed when `field`, then pressed.
void pressSecondForm(ModuleListScreen* s, const char* action, const char* field = nullptr, const char* amount = nullptr) {
    // Three outcomes are accepted: the action is refused, it opens no form, or it opens one whose
    // button is busy. In each case nothing may be sent. The open form is remembered before the
    // action so that the first sheet is not mistaken for the second.
    RecordFormSheet* before = RecordFormSheet::openForm();
    if (!s->triggerAction(0, QString::fromLatin1(action))) return; // the action is held off meanwhile
    RecordFormSheet* second = newFormAfter(before);
    if (!second) return;
    if (field) {
        QLineEdit* line = fieldLine(second->container(), QString::fromLatin1(field));
        ASSERT_TRUE(line);
        line->clear();
        typeText(line, QString::fromLatin1(amount));
    }
    pressBusy(second->saveButton());
}

// The `button` entry for operations pressed in a form. Once the form has closed there is no button
// left, and null says so.
QAbstractButton* openFormButton(KesoruScreen*) {
    RecordFormSheet* f = RecordFormSheet::openForm();
    return f ? f->saveButton() : nullptr;
}

// The first chair's checkout opened, Awa chosen.
RecordFormSheet* checkoutSheet(KesoruScreen* s) {
    // Opens a new checkout on each call, even with one open already. That is what gives the
    // one-request test its second sheet, and it lets a retry start from a fresh one. The first
    // chair must exist, so seedSalon has to have run.
    auto* c = static_cast<CoiffageScreen*>(s);
    RecordFormSheet* sheet = c->ouvrirCheckout(c->rows().front());
    if (sheet) choose(sheet->container(), QStringLiteral("coiffeur"), QStringLiteral("0"));
    return sheet;
}

// A transfer creation sheet opened on the screen and filled in (Gombe to Limete, one Riz), unless
// one is open already.
CreateTransfertSheet* transferSheet(KesoruScreen* s, bool reuse = true) {
    // With `reuse`, a sheet whose cart is filled is returned untouched, so a retry sends the same
    // transfer and does not add the product again. A sheet found open with an empty cart is filled
    // in below. Without `reuse` another sheet is opened over the first.
    CreateTransfertSheet* sheet = reuse ? CreateTransfertSheet::openSheet() : nullptr;
    if (sheet && !sheet->cart().empty()) return sheet;
    if (!sheet) {
        // The sheet open before the call is remembered, so the wait ends only on a different one;
        // if none comes, null is returned.
        CreateTransfertSheet* before = CreateTransfertSheet::openSheet();
        static_cast<TransfertStockScreen*>(s)->openCreateTransfert();
        (void)waitUntil([&] { return (sheet = CreateTransfertSheet::openSheet()) && sheet != before; });
        if (sheet == before) return nullptr;
    }
    // Setting the index from code does not make a combo box emit activated(), which Qt keeps for a
    // choice by the user. The signal is therefore emitted by hand, or the sheet would not react to
    // the branch.
    const auto pick = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    pick(sheet->sourceBox(), 0);
    // The products belong to the source branch, so they are awaited after the source is picked and
    // before one is tapped. Index 0 is Gombe and index 1 is Limete, in the order the seed added
    // them.
    EXPECT_TRUE(waitUntil([sheet] { return !sheet->isLoadingProducts() && !sheet->products().empty(); }));
    pick(sheet->destinationBox(), 1);
    sheet->tapVisibleProduct(0);
    EXPECT_EQ(sheet->cart().lines().size(), 1u);
    return sheet;
}

// The first reset tile's form ("Ventes") opened, unless one is open, and the password typed. The
// tiles are pressed once laid out (the screen builds its cards again after each load).
RecordFormSheet* resetForm(KesoruScreen* s, int tile = 0) {
    // Only the first tile makes use of a form that is already open. For another tile a new form is
    // wanted in any case, so its button is pressed and the form that was open serves as the point
    // of comparison.
    RecordFormSheet* before = RecordFormSheet::openForm();
    if (!before || tile != 0) {
        QPushButton* button = nullptr;
        (void)waitUntil([&] {
            // The tiles are looked up again on each poll, since the screen may replace them while
            // it loads. The size is checked before indexing: tile 2 needs at least three of them.
            const QList<QPushButton*> tiles = s->findChildren<QPushButton*>(QStringLiteral("resetScope"));
            button = tiles.size() > tile ? tiles[tile] : nullptr;
            return button && button->isVisible() && button->height() > 0;
        }, 2s);
        // A tile that is missing or disabled gives null. The callers that press a second tile take
        // this as held off, while the first press asserts that it got a form.
        if (!button || !button->isEnabled()) return nullptr;
        click(button);
    }
    RecordFormSheet* form = before && tile == 0 ? before : newFormAfter(before);
    if (!form) return nullptr;
    QLineEdit* password = fieldLine(form->container(), QStringLiteral("password"));
    EXPECT_TRUE(password);
    // Typed only into an empty field. A form used again after a refused attempt may still hold the
    // password, and typing once more would make it "secretsecret".
    if (password && password->text().isEmpty()) typeText(password, QStringLiteral("secret"));
    return form;
}

// A creation form `open` shows (unless one is open and `reuse`), its `fields` typed in.
RecordFormSheet* filledForm(const std::function<void()>& open, std::initializer_list<std::pair<const char*, const char*>> fields,
                            bool reuse) {
    // With `reuse`, an open form is handed back as it is, without typing: it is taken to hold what
    // the first press entered. Otherwise `open` is called, and the fields are filled only when a
    // form other than the earlier one appears.
    RecordFormSheet* before = RecordFormSheet::openForm();
    if (reuse && before) return before;
    open();
    RecordFormSheet* form = newFormAfter(before);
    if (!form) return nullptr;
    for (const auto& [key, text] : fields) {
        QLineEdit* line = fieldLine(form->container(), QString::fromLatin1(key));
        EXPECT_TRUE(line) << key;
        if (line) typeText(line, QString::fromUtf8(text));
    }
    return form;
}
// The e-mail address is a parameter so that the second form, opened while the first is being
// saved, describes another user. Two requests could then not pass for one and the same creation.
RecordFormSheet* userForm(KesoruScreen* s, const char* email, bool reuse = true) {
    return filledForm([s] { static_cast<ManageUsersScreen*>(s)->openForm(std::nullopt); },
                      {{"first_name", "Awa"}, {"last_name", "Kabila"}, {"email", email}, {"password", "secret1"}}, reuse);
}
RecordFormSheet* branchForm(KesoruScreen* s, const char* code, bool reuse = true) {
    return filledForm([s] { static_cast<GestionSuccursalesScreen*>(s)->openForm(std::nullopt); },
                      {{"nom", "Limete"}, {"code", code}}, reuse);
}
// The table's number plays the part that the address plays for a user: "7" for the first dialog
// and "8" for the second.
RecordFormSheet* tableForm(KesoruScreen* s, const char* numero, bool reuse = true) {
    return filledForm([s] { static_cast<TablesRestaurantScreen*>(s)->_showAddDialog(); }, {{"numero", numero}}, reuse);
}
RecordFormSheet* waiterForm(KesoruScreen* s, const char* prenom, bool reuse = true) {
    return filledForm([s] { static_cast<ServeursScreen*>(s)->_showAddDialog(); },
                      {{"prenom", prenom}, {"nom", "Diallo"}, {"email", "service@resto.cd"}, {"mot_de_passe", "pw"}}, reuse);
}

// The return's reservation chosen and its lines shown, unless they are.
void chooseReturn(ServerFirstTest&, KesoruScreen* s) {
    // Can be called repeatedly: once a reservation is chosen it returns at once. The rental return
    // relies on that, calling it before the gate is closed and again from the press. The fixture
    // parameter is unused but gives the function the signature the table needs.
    auto* r = static_cast<LocationRetoursScreen*>(s);
    if (r->reservationChoisie()) return;
    ASSERT_FALSE(r->reservationsActives().empty());
    r->_choisirReservation(r->reservationsActives().front());
    ASSERT_TRUE(waitUntil([r] { return r->lignes().size() == 1; }));
}

// The visible dialog, once one shows within `timeout`.
KesoruDialog* visibleDialog(std::chrono::milliseconds timeout) {
    // When several dialogs are visible, the last one in the list wins. A timeout of 0ms serves as
    // a plain question, whether one is open now; longer ones leave time for a dialog that waits
    // for the probe.
    KesoruDialog* d = nullptr;
    (void)waitUntil([&] {
        for (KesoruDialog* open : KesoruDialog::openDialogs())
            if (open->isVisible()) d = open;
        return d != nullptr;
    }, timeout);
    return d;
}
// ---- the administration's card actions and settings
// The row of the card titled `title`, or -1.
int rowTitled(ModuleListScreen* s, const QString& title) {
    // The row is looked up by title each time it is needed, because a card can move or vanish
    // after a reload and an index kept from earlier would then point to another card.
    for (int i = 0; i < s->visibleCount(); ++i)
        if (s->cardAt(i).title == title) return i;
    return -1;
}
// The confirmation of a card's action: the one open, else the one `action` opens on `row`; its
// `button` pressed.
void confirmCardAction(ModuleListScreen* s, int row, const char* action, const char* button) {
    // A confirmation left open by an earlier press is answered directly. Otherwise the action has
    // to be accepted and its dialog is given up to ten seconds. The label must match exactly, as
    // clickButton is expected to find it.
    KesoruDialog* d = visibleDialog(0ms);
    if (!d) {
        ASSERT_TRUE(s->triggerAction(row, QString::fromLatin1(action)));
        d = visibleDialog(10s);
    }
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->clickButton(QString::fromUtf8(button)));
}
// The card's action asked again while the first request is out: held off, or its confirmation
// sends nothing.
void askCardActionAgain(ModuleListScreen* s, int row, const char* action, const char* button = nullptr) {
    // An action without a confirmation is simply triggered, and `button` is then null. Whether the
    // dialog's button could be clicked is not checked here: what counts is the number of requests
    // the suite finds at the end.
    if (!s->triggerAction(row, QString::fromLatin1(action)) || !button) return;
    if (KesoruDialog* d = visibleDialog(1s)) d->clickButton(QString::fromUtf8(button));
}

// Jo Mbuyi, an active manager the server holds, on the users screen.
void seedUser(ServerFirstTest& t) {
    // The user is put in the book alone, so the users screen shows the card once it has read the
    // list from the server. usersScreen waits for exactly this one card.
    t.book.serveUsers();
    t.book.add("users", {{"email", "jo@kesoru.cd"}, {"first_name", "Jo"}, {"last_name", "Mbuyi"}, {"phone", ""},
                         {"role", "manager"}, {"status", "active"}, {"username", "jo"}});
}
KesoruScreen* usersScreen(ServerFirstTest& t) {
    auto* u = t.screen<ManageUsersScreen>(QStringLiteral("/manage_users"));
    if (u) {
        EXPECT_TRUE(waitUntil([u] { return !u->isLoading() && u->visibleCount() == 1; }));
    }
    return u;
}
// An unchecked cast, valid because the entries using it open their page with the users screen. An
// entry that opens another class must not go through it.
ManageUsersScreen* usersOf(KesoruScreen* s) { return static_cast<ManageUsersScreen*>(s); }
// Jo's edit form (the open one, else a new one), Jo renamed Joseph.
RecordFormSheet* userEditForm(KesoruScreen* s, bool reuse = true) {
    // The first name is cleared and typed again even in a form that is used a second time, so both
    // attempts send the same value, Joseph. Null means that the edit action was held off or opened
    // no form.
    RecordFormSheet* before = RecordFormSheet::openForm();
    RecordFormSheet* form = reuse ? before : nullptr;
    if (!form) {
        if (!usersOf(s)->triggerAction(0, QStringLiteral("edit"))) return nullptr;
        form = newFormAfter(before);
    }
    if (!form) return nullptr;
    QLineEdit* first = fieldLine(form->container(), QStringLiteral("first_name"));
    EXPECT_TRUE(first);
    if (first) {
        first->clear();
        typeText(first, QStringLiteral("Joseph"));
    }
    return form;
}

// Gombe and Limete, the server's branches (Gombe its active one), neither the session's.
void seedBranches(ServerFirstTest& t) {
    // The code is made of the first three letters: Gombe gives "Gom" and Limete gives "Lim". The
    // book assigns the ids, which limeteId reads back from the screen's rows.
    t.book.serveBranches();
    for (const char* nom : {"Gombe", "Limete"})
        t.book.add("branches", {{"nom", nom}, {"code", std::string(nom).substr(0, 3)}, {"adresse", ""}, {"telephone", ""},
                                {"email", ""}, {"responsable", ""}, {"status", "actif"}, {"secteur_id", 1}});
}
KesoruScreen* branchesScreen(ServerFirstTest& t) {
    auto* b = t.screen<GestionSuccursalesScreen>(QStringLiteral("/succursales"));
    if (b) {
        // Three things are awaited: the load has ended, the sectors are known and both cards are
        // shown. Before the cards are there, limete() would give -1 and the action would be
        // triggered on no row.
        EXPECT_TRUE(waitUntil([b] { return !b->isLoading() && !b->secteurs().empty() && b->visibleCount() == 2; }));
    }
    return b;
}
GestionSuccursalesScreen* branchesOf(KesoruScreen* s) { return static_cast<GestionSuccursalesScreen*>(s); }
// Searches again on each call. The deletion also uses the -1 it gives for a missing card, as the
// sign that the branch is no longer offered.
int limete(KesoruScreen* s) { return rowTitled(branchesOf(s), QStringLiteral("Limete")); }
std::optional<int64_t> limeteId(KesoruScreen* s) {
    for (const succursales::BranchRow& b : branchesOf(s)->rows())
        if (b.nom == QLatin1String("Limete")) return b.id;
    return std::nullopt;
}
// Limete's edit sheet (the open one, else a new one), its address typed.
RecordFormSheet* branchEditForm(KesoruScreen* s, bool reuse = true) {
    // Retypes the name field, from Limete to Limete Centre. The card is found by its exact title,
    // so the action is asked while the card still bears the old name.
    RecordFormSheet* before = RecordFormSheet::openForm();
    RecordFormSheet* form = reuse ? before : nullptr;
    if (!form) {
        if (!branchesOf(s)->triggerAction(limete(s), QStringLiteral("edit"))) return nullptr;
        form = newFormAfter(before);
    }
    if (!form) return nullptr;
    QLineEdit* nom = fieldLine(form->container(), QStringLiteral("nom"));
    EXPECT_TRUE(nom);
    if (nom) {
        nom->clear();
        typeText(nom, QStringLiteral("Limete Centre"));
    }
    return form;
}

// Awa, a waiter the server and the mirror hold.
void seedWaiter(ServerFirstTest& t) {
    // The mirror is filled from the book's own records, so the waiter has one id on both sides.
    // The deletion needs that, since its operation is looked up by the server id of the row.
    t.book.serveWaiters();
    t.book.add("serveurs", {{"prenom", "Awa"}, {"nom", "Diallo"}, {"email", "awa@resto.cd"}, {"status", "actif"},
                            {"code_serveur", "S1"}, {"user_id", 9000}});
    RestaurantStore().cacheServeurs(t.book.records("serveurs"), 1);
}
ServeursScreen* waitersOf(KesoruScreen* s) { return static_cast<ServeursScreen*>(s); }

// The company settings screen once loaded, the file picker giving `path`.
KesoruScreen* settingsScreen(ServerFirstTest& t) {
    auto* c = t.screen<CompanySettingsScreen>(QStringLiteral("/company_settings"));
    if (c) {
        // The end of loading is not enough: the presses reach straight into the screen's forms, so
        // the first of them has to exist as well.
        EXPECT_TRUE(waitUntil([c] { return !c->isLoading() && c->infoForm(); }));
    }
    return c;
}
CompanySettingsScreen* settingsOf(KesoruScreen* s) { return static_cast<CompanySettingsScreen*>(s); }
// A file of the test's temporary folder, written with `content`.
QString tempFile(const char* name, const QByteArray& content) {
    // The file is closed by its destructor when the function returns, so the content is on disk
    // before a screen reads it. An existing file of that name is overwritten, which lets the tests
    // run again in the same folder.
    const QString path = QDir::temp().filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}
// The chooser gives back this path whatever title or filter it is asked with. It stays in place
// until the fixture's TearDown empties it.
void pickFile(const QString& path) {
    CompanySettingsScreen::setFileChooser([path](QWidget*, const QString&, const QString&) { return path; });
}
// The settings form's field retyped, then its button pressed.
void retypeAndSave(RecordForm* form, const char* key, const char* text) {
    // The value is set as a JSON text for every field, the rate included: "3000" is handed over
    // the way it would be typed, and the form deals with the number.
    ASSERT_TRUE(form);
    form->setValue(QString::fromLatin1(key), Json(text));
    click(form->saveButton());
}
// Returns the first button of that name, or null. It is looked up at the moment of use because the
// screen rebuilds its cards, and a kept pointer could belong to a card that is gone.
QPushButton* namedButton(KesoruScreen* s, const char* name) { return s->findChild<QPushButton*>(QString::fromLatin1(name)); }
// That button pressed once laid out and enabled (the screen builds its cards again after a load).
void pressShown(KesoruScreen* s, const char* name) {
    QPushButton* b = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (b = namedButton(s, name)) && b->isVisible() && b->height() > 0 && b->isEnabled(); }, 3s))
        << name;
    click(b);
}
// The password confirmation (the open one, else the one `open` shows), the password typed and confirmed.
void confirmWithPassword(const std::function<void()>& open) {
    // `open` is called only when no form is there, so a confirmation left open by an earlier
    // attempt is used again. As in resetForm, the password is typed only into an empty field.
    RecordFormSheet* form = RecordFormSheet::openForm();
    if (!form) {
        open();
        form = formOpened();
    }
    ASSERT_TRUE(form);
    QLineEdit* password = fieldLine(form->container(), QStringLiteral("password"));
    ASSERT_TRUE(password);
    if (password->text().isEmpty()) typeText(password, QStringLiteral("secret"));
    click(form->saveButton());
}
// As in the transfer sheet, the activated signal is emitted by hand, because changing the index
// from code does not send it.
void chooseIn(KesoruScreen* s, const char* box, int index) {
    auto* combo = s->findChild<QComboBox*>(QString::fromLatin1(box));
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}
// While a change of the settings is out: the other changes' buttons are held off.
void pressOtherSettings(ServerFirstTest&, KesoruScreen* s) {
    // The settings' changes share one operation, changeOperation(), so one of them under way has
    // to hold off the others. Used where the pressed button is not among these three; the entries
    // that save the rate or the invoice list their own.
    pressBusy(settingsOf(s)->conversionForm()->saveButton());
    pressBusy(settingsOf(s)->invoiceForm()->saveButton());
    pressBusy(namedButton(s, "changeLogo"));
}
// ---- the restaurant desk's and kitchen's steps on a waiter's order

// An order of Awa's at table 4, pending, its kitchen status `kitchen`, on the server and in the
// mirror the desk and the kitchen read.
void seedWaiterOrder(ServerFirstTest& t, const char* kitchen) {
    // The table comes first because the order refers to the id the book gives it. The total agrees
    // with the line: 2 at 1500 make 3000. The kitchen status decides which button the card shows:
    // empty for the desk, "en_preparation" for ready and "pret_a_servir" for served.
    t.book.add("tables", {{"numero", "4"}, {"status", "occupe"}});
    const Json table = t.book.records("tables").back()["id"];
    t.book.add("orders", {{"table_id", table}, {"table_numero", "4"}, {"client_name", "Awa"}, {"total_amount", 3000},
                          {"currency_code", "CDF"}, {"status", "pending"}, {"kitchen_status", kitchen},
                          {"items", Json::array({{{"product_id", 101}, {"product_name", "Coca"}, {"price", 1500},
                                                  {"quantity", 2}, {"notes", ""}}})}});
    // The mirror is filled from the book, so the order has the same server id in both.
    // orderOperation finds the operation by that id.
    RestaurantStore store;
    store.cacheRestaurantTables(t.book.records("tables"), 1);
    store.cacheRestaurantOrders(t.book.records("orders"), 1);
}
template <class S>
KesoruScreen* restaurantList(ServerFirstTest& t, const char* route) {
    // The template is used for the desk and for the kitchen, which both offer isLoading() and
    // rowCount(). The single row awaited is the seeded order, the one the presses act on.
    auto* l = t.screen<S>(QString::fromLatin1(route));
    if (l) {
        EXPECT_TRUE(waitUntil([l] { return !l->isLoading() && l->rowCount() == 1; }));
    }
    return l;
}
template <class S>
ServerOperation* orderOperation(KesoruScreen* s) {
    // Here an operation belongs to an order and not to the screen, so it is found by the server id
    // of the first order. It has to be asked for before the press, as the order may leave the list
    // once its step is recorded.
    auto& vm = static_cast<S*>(s)->viewModel();
    return vm.orders().empty() ? nullptr : vm.operation(vm.orders().front().serverId.value_or(0));
}
// Whether a card of the list offers the button `id` enabled.
bool offers(KesoruScreen* s, const char* id) {
    // A button that is shown but disabled does not count as offered. All visible cards are
    // searched, since the order may have changed place after its step.
    auto* l = static_cast<ModuleListScreen*>(s);
    for (int row = 0; row < l->visibleCount(); ++row)
        for (const CardAction& a : l->cardAt(row).visibleButtons(false))
            if (a.id == QLatin1String(id) && a.enabled) return true;
    return false;
}
// The card's button pressed; pressed again while its request is out, it is held off.
void pressCard(KesoruScreen* s, const char* id) {
    ASSERT_TRUE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QString::fromLatin1(id)));
}
void pressCardAgain(ServerFirstTest&, KesoruScreen* s, const char* id) {
    // Stricter than askCardActionAgain: the list itself must refuse the action, so there is no
    // case of a dialog that opens and sends nothing.
    EXPECT_FALSE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QString::fromLatin1(id)))
        << "held off while the order's request is out";
}
// The order's payment dialog, the amount as offered (its total).
RecordFormSheet* payerSheet(KesoruScreen* s) {
    // Opens a new dialog on each call, for the first order in the list. The amount is left as
    // proposed, so the payment is for the whole total.
    auto* c = static_cast<CaisseRestaurantScreen*>(s);
    return c->viewModel().orders().empty() ? nullptr : c->openPayerDialog(c->viewModel().orders().front());
}

// The entries are filled by position: seed, open, press, operation, button, then the optional
// steps. A nullptr stands where a later member is wanted but an earlier one is not, as for
// `confirm` in rental_balance. An entry runs in both suites, three times with a fault and once
// with the gate, so a new one adds four tests.
const Operation kOperations[] = {
    {"salon_checkout", "coiffage.php", "services", [](ServerFirstTest& t) { t.seedSalon(); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<CoiffageScreen>(QStringLiteral("/coiffage")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Each press opens its own checkout, so the retry after a lost request does not depend on
         // the first sheet still being there.
         RecordFormSheet* sheet = checkoutSheet(s);
         ASSERT_TRUE(sheet);
         click(sheet->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<CoiffageScreen*>(s)->enregistrement(); },
     openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) {
         // A second checkout on the same chair, opened over the first. It must come up, unlike in
         // the entries where the action itself may be held off, and its button must be busy.
         RecordFormSheet* second = checkoutSheet(s);
         ASSERT_TRUE(second);
         pressBusy(second->saveButton());
     }},
    {"salon_payout", "revenu_coiffure.php", "paiements", [](ServerFirstTest& t) { t.seedDue(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         return t.screen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"));
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* r = static_cast<RevenuCoiffureScreen*>(s);
         // Exactly one balance is expected, Awa's 4000. The payout takes 2000 of it.
         ASSERT_EQ(r->soldes().size(), 1u);
         typeAmountAndSave(r->ouvrirPaiement(r->soldes().front(), QStringLiteral("CDF")), "montant", "2000");
     },
     [](KesoruScreen* s) { return static_cast<RevenuCoiffureScreen*>(s)->paiement(); },
     openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) {
         // The second payout is for 2000 as well. Together they make 4000, no more than is owed,
         // so the amount gives no reason to refuse the second: the operation being busy has to
         // stop it.
         auto* r = static_cast<RevenuCoiffureScreen*>(s);
         RecordFormSheet* second = r->ouvrirPaiement(r->soldes().front(), QStringLiteral("CDF"));
         ASSERT_TRUE(second);
         QLineEdit* line = fieldLine(second->container(), QStringLiteral("montant"));
         ASSERT_TRUE(line);
         line->clear();
         typeText(line, QStringLiteral("2000"));
         pressBusy(second->saveButton());
     }},
    {"rental_creation", "location_reservations.php", "reservations", [](ServerFirstTest&) {},
     [](ServerFirstTest& t) -> KesoruScreen* {
         return t.screen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* l = static_cast<LocationReservationsScreen*>(s);
         l->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
         // The form is filled in only while no client is chosen. After a refused attempt the page
         // still holds the client, the dates and the basket, and going through these steps again
         // would add the chairs a second time.
         if (!l->clientSelectionne()) {
             Client c;
             c.firstName = QStringLiteral("Awa");
             c.syncId = QStringLiteral("42");
             l->_choisirClient(c);
             l->_setDates(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 12), QTime(0, 0)));
             l->_ajouterAuPanier(location::ArticleServeur::depuis({{"id", 2}, {"nom", "Chaises"}, {"type", "materiel"},
                                                                   {"devise", "CDF"}, {"prix_jour", 5000}, {"disponible", 40}}));
         }
         // The form is part of the page and does not close with the press. Its button can
         // therefore still be watched after the verdict, and must be hidden or disabled once the
         // reservation is recorded.
         click(l->form()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LocationReservationsScreen*>(s)->creation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return static_cast<LocationReservationsScreen*>(s)->form()->saveButton(); }},
    {"rental_balance", "location_reservations.php", "payments",
     [](ServerFirstTest& t) { t.seedReservation(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* l = t.screen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
         // The balance is reached from a reservation's card, so the tab with the list is brought
         // to the front before the action is triggered.
         if (l) l->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
         return l;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         // In the lost-reply test this opens the form on the first press and finds it open on the
         // retry. In the one-request test the form is open already, because the entry's openSheet
         // step has run before the gate was closed.
         if (!RecordFormSheet::openForm()) {
             ASSERT_TRUE(static_cast<LocationReservationsScreen*>(s)->triggerAction(0, QStringLiteral("solde")));
         }
         typeAmountAndSave(formOpened(), "montant", "100000");
     },
     [](KesoruScreen* s) { return static_cast<LocationReservationsScreen*>(s)->solde(); },
     openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "solde", "montant", "100000"); },
     nullptr,
     [](ServerFirstTest&, KesoruScreen* s) {
         ASSERT_TRUE(static_cast<LocationReservationsScreen*>(s)->triggerAction(0, QStringLiteral("solde")));
         ASSERT_TRUE(formOpened());
     }},
    {"waiter_order", "mobile_caisse_restaurant.php", "orders",
     [](ServerFirstTest& t) { t.seedRestaurant(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         // The screen needs a table to be built, so the test makes one with server id 9 and opens
         // the screen itself instead of going through a route.
         RestaurantTable table;
         table.serverId = 9;
         table.numero = QStringLiteral("2");
         auto* c = new CommandeRestaurantScreen(table);
         t.open(c, QStringLiteral("/restaurant_commande"));
         EXPECT_TRUE(waitUntil([c] { return !c->isLoading(); }));
         return c;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* c = static_cast<CommandeRestaurantScreen*>(s);
         // The dish and the client are entered only into an empty order. On a retry the lines are
         // still there, and tapping the product again would change what is sent.
         if (c->viewModel().lignes().empty()) {
             c->tapProduct(0);
             c->clientField()->setText(QStringLiteral("Awa"));
         }
         click(c->sendButton());
     },
     [](KesoruScreen* s) { return static_cast<CommandeRestaurantScreen*>(s)->viewModel().envoi(); },
     [](KesoruScreen* s) -> QAbstractButton* { return static_cast<CommandeRestaurantScreen*>(s)->sendButton(); }},
    {"debt_payment", "client_debt_reward.php", "debt_payments", [](ServerFirstTest& t) { t.seedDebt(); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<ClientsScreen>(QStringLiteral("/clients")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The action is triggered on each press, so the amount is typed into a form asked for
         // anew. 2000 is part of the 7500 owed; two such payments would still fit within the debt,
         // so the amount alone would not stop a double.
         ASSERT_TRUE(static_cast<ClientsScreen*>(s)->triggerAction(0, QStringLiteral("pay")));
         typeAmountAndSave(formOpened(), "amount", "2000");
     },
     [](KesoruScreen* s) { return static_cast<ClientsScreen*>(s)->paiementDette(); },
     openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "pay", "amount", "2000"); }},
    {"loyalty_enrolment", "fidelite.php", "loyalty_accounts", [](ServerFirstTest& t) { t.seedClient(); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<ClientsScreen>(QStringLiteral("/clients")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The dialog stays open after a verdict: the retry is pressed there.
         const auto enrol = [] { return dialogButton(QStringLiteral("fideliteDialog"), QStringLiteral("enrolButton")); };
         if (!enrol()) {
             ASSERT_TRUE(static_cast<ClientsScreen*>(s)->triggerAction(0, QStringLiteral("fidelite")));
         }
         // The dialog can be there before its button is ready, so the press waits until the button
         // is visible and enabled. The lambda looks it up again each time, as the dialog may
         // rebuild its content.
         ASSERT_TRUE(waitUntil([&] { return enrol() && enrol()->isVisible() && enrol()->isEnabled(); }));
         click(enrol());
     },
     [](KesoruScreen* s) { return static_cast<ClientsScreen*>(s)->inscriptionFidelite(); },
     [](KesoruScreen*) -> QAbstractButton* { return dialogButton(QStringLiteral("fideliteDialog"), QStringLiteral("enrolButton")); }},
    {"consignor_creation", "depositeurs.php", "depositeurs", [](ServerFirstTest&) {},
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<DepositeursScreen>(QStringLiteral("/depositeurs")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the form is still open with what was typed.
         if (!RecordFormSheet::openForm()) {
             // The fields are typed only when the form is opened here. A form that stayed open
             // keeps them, and its button is then pressed as it is.
             click(static_cast<DepositeursScreen*>(s)->addButton());
             RecordFormSheet* sheet = formOpened();
             ASSERT_TRUE(sheet);
             QWidget* form = sheet->container();
             for (const auto& [key, text] : {std::pair{"nom", "Mbuyi"}, std::pair{"prenom", "Marie"},
                                             std::pair{"email", "m@x.cd"}, std::pair{"mot_de_passe", "secret1"}})
                 typeText(fieldLine(form, QString::fromLatin1(key)), QString::fromLatin1(text));
         }
         click(RecordFormSheet::openForm()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<DepositeursScreen*>(s)->creation(); },
     openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) {
         // The add button may be held off while the first creation is out. If no new form appears
         // there is nothing to press, and the suite's count of requests settles the matter.
         RecordFormSheet* before = RecordFormSheet::openForm();
         click(static_cast<DepositeursScreen*>(s)->addButton());
         if (RecordFormSheet* second = newFormAfter(before)) pressBusy(second->saveButton());
     }},
    {"rebate_payout", "cumul_clients.php", "rebates",
     [](ServerFirstTest& t) {
         t.book.add("bakery_clients", {{"first_name", "Jean"}, {"last_name", "Kabila"}, {"cumul", 10000}});
     },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<CumulClientsScreen>(QStringLiteral("/cumul_clients")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the form is still open.
         if (!RecordFormSheet::openForm()) {
             auto* c = static_cast<CumulClientsScreen*>(s);
             ASSERT_EQ(c->clients().size(), 1u);
             // The row is asked for by the client's id, because a position in clients() need not
             // be the position of the card in the list.
             ASSERT_TRUE(c->triggerAction(c->rowOfClient(c->clients().front().id), QStringLiteral("payer")));
         }
         click(formOpened()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<CumulClientsScreen*>(s)->paiement(); }, openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "payer"); }},
    {"delivery_confirmation", "livraisons.php", "delivery_payments", [](ServerFirstTest& t) { t.seedDelivery(false); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.deliveries(QStringLiteral("confirm")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the sheet is still open.
         if (!RecordFormSheet::openForm()) {
             ASSERT_TRUE(static_cast<LivraisonsScreen*>(s)->triggerAction(0, QStringLiteral("confirm")));
         }
         click(formOpened()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LivraisonsScreen*>(s)->confirmation(); }, openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "confirm"); }},
    {"delivery_settlement", "livraisons.php", "delivery_payments", [](ServerFirstTest& t) { t.seedDelivery(true, 4000); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.deliveries(QStringLiteral("settle")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (!RecordFormSheet::openForm()) {
             ASSERT_TRUE(static_cast<LivraisonsScreen*>(s)->triggerAction(0, QStringLiteral("settle")));
         }
         click(formOpened()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LivraisonsScreen*>(s)->reglement(); }, openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "settle"); }},
    {"voucher_payment", "retrait_client.php", "voucher_payments", [](ServerFirstTest& t) { t.seedVoucher(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* r = t.screen<RetraitClientScreen>(QStringLiteral("/retrait_client"));
         // The vouchers have a tab of their own, which has to be in front before the pay action is
         // triggered on the first row.
         if (r) r->tabs()->setCurrentIndex(RetraitClientScreen::kBonsTab);
         return r;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the dialog is still open.
         if (!RetraitPaiementDialog::openDialog()) {
             ASSERT_TRUE(static_cast<RetraitClientScreen*>(s)->triggerAction(0, QStringLiteral("pay")));
         }
         RetraitPaiementDialog* d = nullptr;
         // The dialog may open before payment is possible, so the wait covers both the dialog and
         // its enabled button. The pointer is set inside the condition and used right after it.
         ASSERT_TRUE(waitUntil([&] { return (d = RetraitPaiementDialog::openDialog()) && d->confirmButton()->isEnabled(); }));
         click(d->confirmButton());
     },
     [](KesoruScreen* s) { return static_cast<RetraitClientScreen*>(s)->paiement(); },
     [](KesoruScreen*) -> QAbstractButton* {
         RetraitPaiementDialog* d = RetraitPaiementDialog::openDialog();
         return d ? d->confirmButton() : nullptr;
     }},
    {"stock_adjustment", "stock_movements.php", "stock_adjustments", [](ServerFirstTest& t) { t.seedProduct(false); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* s = t.screen<InventaireScreen>(QStringLiteral("/inventaire"));
         if (!s) return nullptr;
         EXPECT_TRUE(waitUntil([s] { return !s->isLoading() && !s->products().empty(); }));
         // The adjustment works on a chosen product, so Riz is chosen while the screen is being
         // opened. Its stock is 10 and the press sets it to 7.
         if (!s->products().empty()) s->choisir(s->products().front());
         return s;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The adjustment is typed in a bottom sheet that comes up after the click. last() is the
         // sheet opened most recently. Its field is emptied before typing, so the new stock reads
         // 7 and not 7 added to a value already shown.
         click(s->findChild<QPushButton*>(QStringLiteral("adjustButton")));
         BottomSheet* sheet = nullptr;
         ASSERT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty() && (sheet = BottomSheet::openSheets().last()); }));
         QLineEdit* value = sheet->findChild<QLineEdit*>(QStringLiteral("nouveauStock"));
         ASSERT_TRUE(value);
         value->clear();
         typeText(value, QStringLiteral("7"));
         click(sheet->findChild<QPushButton*>(QStringLiteral("confirmAdjust")));
     },
     [](KesoruScreen* s) { return static_cast<InventaireScreen*>(s)->ajustement(); },
     // The sheet pressed: it closes with the press.
     [](KesoruScreen*) -> QAbstractButton* {
         const auto open = BottomSheet::openSheets();
         return open.isEmpty() ? nullptr : open.last()->findChild<QPushButton*>(QStringLiteral("confirmAdjust"));
     },
     // The ledger's button opens no second sheet.
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(s->findChild<QPushButton*>(QStringLiteral("adjustButton")));
         // Leaves the event loop 20 ms in which a sheet opened by mistake would show itself before
         // the list is checked.
         QTest::qWait(20);
         EXPECT_TRUE(BottomSheet::openSheets().isEmpty());
     }},
    {"photo_upload", "products.php", "photos", [](ServerFirstTest& t) { t.seedProduct(false); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.products(); },
     [](ServerFirstTest& t, KesoruScreen* s) {
         ProductFormDialog* f = t.productForm(s);
         ASSERT_TRUE(f);
         // Uploading takes two steps: the form's button opens a sheet with the sources, and the
         // gallery entry there starts the upload. The entry is found by its full label, pictogram
         // included. The picker set by seedProduct then gives the file without a dialog.
         ASSERT_TRUE(waitUntil([f] { return f->uploadButton()->isEnabled(); }));
         click(f->uploadButton());
         ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
         click(findButton(BottomSheet::openSheets().last(), QStringLiteral("🖼️ Choisir dans la galerie")));
     },
     [](KesoruScreen* s) { return static_cast<ProductsScreen*>(s)->photo(); },
     // Once the server holds the photo the same button offers to change it: a new upload, not this
     // one again.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen*) {
         ProductFormDialog* f = ProductFormDialog::openDialog();
         ASSERT_TRUE(f);
         pressBusy(f->uploadButton());
     }},
    {"photo_removal", "products.php", "photo_removals", [](ServerFirstTest& t) { t.seedProduct(true); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.products(); },
     [](ServerFirstTest& t, KesoruScreen* s) {
         ProductFormDialog* f = t.productForm(s);
         ASSERT_TRUE(f);
         // The button is awaited both visible and enabled. This entry seeds the product with a
         // photo, since without one there would be nothing to remove.
         ASSERT_TRUE(waitUntil([f] { return f->removePhotoButton()->isVisible() && f->removePhotoButton()->isEnabled(); }));
         click(f->removePhotoButton());
     },
     [](KesoruScreen* s) { return static_cast<ProductsScreen*>(s)->photo(); },
     [](KesoruScreen*) -> QAbstractButton* {
         ProductFormDialog* f = ProductFormDialog::openDialog();
         return f ? f->removePhotoButton() : nullptr;
     }},
    {"order_delivered", "commandes.php", "order_deliveries", [](ServerFirstTest& t) { t.seedOrder(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* c = t.screen<CommandesScreen>(QStringLiteral("/commandes"));
         if (c) {
             EXPECT_TRUE(waitUntil([c] { return c->rowCount() == 1; }));
         }
         return c;
     },
     // The card's action: busy at once, the question comes once the probe has answered.
     [](ServerFirstTest&, KesoruScreen* s) {
         // Only triggers the action and does not wait for the question. In the one-request test
         // the probe is still held at this point, so waiting here for a dialog that depends on it
         // would run out.
         ASSERT_TRUE(static_cast<CommandesScreen*>(s)->triggerAction(0, QStringLiteral("livrer")));
     },
     [](KesoruScreen* s) { return static_cast<CommandesScreen*>(s)->livraison(); },
     // A card action, not a widget: the card offers it while the order waits.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // The card's action asked again while the first probe is out: no second question, or its
     // dialog, if one opens, sends nothing.
     [](ServerFirstTest&, KesoruScreen* s) {
         if (!static_cast<CommandesScreen*>(s)->triggerAction(0, QStringLiteral("livrer"))) return;
         if (KesoruDialog* d = visibleDialog(1s)) d->clickButton(QStringLiteral("Marquer livrée"));
     },
     [](ServerFirstTest&, KesoruScreen*) {
         // Kept apart from the press because the question comes after the probe's answer. The
         // one-request test calls this once the gate is released; the lost-reply test calls it
         // straight after the press.
         KesoruDialog* d = visibleDialog(10s);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->content().title, QStringLiteral("Marquer comme livrée ?"));
         ASSERT_TRUE(d->clickButton(QStringLiteral("Marquer livrée")));
     }},
    {"physical_count", "stock_movements.php", "stock_adjustments", [](ServerFirstTest& t) { t.seedProduct(false); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.physicalCount(); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the count is still typed.
         auto* c = static_cast<InventaireComptageScreen*>(s);
         ASSERT_EQ(c->model()->visibleCount(), 1);
         // The count is typed only if the field is still empty. After a refused attempt the 7
         // remains, and typing again would turn it into 77.
         if (c->model()->countText(*c->model()->productAt(0).id).isEmpty()) {
             QLineEdit* field = c->openCountField(0);
             ASSERT_TRUE(field);
             typeText(field, QStringLiteral("7"));
         }
         click(c->submitButton());
     },
     [](KesoruScreen* s) { return static_cast<InventaireComptageScreen*>(s)->validation(); },
     // Once the server holds it the count's fields are empty: the same count cannot be sent again.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // No sheet: the same button, pressed again while the probe is out.
     [](ServerFirstTest&, KesoruScreen* s) { pressBusy(static_cast<InventaireComptageScreen*>(s)->submitButton()); },
     [](ServerFirstTest&, KesoruScreen*) {
         // The summary question, like that of the delivered order, is answered after the probe.
         // Its title is checked so that the click does not confirm some other dialog.
         KesoruDialog* ask = waitForDialog(10s);
         ASSERT_TRUE(ask);
         EXPECT_EQ(ask->content().title, QStringLiteral("Valider ce comptage ?"));
         ASSERT_TRUE(ask->clickButton(QStringLiteral("Valider")));
     }},
    {"transfer_creation", "transferts_stock.php", "transferts", [](ServerFirstTest& t) { t.seedTransfers(false); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.transfers(0); },
     [](ServerFirstTest&, KesoruScreen* s) {
         CreateTransfertSheet* sheet = transferSheet(s);
         ASSERT_TRUE(sheet);
         click(sheet->submitButton());
     },
     [](KesoruScreen* s) { return static_cast<TransfertStockScreen*>(s)->creation(); },
     [](KesoruScreen*) -> QAbstractButton* {
         CreateTransfertSheet* sheet = CreateTransfertSheet::openSheet();
         return sheet ? sheet->submitButton() : nullptr;
     },
     // A second sheet over the first, filled in the same way.
     [](ServerFirstTest&, KesoruScreen* s) {
         // reuse is false so that a second sheet is opened although the first may still be there
         // with a filled cart. None opening is accepted too.
         CreateTransfertSheet* second = transferSheet(s, false);
         if (second) pressBusy(second->submitButton());
     }},
    {"transfer_validation", "transferts_stock.php", "transfer_actions", [](ServerFirstTest& t) { t.seedTransfers(true); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.transfers(1); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The question is part of the press here, and there is no confirm step, so in the
         // one-request test it is answered while the gate is still closed. A dialog left open from
         // a first attempt is answered without triggering the action again.
         KesoruDialog* d = visibleDialog(0ms);
         if (!d) {
             ASSERT_TRUE(static_cast<TransfertStockScreen*>(s)->triggerAction(0, QStringLiteral("validate")));
             d = visibleDialog(10s);
         }
         ASSERT_TRUE(d);
         ASSERT_TRUE(d->clickButton(QStringLiteral("Valider")));
     },
     [](KesoruScreen* s) { return static_cast<TransfertStockScreen*>(s)->action(); },
     // A card action: the card offers it while the transfer waits.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // The card's other action asked meanwhile: nothing opens, or its dialog sends nothing.
     [](ServerFirstTest&, KesoruScreen* s) {
         // Validation and cancellation share the operation that action() returns, so the
         // cancellation asked for meanwhile must not go out either.
         if (!static_cast<TransfertStockScreen*>(s)->triggerAction(0, QStringLiteral("cancel"))) return;
         if (KesoruDialog* d = visibleDialog(1s)) d->clickButton(QStringLiteral("Oui, annuler"));
     }},
    {"user_creation", "users.php", "users", [](ServerFirstTest& t) { t.book.serveUsers(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* u = t.screen<ManageUsersScreen>(QStringLiteral("/manage_users"));
         if (u) {
             // No user is seeded here, so the end of loading is the whole condition; the list
             // stays empty until the creation is recorded.
             EXPECT_TRUE(waitUntil([u] { return !u->isLoading(); }));
         }
         return u;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = userForm(s, "awa@kesoru.cd");
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<ManageUsersScreen*>(s)->saveOperation(); },
     // The form closes with the press; another user is a new form.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = userForm(s, "paul@kesoru.cd", false)) pressBusy(second->saveButton());
     }},
    {"branch_creation", "succursales.php", "branches", [](ServerFirstTest& t) { t.book.serveBranches(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* b = t.screen<GestionSuccursalesScreen>(QStringLiteral("/succursales"));
         if (b) {
             // The branch form is opened by the press, so the sectors are awaited along with the
             // end of loading.
             EXPECT_TRUE(waitUntil([b] { return !b->isLoading() && !b->secteurs().empty(); }));
         }
         return b;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = branchForm(s, "LIM");
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<GestionSuccursalesScreen*>(s)->saveOperation(); },
     // The sheet closes with the press; another branch is a new sheet.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = branchForm(s, "NGA", false)) pressBusy(second->saveButton());
     }},
    {"waiter_creation", "serveurs.php", "serveurs", [](ServerFirstTest& t) { t.book.serveWaiters(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* w = t.screen<ServeursScreen>(QStringLiteral("/restaurant_serveurs"));
         if (w) {
             // The wait also covers isAdmin(), so the press comes once the screen counts the user
             // as an administrator.
             EXPECT_TRUE(waitUntil([w] { return !w->isLoading() && w->isAdmin(); }));
         }
         return w;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = waiterForm(s, "Awa");
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<ServeursScreen*>(s)->creationOperation(); },
     // The form closes with the press; another waiter is a new form.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = waiterForm(s, "Paul", false)) pressBusy(second->saveButton());
     }},
    {"table_creation", "tables_restaurant.php", "tables", [](ServerFirstTest& t) { t.book.serveTables(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* tables = t.screen<TablesRestaurantScreen>(QStringLiteral("/restaurant_tables"));
         if (tables) {
             EXPECT_TRUE(waitUntil([tables] { return !tables->isLoading(); }));
         }
         return tables;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = tableForm(s, "7");
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<TablesRestaurantScreen*>(s)->creationOperation(); },
     // The dialog closes with the press; another table is a new dialog.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = tableForm(s, "8", false)) pressBusy(second->saveButton());
     }},
    {"rental_return", "location_retours.php", "retours", [](ServerFirstTest& t) { t.seedReturn(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* r = t.screen<LocationRetoursScreen>(QStringLiteral("/location_retours"));
         if (r) {
             EXPECT_TRUE(waitUntil([r] { return r->reservationsActives().size() == 1; }));
         }
         return r;
     },
     [](ServerFirstTest& t, KesoruScreen* s) {
         // In the one-request test the reservation was chosen before the gate closed, and this
         // call returns at once. The lost-reply test does not run openSheet, so there the choice
         // is made here on the first press.
         chooseReturn(t, s);
         click(static_cast<LocationRetoursScreen*>(s)->form()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LocationRetoursScreen*>(s)->retourOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return static_cast<LocationRetoursScreen*>(s)->form()->saveButton(); },
     nullptr, nullptr,
     // The reservation's lines come through the probe too: chosen before it is held.
     chooseReturn},
    {"company_reset", "company_settings.php", "resets", [](ServerFirstTest&) {},
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* c = t.screen<CompanySettingsScreen>(QStringLiteral("/company_settings"));
         if (c) {
             EXPECT_TRUE(waitUntil([c] { return !c->isLoading(); }));
         }
         return c;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = resetForm(s);
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<CompanySettingsScreen*>(s)->resetOperation(); },
     // The form closes with the press; once the server holds the reset, another one is a new
     // decision, so the tiles are offered again.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // The same tile and another scope's pressed meanwhile: held off, or their form sends nothing.
     [](ServerFirstTest&, KesoruScreen* s) {
         // Two attempts are made while the first reset is out: the tile already used, which must
         // exist and be busy, and the third one, index 2, whose form may not open at all.
         const QList<QPushButton*> tiles = s->findChildren<QPushButton*>(QStringLiteral("resetScope"));
         ASSERT_FALSE(tiles.isEmpty());
         pressBusy(tiles.front());
         if (RecordFormSheet* second = resetForm(s, 2)) pressBusy(second->saveButton());
     }},    // ---- the administration's card actions, edits and settings
    {"user_edit", "users.php", "user_updates", seedUser, usersScreen,
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = userEditForm(s);
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return usersOf(s)->saveOperation(); },
     // The form closes with the press: another edit form is opened and pressed meanwhile.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = userEditForm(s, false)) pressBusy(second->saveButton());
     }},
    {"user_status", "users.php", "user_status_changes", seedUser, usersScreen,
     [](ServerFirstTest&, KesoruScreen* s) { ASSERT_TRUE(usersOf(s)->triggerAction(0, QStringLiteral("toggle"))); },
     [](KesoruScreen* s) { return usersOf(s)->cardOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The status change and the deletion share cardOperation(), so one under way has to hold
         // off both. The toggle asks for no confirmation, which is why no button is named for it.
         askCardActionAgain(usersOf(s), 0, "toggle");
         askCardActionAgain(usersOf(s), 0, "delete", "Supprimer");
     },
     nullptr, nullptr,
     // Told it is recorded, Jo shows inactive: "Désactiver" is gone.
     [](KesoruScreen* s) { return !usersOf(s)->rows().empty() && usersOf(s)->rows().front().active; }},
    {"user_deletion", "users.php", "user_deletions", seedUser, usersScreen,
     [](ServerFirstTest&, KesoruScreen* s) { confirmCardAction(usersOf(s), 0, "delete", "Supprimer"); },
     [](KesoruScreen* s) { return usersOf(s)->cardOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         askCardActionAgain(usersOf(s), 0, "delete", "Supprimer");
         askCardActionAgain(usersOf(s), 0, "toggle");
     },
     nullptr, nullptr, [](KesoruScreen* s) { return usersOf(s)->visibleCount() > 0; }},
    {"branch_edit", "succursales.php", "branch_updates", seedBranches, branchesScreen,
     [](ServerFirstTest&, KesoruScreen* s) {
         RecordFormSheet* form = branchEditForm(s);
         ASSERT_TRUE(form);
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return branchesOf(s)->saveOperation(); },
     // The sheet closes with the press: another edit sheet is opened and pressed meanwhile.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (RecordFormSheet* second = branchEditForm(s, false)) pressBusy(second->saveButton());
     }},
    {"branch_deletion", "succursales.php", "branch_deletions", seedBranches, branchesScreen,
     [](ServerFirstTest&, KesoruScreen* s) { confirmCardAction(branchesOf(s), limete(s), "delete", "Supprimer"); },
     [](KesoruScreen* s) { return branchesOf(s)->cardOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         // The row is looked up for each attempt, so both requests concern Limete even if the list
         // was rebuilt in between. The activation shares the card operation with the deletion.
         askCardActionAgain(branchesOf(s), limete(s), "delete", "Supprimer");
         askCardActionAgain(branchesOf(s), limete(s), "activate");
     },
     nullptr, nullptr, [](KesoruScreen* s) { return limete(s) >= 0; }, "DELETE"},
    {"branch_switch", "succursales.php", "branch_switches", seedBranches, branchesScreen,
     [](ServerFirstTest&, KesoruScreen* s) { ASSERT_TRUE(branchesOf(s)->triggerAction(limete(s), QStringLiteral("activate"))); },
     [](KesoruScreen* s) { return branchesOf(s)->cardOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // The same switch and the other branch's asked meanwhile.
     [](ServerFirstTest&, KesoruScreen* s) {
         askCardActionAgain(branchesOf(s), limete(s), "activate");
         askCardActionAgain(branchesOf(s), rowTitled(branchesOf(s), QStringLiteral("Gombe")), "activate");
     },
     nullptr, nullptr,
     // Told it is recorded, Limete is the session's branch: its "Activer" is gone.
     [](KesoruScreen* s) {
         // Counts as still offered while one of three things is missing: Limete's row, Limete as
         // the screen's current branch, or Limete as the session's branch. Checking the last two
         // together makes sure the screen and the session have moved alike.
         return !limeteId(s) || branchesOf(s)->currentId() != limeteId(s) ||
                AuthService::instance().getCurrentSuccursale().id != limeteId(s);
     }},
    {"waiter_deletion", "serveurs.php", "serveur_deletions", seedWaiter,
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* w = t.screen<ServeursScreen>(QStringLiteral("/restaurant_serveurs"));
         if (w) {
             EXPECT_TRUE(waitUntil([w] { return !w->isLoading() && w->isAdmin() && w->visibleCount() == 1; }));
         }
         return w;
     },
     [](ServerFirstTest&, KesoruScreen* s) { confirmCardAction(waitersOf(s), 0, "delete", "Supprimer"); },
     [](KesoruScreen* s) -> ServerOperation* {
         // The operation is kept per waiter and found by the row's server id. The test reads it
         // before the press, since the row goes away once the deletion is recorded and there would
         // be nothing left to look it up by.
         return waitersOf(s)->rows().empty() ? nullptr : waitersOf(s)->suppression(waitersOf(s)->rows().front().serverId.value_or(0));
     },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) { askCardActionAgain(waitersOf(s), 0, "delete", "Supprimer"); }, nullptr, nullptr,
     [](KesoruScreen* s) { return waitersOf(s)->visibleCount() > 0; }},
    {"transfer_cancellation", "transferts_stock.php", "transfer_actions", [](ServerFirstTest& t) { t.seedTransfers(true); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.transfers(1); },
     [](ServerFirstTest&, KesoruScreen* s) {
         confirmCardAction(static_cast<ModuleListScreen*>(s), 0, "cancel", "Oui, annuler");
     },
     [](KesoruScreen* s) { return static_cast<TransfertStockScreen*>(s)->action(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     // The same cancellation and the validation asked meanwhile.
     [](ServerFirstTest&, KesoruScreen* s) {
         askCardActionAgain(static_cast<ModuleListScreen*>(s), 0, "cancel", "Oui, annuler");
         askCardActionAgain(static_cast<ModuleListScreen*>(s), 0, "validate", "Valider");
     },
     nullptr, nullptr,
     [](KesoruScreen* s) {
         // The number of cards is tested first, so the actions of card 0 are asked for only if
         // there is one. A transfer that stays listed but can no longer be cancelled passes as
         // well.
         auto* t = static_cast<ModuleListScreen*>(s);
         return t->visibleCount() > 0 && t->actionIds(0).contains(QStringLiteral("cancel"));
     }},
    {"company_info_save", "company_settings.php", "settings_updates", [](ServerFirstTest&) {}, settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) { retypeAndSave(settingsOf(s)->infoForm(), "company_name", "Kesoru Plus"); },
     [](KesoruScreen* s) { return settingsOf(s)->changeOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return settingsOf(s)->infoForm()->saveButton(); }, pressOtherSettings},
    {"company_rate_save", "company_settings.php", "settings_updates", [](ServerFirstTest&) {}, settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) { retypeAndSave(settingsOf(s)->conversionForm(), "usd_rate", "3000"); },
     [](KesoruScreen* s) { return settingsOf(s)->changeOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return settingsOf(s)->conversionForm()->saveButton(); },
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(settingsOf(s)->infoForm()->saveButton());
         pressBusy(settingsOf(s)->invoiceForm()->saveButton());
     }},
    {"company_invoice_save", "company_settings.php", "settings_updates", [](ServerFirstTest&) {}, settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) { retypeAndSave(settingsOf(s)->invoiceForm(), "invoice_footer", "À bientôt"); },
     [](KesoruScreen* s) { return settingsOf(s)->changeOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return settingsOf(s)->invoiceForm()->saveButton(); },
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(settingsOf(s)->infoForm()->saveButton());
         pressBusy(settingsOf(s)->conversionForm()->saveButton());
     }},
    {"company_logo_upload", "company_settings.php", "logo_uploads",
     [](ServerFirstTest&) {
         // A small blue picture is written to the temporary folder and the chooser is set to
         // return it, before the screen opens. The press can then click the logo button without a
         // system dialog coming up.
         QImage image(40, 20, QImage::Format_RGB32);
         image.fill(Qt::blue);
         const QString path = QDir::temp().filePath(QStringLiteral("kesoru_test_logo.png"));
         image.save(path);
         pickFile(path);
     },
     settingsScreen, [](ServerFirstTest&, KesoruScreen* s) { click(namedButton(s, "changeLogo")); },
     [](KesoruScreen* s) { return settingsOf(s)->changeOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return namedButton(s, "changeLogo"); },
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(settingsOf(s)->infoForm()->saveButton());
         pressBusy(settingsOf(s)->conversionForm()->saveButton());
     }},
    {"company_logo_removal", "company_settings.php", "logo_removals",
     [](ServerFirstTest& t) {
         // The company gets a logo address on the fake server, so the screen has a logo to remove.
         // It must be set before the screen loads, which is why it is done in the seed.
         t.book.amend("company", {{"logo_url", (t.server().baseUrl() + QStringLiteral("uploads/logo.png")).toStdString()}});
     },
     settingsScreen, [](ServerFirstTest&, KesoruScreen* s) { click(namedButton(s, "deleteLogo")); },
     [](KesoruScreen* s) { return settingsOf(s)->changeOperation(); },
     [](KesoruScreen* s) -> QAbstractButton* { return namedButton(s, "deleteLogo"); }, pressOtherSettings},
    {"company_backup_restore", "company_settings.php", "restores",
     [](ServerFirstTest& t) { t.book.add("backups", {{"label", "Avant réinitialisation"}, {"type", "reset_scope"}, {"username", "admin"}}); },
     settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) {
         // The backup's button does not restore at once: it opens the form that asks for the
         // password, and the request goes when that form is confirmed. The click is therefore
         // passed as the step to take if no form is open.
         confirmWithPassword([s] { click(namedButton(s, "restoreBackup")); });
     },
     [](KesoruScreen* s) { return settingsOf(s)->resetOperation(); },
     // The confirmation closes with the press; the backups' and the resets' buttons are held off meanwhile.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Restoring a backup and resetting data share resetOperation(), so both kinds of button
         // are tried: the backup just used, and the second reset tile, whose form may be held off.
         const QList<QPushButton*> restores = s->findChildren<QPushButton*>(QStringLiteral("restoreBackup"));
         ASSERT_FALSE(restores.isEmpty());
         pressBusy(restores.front());
         if (RecordFormSheet* second = resetForm(s, 1)) pressBusy(second->saveButton());
     }},
    {"company_branch_restore", "company_settings.php", "restores",
     [](ServerFirstTest&) {
         // The backup file names branch 3, in its name, in its header and on its one sale, and
         // that is the branch of the session. The chooser returns the file when the screen asks
         // for one.
         pickFile(tempFile("backup_succursale_3_1.json",
                           R"({"succursale": {"id": 3, "nom": "Centre"}, "ventes": [{"id": 1, "succursale_id": 3, "company_id": 1}]})"));
     },
     settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) {
         // The branch is chosen before the button is pressed; pressShown waits until the button is
         // laid out and enabled. Then comes the password form, as for the whole company's backup.
         chooseIn(s, "restoreSuccursale", 0);
         confirmWithPassword([s] { pressShown(s, "restoreBranch"); });
     },
     [](KesoruScreen* s) { return settingsOf(s)->resetOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(namedButton(s, "restoreBranch"));
         pressBusy(namedButton(s, "resetBranch"));
     }},
    {"company_branch_reset", "company_settings.php", "resets", [](ServerFirstTest&) {}, settingsScreen,
     [](ServerFirstTest&, KesoruScreen* s) {
         // As for the restore, the branch comes first, then the button, then the password. The
         // request goes to the same endpoint and the same family of records as the company's own
         // reset.
         chooseIn(s, "resetSuccursale", 0);
         confirmWithPassword([s] { pressShown(s, "resetBranch"); });
     },
     [](KesoruScreen* s) { return settingsOf(s)->resetOperation(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         pressBusy(namedButton(s, "resetBranch"));
         if (RecordFormSheet* second = resetForm(s, 2)) pressBusy(second->saveButton());
     }},
    // --- the loyalty, the consignors' status, the rental cancellation and the rewards
    {"loyalty_adjustment", "fidelite.php", "loyalty_adjustments", [](ServerFirstTest& t) { t.seedLoyalMember(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* f = t.screen<FideliteClientsScreen>(QStringLiteral("/fidelite_clients"));
         if (f) {
             EXPECT_TRUE(waitUntil([f] { return !f->isLoading() && f->visibleCount() == 1; }));
         }
         return f;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the form is still open with the points typed.
         if (!RecordFormSheet::openForm()) {
             ASSERT_TRUE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("points")));
         }
         RecordFormSheet* form = formOpened();
         ASSERT_TRUE(form);
         QLineEdit* points = fieldLine(form->container(), QStringLiteral("points"));
         ASSERT_TRUE(points);
         // Typed only into an empty field, so a form that stayed open sends 50 again and not 5050.
         if (points->text().isEmpty()) typeText(points, QStringLiteral("50"));
         click(form->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<FideliteClientsScreen*>(s)->ajustement(); }, openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "points", "points", "50"); }},
    {"sale_loyalty_enrolment", "fidelite.php", "loyalty_accounts",
     [](ServerFirstTest& t) {
         // The customer is needed to be suggested in the payment dialog, and the product because a
         // sale has to be in the cart before that dialog is opened.
         t.seedClient();
         CatalogueStore().insertProduct(ProductSeed{.name = "Coca", .price = 1500, .stock = 30, .branch = 3,
                                                    .syncId = QStringLiteral("101")}
                                            .product());
     },
     [](ServerFirstTest& t) -> KesoruScreen* {
         // Opening goes a long way here: read the products, add the first to the cart, open the
         // payment dialog, type a name and take the first suggestion. Where a step fails, the
         // failure is recorded and the screen returned early; the press then stops on its own
         // assertion.
         VenteScreen* v = t.vente();
         if (!v) return nullptr;
         EXPECT_TRUE(waitUntil([v] { return !v->viewModel()->isLoading() && !v->viewModel()->produits().empty(); }));
         if (v->viewModel()->produits().empty()) return v;
         v->viewModel()->ajouterAuPanier(v->viewModel()->produits().front());
         v->_openPaiementDialog();
         PaiementDialog* d = nullptr;
         EXPECT_TRUE(waitUntil([&] { return (d = PaiementDialog::openDialog()) != nullptr; }));
         if (!d) return v;
         // Three letters are enough to suggest a name. Jean is the one customer seeded, so
         // suggestion 0 is him; the button to convert him shows up after the choice.
         typeText(d->nameField(), QStringLiteral("Jea"));
         d->chooseSuggestion(0);
         EXPECT_TRUE(waitUntil([d] { return d->convertirButton()->isVisible() && d->convertirButton()->isEnabled(); }));
         return v;
     },
     // Told it was not recorded, the client is still offered to convert.
     [](ServerFirstTest&, KesoruScreen*) {
         PaiementDialog* d = PaiementDialog::openDialog();
         ASSERT_TRUE(d);
         ASSERT_TRUE(waitUntil([d] { return d->convertirButton()->isVisible() && d->convertirButton()->isEnabled(); }));
         click(d->convertirButton());
     },
     [](KesoruScreen* s) { return static_cast<VenteScreen*>(s)->viewModel()->inscription(); },
     [](KesoruScreen*) -> QAbstractButton* {
         PaiementDialog* d = PaiementDialog::openDialog();
         return d ? d->convertirButton() : nullptr;
     }},
    {"consignor_deactivation", "depositeurs.php", "consignor_status_changes", [](ServerFirstTest& t) { t.seedConsignor(true); },
     [](ServerFirstTest& t) { return t.consignors(); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Deactivating asks for a confirmation and the press answers it, so the request leaves
         // within the press. The activation entry below has no such question and only triggers the
         // action.
         ASSERT_TRUE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("deactivate")));
         KesoruDialog* d = visibleDialog(10s);
         ASSERT_TRUE(d);
         ASSERT_TRUE(d->clickButton(QStringLiteral("Désactiver")));
     },
     [](KesoruScreen* s) { return static_cast<DepositeursScreen*>(s)->statut(); },
     // A card action: once the server holds it, the card offers the other one.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (!static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("deactivate"))) return;
         if (KesoruDialog* d = visibleDialog(1s)) d->clickButton(QStringLiteral("Désactiver"));
     }},
    {"consignor_activation", "depositeurs.php", "consignor_status_changes", [](ServerFirstTest& t) { t.seedConsignor(false); },
     [](ServerFirstTest& t) { return t.consignors(); },
     [](ServerFirstTest&, KesoruScreen* s) {
         ASSERT_TRUE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("activate")));
     },
     [](KesoruScreen* s) { return static_cast<DepositeursScreen*>(s)->statut(); },
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) { static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("activate")); }},
    {"rental_cancellation", "location_reservations.php", "cancellations", [](ServerFirstTest& t) { t.seedReservation(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* l = t.screen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
         if (l) l->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
         return l;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Triggers the card's action and answers its question. On a retry the same steps are gone
         // through again, since the reservation is still offered for cancellation when nothing was
         // recorded.
         ASSERT_TRUE(static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("annuler")));
         KesoruDialog* d = visibleDialog(10s);
         ASSERT_TRUE(d);
         ASSERT_TRUE(d->clickButton(QStringLiteral("Oui, annuler")));
     },
     [](KesoruScreen* s) { return static_cast<LocationReservationsScreen*>(s)->annulation(); },
     // A card action: a cancelled reservation offers it no more.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) {
         if (!static_cast<ModuleListScreen*>(s)->triggerAction(0, QStringLiteral("annuler"))) return;
         if (KesoruDialog* d = visibleDialog(1s)) d->clickButton(QStringLiteral("Oui, annuler"));
     }},
    {"client_reward", "client_debt_reward.php", "rewards", [](ServerFirstTest& t) { t.seedDebt(); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<ClientsScreen>(QStringLiteral("/clients")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // This is the one entry with readBack set to false. After a lost reply nothing can tell
         // whether the reward was stored, so the lost-reply test expects the unverified message
         // and, on a second press, no further request. Typing 5 both times makes the second press
         // the same reward as the first.
         ASSERT_TRUE(static_cast<ClientsScreen*>(s)->triggerAction(0, QStringLiteral("reward")));
         typeAmountAndSave(formOpened(), "pourcentage", "5");
     },
     [](KesoruScreen* s) { return static_cast<ClientsScreen*>(s)->recompense(); },
     // The form closes with the press; another reward is a new form.
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest&, KesoruScreen* s) { pressSecondForm(static_cast<ModuleListScreen*>(s), "reward", "pourcentage", "5"); },
     nullptr, nullptr, nullptr, "POST", false},
    // ---- the restaurant desk's and kitchen's steps on a waiter's order
    {"desk_payment", "mobile_caisse_restaurant.php", "order_payments", [](ServerFirstTest& t) { seedWaiterOrder(t, ""); },
     [](ServerFirstTest& t) { return restaurantList<CaisseRestaurantScreen>(t, "/caisse_restaurant"); },
     [](ServerFirstTest&, KesoruScreen* s) {
         // Told it was not recorded, the dialog is still open.
         RecordFormSheet* sheet = RecordFormSheet::openForm();
         // A dialog that is still open is pressed as it stands; a new one is opened only if there
         // is none.
         if (!sheet) sheet = payerSheet(s);
         ASSERT_TRUE(sheet);
         click(sheet->saveButton());
     },
     orderOperation<CaisseRestaurantScreen>, openFormButton,
     [](ServerFirstTest&, KesoruScreen* s) {
         // Opens the dialog directly and not through the card, so it comes up even if the card's
         // own button is held off, and its button must then be busy.
         RecordFormSheet* second = payerSheet(s);
         ASSERT_TRUE(second);
         pressBusy(second->saveButton());
     }},
    {"desk_kitchen", "mobile_caisse_restaurant.php", "kitchen_sendings", [](ServerFirstTest& t) { seedWaiterOrder(t, ""); },
     [](ServerFirstTest& t) { return restaurantList<CaisseRestaurantScreen>(t, "/caisse_restaurant"); },
     [](ServerFirstTest&, KesoruScreen* s) { pressCard(s, "cuisine"); }, orderOperation<CaisseRestaurantScreen>,
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest& t, KesoruScreen* s) { pressCardAgain(t, s, "cuisine"); }, nullptr, nullptr,
     [](KesoruScreen* s) { return offers(s, "cuisine"); }},
    {"kitchen_ready", "mobile_caisse_restaurant.php", "kitchen_steps",
     [](ServerFirstTest& t) { seedWaiterOrder(t, "en_preparation"); },
     [](ServerFirstTest& t) { return restaurantList<CuisineScreen>(t, "/restaurant_cuisine"); },
     [](ServerFirstTest&, KesoruScreen* s) { pressCard(s, "mark_ready"); }, orderOperation<CuisineScreen>,
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest& t, KesoruScreen* s) { pressCardAgain(t, s, "mark_ready"); }, nullptr, nullptr,
     [](KesoruScreen* s) { return offers(s, "mark_ready"); }},
    {"kitchen_served", "mobile_caisse_restaurant.php", "kitchen_steps",
     [](ServerFirstTest& t) { seedWaiterOrder(t, "pret_a_servir"); },
     [](ServerFirstTest& t) { return restaurantList<CuisineScreen>(t, "/restaurant_cuisine"); },
     [](ServerFirstTest&, KesoruScreen* s) { pressCard(s, "mark_served"); }, orderOperation<CuisineScreen>,
     [](KesoruScreen*) -> QAbstractButton* { return nullptr; },
     [](ServerFirstTest& t, KesoruScreen* s) { pressCardAgain(t, s, "mark_served"); }, nullptr, nullptr,
     [](KesoruScreen* s) { return offers(s, "mark_served"); }},
};

// One way of losing a reply, with what the server did before it was lost.
struct FaultCase {
    const char* name;
    Fault fault;
    // Whether the record was stored. It decides the expected count in the book and, where the
    // operation can be read back, whether the user must be told "recorded" or "not recorded".
    bool applied;
};
// The first two store the record and differ in what the client sees, a cut connection or an error
// 500; neither may be taken for a failure. The third stores nothing, and looks to the client like
// the first.
const FaultCase kFaults[] = {
    {"apply_then_drop", Fault::dropAfterStore, true},
    {"apply_then_500", Fault::errorAfterStore, true},
    {"drop_before_apply", Fault::dropBeforeStore, false},
};

// Pairs an operation with a fault. The tuple holds copies of both, so the tests do not depend on
// the tables' addresses.
class LostReplyTest : public ServerFirstTest, public ::testing::WithParamInterface<std::tuple<Operation, FaultCase>> {};

// Press, lose the reply to the fault: the user is told it is being checked, then whether the
// server holds it; told "non enregistrée", a second press records it once.
TEST_P(LostReplyTest, TheVerdictFollowsWhatTheServerHolds) {
    const auto& [op, fault] = GetParam();
    op.seed(*this);
    KesoruScreen* s = op.open(*this);
    ASSERT_TRUE(s);
    settle(s);
    // A QPointer turns null when its object is deleted. A recorded operation may close the page
    // that owns it, so the waits below take a vanished operation as finished.
    QPointer<ServerOperation> operation(op.operation(s));
    ASSERT_TRUE(operation);
    const QString endpoint = QString::fromLatin1(op.endpoint);
    const QString method = QString::fromLatin1(op.method);
    // The book is compared with this count and not with a fixed number, because a seed may already
    // have put records of the same family in it.
    const size_t before = book.count(op.family);
    // The fault is set and the log and messages are cleared only now, with the screen settled, so
    // that what opening the screen sent or showed is not counted as the work of the press.
    server().fault(method, endpoint, fault.fault);
    server().clearRequests();
    SnackBar::clearRecent();

    op.press(*this, s);
    // Taken straight after the press, while a sheet that is about to close still exists. If the
    // sheet is deleted later the pointer turns null, which the check after a recorded verdict
    // accepts.
    const QPointer<QAbstractButton> pressed(op.button(s));
    if (op.confirm) op.confirm(*this, s);
    // The request is awaited first and the end of the operation second. The other way round, a
    // moment before the operation becomes busy could pass for its end. The read-back takes place
    // between the two.
    ASSERT_TRUE(waitUntil([&] { return posts(endpoint, method) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
    EXPECT_EQ(book.count(op.family), before + (fault.applied ? 1 : 0));
    // A sheet that closes says the verdict once it has gone.
    (void)waitUntil([] {
        const QStringList now = snacks();
        return now.contains(ServerOperation::recordedText()) || now.contains(ServerOperation::notRecordedText());
    }, 2s);
    // A snapshot of the messages, used by the checks below. The message that the operation is
    // being checked is expected in all cases, whatever the verdict after it.
    const QStringList shown = snacks();
    EXPECT_TRUE(shown.contains(ServerOperation::verifyingText())) << shown.join(QStringLiteral(" | ")).toStdString();
    if (!op.readBack) {
        // Nothing tells whether it went: said so, and a second press sends nothing (it could be a double).
        EXPECT_TRUE(shown.contains(ServerOperation::unverifiedText())) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(shown.contains(ServerOperation::recordedText()));
        EXPECT_FALSE(shown.contains(ServerOperation::notRecordedText()));
        settle(s);
        SnackBar::clearRecent();
        // The second press must end as unverified again and leave the number of requests at 1. The
        // book is counted too: it holds one record more if the fault came after storing, and none
        // more otherwise.
        op.press(*this, s);
        ASSERT_TRUE(waitUntil([] { return snacks().contains(ServerOperation::unverifiedText()); }, 10s))
            << snacks().join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
        EXPECT_EQ(posts(endpoint), 1) << "nothing sent again";
        EXPECT_EQ(book.count(op.family), before + (fault.applied ? 1 : 0));
        return;
    }
    if (fault.applied) {
        EXPECT_TRUE(shown.contains(ServerOperation::recordedText())) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(shown.contains(ServerOperation::notRecordedText()));
        // Told it is recorded, the user cannot press the same thing again.
        QTest::qWait(50);
        EXPECT_TRUE(!pressed || !pressed->isVisible() || !pressed->isEnabled())
            << "the button stays disabled when told it was recorded";
        // The card changes once the list is refreshed, which can come after the message, so it is
        // given three seconds. The check that follows is the one that fails the test.
        if (op.stillOffered) {
            (void)waitUntil([&] { return !op.stillOffered(s); }, 3s);
            EXPECT_FALSE(op.stillOffered(s)) << "the card no longer offers it when told it was recorded";
        }
        return;
    }
    EXPECT_TRUE(shown.contains(ServerOperation::notRecordedText())) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(shown.contains(ServerOperation::recordedText()));
    // From here on the screen must still be there: a user told that nothing was recorded needs the
    // button again. So the operation has to be alive and the current page the same object as
    // before.
    ASSERT_TRUE(operation);
    KesoruScreen* again = qobject_cast<KesoruScreen*>(navigator()->currentPage());
    ASSERT_EQ(again, s) << "told it was not recorded, the user stays where the button is";
    settle(s);
    // The retry counts on the fault having hit the first request alone: this one is answered
    // normally. The steps are those of the first press, which is why `press` has to cope with a
    // form that is still open.
    op.press(*this, s);
    if (op.confirm) op.confirm(*this, s);
    ASSERT_TRUE(waitUntil([&] { return posts(endpoint, method) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
    // Two requests went out in all, the lost one that stored nothing and this one, and together
    // they leave a single record.
    EXPECT_EQ(book.count(op.family), before + 1) << "one record after the second press";
}

// Combine runs every operation with every fault. The names are joined with an underscore, as in
// salon_checkout_apply_then_drop.
INSTANTIATE_TEST_SUITE_P(EveryOperation, LostReplyTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace kesoru::test

namespace kesoru::test {
namespace {

// Takes an operation without a fault: the replies here are late but correct, and the question is
// how many requests go out meanwhile.
class OneRequestTest : public ServerFirstTest, public ::testing::WithParamInterface<Operation> {};

// A second press 1 ms after the first, and a second sheet opened while the probe (or, where there
// is none, the request) is out: the operation is busy from the first press, the second press and
// the second sheet's button do nothing, and one request goes.
TEST_P(OneRequestTest, OneRequestWhateverIsPressedDuringTheProbe) {
    const Operation& op = GetParam();
    op.seed(*this);
    KesoruScreen* s = op.open(*this);
    ASSERT_TRUE(s);
    settle(s);
    QPointer<ServerOperation> operation(op.operation(s));
    ASSERT_TRUE(operation);
    const QString endpoint = QString::fromLatin1(op.endpoint);
    const size_t before = book.count(op.family);
    // Has to come before the gate is closed. A sheet that the screen opens only after a probe
    // would otherwise not appear until the release.
    if (op.openSheet) op.openSheet(*this, s);
    const QString method = QString::fromLatin1(op.method);
    const std::shared_ptr<ReplyGate> gate = holdTheProbe(endpoint, method);

    op.press(*this, s);
    const QPointer<QAbstractButton> pressed(op.button(s));
    QTest::qWait(1);
    // The second click of a double click. The button may be gone by then, because some sheets
    // close with the press, and the QPointer shows that.
    if (pressed && pressed->isVisible()) click(pressed);
    // The gate is still closed, so no reply can have started or ended anything: the operation must
    // be busy because of the press itself. From this point on the other buttons are expected to be
    // held off.
    ASSERT_TRUE(waitUntil([&] { return operation && operation->isBusy(); }, 2s)) << "busy from the press, before the probe answered";
    if (op.pressSecond) op.pressSecond(*this, s);
    // Gives a request wrongly started by the extra presses time to go out before the replies are
    // released, so that it shows in the count.
    QTest::qWait(20);
    gate->release();
    // Answered after the release, because the question of these operations waits for the probe.
    if (op.confirm) op.confirm(*this, s);
    // Waits for at least one request, not exactly one. A double then shows up as a wrong figure in
    // the final check, and not as a wait that ran out.
    ASSERT_TRUE(waitUntil([&] { return posts(endpoint, method) >= 1; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
    // What the accepted operation shows (the count's summary) closed, nothing more goes.
    for (KesoruDialog* d : KesoruDialog::openDialogs()) static_cast<QDialog*>(d)->reject();
    // A recorded operation may have left the page, and the screen could be deleted; it is settled
    // only if it is still the current page. The comparison uses the pointer's value and does not
    // touch the object.
    if (qobject_cast<KesoruScreen*>(navigator()->currentPage()) == s) settle(s);
    // A last pause for a late request, so the count below is taken after things have calmed down.
    QTest::qWait(50);
    EXPECT_EQ(posts(endpoint, method), 1);
    EXPECT_EQ(book.count(op.family), before + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, OneRequestTest, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// A debt payment whose reply is lost and whose read-back fails too: the next payment pressed
// reads the debt back first and, finding it lowered, sends nothing.
TEST_F(ServerFirstTest, ADebtPaymentRetriedAfterAnUncheckedLossFindsTheDebtLoweredFirst) {
    seedDebt();
    auto* s = screen<ClientsScreen>(QStringLiteral("/clients"));
    ASSERT_TRUE(s);
    // Two faults together: the payment is stored but its reply dropped, and the sales read to
    // check it are answered with an error. Both are set after the screen has loaded its list, so
    // that the debt is known when the payment is pressed.
    server().fault(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), Fault::dropAfterStore);
    server().fault(QStringLiteral("GET"), QStringLiteral("ventes.php"), Fault::errorBeforeStore);
    server().clearRequests();
    SnackBar::clearRecent();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("pay")));
    typeAmountAndSave(formOpened(), "amount", "2000");
    // The request must have gone and the operation be idle again; until both hold, the read-back
    // may still be under way.
    ASSERT_TRUE(waitUntil([&] { return posts(QStringLiteral("client_debt_reward.php")) == 1 && !s->paiementDette()->isBusy(); }, 10s));
    EXPECT_TRUE(snacks().contains(ServerOperation::unverifiedText())) << snacks().join(QStringLiteral(" | ")).toStdString();
    // The server does hold the payment, although the user could only be told that it is
    // unverified. This is the record that the second attempt must find.
    EXPECT_EQ(book.count("debt_payments"), 1u);
    settle(s);

    SnackBar::clearRecent();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("pay")));
    typeAmountAndSave(formOpened(), "amount", "2000");
    // This time the recorded message comes from reading the debt, not from a second payment: the
    // count of requests checked below stays at 1.
    ASSERT_TRUE(waitUntil([&] { return snacks().contains(ServerOperation::recordedText()); }, 10s))
        << snacks().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !s->paiementDette()->isBusy(); }));
    settle(s);
    EXPECT_EQ(posts(QStringLiteral("client_debt_reward.php")), 1) << "the debt read back was already lowered";
    EXPECT_EQ(book.count("debt_payments"), 1u);
    // The debt of 7500 less the one payment of 2000 leaves 5500. Had the second payment gone
    // through it would be 3500.
    EXPECT_EQ(s->figuresOf(s->visibleRow(0).client.id.value_or(0)).detteCdf, 5500);
}

// The waiter's order is sent without an order id; the reply is lost and so is the read-back.
// The waiter adds a dish and sends again: the order the read-back finds is replaced, not doubled.
TEST_F(ServerFirstTest, AWaitersRetryReplacesTheOrderTheReadBackFound) {
    // Puts two products in the mirror, so tapProduct(0) and tapProduct(1) below add two different
    // dishes.
    seedRestaurant();
    RestaurantTable table;
    table.serverId = 9;
    table.numero = QStringLiteral("2");
    auto* c = new CommandeRestaurantScreen(table);
    open(c, QStringLiteral("/restaurant_commande"));
    ASSERT_TRUE(waitUntil([c] { return !c->isLoading(); }));
    settle(c);
    c->tapProduct(0);
    c->clientField()->setText(QStringLiteral("Awa"));
    // The order is stored and its reply lost; the read-back, a GET on the same endpoint, fails
    // too. The screen is left without the id of an order that exists.
    server().fault(QStringLiteral("POST"), QStringLiteral("mobile_caisse_restaurant.php"), Fault::dropAfterStore);
    server().fault(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), Fault::errorBeforeStore);
    SnackBar::clearRecent();
    click(c->sendButton());
    // Waits for the order in the book and for the end of the sending, read-back included, since
    // the messages are examined next.
    ASSERT_TRUE(waitUntil([&] { return book.count("orders") == 1 && !c->viewModel().sending(); }, 10s));
    EXPECT_TRUE(snacks().contains(ServerOperation::unverifiedText())) << snacks().join(QStringLiteral(" | ")).toStdString();
    // Neither the reply nor the read-back came through, so the screen has no order id yet. The
    // retry has to find it before it sends.
    EXPECT_FALSE(c->viewModel().orderId());

    c->tapProduct(1);
    ASSERT_EQ(c->viewModel().lignes().size(), 2u);
    click(c->sendButton());
    // Counts both requests, the lost one and the retry, as the log has not been cleared in
    // between.
    ASSERT_TRUE(waitUntil([&] { return posts(QStringLiteral("mobile_caisse_restaurant.php")) == 2; }, 10s));
    // A successful sending may leave the page, and the screen `c` may then be deleted. The current
    // page is therefore tested first, and `c` is used only while such a screen is still on top.
    ASSERT_TRUE(waitUntil([&] { return !qobject_cast<CommandeRestaurantScreen*>(navigator()->currentPage()) ||
                                       !c->viewModel().envoi()->isBusy(); },
                          10s));
    const std::vector<Json> orders = book.records("orders");
    // One order with two lines: the retry carries the first dish and the added one, and has taken
    // the place of the stored order. Two orders here would mean that the kitchen gets the first
    // dish twice.
    ASSERT_EQ(orders.size(), 1u) << "the retry replaced the order it found";
    EXPECT_EQ(orders[0]["items"].size(), 2u) << "with the retry's lines";
    std::optional<RecordedRequest> retry;
    // The loop overwrites `retry` at each POST, so it ends with the last one sent, the retry. GET
    // requests to the same endpoint are passed over.
    for (const RecordedRequest& r : server().requests(QStringLiteral("mobile_caisse_restaurant.php")))
        if (r.method == QLatin1String("POST")) retry = r;
    ASSERT_TRUE(retry && retry->json);
    // The id in the retry's body is that of the order already in the book, which shows that the
    // order was found first and then replaced by its id.
    EXPECT_EQ((*retry->json)["order_id"], orders[0]["id"]);
}

} // namespace
} // namespace kesoru::test
