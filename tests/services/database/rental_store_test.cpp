/*
 * Exercises RentalStore against the fixture's database along two paths. Categories, equipment and
 * halls are created locally, carry a pending action until the server accepts or refuses it, and
 * can be hidden by a queued deletion. Reservations, payments and returns arrive from a fetch and
 * are upserted by their server id. The helpers build records with known branches and companies,
 * the tests store them and read the lists back, and countOf looks at the whole table to catch rows
 * that the filtered lists would not show.
 */
#include "services/database/rental_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <tuple>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// A fixed creation time, used by default for fetched records; the list limit test counts its
// minutes from here.
const DateTime kMorning = DateTime::local(2025, 3, 7, 8, 0, 0);

class RentalStoreTest : public StoreTest {
protected:
    // Stores the category at once and returns its local id. The "create" action marks it as still
    // to be pushed.
    int64_t addCategorie(const char* nom, int64_t companyId = 1) {
        LocationCategorie c;
        c.nom = QString::fromUtf8(nom);
        c.companyId = companyId;
        c.pendingAction = QStringLiteral("create");
        return store.insertLocationCategorie(c);
    }
    // Builds the record without storing it, so a test can still change it before the insert, as
    // the hard delete test does with categorieId.
    LocationMateriel materiel(const char* nom, int64_t branch = 7, int64_t companyId = 1) {
        LocationMateriel m;
        m.nom = QString::fromUtf8(nom);
        m.succursaleId = branch;
        m.companyId = companyId;
        m.pendingAction = QStringLiteral("create");
        return m;
    }
    // The visible number derives from the server id, so "81" gives "LOC-81". Branch and company
    // come from the caller because the store keeps a reservation's own branch.
    static LocationReservation reservation(const char* syncId, int64_t branch, int64_t companyId,
                                           const char* statut = "confirmee", DateTime createdAt = kMorning) {
        LocationReservation r;
        r.syncId = QString::fromUtf8(syncId);
        r.numeroReservation = QStringLiteral("LOC-%1").arg(QString::fromUtf8(syncId));
        r.clientNom = QStringLiteral("Kabila");
        r.dateSortie = DateTime::local(2025, 3, 8);
        r.dateRetour = DateTime::local(2025, 3, 10);
        r.statut = QString::fromUtf8(statut);
        r.succursaleId = branch;
        r.companyId = companyId;
        r.createdAt = createdAt;
        return r;
    }
    // Company 99 and the default branch 0 differ from the branch 7 and company 1 passed to the
    // upsert, so a payment turns up in the tested list only if the store replaces both.
    static LocationPayment payment(const char* syncId, double montant, int64_t payloadBranch = 0,
                                   DateTime createdAt = kMorning) {
        LocationPayment p;
        p.syncId = QString::fromUtf8(syncId);
        p.numeroReservation = QStringLiteral("LOC-1");
        p.montant = montant;
        p.succursaleId = payloadBranch;
        p.companyId = 99;
        p.createdAt = createdAt;
        return p;
    }
    // Company 99 plays the same part here as in payment(). The return's number derives from its
    // server id, so "r1" gives "RET-r1".
    static LocationRetour retour(const char* syncId, int64_t payloadBranch = 0, DateTime createdAt = kMorning) {
        LocationRetour r;
        r.syncId = QString::fromUtf8(syncId);
        r.numeroRetour = QStringLiteral("RET-%1").arg(QString::fromUtf8(syncId));
        r.numeroReservation = QStringLiteral("LOC-1");
        r.succursaleId = payloadBranch;
        r.companyId = 99;
        r.createdAt = createdAt;
        return r;
    }

    RentalStore store{service};
};

