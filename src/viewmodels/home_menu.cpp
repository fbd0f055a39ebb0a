/*
 * Decides what the home screen offers the current user: its sections of tiles and its navigation
 * entries. The tables kSections and kTiles state conditions, access rules and figures as bit masks
 * and pointers to members, so they hold no live values. _buildSections and _navItems each make a
 * MenuContext, which turns the branch's sector and the user's role into masks. _buildSections
 * tests the table rows against it, then valueText and subText read the figures for the tiles that
 * pass. _navItems uses the same access test but chooses its entries in code, so the right to a
 * shared route is written in both places.
 */
#include "viewmodels/home_menu.h"

#include "utils/money_format.h"

#include <QStringList>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kesoru {

namespace {

using F = DashboardFigures;

// ---- what decides the menu ------------------------------------------------------------------

// The sector facts of the current branch, as one mask so that a table row can state its
// condition as data.
enum Trait : unsigned {
    // Several bits can be set at once: a "bar_terrasse" branch has TableService and BarTerrasse, 2
    // | 4 = 6. A new trait needs its own bit here and a line in MenuContext's facts.
    Hotel = 1u << 0,
    TableService = 1u << 1,
    BarTerrasse = 1u << 2,
    Bakery = 1u << 3,
    Rental = 1u << 4,
    Salon = 1u << 5,
    School = 1u << 6,
    Hospital = 1u << 7,
    Tax = 1u << 8,
    Production = 1u << 9,
};

// Holds when every required trait is present and none of the excluded ones.
struct Condition {
    // Zero masks test nothing, so a default Condition holds for any branch.
    unsigned require = 0;
    unsigned exclude = 0;
};
constexpr Condition always{};
// Given several traits, this asks for all of them together, while notIn fails as soon as one of
// its traits is present.
constexpr Condition only(unsigned traits) { return {traits, 0}; }
constexpr Condition notIn(unsigned traits) { return {0, traits}; }

enum Role : unsigned { Serveur = 1u << 0, Cuisine = 1u << 1 };

// Administrators pass every test but `everyone`'s, which has none. Other users pass with a
// granting role, or with a flag (or getter) unless their role keeps them off that tile.
struct Access {
    // Opens the tile even without a signed-in user.
    bool everyone = false;
    // One set flag is enough; null entries are skipped.
    bool User::*flags[2] = {nullptr, nullptr};
    bool (User::*getter)() const = nullptr;
    // Roles that open the tile without any flag. They are tested before blockedRoles, so a role
    // listed in both would pass.
    unsigned grantingRoles = 0;
    // Keeps a role off a tile even when the user has the flag: a waiter with allowSale still gets
    // no "Caisse Restaurant" tile.
    unsigned blockedRoles = 0;
};
constexpr Access everyone{.everyone = true};
// Names no flag, getter or role, so nothing but the administrator shortcut in MenuContext::allows
// can pass it.
constexpr Access admin{};
// The second flag is an alternative, not a further demand: "Stock de production" opens with either
// allowProduction or manageProductionRecettes.
constexpr Access adminOr(bool User::*flag, bool User::*other = nullptr) { return {.flags = {flag, other}}; }
constexpr Access adminOrGetter(bool (User::*getter)() const) { return {.getter = getter}; }

// ---- what a tile shows ----------------------------------------------------------------------

// A franc part and a dollar part, each listed when it counts; `neither` is the text shown when
// no part is listed (none: no value).
struct PairValue {
    // Pointers to members rather than amounts, which lets the constants below be built at compile
    // time and read from the figures of the moment.
    double F::*fc;
    double F::*usd;
    const char* francWord;
    bool positiveOnly; // else any non-zero amount, negative included
    // A null pointer makes pairText return no value at all, while any other text is returned as
    // the tile's value.
    const char* neither;
};
// Negative amounts are not listed here: -500 francs and no dollars read "0 FC", whereas kCashValue
// would list the -500.
constexpr PairValue kSalesValue{&F::_ventesJourFc, &F::_ventesJourUsd, " FC", true, "0 FC"};
constexpr PairValue kCashValue{&F::_soldeCaisseFc, &F::_soldeCaisseUsd, " FC", false, "0 FC"};
constexpr PairValue kSchoolValue{&F::_ecoleJourFc, &F::_ecoleJourUsd, " CDF", false, "0 CDF"};
constexpr PairValue kTaxCashValue{&F::_taxesJourFc, &F::_taxesJourUsd, " FC", false, "0 FC"};
constexpr PairValue kSalonValue{&F::_salonJourFc, &F::_salonJourUsd, " FC", true, "0 FC"};
// Without any amount, the consultation tickets and the invoices show no value; their count still
// appears in the line below.
constexpr PairValue kTicketsValue{&F::_fichesJourFc, &F::_fichesJourUsd, " FC", false, nullptr};
constexpr PairValue kInvoicesValue{&F::_facturesJourFc, &F::_facturesJourUsd, " FC", false, nullptr};
// Reached through pairOf with a count as gate, so this pair is not read on a day without payments.
constexpr PairValue kRentalValue{&F::_locationJourFc, &F::_locationJourUsd, " FC", false, ""};

struct Value {
    // The kind tells valueText which of the fields below it may use. The helper functions fill the
    // matching ones, so rows should be built through them: valueText does not check those pointers
    // for null.
    enum Kind { None, Pair, DayAmount, PositiveAmount, Profit, Integer, Products, Categories, BranchName };
    Kind kind = None;
    const PairValue* pair = nullptr;
    // Null means no gate, and the value is then worked out whatever the counts.
    int64_t F::*gate = nullptr; // a count that must be at least 1 for any value
    double F::*amount = nullptr;
    int64_t F::*integer = nullptr;
};
constexpr Value noValue{};
// The pair is kept by address, so it must outlive the table, as the constants above do.
constexpr Value pairOf(const PairValue& pair, int64_t F::*gate = nullptr) {
    return {.kind = Value::Pair, .pair = &pair, .gate = gate};
}
// The count serves as gate: with 2 deliveries totalling 0 the tile reads zero francs, while with
// no delivery it shows no value.
constexpr Value dayAmount(int64_t F::*count, double F::*total) {
    return {.kind = Value::DayAmount, .gate = count, .amount = total};
}
// Has no count to go by, so the amount itself decides: zero or less gives no value.
constexpr Value positiveAmount(double F::*amount) { return {.kind = Value::PositiveAmount, .amount = amount}; }
constexpr Value profit{.kind = Value::Profit, .amount = &F::_beneficeJour};
constexpr Value integer(int64_t F::*member) { return {.kind = Value::Integer, .integer = member}; }
// Products and categories are not pointers into the figures; their counts come as arguments of
// _buildSections.
constexpr Value productCount{.kind = Value::Products};
constexpr Value categoryCount{.kind = Value::Categories};
constexpr Value branchName{.kind = Value::BranchName};

// prefix + count + suffix, each part optional.
struct Sub {
    // Needed for a note, optional for a count. A suffix alone gives no text, because subText looks
    // for a prefix or a count first.
    const char* prefix = nullptr;
    int64_t F::*count = nullptr;
    const char* suffix = nullptr;
};
constexpr Sub noSub{};
constexpr Sub note(const char* text) { return {.prefix = text}; }
constexpr Sub counted(int64_t F::*count, const char* text) { return {.count = count, .suffix = text}; }
// The prefix must end with the opening bracket that this suffix closes: 3 low products give "⚠
// Alertes (3)". A count of zero is written as well.
constexpr Sub lowStock(const char* prefix) { return {prefix, &F::_lowStockCount, ")"}; }

// ---- the menu -------------------------------------------------------------------------------

enum SectionId : int {
    // These values are positions in kSections, and their order is the order of the sections on
    // screen.
    kVente,
    kSalonSection,
    kEcole,
    kHopital,
    kTaxes,
    kHotel,
    kTableService,
    kStock,
    kCaisse,
    kFlux,
    kRelations,
    kAnalyses,
};

struct SectionRow {
    const char* title;
    const char* icon;
    // Tests the sector alone. Whether the user may see anything in the section is settled by its
    // tiles, and a section left without tiles is dropped.
    Condition when;
    // Left at zero, it matches no branch and the two null texts below are not read. A row that
    // sets it must give both.
    unsigned altWhen = 0; // with any of these traits the section takes the other title and icon
    const char* altTitle = nullptr;
    const char* altIcon = nullptr;
};

// Rows must stand in the order of SectionId, since _buildSections takes the index as the section's
// id. The restaurant row covers both kinds of table service and takes its other title for a
// "bar_terrasse" branch.
constexpr SectionRow kSections[] = {
    {"Performance de Vente", "show_chart", notIn(School | Tax | Production)},
    {"Salon de beauté", "content_cut", only(Salon)},
    {"École", "school_outlined", only(School)},
    {"Hôpital", "local_hospital_outlined", only(Hospital)},
    {"Collecte des Taxes", "receipt_long_outlined", only(Tax)},
    {"Hôtel", "hotel_outlined", only(Hotel)},
    {"Restaurant", "restaurant_outlined", only(TableService), BarTerrasse, "Bar/Terrasse", "local_bar_outlined"},
    {"Stock Intelligent", "inventory_2_outlined", notIn(School | Tax)},
    {"Caisse & Bénéfices", "account_balance_wallet_outlined", notIn(School | Tax)},
    {"Gestion de Flux", "sync_alt", always},
    {"Relations", "people_alt_outlined", notIn(School | Tax)},
    {"Analyses & Finance", "insights_outlined", always},
};
// Compares the number of rows alone; two swapped rows would still compile and put tiles under the
// wrong title.
static_assert(std::size(kSections) == kAnalyses + 1);

struct TileRow {
    SectionId section;
    // Tiles with the same number share a card. Zero is not allowed, because the number minus one
    // is used as an index.
    std::size_t card; // from 1, in the section's order
    const char* label;
    const char* icon;
    const char* route; // null: an informative tile
    Value value;
    Sub sub;
    // Added to the section's own condition, not instead of it: the hotel tiles can say `always`
    // because their section already asks for Hotel.
    Condition sector;
    Access access;
};

// Keeps flow tiles off the sectors that have no stock flows of that kind.
constexpr unsigned kNoStockFlows = School | Tax | Rental;

// Within a card, tiles appear in the order of these rows. Numbers may leave gaps, since cards
// without a tile are removed, so hiding a tile needs no renumbering. Both the section's and the
// tile's condition must hold, then the access rule.
constexpr TileRow kTiles[] = {
    {kVente, 1, "Détails de Kesoru", "show_chart", "/rapport_ventes", pairOf(kSalesValue),
     counted(&F::_ventesJourCount, " vente(s) aujourd'hui"), always, adminOr(&User::allowSale)},

    {kSalonSection, 1, "Nombre de services", "receipt_long_outlined", nullptr, integer(&F::_salonJourCount),
     note("Aujourd'hui"), always, everyone},
    {kSalonSection, 1, "Total entrée du jour", "attach_money", nullptr, pairOf(kSalonValue), noSub, always, everyone},
    {kSalonSection, 2, "Coiffage", "content_cut", "/coiffage", noValue, noSub, always, adminOr(&User::allowServiceCoiffure)},
    {kSalonSection, 2, "Coiffeurs", "people_outline", "/coiffeurs", noValue, noSub, always, adminOr(&User::manageCoiffeurs)},
    {kSalonSection, 3, "Services coiffure", "spa_outlined", "/services_coiffure", noValue, noSub, always,
     adminOr(&User::manageServiceCoiffure)},
    {kSalonSection, 3, "Tables coiffeur", "chair_outlined", "/tables_coiffeur", noValue, noSub, always,
     adminOr(&User::allowServiceCoiffure)},
    {kSalonSection, 4, "Revenu coiffure", "payments_outlined", "/revenu_coiffure", noValue, noSub, always,
     adminOr(&User::viewRevenuCoiffure)},

    {kEcole, 1, "Années scolaires", "event_note_outlined", "/ecole_annees_scolaires", noValue, noSub, always, admin},
    {kEcole, 1, "Sections & options", "tune_outlined", "/ecole_sections_options", noValue, noSub, always, admin},
    {kEcole, 2, "Classes", "class_outlined", "/ecole_classes", noValue, noSub, always, admin},
    {kEcole, 2, "Élèves", "people_alt_outlined", "/ecole_eleves", noValue, noSub, always, adminOr(&User::manageEcoleEleves)},
    {kEcole, 3, "Inscriptions", "file_present_outlined", "/ecole_inscriptions", noValue, noSub, always,
     adminOr(&User::manageEcoleEleves)},
    {kEcole, 4, "Parents", "family_restroom_outlined", "/ecole_parents", noValue, noSub, always, admin},
    {kEcole, 4, "Réception", "point_of_sale_outlined", "/ecole_reception", pairOf(kSchoolValue), note("Encaissé aujourd'hui"),
     always, adminOr(&User::manageEcoleReception)},
    {kEcole, 5, "Matières", "menu_book_outlined", "/ecole_matieres", noValue, noSub, always, admin},
    {kEcole, 5, "Enseignants", "school_outlined", "/ecole_enseignants", noValue, noSub, always, admin},
    {kEcole, 6, "Recouvrement", "checklist_rtl_outlined", "/ecole_recouvrement", noValue, noSub, always,
     adminOr(&User::manageEcoleRecouvrement)},
    {kEcole, 6, "Frais", "receipt_long_outlined", "/ecole_frais", noValue, noSub, always, adminOr(&User::manageEcoleFrais)},
    {kEcole, 7, "Historique", "history_outlined", "/ecole_historique", noValue, noSub, always,
     adminOr(&User::manageEcoleReception)},
    {kEcole, 7, "Rapport de caisse", "account_balance_wallet_outlined", "/ecole_rapport_caisse", noValue, noSub, always,
     adminOr(&User::manageEcoleReception)},

    {kHopital, 1, "Patients", "personal_injury_outlined", "/hopital_patients", noValue, noSub, always,
     adminOr(&User::manageHopitalPatients)},
    {kHopital, 1, "Fiches de consultation", "confirmation_num_outlined", "/hopital_fiches", pairOf(kTicketsValue),
     counted(&F::_fichesJourCount, " fiche(s) aujourd'hui"), always, adminOr(&User::manageHopitalConsultations)},
    {kHopital, 2, "Consultations", "medical_services_outlined", "/hopital_consultations", noValue, noSub, always,
     adminOr(&User::manageHopitalConsultations)},
    {kHopital, 2, "Hospitalisations", "bed_outlined", "/hopital_hospitalisations", noValue, noSub, always,
     adminOr(&User::manageHopitalHospitalisations)},
    {kHopital, 3, "Facturation", "receipt_long_outlined", "/hopital_facturation", pairOf(kInvoicesValue),
     counted(&F::_facturesJourCount, " paiement(s) aujourd'hui"), always, adminOr(&User::manageHopitalFacturation)},
    {kHopital, 3, "Services", "local_hospital_outlined", "/hopital_services", noValue, noSub, always, admin},
    {kHopital, 4, "Chambres & lits", "door_front_door_outlined", "/hopital_chambres", noValue, noSub, always, admin},
    {kHopital, 4, "Personnel", "badge_outlined", "/hopital_personnel", noValue, noSub, always, admin},
    {kHopital, 5, "Lits", "bed_outlined", "/hopital_lits", noValue, noSub, always, admin},
    {kHopital, 6, "Laboratoire", "vaccines_outlined", "/hopital_laboratoire", noValue, noSub, always,
     adminOr(&User::manageHopitalLaboratoire)},
    {kHopital, 6, "Imagerie", "medical_information_outlined", "/hopital_imagerie", noValue, noSub, always,
     adminOr(&User::manageHopitalImagerie)},

    {kTaxes, 1, "Solde caisse", "account_balance_wallet", "/cash_report", pairOf(kTaxCashValue), note("Aujourd'hui"), always,
     adminOr(&User::manageTaxCollection)},
    {kTaxes, 2, "Contribuables", "groups_outlined", "/taxes_contribuables", noValue, noSub, always,
     adminOr(&User::manageTaxCollection)},
    {kTaxes, 2, "Encaissement", "point_of_sale_outlined", "/taxes_encaissement", noValue, noSub, always,
     adminOr(&User::manageTaxCollection)},
    {kTaxes, 3, "Tarifs", "sell_outlined", "/taxes_tarifs", noValue, noSub, always, adminOr(&User::manageTaxConfig)},
    {kTaxes, 3, "Rapprochement", "compare_arrows", "/taxes_rapprochement", noValue, noSub, always, admin},

    {kHotel, 1, "Catégories chambres", "category_outlined", "/hotel_room_categories", noValue, noSub, always,
     adminOr(&User::manageRoomCategory)},
    {kHotel, 1, "Chambres", "meeting_room_outlined", "/hotel_rooms", noValue, noSub, always, adminOr(&User::manageRooms)},
    {kHotel, 2, "Réception", "key_outlined", "/hotel_reception", noValue, noSub, always, adminOr(&User::manageRoomReception)},
    {kHotel, 2, "Réservations", "event_available_outlined", "/hotel_reservations", noValue, noSub, always,
     adminOr(&User::manageRoomBooking)},
    {kHotel, 3, "Locataires", "groups_outlined", "/hotel_locataires", noValue, noSub, always,
     adminOr(&User::gestionLocataires)},
    {kHotel, 3, "Contrats", "description_outlined", "/hotel_contrats_location", noValue, noSub, always,
     adminOr(&User::gestionLocataires)},

    {kTableService, 1, "Caisse Restaurant", "restaurant_outlined", "/caisse_restaurant", noValue, noSub, always,
     {.flags = {&User::allowSale}, .blockedRoles = Cuisine | Serveur}},
    {kTableService, 2, "Tables", "table_bar_outlined", "/restaurant_tables", noValue, noSub, always,
     {.flags = {&User::allowSale}, .grantingRoles = Serveur, .blockedRoles = Cuisine}},
    {kTableService, 2, "Serveurs", "groups_outlined", "/restaurant_serveurs", noValue, noSub, always, admin},
    {kTableService, 3, "Cuisine", "soup_kitchen_outlined", "/restaurant_cuisine", noValue, noSub, always,
     {.flags = {&User::manageKitchen}, .grantingRoles = Cuisine, .blockedRoles = Serveur}},

    {kStock, 1, "Stock", "inventory_2", "/stock_alerts", productCount, lowStock("⚠ Alertes ("), notIn(Rental), everyone},
    {kStock, 1, "Catégories", "category", "/categories", categoryCount, lowStock("⚠ Seuil alerte ("), notIn(Rental), admin},
    {kStock, 2, "Produits", "now_widgets_outlined", "/products", productCount, noSub, notIn(Rental),
     adminOr(&User::addEditProduct)},
    {kStock, 2, "Ventes", "point_of_sale", "/vente", pairOf(kSalesValue), noSub, notIn(TableService | Rental | Production),
     adminOr(&User::allowSale)},

    {kCaisse, 1, "Solde caisse", "account_balance_wallet", "/cash_report", pairOf(kCashValue), note("Aujourd'hui"), always,
     adminOr(&User::viewCashReport)},
    {kCaisse, 1, "Bénéfices", "trending_up", "/benefices_produits", profit, note("Aujourd'hui"), always,
     adminOr(&User::viewCashReport)},

    {kFlux, 1, "Entrées Stock", "arrow_circle_up_outlined", "/stock_in", noValue, noSub, notIn(kNoStockFlows),
     adminOr(&User::manageStockInOut)},
    {kFlux, 1, "Sorties Stock", "arrow_circle_right_outlined", "/stock_out", noValue, noSub, notIn(kNoStockFlows),
     adminOr(&User::manageStockInOut)},
    {kFlux, 2, "Transfert Dépôt", "swap_horiz", "/transfert_stock", noValue, noSub, notIn(kNoStockFlows | Hotel | Hospital),
     adminOr(&User::transferStock)},
    {kFlux, 2, "Inventaire", "fact_check_outlined", "/inventaire", noValue, noSub, notIn(kNoStockFlows | Production),
     adminOr(&User::manageStockInOut)},
    {kFlux, 3, "Livraisons", "local_shipping_outlined", "/livraisons", dayAmount(&F::_livraisonsJourCount, &F::_livraisonsJourTotal),
     counted(&F::_livraisonsJourCount, " livraison(s) aujourd'hui"), notIn(kNoStockFlows | Hospital | Production),
     adminOr(&User::allowLivraison)},
    {kFlux, 3, "Commandes", "assignment_outlined", "/commandes", noValue, noSub,
     notIn(kNoStockFlows | Hotel | Salon | Hospital | Production), adminOr(&User::allowCommande)},
    {kFlux, 4, "Dépenses", "remove_circle_outline", "/depenses", positiveAmount(&F::_depensesJour), note("Aujourd'hui"), always,
     adminOr(&User::manageExpense)},
    {kFlux, 5, "Employés", "badge_outlined", "/employes", noValue, noSub, always, adminOrGetter(&User::canAccessEmployes)},
    {kFlux, 5, "Présence", "face_retouching_natural", "/kiosk", noValue, noSub, always, adminOrGetter(&User::canAccessPresence)},
    {kFlux, 6, "Retour Client", "assignment_return_outlined", "/retours_clients", dayAmount(&F::_retoursJourCount, &F::_retoursJourTotal),
     counted(&F::_retoursJourCount, " retour(s) aujourd'hui"), notIn(kNoStockFlows | Hospital | Production),
     adminOr(&User::allowReturn)},
    {kFlux, 7, "Contre-valeur", "swap_horiz", "/echange_contrevaleur", dayAmount(&F::_echangesJourCount, &F::_echangesJourTotal),
     counted(&F::_echangesJourCount, " échange(s) aujourd'hui"),
     notIn(kNoStockFlows | TableService | Hotel | Salon | Hospital | Production), adminOr(&User::allowContreValeur)},
    {kFlux, 8, "Dépositeurs", "storefront_outlined", "/depositeurs", noValue, noSub, {.require = Bakery, .exclude = Production}, admin},
    {kFlux, 9, "Cumul clients", "savings_outlined", "/cumul_clients", noValue, noSub, {.require = Bakery, .exclude = Production},
     adminOr(&User::payClientCumul)},
    {kFlux, 10, "Stock de production", "precision_manufacturing_outlined", "/stock_production", noValue, noSub, only(Bakery),
     adminOr(&User::allowProduction, &User::manageProductionRecettes)},
    {kFlux, 11, "Catégories location", "category_outlined", "/location_categories", noValue, noSub, only(Rental),
     adminOr(&User::manageLocationCatalogue)},
    {kFlux, 11, "Salles", "meeting_room_outlined", "/location_salles", noValue, noSub, only(Rental),
     adminOr(&User::manageLocationCatalogue)},
    {kFlux, 12, "Matériels", "chair_outlined", "/location_materiel", noValue, noSub, only(Rental),
     adminOr(&User::manageLocationCatalogue)},
    {kFlux, 13, "Réservations", "calendar_month_outlined", "/location_reservations", pairOf(kRentalValue, &F::_locationJourCount),
     counted(&F::_locationJourCount, " paiement(s) aujourd'hui"), only(Rental), adminOr(&User::allowLocationReservation)},
    {kFlux, 14, "Retours location", "assignment_return_outlined", "/location_retours", noValue, noSub, only(Rental),
     adminOr(&User::allowLocationRetour)},

    {kRelations, 1, "Clients", "people_outline", "/clients", integer(&F::_totalClients), note("Fiches client"),
     notIn(Production), adminOr(&User::manageClients)},
    {kRelations, 1, "Clients fidèles", "stars_outlined", "/fidelite_clients", noValue, noSub,
     notIn(Rental | Hospital | Production), adminOr(&User::manageFidelite)},
    {kRelations, 1, "Retrait client", "assignment_turned_in_outlined", "/retrait_client",
     dayAmount(&F::_bonsRetraitJourCount, &F::_bonsRetraitJourTotal),
     counted(&F::_bonsRetraitJourCount, " bon(s) payé(s) aujourd'hui"), notIn(Hotel | Rental | Salon | Hospital | Production),
     adminOr(&User::allowProduitRetirer)},

    {kAnalyses, 1, "Analyse par Succursale", "store_outlined", "/succursales", branchName, noSub, always,
     adminOr(&User::hasAllSuccursalesAccess)},
    {kAnalyses, 1, "Analyse des ventes", "insights_outlined", "/analyse", noValue, note("Bilan par période"),
     notIn(Rental | School | Tax | Hospital | Production), adminOr(&User::viewCashReport)},
    {kAnalyses, 2, "Paramètres entreprise", "settings_outlined", "/company_settings", noValue, noSub, always, admin},
    {kAnalyses, 2, "Utilisateurs", "manage_accounts_outlined", "/manage_users", noValue, note("Gestion (admin)"), always,
     adminOr(&User::canManageUsers)},
    {kAnalyses, 2, "Plan comptable", "account_balance_outlined", "/plan_comptable", noValue, note("Comptes & écritures"),
     notIn(School | Tax | Hospital | Production), adminOr(&User::managePlanComptable)},
    {kAnalyses, 3, "Manuel d'utilisation", "menu_book_outlined", "/manuel", noValue, note("Configuration par secteur"), always,
     everyone},
};

// The tables hold accented labels and symbols as UTF-8 bytes; read as Latin-1, "École" would come
// out garbled.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Reads the menu's inputs once per build.
class MenuContext {
public:
    // Works out the masks once, so the tests on each row are plain bit operations. The figures are
    // kept by reference and must outlive the context.
    MenuContext(const HomeMenu& menu, const DashboardFigures& figures) : _figures(figures), _admin(menu._isAdmin()) {
        const std::pair<bool, Trait> facts[] = {
            {menu._isHotelSector(), Hotel},          {menu._isTableServiceSector(), TableService},
            {menu._isBarTerrasseSector(), BarTerrasse}, {menu._isBoulangerieSector(), Bakery},
            {menu._isLocationMaterielSector(), Rental}, {menu._isSalonBeauteSector(), Salon},
            {menu._isEcoleSector(), School},          {menu._isHopitalSector(), Hospital},
            {menu._isTaxesSector(), Tax},             {menu._isProductionBranch(), Production},
        };
        for (const auto& [holds, trait] : facts) {
            if (holds) _traits |= trait;
        }
        if (menu._isServeurRole()) _roles |= Serveur;
        if (menu._isCuisineRole()) _roles |= Cuisine;
    }

