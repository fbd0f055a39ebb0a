/*
 * Covers the state behind the user form and the branch sheet, without any widget. Opening a form
 * turns a stored record, or none, into editable values; the tests then change them as a screen
 * would and check the request that results. The recurring concern is odd server data: some values
 * are normalized, while others, such as an unlisted status, must return unchanged. The remaining
 * tests cover user cards, sector aliases and who may manage branches.
 */
#include "viewmodels/gestion_succursales.h"
#include "viewmodels/user_form.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

// Keys come out in the order the form stores its permissions, and the comparisons below depend on
// that order.
QStringList grantedKeys(const users::UserFormState& s) {
    QStringList keys;
    for (const auto& [key, on] : s.permissions)
        if (on) keys << key;
    return keys;
}

TEST(UserFormState, ANewUserStartsAsACashierWithSaleAndCashReport) {
    const users::UserFormState s = users::openForm(std::nullopt);
    EXPECT_FALSE(s.editing);
    EXPECT_EQ(s.role, QStringLiteral("cashier"));
    EXPECT_FALSE(s.succursaleId);
    EXPECT_EQ(s.permissions.size(), 50);
    EXPECT_EQ(grantedKeys(s), (QStringList{QStringLiteral("allow_sale"), QStringLiteral("view_cash_report")}));
}

TEST(UserFormState, AStoredRecordIsReadAsTheServerWroteIt) {
    // Numbers may arrive as text. Among the accessible branches, "x" and 2.5 are not ids and the
    // second 3 is a duplicate, which leaves 3 and 4. Permissions are granted by 1 or "1"; true and
    // "true" do not grant.
    const Json record = {{"id", "17"},
                         {"email", "a@b.cd"},
                         {"role", "chef"},
                         {"status", "suspended"},
                         {"succursale_id", 0},
                         {"succursales_accessibles", Json::array({"3", 4, "x", 3, 2.5})},
                         {"allow_sale", 1},
                         {"delete_sale", "1"},
                         {"manage_expense", true},
                         {"manage_kitchen", "true"},
                         {"transfer_stock", 0}};
    const users::UserFormState s = users::openForm(record);
    EXPECT_TRUE(s.editing);
    EXPECT_EQ(s.userId, 17);
    EXPECT_EQ(s.role, QStringLiteral("cashier")) << "a role outside the nine";
    EXPECT_EQ(s.status, QStringLiteral("suspended")) << "kept to be sent back";
    // Zero is kept as a value, distinct from the unset branch of a new user.
    EXPECT_EQ(s.succursaleId, 0);
    EXPECT_EQ(s.accessibles, (QList<int64_t>{3, 4}));
    EXPECT_EQ(grantedKeys(s), (QStringList{QStringLiteral("allow_sale"), QStringLiteral("delete_sale")}));
}

// Applying a role wipes the current permissions before granting its own, so earlier choices do not
// survive a change of role. The two permissions of a new cashier come from openForm and not from
// the cashier preset, which grants none.
TEST(UserFormState, RolePresetsClearThenGrant) {
    users::UserFormState s = users::openForm(std::nullopt);
    users::applyRoleToPermissions(s, QStringLiteral("cashier"));
    EXPECT_TRUE(grantedKeys(s).isEmpty()) << "the same role again clears the defaults";
    users::applyRoleToPermissions(s, QStringLiteral("admin"));
    EXPECT_EQ(grantedKeys(s).size(), 50);
    EXPECT_TRUE(s.permissionsLocked());
    users::applyRoleToPermissions(s, QStringLiteral("manager"));
    EXPECT_TRUE(grantedKeys(s).isEmpty());
    EXPECT_FALSE(s.permissionsLocked());
    users::applyRoleToPermissions(s, QStringLiteral("cuisine"));
    EXPECT_EQ(grantedKeys(s), QStringList{QStringLiteral("manage_kitchen")});
}

TEST(UserFormState, TheRequestTrimsTheIdentityButNeverThePassword) {
    users::UserFormState s = users::openForm(Json{{"id", 4}, {"status", "inactive"}});
    s.email = QStringLiteral("  a@b.cd ");
    s.firstName = QStringLiteral(" Ana ");
    s.password = QStringLiteral(" p w ");
    s.succursaleId = 2;
    s.setAccessible(5, true);
    // Ticking the same branch twice must still leave it once in the request.
    s.setAccessible(5, true);
    const UserManagementService::UserForm f = users::toRequest(s);
    EXPECT_EQ(f.email, QStringLiteral("a@b.cd"));
    EXPECT_EQ(f.firstName, QStringLiteral("Ana"));
    EXPECT_EQ(f.password, QStringLiteral(" p w "));
    EXPECT_EQ(f.status, QStringLiteral("inactive"));
    EXPECT_EQ(f.userId, 4);
    EXPECT_EQ(f.succursaleIds, QList<int64_t>{5}) << "the assigned branch is not added to the set";
    // The assigned branch 2 appears ticked although it is not among the ids sent.
    EXPECT_TRUE(s.accessibleTicked(2));
}

