/*
 * Tests SalonStore's reads and writes for stylists, chairs, the service catalogue, services
 * performed and payouts. Most cases write rows for a few branches and companies, then check which
 * ones a read returns, in what order, and what the table holds. Records from the server go through
 * upserts keyed on the sync id: a known id updates its row, a new one adds a row, and a failure
 * undoes the whole batch. Local edits are instead tracked by a pending action and a synced flag,
 * which the marking and clearing calls change.
 */
#include "services/database/salon_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Shared base time; tests add seconds to it so that the newest-first order is predictable.
const DateTime kMorning = DateTime::local(2025, 3, 7, 8, 0, 0);

class SalonStoreTest : public StoreTest {
protected:
    int64_t addCoiffeur(const char* nom, int64_t branch = 7, int64_t companyId = 1) {
        Coiffeur c;
        c.nom = QString::fromUtf8(nom);
        c.succursaleId = branch;
        c.companyId = companyId;
        c.pendingAction = QStringLiteral("create");
        return store.insertCoiffeur(c);
    }
    // Branch 3 and company 99 differ on purpose from the values passed to the upsert, so a test
    // can tell which of the two ends up stored.
    static SalonServiceRealise realise(const char* syncId, double prix, DateTime createdAt = kMorning) {
        SalonServiceRealise s;
        s.syncId = QString::fromUtf8(syncId);
        s.numero = QStringLiteral("SRV-%1").arg(QString::fromUtf8(syncId));
        s.prix = prix;
        s.succursaleId = 3; // what the payload says
        s.companyId = 99;
        s.createdAt = createdAt;
        return s;
    }
    static SalonPaiementCoiffeur payout(const char* syncId, double paye, DateTime createdAt = kMorning) {
        SalonPaiementCoiffeur p;
        p.syncId = QString::fromUtf8(syncId);
        p.coiffeurNom = QStringLiteral("Mado");
        p.totalPrestations = 100;
        p.montantPaye = paye;
        p.createdAt = createdAt;
        return p;
    }

    SalonStore store{service};
};

// Zoé is inserted before Mado, so the expected order can only come from sorting by name. The other
// two stylists each differ in just one of branch and company, which checks both filters
// separately.
TEST_F(SalonStoreTest, StylistsAreTheBranchsByNameAndARefusedDeletionBringsOneBack) {
    addCoiffeur("Zoé");
    const int64_t mado = addCoiffeur("Mado");
    addCoiffeur("Autre branche", 8);
    addCoiffeur("Autre société", 7, 2);

    const auto listed = store.getAllCoiffeurs(7, 1);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].nom, QStringLiteral("Mado"));
    EXPECT_EQ(listed[1].nom, QString::fromUtf8("Zoé"));

    Coiffeur deleted = listed[0];
    deleted.syncId = QStringLiteral("12");
    deleted.pendingAction = QStringLiteral("delete");
    deleted.isSynced = 0;
    // The copy keeps the id read from the list, so the update reaches Mado's row. A pending
    // "delete" only hides the row from the default listing; passing false as the third argument
    // still returns it.
    EXPECT_EQ(store.updateCoiffeur(deleted), 1);
    EXPECT_EQ(store.getAllCoiffeurs(7, 1).size(), 1u);
    EXPECT_EQ(store.getAllCoiffeurs(7, 1, false).size(), 2u);

    store.clearCoiffeurPendingAction(mado);
    EXPECT_EQ(store.getAllCoiffeurs(7, 1).size(), 2u);
    // Clearing the pending action makes the stylist visible again but leaves the synced flag at 0
    // and the server id "12" in place.
    const Json row = one("SELECT is_synced, sync_id FROM coiffeurs WHERE id = ?", {mado});
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["sync_id"], "12");
}

TEST_F(SalonStoreTest, ChairsAreOrderedByTheirNumberAsText) {
    for (const char* numero : {"9", "10", "2"}) {
        TableCoiffeur t;
        t.numero = QString::fromUtf8(numero);
        t.succursaleId = 7;
        t.companyId = 1;
        store.insertTableCoiffeur(t);
    }
    QStringList order;
    for (const TableCoiffeur& t : store.getAllTablesCoiffeur(7, 1)) order << t.numero;
    // As text, "10" sorts before "2" because the first characters are compared first; a numeric
    // sort would give 2, 9, 10.
    EXPECT_EQ(order, (QStringList{"10", "2", "9"}));
}

