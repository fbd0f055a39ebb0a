/*
 * Exercises the rule that pairs a row whose create got no answer with the records a fetch lists.
 * Most tests put a row in doubt with a first attempt and an unknown outcome, hand made-up records
 * to reconcileFetched, then read the row's sync_id, its conflict and its place among the unknown
 * outcomes. One matching record is adopted and two make a conflict, which the record's
 * client_uuid, the user's choice or a resend then ends. An adopted record stays claimed, so the
 * order of calls within a test matters. The first and last tests check the compared keys
 * themselves.
 */
#include "sync_fixture.h"

#include "services/database/sync_keys.h"
#include "services/sync/conflict_settlement.h"
#include "services/sync/families/staff_sync.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/sector_frame.h"

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::Key;

// ---- key values ---------------------------------------------------------------------------------

TEST(KeyValueTest, EachKindComparesValuesAsWhatTheyAre) {
    // Each case puts two spellings through the same kind; `same` says whether their normalized
    // values must be equal. The pairs sit on both sides of the precision: 1111.004 and 1111 are
    // one amount, 1111.01 and 1111 are two.
    const struct {
        const char* name;
        Key kind;
        Json ours, theirs;
        bool same;
    } cases[] = {
        {"a real and the server's integer", Key::Money, 5000.0, 5000, true},
        {"a number written as text", Key::Money, 1111.0, "1111.00", true},
        {"to the cent", Key::Money, 1111.004, 1111, true},
        {"a cent apart", Key::Money, 1111.01, 1111, false},
        {"a quantity to the thousandth", Key::Number, 1.5, "1.500", true},
        {"quantities apart", Key::Number, 1.5, 1.501, false},
        {"case, accents and spaces aside", Key::Text, " Élève  KABILA ", "eleve kabila", true},
        {"other letters", Key::Text, "Kabila", "Kabala", false},
        {"a day in any form", Key::Day, "2025-03-07T23:10:00.000", "2025-03-07 08:00:00", true},
        {"the day before", Key::Day, "2025-03-07T00:10:00.000", "2025-03-06 23:59:59", false},
        {"to the second in the server's form", Key::DateTime, "2025-03-07T10:00:00.123", "2025-03-07 10:00:00", true},
        {"a second apart", Key::DateTime, "2025-03-07T10:00:01.000", "2025-03-07 10:00:00", false},
        {"an id as number or text", Key::Reference, 12, "12", true},
        {"an id as a real", Key::Reference, 12.0, 12, true},
        {"other ids", Key::Reference, 12, 21, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync::keyValue(c.kind, c.ours) == sync::keyValue(c.kind, c.theirs), c.same) << c.name;
    // A missing amount and a text that is no number both give an empty value, so neither passes
    // for an amount of zero.
    EXPECT_TRUE(sync::keyValue(Key::Money, Json()).isEmpty());
    EXPECT_TRUE(sync::keyValue(Key::Money, "abc").isEmpty());
}

// ---- the rule -----------------------------------------------------------------------------------

// Tenants created here whose create had no answer, against the records a fetch lists.
class ReconcilerTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        // The reconciler is built by hand for the tenants table, so these tests depend on the
        // general rule and not on what the real family declares.
        reconciler.table = "locataires";
        // Both parts compare as text, which is why the local 'Mbala', 'Awa' meets the server's
        // 'MBALA', 'awa' in the default record.
        reconciler.keys = {{.parts = {{Key::Text, "nom"}, {Key::Text, "prenom"}},
                            .rowSql = "SELECT nom, prenom FROM locataires WHERE id = ?"}};
        // Names the record's field that says when the server stored it; it is weighed against the
        // time of the row's first attempt.
        reconciler.storedAt = "created_at";
        // Writes just the row's own columns. The unknown outcome and the conflict are not touched
        // here, yet the tests find them gone after an adoption: clearing them is the reconciler's
        // part, not the callback's.
        reconciler.adopt = [this](int64_t rowId, const QString& serverId, const Json&, int64_t) {
            exec("UPDATE locataires SET sync_id = ?, is_synced = 1, pending_action = NULL WHERE id = ?",
                 {serverId.toStdString(), rowId});
        };
    }
    // A tenant whose create went out at the clock's time and got no answer.
    int64_t uncertainTenant(const char* nom = "Mbala") {
        // The row starts as a screen leaves a new tenant: no sync_id, not synced, a create
        // pending.
        exec("INSERT INTO locataires (nom, prenom, telephone, company_id, is_synced, pending_action) VALUES (?, 'Awa', '0810', 1, 0, 'create')",
             {nom});
        const int64_t id = one("SELECT MAX(id) AS id FROM locataires")["id"].get<int64_t>();
        // The attempt leaves two facts the rule uses later: the clock's time, which bounds how old
        // a matching record may be, and the sender's name, which counts once a key has a sender
        // part. A test that needs another time must set the clock before this call.
        keys.markAttempt("locataires", id, Clock::now().toIso(), QStringLiteral("admin"));
        keys.markOutcomeUnknown("locataires", id);
        return id;
    }
    static Json record(int id, const char* nom = "MBALA", const char* at = "2025-03-07 10:00:05") {
        return {{"id", id}, {"nom", nom}, {"prenom", "awa"}, {"created_at", at}};
    }
    // Null as long as no record was adopted. The id comes back as text, "5" and not 5, because
    // adopt binds a string.
    Json syncIdOf(int64_t row) { return one("SELECT sync_id FROM locataires WHERE id = ?", {row})["sync_id"]; }

    // Left mutable so that a test can extend the key for itself, as the sender test does.
    sync::Reconciler reconciler;
    const SyncKeys keys{service};
};