TEST(UserRows, CardsReadMissingValuesAsTheScreenShowsThem) {
    const std::vector<users::UserRow> rows = users::userRows(Json::array(
        {{{"id", "x"}, {"username", "jdoe"}}, {{"id", 2}, {"first_name", " Ana"}, {"last_name", "B "}, {"status", "inactive"}}}));
    ASSERT_EQ(rows.size(), 2u);
    // An id that cannot be read becomes 0, and a missing status counts as active.
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_EQ(rows[0].role, QStringLiteral("cashier"));
    EXPECT_TRUE(rows[0].active);
    EXPECT_EQ(rows[0].header, QStringLiteral("jdoe"));
    // Each name is trimmed before joining, so " Ana" and "B " do not leave stray spaces; without
    // names the username is the header.
    EXPECT_EQ(rows[1].header, QStringLiteral("Ana B"));
    EXPECT_FALSE(rows[1].active);
    Succursale gombe;
    gombe.id = 1;
    gombe.nom = QStringLiteral("Gombe");
    const std::vector<Succursale> branches = {gombe};
    // No branch, 0 and an id not in the list share one label, so an unknown branch also reads as
    // all branches.
    for (std::optional<int64_t> id : {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(9)})
        EXPECT_EQ(users::succursaleNom(branches, id), QStringLiteral("Toutes les succursales"));
    EXPECT_EQ(users::succursaleNom(branches, 1), QStringLiteral("Gombe"));
}

// Two extra choices follow the real sectors, with negative ids that cannot clash with the ids 7, 9
// and 11. They are for display: before saving, -1 must become 7, the hotel sector, and -2 must
// become 9, vente_gros.
TEST(BranchSheet, AliasesSaveTheSectorTheyStandFor) {
    const std::vector<succursales::Secteur> all = succursales::secteurs(
        Json::array({{{"id", "7"}, {"nom", "hotel"}}, {{"id", 9}, {"nom", "vente_gros"}}, {{"id", 11}, {"nom", "salon_beaute"}}}));
    const auto items = succursales::secteurItems(all);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3], (std::pair<int64_t, QString>{-1, QStringLiteral("appartement")}));
    EXPECT_EQ(items[4], (std::pair<int64_t, QString>{-2, QStringLiteral("salon_beaute")}));
    EXPECT_EQ(succursales::savedSecteurId(all, -1), 7);
    EXPECT_EQ(succursales::savedSecteurId(all, -2), 9) << "not the sector named salon_beaute";
    // With neither hotel nor vente_gros in the list, no alias is offered.
    const std::vector<succursales::Secteur> noAlias = succursales::secteurs(Json::array({{{"id", 1}, {"nom", "pharmacie"}}}));
    EXPECT_EQ(succursales::secteurItems(noAlias).size(), 1u);
}

TEST(BranchSheet, StartingValuesAndTheSavedInput) {
    const std::vector<succursales::Secteur> all = succursales::secteurs(Json::array({{{"id", 5}, {"nom", "pharmacie"}}}));
    const Json fresh = succursales::formValues(std::nullopt, all);
    // The form holds the sector id as text, and a new branch starts on the first sector.
    EXPECT_EQ(fresh["secteur"], "5");
    EXPECT_EQ(fresh["status"], "actif");
    const succursales::BranchRow odd = succursales::branchRow({{"id", 3}, {"secteur_id", "abc"}, {"status", "ferme"}});
    EXPECT_EQ(succursales::formValues(odd, all)["secteur"], "5") << "a sector that does not read starts on the first";
    // The null status stands for a choice the form could not show; the save then falls back on the
    // branch's own "ferme". Name and code are trimmed on the way.
    Json typed = {{"nom", "  Gombe "}, {"code", " G1"}, {"secteur", "5"}, {"status", nullptr}, {"email", nullptr}};
    const SuccursaleInput in = succursales::input(odd, all, typed);
    EXPECT_EQ(in.id, 3);
    EXPECT_EQ(in.nom, QStringLiteral("Gombe"));
    EXPECT_EQ(in.code, QStringLiteral("G1"));
    EXPECT_EQ(in.status, QStringLiteral("ferme")) << "a status the list lacks goes back unchanged";
    // A name of spaces counts as missing, like a null code, and both errors are reported at once.
    EXPECT_EQ(succursales::validate(Json{{"nom", "   "}, {"code", nullptr}}),
              (FormErrors{{QStringLiteral("nom"), QStringLiteral("Nom requis")}, {QStringLiteral("code"), QStringLiteral("Code requis")}}));
}

// Two separate rights: access to all branches lets a user manage without being an administrator,
// and administrator status comes from accessLevel.
TEST(BranchAccess, AdministratorsManageAndAllBranchUsersSwitch) {
    User admin;
    admin.accessLevel = QStringLiteral("company_admin");
    User all;
    all.hasAllSuccursalesAccess = true;
    User plain;
    plain.role = QStringLiteral("admin");
    EXPECT_TRUE(succursales::accessOf(admin).admin);
    EXPECT_TRUE(succursales::accessOf(all).mayManage);
    EXPECT_FALSE(succursales::accessOf(all).admin);
    EXPECT_FALSE(succursales::accessOf(plain).mayManage) << "the role alone makes no administrator";
    EXPECT_FALSE(succursales::accessOf(std::nullopt).mayManage);
}

} // namespace
