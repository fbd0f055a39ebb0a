/*
 * Builds the table that links each route name to the function creating its page. standardRoutes
 * first gives every row of kScreens a placeholder, then lets each module register its own screens,
 * and sets the dashboard last. The order matters: real screens must come after the placeholders
 * whose routes they take over. Nothing is created while the table is built; a page is made when
 * its builder is called.
 */
#include "app/routes.h"

#include "core/clock.h"
#include "screens/administration/administration_routes.h"
#include "screens/caisse/caisse_routes.h"
#include "screens/catalogue/catalogue_routes.h"
#include "screens/clients/clients_routes.h"
#include "screens/collecte_taxes/taxes_routes.h"
#include "screens/commandes/commandes_routes.h"
#include "screens/ecole/ecole_routes.h"
#include "screens/home/dashboard_screen.h"
#include "screens/hopital/hopital_routes.h"
#include "screens/location/location_routes.h"
#include "screens/production/production_routes.h"
#include "screens/restaurant/restaurant_routes.h"
#include "screens/salon/salon_routes.h"
#include "screens/session/session_routes.h"
#include "screens/vente/facture_screen.h"
#include "screens/vente/vente_routes.h"
#include "widgets/placeholder_screen.h"

namespace kesoru {

namespace {

// Both pointers refer to string literals, which live as long as the program, so the table can be
// constant and needs no set-up at run time.
struct NamedScreen {
    const char* route;
    const char* screen;
};

// Every named route of the window with the screen it opens.
constexpr NamedScreen kScreens[] = {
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

// The widget is created without a parent, so whoever calls the builder has to take ownership of
// it.
QWidget* placeholder(const QString& route, const QString& screen, QVariantMap arguments = {}) {
    return new PlaceholderScreen(PlaceholderScreen::Kind::NotBuiltYet, route, screen, std::move(arguments));
}

// The arguments a route gives its screen; "now" is read when the route is opened.
QVariantMap argumentsOf(const QString& route) {
    // /stock_in and /stock_out name the same screen; the mode is all that tells them apart. The
    // comparison is exact, so renaming a route in kScreens without changing it here would silently
    // drop its arguments.
    if (route == QLatin1String("/stock_in")) return {{QStringLiteral("mode"), QStringLiteral("in")}};
    if (route == QLatin1String("/stock_out")) return {{QStringLiteral("mode"), QStringLiteral("out")}};
    if (route == QLatin1String("/rapport_ventes")) {
        // Thirty days of seconds back from this very moment, not from midnight.
        const DateTime fin = Clock::now();
        // 2,592,000 is 30 × 86,400 seconds. Opened on 31 March at 10:30 UTC, the report starts on
        // 1 March at 10:30 UTC. Both ends come from one reading of the clock, so they are exactly
        // that far apart.
        const DateTime debut = fin.addSeconds(-2592000);
        return {{QStringLiteral("dateDebut"), debut.toIso()}, {QStringLiteral("dateFin"), fin.toIso()}};
    }
    // The other routes give their placeholder an empty map.
    return {};
}

} // namespace

// Each call builds a new table and returns it by value, so a caller can change its own without
// touching another's. MainWindow and MyApp use this function as their default argument.
RouteTable standardRoutes() {
    RouteTable table;
    // A new row in kScreens is enough for its route to open a placeholder, before any module
    // registers a screen for it.
    for (const NamedScreen& s : kScreens) {
        const QString route = QString::fromLatin1(s.route);
        const QString screen = QString::fromLatin1(s.screen);
        // The two strings are captured by copy because the builder runs long after this turn of
        // the loop is over. argumentsOf is called inside the builder, not here, otherwise the
        // sales report's dates would be frozen at start-up. The value passed by the caller is
        // ignored.
        table.set(route, screen, [route, screen](const QVariant&) { return placeholder(route, screen, argumentsOf(route)); });
    }
    // The invoice has its own builder because it needs the sale's 64-bit identifier, which a plain
    // route name does not carry. It has no row in kScreens.
    table.setFactureBuilder([](int64_t venteId) { return new FactureScreen(venteId); });
    // Each of these functions receives the same table by reference and adds to it. A module left
    // out of this list would leave its routes on their placeholders.
    registerSessionRoutes(table);
    registerVenteRoutes(table);
    registerCatalogueRoutes(table);
    registerProductionRoutes(table);
    registerCommandesRoutes(table);
    registerClientsRoutes(table);
    registerCaisseRoutes(table);
    registerAdministrationRoutes(table);
    registerEcoleRoutes(table);
    registerHopitalRoutes(table);
    registerLocationRoutes(table);
    registerTaxesRoutes(table);
    registerSalonRoutes(table);
    registerRestaurantRoutes(table);
    // The dashboard is set directly here instead of through a module. It also has a row in
    // kScreens, so this has to stay after the loop.
    table.set(QStringLiteral("/dashboard"), QStringLiteral("DashboardScreen"), [](const QVariant&) { return new DashboardScreen; });
    return table;
}

} // namespace kesoru
