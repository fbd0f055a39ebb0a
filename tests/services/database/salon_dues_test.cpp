/*
 * Tests how SalonStore adds up stylists' shares of services performed and the payouts made to
 * them, per stylist and currency, and how a form edit of a stylist combines with a push that ended
 * in between. Rows go in through the fixture's helpers, or by raw SQL where a value must bypass
 * the typed structs, and are then read back through the store. Shares are summed for one branch
 * and company, while payouts are summed without either. Google Test builds a new fixture for each
 * test, so the store is not shared between them.
 */
#include "services/database/salon_store.h"

#include "store_fixture.h"

#include <map>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

class SalonDuesStoreTest : public StoreTest {
protected:
    // The sync id joins number, branch and company, so number 7 in branch 9 of company 1 becomes
    // "R7-9-1". Reusing all three would update the earlier row instead of adding one to the sum.
    void addRealise(int n, std::optional<int64_t> coiffeur, double part, const char* devise, int64_t branch = 7,
                    int64_t company = 1) {
        SalonServiceRealise s;
        s.syncId = QStringLiteral("R%1-%2-%3").arg(n).arg(branch).arg(company);
        s.coiffeurId = coiffeur;
        s.partCoiffeur = part;
        s.devise = QString::fromUtf8(devise);
        store.upsertSalonServicesRealises({s}, branch, company);
    }
    // The number alone makes the sync id, so it must differ for each payout within a test.
    void addPayout(int n, std::optional<int64_t> coiffeur, double paye, const char* devise,
                   DateTime at = DateTime::local(2025, 3, 1, 9, 0)) {
        SalonPaiementCoiffeur p;
        p.syncId = QStringLiteral("P%1").arg(n);
        p.coiffeurId = coiffeur;
        p.montantPaye = paye;
        p.devise = QString::fromUtf8(devise);
        p.createdAt = at;
        store.upsertSalonPaiementsCoiffeurs({p});
    }
    // A later entry with the same stylist and currency overwrites the earlier one, so a sum
    // wrongly split in two would not show up as a duplicate here. Tests that care about splitting
    // check the vector itself.
    static std::map<std::pair<int64_t, QString>, double> byKey(const std::vector<SalonSomme>& sums) {
        std::map<std::pair<int64_t, QString>, double> out;
        for (const SalonSomme& s : sums) out[{s.coiffeurId, s.devise}] = s.total;
        return out;
    }
    SalonStore store{service};
};

TEST_F(SalonDuesStoreTest, SharesAreSummedPerStylistAndCurrencyOfTheBranchOnly) {
    addRealise(1, 7, 5600, "CDF");
    addRealise(2, 7, 400.5, "CDF");
    addRealise(3, 7, 12.5, "USD");
    addRealise(4, 7, 3, "usd"); // not exactly "USD": francs
    addRealise(5, 8, 1000, "CDF");
    addRealise(6, std::nullopt, 999, "CDF");
    addRealise(7, 7, 777, "CDF", 9);    // another branch
    addRealise(8, 7, 888, "CDF", 7, 2); // another company
    const auto sums = byKey(store.sumPartCoiffeurParCoiffeur(7, 1));
    EXPECT_EQ(sums.size(), 3u);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces. The total is 5600 + 400.5 + 3, the "usd" row included.
    EXPECT_DOUBLE_EQ((sums.at({7, QStringLiteral("CDF")})), 6003.5);
    EXPECT_DOUBLE_EQ((sums.at({7, QStringLiteral("USD")})), 12.5);
    EXPECT_DOUBLE_EQ((sums.at({8, QStringLiteral("CDF")})), 1000);
}