TEST_F(RentalStoreTest, CategoriesAreTheCompanysByNameAndHideDeletionsUnlessAsked) {
    addCategorie("Sono");
    const int64_t chaises = addCategorie("Chaises");
    addCategorie("Tentes", 2);
    // The list is sorted by name, so the front is "Chaises" although "Sono" was inserted first.
    // The assertion stops the test before the wrong category is marked as deleted.
    LocationCategorie deleted = store.getAllLocationCategories(1).front();
    ASSERT_EQ(deleted.id, chaises);
    deleted.syncId = QStringLiteral("40");
    deleted.pendingAction = QStringLiteral("delete");
    deleted.isSynced = 0;
    EXPECT_EQ(store.updateLocationCategorie(deleted), 1);

    const auto shown = store.getAllLocationCategories(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].nom, QStringLiteral("Sono"));

    // Passing false brings back the row whose deletion is queued. "Tentes" stays out even then,
    // because it belongs to company 2.
    const auto all = store.getAllLocationCategories(1, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].nom, QStringLiteral("Chaises"));
    EXPECT_EQ(all[1].nom, QStringLiteral("Sono"));
}

TEST_F(RentalStoreTest, EquipmentAndHallsAreTheBranchsByName) {
    // Inserted out of name order on purpose of the sort check: "Sono" precedes "Baffle" here and
    // must follow it in the list. The other two each differ in one key, the branch or the company,
    // so each filter is tested alone.
    store.insertLocationMateriel(materiel("Sono"));
    store.insertLocationMateriel(materiel("Baffle"));
    store.insertLocationMateriel(materiel("Autre branche", 8));
    store.insertLocationMateriel(materiel("Autre société", 7, 2));
    const auto items = store.getAllLocationMateriel(7, 1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].nom, QStringLiteral("Baffle"));
    EXPECT_EQ(items[1].nom, QStringLiteral("Sono"));

    // Naming std::tuple on the first element fixes the list's type, which lets the others be
    // written as bare braces.
    for (const auto& [nom, branch, company] : {std::tuple{"Salle B", 7, 1}, {"Salle A", 7, 1}, {"Ailleurs", 8, 1}}) {
        LocationSalle s;
        s.nom = QString::fromUtf8(nom);
        s.succursaleId = branch;
        s.companyId = company;
        s.prix6h = 50.0;
        store.insertLocationSalle(s);
    }
    const auto halls = store.getAllLocationSalles(7, 1);
    ASSERT_EQ(halls.size(), 2u);
    EXPECT_EQ(halls[0].nom, QStringLiteral("Salle A"));
    EXPECT_EQ(halls[0].prix6h, 50.0);
    // Only prix6h was set, so the evening price must read back as absent and not as a price of
    // zero.
    EXPECT_FALSE(halls[0].prixSoiree);
}

TEST_F(RentalStoreTest, CatalogueRowGoesThroughPushAcceptanceAndRefusedDeletion) {
    const int64_t here = store.insertLocationMateriel(materiel("Sono", 7));
    store.insertLocationMateriel(materiel("Baffle", 8));       // another branch: pushed too
    store.insertLocationMateriel(materiel("Ailleurs", 7, 2));  // another company: not pushed

    // The push list is taken per company, not per branch: "Sono" in branch 7 and "Baffle" in
    // branch 8 count, "Ailleurs" of company 2 does not.
    EXPECT_EQ(store.getUnsyncedLocationMateriel(1).size(), 2u);
    store.markLocationMaterielSynced(here, QStringLiteral("501"));
    const Json synced = one("SELECT * FROM location_materiel WHERE id = ?", {here});
    EXPECT_EQ(synced["is_synced"], 1);
    EXPECT_EQ(synced["sync_id"], "501");
    EXPECT_TRUE(synced["pending_action"].is_null());
    // Acceptance took "Sono" off the list, which leaves "Baffle".
    EXPECT_EQ(store.getUnsyncedLocationMateriel(1).size(), 1u);

    // Deletion of a row the server knows: hidden, queued, and back after the server refused it.
    LocationMateriel item = store.getAllLocationMateriel(7, 1).front();
    // The record was read back after acceptance, so it carries server id 501 along with this
    // deletion. The push list then goes from one row to two, while the branch's default list
    // becomes empty.
    item.pendingAction = QStringLiteral("delete");
    item.isSynced = 0;
    store.updateLocationMateriel(item);
    EXPECT_TRUE(store.getAllLocationMateriel(7, 1).empty());
    EXPECT_EQ(store.getAllLocationMateriel(7, 1, false).size(), 1u);
    EXPECT_EQ(store.getUnsyncedLocationMateriel(1).size(), 2u);

    // Clearing the action leaves is_synced at 0, yet the push list falls back to one row. What
    // keeps a row in that list is therefore its pending action, not the flag alone.
    store.clearLocationMaterielPendingAction(here);
    const auto back = store.getAllLocationMateriel(7, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].isSynced, 0);
    EXPECT_EQ(back[0].syncId, QStringLiteral("501"));
    EXPECT_EQ(store.getUnsyncedLocationMateriel(1).size(), 1u);
}