TEST_F(ReconcilerTest, TheOneCandidateIsAdoptedAndNeverSettlesAnotherRowAgain) {
    const int64_t first = uncertainTenant();
    // One record matches by name and by time, so it is adopted without any client_uuid to confirm
    // it.
    sync::reconcileFetched(reconciler, Json::array({record(5)}), 1);
    EXPECT_EQ(syncIdOf(first), "5");
    EXPECT_TRUE(keys.unknownOutcomes("locataires").empty());

    // The row goes away here; its record stays claimed, through a restart too.
    exec("DELETE FROM locataires WHERE id = ?", {first});
    // Both resets are needed to stand for a restart: the service and the run's state are dropped,
    // so the claim on record 5 has to come from what was stored.
    SyncService::resetForTests();
    sync::resetRunState();
    // Same name and same attempt as the deleted row: without the claim, record 5 would be adopted
    // a second time.
    const int64_t twin = uncertainTenant();
    sync::reconcileFetched(reconciler, Json::array({record(5)}), 1);
    EXPECT_TRUE(syncIdOf(twin).is_null()) << "no candidate: the row goes again";
    // Zero candidates is no conflict. The row just stays in doubt, as the next check shows.
    EXPECT_FALSE(keys.conflictOf("locataires", twin));
    EXPECT_EQ(keys.unknownOutcomes("locataires").count(twin), 1u);
}

TEST_F(ReconcilerTest, TwoCandidatesMakeAConflictUntilTheServerShowsWhichIsOurs) {
    const int64_t row = uncertainTenant();
    sync::reconcileFetched(reconciler, Json::array({record(5), record(6)}), 1);
    EXPECT_TRUE(syncIdOf(row).is_null()) << "nothing is guessed";
    EXPECT_EQ(keys.conflictOf("locataires", row), sync::conflictMessage());

    // The record now carries the row's own key. That outweighs the name, which records 5 and 6
    // still share, and ends the conflict with no word from the user.
    Json six = record(6);
    six["client_uuid"] = keys.keyOf("locataires", row)->toStdString();
    sync::reconcileFetched(reconciler, Json::array({record(5), six}), 1);
    EXPECT_EQ(syncIdOf(row), "6");
    EXPECT_FALSE(keys.conflictOf("locataires", row));
}

