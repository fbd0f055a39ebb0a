/*
 * Checks the hotel store: rooms with their prices, categories, tenants, rent payments, and the
 * push states of reservations and contracts. Rows are mostly inserted directly from records,
 * without the store's own insert methods, so a test can begin in a chosen pending or conflict
 * state and then call the store. Reservations and contracts obey the same transition rules, so one
 * parameterised fixture runs the same tests on both through member pointers. In those tests the
 * unsynchronised rows are read first, as a push does, and the acceptance or conflict is reported
 * afterwards.
 */
#include "services/database/hotel_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <ostream>
#include <tuple>
#include <utility>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The row helpers are public because the case table at the end takes the addresses of two of them
// from outside the class; as protected members they could not be named there.
class HotelStoreTest : public StoreTest {
public:
    // Works for any record that has toMap() and returns the new row's id. It writes straight to
    // the table, so the database's own constraints still apply.
    template <class R>
    int64_t add(const char* table, const R& record) {
        return sqlite::insertRow(db(), table, record.toMap());
    }
    int64_t addRoom(const char* number, int64_t companyId = 1, std::optional<QString> pending = {},
                    std::vector<double> prices = {}) {
        Room r;
        r.roomNumber = QString::fromUtf8(number);
        r.companyId = companyId;
        r.pendingAction = pending;
        const int64_t id = add("rooms", r);
        // Writes one price row per value; with the default empty list the room has no prices at
        // all.
        for (double p : prices)
            sqlite::insertRow(db(), "room_prices", {{"room_id", id}, {"price_type", "night"}, {"price", p}});
        return id;
    }
    int64_t addReservation(std::optional<QString> pendingAction, std::optional<QString> pendingOperation,
                           std::optional<QString> conflict = {}) {
        Reservation r;
        r.roomId = 1;
        r.companyId = 1;
        r.createdBy = 1;
        // The fixed server number must match the syncId given for this table in the case list,
        // because the conflict test expects to find it unchanged.
        r.syncId = QStringLiteral("R9");
        r.pendingAction = pendingAction;
        r.pendingOperation = pendingOperation;
        r.conflictReason = conflict;
        return add("reservations", r);
    }
    int64_t addContrat(std::optional<QString> pendingAction, std::optional<QString> pendingOperation,
                       std::optional<QString> conflict = {}) {
        ContratLocation c;
        c.locataireId = 1;
        c.roomId = 1;
        c.numeroContrat = QStringLiteral("CTR-1");
        c.createdBy = 1;
        c.companyId = 1;
        c.syncId = QStringLiteral("C9");
        c.pendingAction = pendingAction;
        c.pendingOperation = pendingOperation;
        c.conflictReason = conflict;
        // A contract also carries a requested termination date and reason. Reservations have no
        // such columns, which is why the shared tests look for them before checking them.
        c.dateResiliationPending = DateTime::local(2025, 4, 1);
        c.motifResiliationPending = QStringLiteral("Départ");
        return add("contrats_location", c);
    }

protected:
    // The uuid and the date are parameters because the tests on uniqueness and order turn on them.
    // The payment starts as a creation waiting for its push.
    PaiementLoyer paiement(const char* uuid, DateTime paidOn, int64_t companyId = 1) {
        PaiementLoyer p;
        p.clientUuid = QString::fromUtf8(uuid);
        p.contratId = 1;
        p.createdBy = 1;
        p.companyId = companyId;
        p.pendingAction = QStringLiteral("create");
        p.datePaiement = paidOn;
        return p;
    }

    HotelStore store{service};
};

// Two rooms with prices are needed: the second shows that the deletion is limited to the prices of
// the room it was given.
TEST_F(HotelStoreTest, DeletingARoomRemovesItsPricesTogether) {
    const int64_t gone = addRoom("101", 1, {}, {40, 60});
    const int64_t kept = addRoom("102", 1, {}, {50});

    store.deleteRoomLocal(gone);

    EXPECT_FALSE(store.getRoomById(gone, 1));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM room_prices WHERE room_id = ?", {gone})["n"], 0);
    EXPECT_EQ(store.getRoomPrices(kept).size(), 1u);
}

