/*
 * Checks the application's route table: which names it holds, which page each one builds, and how
 * arguments and the clock reach those pages. The tests start from `standardRoutes()` and mostly
 * build pages directly, without a window; one goes through a `Navigator` to see the same pages
 * stacked. A page built directly belongs to the test, which keeps it in a `unique_ptr`, while a
 * navigator's page is only looked at. Failures are pages too: a `PlaceholderScreen` whose kind
 * tells a screen not built yet from a bad argument and from an unknown name.
 */
#include "screens/catalogue/stock_management_screen.h"
#include <QTabBar>
#include "app/routes.h"
#include "screens/ecole/historique_screen.h"
#include "screens/vente/facture_screen.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "support/fixed_clock.h"
#include "widgets/navigator.h"
#include "widgets/placeholder_screen.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Holds plain literals so that the table below can be `constexpr`; the tests turn them into
// `QString` when they compare.
struct Expected {
    const char* route;
    const char* screen;
};

// Every named route of the window and the screen it opens.
constexpr Expected kExpected[] = {
        {"/", "CheckAuthScreen"},
        {"/login", "LoginScreen"},
        {"/dashboard", "DashboardScreen"},
        {"/categories", "CategoriesScreen"},
        {"/products", "ProductsScreen"},
        {"/succursales", "GestionSuccursalesScreen"},
        {"/switch_succursale", "SwitchSuccursaleScreen"},
        {"/historique_ventes", "HistoriqueVentesScreen"},
        {"/rapport_ventes", "RapportVentesScreen"},
        {"/vente", "VenteScreen"},
        {"/clients", "ClientsScreen"},
        {"/company_settings", "CompanySettingsScreen"},
        {"/manuel", "ManuelScreen"},
        {"/benefices_produits", "BeneficesProduitsScreen"},
        {"/manage_users", "ManageUsersScreen"},
        {"/stock_in", "StockManagementScreen"},
        {"/stock_out", "StockManagementScreen"},
        {"/retours_clients", "RetourProduitScreen"},
        {"/livraisons", "LivraisonsScreen"},
        {"/commandes", "CommandesScreen"},
        {"/stock_production", "StockProductionScreen"},
        {"/cash_report", "CashReportScreen"},
        {"/transfert_stock", "TransfertStockScreen"},
        {"/inventaire", "InventaireScreen"},
        {"/depenses", "DepensesScreen"},
        {"/employes", "EmployesScreen"},
        {"/kiosk", "KioskScreen"},
        {"/echange_contrevaleur", "EchangeContrevaleurScreen"},
        {"/depositeurs", "DepositeursScreen"},
        {"/cumul_clients", "CumulClientsScreen"},
        {"/fidelite_clients", "FideliteClientsScreen"},
        {"/retrait_client", "RetraitClientScreen"},
        {"/analyse", "AnalyseScreen"},
        {"/plan_comptable", "PlanComptableScreen"},
        {"/stock_alerts", "StockAlertsScreen"},
        {"/location_categories", "LocationCategoriesScreen"},
        {"/location_salles", "LocationSallesScreen"},
        {"/location_reservations", "LocationReservationsScreen"},
        {"/location_materiel", "LocationMaterielScreen"},
        {"/location_retours", "LocationRetoursScreen"},
        {"/coiffeurs", "CoiffeursScreen"},
        {"/services_coiffure", "ServicesCoiffureScreen"},
        {"/tables_coiffeur", "TablesCoiffeurScreen"},
        {"/coiffage", "CoiffageScreen"},
        {"/historique_coiffage", "HistoriqueCoiffageScreen"},
        {"/revenu_coiffure", "RevenuCoiffureScreen"},
        {"/caisse_restaurant", "CaisseRestaurantScreen"},
        {"/restaurant_tables", "TablesRestaurantScreen"},
        {"/restaurant_serveurs", "ServeursScreen"},
        {"/restaurant_cuisine", "CuisineScreen"},
        {"/ecole_annees_scolaires", "AnneesScolairesScreen"},
        {"/ecole_sections_options", "SectionsOptionsScreen"},
        {"/ecole_classes", "ClassesScreen"},
        {"/ecole_eleves", "ElevesScreen"},
        {"/ecole_inscriptions", "InscriptionsScreen"},
        {"/ecole_parents", "ParentsScreen"},
        {"/ecole_reception", "ReceptionScreen"},
        {"/ecole_matieres", "MatieresScreen"},
        {"/ecole_enseignants", "EnseignantsScreen"},
        {"/ecole_recouvrement", "RecouvrementScreen"},
        {"/ecole_frais", "FraisScreen"},
        {"/ecole_historique", "HistoriqueScreen"},
        {"/ecole_rapport_caisse", "RapportCaisseScreen"},
        {"/hopital_patients", "PatientsScreen"},
        {"/hopital_fiches", "HopitalFichesScreen"},
        {"/hopital_consultations", "HopitalConsultationsScreen"},
        {"/hopital_facturation", "HopitalFacturationScreen"},
        {"/hopital_services", "HopitalServicesScreen"},
        {"/hopital_chambres", "HopitalChambresScreen"},
        {"/hopital_lits", "HopitalLitsScreen"},
        {"/hopital_personnel", "HopitalPersonnelScreen"},
        {"/hopital_hospitalisations", "HopitalHospitalisationsScreen"},
        {"/hopital_laboratoire", "HopitalLaboratoireScreen"},
        {"/hopital_imagerie", "HopitalImagerieScreen"},
        {"/taxes_contribuables", "ContribuablesScreen"},
        {"/taxes_encaissement", "EncaissementScreen"},
        {"/taxes_tarifs", "TarifsScreen"},
        {"/taxes_rapprochement", "RapprochementScreen"},
};