TEST_F(ReconcilerTest, TheRecordsARowInDoubtMayBeAreHeldFromTheFiguresUntilItIsSettled) {
    const int64_t row = uncertainTenant();
    const Json other = record(7, "Kasa");
    sync::reconcileFetched(reconciler, Json::array({record(5), record(6), other}), 1);
    // One flag per record, in the order given: 5 and 6 may each be the row's, while 7 has another
    // name. withoutHeld drops the flagged ones and keeps the rest.
    EXPECT_EQ(sync::heldInDoubt(reconciler, Json::array({record(5), record(6), other})),
              (std::vector<bool>{true, true, false}));
    EXPECT_EQ(sync::withoutHeld(reconciler, Json::array({record(5), record(6), other})), Json::array({other}));

    Json six = record(6);
    six["client_uuid"] = keys.keyOf("locataires", row)->toStdString();
    sync::reconcileFetched(reconciler, Json::array({record(5), six, other}), 1);
    // Record 5 is released too, though its name still matches: no row in doubt is left that it
    // could belong to.
    EXPECT_EQ(sync::heldInDoubt(reconciler, Json::array({record(5), six, other})),
              (std::vector<bool>{false, false, false}))
        << "settled: the other is another's, ours is claimed";
}

TEST_F(ReconcilerTest, ARecordStoredBeforeTheRowFirstWentOutIsAnotherOne) {
    // The cases place the margin between 9 and 11 minutes before the send: 09:51 passes for a row
    // sent at 10:00, 09:49 does not. For a row sent at 00:05 the same margin reaches back to about
    // 23:55 the day before, so a bare "2025-03-06" is accepted there and refused at 10:00.
    const DateTime ten = DateTime::local(2025, 3, 7, 10, 0, 0);
    const struct {
        const char* storedAt;
        bool adopted;
        DateTime sentAt;
    } cases[] = {
        {"2025-03-07 09:49:00", false, ten}, // 11 min before: beyond the clock margin
        {"2025-03-07 09:51:00", true, ten},  // within it
        {"2025-03-07 10:03:00", true, ten},
        // A day alone is no midnight: stored that day, at an hour it does not say.
        {"2025-03-07", true, ten},
        {"2025-03-06", false, ten},
        {"2025-03-06", true, DateTime::local(2025, 3, 7, 0, 5, 0)}, // the margin reaches the day before
        {"2025-03-07", true, DateTime::local(2025, 3, 7, 23, 55, 0)},
    };
    // Grows with each case, because an adopted record stays claimed even after its row is deleted;
    // a reused id would find no candidate.
    int id = 10;
    for (const auto& c : cases) {
        // Must come before uncertainTenant, which stamps the clock's time as the first attempt.
        clock.set(c.sentAt);
        const int64_t row = uncertainTenant();
        sync::reconcileFetched(reconciler, Json::array({record(++id, "Mbala", c.storedAt)}), 1);
        EXPECT_EQ(!syncIdOf(row).is_null(), c.adopted) << c.storedAt;
        // A refused case leaves its row in doubt under the same name; it has to go, or it would
        // compete for the next case's record.
        exec("DELETE FROM locataires");
    }
}

TEST_F(ReconcilerTest, AConflictKeepsItsCandidatesForTheUser) {
    const int64_t row = uncertainTenant();
    sync::reconcileFetched(reconciler, Json::array({record(5, "MBALA", "2025-03-07 10:00:05"), record(7, "Kasa"),
                                                    record(6, "mbala", "2025-03-07 10:00:09")}),
                           1);
    const std::vector<sync::Candidate> candidates = sync::conflictCandidates("locataires", row);
    // Record 7 was listed between the two but has another name, so it is no candidate. The assert
    // stops the test before the indexes below could run past the end.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].serverId, "5");
    EXPECT_EQ(candidates[0].storedAt, "2025-03-07 10:00:05");
    EXPECT_EQ(candidates[1].serverId, "6");

    // Settled by the server's own word: the candidates go with the conflict.
    Json six = record(6);
    six["client_uuid"] = keys.keyOf("locataires", row)->toStdString();
    sync::reconcileFetched(reconciler, Json::array({record(5), six}), 1);
    EXPECT_TRUE(sync::conflictCandidates("locataires", row).empty());
}

