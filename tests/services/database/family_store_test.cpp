/*
 * Tests the generic table store that the record families share: rows travel as JSON maps of column
 * to value, and a sync kind chosen at construction decides which rows count as waiting for a push.
 * The tests follow a row from insertion through the unsynced listing to the mark that records the
 * server's answer, including edits made between the two. Others cover the writer, which inserts
 * singly or holds rows for a shared statement, and the bulk replacement and merge, which must
 * leave the table as it was when one row fails. Column names are checked against the table and
 * values are bound, and both are tested with text that looks like SQL.
 */
#include "services/database/family_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <functional>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Passing nullptr gives a row with is_synced 0 and no pending action, which an expense store does
// not treat as waiting.
Json depense(int64_t companyId, const char* numero, Json pendingAction = "create") {
    return {{"numero_bon", numero},         {"motif", "Carburant"},
            {"categorie", "transport"},     {"montant", 10.0},
            {"date_depense", "2025-03-07T09:00:00.000"},
            {"created_by", 1},              {"company_id", companyId},
            {"is_synced", 0},               {"pending_action", std::move(pendingAction)}};
}

// The defaults describe a client the server has not seen. A null sync_id is stored as NULL and so
// never matches a key in a merge.
Json client(int64_t companyId, const char* name, int64_t isSynced = 0, Json syncId = nullptr) {
    return {{"first_name", name}, {"last_name", ""},        {"company_id", companyId},
            {"is_synced", isSynced}, {"sync_id", std::move(syncId)}};
}

class FamilyStoreTest : public StoreTest {
protected:
    // The kind selects the queue predicate: a pending action for expenses and deliveries,
    // is_synced at 0 for clients.
    FamilyStore depenses{service, "depenses", SyncKind::PendingAction};
    FamilyStore clients{service, "clients", SyncKind::StateFlag};
    FamilyStore deliveries{service, "deliveries", SyncKind::PendingAction};
};

TEST_F(FamilyStoreTest, RowMapKeysOutsideTheTableNeverReachSql) {
    // This row is the witness: after each refused write it must be alone in the table with its
    // first values.
    const int64_t id = depenses.insert(depense(1, "SORX1"));
    Json hostile = depense(1, "SORX2");
    // Pasted between quotes into an UPDATE, this key would end the column name, set another
    // company and comment out the rest. It has to be refused as an unknown column.
    hostile["motif\" = 'x', company_id = 99 --"] = 1;

    // The list goes through the store and its writer, since each builds SQL from the row's keys.
    // For replaceAll, a valid row comes before the bad one, so neither SORX3 nor the deletion of
    // SORX1 may remain.
    const std::vector<std::pair<const char*, std::function<void()>>> writes{
        {"insert", [&] { depenses.insert(hostile); }},
        {"updateById", [&] { depenses.updateById(id, hostile); }},
        {"updateWhere", [&] { depenses.updateWhere(hostile, "id = ?", {id}); }},
        {"replaceAll", [&] { depenses.replaceAll({depense(1, "SORX3"), hostile}); }},
        {"upsertByKey", [&] { depenses.upsertByKey({hostile}); }},
        {"markSynced", [&] { depenses.markSynced(id, {.serverId = "9", .set = {{"nope", 1}}}); }},
        {"Writer::insert", [&] { depenses.writer().insert(hostile); }},
        {"Writer::updateById", [&] { depenses.writer().updateById(id, hostile); }},
        {"Writer::hold", [&] {
             // Holding and releasing stand in one step, so the check passes whichever of the two
             // refuses the key.
             FamilyStore::Writer writer = depenses.writer();
             writer.hold(hostile);
             writer.release();
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        EXPECT_THROW(write(), UnknownColumnError);
        // Rows pending deletion are included, so that a stray write cannot hide behind the default
        // filter.
        const auto all = depenses.select({.excludePendingDelete = false});
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]["numero_bon"], "SORX1");
        EXPECT_EQ(all[0]["company_id"], 1);
        EXPECT_EQ(all[0]["pending_action"], "create");
    }
    // A table name cannot be a bound parameter, so an unknown one is refused when the store is
    // built, before it can reach a statement.
    EXPECT_THROW(FamilyStore(service, "depenses; DROP TABLE ventes", SyncKind::NotPushed), std::invalid_argument);
}

