/*
 * Checks what is still owed to the server, and what happens when a row is edited while its push is
 * under way. Listing the unsynced rows stands for the push taking them; the service remembers what
 * was taken in `pushedRows`, and the later clear or mark is measured against that. The order of
 * calls therefore matters: list, edit, then clear or mark, and list again before the next one. A
 * table of cases runs this over many families of rows, and the sale tests add a repeated listing,
 * a failed mark and a second service on the same file.
 */
#include "services/database/sync_state.h"

#include "services/database/accounting_store.h"
#include "services/database/depenses_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hotel_store.h"
#include "services/database/orders_store.h"
#include "services/database/production_store.h"
#include "services/database/rental_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/schema/schema.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <functional>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Product ids are grouped by source: 11 to 16 for sales, 21 to 23 for stock movements, 31 and 32
// for deliveries. A wrong id in the result thus points at the rule that let it through.
TEST_F(StoreTest, ProductsWithStockEffectsTheServerHasNotSeen) {
    // `cancelled` is a Json so that a case can pass NULL as well as 0 or 1. A null `syncId` is
    // stored as NULL, while "" is stored as an empty string; both must count as unknown to the
    // server.
    const auto sale = [&](int64_t id, int64_t company, const char* syncId, Json cancelled, int64_t product) {
        sqlite::insertRow(db(), "ventes",
                          {{"id", id}, {"numero_vente", "V"}, {"date_vente", "x"}, {"total_ht", 1.0},
                           {"total_apres_remise", 1.0}, {"tva", 0.0}, {"total_ttc", 1.0}, {"payment_method", "cash"},
                           {"created_by", 1}, {"company_id", company},
                           {"sync_id", syncId ? Json(syncId) : Json(nullptr)}, {"cancelled", std::move(cancelled)}});
        // The product is named only on the detail line, while company, server id and cancellation
        // are on the sale, so the answer needs both tables.
        sqlite::insertRow(db(), "vente_details",
                          {{"vente_id", id}, {"product_id", product}, {"quantity", 1.0}, {"unit_price", 1.0},
                           {"total_price", 1.0}});
    };
    sale(1, 1, nullptr, 0, 11);  // local sale: counts
    sale(2, 1, "", 0, 12);       // empty server id: counts
    sale(3, 1, "900", 0, 13);    // already on the server
    sale(4, 1, nullptr, 1, 14);  // cancelled
    sale(5, 1, nullptr, nullptr, 15); // NULL cancelled does not match
    sale(6, 2, nullptr, 0, 16);  // another company
    // Movements are told apart by `is_synced`, not by a server id: 21 waits, 22 is synced, and 23
    // waits for another company. Naming the tuple type in the first entry gives the other braces
    // their type.
    for (const auto& [product, company, synced] : {std::tuple{21, 1, 0}, {22, 1, 1}, {23, 2, 0}})
        sqlite::insertRow(db(), "stock_movements",
                          {{"product_id", product}, {"movement_type", "in"}, {"quantity", 1.0}, {"unit_price", 1.0},
                           {"total_price", 1.0}, {"company_id", company}, {"created_at", "x"}, {"is_synced", synced}});
    for (const auto& [id, syncId] : {std::pair<int64_t, const char*>{1, nullptr}, {2, "77"}})
        sqlite::insertRow(db(), "deliveries",
                          {{"id", id}, {"numero_livraison", "L"}, {"date_livraison", "x"}, {"created_by", 1},
                           {"company_id", 1}, {"sync_id", syncId ? Json(syncId) : Json(nullptr)}});
    // Delivery 1, unknown to the server, also has a line with no product, which must add nothing
    // to the set. Product 32 is on delivery 2, which has its server id.
    for (const auto& [delivery, product] : {std::pair<int64_t, Json>{1, 31}, {1, nullptr}, {2, 32}})
        sqlite::insertRow(db(), "delivery_items",
                          {{"delivery_id", delivery}, {"product_id", product}, {"quantity", 1.0}});

    EXPECT_EQ(SyncState(service).getProductIdsWithUnsyncedSales(1), (std::set<int64_t>{11, 12, 21, 31}));
}

} // namespace