// The user's word on a row in conflict: one of its candidates, or none of the server's.
TEST_F(ReconcilerTest, TheUserPointsAtTheRowsRecordWhichNoOtherRowMayTakeThen) {
    // Two rows with the same key, so each of the two records is a candidate for both rows and
    // neither row can be settled by name.
    const int64_t first = uncertainTenant();
    const int64_t second = uncertainTenant();
    const Json both = Json::array({record(5), record(6)});
    sync::reconcileFetched(reconciler, both, 1);
    ASSERT_TRUE(keys.conflictOf("locataires", first));
    ASSERT_TRUE(keys.conflictOf("locataires", second));

    // Id 9 was not kept among the row's candidates: the choice is refused and the row stays as it
    // was.
    EXPECT_EQ(sync::settleConflictWith("locataires", first, QStringLiteral("9")), sync::Settlement::notCandidate);
    EXPECT_TRUE(syncIdOf(first).is_null());

    // A valid choice does all that an adoption does: it writes the server id, claims the record,
    // and clears both the conflict and the unknown outcome.
    EXPECT_EQ(sync::settleConflictWith("locataires", first, QStringLiteral("6")), sync::Settlement::settled);
    EXPECT_EQ(syncIdOf(first), "6");
    EXPECT_TRUE(sync::claims::isClaimed("locataires", QStringLiteral("6")));
    EXPECT_FALSE(keys.conflictOf("locataires", first));
    EXPECT_EQ(keys.unknownOutcomes("locataires").count(first), 0u);

    // The other row kept the same two candidates: the one taken is no longer its to take.
    EXPECT_EQ(sync::settleConflictWith("locataires", second, QStringLiteral("6")), sync::Settlement::claimed);
    EXPECT_TRUE(syncIdOf(second).is_null());
    // A refused choice must leave the conflict standing, or the row would lose its way to be
    // settled.
    EXPECT_TRUE(keys.conflictOf("locataires", second));
    // The next fetch sees one candidate left for it, and it takes it.
    sync::reconcileFetched(reconciler, both, 1);
    // The same two records as before, but 6 is now claimed by the first row, which leaves 5 as the
    // single candidate.
    EXPECT_EQ(syncIdOf(second), "5");
    EXPECT_EQ(sync::settleConflictWith("locataires", second, QStringLiteral("5")), sync::Settlement::notCandidate)
        << "settled already";
}

TEST_F(ReconcilerTest, ARowSentAgainIsANewCreateWithItsSameKey) {
    const int64_t row = uncertainTenant();
    // Copied before the resend, to be compared with the key the row holds afterwards.
    const QString key = *keys.keyOf("locataires", row);
    // Being in doubt is not enough to resend: with no conflict recorded the call returns false and
    // the doubt stays.
    EXPECT_FALSE(sync::resendConflicted("locataires", row)) << "in doubt, yet no conflict: the rule decides";
    EXPECT_EQ(keys.unknownOutcomes("locataires").count(row), 1u);

    sync::reconcileFetched(reconciler, Json::array({record(5), record(6)}), 1);
    EXPECT_TRUE(sync::resendConflicted("locataires", row));
    EXPECT_FALSE(keys.conflictOf("locataires", row));
    EXPECT_TRUE(keys.unknownOutcomes("locataires").empty());
    // The old attempt time has to go with the doubt, since it sets how old a matching record may
    // be; the next send starts a new bound.
    EXPECT_FALSE(keys.firstAttemptOf("locataires", row)) << "its next send is its first attempt";
    EXPECT_FALSE(keys.senderOf("locataires", row)) << "and whoever sends it then its sender";
    // The key outlives the resend, so a record that carries it as client_uuid can still be told as
    // this row's.
    EXPECT_EQ(keys.keyOf("locataires", row), key);
    // The candidates went with the conflict, so a late choice finds none, and the refused call
    // must not leave a claim on record 5.
    EXPECT_EQ(sync::settleConflictWith("locataires", row, QStringLiteral("5")), sync::Settlement::notCandidate);
    EXPECT_FALSE(sync::claims::isClaimed("locataires", QStringLiteral("5")));
}