TEST_F(FamilyStoreTest, AWriterWritesRowAfterRowAsTheStoreDoes) {
    FamilyStore::Writer writes = clients.writer();
    const int64_t ruth = writes.insert(client(1, "Ruth"));
    const int64_t marie = writes.insert(client(1, "Marie", 1, "41"));
    // Three columns instead of the five before, so the statement used for the earlier rows does
    // not fit this one.
    const int64_t jean = writes.insert({{"first_name", "Jean"}, {"last_name", ""}, {"company_id", 1}}); // other columns

    EXPECT_EQ(writes.updateById(ruth, {{"id", ruth}, {"first_name", "Ruth K"}}), 1);
    // The last argument limits the update to a company. A mismatch is reported by the count, 0
    // rows, and not by an exception.
    EXPECT_EQ(writes.updateById(marie, {{"first_name", "Autre"}}, 2), 0) << "another company's row stays";
    EXPECT_EQ(writes.updateById(marie, {{"first_name", "Marie K"}}, 1), 1);
    // The id names the row and is not a change, so a map holding only the id writes nothing.
    EXPECT_EQ(writes.updateById(jean, {{"id", jean}}), 0) << "nothing to set";
    // Reuses an existing primary key to make the insert fail inside the writer's kept statement.
    EXPECT_THROW(writes.insert({{"id", ruth}, {"first_name", "Double"}, {"last_name", ""}, {"company_id", 1}}),
                 SQLite::Exception);
    // A failed step leaves its statement ready for the next row.
    EXPECT_GT(writes.insert(client(1, "Paul")), jean);

    EXPECT_EQ((*clients.findById(ruth))["first_name"], "Ruth K");
    EXPECT_EQ((*clients.findById(marie))["first_name"], "Marie K");
    EXPECT_EQ((*clients.findById(marie))["sync_id"], "41");
    EXPECT_EQ((*clients.findById(jean))["first_name"], "Jean");
    // Ruth, Marie, Jean and Paul; the refused duplicate left nothing.
    EXPECT_EQ(countOf("clients"), 4);
}

// Rows held go in many to a statement, and take the ids and values one insert after another
// would have given them; a statement that fails writes none of its rows and leaves the writer
// ready for the next ones.
TEST_F(FamilyStoreTest, RowsHeldAreWrittenInTheirOrderAsSingleInsertsWould) {
    FamilyStore::Writer writes = clients.writer();
    // Its id is the anchor for the checks below: the held rows must continue the sequence right
    // after it.
    const int64_t before = writes.insert(client(1, "Avant"));
    EXPECT_EQ(writes.release(), std::nullopt) << "nothing held";

    // More rows than a statement takes: the held rows fill some statements, the rest goes at the release.
    std::vector<int64_t> ids;
    std::vector<std::string> names;
    // A release returns only the first id of its statement, and the others follow without a gap:
    // first 5 with count 3 means 5, 6 and 7. A failed ASSERT leaves just this lambda, so the size
    // check after the loop is what stops the test.
    const auto written = [&](std::optional<int64_t> first, size_t count) {
        ASSERT_TRUE(first);
        for (size_t k = 0; k < count; ++k) ids.push_back(*first + int64_t(k));
    };
    size_t held = 0;
    for (int i = 0; i < 300; ++i) {
        names.push_back("Élève " + std::to_string(i));
        ++held;
        // A true result means enough rows are held for a full statement, and the caller releases
        // them. The current row is already counted in held, because the count goes up before the
        // call.
        if (writes.hold(client(1, names.back().c_str(), 1, std::to_string(700 + i)))) {
            written(writes.release(), held);
            held = 0;
        }
    }
    EXPECT_GT(ids.size(), 0u) << "a statement filled before the end";
    // Some rows must still be held here, otherwise the next release would return nothing and the
    // lambda would fail.
    EXPECT_LT(ids.size(), 300u);
    written(writes.release(), held);
    ASSERT_EQ(ids.size(), 300u);
    for (size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(k);
        // Row 0 has the id before + 1 and row 299 has before + 300, as if each had been inserted
        // alone.
        EXPECT_EQ(ids[k], before + 1 + int64_t(k));
        const auto row = clients.findById(ids[k]);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["first_name"], names[k]);
        EXPECT_EQ((*row)["sync_id"], std::to_string(700 + k));
    }

    // Rows that share a statement share its column list, so a row with other keys cannot join
    // those already held. The refusal keeps "Deux" held.
    EXPECT_THROW(
        {
            writes.hold(client(1, "Deux"));
            writes.hold({{"first_name", "Autres colonnes"}, {"last_name", ""}, {"company_id", 1}});
        },
        std::logic_error);
    // Writes "Deux", which makes 302 rows: the anchor, the 300 held ones and this one.
    writes.release();
    // A row without its name fails the statement: the row held before it is not written either.
    writes.hold(client(1, "Perdu"));
    // Has the same keys as the row held before it, so hold accepts it. The null name only fails
    // when the statement runs, at the release.
    Json nameless = client(1, "");
    nameless["first_name"] = nullptr;
    writes.hold(nameless);
    EXPECT_THROW(writes.release(), SQLite::Exception);
    // Still 302, so "Perdu" was dropped with the failing row. The next release writes only
    // "Après", which shows that the failed rows are no longer held.
    EXPECT_EQ(countOf("clients"), 302);
    writes.hold(client(1, "Après"));
    const std::optional<int64_t> after = writes.release();
    ASSERT_TRUE(after);
    EXPECT_EQ((*clients.findById(*after))["first_name"], "Après");
    EXPECT_EQ(countOf("clients"), 303);
}

