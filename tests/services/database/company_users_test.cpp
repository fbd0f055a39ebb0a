/*
 * Checks how the user, company and branch stores write the local SQLite tables and read them back.
 * The user cases cover replacing the whole list, its order and the display name fallbacks. The
 * company cases cover replacing one row and clearing one company's data, and the branch cases
 * cover filling in missing branches and listing them. Results are read through a store or straight
 * from the tables with the fixture's countOf, one and rows, and rows that belong to no store call
 * under test are put in with raw SQL.
 */
#include "services/database/company_store.h"
#include "services/database/succursale_store.h"
#include "services/database/user_store.h"

#include "store_fixture.h"
#include "support/log_capture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Names are taken as Json rather than strings so that a case can pass nullptr and get a NULL
// column, which the display name rules treat differently from an empty text.
Json user(int64_t id, Json first, Json last, Json username) {
    return {{"id", id}, {"username", std::move(username)}, {"first_name", std::move(first)},
            {"last_name", std::move(last)}, {"role", "user"}, {"allow_sale", 1}};
}

TEST_F(StoreTest, ReplacingUsersIsAllOrNothing) {
    UserStore users(service);
    users.replaceUsers({user(1, "Ana", "K", "ana"), user(2, "Bea", "M", "bea")});

    // The refused row is the second of the new list, so the failure comes once the replacement is
    // under way. Both the removal of ana and bea and any insert of cid have to be undone for the
    // old list to come back.
    failInsertInto("users", "NEW.id = 4");
    EXPECT_THROW(users.replaceUsers({user(3, "Cid", "", "cid"), user(4, "Dan", "", "dan")}), SQLite::Exception);
    auto names = [&] {
        std::vector<std::string> out;
        for (const Json& u : users.getAllUsersLocal()) out.push_back(u["username"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"ana", "bea"}));

    // The same id twice in one list: the later row wins.
    db().exec("DROP TRIGGER fail_users");
    users.replaceUsers({user(5, "Zoe", "", "zoe"), user(5, "Yan", "", "yan")});
    EXPECT_EQ(names(), std::vector<std::string>{"yan"});
    // An empty list is a real replacement, not a request to do nothing: it empties the table.
    users.replaceUsers({});
    EXPECT_TRUE(users.getAllUsersLocal().empty());
}

TEST_F(StoreTest, UsersAreListedByFirstNameLastNameThenUsername) {
    UserStore users(service);
    // Rows go in by rising id, so an unsorted read would give 1, 2, 3. Sorted, the two Anas come
    // before Bea, and last name A puts id 3 ahead of id 2.
    users.replaceUsers({user(1, "Bea", "A", "z"), user(2, "Ana", "B", "y"), user(3, "Ana", "A", "x")});
    std::vector<int64_t> ids;
    for (const Json& u : users.getAllUsersLocal()) ids.push_back(u["id"].get<int64_t>());
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 2, 1}));
}