// Null when the page is of another class, so it serves both as a test and as a cast.
PlaceholderScreen* asPlaceholder(QWidget* w) { return qobject_cast<PlaceholderScreen*>(w); }

// Routes are compared with `kExpected` by position, so a route added, removed or moved in
// `standardRoutes()` needs the same change in the list above.
TEST(RouteTableTest, HoldsEveryRouteWithItsScreenAndEachOpens) {
    const RouteTable table = standardRoutes();
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // `i`.
    ASSERT_EQ(table.routes().size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const Route& r = table.routes()[i];
        SCOPED_TRACE(r.name.toStdString());
        EXPECT_EQ(r.name, QString::fromLatin1(kExpected[i].route));
        EXPECT_EQ(r.screen, QString::fromLatin1(kExpected[i].screen));
        // The page is destroyed at the end of its turn, before the next route is built.
        std::unique_ptr<QWidget> page(table.build(r.name));
        ASSERT_TRUE(page);
        // Until a screen lands its route says so, in French, and names the route.
        if (auto* p = asPlaceholder(page.get())) {
            // Checked for placeholders alone. For a finished screen, the test asks only that the
            // build returns a page; its class is not compared with `r.screen`.
            EXPECT_EQ(p->kind(), PlaceholderScreen::Kind::NotBuiltYet);
            EXPECT_EQ(p->screenName(), r.screen);
            EXPECT_TRUE(p->message().contains(QStringLiteral("n'est pas encore disponible")));
            EXPECT_TRUE(p->message().contains(r.name));
        }
    }
    // The invoice route is missing from the listed routes, yet `build` still answers to its name,
    // as the tests further down show.
    EXPECT_FALSE(table.contains(RouteTable::kFacture)) << "served by the generator only";
}

TEST(RouteTableTest, RoutesGiveTheirScreensTheirArguments) {
    // Fixes the time before a page is built, because the periods expected below are derived from
    // it, down to the minute.
    FixedClock clock(DateTime::local(2024, 3, 31, 10, 15));
    const RouteTable table = standardRoutes();
    // The mode picks the stock screen's opening tab.
    for (const auto& [route, tab] : {std::pair{"/stock_in", 0}, std::pair{"/stock_out", 1}}) {
        // Both routes open the same class, so the tab is what tells them apart: 0 for `/stock_in`,
        // 1 for `/stock_out`.
        std::unique_ptr<QWidget> page(table.build(QString::fromLatin1(route)));
        auto* stock = qobject_cast<StockManagementScreen*>(page.get());
        ASSERT_TRUE(stock) << route;
        EXPECT_EQ(stock->tabs()->currentIndex(), tab) << route;
    }
    // Builds a new report at each call, so the period reflects the clock at that moment. A page of
    // another class gives a pair of empty strings, which fails the comparison instead of
    // dereferencing null.
    const auto period = [&] {
        std::unique_ptr<QWidget> page(table.build(QStringLiteral("/rapport_ventes")));
        auto* report = qobject_cast<RapportVentesScreen*>(page.get());
        return report ? std::make_pair(report->dateDebut().toIso(), report->dateFin().toIso()) : std::pair<QString, QString>();
    };
    // Both ends keep the clock's time of day: at 10:15 on 31 March the period runs from 10:15 on 1
    // March, not from midnight.
    EXPECT_EQ(period(), std::make_pair(QStringLiteral("2024-03-01T10:15:00.000"), QStringLiteral("2024-03-31T10:15:00.000")));
    {
        // Every pupil's receipts of the last 30 days: no pupil, no batch, not the day's receipts.
        std::unique_ptr<QWidget> page(table.build(QStringLiteral("/ecole_historique")));
        auto* history = qobject_cast<HistoriqueScreen*>(page.get());
        ASSERT_TRUE(history);
        EXPECT_FALSE(history->params().studentId);
        EXPECT_FALSE(history->params().todayOnly);
        EXPECT_TRUE(history->params().localBatchId.isEmpty());
        // Thirty days before 31 March is 1 March. Here the bounds are dates, without a time of
        // day.
        EXPECT_EQ(history->period(), (ListPeriod{QDate(2024, 3, 1), QDate(2024, 3, 31)}));
    }
    // The period is taken when the route opens, not when the table was made.
    clock.advance(int64_t(90) * 60 * 1000000);
    // The clock moved by 90 × 60 × 1,000,000 = 5,400,000,000 microseconds, or 90 minutes, so 10:15
    // becomes 11:45 at both ends. That product does not fit in 32 bits, hence the `int64_t` in the
    // call above. The table is the one made at 10:15, so a period stored in it would still show
    // the old time.
    EXPECT_EQ(period(), std::make_pair(QStringLiteral("2024-03-01T11:45:00.000"), QStringLiteral("2024-03-31T11:45:00.000")));
}