TEST_F(FamilyStoreTest, ValuesAreStoredAsGivenNeverSpliced) {
    Json row = depense(1, "SORX1");
    // Spliced into an INSERT, this text would close the value list and empty the table. Bound, it
    // comes back character for character.
    row["motif"] = "Réparation'); DELETE FROM depenses; --";
    const int64_t id = depenses.insert(row);
    depenses.insert(depense(1, "SORX2"));

    EXPECT_EQ(countOf("depenses"), 2);
    EXPECT_EQ((*depenses.findById(id))["motif"], "Réparation'); DELETE FROM depenses; --");
}

TEST_F(FamilyStoreTest, SoftDeleteHidesTheRowFromListsUntilAskedForEveryRow) {
    // Both rows start without a pending action, so the queue is empty until the soft deletion.
    const int64_t kept = depenses.insert(depense(1, "SORX1", nullptr));
    const int64_t gone = depenses.insert(depense(1, "SORX2", nullptr));
    // Gives the row a server id and the synchronised state, to show which of the two the soft
    // deletion changes.
    depenses.updateById(gone, {{"is_synced", 1}, {"sync_id", "77"}});
    depenses.markPendingDelete(gone);

    const auto shown = depenses.list(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["id"], kept);
    EXPECT_EQ(depenses.list(1, {.excludePendingDelete = false}).size(), 2u);

    // The mark sets the action and puts is_synced back to 0, but keeps the server id.
    const Json marked = *depenses.findById(gone);
    EXPECT_EQ(marked["pending_action"], "delete");
    EXPECT_EQ(marked["is_synced"], 0);
    EXPECT_EQ(marked["sync_id"], "77");
    // A soft-deleted row is queued for the push of its deletion.
    const auto queued = depenses.unsynced(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], gone);
}

TEST_F(FamilyStoreTest, RowsToPushFollowTheFamilysPredicateWithinTheCompany) {
    depenses.insert(depense(1, "SORX1", "create"));
    depenses.insert(depense(1, "SORX2", nullptr)); // is_synced 0 but nothing pending
    depenses.insert(depense(2, "SORX3", "update"));
    clients.insert(client(1, "Ana", 0));
    clients.insert(client(1, "Bea", 1, "5"));
    clients.insert(client(2, "Cid", 0));

    // Only SORX1 qualifies: SORX2 has no pending action and SORX3 belongs to company 2.
    const auto pendingDepenses = depenses.unsynced(1);
    ASSERT_EQ(pendingDepenses.size(), 1u);
    EXPECT_EQ(pendingDepenses[0]["numero_bon"], "SORX1");
    // Bea is already flagged as synchronised and Cid is in company 2, which leaves Ana.
    const auto pendingClients = clients.unsynced(1);
    ASSERT_EQ(pendingClients.size(), 1u);
    EXPECT_EQ(pendingClients[0]["first_name"], "Ana");

    // A family that is not pushed has no queue predicate. Asking for its queue is a programming
    // error and throws, where an empty list could be mistaken for nothing left to send.
    FamilyStore lines(service, "vente_details", SyncKind::NotPushed);
    EXPECT_THROW(lines.unsynced(1), std::logic_error);
}