namespace {

// --- What a push took, and the marks and clears measured against it

// A row of `table` with a value in every column that must have one, of company 1, waiting for its
// push. Enough for any family's record to read it back.
Json pendingRow(std::string_view table, const Json& initial) {
    Json row = Json::object();
    // Reading the schema keeps this working for every table in the cases. Columns that may be
    // NULL, have a default or are the primary key are left to the database.
    for (const schema::Column& c : tableDefinition(table).columns) {
        const std::string decl(c.decl);
        if (decl.find("NOT NULL") == std::string::npos || c.defaultValue() || decl.find("PRIMARY KEY") != std::string::npos)
            continue;
        const std::string name(c.name);
        // The declared type decides first. A text column gets a date only if its name suggests
        // one, so that code parsing it on the way back has something valid to read.
        if (decl.rfind("INTEGER", 0) == 0) row[name] = 1;
        else if (decl.rfind("REAL", 0) == 0) row[name] = 1.0;
        else if (name.find("date") != std::string::npos || name.ends_with("_at")) row[name] = "2025-03-07T10:00:00.000";
        else row[name] = "x";
    }
    row["company_id"] = 1;
    // Some tables have no `is_synced` column, and naming it in the insert would fail for them.
    if (tableDefinition(table).column("is_synced")) row["is_synced"] = 0;
    // The case's own values go in last and so win over the fillers: an enrollment's `statut`
    // becomes "validee" instead of "x".
    for (auto it = initial.begin(); it != initial.end(); ++it) row[it.key()] = it.value();
    return row;
}

struct ClearCase {
    const char* name;
    const char* table;
    Json initial;         // the action the push takes, and its payload
    Json editDuringPush;  // what the user records while it is on the way
    // Left empty where a family has nothing more to check; the loop over it then makes no pass.
    Json afterClear;      // what the clear writes besides pending_action NULL
    // Returns how many rows of company 1 wait, but calling it also has an effect: the service
    // notes the rows as taken by a push.
    std::function<size_t(DatabaseService&)> list;
    std::function<void(DatabaseService&, int64_t)> clear;
};

// Wraps a listing method so that all families share one signature; the row type is deduced from
// the method and dropped, since only the count is used. The store is a temporary built for each
// call, so whatever must last from the listing to the clear has to be kept by the service.
template <class Store, class R>
std::function<size_t(DatabaseService&)> lister(std::vector<R> (Store::*list)(int64_t) const) {
    return [list](DatabaseService& s) { return (Store(s).*list)(1).size(); };
}
// Same wrapping for the clear, again on a temporary store. The id is the local row id, not the
// server's.
template <class Store>
std::function<void(DatabaseService&, int64_t)> clearer(void (Store::*clear)(int64_t) const) {
    return [clear](DatabaseService& s, int64_t id) { (Store(s).*clear)(id); };
}

// The usual edit: a deletion recorded while an update is on its way. Both constants must stay
// above the table of cases, which copies them when it is initialised.
const Json kNewerAction = {{"pending_action", "delete"}, {"is_synced", 0}};
const Json kUpdate = {{"pending_action", "update"}};

// The first five families have edits of their own. A delivery goes out with a payment confirmation
// of 2000 and meanwhile gets a debt settlement of 5000, whose amount and method must outlive the
// first clear. For enrollments, analyses and imaging exams only `statut` changes and the pending
// action keeps its name, so comparing actions alone would miss the edit. A new family needs a line
// here with its table, its listing and its clear.
const ClearCase kClearCases[] = {
    {"Delivery", "deliveries",
     {{"pending_action", "confirm_payment"}, {"pending_confirm_amount_paid", 2000.0}},
     {{"pending_action", "settle_debt"}, {"pending_settle_amount", 5000.0}, {"pending_settle_method", "cash"}},
     {{"pending_confirm_amount_paid", nullptr}, {"pending_settle_amount", nullptr}, {"pending_settle_method", nullptr}},
     lister(&OrdersStore::getUnsyncedDeliveries), clearer(&OrdersStore::clearDeliveryPendingAction)},
    {"Commande", "commandes", {{"pending_action", "update_statut"}},
     {{"pending_action", "settle_debt"}, {"pending_settle_amount", 5000.0}, {"pending_settle_method", "cash"}},
     {{"pending_settle_amount", nullptr}, {"pending_settle_method", nullptr}},
     lister(&OrdersStore::getUnsyncedCommandes), clearer(&OrdersStore::clearCommandePendingAction)},
    {"Enrollment", "student_enrollments", {{"pending_action", "set_status"}, {"statut", "validee"}},
     {{"statut", "annulee"}}, {{"is_synced", 1}},
     lister(&SchoolStore::getUnsyncedStudentEnrollments), clearer(&SchoolStore::clearStudentEnrollmentPendingAction)},
    {"Analyse", "analyses_labo", {{"pending_action", "update"}, {"statut", "preleve"}}, {{"statut", "analyse"}},
     {{"is_synced", 1}}, lister(&HospitalCareStore::getUnsyncedAnalysesLabo),
     clearer(&HospitalCareStore::clearAnalyseLaboPending)},
    {"Examen", "examens_imagerie", {{"pending_action", "update"}, {"statut", "realise"}}, {{"statut", "valide"}},
     {{"is_synced", 1}}, lister(&HospitalCareStore::getUnsyncedExamensImagerie),
     clearer(&HospitalCareStore::clearExamenImageriePending)},
    {"Depense", "depenses", kUpdate, kNewerAction, {}, lister(&DepensesStore::getUnsyncedDepenses),
     clearer(&DepensesStore::clearDepensePendingAction)},
    {"ProductionMouvement", "production_mouvements", kUpdate, kNewerAction, {},
     lister(&ProductionStore::getUnsyncedProductionMouvements),
     clearer(&ProductionStore::clearProductionMouvementPendingAction)},
    {"Compte", "plan_comptable", kUpdate, kNewerAction, {}, lister(&AccountingStore::getUnsyncedComptes),
     clearer(&AccountingStore::clearComptePendingAction)},
    {"Ecriture", "ecritures_journal", kUpdate, kNewerAction, {}, lister(&AccountingStore::getUnsyncedEcritures),
     clearer(&AccountingStore::clearEcriturePendingAction)},
    {"LocationCategorie", "location_categories", kUpdate, kNewerAction, {},
     lister(&RentalStore::getUnsyncedLocationCategories), clearer(&RentalStore::clearLocationCategoriePendingAction)},
    {"LocationMateriel", "location_materiel", kUpdate, kNewerAction, {}, lister(&RentalStore::getUnsyncedLocationMateriel),
     clearer(&RentalStore::clearLocationMaterielPendingAction)},
    {"LocationSalle", "location_salles", kUpdate, kNewerAction, {}, lister(&RentalStore::getUnsyncedLocationSalles),
     clearer(&RentalStore::clearLocationSallePendingAction)},
    {"Coiffeur", "coiffeurs", kUpdate, kNewerAction, {}, lister(&SalonStore::getUnsyncedCoiffeurs),
     clearer(&SalonStore::clearCoiffeurPendingAction)},
    {"ServiceCoiffure", "services_coiffure", kUpdate, kNewerAction, {}, lister(&SalonStore::getUnsyncedServicesCoiffure),
     clearer(&SalonStore::clearServiceCoiffurePendingAction)},
    {"TableCoiffeur", "tables_coiffeur", kUpdate, kNewerAction, {}, lister(&SalonStore::getUnsyncedTablesCoiffeur),
     clearer(&SalonStore::clearTableCoiffeurPendingAction)},
    {"RoomCategory", "room_categories", kUpdate, kNewerAction, {}, lister(&HotelStore::getUnsyncedRoomCategories),
     clearer(&HotelStore::clearRoomCategoryPendingAction)},
    {"Room", "rooms", kUpdate, kNewerAction, {}, lister(&HotelStore::getUnsyncedRooms),
     clearer(&HotelStore::clearRoomPendingAction)},
    {"Locataire", "locataires", kUpdate, kNewerAction, {}, lister(&HotelStore::getUnsyncedLocataires),
     clearer(&HotelStore::clearLocatairePendingAction)},
    {"SchoolYear", "school_years", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSchoolYears),
     clearer(&SchoolStore::clearSchoolYearPendingAction)},
    {"SchoolSection", "school_sections", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSchoolSections),
     clearer(&SchoolStore::clearSchoolSectionPendingAction)},
    {"SchoolOption", "school_options", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSchoolOptions),
     clearer(&SchoolStore::clearSchoolOptionPendingAction)},
    {"SchoolClass", "school_classes", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSchoolClasses),
     clearer(&SchoolStore::clearSchoolClassPendingAction)},
    {"Student", "students", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedStudents),
     clearer(&SchoolStore::clearStudentPendingAction)},
    {"SchoolParent", "school_parents", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSchoolParents),
     clearer(&SchoolStore::clearSchoolParentPendingAction)},
    {"StudentParent", "student_parents", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedStudentParents),
     clearer(&SchoolStore::clearStudentParentPendingAction)},
    {"Subject", "subjects", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedSubjects),
     clearer(&SchoolStore::clearSubjectPendingAction)},
    {"Teacher", "teachers", kUpdate, kNewerAction, {}, lister(&SchoolStore::getUnsyncedTeachers),
     clearer(&SchoolStore::clearTeacherPendingAction)},
    {"SchoolFee", "school_fees", kUpdate, kNewerAction, {}, lister(&SchoolPaymentsStore::getUnsyncedSchoolFees),
     clearer(&SchoolPaymentsStore::clearSchoolFeePendingAction)},
    {"StudentFeeDue", "student_fee_dues", kUpdate, kNewerAction, {},
     lister(&SchoolPaymentsStore::getUnsyncedStudentFeeDues),
     clearer(&SchoolPaymentsStore::clearStudentFeeDuePendingAction)},
};