    // True when at least one of the traits is present, so a mask of 0 gives false; holds asks for
    // all the required ones instead.
    bool has(unsigned traits) const { return (_traits & traits) != 0; }
    // A production bakery has Bakery and Production, 8 | 512 = 520. "Dépositeurs" requires 8 but
    // excludes 512, so it is hidden there, while "Stock de production" requires just 8 and is
    // shown.
    bool holds(const Condition& c) const { return (_traits & c.require) == c.require && (_traits & c.exclude) == 0; }

    // The order of the tests is the rule: administrator, granting role, blocked role, then the
    // user's own rights. On the "Cuisine" tile a cook passes without a flag, and a waiter is
    // turned away before manageKitchen is looked at.
    bool allows(const Access& access) const {
        if (access.everyone || _admin) return true;
        const std::optional<User>& user = _figures._currentUser;
        // Without a user, the tiles open to everyone are all that remains.
        if (!user) return false;
        if (_roles & access.grantingRoles) return true;
        if (_roles & access.blockedRoles) return false;
        for (bool User::*flag : access.flags) {
            if (flag && (*user).*flag) return true;
        }
        // Reached when no flag was set; a null getter refuses.
        return access.getter && ((*user).*access.getter)();
    }

private:
    const DashboardFigures& _figures;
    bool _admin;
    unsigned _traits = 0;
    unsigned _roles = 0;
};

// Gives the franc part, the dollar part, or both joined by " / ". With 15000 francs and 0 dollars
// the francs stand alone.
std::optional<QString> pairText(const PairValue& pair, const DashboardFigures& f) {
    // Under positiveOnly a negative amount is treated like zero; otherwise a debt is worth showing
    // and is listed with its sign.
    const auto listed = [&](double amount) { return pair.positiveOnly ? amount > 0 : amount != 0; };
    QStringList parts;
    if (listed(f.*pair.fc)) parts << money::groupe(f.*pair.fc) + text(pair.francWord);
    if (listed(f.*pair.usd)) parts << money::groupe(f.*pair.usd, 2) + QStringLiteral(" USD");
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" / "));
    if (pair.neither) return text(pair.neither);
    return std::nullopt;
}