TEST_F(FamilyStoreTest, MarkSyncedRecordsTheServerAnswerOnlyOnTheCompanysRow) {
    const int64_t id = depenses.insert(depense(1, "SORX202503070001"));
    // Reads the queue as a push would, so the marks below follow a listing with no edit in
    // between.
    depenses.unsynced(1);

    // Company 2 does not own the row, so the whole mark is void, including the extra column in
    // set.
    depenses.markSynced(id, {.serverId = "812", .set = {{"numero_bon", "SOR-812"}}, .companyId = 2});
    Json row = *depenses.findById(id);
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_TRUE(row["sync_id"].is_null());
    EXPECT_EQ(row["pending_action"], "create");

    // With the right company one call records the server id, raises the flag, empties the action
    // and replaces the number.
    depenses.markSynced(id, {.serverId = "812", .set = {{"numero_bon", "SOR-812"}}, .companyId = 1});
    row = *depenses.findById(id);
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["sync_id"], "812");
    EXPECT_TRUE(row["pending_action"].is_null());
    EXPECT_EQ(row["numero_bon"], "SOR-812");
    EXPECT_TRUE(depenses.unsynced(1).empty());

    // An id that no longer exists changes nothing and reports nothing.
    EXPECT_NO_THROW(depenses.markSynced(id + 100, {.serverId = "1"}));
}

// One scenario of a row edited while its push is on the way: the row is inserted and listed, the
// edit is applied, then the server's answer is marked.
struct InFlightCase {
    const char* name;
    const char* table;
    SyncKind kind;
    Json row;
    Json edit;                 // written between the listing and the mark
    Json expectedAfterMark;    // columns checked after the mark
};

// GoogleTest finds this function by argument-dependent lookup and shows the case by its name in
// messages.
void PrintTo(const InFlightCase& c, std::ostream* os) { *os << c.name; }

class EditDuringPush : public StoreTest, public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(EditDuringPush, StaysQueuedWithTheServerIdRecorded) {
    const InFlightCase& c = GetParam();
    FamilyStore store(service, c.table, c.kind);
    const int64_t id = store.insert(c.row);
    // This listing is the moment the push picks up the row. Its position before the edit matters,
    // because the mark has to notice what changed afterwards.
    ASSERT_EQ(store.unsynced(1).size(), 1u);

    store.updateById(id, c.edit);
    // The answer belongs to the version sent before the edit. The server id must be kept, but the
    // row may not be declared synchronised.
    store.markSynced(id, {.serverId = "501"});

    const Json row = *store.findById(id);
    EXPECT_EQ(row["sync_id"], "501");
    for (auto it = c.expectedAfterMark.begin(); it != c.expectedAfterMark.end(); ++it)
        EXPECT_EQ(row[it.key()], it.value()) << it.key();
    // Edited columns the case does not list must still hold the edited value: in CreatedThenEdited
    // montant stays 25.0, while pending_action is skipped because the mark turns it into an
    // update.
    for (auto it = c.edit.begin(); it != c.edit.end(); ++it) {
        if (c.expectedAfterMark.contains(it.key())) continue;
        EXPECT_EQ(row[it.key()], it.value()) << it.key();
    }
    // Also opens the second push: with no edit between this listing and the next mark, that mark
    // completes the synchronisation.
    const auto queued = store.unsynced(1);
    ASSERT_EQ(queued.size(), 1u);

    // Pushed again and accepted without a further edit: now it is synchronised.
    store.markSynced(id, {.serverId = "501"});
    EXPECT_TRUE(store.unsynced(1).empty());
    EXPECT_EQ((*store.findById(id))["is_synced"], 1);
}