class ClearDuringPush : public StoreTest, public ::testing::WithParamInterface<ClearCase> {
protected:
    // Reads by plain SQL because the family's listing would count as another push taking the row.
    Json row(int64_t id) { return one(std::string("SELECT * FROM ") + GetParam().table + " WHERE id = ?", {id}); }
};

// For a delivery: the push takes `confirm_payment`, the user records `settle_debt`, and the first
// clear must leave the settlement pending. Only after a further listing has taken it may a clear
// wipe it.
TEST_P(ClearDuringPush, KeepsTheActionRecordedMeanwhileUntilItsOwnPush) {
    const ClearCase& c = GetParam();
    // One generic store writes to any table of the cases, so the test needs no insert or update
    // method from each family.
    FamilyStore rows(service, c.table, SyncKind::NotPushed);
    const int64_t id = rows.insert(pendingRow(c.table, c.initial));

    ASSERT_EQ(c.list(service), 1u); // the push takes the row
    Json edit = Json::object();
    // `kNewerAction` sets `is_synced`, which not every table has, so the edit is cut down to the
    // columns that exist.
    for (auto it = c.editDuringPush.begin(); it != c.editDuringPush.end(); ++it)
        if (rows.hasColumn(it.key())) edit[it.key()] = it.value();
    rows.updateById(id, edit);
    // This listing already sees the edited row. If it replaced what the push took, the clear would
    // find nothing changed and wipe an action that was never sent.
    ASSERT_EQ(c.list(service), 1u); // a screen counts what is pending meanwhile
    c.clear(service, id);           // the push's action is done

    Json edited = row(id);
    for (auto it = edit.begin(); it != edit.end(); ++it) EXPECT_EQ(edited[it.key()], it.value()) << it.key();
    // Needed besides the loop above: where the edit changes only `statut`, the loop does not look
    // at the pending action.
    EXPECT_FALSE(edited["pending_action"].is_null());
    if (edited.contains("is_synced")) EXPECT_EQ(edited["is_synced"], 0);
    // Does two jobs: it shows the row is still waiting, and it is the listing by which the next
    // push takes the edit. Without it the second clear would have no newer listing to be measured
    // against.
    EXPECT_EQ(c.list(service), 1u);

    // The next push takes the newer action; once it is done, nothing of it is left.
    c.clear(service, id);
    const Json cleared = row(id);
    EXPECT_TRUE(cleared["pending_action"].is_null());
    // Checks the family's extra columns: for a delivery, the confirmed amount and the settlement's
    // amount and method all go back to NULL.
    for (auto it = c.afterClear.begin(); it != c.afterClear.end(); ++it)
        EXPECT_EQ(cleared[it.key()], it.value()) << it.key();
}