TEST_F(HotelStoreTest, AFailedRoomDeletionKeepsTheRoomAndItsPrices) {
    const int64_t room = addRoom("101", 1, {}, {40, 60});
    // Deleting the room fails while deleting its prices would succeed. Finding both prices
    // afterwards shows that the two deletions share one transaction.
    db().exec("CREATE TEMP TRIGGER fail_rooms BEFORE DELETE ON main.rooms BEGIN SELECT RAISE(ABORT, 'forced'); END");

    EXPECT_THROW(store.deleteRoomLocal(room), SQLite::Exception);
    ASSERT_TRUE(store.getRoomById(room, 1));
    EXPECT_EQ(store.getRoomPrices(room).size(), 2u);
}

// The expected order follows the room number: 105, 150, 201, although 201 was inserted first. Room
// 150 is pending deletion and appears only when the second argument is false.
TEST_F(HotelStoreTest, RoomsComeWithTheirPricesWithinTheCompany) {
    const int64_t priced = addRoom("201", 1, {}, {40, 60});
    const int64_t bare = addRoom("105");
    const int64_t foreign = addRoom("301", 2, {}, {10});
    const int64_t deleted = addRoom("150", 1, QStringLiteral("delete"));

    const auto room = store.getRoomById(priced, 1);
    ASSERT_TRUE(room);
    ASSERT_TRUE(room->prices);
    EXPECT_EQ(room->prices->size(), 2u);
    EXPECT_FALSE(store.getRoomById(foreign, 1));

    const auto rooms = store.getAllRooms(1);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].id, bare);
    // A room without prices has an empty list, not an absent one, so a reader can tell "no prices"
    // from "prices not loaded".
    ASSERT_TRUE(rooms[0].prices);
    EXPECT_TRUE(rooms[0].prices->empty());
    EXPECT_EQ(rooms[1].prices->size(), 2u);

    const auto all = store.getAllRooms(1, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, deleted);

    // The push sends a room with its prices; a deletion is pushed too.
    const auto pushed = store.getUnsyncedRooms(1);
    ASSERT_EQ(pushed.size(), 1u);
    // The other two rooms of the company have no pending action and are therefore not part of the
    // push.
    EXPECT_EQ(pushed[0].id, deleted);
    ASSERT_TRUE(pushed[0].prices);
}

// A correct id is not enough: the company must match too. The tenant belongs to company 2 and the
// contract to company 1, so the check is made in both directions.
TEST_F(HotelStoreTest, ByIdReadsOfAnotherCompanyFindNothing) {
    Locataire l;
    l.nom = QStringLiteral("Mukendi");
    l.prenom = QStringLiteral("Jean");
    l.telephone = QStringLiteral("0811");
    l.companyId = 2;
    const int64_t locataire = add("locataires", l);
    const int64_t contrat = addContrat({}, {});

    EXPECT_FALSE(store.getLocataireById(locataire, 1));
    EXPECT_TRUE(store.getLocataireById(locataire, 2));
    EXPECT_FALSE(store.getContratLocationById(contrat, 2));
    EXPECT_TRUE(store.getContratLocationById(contrat, 1));
}

TEST_F(HotelStoreTest, CategoriesListPendingDeletesTenantsHideThem) {
    // An empty string stands for no pending action; testing its first character leaves the field
    // unset in that case.
    for (const auto& [name, pending] : {std::pair{"Suite", "delete"}, {"Chambre", ""}}) {
        RoomCategory c;
        c.name = QString::fromUtf8(name);
        c.companyId = 1;
        if (*pending) c.pendingAction = QString::fromUtf8(pending);
        add("room_categories", c);
    }
    const auto categories = store.getAllRoomCategories(1);
    // Both categories are returned, including the one waiting for deletion, and sorted by name, so
    // "Chambre" precedes "Suite".
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].name, QStringLiteral("Chambre"));

    for (const auto& [nom, prenom, pending] :
         {std::tuple{"Banza", "Paul", "delete"}, {"Amisi", "Rose", ""}, {"Amisi", "Ange", ""}}) {
        Locataire l;
        l.nom = QString::fromUtf8(nom);
        l.prenom = QString::fromUtf8(prenom);
        l.telephone = QStringLiteral("0");
        l.companyId = 1;
        if (*pending) l.pendingAction = QString::fromUtf8(pending);
        add("locataires", l);
    }
    QStringList shown;
    for (const Locataire& l : store.getAllLocataires(1)) shown << l.prenom;
    // Tenants sort by nom and then prenom: Ange comes before Rose within Amisi, although Rose was
    // inserted first. Banza is hidden as a pending deletion.
    EXPECT_EQ(shown, (QStringList{"Ange", "Rose"}));
    EXPECT_EQ(store.getAllLocataires(1, false).size(), 3u);
}