TEST_F(RentalStoreTest, HardDeleteRemovesThatRowOnly) {
    const int64_t sono = addCategorie("Sono");
    LocationMateriel m = materiel("Baffle");
    m.categorieId = sono;
    const int64_t item = store.insertLocationMateriel(m);

    // The first call removes the row and returns 1; the second finds nothing and returns 0. The
    // equipment keeps its categorieId even though that category is gone, so readers must cope with
    // an id that leads nowhere.
    EXPECT_EQ(store.deleteLocationCategorieLocal(sono), 1);
    EXPECT_EQ(store.deleteLocationCategorieLocal(sono), 0);
    const auto items = store.getAllLocationMateriel(7, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].categorieId, sono);
    EXPECT_EQ(store.deleteLocationMaterielLocal(item), 1);
    EXPECT_EQ(countOf("location_materiel"), 0);
}

TEST_F(RentalStoreTest, WritesToAMissingRowChangeNothing) {
    LocationSalle never;
    never.nom = QStringLiteral("Jamais stockée");
    never.succursaleId = 7;
    never.companyId = 1;
    EXPECT_EQ(store.updateLocationSalle(never), 0); // no id yet
    never.id = 404;
    EXPECT_EQ(store.updateLocationSalle(never), 0);
    // Marking and clearing give no count to check here, so the test asks that they do not throw,
    // and the final count shows that none of these calls created a row.
    EXPECT_NO_THROW(store.markLocationSalleSynced(404, QStringLiteral("1")));
    EXPECT_NO_THROW(store.clearLocationSallePendingAction(404));
    EXPECT_EQ(store.deleteLocationSalleLocal(404), 0);
    EXPECT_EQ(countOf("location_salles"), 0);
}

TEST_F(RentalStoreTest, AReservationFetchedAgainIsUpdatedInPlaceWithinItsCompany) {
    store.upsertLocationReservations({reservation("81", 7, 1, "confirmee")}, 1);
    const int64_t localId = *store.getAllLocationReservations(7, 1).front().id;

    store.upsertLocationReservations({reservation("81", 7, 1, "retournee")}, 1);
    // Server id "81" again, but for company 2. A match needs both the server id and the company,
    // so this adds a second row instead of overwriting company 1's.
    store.upsertLocationReservations({reservation("81", 7, 2, "en_cours")}, 2);

    const auto mine = store.getAllLocationReservations(7, 1);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, localId);
    EXPECT_EQ(mine[0].statut, QStringLiteral("retournee"));
    const auto theirs = store.getAllLocationReservations(7, 2);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_NE(theirs[0].id, localId);
    EXPECT_EQ(countOf("location_reservations"), 2);
}

TEST_F(RentalStoreTest, AReservationKeepsTheBranchOfItsPayload) {
    // Unlike the upserts of payments and returns, this one is given no current branch, so the
    // payload's branch 9 decides which list shows the reservation.
    store.upsertLocationReservations({reservation("81", 9, 1)}, 1);
    EXPECT_TRUE(store.getAllLocationReservations(7, 1).empty());
    EXPECT_EQ(store.getAllLocationReservations(9, 1).size(), 1u);
}