// The type of the argument decides, not whether it could be converted: the text "42" and the real
// 42.0 are refused although `QVariant` can turn both into integers.
TEST(RouteTableTest, FactureTakesAnIntegerSaleIdAndRefusesAnythingElse) {
    RouteTable table = standardRoutes();
    std::optional<int64_t> builtWith;
    table.setFactureBuilder([&](int64_t id) {
        builtWith = id;
        return new QLabel(QStringLiteral("Facture %1").arg(id));
    });
    // An empty `id` marks an argument that must be refused. 5000000000 is above the 32-bit range:
    // cut to 32 bits it would arrive as 705032704 and fail the comparison.
    const struct {
        const char* name;
        QVariant argument;
        std::optional<int64_t> id;
    } cases[] = {
        {"int", QVariant(42), 42},
        {"64-bit", QVariant(qint64(5000000000)), 5000000000},
        {"text", QVariant(QStringLiteral("x")), std::nullopt},
        {"numeric text", QVariant(QStringLiteral("42")), std::nullopt},
        {"real", QVariant(42.0), std::nullopt},
        {"none", QVariant(), std::nullopt},
        {"map", QVariant(QVariantMap{{"id", 42}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the id left by the 64-bit case would still be there for the text case and
        // look like a call to the builder.
        builtWith.reset();
        std::unique_ptr<QWidget> page(table.build(RouteTable::kFacture, c.argument));
        ASSERT_TRUE(page);
        // Comparing the optionals covers both outcomes: the same id when accepted, both empty when
        // the builder must not run.
        EXPECT_EQ(builtWith, c.id);
        if (!c.id) {
            auto* p = asPlaceholder(page.get());
            ASSERT_TRUE(p);
            EXPECT_EQ(p->kind(), PlaceholderScreen::Kind::InvalidArgument);
        }
    }
}

TEST(RouteTableTest, FactureThroughTheNavigator) {
    // No builder is set here, so this also shows that `standardRoutes()` comes with one that makes
    // a `FactureScreen`.
    Navigator nav(standardRoutes());
    (void)nav.pushNamed(QStringLiteral("/"));
    (void)nav.pushNamed(RouteTable::kFacture, 42);
    // The navigator keeps this page, so it must not go into a `unique_ptr` as in the tests above.
    auto* facture = qobject_cast<FactureScreen*>(nav.currentPage());
    ASSERT_TRUE(facture);
    EXPECT_EQ(facture->venteId(), 42);

    (void)nav.pushNamed(RouteTable::kFacture, QStringLiteral("x"));
    auto* p = asPlaceholder(nav.currentPage());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind(), PlaceholderScreen::Kind::InvalidArgument);
    // A refused argument still pushes its page: "/", the invoice for 42 and the placeholder make
    // three.
    EXPECT_EQ(nav.depth(), 3);
}

TEST(RouteTableTest, NamesOutsideTheTableGetAnUnavailablePage) {
    const RouteTable table = standardRoutes();
    // The last two names are edge cases: an empty name, and "vente" without its slash, which must
    // not be taken for "/vente".
    for (const char* name : {"/hotel_room_categories", "/hotel_rooms", "/hotel_reception", "/hotel_reservations",
                             "/hotel_locataires", "/hotel_contrats_location", "", "vente"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> page(table.build(QString::fromLatin1(name), 3));
        auto* p = asPlaceholder(page.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind(), PlaceholderScreen::Kind::UnknownRoute);
        // The wording differs from that of a screen not built yet, "n'est pas encore disponible",
        // which does not contain this text, so the two messages cannot be confused.
        EXPECT_TRUE(p->message().contains(QStringLiteral("n'est pas disponible")));
    }
}

TEST(RouteTableTest, ALandedScreenReplacesItsPlaceholder) {
    RouteTable table = standardRoutes();
    // Setting a name already in the table replaces its entry in place of adding one, which the
    // unchanged count below confirms.
    table.set(QStringLiteral("/vente"), QStringLiteral("VenteScreen"), [](const QVariant&) { return new QLabel(QStringLiteral("vente")); });
    EXPECT_EQ(table.routes().size(), std::size(kExpected));
    std::unique_ptr<QWidget> page(table.build(QStringLiteral("/vente")));
    // The class proves that the new builder ran, since neither the earlier screen nor a
    // placeholder would pass as a `QLabel`.
    EXPECT_TRUE(qobject_cast<QLabel*>(page.get()));
}

} // namespace
