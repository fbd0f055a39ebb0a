#include "screens/ecole/ecole_fixture.h"

#include "models/client.h"
#include "screens/location/location_reservations_screen.h"
#include "screens/restaurant/commande_restaurant_screen.h"
#include "screens/salon/coiffage_screen.h"
#include "screens/salon/revenu_coiffure_screen.h"
#include "services/bluetooth_printer_service.h"
#include "services/company_settings_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/rental_store.h"
#include "services/database/restaurant_store.h"
#include "services/database/salon_store.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/product_seed.h"
#include "support/server_book.h"
#include "utils/print_share_service.h"
#include "viewmodels/server_operation.h"

#include <QPointer>

namespace kesoru::test {
namespace {

// Company 1, branch 3 (salon, rental, restaurant and the company's settings all on it), an
// administrator; the server keeps the arbitrated operations in its book and the other endpoints
// list nothing, so the background synchronisations end quietly.
class ServerFirstTest : public EcoleScreenTest {
public:
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* ep : {"coiffeurs.php", "services_coiffure.php", "tables_coiffeur.php", "location_categories.php",
                               "location_salles.php", "location_materiel.php", "location_retours.php"}) {
            server().reply(QStringLiteral("GET"), QString::fromLatin1(ep), FakeReply::json({{"success", true}, {"data", Json::array()}}));
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::json({{"success", false}}));
        }
        // A catalogue refresh that changes nothing: the products seeded stay as they are.
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
        book.attach(server());
        book.serveSalon(3);
        book.serveRental(3);
        book.serveRestaurantOrders();
        book.serveCompanySettings();
        prefs().setInt(session_keys::currentSuccursaleId, 3);
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
        RestaurantService::setTimeouts(3000ms, 3000ms);
        CompanySettingsService::setTimeouts({3000ms, 3000ms});
        RealtimeService::resetForTests();
        auto link = std::make_unique<FakePrinterLink>();
        link->bluetoothOn = false;
        PrinterLink::setInstance(std::move(link));
        PrintShareService::setInstance(std::make_unique<FakePrintShare>());
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Kesoru SARL"}, {"usd_rate", 2800.0}});
    }
    void TearDown() override {
        EcoleScreenTest::TearDown();
        RealtimeService::resetForTests();
        RestaurantService::resetTimeouts();
        CompanySettingsService::resetTimeouts();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
    }

    template <class S>
    S* screen(const QString& route) {
        return openScreen<S>(route);
    }
    using EcoleScreenTest::open;
    using EcoleScreenTest::settle;

    // The salon's stylist Awa (server id 7), service Tresses (12) and chair 4 (4).
    void seedSalon() {
        SalonStore store;
        Coiffeur c;
        c.nom = QStringLiteral("Awa");
        c.syncId = QStringLiteral("7");
        c.status = QStringLiteral("actif");
        c.succursaleId = 3;
        c.companyId = 1;
        c.isSynced = 1;
        store.insertCoiffeur(c);
        ServiceCoiffure s;
        s.nom = QStringLiteral("Tresses");
        s.prix = 15000;
        s.pourcentageCoiffeur = 40;
        s.pourcentageProprietaire = 60;
        s.syncId = QStringLiteral("12");
        s.isSynced = 1;
        s.succursaleId = 3;
        s.companyId = 1;
        store.insertServiceCoiffure(s);
        TableCoiffeur t;
        t.numero = QStringLiteral("4");
        t.syncId = QStringLiteral("4");
        t.isSynced = 1;
        t.succursaleId = 3;
        t.companyId = 1;
        store.insertTableCoiffeur(t);
    }
    // Awa is owed 4000 FC for a service the server and the mirror both hold.
    void seedDue() {
        seedSalon();
        book.add("services", {{"numero", "SRV-0000"}, {"table_id", 4}, {"coiffeur_id", 7}, {"coiffeur_nom", "Awa"},
                              {"service_id", 12}, {"client_nom", ""}, {"prix", 10000}, {"remise", 0}, {"devise", "CDF"},
                              {"part_coiffeur", 4000}, {"part_proprietaire", 6000}, {"succursale_id", 3},
                              {"company_id", 1}, {"created_at", "2025-03-01 09:00:00"}});
        std::vector<SalonServiceRealise> rows;
        for (const Json& r : book.records("services")) rows.push_back(SalonServiceRealise::fromJson(r));
        SalonStore().upsertSalonServicesRealises(rows, 3, 1);
    }
    // A reservation of 300000 FC with 100000 paid, on the server and in the mirror.
    void seedReservation() {
        book.add("reservations", {{"numero_reservation", "RES-0000"}, {"client_id", 42}, {"first_name", "Awa"},
                                  {"last_name", "Diallo"}, {"date_sortie", "2025-03-10"}, {"date_retour", "2025-03-12"},
                                  {"montant_total", 300000}, {"caution_totale", 0}, {"montant_paye", 100000},
                                  {"caution_remboursee", 0}, {"statut", "confirmee"}, {"devise", "CDF"},
                                  {"succursale_id", 3}, {"company_id", 1}, {"created_at", "2025-03-01 09:00:00"}});
        std::vector<LocationReservation> rows;
        for (const Json& r : book.records("reservations")) rows.push_back(LocationReservation::fromJson(r));
        RentalStore().upsertLocationReservations(rows, 1);
    }
    void seedRestaurant() {
        CatalogueStore catalogue;
        catalogue.insertProduct(ProductSeed{.name = "Coca", .price = 1500, .stock = 30, .syncId = QStringLiteral("101")}.product());
        catalogue.insertProduct(ProductSeed{.name = "Eau", .price = 500, .stock = 30, .syncId = QStringLiteral("102")}.product());
    }

    int posts(const QString& endpoint) {
        int n = 0;
        for (const RecordedRequest& r : server().requests(endpoint)) n += r.method == QLatin1String("POST");
        return n;
    }
    static QStringList snacks() {
        QStringList out;
        for (const auto& s : SnackBar::recent()) out << s.text;
        return out;
    }

    ServerBook book;
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