TEST_F(RentalStoreTest, PaymentsAndReturnsAreStoredUnderTheCurrentBranchAndCompany) {
    // The payload names branch 3 and company 99; the fetch ran for branch 7 of company 1.
    store.upsertLocationPayments({payment("p1", 100, 3)}, 7, 1);
    // The same server id comes back with another amount: 150 must replace 100 in the one row. The
    // unfiltered count at the end would also reveal a copy left under branch 3 or company 99.
    store.upsertLocationPayments({payment("p1", 150, 3)}, 7, 1);
    store.upsertLocationRetours({retour("r1", 3)}, 7, 1);

    const auto payments = store.getAllLocationPayments(7, 1);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].succursaleId, 7);
    EXPECT_EQ(payments[0].companyId, 1);
    EXPECT_DOUBLE_EQ(payments[0].montant, 150);
    const auto retours = store.getAllLocationRetours(7, 1);
    ASSERT_EQ(retours.size(), 1u);
    EXPECT_EQ(retours[0].succursaleId, 7);
    EXPECT_EQ(retours[0].companyId, 1);
    EXPECT_EQ(countOf("location_payments"), 1);
}

TEST_F(RentalStoreTest, OneBadRecordRollsBackTheWholeUpsert) {
    store.upsertLocationPayments({payment("p1", 100)}, 7, 1);
    // The condition is SQL over the row being inserted, so "p1" and "p2" pass and the third
    // payment fails.
    failInsertInto("location_payments", "NEW.sync_id = 'bad'");

    // The bad record comes last, after an update and an insert have had their turn. Without one
    // transaction around the list, "p1" would stay at 999 and "p2" would remain.
    EXPECT_THROW(store.upsertLocationPayments({payment("p1", 999), payment("p2", 50), payment("bad", 1)}, 7, 1),
                 SQLite::Exception);

    const auto payments = store.getAllLocationPayments(7, 1);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].syncId, QStringLiteral("p1"));
    EXPECT_DOUBLE_EQ(payments[0].montant, 100);
}

TEST_F(RentalStoreTest, ReservationAndReturnListsStopAtTheNewest200PaymentsDoNot) {
    std::vector<LocationReservation> reservations;
    std::vector<LocationPayment> payments;
    std::vector<LocationRetour> retours;
    // The 201 records are one minute apart, with "200" the newest. A limit of 200 drops just "0",
    // so a limited list runs from "200" down to "1".
    for (int i = 0; i < 201; ++i) {
        const std::string id = std::to_string(i);
        const DateTime at = kMorning.addSeconds(i * 60);
        reservations.push_back(reservation(id.c_str(), 7, 1, "confirmee", at));
        payments.push_back(payment(id.c_str(), 10, 0, at));
        retours.push_back(retour(id.c_str(), 0, at));
    }
    store.upsertLocationReservations(reservations, 1);
    store.upsertLocationPayments(payments, 7, 1);
    store.upsertLocationRetours(retours, 7, 1);

    const auto shownReservations = store.getAllLocationReservations(7, 1);
    ASSERT_EQ(shownReservations.size(), 200u);
    EXPECT_EQ(shownReservations.front().syncId, QStringLiteral("200"));
    EXPECT_EQ(shownReservations.back().syncId, QStringLiteral("1"));
    const auto shownRetours = store.getAllLocationRetours(7, 1);
    ASSERT_EQ(shownRetours.size(), 200u);
    EXPECT_EQ(shownRetours.back().syncId, QStringLiteral("1"));
    const auto shownPayments = store.getAllLocationPayments(7, 1);
    // Payments have no such limit, so all 201 come back, still newest first.
    ASSERT_EQ(shownPayments.size(), 201u);
    EXPECT_EQ(shownPayments.front().syncId, QStringLiteral("200"));
}

} // namespace