// The rows are grouped as stored: values SQLite keeps apart still make one stylist's sum.
TEST_F(SalonDuesStoreTest, AStylistsSharesStoredInOtherFormsMakeOneSum) {
    addRealise(1, 7, 100, "CDF");
    sqlite::exec(db(), "INSERT INTO salon_services_realises (numero, coiffeur_id, part_coiffeur, devise, succursale_id, "
                       "company_id) VALUES ('T1', 7.5, 40, 'CDF', 7, 1), ('T2', '7 ', 2, 'USD', 7, 1), "
                       "('T3', 7, 1, 'EUR', 7, 1)");
    // Stylist 7.5 and currency EUR both fold into stylist 7 in francs: 100 + 40 + 1 = 141. The
    // text '7 ' also reads as 7, leaving 2 in USD.
    const std::vector<SalonSomme> sums = store.sumPartCoiffeurParCoiffeur(7, 1);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].coiffeurId, 7);
    EXPECT_EQ(sums[0].devise, QStringLiteral("CDF"));
    EXPECT_DOUBLE_EQ(sums[0].total, 141);
    EXPECT_EQ(sums[1].coiffeurId, 7);
    EXPECT_EQ(sums[1].devise, QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(sums[1].total, 2);
}

TEST_F(SalonDuesStoreTest, EveryPayoutIsSummedButTheListKeepsTheNewest200OfTheGivenStylists) {
    for (int i = 0; i < 250; ++i) addPayout(i, 7, 10, "CDF", DateTime::local(2025, 1, 1).addSeconds(i * 60));
    addPayout(900, 8, 5, "USD");
    addPayout(901, 42, 1, "CDF", DateTime::local(2026, 1, 1)); // another company's stylist, newest of all
    const auto sums = byKey(store.sumMontantPayeParCoiffeur());
    EXPECT_DOUBLE_EQ((sums.at({7, QStringLiteral("CDF")})), 2500);
    EXPECT_DOUBLE_EQ((sums.at({8, QStringLiteral("USD")})), 5);

    const auto listed = store.getSalonPaiementsCoiffeurs({7, 8});
    ASSERT_EQ(listed.size(), 200u);
    for (const auto& p : listed) EXPECT_NE(p.coiffeurId, 42);
    EXPECT_EQ(listed.front().syncId, QStringLiteral("P900")) << "newest first";
    // P900, dated March, takes the first of the 200 places; the January payouts fill the other
    // 199, from P249 down to P51.
    EXPECT_EQ(listed.back().syncId, QStringLiteral("P51"));
    EXPECT_TRUE(store.getSalonPaiementsCoiffeurs({}).empty());
}

TEST_F(SalonDuesStoreTest, StylistIdsStoredAsTextCompareAsIntegers) {
    sqlite::exec(db(), "INSERT INTO salon_paiements_coiffeurs (sync_id, coiffeur_id, montant_paye, devise, created_at) "
                       "VALUES ('T1', '7', 40, 'CDF', '2025-03-01T09:00:00.000')");
    const auto sums = byKey(store.sumMontantPayeParCoiffeur());
    EXPECT_DOUBLE_EQ((sums.at({7, QStringLiteral("CDF")})), 40);
    EXPECT_EQ(store.getSalonPaiementsCoiffeurs({7}).size(), 1u);
}

TEST_F(SalonDuesStoreTest, AFormEditKeepsTheServerIdAPushWroteMeanwhile) {
    Coiffeur c;
    c.nom = QStringLiteral("Mado");
    c.succursaleId = 7;
    c.companyId = 1;
    c.pendingAction = QStringLiteral("create");
    const int64_t id = store.insertCoiffeur(c);
    // This copy is read before the push is marked, so it lacks the server id "31"; writing all its
    // fields back would erase that id.
    Coiffeur shown = store.getAllCoiffeurs(7, 1).front();
    store.markCoiffeurSynced(id, QStringLiteral("31")); // the push ended while the form was open
    shown.nom = QStringLiteral("Mado K.");
    shown.pourcentageDefaut = 33.5;
    EXPECT_EQ(store.modifierCoiffeur(id, shown), 1);
    const Json row = one("SELECT * FROM coiffeurs WHERE id = ?", {id});
    EXPECT_EQ(row["sync_id"], "31");
    EXPECT_EQ(row["nom"], "Mado K.");
    EXPECT_EQ(row["pourcentage_defaut"], 33.5);
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(row["is_synced"], 0);
}

} // namespace