// A row in doubt is its sender's, whoever is signed in when the records are read: a record naming
// another user is not its own; one naming nobody may be anyone's.
TEST_F(ReconcilerTest, ARowInDoubtIsItsSendersWhoeverIsSignedInSince) {
    // The part is added without a new column in rowSql: the row's side of it is the sender noted
    // with the attempt, here 'admin', which meets "ADMIN" as text.
    reconciler.keys.front().parts.push_back(sync::SectorFrame::senderPart("agent_nom"));
    // Someone else is signed in before the records are read. If the rule used the current user in
    // place of the sender, the first two cases would turn round.
    signInAs(QStringLiteral("tok-desk-2"), QStringLiteral("Bea Mbuyi"), 8);
    const struct {
        const char* nom;
        Json agent; // null: the record names nobody
        bool adopted;
    } cases[] = {
        {"Mbala", "ADMIN", true},
        {"Nzuzi", "Bea Mbuyi", false},
        {"Kalala", nullptr, true},
        {"Tshala", "", true},
    };
    int id = 20;
    // Each case has its own name, so the row that stays in doubt cannot match a later case's
    // record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        const int64_t row = uncertainTenant(c.nom);
        Json theirs = record(++id, c.nom);
        // Null leaves the field out altogether, while the last case sends it empty; both count as
        // naming nobody.
        if (!c.agent.is_null()) theirs["agent_nom"] = c.agent;
        sync::reconcileFetched(reconciler, Json::array({theirs}), 1);
        EXPECT_EQ(syncIdOf(row), c.adopted ? Json(std::to_string(id)) : Json());
        EXPECT_EQ(keys.unknownOutcomes("locataires").count(row), c.adopted ? 0u : 1u);
    }
}