// One server-first operation as the user reaches it: its screen, one press of its button, the
// operation behind it, and the server's records it adds to.
struct Operation {
    const char* name;
    const char* endpoint; // the POST the faults hit
    const char* family;   // the book's records of it
    void (*seed)(ServerFirstTest&);
    KesoruScreen* (*open)(ServerFirstTest&);
    void (*press)(ServerFirstTest&, KesoruScreen*);
    ServerOperation* (*operation)(KesoruScreen*);
};

const Operation kOperations[] = {
    {"salon_checkout", "coiffage.php", "services", [](ServerFirstTest& t) { t.seedSalon(); },
     [](ServerFirstTest& t) -> KesoruScreen* { return t.screen<CoiffageScreen>(QStringLiteral("/coiffage")); },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* c = static_cast<CoiffageScreen*>(s);
         RecordFormSheet* sheet = c->ouvrirCheckout(c->rows().front());
         ASSERT_TRUE(sheet);
         choose(sheet->container(), QStringLiteral("coiffeur"), QStringLiteral("0"));
         click(sheet->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<CoiffageScreen*>(s)->enregistrement(); }},
    {"salon_payout", "revenu_coiffure.php", "paiements", [](ServerFirstTest& t) { t.seedDue(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         return t.screen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"));
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* r = static_cast<RevenuCoiffureScreen*>(s);
         ASSERT_EQ(r->soldes().size(), 1u);
         RecordFormSheet* sheet = r->ouvrirPaiement(r->soldes().front(), QStringLiteral("CDF"));
         ASSERT_TRUE(sheet);
         QLineEdit* montant = fieldLine(sheet->container(), QStringLiteral("montant"));
         montant->clear();
         typeText(montant, QStringLiteral("2000"));
         click(sheet->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<RevenuCoiffureScreen*>(s)->paiement(); }},
    {"rental_creation", "location_reservations.php", "reservations", [](ServerFirstTest&) {},
     [](ServerFirstTest& t) -> KesoruScreen* {
         return t.screen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* l = static_cast<LocationReservationsScreen*>(s);
         l->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
         if (!l->clientSelectionne()) {
             Client c;
             c.firstName = QStringLiteral("Awa");
             c.syncId = QStringLiteral("42");
             l->_choisirClient(c);
             l->_setDates(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 12), QTime(0, 0)));
             l->_ajouterAuPanier(location::ArticleServeur::depuis({{"id", 2}, {"nom", "Chaises"}, {"type", "materiel"},
                                                                   {"devise", "CDF"}, {"prix_jour", 5000}, {"disponible", 40}}));
         }
         click(l->form()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LocationReservationsScreen*>(s)->creation(); }},
    {"rental_balance", "location_reservations.php", "payments",
     [](ServerFirstTest& t) { t.seedReservation(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
         auto* l = t.screen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
         if (l) l->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
         return l;
     },
     [](ServerFirstTest&, KesoruScreen* s) {
         auto* l = static_cast<LocationReservationsScreen*>(s);
         ASSERT_TRUE(l->triggerAction(0, QStringLiteral("solde")));
         ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
         QLineEdit* montant = fieldLine(RecordFormSheet::openForm()->container(), QStringLiteral("montant"));
         montant->clear();
         typeText(montant, QStringLiteral("100000"));
         click(RecordFormSheet::openForm()->saveButton());
     },
     [](KesoruScreen* s) { return static_cast<LocationReservationsScreen*>(s)->solde(); }},
    {"waiter_order", "mobile_caisse_restaurant.php", "orders",
     [](ServerFirstTest& t) { t.seedRestaurant(); },
     [](ServerFirstTest& t) -> KesoruScreen* {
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
         if (c->viewModel().lignes().empty()) {
             c->tapProduct(0);
             c->clientField()->setText(QStringLiteral("Awa"));
         }
         click(c->sendButton());
     },
     [](KesoruScreen* s) { return static_cast<CommandeRestaurantScreen*>(s)->viewModel().envoi(); }},
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool applied;
};
const FaultCase kFaults[] = {
    {"apply_then_drop", Fault::dropAfterStore, true},
    {"apply_then_500", Fault::errorAfterStore, true},
    {"drop_before_apply", Fault::dropBeforeStore, false},
};

class LostReplyTest : public ServerFirstTest, public ::testing::WithParamInterface<std::tuple<Operation, FaultCase>> {};

// Press, lose the reply to the fault: the user is told it is being checked, then whether the
// server holds it; told "non enregistrée", a second press records it once.
TEST_P(LostReplyTest, TheVerdictFollowsWhatTheServerHolds) {
    const auto& [op, fault] = GetParam();
    op.seed(*this);
    KesoruScreen* s = op.open(*this);
    ASSERT_TRUE(s);
    settle(s);
    QPointer<ServerOperation> operation(op.operation(s));
    ASSERT_TRUE(operation);
    const QString endpoint = QString::fromLatin1(op.endpoint);
    const size_t before = book.count(op.family);
    server().fault(QStringLiteral("POST"), endpoint, fault.fault);
    server().clearRequests();
    SnackBar::clearRecent();

    op.press(*this, s);
    ASSERT_TRUE(waitUntil([&] { return posts(endpoint) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
    EXPECT_EQ(book.count(op.family), before + (fault.applied ? 1 : 0));
    const QStringList shown = snacks();
    EXPECT_TRUE(shown.contains(ServerOperation::verifyingText())) << shown.join(QStringLiteral(" | ")).toStdString();
    if (fault.applied) {
        EXPECT_TRUE(shown.contains(ServerOperation::recordedText())) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(shown.contains(ServerOperation::notRecordedText()));
        return;
    }
    EXPECT_TRUE(shown.contains(ServerOperation::notRecordedText())) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(shown.contains(ServerOperation::recordedText()));
    ASSERT_TRUE(operation);
    KesoruScreen* again = qobject_cast<KesoruScreen*>(navigator()->currentPage());
    ASSERT_EQ(again, s) << "told it was not recorded, the user stays where the button is";
    settle(s);
    op.press(*this, s);
    ASSERT_TRUE(waitUntil([&] { return posts(endpoint) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !operation || !operation->isBusy(); }, 10s));
    EXPECT_EQ(book.count(op.family), before + 1) << "one record after the second press";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, LostReplyTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace kesoru::test

namespace kesoru::test {
namespace {

// A second press 1 ms after the first, and a second sheet opened while the probe is out: the
// button of each is busy and one request goes.
TEST_F(ServerFirstTest, OneRequestWhateverIsPressedDuringTheProbe) {
    seedSalon();
    auto* s = screen<CoiffageScreen>(QStringLiteral("/coiffage"));
    ASSERT_TRUE(s);
    settle(s);
    auto gate = std::make_shared<ReplyGate>();
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).heldBy(gate));
    server().clearRequests();
    RecordFormSheet* first = s->ouvrirCheckout(s->rows().front());
    ASSERT_TRUE(first);
    choose(first->container(), QStringLiteral("coiffeur"), QStringLiteral("0"));
    QPointer<BusyButton> firstButton(first->saveButton());
    click(firstButton);
    QTest::qWait(1);
    if (firstButton) click(firstButton);
    EXPECT_TRUE(s->isSaving()) << "busy from the press, before the probe answered";

    RecordFormSheet* second = s->ouvrirCheckout(s->rows().front());
    ASSERT_TRUE(second);
    choose(second->container(), QStringLiteral("coiffeur"), QStringLiteral("0"));
    EXPECT_TRUE(second->saveButton()->isBusy());
    click(second->saveButton());
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }, 10s));
    settle(s);
    EXPECT_EQ(posts(QStringLiteral("coiffage.php")), 1);
    EXPECT_EQ(book.count("services"), 1u);
}

// The waiter's order is sent without an order id; the reply is lost and so is the read-back.
// The waiter adds a dish and sends again: the order the read-back finds is replaced, not doubled.
TEST_F(ServerFirstTest, AWaitersRetryReplacesTheOrderTheReadBackFound) {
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
    server().fault(QStringLiteral("POST"), QStringLiteral("mobile_caisse_restaurant.php"), Fault::dropAfterStore);
    server().fault(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), Fault::errorBeforeStore);
    SnackBar::clearRecent();
    click(c->sendButton());
    ASSERT_TRUE(waitUntil([&] { return book.count("orders") == 1 && !c->viewModel().sending(); }, 10s));
    EXPECT_TRUE(snacks().contains(ServerOperation::unverifiedText())) << snacks().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(c->viewModel().orderId());

    c->tapProduct(1);
    ASSERT_EQ(c->viewModel().lignes().size(), 2u);
    click(c->sendButton());
    ASSERT_TRUE(waitUntil([&] { return posts(QStringLiteral("mobile_caisse_restaurant.php")) == 2; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !qobject_cast<CommandeRestaurantScreen*>(navigator()->currentPage()) ||
                                       !c->viewModel().sending(); },
                          10s));
    const std::vector<Json> orders = book.records("orders");
    ASSERT_EQ(orders.size(), 1u) << "the retry replaced the order it found";
    EXPECT_EQ(orders[0]["items"].size(), 2u) << "with the retry's lines";
    std::optional<RecordedRequest> retry;
    for (const RecordedRequest& r : server().requests(QStringLiteral("mobile_caisse_restaurant.php")))
        if (r.method == QLatin1String("POST")) retry = r;
    ASSERT_TRUE(retry && retry->json);
    EXPECT_EQ((*retry->json)["order_id"], orders[0]["id"]);
}

} // namespace
} // namespace kesoru::test