std::optional<QString> valueText(const Value& value, const DashboardFigures& f, int64_t products, int64_t categories) {
    // Tested before the kind, so a count of zero hides the value whatever the amount says.
    if (value.gate && f.*value.gate < 1) return std::nullopt;
    switch (value.kind) {
    case Value::None:
        return std::nullopt;
    case Value::Pair:
        // The value may still be absent, when the pair has no amount to list and no `neither`
        // text.
        return pairText(*value.pair, f);
    case Value::DayAmount:
        return money::groupe(f.*value.amount) + QStringLiteral(" FC");
    case Value::PositiveAmount:
        if (f.*value.amount > 0) return money::groupe(f.*value.amount) + QStringLiteral(" FC");
        return std::nullopt;
    case Value::Profit: {
        // Whole francs and, unlike every other amount, no digit grouping.
        const double rounded = (std::isfinite(f.*value.amount) ? std::round(f.*value.amount) : 0.0) + 0.0;
        return QString::number(rounded, 'f', 0) + QStringLiteral(" FC");
    }
    case Value::Integer:
        return QString::number(f.*value.integer);
    case Value::Products:
        return QString::number(products);
    case Value::Categories:
        return QString::number(categories);
    case Value::BranchName:
        // An unnamed branch gives no value rather than a blank one.
        if (f._succursaleNom.isEmpty()) return std::nullopt;
        return f._succursaleNom;
    }
    return std::nullopt;
}