TEST_F(ReconcilerTest, ARowInConflictIsHeldBackByItsPush) {
    // At this point the row is in doubt but in no conflict: that arises during the push itself,
    // from the fetch declared below.
    const int64_t row = uncertainTenant();
    // The family's fetch lists two records of the row's key.
    sync::registerFamily(sync::Family::locataires,
                         {.name = QStringLiteral("locataires"), .push = [this] {
                              sync::PushDeclaration<int64_t> decl;
                              decl.family = sync::Family::locataires;
                              decl.table = "locataires";
                              // Lists the row by its pending action alone, conflict or not, so
                              // holding it back is left to the push.
                              decl.pending = [this](int64_t) {
                                  std::vector<int64_t> ids;
                                  for (const Json& r : rows("SELECT id FROM locataires WHERE pending_action IS NOT NULL"))
                                      ids.push_back(r["id"].get<int64_t>());
                                  return ids;
                              };
                              decl.rowId = [](const int64_t& id) { return std::optional<int64_t>(id); };
                              decl.isCreate = [](const int64_t&) { return true; };
                              decl.name = [](const int64_t&) { return QStringLiteral("Locataire Mbala"); };
                              // A complete, sendable request: if the row were not held back, the
                              // server would count a call to this endpoint.
                              decl.request = [](const int64_t&, int64_t) {
                                  sync::Call call;
                                  call.method = http::Method::Post;
                                  call.endpoint = QStringLiteral("locataires.php");
                                  call.body = Json{{"action", "create"}};
                                  return sync::Prepared::send(std::move(call));
                              };
                              decl.read = [](const int64_t&, const sync::Reply&, int64_t) { return sync::Outcome::accepted; };
                              decl.failureLine = [](const int64_t&, const QString&) { return QString(); };
                              return sync::push(std::move(decl));
                          },
                          .fetch = [this](sync::FetchArgs) -> QCoro::Task<void> {
                              // Two records match the row, so reading them puts it in conflict.
                              // The test thus needs the push to read the family's records before
                              // it sends a row in doubt.
                              sync::reconcileFetched(reconciler, Json::array({record(5), record(6)}), 1);
                              co_return;
                          }});

    runTask(sync::pushFamily(sync::Family::locataires), 5s);

    // Three effects are checked together: nothing was sent, the log tells the user why the row
    // waits, and the conflict is still recorded.
    EXPECT_EQ(server->count(QStringLiteral("locataires.php")), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⚠️ Locataire Mbala en attente : plusieurs enregistrements du serveur lui correspondent")));
    EXPECT_EQ(keys.conflictOf("locataires", row), sync::conflictMessage());
}

// ---- a declared key -----------------------------------------------------------------------------

// A punch's key names its employee as the server knows it: a punch of an employee the server does
// not know yet has none (the server's records name that employee by an id we cannot know), and a
// punch of nobody compares with the records that name nobody.
TEST_F(SyncTest, APunchsKeyNamesItsEmployeeByItsServerId) {
    // Three states of an employee's server id: '21', null and an empty text. The last must count
    // as having none, or its punches would get a key that names no real employee.
    exec("INSERT INTO employes (id, first_name, last_name, poste, date_embauche, company_id, sync_id) VALUES "
         "(1, 'Ruth', 'Mbala', 'Caissière', '2024-01-15', 1, '21'), (2, 'Awa', 'Kanku', 'Caissière', '2024-01-15', 1, NULL), "
         "(3, 'Jean', 'Ilunga', 'Caissière', '2024-01-15', 1, '')");
    // Written the local way, with a T and milliseconds; the record below has the server's form of
    // the same second, and the two must give one key.
    const Json moment = "2025-03-07T08:01:02.000";
    const struct {
        const char* name;
        Json employe;
        // Three meanings in one field: nullopt expects no key at all, a null Json expects a key
        // that names nobody, and a value is the server id the record must carry.
        std::optional<Json> serverEmploye; // the record that is the punch's; none: the punch has no key
    } cases[] = {
        {"an employee on the server", 1, Json(21)},
        {"an employee not pushed yet", 2, std::nullopt},
        {"an employee with an empty server id", 3, std::nullopt},
        {"nobody", Json(), Json()},
    };
    // Here the family's own declaration is tested, not one built for the test.
    const sync::Reconciler& r = sync::StaffSync::pointageReconciler();
    for (const auto& c : cases) {
        exec("INSERT INTO pointages (user_id, employe_id, company_id, succursale_id, type, methode, date_pointage, is_synced, "
             "pending_action) VALUES (7, ?, 1, 3, 'entree', 'visage', ?, 0, 'create')",
             {c.employe, moment});
        const int64_t row = one("SELECT MAX(id) AS id FROM pointages")["id"].get<int64_t>();
        const std::optional<QString> key = sync::rowKey(r, row);
        // Asserted, not merely expected: past this line a key implies that serverEmploye holds a
        // value, which the code below dereferences.
        ASSERT_EQ(key.has_value(), c.serverEmploye.has_value()) << c.name;
        if (!key) continue;
        Json record = {{"id", 90}, {"type", "entree"}, {"date_pointage", "2025-03-07 08:01:02"}};
        if (!c.serverEmploye->is_null()) record["employe_id"] = *c.serverEmploye;
        EXPECT_EQ(sync::recordKeys(r, record), std::vector<QString>{*key}) << c.name;
        // Overwrites 21 in the first case and adds an employee in the case of nobody; in both the
        // record must stop matching, which proves the employee is part of the key.
        record["employe_id"] = 22;
        EXPECT_NE(sync::recordKeys(r, record), std::vector<QString>{*key}) << c.name << ": another employee";
    }
}

} // namespace
} // namespace kesoru::test