TEST_F(HotelStoreTest, ARentPaymentsClientUuidIsUnique) {
    add("paiements_loyer", paiement("18f-aa01", DateTime::local(2025, 3, 1)));
    // Only the date differs, so it is the repeated uuid that is refused. The insert bypasses the
    // store, which shows that the table itself enforces the rule.
    EXPECT_THROW(add("paiements_loyer", paiement("18f-aa01", DateTime::local(2025, 3, 2))), SQLite::Exception);
    EXPECT_EQ(countOf("paiements_loyer"), 1);
}

TEST_F(HotelStoreTest, RentPaymentsGoNewestFirstAndLeaveThePushWhenAcceptedOrDeleted) {
    const int64_t march = add("paiements_loyer", paiement("a", DateTime::local(2025, 3, 1)));
    const int64_t april = add("paiements_loyer", paiement("b", DateTime::local(2025, 4, 1)));
    // Belongs to company 2 and has the latest date, so it would come first if the company filter
    // were lost.
    add("paiements_loyer", paiement("c", DateTime::local(2025, 5, 1), 2));

    const auto listed = store.getAllPaiementsLoyer(1);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, april);

    ASSERT_EQ(store.getUnsyncedPaiementsLoyer(1).size(), 2u);
    store.markPaiementLoyerSynced(march, QStringLiteral("900"));
    // This deletion removes the row outright instead of marking it, which takes it out of the
    // push. Of the three payments two remain, the accepted one and the foreign one.
    store.deletePaiementLoyerLocal(april); // the server had that month already
    EXPECT_TRUE(store.getUnsyncedPaiementsLoyer(1).empty());
    const Json row = one("SELECT * FROM paiements_loyer WHERE id = ?", {march});
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["sync_id"], "900");
    EXPECT_EQ(countOf("paiements_loyer"), 2);
}

// Reservations and contracts share their pending transition and conflict marking.
struct TransitionCase {
    const char* name;
    const char* table;
    const char* syncId;
    int64_t (HotelStoreTest::*add)(std::optional<QString>, std::optional<QString>, std::optional<QString>);
    void (HotelStore::*markSynced)(int64_t, const QString&) const;
    void (HotelStore::*markConflict)(int64_t, const QString&) const;
    void (HotelStore::*clearConflict)(int64_t) const;
    size_t (*unsyncedCount)(const HotelStore&);
};
// GoogleTest finds this through the namespace of its argument and prints the name; without it a
// failure would show the bytes of the struct.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class HotelTransitionTest : public HotelStoreTest, public ::testing::WithParamInterface<TransitionCase> {
protected:
    // A call through a member pointer cannot use the helper's default arguments, so the default
    // for conflict is repeated here and all three values are passed on.
    int64_t addRow(std::optional<QString> action, std::optional<QString> operation,
                   std::optional<QString> conflict = {}) {
        return (this->*GetParam().add)(action, operation, conflict);
    }
    Json rowOf(int64_t id) {
        // A table name cannot be bound as a parameter, so it is joined to the text; the id is
        // bound.
        return one(std::string("SELECT * FROM ") + GetParam().table + " WHERE id = ?", {id});
    }
    size_t unsyncedCount() { return GetParam().unsyncedCount(store); }
};

// The row starts with an operation and an older conflict reason. Acceptance replaces the server
// number with 512 and empties the pending columns, but the reason stays until it is cleared by its
// own call.
TEST_P(HotelTransitionTest, AcceptanceClearsThePendingColumnsButNotAConflictReason) {
    const int64_t id = addRow(QStringLiteral("update"), QStringLiteral("checkout"), QStringLiteral("Chambre occupée"));
    (store.*GetParam().markSynced)(id, QStringLiteral("512"));

    const Json row = rowOf(id);
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["sync_id"], "512");
    EXPECT_TRUE(row["pending_action"].is_null());
    EXPECT_TRUE(row["pending_operation"].is_null());
    EXPECT_EQ(row["conflict_reason"], "Chambre occupée");
    // True for contracts only. Once accepted, the requested termination has been dealt with and
    // its date and reason are emptied.
    if (row.contains("date_resiliation_pending")) {
        EXPECT_TRUE(row["date_resiliation_pending"].is_null());
        EXPECT_TRUE(row["motif_resiliation_pending"].is_null());
    }
}