TEST_F(SalonStoreTest, CatalogueRowsOfEveryBranchArePushedAndMarked) {
    ServiceCoiffure tresses;
    tresses.nom = QStringLiteral("Tresses");
    tresses.succursaleId = 8;
    tresses.companyId = 1;
    tresses.pendingAction = QStringLiteral("create");
    const int64_t id = store.insertServiceCoiffure(tresses);
    ServiceCoiffure synced = tresses;
    synced.nom = QStringLiteral("Brushing");
    synced.pendingAction.reset();
    synced.isSynced = 1;
    store.insertServiceCoiffure(synced);
    // The first struct still carries its "create" action, since the synced row was made from a
    // copy. This third row is therefore pending too, and only its company keeps it out of the
    // result for company 1.
    tresses.companyId = 2;
    store.insertServiceCoiffure(tresses);

    const auto pending = store.getUnsyncedServicesCoiffure(1);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, id);

    store.markServiceCoiffureSynced(id, QStringLiteral("77"));
    EXPECT_TRUE(store.getUnsyncedServicesCoiffure(1).empty());
    const Json row = one("SELECT * FROM services_coiffure WHERE id = ?", {id});
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["sync_id"], "77");
    EXPECT_TRUE(row["pending_action"].is_null());

    // The return value counts the rows removed, so deleting the same id again gives 0. The synced
    // row and the other company's row remain, hence the count of 2.
    EXPECT_EQ(store.deleteServiceCoiffureLocal(id), 1);
    EXPECT_EQ(store.deleteServiceCoiffureLocal(id), 0);
    EXPECT_EQ(countOf("services_coiffure"), 2);
}

TEST_F(SalonStoreTest, AServicePerformedIsStoredUnderTheCurrentBranchAndUpdatedInPlace) {
    store.upsertSalonServicesRealises({realise("s1", 20)}, 7, 1);
    const auto first = store.getAllSalonServicesRealises(7, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].succursaleId, 7);
    EXPECT_EQ(first[0].companyId, 1);

    store.upsertSalonServicesRealises({realise("s1", 25)}, 7, 1);
    // The sync id is matched within a company: "s1" for company 2 adds a second row and leaves the
    // price of 25 in company 1 untouched.
    store.upsertSalonServicesRealises({realise("s1", 30)}, 7, 2); // another company: its own row

    const auto again = store.getAllSalonServicesRealises(7, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, first[0].id);
    EXPECT_DOUBLE_EQ(again[0].prix, 25);
    EXPECT_EQ(store.getAllSalonServicesRealises(7, 2).size(), 1u);
    EXPECT_EQ(countOf("salon_services_realises"), 2);
}

// The history lists the rows of the whole read, in its order, each with what its card's shape and
// its period take from the service; the services of listed ids are read back by id, the company's only.
TEST_F(SalonStoreTest, TheHistoryListingIsTheWholeReadRowByRow) {
    SalonServiceRealise named = realise("s1", 20, kMorning.addSeconds(60));
    named.clientNom = QStringLiteral("Mado");
    SalonServiceRealise blank = realise("s2", 20, kMorning.addSeconds(120));
    // A null name inside a set optional must count as no client, just like s3, where the optional
    // is never set.
    blank.clientNom = QString();
    store.upsertSalonServicesRealises({named, blank, realise("s3", 20, kMorning.addSeconds(120))}, 7, 1);
    store.upsertSalonServicesRealises({realise("s1", 20)}, 7, 2); // another company
    // A row without the server's id, the oldest.
    sqlite::exec(db(), "INSERT INTO salon_services_realises (numero, succursale_id, company_id, created_at) "
                       "VALUES ('SRV-local', 7, 1, '2025-03-07 07:00:00')");

    const auto whole = store.getAllSalonServicesRealises(7, 1);
    const auto listed = store.getSalonServicesListes(7, 1);
    ASSERT_EQ(listed.size(), 4u);
    // Both sizes must match before the loop, because it indexes the two vectors with the same
    // position.
    ASSERT_EQ(whole.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(whole[i].numero.toStdString());
        EXPECT_EQ(listed[i].id, whole[i].id);
        EXPECT_EQ(listed[i].syncId, whole[i].syncId);
        EXPECT_EQ(listed[i].client, whole[i].clientNom && !whole[i].clientNom->isEmpty());
        EXPECT_EQ(listed[i].createdAt, whole[i].createdAt);
    }
    EXPECT_EQ(whole.back().numero, QStringLiteral("SRV-local"));
    EXPECT_FALSE(listed.back().syncId);
    // s2 and s3 share the time of 120 seconds after the base and take the first two places in
    // either order, so s1 at 60 seconds is at index 2, the only row with a client name.
    EXPECT_TRUE(listed[2].client);

    const int64_t otherCompany = *store.getAllSalonServicesRealises(7, 2).front().id;
    // Four ids are asked for and two come back: the other company's row and the unknown 9999 are
    // left out without an error.
    const auto byId = store.getSalonServicesRealises(1, {*whole[0].id, *whole[2].id, otherCompany, 9999});
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId.at(*whole[2].id).numero, whole[2].numero);
    EXPECT_EQ(byId.at(*whole[2].id).clientNom, QStringLiteral("Mado"));
    EXPECT_TRUE(store.getSalonServicesRealises(1, {}).empty());
}