// After the first answer the server knows the row, so an edited creation becomes an update. A
// deletion stays a deletion, and a family without actions just keeps is_synced at 0. GoogleTest
// allows only letters, digits and underscores in the case names.
INSTANTIATE_TEST_SUITE_P(
    Families, EditDuringPush,
    ::testing::Values(
        InFlightCase{"CreatedThenEdited", "depenses", SyncKind::PendingAction, depense(1, "SORX1", "create"),
                     {{"montant", 25.0}, {"pending_action", "create"}},
                     {{"pending_action", "update"}, {"is_synced", 0}}},
        InFlightCase{"CreatedThenDeleted", "depenses", SyncKind::PendingAction, depense(1, "SORX1", "create"),
                     {{"pending_action", "delete"}},
                     {{"pending_action", "delete"}}},
        InFlightCase{"StateFlagEdited", "clients", SyncKind::StateFlag, client(1, "Ana"),
                     {{"phone", "0990000000"}, {"is_synced", 0}},
                     {{"is_synced", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamilyStoreTest, ClearPendingActionAlsoClearsTheActionsPayload) {
    Json row = {{"numero_livraison", "LIVX1"}, {"date_livraison", "2025-03-07T09:00:00.000"},
                {"created_by", 1},            {"company_id", 1},
                {"pending_action", "settle_debt"}, {"pending_settle_amount", 40.0},
                {"pending_settle_method", "cash"}, {"montant_paye", 10.0}};
    const int64_t id = deliveries.insert(row);

    // The action's own columns are named by the caller and emptied with it. Columns not named keep
    // their value, here montant_paye at 10.0.
    deliveries.clearPendingAction(id, {"pending_settle_amount", "pending_settle_method"});

    const Json after = *deliveries.findById(id);
    EXPECT_TRUE(after["pending_action"].is_null());
    EXPECT_TRUE(after["pending_settle_amount"].is_null());
    EXPECT_TRUE(after["pending_settle_method"].is_null());
    EXPECT_EQ(after["montant_paye"], 10.0);
    // The clients family works with the state flag, so clearing an action there is refused as an
    // unknown column.
    EXPECT_THROW(clients.clearPendingAction(1), UnknownColumnError);
}

TEST_F(FamilyStoreTest, HardDeleteCountsTheRowsOfTheGivenCompanyOnly) {
    const int64_t id = depenses.insert(depense(1, "SORX1"));
    // The three calls give 0 for a company that does not own the row, 1 for the owner, and 0 once
    // the row is gone, where no company is given.
    EXPECT_EQ(depenses.deleteById(id, 2), 0);
    EXPECT_EQ(depenses.deleteById(id, 1), 1);
    EXPECT_EQ(depenses.deleteById(id), 0);
}

TEST_F(FamilyStoreTest, WholeReplacementTouchesItsScopeAndSurvivesAFailedInsert) {
    depenses.insert(depense(1, "OLD1"));
    depenses.insert(depense(2, "OTHER"));

    // The scope limits what is deleted before the insertion, so company 2's row survives. The new
    // rows get later ids and therefore follow it in the list.
    depenses.replaceAll({depense(1, "NEW1"), depense(1, "NEW2")}, {.where = "company_id = ?", .values = {1}});
    auto numbers = [&] {
        std::vector<std::string> out;
        for (const Json& r : depenses.select({.orderBy = "id", .excludePendingDelete = false}))
            out.push_back(r["numero_bon"].get<std::string>());
        return out;
    };
    EXPECT_EQ(numbers(), (std::vector<std::string>{"OTHER", "NEW1", "NEW2"}));

    // Makes the insertion of the second row fail. By then the old rows are deleted and NEW3 is in,
    // so the unchanged list proves that both steps were undone.
    failInsertInto("depenses", "NEW.numero_bon = 'BAD'");
    EXPECT_THROW(
        depenses.replaceAll({depense(1, "NEW3"), depense(1, "BAD")}, {.where = "company_id = ?", .values = {1}}),
        SQLite::Exception);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"OTHER", "NEW1", "NEW2"}));
}

TEST_F(FamilyStoreTest, UpsertByServerIdKeepsLocalIdsAndInsertsTheRest) {
    const int64_t mine = clients.insert(client(1, "Ana", 1, "S1"));
    // Carries the same server id as the row above in another company: the merge key is the pair of
    // server id and company.
    const int64_t theirs = clients.insert(client(2, "Zoe", 1, "S1"));

    clients.upsertByKey({client(1, "Ana-Maria", 1, "S1"), client(1, "Bea", 1, "S2"), client(1, "NoKey", 1)});
    clients.upsertByKey({client(1, "NoKey", 1)});

    EXPECT_EQ((*clients.findById(mine))["first_name"], "Ana-Maria");
    EXPECT_EQ((*clients.findById(theirs))["first_name"], "Zoe");
    EXPECT_EQ(clients.list(1).size(), 4u); // Ana-Maria, Bea and NoKey twice: a NULL key never matches
    // S2 matched no stored row, so the merge inserted it, and did so once.
    EXPECT_EQ(clients.count({.where = "sync_id = 'S2'"}), 1);

    failInsertInto("clients", "NEW.first_name = 'BAD'");
    // The update of the S1 row comes before the failing insertion, so the old name below shows
    // that a merge is kept whole or not at all.
    EXPECT_THROW(clients.upsertByKey({client(1, "Changed", 1, "S1"), client(1, "BAD", 1, "S9")}), SQLite::Exception);
    EXPECT_EQ((*clients.findById(mine))["first_name"], "Ana-Maria");
}

// A merge of many rows finds its rows through the keys read once; it must find exactly what one
// `sync_id = ? AND company_id = ?` per row finds, whatever form the server gave the keys in.
TEST_F(FamilyStoreTest, AMergeOfManyRowsMatchesWhatTheStatementMatches) {
    // Puts a company id of another JSON type into the row, which the builder's integer parameter
    // does not allow.
    const auto withCompany = [](Json row, Json company) {
        row["company_id"] = std::move(company);
        return row;
    };
    const std::vector<Json> batch{
        client(1, "int", 1, 12),          // an integer against the stored text "12"
        client(1, "text", 1, "12"),       // the same key again: the row found is the same one
        client(1, "padded", 1, "012"),    // another text: a new row
        client(1, "S1", 1, "S1"),
        withCompany(client(0, "companyText", 1, "S2"), "1"),   // a numeric text in the INTEGER column
        withCompany(client(0, "companyReal", 1, "S3"), 1.0),   // a real equal to the stored integer
        client(2, "otherCompany", 1, "S1"),
        client(1, "noKey", 1),
        client(1, "fresh", 1, "NEW"),
        client(1, "freshAgain", 1, "NEW"),  // inserted by this run, found by its next row
        client(1, "bool", 1, true),         // bound as 1: the stored text "1"
        client(1, "real", 1, 7.5),
    };
    // Runs a merge on an identical starting table and returns the result as comparable rows. The
    // ids are part of the comparison, so a merge that inserted in another order would show.
    const auto seedAndRun = [&](const std::function<void()>& merge) {
        service.database().exec("DELETE FROM clients");
        // SQLite keeps the last automatic id in this table even after the rows are deleted.
        // Without the reset the second run would number its rows higher and the two results would
        // differ.
        service.database().exec("DELETE FROM sqlite_sequence WHERE name = 'clients'");
        // The seeds take ids 1 to 7 in this order, which the indexes checked at the end rely on.
        for (Json seed : {client(1, "seed12", 1, "12"), client(1, "seedS1", 1, "S1"), client(1, "seedS2", 1, "S2"),
                          client(1, "seedS3", 1, "S3"), client(1, "seed1", 1, "1"), client(1, "seed7.5", 1, "7.5"),
                          client(3, "seedOther", 1, "S1")})
            clients.insert(seed);
        merge();
        Json rows = Json::array();
        for (const Json& r : clients.select({.orderBy = "id", .excludePendingDelete = false}))
            rows.push_back({r["id"], r["first_name"], r["sync_id"], r["company_id"]});
        return rows;
    };
    // The reference: with one row per call, each row sees what the earlier ones wrote.
    const Json oneByOne = seedAndRun([&] {
        for (const Json& row : batch) clients.upsertByKey({row});
    });
    const Json together = seedAndRun([&] { clients.upsertByKey(batch); });
    EXPECT_EQ(together, oneByOne) << together.dump(1);
    // And what that is: the seeds kept their ids, each key matched once.
    EXPECT_EQ(together.size(), 11u) << together.dump(1);
    // The 11 rows are the 7 seeds plus "012", company 2's S1, the row without a key and NEW. Seed
    // "12" was matched twice and keeps the later name.
    EXPECT_EQ(together[0][1], "text");
    // Index 4 is the seed whose key is the text "1", reached through the boolean.
    EXPECT_EQ(together[4][1], "bool");
}

// A writer's update of a row only where it differs: a column an index holds is set only when it
// changes (an UPDATE that names it rewrites its index entries, seen here by a trigger on those
// columns), and the ignored columns are written along with any change.
struct ChangedCase {
    const char* name;
    Json changes;               // over the stored pupil
    // A difference in these columns alone does not cause a write.
    std::vector<std::string> ignored;
    bool stored;                // the changes are what the row holds after
    int rowWrites;              // statements that wrote the row
    int indexedWrites;          // of them, those naming an indexed column
};

// BothChanged needs two statements, one for nom and one for the indexed columns, hence 2 and 1. In
// the last case created_at travels with company_id in a single statement, hence 1 and 1.
const ChangedCase kChangedCases[] = {
    {"Unchanged", Json::object(), {}, true, 0, 0},
    {"OtherColumnChanged", {{"nom", "Kabila Ruth"}}, {}, true, 1, 0},
    {"IndexedColumnChanged", {{"succursale_id", 4}}, {}, true, 1, 1},
    {"BothChanged", {{"nom", "Kabila Ruth"}, {"is_synced", 0}, {"pending_action", "update"}}, {}, true, 2, 1},
    {"OnlyAnIgnoredColumnDiffers", {{"created_at", "2025-03-07T10:00:00.000"}}, {"created_at"}, false, 0, 0},
    {"IgnoredWrittenWithAnIndexedChange", {{"created_at", "2025-03-07T10:00:00.000"}, {"company_id", 2}}, {"created_at"},
     true, 1, 1},
};

class UpdateIfChangedTest : public StoreTest, public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(UpdateIfChangedTest, WritesOnlyWhatDiffers) {
    const ChangedCase& c = GetParam();
    FamilyStore students(service, "students", SyncKind::PendingAction);
    const Json pupil{{"nom", "Kabila"}, {"postnom", nullptr}, {"sexe", "F"}, {"succursale_id", 3}, {"company_id", 1},
                     {"is_synced", 1}, {"pending_action", nullptr}, {"created_at", "2024-09-02T08:00:00.000"}};
    const int64_t id = students.insert(pupil);
    // An identical second row, so the same writer can run the same comparison and take its kept
    // statements again.
    const int64_t other = students.insert(pupil);
    // The first trigger logs a 0 for each update of a row. The second logs a 1 only when the
    // UPDATE names an indexed column, which SQLite decides by the column list and not by whether
    // the value changed.
    db().exec("CREATE TEMP TABLE writes (id INTEGER, indexed INTEGER)");
    db().exec("CREATE TEMP TRIGGER written AFTER UPDATE ON students BEGIN INSERT INTO writes VALUES (NEW.id, 0); END");
    db().exec("CREATE TEMP TRIGGER indexed AFTER UPDATE OF succursale_id, company_id, is_synced, pending_action ON "
              "students BEGIN INSERT INTO writes VALUES (NEW.id, 1); END");
    Json row = pupil;
    for (auto it = c.changes.begin(); it != c.changes.end(); ++it) row[it.key()] = it.value();

    FamilyStore::Writer writer = students.writer();
    // The result counts the row and not the statements: BothChanged writes twice and still returns
    // 1.
    EXPECT_EQ(writer.updateIfChanged(id, row, std::nullopt, c.ignored), c.rowWrites > 0 ? 1 : 0);
    // The writer's statements are kept: a second row of the same keys takes them again.
    EXPECT_EQ(writer.updateIfChanged(other, row, std::nullopt, c.ignored), c.rowWrites > 0 ? 1 : 0);

    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM writes WHERE id = ? AND indexed = 0", {id})["n"], c.rowWrites);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM writes WHERE id = ? AND indexed = 1", {id})["n"], c.indexedWrites);
    // When stored is false the row must equal the original pupil, so an ignored column that
    // differed alone keeps its old value.
    for (const int64_t written : {id, other}) {
        const Json now = one("SELECT * FROM students WHERE id = ?", {written});
        for (auto it = pupil.begin(); it != pupil.end(); ++it)
            EXPECT_EQ(now[it.key()], (c.stored ? row : pupil)[it.key()]) << it.key();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateIfChangedTest, ::testing::ValuesIn(kChangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
