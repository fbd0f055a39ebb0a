/*
 * Checks the home screen menu that HomeMenu builds from a DashboardFigures: which sections, cards
 * and tiles appear for a sector, branch type and user, what figures the tiles show, and which
 * navigation items are offered. Small builders make a user and wrap it in the figures; HomeMenu is
 * then run on them, and describe() flattens the result to one line of text that is compared with
 * the expected line. Comparing whole lines means that a missing, extra or reordered section, card
 * or tile fails the test. Separate tables cover administrators by sector, other users by rights,
 * the sector predicates, and the value, sub-line and route of single tiles. The cases share no
 * mutable state, so they can run in any order.
 */
#include "viewmodels/home_menu.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>

using namespace kesoru;

namespace {

// Sector ids as the menu receives them in _secteurId. The cases also use 7 and 99, which are not
// in this list, to pin down what an unknown id does.
constexpr int64_t kHotel = 1, kRestaurant = 3, kBar = 5, kBoulangerie = 6, kLocation = 10, kSalon = 11, kEcole = 12,
                  kHopital = 13, kTaxes = 14;

// Builds a user with only the named rights switched on. The default business type "supermarket"
// matters when a case gives no sector id: the menu then falls back to the business type, and this
// one leads to the plain commerce menu.
User user(const QString& accessLevel, std::initializer_list<bool User::*> flags = {}, const QString& role = QStringLiteral("user"),
          const QString& businessType = QStringLiteral("supermarket")) {
    User u;
    u.accessLevel = accessLevel;
    u.role = role;
    u.businessType = businessType;
    // Each entry is a pointer to a bool member of User, so a case can list rights by name, as in
    // {&User::allowSale}. Rights that are not listed keep the default they have in User.
    for (bool User::*flag : flags) u.*flag = true;
    return u;
}
// Sets no right flags, so what an administrator sees in these cases comes from the access level
// alone. The role can be changed to check that a waiter or kitchen role does not take tiles away
// from an administrator.
User admin(const QString& role = QStringLiteral("user")) { return user(QStringLiteral("company_admin"), {}, role); }
// The "viewer" access level gives no administrator tiles. Anything a clerk sees beyond kBare must
// therefore come from a flag, the role or the sector.
User clerk(std::initializer_list<bool User::*> flags = {}, const QString& role = QStringLiteral("user")) {
    return user(QStringLiteral("viewer"), flags, role);
}

// Wraps a user in the figures of one branch and leaves all the day's amounts and counts at their
// defaults. An empty user stands for the moment before the user is loaded, and an empty sector id
// makes the menu decide by the user's business type.
DashboardFigures branch(std::optional<User> who, std::optional<int64_t> secteurId,
                        const QString& type = QStringLiteral("vente")) {
    DashboardFigures f;
    f._currentUser = std::move(who);
    f._secteurId = secteurId;
    f._typeSuccursale = type;
    return f;
}

// "Section [tile, tile] [tile]; Section …", the way the menu reads on screen.
QString describe(const std::vector<DashSection>& sections) {
    QStringList out;
    for (const DashSection& section : sections) {
        // Starting from the title means that a section without cards would still show up as a bare
        // title. An empty section therefore breaks the comparison instead of going unnoticed.
        QString line = section.title;
        for (const DualCard& card : section.cards) {
            QStringList labels;
            for (const StatTile& tile : card.tiles) labels << tile.label;
            // Only labels are written, never values or routes. A card holding Stock and Catégories
            // adds " [Stock, Catégories]", so the grouping into cards is checked as well as the
            // order of the tiles.
            line += QStringLiteral(" [") + labels.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        out << line;
    }
    return out.join(QStringLiteral("; "));
}

// The two zeros are the product and category counts. They only affect tile values, which
// describe() leaves out, so any numbers would do here.
QString menuOf(const DashboardFigures& f) { return describe(HomeMenu(f)._buildSections(0, 0)); }

// ---- what an administrator sees in each sector ---------------------------------------------

const QString kCommerceStock = QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits, Ventes]");
// The part of the flow section shared by commerce, bakery sales, restaurant and bar. Commerce adds
// " [Contre-valeur]" after it and the bakery adds three more cards, while restaurant and bar use
// it as it stands. A change here therefore moves all of those cases.
const QString kCommerceFluxHead = QStringLiteral(
    "Gestion de Flux [Entrées Stock, Sorties Stock] [Transfert Dépôt, Inventaire] [Livraisons, Commandes] [Dépenses] "
    "[Employés, Présence] [Retour Client]");
// The full set with the voucher tile. Hotel and salon expect the section without "Retrait client",
// and rental and hospital expect only "Clients", so those cases spell out their own text.
const QString kRelations = QStringLiteral("Relations [Clients, Clients fidèles, Retrait client]");
// The long form, with the sales analysis and the chart of accounts. Hotel and salon use it too;
// rental has the chart of accounts but not the sales analysis, so it matches neither this nor the
// short form.
const QString kCommerceAnalyses = QStringLiteral(
    "Analyses & Finance [Analyse par Succursale, Analyse des ventes] [Paramètres entreprise, Utilisateurs, Plan comptable] "
    "[Manuel d'utilisation]");
// The short form expected for the bakery production branch, school, hospital and tax sectors, with
// neither the sales analysis nor the chart of accounts.
const QString kShortAnalyses = QStringLiteral(
    "Analyses & Finance [Analyse par Succursale] [Paramètres entreprise, Utilisateurs] [Manuel d'utilisation]");
// Expected first wherever it appears. The bakery production branch and the school and tax sectors
// do not have it.
const QString kPerformance = QStringLiteral("Performance de Vente [Détails de Kesoru]");
// School and tax lack this section. Tax shows its "Solde caisse" tile inside its own section
// instead, which is why the value cases below look a tile up by section as well as by label.
const QString kCaisse = QStringLiteral("Caisse & Bénéfices [Solde caisse, Bénéfices]");

// Must use the same "; " separator as describe(), or no multi-section expectation could match.
QString joined(std::initializer_list<QString> parts) { return QStringList(parts).join(QStringLiteral("; ")); }

// One administrator menu. The name becomes part of the GoogleTest test name, so it may hold only
// ASCII letters, digits and underscores and must be unique within its table.
struct AdminCase {
    const char* name;
    std::optional<int64_t> secteurId;
    const char* type;
    QString expected;
};

class AdminMenuBySector : public ::testing::TestWithParam<AdminCase> {};

TEST_P(AdminMenuBySector, ShowsTheSectorsSectionsAndCards) {
    const AdminCase& c = GetParam();
    // The default business type stays "supermarket" in all these cases, so the sector shown
    // depends on the id alone.
    EXPECT_EQ(menuOf(branch(admin(), c.secteurId, QString::fromUtf8(c.type))), c.expected);
}

// Kept without a title because restaurant and bar expect the same cards and differ only in the
// section name put in front.
const QString kRestaurantBody = QStringLiteral("[Caisse Restaurant] [Tables, Serveurs] [Cuisine]");

// With no id, or with the unknown id 7, the commerce menu is expected. The "production" type
// changes the menu only in the bakery: it drops selling, returns and client relations, while the
// same type without a sector id still gives plain commerce. Restaurant, bar, hotel, salon and
// hospital place their own section between sales performance and stock, school and tax start with
// theirs, and rental has none and adds its tiles to the flow section.
INSTANTIATE_TEST_SUITE_P(
    Menu, AdminMenuBySector,
    ::testing::Values(
        AdminCase{"Commerce", std::nullopt, "vente",
                  joined({kPerformance, kCommerceStock, kCaisse, kCommerceFluxHead + QStringLiteral(" [Contre-valeur]"), kRelations,
                          kCommerceAnalyses})},
        AdminCase{"UnknownSectorIsCommerce", 7, "vente",
                  joined({kPerformance, kCommerceStock, kCaisse, kCommerceFluxHead + QStringLiteral(" [Contre-valeur]"), kRelations,
                          kCommerceAnalyses})},
        AdminCase{"BakerySalesBranch", kBoulangerie, "vente",
                  joined({kPerformance, kCommerceStock, kCaisse,
                          kCommerceFluxHead + QStringLiteral(" [Contre-valeur] [Dépositeurs] [Cumul clients] [Stock de production]"),
                          kRelations, kCommerceAnalyses})},
        AdminCase{"BakeryProductionBranch", kBoulangerie, "production",
                  joined({QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits]"), kCaisse,
                          QStringLiteral("Gestion de Flux [Entrées Stock, Sorties Stock] [Transfert Dépôt] [Dépenses] "
                                         "[Employés, Présence] [Stock de production]"),
                          kShortAnalyses})},
        AdminCase{"ProductionTypeOutsideBakeryChangesNothing", std::nullopt, "production",
                  joined({kPerformance, kCommerceStock, kCaisse, kCommerceFluxHead + QStringLiteral(" [Contre-valeur]"), kRelations,
                          kCommerceAnalyses})},
        AdminCase{"Restaurant", kRestaurant, "vente",
                  joined({kPerformance, QStringLiteral("Restaurant ") + kRestaurantBody,
                          QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits]"), kCaisse, kCommerceFluxHead, kRelations,
                          kCommerceAnalyses})},
        AdminCase{"BarTerrasse", kBar, "vente",
                  joined({kPerformance, QStringLiteral("Bar/Terrasse ") + kRestaurantBody,
                          QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits]"), kCaisse, kCommerceFluxHead, kRelations,
                          kCommerceAnalyses})},
        AdminCase{"Hotel", kHotel, "vente",
                  joined({kPerformance,
                          QStringLiteral("Hôtel [Catégories chambres, Chambres] [Réception, Réservations] [Locataires, Contrats]"),
                          kCommerceStock, kCaisse,
                          QStringLiteral("Gestion de Flux [Entrées Stock, Sorties Stock] [Inventaire] [Livraisons] [Dépenses] "
                                         "[Employés, Présence] [Retour Client]"),
                          QStringLiteral("Relations [Clients, Clients fidèles]"), kCommerceAnalyses})},
        AdminCase{"Rental", kLocation, "vente",
                  joined({kPerformance, kCaisse,
                          QStringLiteral("Gestion de Flux [Dépenses] [Employés, Présence] [Catégories location, Salles] [Matériels] "
                                         "[Réservations] [Retours location]"),
                          QStringLiteral("Relations [Clients]"),
                          QStringLiteral("Analyses & Finance [Analyse par Succursale] [Paramètres entreprise, Utilisateurs, "
                                         "Plan comptable] [Manuel d'utilisation]")})},
        AdminCase{"Salon", kSalon, "vente",
                  joined({kPerformance,
                          QStringLiteral("Salon de beauté [Nombre de services, Total entrée du jour] [Coiffage, Coiffeurs] "
                                         "[Services coiffure, Tables coiffeur] [Revenu coiffure]"),
                          kCommerceStock, kCaisse,
                          QStringLiteral("Gestion de Flux [Entrées Stock, Sorties Stock] [Transfert Dépôt, Inventaire] [Livraisons] "
                                         "[Dépenses] [Employés, Présence] [Retour Client]"),
                          QStringLiteral("Relations [Clients, Clients fidèles]"), kCommerceAnalyses})},
        AdminCase{"School", kEcole, "vente",
                  joined({QStringLiteral("École [Années scolaires, Sections & options] [Classes, Élèves] [Inscriptions] "
                                         "[Parents, Réception] [Matières, Enseignants] [Recouvrement, Frais] "
                                         "[Historique, Rapport de caisse]"),
                          QStringLiteral("Gestion de Flux [Dépenses] [Employés, Présence]"), kShortAnalyses})},
        AdminCase{"Hospital", kHopital, "vente",
                  joined({kPerformance,
                          QStringLiteral("Hôpital [Patients, Fiches de consultation] [Consultations, Hospitalisations] "
                                         "[Facturation, Services] [Chambres & lits, Personnel] [Lits] [Laboratoire, Imagerie]"),
                          kCommerceStock, kCaisse,
                          QStringLiteral("Gestion de Flux [Entrées Stock, Sorties Stock] [Inventaire] [Dépenses] "
                                         "[Employés, Présence]"),
                          QStringLiteral("Relations [Clients]"), kShortAnalyses})},
        AdminCase{"Tax", kTaxes, "vente",
                  joined({QStringLiteral("Collecte des Taxes [Solde caisse] [Contribuables, Encaissement] [Tarifs, Rapprochement]"),
                          QStringLiteral("Gestion de Flux [Dépenses] [Employés, Présence]"), kShortAnalyses})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- other users and branches ---------------------------------------------------------------

struct UserCase {
    const char* name;
    // A function rather than a ready value, so that a case can take several statements to adjust
    // the user before passing it to branch().
    std::function<DashboardFigures()> figures;
    QString expected;
};

class MenuByUser : public ::testing::TestWithParam<UserCase> {};

TEST_P(MenuByUser, ShowsWhatTheirRightsAllow) { EXPECT_EQ(menuOf(GetParam().figures()), GetParam().expected); }

// What is left when no right applies: the stock tile and the manual. The same text is expected
// when there is no user at all, so a menu drawn before the user has loaded must not show more than
// this.
const QString kBare = QStringLiteral("Stock Intelligent [Stock]; Analyses & Finance [Manuel d'utilisation]");

// "manager" gets no administrator tiles, while "super_admin" gets the same school menu as
// "company_admin". In a restaurant or bar the role narrows what flags open: the kitchen role with
// allowSale sees only Cuisine in that section, though sales performance still appears, and a
// waiter with manageKitchen still sees only Tables. A seller with role "user" and the same two
// flags gets the cash desk, the tables and the kitchen.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuByUser,
    ::testing::Values(
        UserCase{"CommerceClerkWithoutFlags", [] { return branch(clerk(), std::nullopt); }, kBare},
        UserCase{"BeforeTheUserIsLoaded", [] { return branch(std::nullopt, std::nullopt); }, kBare},
        UserCase{"ManagerIsNoAdministrator",
                 [] { return branch(user(QStringLiteral("manager")), std::nullopt); }, kBare},
        UserCase{"SuperAdminSeesAdministratorTiles",
                 [] { return branch(user(QStringLiteral("super_admin")), kEcole); },
                 QStringLiteral("École [Années scolaires, Sections & options] [Classes, Élèves] [Inscriptions] "
                                "[Parents, Réception] [Matières, Enseignants] [Recouvrement, Frais] "
                                "[Historique, Rapport de caisse]; Gestion de Flux [Dépenses] [Employés, Présence]; ") +
                     kShortAnalyses},
        UserCase{"SectorIdOverridesBusinessType",
                 [] { return branch(user(QStringLiteral("company_admin"), {}, QStringLiteral("user"), QStringLiteral("hotel")), kRestaurant); },
                 joined({kPerformance, QStringLiteral("Restaurant ") + kRestaurantBody,
                         QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits]"), kCaisse, kCommerceFluxHead, kRelations,
                         kCommerceAnalyses})},
        UserCase{"HotelFlagOutsideHotel",
                 [] {
                     // The user's business type is "supermarket" and there is no sector id, so
                     // this is a commerce menu and the room right has nothing to open.
                     return branch(clerk({&User::manageRooms}), std::nullopt);
                 },
                 kBare},
        UserCase{"ApartmentBusinessTypeIsHotel",
                 [] {
                     // These two rights open Chambres, Locataires and Contrats only because the
                     // sector comes out as hotel. The administrator's other hotel tiles, such as
                     // Réception, stay hidden.
                     User u = clerk({&User::manageRooms, &User::gestionLocataires});
                     // clerk() offers no business type argument and leaves "supermarket", so it is
                     // replaced here. With no sector id given, "appartement" is what selects the
                     // hotel section.
                     u.businessType = QStringLiteral("appartement");
                     return branch(u, std::nullopt);
                 },
                 QStringLiteral("Hôtel [Chambres] [Locataires, Contrats]; ") + kBare},
        UserCase{"KitchenRoleGetsOnlyTheKitchen",
                 [] { return branch(clerk({&User::allowSale}, QStringLiteral("cuisine")), kRestaurant); },
                 QStringLiteral("Performance de Vente [Détails de Kesoru]; Restaurant [Cuisine]; ") + kBare},
        UserCase{"WaiterRoleGetsTablesWithoutFlags",
                 [] { return branch(clerk({}, QStringLiteral("serveur")), kBar); },
                 QStringLiteral("Bar/Terrasse [Tables]; ") + kBare},
        UserCase{"WaiterIsKeptOutOfTheKitchenFlag",
                 [] { return branch(clerk({&User::manageKitchen}, QStringLiteral("serveur")), kRestaurant); },
                 QStringLiteral("Restaurant [Tables]; ") + kBare},
        UserCase{"SellerInRestaurant",
                 [] { return branch(clerk({&User::allowSale, &User::manageKitchen}), kRestaurant); },
                 QStringLiteral("Performance de Vente [Détails de Kesoru]; Restaurant [Caisse Restaurant] [Tables] [Cuisine]; ") +
                     kBare},
        UserCase{"AdministratorWaiterSeesEveryRestaurantTile",
                 [] { return branch(admin(QStringLiteral("serveur")), kRestaurant); },
                 joined({kPerformance, QStringLiteral("Restaurant ") + kRestaurantBody,
                         QStringLiteral("Stock Intelligent [Stock, Catégories] [Produits]"), kCaisse, kCommerceFluxHead, kRelations,
                         kCommerceAnalyses})},
        UserCase{"HrManagerReachesStaffScreens",
                 [] { return branch(clerk({&User::manageHr}), std::nullopt); },
                 QStringLiteral("Stock Intelligent [Stock]; Gestion de Flux [Employés, Présence]; Analyses & Finance "
                                "[Manuel d'utilisation]")},
        UserCase{"AttendanceFlagAlone",
                 [] { return branch(clerk({&User::allowPresence}), std::nullopt); },
                 QStringLiteral("Stock Intelligent [Stock]; Gestion de Flux [Présence]; Analyses & Finance [Manuel d'utilisation]")},
        UserCase{"RecipeManagerInProductionBranch",
                 [] { return branch(clerk({&User::manageProductionRecettes}), kBoulangerie, QStringLiteral("production")); },
                 QStringLiteral("Stock Intelligent [Stock]; Gestion de Flux [Stock de production]; Analyses & Finance "
                                "[Manuel d'utilisation]")},
        UserCase{"ProductionBranchHidesSelling",
                 [] {
                     // Four rights are given but only transferStock leaves a trace, as Transfert
                     // Dépôt. Sales, deliveries and clients stay hidden because a bakery
                     // production branch does not sell, whatever the user's rights are.
                     return branch(clerk({&User::allowSale, &User::transferStock, &User::allowLivraison, &User::manageClients}),
                                   kBoulangerie, QStringLiteral("production"));
                 },
                 QStringLiteral("Stock Intelligent [Stock]; Gestion de Flux [Transfert Dépôt]; Analyses & Finance "
                                "[Manuel d'utilisation]")},
        UserCase{"SalonInformativeTilesAreForEveryone",
                 [] { return branch(clerk(), kSalon); },
                 QStringLiteral("Salon de beauté [Nombre de services, Total entrée du jour]; ") + kBare},
        UserCase{"BranchAnalystAndAccountant",
                 [] {
                     // These rights open Utilisateurs and Plan comptable but not Paramètres
                     // entreprise, so a card with three tiles for an administrator is expected
                     // with two here. The card must shrink rather than disappear.
                     User u = clerk({&User::viewCashReport, &User::managePlanComptable, &User::canManageUsers});
                     u.hasAllSuccursalesAccess = true;
                     return branch(u, std::nullopt);
                 },
                 QStringLiteral("Stock Intelligent [Stock]; Caisse & Bénéfices [Solde caisse, Bénéfices]; Analyses & Finance "
                                "[Analyse par Succursale, Analyse des ventes] [Utilisateurs, Plan comptable] "
                                "[Manuel d'utilisation]")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sector tests ---------------------------------------------------------------------------

TEST(HomeMenuSector, IdFirstThenBusinessType) {
    // The sector id wins whenever it is present, even if it is unknown: 99 with type "restaurant"
    // is expected not to be a restaurant. The business type counts only without an id, and without
    // either one no sector matches. The id alone is enough when there is no user. A bar is a table
    // service sector but not a restaurant.
    const struct {
        std::optional<int64_t> secteurId;
        const char* businessType; // null: no user at all
        // Pointer to a const member function without arguments, so that one loop can run whichever
        // sector predicate the row names.
        bool (HomeMenu::*test)() const;
        bool expected;
    } cases[] = {
        {kHotel, "ecole", &HomeMenu::_isHotelSector, true},
        {kHotel, "ecole", &HomeMenu::_isEcoleSector, false},
        {99, "restaurant", &HomeMenu::_isRestaurantSector, false},
        {std::nullopt, "restaurant", &HomeMenu::_isRestaurantSector, true},
        {std::nullopt, "appartement", &HomeMenu::_isHotelSector, true},
        {std::nullopt, "bar_terrasse", &HomeMenu::_isTableServiceSector, true},
        {kBar, "supermarket", &HomeMenu::_isRestaurantSector, false},
        {std::nullopt, "location_materiel", &HomeMenu::_isLocationMaterielSector, true},
        {std::nullopt, "salon_beaute", &HomeMenu::_isSalonBeauteSector, true},
        {std::nullopt, "hopital", &HomeMenu::_isHopitalSector, true},
        {std::nullopt, "collecte_taxes", &HomeMenu::_isTaxesSector, true},
        {std::nullopt, "boulangerie", &HomeMenu::_isBoulangerieSector, true},
        {std::nullopt, "pharmacie", &HomeMenu::_isHotelSector, false},
        {std::nullopt, nullptr, &HomeMenu::_isHotelSector, false},
        {kHotel, nullptr, &HomeMenu::_isHotelSector, true},
    };
    for (const auto& c : cases) {
        std::optional<User> who;
        // A null type leaves the user empty, which is a different case from a user whose type is
        // unknown, such as "pharmacie".
        if (c.businessType) who = user(QStringLiteral("viewer"), {}, QStringLiteral("user"), QString::fromUtf8(c.businessType));
        const DashboardFigures f = branch(who, c.secteurId);
        // The inner parentheses are required, since a call binds more tightly than the .*
        // operator.
        EXPECT_EQ((HomeMenu(f).*c.test)(), c.expected)
            << "sector " << (c.secteurId ? std::to_string(*c.secteurId) : "none") << ", type "
            << (c.businessType ? c.businessType : "(no user)");
    }
}

// ---- values and subs ------------------------------------------------------------------------

struct ValueCase {
    // Used as the GoogleTest name suffix, with the same limits as in AdminCase.
    const char* name;
    std::optional<int64_t> secteurId;
    // Changes only the figures the case is about. It may be null, and the tile is then checked
    // against the default figures.
    std::function<void(DashboardFigures&)> setUp;
    // Needed next to the label because labels repeat: "Solde caisse" exists in both the cash and
    // the tax sections, and "Réservations" in both the hotel and the flow sections.
    const char* section;
    const char* label;
    // Empty means that the tile has no value, which is not the same as an empty text. The rental
    // case with one payment and no amount expects "" and would fail if the value were missing.
    std::optional<QString> value;
    std::optional<QString> sub;
    // Empty for tiles that open no screen, such as the two informative salon tiles.
    std::optional<QString> route;
};

class TileValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TileValues, ShowTheDaysFigures) {
    const ValueCase& c = GetParam();
    // An administrator is used so that missing rights cannot hide the tile being looked for.
    DashboardFigures f = branch(admin(), c.secteurId);
    // Calling an empty std::function throws, so cases without a setup must skip this step.
    if (c.setUp) c.setUp(f);
    // 42 products and 7 categories are deliberately different, so that swapping the two arguments
    // would show up in the Stock, Produits and Catégories cases. The result is kept in a local
    // because the pointer found below refers to a tile inside it.
    const std::vector<DashSection> sections = HomeMenu(f)._buildSections(42, 7);
    const StatTile* found = nullptr;
    for (const DashSection& section : sections) {
        // The search does not stop at the first hit, so if a section held two tiles with the same
        // label, the last one would be checked.
        if (section.title != QString::fromUtf8(c.section)) continue;
        for (const DualCard& card : section.cards)
            for (const StatTile& tile : card.tiles)
                if (tile.label == QString::fromUtf8(c.label)) found = &tile;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the pointer. On failure the
    // whole menu is printed, which shows whether the section or only the tile is missing.
    ASSERT_NE(found, nullptr) << describe(sections).toStdString();
    EXPECT_EQ(found->value, c.value);
    EXPECT_EQ(found->sub, c.sub);
    EXPECT_EQ(found->route, c.route);
}

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Franc amounts are rounded to whole numbers and grouped, so 1500.5 gives "1 501 FC", while profit
// is not grouped and 12500.4 gives "12500 FC". Halves round away from zero: -1234.5 becomes "-1235
// FC". Negative sales are left out and read "0 FC", but a negative cash balance is shown.
INSTANTIATE_TEST_SUITE_P(
    Menu, TileValues,
    ::testing::Values(
        ValueCase{"DollarSalesOnly", std::nullopt,
                  [](DashboardFigures& f) {
                      // Dollars keep two decimals, so 15.5 reads "15.50 USD". With no franc
                      // amount, the franc part is dropped instead of being written as zero.
                      f._ventesJourUsd = 15.5;
                      f._ventesJourCount = 3;
                  },
                  "Performance de Vente", "Détails de Kesoru", q("15.50 USD"), q("3 vente(s) aujourd'hui"), q("/rapport_ventes")},
        ValueCase{"NoSales", std::nullopt, nullptr, "Performance de Vente", "Détails de Kesoru", q("0 FC"),
                  q("0 vente(s) aujourd'hui"), q("/rapport_ventes")},
        ValueCase{"BothCurrencies", std::nullopt,
                  [](DashboardFigures& f) {
                      // Both amounts are set, so both are written, francs first: 1234567.4 loses
                      // its fraction and 10 gains two decimals, giving "1 234 567 FC / 10.00 USD".
                      f._ventesJourFc = 1234567.4;
                      f._ventesJourUsd = 10;
                  },
                  "Stock Intelligent", "Ventes", q("1 234 567 FC / 10.00 USD"), std::nullopt, q("/vente")},
        ValueCase{"NegativeSalesAreNotListed", std::nullopt, [](DashboardFigures& f) { f._ventesJourFc = -500; },
                  "Performance de Vente", "Détails de Kesoru", q("0 FC"), q("0 vente(s) aujourd'hui"), q("/rapport_ventes")},
        ValueCase{"NegativeCashIsListed", std::nullopt, [](DashboardFigures& f) { f._soldeCaisseFc = -2000; },
                  "Caisse & Bénéfices", "Solde caisse", q("-2 000 FC"), q("Aujourd'hui"), q("/cash_report")},
        ValueCase{"NegativeDollarCash", std::nullopt, [](DashboardFigures& f) { f._soldeCaisseUsd = -3.5; },
                  "Caisse & Bénéfices", "Solde caisse", q("-3.50 USD"), q("Aujourd'hui"), q("/cash_report")},
        ValueCase{"ProfitWithoutGrouping", std::nullopt, [](DashboardFigures& f) { f._beneficeJour = 12500.4; },
                  "Caisse & Bénéfices", "Bénéfices", q("12500 FC"), q("Aujourd'hui"), q("/benefices_produits")},
        ValueCase{"LossRoundsAwayFromZero", std::nullopt, [](DashboardFigures& f) { f._beneficeJour = -1234.5; },
                  "Caisse & Bénéfices", "Bénéfices", q("-1235 FC"), q("Aujourd'hui"), q("/benefices_produits")},
        ValueCase{"SchoolNothingCollected", kEcole, nullptr, "École", "Réception", q("0 CDF"), q("Encaissé aujourd'hui"),
                  q("/ecole_reception")},
        ValueCase{"SchoolFrancsAreCdf", kEcole,
                  [](DashboardFigures& f) {
                      // The school tile labels francs "CDF" where the other sectors write "FC".
                      // The same holds when nothing was collected, where it reads "0 CDF".
                      f._ecoleJourFc = 5000;
                      f._ecoleJourUsd = 20;
                  },
                  "École", "Réception", q("5 000 CDF / 20.00 USD"), q("Encaissé aujourd'hui"), q("/ecole_reception")},
        ValueCase{"TaxCash", kTaxes, [](DashboardFigures& f) { f._taxesJourUsd = 7.25; }, "Collecte des Taxes", "Solde caisse",
                  q("7.25 USD"), q("Aujourd'hui"), q("/cash_report")},
        ValueCase{"TaxNothingCollected", kTaxes, nullptr, "Collecte des Taxes", "Solde caisse", q("0 FC"), q("Aujourd'hui"),
                  q("/cash_report")},
        ValueCase{"SalonServiceCount", kSalon, [](DashboardFigures& f) { f._salonJourCount = 3; }, "Salon de beauté",
                  "Nombre de services", q("3"), q("Aujourd'hui"), std::nullopt},
        ValueCase{"SalonTakings", kSalon, [](DashboardFigures& f) { f._salonJourFc = 15000; }, "Salon de beauté",
                  "Total entrée du jour", q("15 000 FC"), std::nullopt, std::nullopt},
        ValueCase{"SalonNoTakings", kSalon, nullptr, "Salon de beauté", "Total entrée du jour", q("0 FC"), std::nullopt,
                  std::nullopt},
        ValueCase{"NoTicketsNoValue", kHopital, nullptr, "Hôpital", "Fiches de consultation", std::nullopt,
                  q("0 fiche(s) aujourd'hui"), q("/hopital_fiches")},
        ValueCase{"Tickets", kHopital,
                  [](DashboardFigures& f) {
                      // The amount becomes the value and the count goes into the sub-line. When
                      // there are no tickets the value is missing, yet the sub-line still reads "0
                      // fiche(s) aujourd'hui".
                      f._fichesJourFc = 2500;
                      f._fichesJourCount = 2;
                  },
                  "Hôpital", "Fiches de consultation", q("2 500 FC"), q("2 fiche(s) aujourd'hui"), q("/hopital_fiches")},
        ValueCase{"InvoicePayments", kHopital,
                  [](DashboardFigures& f) {
                      f._facturesJourUsd = 40;
                      f._facturesJourCount = 1;
                  },
                  "Hôpital", "Facturation", q("40.00 USD"), q("1 paiement(s) aujourd'hui"), q("/hopital_facturation")},
        ValueCase{"RentalWithoutPaymentHasNoValue", kLocation, [](DashboardFigures& f) { f._locationJourFc = 9000; },
                  "Gestion de Flux", "Réservations", std::nullopt, q("0 paiement(s) aujourd'hui"), q("/location_reservations")},
        ValueCase{"RentalPaymentsOfNothingShowEmptyText", kLocation, [](DashboardFigures& f) { f._locationJourCount = 1; },
                  "Gestion de Flux", "Réservations", q(""), q("1 paiement(s) aujourd'hui"), q("/location_reservations")},
        ValueCase{"RentalPayments", kLocation,
                  [](DashboardFigures& f) {
                      // The count decides whether a value is shown at all. 9000 francs with a
                      // count of zero gives no value, while two payments worth 10000 give "10 000
                      // FC".
                      f._locationJourCount = 2;
                      f._locationJourFc = 10000;
                  },
                  "Gestion de Flux", "Réservations", q("10 000 FC"), q("2 paiement(s) aujourd'hui"), q("/location_reservations")},
        ValueCase{"NoDeliveryNoValue", std::nullopt, [](DashboardFigures& f) { f._livraisonsJourTotal = 500; }, "Gestion de Flux",
                  "Livraisons", std::nullopt, q("0 livraison(s) aujourd'hui"), q("/livraisons")},
        ValueCase{"Deliveries", std::nullopt,
                  [](DashboardFigures& f) {
                      // Follows the same rule as the rental payments: a total of 500 with no
                      // delivery shows nothing, and two deliveries worth 45000 show "45 000 FC".
                      f._livraisonsJourCount = 2;
                      f._livraisonsJourTotal = 45000;
                  },
                  "Gestion de Flux", "Livraisons", q("45 000 FC"), q("2 livraison(s) aujourd'hui"), q("/livraisons")},
        ValueCase{"NoExpense", std::nullopt, nullptr, "Gestion de Flux", "Dépenses", std::nullopt, q("Aujourd'hui"),
                  q("/depenses")},
        ValueCase{"Expenses", std::nullopt, [](DashboardFigures& f) { f._depensesJour = 1500.5; }, "Gestion de Flux", "Dépenses",
                  q("1 501 FC"), q("Aujourd'hui"), q("/depenses")},
        ValueCase{"Returns", std::nullopt,
                  [](DashboardFigures& f) {
                      // One return worth nothing still reads "0 FC". This differs from rental,
                      // where a payment without an amount gives an empty text.
                      f._retoursJourCount = 1;
                      f._retoursJourTotal = 0;
                  },
                  "Gestion de Flux", "Retour Client", q("0 FC"), q("1 retour(s) aujourd'hui"), q("/retours_clients")},
        ValueCase{"Exchanges", std::nullopt,
                  [](DashboardFigures& f) {
                      f._echangesJourCount = 1;
                      f._echangesJourTotal = 2800;
                  },
                  "Gestion de Flux", "Contre-valeur", q("2 800 FC"), q("1 échange(s) aujourd'hui"), q("/echange_contrevaleur")},
        ValueCase{"Vouchers", std::nullopt,
                  [](DashboardFigures& f) {
                      // The count fills the sub-line, "4 bon(s) payé(s) aujourd'hui", and the
                      // total fills the value, "12 000 FC".
                      f._bonsRetraitJourCount = 4;
                      f._bonsRetraitJourTotal = 12000;
                  },
                  "Relations", "Retrait client", q("12 000 FC"), q("4 bon(s) payé(s) aujourd'hui"), q("/retrait_client")},
        ValueCase{"ProductsAndAlerts", std::nullopt, [](DashboardFigures& f) { f._lowStockCount = 3; }, "Stock Intelligent", "Stock",
                  q("42"), q("⚠ Alertes (3)"), q("/stock_alerts")},
        ValueCase{"CategoriesAndThreshold", std::nullopt, [](DashboardFigures& f) { f._lowStockCount = 3; }, "Stock Intelligent",
                  "Catégories", q("7"), q("⚠ Seuil alerte (3)"), q("/categories")},
        ValueCase{"ProductsTile", std::nullopt, nullptr, "Stock Intelligent", "Produits", q("42"), std::nullopt, q("/products")},
        ValueCase{"Clients", std::nullopt, [](DashboardFigures& f) { f._totalClients = 12; }, "Relations", "Clients", q("12"),
                  q("Fiches client"), q("/clients")},
        ValueCase{"BranchNameEmpty", std::nullopt, nullptr, "Analyses & Finance", "Analyse par Succursale", std::nullopt,
                  std::nullopt, q("/succursales")},
        ValueCase{"BranchName", std::nullopt, [](DashboardFigures& f) { f._succursaleNom = QStringLiteral("Gombe"); },
                  "Analyses & Finance", "Analyse par Succursale", q("Gombe"), std::nullopt, q("/succursales")},
        ValueCase{"SalesAnalysis", std::nullopt, nullptr, "Analyses & Finance", "Analyse des ventes", std::nullopt,
                  q("Bilan par période"), q("/analyse")},
        ValueCase{"Manual", std::nullopt, nullptr, "Analyses & Finance", "Manuel d'utilisation", std::nullopt,
                  q("Configuration par secteur"), q("/manuel")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- navigation -----------------------------------------------------------------------------

// "Accueil | Ventes /vente | …": each label with its route.
QString describe(const std::vector<NavItem>& items) {
    QStringList out;
    // An item without a route is written as its label alone. That is how "Accueil" appears in all
    // the expectations, so giving it a route would break every row.
    for (const NavItem& item : items) out << (item.route ? item.label + QLatin1Char(' ') + *item.route : item.label);
    return out.join(QStringLiteral(" | "));
}

// The role matters more here than in the sections. An administrator with the waiter role keeps all
// the restaurant tiles, but the navigation offers Tables in place of Ventes, and the kitchen role
// offers Cuisine. Outside table service the waiter role changes nothing. School and hospital have
// their own lists, and a bakery production branch loses both Ventes and Rapports.
TEST(HomeMenuNavigation, ItemsBySectorRoleAndRights) {
    const struct {
        // Only printed when a check fails, so unlike the names in the parameterised tables it may
        // contain spaces.
        const char* name;
        DashboardFigures figures;
        const char* expected;
    } cases[] = {
        {"school", branch(admin(), kEcole), "Accueil | Réception /ecole_reception | Élèves /ecole_eleves"},
        {"school clerk", branch(clerk({&User::manageEcoleEleves}), kEcole), "Accueil | Élèves /ecole_eleves"},
        {"hospital", branch(admin(), kHopital),
         "Accueil | Fiches /hopital_fiches | Patients /hopital_patients | Caisse /cash_report | Rapports /rapport_ventes"},
        {"commerce", branch(admin(), std::nullopt),
         "Accueil | Ventes /vente | Stock /products | Caisse /cash_report | Rapports /rapport_ventes"},
        {"restaurant", branch(admin(), kRestaurant),
         "Accueil | Ventes /caisse_restaurant | Stock /products | Caisse /cash_report | Rapports /rapport_ventes"},
        {"restaurant admin waiter", branch(admin(QStringLiteral("serveur")), kRestaurant),
         "Accueil | Tables /restaurant_tables | Stock /products | Caisse /cash_report | Rapports /rapport_ventes"},
        {"bar admin cook", branch(admin(QStringLiteral("cuisine")), kBar),
         "Accueil | Cuisine /restaurant_cuisine | Stock /products | Caisse /cash_report | Rapports /rapport_ventes"},
        {"waiter without flags", branch(clerk({}, QStringLiteral("serveur")), kRestaurant), "Accueil | Tables /restaurant_tables"},
        {"restaurant clerk without flags", branch(clerk(), kRestaurant), "Accueil"},
        {"waiter role outside table service", branch(clerk({&User::allowSale}, QStringLiteral("serveur")), std::nullopt),
         "Accueil | Ventes /vente"},
        {"production branch", branch(admin(), kBoulangerie, QStringLiteral("production")),
         "Accueil | Stock /products | Caisse /cash_report"},
        {"tax", branch(admin(), kTaxes), "Accueil | Ventes /vente | Stock /products"},
        {"reports and cash flags",
         branch(clerk({&User::canViewReports, &User::viewCashReport, &User::addEditProduct}), std::nullopt),
         "Accueil | Stock /products | Caisse /cash_report | Rapports /rapport_ventes"},
        {"no user", branch(std::nullopt, std::nullopt), "Accueil"},
    };
    for (const auto& c : cases) {
        const std::vector<NavItem> items = HomeMenu(c.figures)._navItems();
        EXPECT_EQ(describe(items), QString::fromUtf8(c.expected)) << c.name;
        // Calling front() on an empty vector is undefined, so the test has to stop here if there
        // are no items. The first item must be the home entry in each row, even when there is no
        // user.
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().icon, QStringLiteral("home_rounded")) << c.name;
    }
}

} // namespace