TEST_F(SalonStoreTest, APayoutIsMatchedByTheServersIdAlone) {
    store.upsertSalonPaiementsCoiffeurs({payout("p1", 40), payout("p2", 10)});
    const Json before = one("SELECT id FROM salon_paiements_coiffeurs WHERE sync_id = 'p1'");
    // Sending "p1" again must change the amount from 40 to 60 on the same row. Comparing the ids
    // before and after rules out a delete followed by an insert, which could also leave two rows.
    store.upsertSalonPaiementsCoiffeurs({payout("p1", 60)});

    EXPECT_EQ(countOf("salon_paiements_coiffeurs"), 2);
    const Json after = one("SELECT id, montant_paye FROM salon_paiements_coiffeurs WHERE sync_id = 'p1'");
    EXPECT_EQ(after["id"], before["id"]);
    EXPECT_EQ(after["montant_paye"], 60.0);
}

TEST_F(SalonStoreTest, PayoutsListTheNewest200ServicesPerformedAll) {
    std::vector<SalonPaiementCoiffeur> payouts;
    std::vector<SalonServiceRealise> services;
    for (int i = 0; i < 250; ++i) {
        const std::string id = std::to_string(i);
        payouts.push_back(payout(id.c_str(), 1, kMorning.addSeconds(i * 60)));
        services.push_back(realise(id.c_str(), 1, kMorning.addSeconds(i * 60)));
    }
    store.upsertSalonPaiementsCoiffeurs(payouts);
    store.upsertSalonServicesRealises(services, 7, 1);

    const auto shown = store.getAllSalonPaiementsCoiffeurs();
    ASSERT_EQ(shown.size(), 200u);
    EXPECT_EQ(shown.front().syncId, QStringLiteral("249"));
    // With 250 payouts one minute apart, the newest 200 run from "249" down to "50". Services
    // performed have no such limit, so all 250 return.
    EXPECT_EQ(shown.back().syncId, QStringLiteral("50"));
    EXPECT_EQ(store.getAllSalonServicesRealises(7, 1).size(), 250u);
}

TEST_F(SalonStoreTest, OneBadRecordRollsBackTheWholeUpsert) {
    store.upsertSalonServicesRealises({realise("s1", 20)}, 7, 1);
    failInsertInto("salon_services_realises", "NEW.sync_id = 'bad'");
    // The failing record comes last, after an update of s1 and an insert of s2. Both must be
    // undone, so s1 keeps its price of 20 and s2 is absent.
    EXPECT_THROW(store.upsertSalonServicesRealises({realise("s1", 99), realise("s2", 5), realise("bad", 1)}, 7, 1),
                 SQLite::Exception);
    const auto kept = store.getAllSalonServicesRealises(7, 1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_DOUBLE_EQ(kept[0].prix, 20);

    failInsertInto("salon_paiements_coiffeurs", "NEW.sync_id = 'bad'");
    EXPECT_THROW(store.upsertSalonPaiementsCoiffeurs({payout("p1", 1), payout("bad", 1)}), SQLite::Exception);
    // The table was empty before the batch, so a count of 0 shows that p1 was rolled back along
    // with the failing record.
    EXPECT_EQ(countOf("salon_paiements_coiffeurs"), 0);
}

} // namespace