// Joins the parts that are set, in a fixed order: a count of 4 with " vente(s) aujourd'hui" gives
// "4 vente(s) aujourd'hui". Unlike the value, the count is written even when it is 0.
std::optional<QString> subText(const Sub& sub, const DashboardFigures& f) {
    if (!sub.prefix && !sub.count) return std::nullopt;
    QString result;
    if (sub.prefix) result += text(sub.prefix);
    if (sub.count) result += QString::number(f.*sub.count);
    if (sub.suffix) result += text(sub.suffix);
    return result;
}

std::optional<QString> routeOf(const char* route) {
    // No route tells the screen that the tile leads nowhere, as with the two daily figures of the
    // salon section.
    if (!route) return std::nullopt;
    return text(route);
}

} // namespace

HomeMenu::HomeMenu(const DashboardFigures& figures) : _figures(figures) {}

namespace {

// The sector a branch belongs to: its sector id when set (an unknown id is commerce), else
// the user's business type.
bool isSector(const DashboardFigures& f, int64_t sectorId, std::initializer_list<const char*> businessTypes) {
    // A sector id settles the matter alone, even against the business type: id 3 with the type
    // "hotel" is a restaurant and not a hotel.
    if (f._secteurId) return *f._secteurId == sectorId;
    QString type;
    if (f._currentUser) type = f._currentUser->businessType;
    // Without a user or a type the branch counts as "supermarket", a word that none of the sector
    // tests below lists, so no trait is set.
    if (type.isEmpty()) type = QStringLiteral("supermarket");
    for (const char* candidate : businessTypes) {
        if (type == QLatin1String(candidate)) return true;
    }
    return false;
}

bool hasRole(const DashboardFigures& f, const char* role) {
    // Compares the exact text, case included, and is false without a user.
    return f._currentUser && f._currentUser->role == QLatin1String(role);
}

} // namespace