// The case name becomes the end of the test's name, so GoogleTest needs it unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(EveryFamily, ClearDuringPush, ::testing::ValuesIn(kClearCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the mark that ends a sale's push. Unlike the clears above, it also brings the id the
// server gave, which must be stored even when the sale has to go out again.
class PushedSaleTest : public StoreTest {
protected:
    // Returns the local id. No detail lines are added, as these tests look only at the sale's own
    // row.
    int64_t addSale() {
        Vente v;
        v.numeroVente = QStringLiteral("VENTE202503070001");
        v.companyId = 1;
        v.createdBy = 1;
        v.dateVente = v.createdAt = Clock::now();
        v.totalTtc = 3000;
        return sales.insertVente(v);
    }
    // Stands for a user's edit, made in SQL without the store. The sale is still waiting when this
    // runs, so `is_synced` says nothing new; the changed notes are what set the row apart from the
    // one taken.
    void editNotes(int64_t id, const char* notes) {
        sqlite::exec(db(), "UPDATE ventes SET notes = ?, is_synced = 0 WHERE id = ?", {notes, id});
    }
    // Plain SQL again, so that looking at the sale does not take it for a push.
    Json sale(int64_t id) { return one("SELECT * FROM ventes WHERE id = ?", {id}); }

    SalesStore sales{service};
};