TEST_F(StoreTest, DisplayNameFallsBackFromNamesToUsernameToTheId) {
    UserStore users(service);
    users.replaceUsers({user(1, "  Jean", "Mukendi ", "jm"), user(2, nullptr, "Kabila", "k"),
                        user(3, nullptr, nullptr, "caissier1"), user(4, "", " ", ""),
                        user(5, nullptr, nullptr, nullptr)});
    // User 1 loses the outer blanks, and user 2 has no leading space where the first name is null.
    // User 4 has blank names, so the username is used, and being empty but not null it is returned
    // as it is. The id text is for a null username (5) or an id with no row (42).
    const std::pair<int64_t, const char*> cases[] = {
        {1, "Jean Mukendi"}, {2, "Kabila"}, {3, "caissier1"}, {4, ""}, {5, "Utilisateur #5"}, {42, "Utilisateur #42"},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(users.getUserDisplayName(id), QString::fromUtf8(expected)) << id;
}

TEST_F(StoreTest, CompanyRowIsReplacedWhole) {
    CompanyStore companies(service);
    EXPECT_FALSE(companies.getCompanyLocal(3));
    companies.upsertCompany(
        {{"id", 3}, {"company_name", "Kesoru SARL"}, {"usd_rate", 2850.0}, {"logo", "uploads/l.png"}});
    // The logo is left out here on purpose. An update of the given columns would keep
    // uploads/l.png, while replacing the row turns the missing column into NULL.
    companies.upsertCompany({{"id", 3}, {"company_name", "Kesoru SA"}, {"usd_rate", nullptr}});
    const Json row = *companies.getCompanyLocal(3);
    EXPECT_EQ(row["company_name"], "Kesoru SA");
    EXPECT_TRUE(row["usd_rate"].is_null());
    EXPECT_TRUE(row["logo"].is_null());
    EXPECT_EQ(countOf("companies"), 1);
    // A key that is no known column is an error, not something to drop silently.
    EXPECT_THROW(companies.upsertCompany({{"id", 3}, {"secret_column", 1}}), UnknownColumnError);
}

TEST_F(StoreTest, ClearingACompanyLeavesTheOthersAndUnrelatedTablesAlone) {
    // Ids are derived from the company so that the surviving rows can be recognised: company 1
    // gets branch 10 and sale 100, company 2 gets 20 and 200. The user-branch links and sale lines
    // are inserted without a company, so they can be matched to one only through their branch or
    // sale.
    const auto seed = [&](int64_t company) {
        const std::string c = std::to_string(company);
        db().exec("INSERT INTO products (name, price, created_at, updated_at, company_id) VALUES ('P" + c +
                  "', 1, 'x', 'x', " + c + ")");
        db().exec("INSERT INTO categories (name, company_id) VALUES ('C" + c + "', " + c + ")");
        db().exec("INSERT INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) VALUES (" +
                  std::to_string(10 * company) + ", 0, 'S', 'S', " + c + ", 'x', 'x')");
        db().exec("INSERT INTO utilisateur_succursales (utilisateur_id, succursale_id, created_at) VALUES (1, " +
                  std::to_string(10 * company) + ", 'x')");
        db().exec("INSERT INTO clients (first_name, last_name, company_id) VALUES ('A', 'B', " + c + ")");
        db().exec("INSERT INTO ventes (id, numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
                  "payment_method, created_by, company_id) VALUES (" + std::to_string(100 * company) +
                  ", 'V', 'x', 1, 1, 0, 1, 'cash', 1, " + c + ")");
        db().exec("INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (" +
                  std::to_string(100 * company) + ", 1, 1, 1, 1)");
        db().exec("INSERT INTO stock_movements (product_id, movement_type, quantity, unit_price, total_price, "
                  "company_id, created_at) VALUES (1, 'in', 1, 1, 1, " + c + ", 'x')");
    };
    seed(1);
    seed(2);
    // Gives company 1 a row of its own, to show below that clearing its data keeps the companies
    // entry.
    CompanyStore(service).upsertCompany({{"id", 1}, {"company_name", "Une"}});

    test::LogCapture logs;
    CompanyStore(service).clearCompanyData(1);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("🗑️ Données de l'entreprise 1 supprimées")));
    for (const char* table : {"products", "categories", "succursales", "utilisateur_succursales", "clients", "ventes",
                              "vente_details"})
        EXPECT_EQ(countOf(table), 1) << table; // company 2's row
    // A count of 1 would also hold if the wrong row had gone, so the parent ids prove that company
    // 2's link and line are the ones left.
    EXPECT_EQ(one("SELECT succursale_id FROM utilisateur_succursales")["succursale_id"], 20);
    EXPECT_EQ(one("SELECT vente_id FROM vente_details")["vente_id"], 200);
    // Stock movements stay for both companies, even though these rows carry a company_id.
    EXPECT_EQ(countOf("stock_movements"), 2);
    EXPECT_EQ(countOf("companies"), 1);
}

TEST_F(StoreTest, BackfillGivesABranchOnlyToTheCompanysRowsWithout) {
    db().exec("INSERT INTO products (name, price, created_at, updated_at, company_id, succursale_id) VALUES "
              "('a', 1, 'x', 'x', 1, NULL), ('b', 1, 'x', 'x', 1, 4), ('c', 1, 'x', 'x', 2, NULL)");
    db().exec("INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
              "payment_method, created_by, company_id, succursale_id) VALUES "
              "('V1', 'x', 1, 1, 0, 1, 'cash', 1, 1, NULL), ('V2', 'x', 1, 1, 0, 1, 'cash', 1, 2, NULL)");
    SuccursaleStore branches(service);
    branches.backfillNullSuccursaleId(1, 7);
    // The first call has left company 1 with no NULL branch, so the second changes nothing:
    // product a stays at 7 instead of moving to 8, and b keeps its own 4.
    branches.backfillNullSuccursaleId(1, 8);

    // Values are kept as Json so that a NULL branch can be compared in the same list as the
    // numbers. Ordering by id gives the order of insertion.
    const auto branchesOf = [&](const std::string& table) {
        std::vector<Json> out;
        for (const Json& r : rows("SELECT succursale_id FROM " + table + " ORDER BY id"))
            out.push_back(r["succursale_id"]);
        return out;
    };
    EXPECT_EQ(branchesOf("products"), (std::vector<Json>{7, 4, nullptr}));
    EXPECT_EQ(branchesOf("ventes"), (std::vector<Json>{7, nullptr}));
}

TEST_F(StoreTest, BranchesAreListedByName) {
    // Gombe goes in before Bandal, so insertion order would fail the check. Autre would sort first
    // by name, but it belongs to company 2 and must not appear.
    db().exec("INSERT INTO succursales (secteur_id, nom, code, company_id, created_at, updated_at) VALUES "
              "(3, 'Gombe', 'G', 1, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000'), "
              "(1, 'Bandal', 'B', 1, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000'), "
              "(1, 'Autre', 'A', 2, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000')");
    std::vector<QString> names;
    for (const Succursale& s : SuccursaleStore(service).getAllSuccursales(1)) names.push_back(s.nom);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Bandal"), QStringLiteral("Gombe")}));
}

} // namespace