// The two words matter just when the branch has no sector id; both then count as a hotel.
bool HomeMenu::_isHotelSector() const { return isSector(_figures, 1, {"hotel", "appartement"}); }
bool HomeMenu::_isRestaurantSector() const { return isSector(_figures, 3, {"restaurant"}); }
bool HomeMenu::_isBarTerrasseSector() const { return isSector(_figures, 5, {"bar_terrasse"}); }
// Covers both sectors served at tables, so code that must tell them apart has to ask
// _isBarTerrasseSector as well.
bool HomeMenu::_isTableServiceSector() const { return _isRestaurantSector() || _isBarTerrasseSector(); }
bool HomeMenu::_isBoulangerieSector() const { return isSector(_figures, 6, {"boulangerie"}); }
bool HomeMenu::_isLocationMaterielSector() const { return isSector(_figures, 10, {"location_materiel"}); }
bool HomeMenu::_isSalonBeauteSector() const { return isSector(_figures, 11, {"salon_beaute"}); }
bool HomeMenu::_isEcoleSector() const { return isSector(_figures, 12, {"ecole"}); }
bool HomeMenu::_isHopitalSector() const { return isSector(_figures, 13, {"hopital"}); }
bool HomeMenu::_isTaxesSector() const { return isSector(_figures, 14, {"collecte_taxes"}); }
bool HomeMenu::_isProductionBranch() const {
    // The branch type counts for bakeries alone, so Production does not appear without Bakery.
    return _isBoulangerieSector() && _figures._typeSuccursale == QLatin1String("production");
}
bool HomeMenu::_isServeurRole() const { return hasRole(_figures, "serveur"); }
bool HomeMenu::_isCuisineRole() const { return hasRole(_figures, "cuisine"); }
bool HomeMenu::_isAdmin() const { return _figures._currentUser && _figures._currentUser->isAdmin(); }