// The sale is listed twice before its mark, with the edit in between. The mark must be measured
// against the first listing, the one that was sent, not the second, which already holds the new
// notes.
TEST_F(PushedSaleTest, ASecondListingDoesNotMakeAnEditLookPushed) {
    const int64_t id = addSale();
    ASSERT_EQ(sales.getUnsyncedVentes(1).size(), 1u); // the push sends the sale
    editNotes(id, "Payé en deux fois");
    ASSERT_EQ(sales.getUnsyncedVentes(1).size(), 1u); // a screen reads the pending count

    sales.markVenteAsSynced(id, QStringLiteral("900"));
    // The two columns part ways here: the server's id is kept, so the sale is known there, while
    // `is_synced` stays 0 because the notes have not gone out.
    EXPECT_EQ(sale(id)["is_synced"], 0);
    EXPECT_EQ(sale(id)["sync_id"], "900");

    // The edit goes out with the next push, and that push settles it.
    ASSERT_EQ(sales.getUnsyncedVentes(1).size(), 1u);
    sales.markVenteAsSynced(id, QStringLiteral("900"));
    EXPECT_EQ(sale(id)["is_synced"], 1);
    // Once a mark has settled the sale, nothing is left remembered for it.
    EXPECT_EQ(service.pushedRows().size(), 0u);
}

// The memory of a push may be dropped only once its mark is written. Were it lost with the failed
// attempt, the retry would have nothing to compare with and would pass the edit off as sent.
TEST_F(PushedSaleTest, AFailedMarkKeepsWhatThePushTook) {
    const int64_t id = addSale();
    // The count is ignored; the call is made only so that the service notes the sale as taken,
    // before the edit.
    sales.getUnsyncedVentes(1);
    editNotes(id, "Payé en deux fois");
    // Fails any update that names `sync_id`, which the mark writes. Being temporary, the trigger
    // exists only on this connection, and it must be dropped before the retry.
    db().exec("CREATE TEMP TRIGGER fail_mark BEFORE UPDATE OF sync_id ON main.ventes "
              "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_THROW(sales.markVenteAsSynced(id, QStringLiteral("900")), SQLite::Exception);
    db().exec("DROP TRIGGER fail_mark");

    sales.markVenteAsSynced(id, QStringLiteral("900")); // tried again: the edit still counts
    EXPECT_EQ(sale(id)["is_synced"], 0);
}

// What a push took belongs to the service that listed it, not to the database file, so two
// services open on one file do not share it.
TEST_F(PushedSaleTest, EachServiceKeepsItsOwnPushes) {
    const int64_t id = addSale();
    sales.getUnsyncedVentes(1);
    editNotes(id, "Payé en deux fois");

    // Another connection to the same file (a service opened after a sign-out) has pushed nothing.
    DatabaseService other(service.path());
    EXPECT_EQ(other.pushedRows().size(), 0u);
    // With no listing of its own to measure against, this service takes the mark at its word and
    // sets `is_synced` to 1, despite the edit. In the tests above, the service that had listed the
    // sale left it at 0.
    SalesStore(other).markVenteAsSynced(id, QStringLiteral("900"));
    EXPECT_EQ(sale(id)["is_synced"], 1);
    // The first service still remembers its push: a mark made through the other one does not reach
    // it.
    EXPECT_EQ(service.pushedRows().size(), 1u);

    // Emptying by hand forgets pushes that were never marked or cleared.
    service.pushedRows().clear();
    EXPECT_EQ(service.pushedRows().size(), 0u);
}

} // namespace