TEST_P(HotelTransitionTest, AConflictLeavesThePushAndKeepsItsReasonUntilCleared) {
    const int64_t id = addRow(QStringLiteral("update"), QStringLiteral("checkout"));
    ASSERT_EQ(unsyncedCount(), 1u);

    (store.*GetParam().markConflict)(id, QStringLiteral("Conflit de synchronisation"));
    EXPECT_EQ(unsyncedCount(), 0u);
    Json row = rowOf(id);
    EXPECT_TRUE(row["pending_action"].is_null());
    EXPECT_TRUE(row["pending_operation"].is_null());
    EXPECT_EQ(row["conflict_reason"], "Conflit de synchronisation");
    // The row is still unsynchronised but no longer offered to the push, so a refused change is
    // not sent again on every run.
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["sync_id"], GetParam().syncId);
    if (row.contains("date_resiliation_pending")) {
        // Unlike an acceptance, a conflict keeps the requested termination, so the details of the
        // refused request are not lost.
        EXPECT_FALSE(row["date_resiliation_pending"].is_null());
        EXPECT_EQ(row["motif_resiliation_pending"], "Départ");
    }

    (store.*GetParam().clearConflict)(id);
    const Json cleared = rowOf(id);
    EXPECT_TRUE(cleared["conflict_reason"].is_null());
    // The earlier snapshot is changed in this one field and then compared as a whole, which proves
    // that clearing touches no other column and does not queue the row again.
    row["conflict_reason"] = nullptr;
    EXPECT_EQ(cleared, row);
}

TEST_P(HotelTransitionTest, AnOperationQueuedDuringThePushSurvivesItsAcceptance) {
    const int64_t id = addRow(QStringLiteral("create"), std::nullopt);
    ASSERT_EQ(unsyncedCount(), 1u); // the push takes the row as it stands
    // The operation arrives after the push has read the row and before its answer, so what the
    // server accepted does not include the checkout.
    sqlite::exec(db(), std::string("UPDATE ") + GetParam().table + " SET pending_operation = 'checkout' WHERE id = ?",
                 {id});

    (store.*GetParam().markSynced)(id, QStringLiteral("512"));

    const Json row = rowOf(id);
    EXPECT_EQ(row["sync_id"], "512");
    // The creation is done, so the row stays queued as an update that carries the checkout.
    // Leaving "create" would send the row to the server as new a second time.
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(row["pending_operation"], "checkout");
    EXPECT_EQ(unsyncedCount(), 1u);
}

TEST_P(HotelTransitionTest, AnOperationQueuedDuringThePushSurvivesItsConflict) {
    const int64_t id = addRow(QStringLiteral("update"), std::nullopt);
    ASSERT_EQ(unsyncedCount(), 1u);
    sqlite::exec(db(), std::string("UPDATE ") + GetParam().table + " SET pending_operation = 'checkout' WHERE id = ?",
                 {id});
    ASSERT_EQ(unsyncedCount(), 1u); // a screen's count in between changes nothing

    (store.*GetParam().markConflict)(id, QStringLiteral("Conflit de synchronisation"));

    const Json row = rowOf(id);
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(row["pending_operation"], "checkout");
    // The refusal concerned the row as it was before the checkout. No reason is recorded and the
    // row stays queued, so the next push sends the newer state.
    EXPECT_TRUE(row["conflict_reason"].is_null());
    EXPECT_EQ(unsyncedCount(), 1u);
}

// Each shared test runs once per table. The lambdas capture nothing, so they convert to the plain
// function pointer in the struct. The last one uses the case name as test suffix, so names must be
// unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    HotelStore, HotelTransitionTest,
    ::testing::Values(
        TransitionCase{"Reservation", "reservations", "R9", &HotelStoreTest::addReservation,
                       &HotelStore::markReservationSynced, &HotelStore::markReservationConflict,
                       &HotelStore::clearReservationConflict,
                       [](const HotelStore& s) { return s.getUnsyncedReservations(1).size(); }},
        TransitionCase{"Contrat", "contrats_location", "C9", &HotelStoreTest::addContrat,
                       &HotelStore::markContratLocationSynced, &HotelStore::markContratLocationConflict,
                       &HotelStore::clearContratLocationConflict,
                       [](const HotelStore& s) { return s.getUnsyncedContratsLocation(1).size(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