// Walks kSections in order and, for each section that suits the branch, scans the whole of kTiles
// for its rows. The two counts are used by the tiles that show a number of products or categories.
std::vector<DashSection> HomeMenu::_buildSections(int64_t productCount, int64_t categoryCount) const {
    const MenuContext context(*this, _figures);
    std::vector<DashSection> sections;
    for (std::size_t id = 0; id < std::size(kSections); ++id) {
        const SectionRow& row = kSections[id];
        if (!context.holds(row.when)) continue;
        const bool alternate = context.has(row.altWhen);
        DashSection section{text(alternate ? row.altTitle : row.title), text(alternate ? row.altIcon : row.icon), {}};
        for (const TileRow& tile : kTiles) {
            if (tile.section != SectionId(id)) continue;
            // Makes room up to the tile's card before the tests, so the index below is valid even
            // when earlier cards have no visible tile.
            if (section.cards.size() < tile.card) section.cards.resize(tile.card);
            if (!context.holds(tile.sector) || !context.allows(tile.access)) continue;
            section.cards[tile.card - 1].tiles.push_back(StatTile{
                text(tile.label),
                valueText(tile.value, _figures, productCount, categoryCount),
                subText(tile.sub, _figures),
                text(tile.icon),
                routeOf(tile.route),
            });
        }
        // Removes the cards left empty by hidden tiles, and only now: removing them during the
        // loop would shift the later card numbers.
        std::erase_if(section.cards, [](const DualCard& card) { return card.tiles.empty(); });
        // A section may suit the branch and still have nothing to show. In a rental branch all the
        // "Stock Intelligent" tiles are excluded, so the title goes too.
        if (!section.cards.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

// Entries keep the order of the calls below. A production bakery's user with the needed flags gets
// "Accueil", "Stock" and "Caisse", without a sales entry or reports.
std::vector<NavItem> HomeMenu::_navItems() const {
    const MenuContext context(*this, _figures);
    // The home entry is there for any user, and has no route because it stands for this screen.
    std::vector<NavItem> items{{QStringLiteral("home_rounded"), QStringLiteral("Accueil"), std::nullopt}};
    const auto add = [&](const char* icon, const char* label, const char* route, const Access& access) {
        // An entry the user may not open is left out silently, so the number of items varies and
        // callers should not rely on positions after the first.
        if (context.allows(access)) items.push_back({text(icon), text(label), routeOf(route)});
    };

    const bool school = _isEcoleSector();
    const bool tax = _isTaxesSector();
    const bool production = _isProductionBranch();
    // A school gets these two entries after the home one and nothing more, since both blocks at
    // the end exclude it.
    if (school) {
        add("point_of_sale_outlined", "Réception", "/ecole_reception", adminOr(&User::manageEcoleReception));
        add("people_alt_outlined", "Élèves", "/ecole_eleves", adminOr(&User::manageEcoleEleves));
    } else if (_isHopitalSector()) {
        add("confirmation_num_outlined", "Fiches", "/hopital_fiches", adminOr(&User::manageHopitalConsultations));
        add("personal_injury_outlined", "Patients", "/hopital_patients", adminOr(&User::manageHopitalPatients));
    } else {
        // One sales entry at most: the kitchen and the waiters go straight to their own screen.
        const bool tableService = _isTableServiceSector();
        // The role alone opens this entry, with no flag asked. It must come before the general
        // table service case, which would send the kitchen to the till.
        if (tableService && _isCuisineRole()) {
            add("soup_kitchen_outlined", "Cuisine", "/restaurant_cuisine", everyone);
        } else if (tableService && _isServeurRole()) {
            add("table_bar_outlined", "Tables", "/restaurant_tables", everyone);
        } else if (tableService) {
            add("restaurant_outlined", "Ventes", "/caisse_restaurant", adminOr(&User::allowSale));
        } else if (!production) {
            // Ordinary sales screen, for branches without table service; a production bakery has
            // no sales entry.
            add("shopping_cart_outlined", "Ventes", "/vente", adminOr(&User::allowSale));
        }
        add("inventory_2_outlined", "Stock", "/products", adminOr(&User::addEditProduct));
    }
    // Hospitals pass this test too, so their till and reports follow their own two entries.
    if (!school && !tax) {
        add("account_balance_wallet_outlined", "Caisse", "/cash_report", adminOr(&User::viewCashReport));
    }
    if (!school && !tax && !production) {
        // Asks for canViewReports, whereas the "/rapport_ventes" tile in kTiles asks for
        // allowSale: a user may see one without the other.
        add("assessment_outlined", "Rapports", "/rapport_ventes", adminOr(&User::canViewReports));
    }
    return items;
}

} // namespace kesoru
