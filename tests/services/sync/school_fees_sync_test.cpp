#include "create_body.h"
#include "fault_cases.h"
#include "school_fixture.h"

#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/sync/sync_service.h"
#include "viewmodels/ecole_reception.h"
#include "services/sync/family.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/school_fees_sync.h"
#include "services/sync_engine.h"

#include <mutex>
#include <set>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::SchoolFeesSync;
const QString kReception = QStringLiteral("school_reception.php");
const QString kDues = QStringLiteral("school_fee_students.php");
const QString kFees = QStringLiteral("school_fees.php");
const QString kHistory = QStringLiteral("school_payments_history.php");

class SchoolFeesTest : public SchoolSyncTest {
protected:
    // The year and the pupil get server ids 21 and 41, the values expected in request bodies; the
    // members keep the local row ids, which the inserts use.
    void SetUp() override {
        SchoolSyncTest::SetUp();
        year = addYear("21");
        pupil = addStudent("Kabila", "41");
    }
    // One amount of a receipt; no fee: the general payment.
    void pay(const std::string& batch, std::optional<int64_t> fee, double montant, const std::string& devise = "CDF") {
        // Rows with the same local_batch_id form one receipt, so a second call with the same batch
        // adds an amount to it instead of starting another receipt.
        insert("pending_school_payments", {{"local_batch_id", batch}, {"student_id", pupil},
                                           {"school_fee_id", fee ? Json(*fee) : Json()}, {"montant", montant},
                                           {"devise", devise}, {"mode_paiement", "cash"}, {"succursale_id", 3},
                                           {"created_at", "2025-03-07T09:00:00.000"}});
    }
    // Counts rows, not receipts: a receipt made of a fee and a general amount counts as 2 until it
    // is settled.
    int64_t queued() { return count("pending_school_payments"); }

    int64_t year = 0, pupil = 0;
};

// One receipt as queued and the body it must produce. The rows name fees by their index in the
// test's array, while feeAmounts is keyed by server id, so index 0 appears there as "51" and index
// 1 as "52".
struct PayCase {
    const char* name;
    std::vector<std::pair<int, double>> rows; // fee index (-1: general), amount
    Json feeAmounts;
    // Without a general row the body still carries this amount and its currency, expected as 0.0
    // and "CDF".
    double general;
    const char* devise;
};

class PayBodyTest : public SchoolFeesTest, public ::testing::WithParamInterface<PayCase> {};

// Queues all the rows of the case under one batch, so a task that sent one request per row would
// fail the size check.
TEST_P(PayBodyTest, OnePayPerReceipt) {
    const PayCase& c = GetParam();
    const int64_t fees[] = {addFee("Minerval", "51", year), addFee("Examen", "52", year)};
    // Only the general row is in USD, so a general_devise of "USD" can only have come from that
    // row and not from the fee rows.
    for (const auto& [fee, amount] : c.rows)
        pay("REC-1", fee < 0 ? std::nullopt : std::optional<int64_t>(fees[fee]), amount, fee < 0 ? "USD" : "CDF");
    server->reply(QStringLiteral("POST"), kReception, FakeReply::json(ok()));

    runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer());

    const auto sent = posts(kReception);
    ASSERT_EQ(sent.size(), 1u);
    Json body = sent[0];
    // The key is no part of the case's expected body, so it is taken out before the comparison;
    // the fault tests below check it.
    body.erase("client_uuid");
    EXPECT_EQ(body, (Json{{"action", "pay"}, {"student_id", 41}, {"succursale_id", 3}, {"mode_paiement", "cash"},
                          {"fee_amounts", c.feeAmounts}, {"general_amount", c.general}, {"general_devise", c.devise}}));
    // The dumped text pins key order and number format too. In the first case fee index 1 is
    // queued first, so "52" comes before "51", and its two rows add up: 5000 + 2500 = 7500.0.
    EXPECT_EQ(body["fee_amounts"].dump(), c.feeAmounts.dump()) << "first-appearance order";
    EXPECT_EQ(queued(), 0) << "accepted: the receipt leaves the queue";
}

// CentsAddUp catches a plain sum of doubles: 0.1 + 0.2 gives 0.30000000000000004, which neither
// equals nor prints as the expected 0.3.
const PayCase kPayCases[] = {
    {"TwoFeesAndAGeneralAmount", {{1, 5000}, {0, 10000}, {-1, 20}, {1, 2500}}, Json::parse(R"({"52":7500.0,"51":10000.0})"),
     20.0, "USD"},
    {"GeneralOnly", {{-1, 30}}, Json::object(), 30.0, "USD"},
    {"NoGeneral", {{0, 15000}}, Json::parse(R"({"51":15000.0})"), 0.0, "CDF"},
    {"CentsAddUp", {{0, 0.1}, {0, 0.2}}, Json::parse(R"({"51":0.3})"), 0.0, "CDF"},
};
INSTANTIATE_TEST_SUITE_P(Receipts, PayBodyTest, ::testing::ValuesIn(kPayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three receipts stay queued for three reasons: the server refuses REC-1, the fee of REC-2 no
// longer exists here, and the fee of REC-3 has no server id yet. Only REC-1 is ever posted.
TEST_F(SchoolFeesTest, ARefusedOrWaitingReceiptStaysQueued) {
    const int64_t fee = addFee("Minerval", "51", year);
    const int64_t gone = addFee("Tenue", "53", year);
    const int64_t unsynced = addFee("Sortie", std::nullopt, year);
    pay("REC-1", fee, 1000);
    pay("REC-2", gone, 1000);
    pay("REC-3", unsynced, 1000);
    // The fee is deleted after its receipt was queued, which leaves REC-2 pointing at a row that
    // is gone.
    exec("DELETE FROM school_fees WHERE id = ?", {gone});
    server->reply(QStringLiteral("POST"), kReception, FakeReply::json({{"success", false}, {"message", "Caisse fermée"}}));

    // Two runs show that a refused receipt is tried again by the next run but not within the same
    // one: two runs, two POSTs.
    runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer());
    runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer());

    EXPECT_EQ(posts(kReception).size(), 2u) << "only the receipt whose pupil and fees the server knows, once a run";
    EXPECT_EQ(queued(), 3);
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur sync paiement école: Caisse fermée")), 2);
    EXPECT_EQ(logs.count(QStringLiteral("  ⚠️ Paiement école REC-2 en attente : élève ou frais introuvable")), 2);
    // Waiting for a fee that is still to be synced is an ordinary state, so unlike REC-2 it leaves
    // no line in the log.
    EXPECT_FALSE(logs.contains(QStringLiteral("REC-3")));
}

// A reception desk written apart: it books each "pay" as one receipt under the cashier its session
// is and lists a pupil's lines naming their cashier; told to, it answers a "pay" whose key it knows
// with the receipt it booked first, and dates its receipts by the day alone.
class ReceptionStandIn {
public:
    // The other desk's session: another cashier of the school.
    static constexpr const char* kOtherDesk = "tok-desk-2";

    ReceptionStandIn(FakeServer& server, bool honoursKeys, bool dayOnly = false) : _honours(honoursKeys), _dayOnly(dayOnly) {
        server.on(QStringLiteral("POST"), kReception, [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            // The cashier is taken from the session token in the query, not from the body, so the
            // same "pay" sent after another sign-in is booked under another name.
            book(*r.json, toStd(r.queryValue(QStringLiteral("token")).value_or(QString())));
            return FakeReply::json({{"success", true}});
        });
        // Returns every receipt whatever pupil or period is asked for, so telling them apart is
        // left to the client.
        server.on(QStringLiteral("GET"), kHistory, [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", _receipts}});
        });
    }
    // A receipt taken at the other desk.
    void bookAtTheOtherDesk(const Json& body) {
        // The bodies passed here carry no client_uuid, so they are booked even by a desk that
        // honours keys.
        std::lock_guard lock(_mutex);
        book(body, kOtherDesk);
    }
    size_t receipts() const {
        std::lock_guard lock(_mutex);
        return _receipts.size();
    }

private:
    // Callers must already hold _mutex; it is not recursive, so locking it again here would
    // deadlock. For a known key it returns without booking, and the POST handler still answers
    // success, as for the first attempt.
    void book(const Json& body, const std::string& token) {
        const std::string key = body.value("client_uuid", "");
        // An empty key never counts as known, otherwise the second receipt without a key would
        // vanish.
        if (_honours && !key.empty() && _keys.count(key)) return;
        _keys.insert(key);
        // Amounts are added whatever their currency: a 15,000 CDF fee with a 20 USD general amount
        // is listed as one receipt of 15020, and no currency is given.
        double total = body.value("general_amount", 0.0);
        for (const auto& [fee, amount] : body["fee_amounts"].items()) total += amount.get<double>();
        // The server's own cashiers, by session.
        const std::string cashier = token == toStd(kSyncToken) ? "admin" : token == kOtherDesk ? "Bea Mbuyi" : "";
        // The number comes from the size before the insertion, so the first receipt is R-1.
        _receipts.push_back({{"numero_recu", "R-" + std::to_string(_receipts.size() + 1)},
                             {"student_id", body["student_id"]}, {"montant", total},
                             {"date_paiement", _dayOnly ? "2025-03-07" : "2025-03-07 10:00:00"}, {"caissier_nom", cashier},
                             {"statut", "actif"}});
    }

    const bool _honours, _dayOnly;
    mutable std::mutex _mutex;
    std::set<std::string> _keys;
    std::vector<Json> _receipts;
};

// Each case pairs a fault with whether the desk recognises a repeated key. When it does not,
// sending a booked receipt again would book it twice, so the client has to find it in the history.
class ReceiptOverFaultsTest : public SchoolFeesTest, public ::testing::WithParamInterface<std::tuple<FaultCase, bool>> {
protected:
    void SetUp() override {
        SchoolFeesTest::SetUp();
        sync::setTimeouts(kFaultTimeouts);
    }
    void bookedOnce(bool dayOnly);
};

TEST_P(ReceiptOverFaultsTest, AReceiptWhoseReplyWasLostIsBookedOnce) { bookedOnce(false); }

// A receipt dated "2025-03-07" was booked that day, at an hour it does not say: it is no older than
// a "pay" sent at 10:00 that day, and the receipt is not sent again.
TEST_P(ReceiptOverFaultsTest, AReceiptDatedByItsDayAloneIsFoundNotBookedAgain) { bookedOnce(true); }

// Sends one receipt of two rows through the fault. It must end up booked exactly once, whether the
// fault struck before or after the desk stored it.
void ReceiptOverFaultsTest::bookedOnce(bool dayOnly) {
    const auto& [fault, honours] = GetParam();
    ReceptionStandIn desk(*server, honours, dayOnly);
    const int64_t fee = addFee("Minerval", "51", year);
    pay("REC-1", fee, 15000);
    pay("REC-1", std::nullopt, 20, "USD");
    server->fault(QStringLiteral("POST"), kReception, fault.fault);

    // The loop stops once the queue is empty. The limit of four runs makes a receipt that never
    // settles fail the check below instead of looping forever.
    for (int run = 0; run < 4 && queued() > 0; ++run) runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer(), 10s);

    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(desk.receipts(), 1u);
    std::set<std::string> keys;
    // A request without a key adds an empty string, so a single entry that is not empty proves
    // that all attempts carried the same real key.
    for (const RecordedRequest& r : server->requests(kReception)) keys.insert(r.json->value("client_uuid", ""));
    EXPECT_EQ(keys.size(), 1u) << "every attempt of the receipt carries its one key";
    EXPECT_FALSE(keys.count(""));
}

// Another cashier signs in on this till while a receipt is in doubt: the receipt stays its sender's.
// Stored, the desk's receipt (under the first cashier) settles it and nothing goes again; not
// stored, it goes again under the new cashier, whose reply is lost too, and that receipt settles it.
TEST_P(ReceiptOverFaultsTest, AReceiptInDoubtStaysItsSendersWhenAnotherCashierSignsIn) {
    const auto& [fault, honours] = GetParam();
    // With these three faults the desk has booked the receipt although the client got no good
    // answer; with the others nothing was booked and the receipt has to be sent again.
    const bool storedFirst = fault.fault == Fault::dropAfterStore || fault.fault == Fault::timeoutAfterStore ||
                             fault.fault == Fault::errorAfterStore;
    ReceptionStandIn desk(*server, honours);
    pay("REC-1", addFee("Minerval", "51", year), 15000);
    server->fault(QStringLiteral("POST"), kReception, fault.fault);
    runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer(), 10s);
    // The receipt must still be in doubt when the cashier changes, or the rest of the test would
    // prove nothing.
    ASSERT_EQ(queued(), 1);

    // The token and the name must match the pair used in ReceptionStandIn::book, so that receipts
    // sent from now on are listed under the cashier who is signed in here.
    signInAs(QString::fromLatin1(ReceptionStandIn::kOtherDesk), QStringLiteral("Bea Mbuyi"), 8);
    // If the desk already holds the receipt, no further POST is made and this fault never strikes,
    // which leaves one request in total. Otherwise it hits the second "pay", which is booked while
    // its reply is lost, making two.
    server->fault(QStringLiteral("POST"), kReception, Fault::dropAfterStore);
    for (int run = 0; run < 4 && queued() > 0; ++run) runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer(), 10s);

    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(desk.receipts(), 1u) << "15,000 FC collected once, booked once";
    EXPECT_EQ(server->requests(kReception).size(), storedFirst ? 1u : 2u);
}

// Two equal receipts of one pupil, the first "pay" dropped before the desk handles it: the other,
// booked, is no proof of it, whether it was queued here too or taken by another cashier.
struct ReceiptTwinsCase {
    const char* name;
    // When true, the twin is already on the server before the first run; when false, it waits in
    // this queue as REC-2.
    bool atTheOtherDesk;
};

class ReceiptTwinsTest : public SchoolFeesTest, public ::testing::WithParamInterface<std::tuple<ReceiptTwinsCase, bool>> {
protected:
    void SetUp() override {
        SchoolFeesTest::SetUp();
        sync::setTimeouts(kFaultTimeouts);
    }
};

// Pupil and amount are the same in both receipts, so they cannot tell the twins apart. The client
// must also consider the cashier, and whether a listed receipt already settles another queued one.
TEST_P(ReceiptTwinsTest, TheDroppedTwinIsBookedToo) {
    const auto& [twins, honours] = GetParam();
    ReceptionStandIn desk(*server, honours);
    const int64_t fee = addFee("Minerval", "51", year);
    pay("REC-1", fee, 20000);
    if (twins.atTheOtherDesk)
        desk.bookAtTheOtherDesk({{"action", "pay"}, {"student_id", 41}, {"succursale_id", 3},
                                 {"fee_amounts", {{"51", 20000}}}, {"general_amount", 0}});
    else
        pay("REC-2", fee, 20000);
    // The dropped "pay" never reaches the desk's books, so the only receipt listed afterwards is
    // the twin.
    server->fault(QStringLiteral("POST"), kReception, Fault::dropBeforeStore);

    for (int run = 0; run < 4 && queued() > 0; ++run) runTask(SchoolFeesSync::_syncPendingSchoolPaymentsToServer(), 10s);

    EXPECT_EQ(queued(), 0);
    // One receipt would mean the twin was taken as proof of the dropped one; three would mean a
    // booked receipt was sent again.
    EXPECT_EQ(desk.receipts(), 2u) << "20,000 FC collected twice, booked twice";
}

const ReceiptTwinsCase kReceiptTwins[] = {{"BothHere", false}, {"ByAnotherCashier", true}};

INSTANTIATE_TEST_SUITE_P(Twins, ReceiptTwinsTest, ::testing::Combine(::testing::ValuesIn(kReceiptTwins), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores, so both halves of the parameter go into the name.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

// Every fault runs twice, against a desk that ignores keys and one that honours them, for each
// TEST_P of the fixture.
INSTANTIATE_TEST_SUITE_P(Faults, ReceiptOverFaultsTest, ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

// A school's cashier written apart: it keeps one pupil's assignment of a 150,000 FC fee and the
// receipts it booked, and writes its own receipt numbers, whole amounts and dates.
class BursarStandIn {
public:
    // The three handlers share _paid and _receipts under one lock, so a "pay" shows in the balance
    // and in the history together. They capture this, so the object must outlive the requests.
    explicit BursarStandIn(FakeServer& server) {
        server.on(QStringLiteral("POST"), kReception, [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            // Any other action is refused and leaves the balance and the receipts unchanged.
            if (r.json->value("action", "") != "pay") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
            int64_t total = 0;
            // The cast drops any fraction, and only fee amounts are counted; the general amount is
            // not read.
            for (const auto& [fee, amount] : (*r.json)["fee_amounts"].items()) total += int64_t(amount.get<double>());
            _paid += total;
            _receipts.push_back({{"numero_recu", "REC-2025-" + std::to_string(100 + _receipts.size())},
                                 {"student_id", 41}, {"school_fee_id", 51}, {"montant", total}, {"devise", "CDF"},
                                 {"mode_paiement", "cash"}, {"date_paiement", "2025-03-07 10:00:00"}, {"statut", "actif"}});
            return FakeReply::json({{"success", true}, {"message", "Paiement enregistré"}});
        });
        // Gives the amount due and the amount paid but no rest, so the client has to work that
        // out: 150000 - 50000 = 100000 after the payment.
        server.on(QStringLiteral("GET"), kDues, [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true},
                                    {"data", {{{"id", 61}, {"student_id", 41}, {"school_fee_id", 51}, {"montant_du", 150000},
                                               {"montant_paye", _paid}, {"devise", "CDF"}}}}});
        });
        server.on(QStringLiteral("GET"), kHistory, [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", _receipts}});
        });
        server.reply(QStringLiteral("GET"), kReception, FakeReply::json({{"success", true}, {"data", {{"fees_of_year", Json::array()}}}}));
    }

private:
    std::mutex _mutex;
    int64_t _paid = 0;
    std::vector<Json> _receipts;
};

// A "pay" whose answer is lost reaches the server's balance and lines while the receipt is still
// queued here: the desk, the history and the cash report count it once before the next run and after.
TEST_F(SchoolFeesTest, APaymentWhoseAnswerIsLostCountsOnceBeforeAndAfterTheNextRun) {
    BursarStandIn bursar(*server);
    const int64_t fee = addFee("Minerval", "51", year);
    insert("student_fee_dues", with(state("61"), {{"student_id", pupil}, {"school_fee_id", fee}, {"montant_du", 150000},
                                                  {"montant_paye", 0}, {"reste", 150000}, {"devise", "CDF"}}));
    pay("REC-1", fee, 50000);
    server->fault(QStringLiteral("POST"), kReception, Fault::dropAfterStore);
    // Reads everything afresh from the stores on each call. A receipt counted both as a history
    // line and as a queued row would give 100,000 paid instead of 50,000.
    const auto counted = [&] {
        const SchoolPaymentsStore store(service);
        double lines = 0, queue = 0;
        for (const SchoolPaymentLine& l : store.getAllSchoolPaymentLines(1, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-31")))
            lines += l.montant;
        for (const PendingSchoolPayment& p : store.getAllPendingSchoolPayments(1)) queue += p.montant;
        const ecole::Guichet desk = ecole::lireGuichet({1, 3}, SchoolStore(service), store);
        return std::tuple{desk.effectiveReste(pupil, fee), lines + queue};
    };

    // The first pass loses the answer and the second one settles the receipt. The figures must be
    // the same after both, and the sync reports success even when the answer was lost.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(runTask(SyncService::syncSchoolReceptionOnly(), 20s), SyncResult::success);
        EXPECT_EQ(runTask(SyncService::fetchSchoolPaymentHistory(QStringLiteral("2025-03-01"), QStringLiteral("2025-03-31")), 20s),
                  SyncResult::success);
        const auto [owed, paid] = counted();
        EXPECT_DOUBLE_EQ(owed, 100000) << "the desk";
        EXPECT_DOUBLE_EQ(paid, 50000) << "the history and the cash report";
    }
    EXPECT_EQ(queued(), 0) << "the next run found the receipt on the server";
    int pays = 0;
    // Only "pay" bodies are counted, since the endpoint takes the action from the body and other
    // actions could be posted to it.
    for (const Json& body : posts(kReception)) pays += body.value("action", "") == "pay";
    EXPECT_EQ(pays, 1);
}

// ---- fees and assignments ---------------------------------------------------------------------------

// A fee's and an assignment's key texts are kept with their lasting claims: the fee by its name
// and its year's server id, the assignment by its fee's and its pupil's; a link the server does
// not know yet gives no key (such a row is never sent before it is).
TEST_F(SchoolFeesTest, FeeAndAssignmentKeysReadAsTheStoredClaimsHoldThem) {
    // The unit separator joins the parts of a key. The exact text matters, name in lower case
    // included, because a key that reads differently would no longer match a claim stored earlier.
    const QChar sep(0x1f);
    const int64_t fee = addFee("Minerval", "51", year);
    const int64_t unsentFee = addFee("Sortie", std::nullopt, year);
    const int64_t due = insert("student_fee_dues", with(state(std::nullopt), {{"student_id", pupil}, {"school_fee_id", fee}}));
    const int64_t ofUnsentFee =
        insert("student_fee_dues", with(state(std::nullopt), {{"student_id", pupil}, {"school_fee_id", unsentFee}}));
    const int64_t unsentPupil = addStudent("Lumbu", std::nullopt);
    const int64_t ofUnsentPupil =
        insert("student_fee_dues", with(state(std::nullopt), {{"student_id", unsentPupil}, {"school_fee_id", fee}}));

    EXPECT_EQ(sync::rowKey(SchoolFeesSync::feeReconciler(), fee), QStringLiteral("0:minerval") + sep + "21");
    EXPECT_EQ(sync::rowKey(SchoolFeesSync::dueReconciler(), due), QStringLiteral("0:51") + sep + "41");
    // A missing link on either side gives no key at all, rather than one with an empty part.
    EXPECT_EQ(sync::rowKey(SchoolFeesSync::dueReconciler(), ofUnsentFee), std::nullopt);
    EXPECT_EQ(sync::rowKey(SchoolFeesSync::dueReconciler(), ofUnsentPupil), std::nullopt);
}

// One call to the assignment push also sends the fees it depends on. The add body needs the fee's
// server id, so the fee has to be created first and its id 51 stored.
TEST_F(SchoolFeesTest, AFeeWaitsForItsYearAndARefusedAssignmentCreationGoes) {
    const int64_t waiting = addFee("Sortie", std::nullopt, addYear(std::nullopt));
    const int64_t fee = addFee("Minerval", std::nullopt, year);
    const int64_t due = insert("student_fee_dues", with(state(std::nullopt), {{"student_id", pupil}, {"school_fee_id", fee},
                                                                              {"montant_du", 150000}}));
    // This row already has server id 77 and is then marked as a pending update, so it must go out
    // as update_montant and not as a second add.
    const int64_t update = insert("student_fee_dues", with(state("77"), {{"student_id", pupil}, {"school_fee_id", fee},
                                                                         {"montant_du", 100000}}));
    exec("UPDATE student_fee_dues SET is_synced = 0, pending_action = 'update' WHERE id = ?", {update});
    // The year is refused and gets no server id, so its fee cannot name a year and is held back.
    server->reply(QStringLiteral("POST"), QStringLiteral("school_years.php"), FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), kFees, FakeReply::json(ok({{"data", {{"id", 51}}}})));
    // Accepts only the update, so one run shows both outcomes: the refused add deletes its local
    // row, the accepted update marks its row as synced.
    server->on(QStringLiteral("POST"), kDues, [](const RecordedRequest& r) {
        return FakeReply::json({{"success", r.json->value("action", "") == "update_montant"}});
    });

    runTask(SchoolFeesSync::_syncStudentFeeDuesToServer());

    const auto fees = posts(kFees);
    ASSERT_EQ(fees.size(), 1u) << "the fee of a year the server lacks waits";
    EXPECT_EQ(withoutKey(fees[0]), Json::parse(R"({"action":"create","nom":"Minerval","type":"autre","montant":150000.0,
        "devise":"CDF","school_year_id":"21"})"));
    EXPECT_EQ(row("school_fees", waiting)["is_synced"], 0);
    const auto dues = posts(kDues);
    ASSERT_EQ(dues.size(), 2u);
    EXPECT_EQ(withoutKey(dues[0]), Json::parse(R"({"action":"add","fee_id":"51","student_id":"41","montant_du":150000.0})"));
    // Compared whole, without withoutKey, so an update must carry nothing beyond these three
    // fields.
    EXPECT_EQ(dues[1], Json::parse(R"({"action":"update_montant","assignment_id":"77","montant_du":100000.0})"));
    EXPECT_TRUE(row("student_fee_dues", due).is_null()) << "refused: the server will never have it";
    EXPECT_EQ(row("student_fee_dues", update)["is_synced"], 1);
    EXPECT_TRUE(logs.lines().filter(QStringLiteral("Erreur sync assignation")).isEmpty());
}

// The reply contradicts itself on purpose: its rest is 1, but 150000 - 40000.5 = 109999.5 is
// stored. The amount due arrives as text, and the missing currency becomes CDF.
TEST_F(SchoolFeesTest, AssignmentFetchComputesTheRestAndDropsNeverPushedRows) {
    const int64_t fee = addFee("Minerval", "51", year);
    // Unsynced but inserted without the fields that state() adds, so the fetch removes it; the
    // next row has them and is kept.
    const int64_t stale = insert("student_fee_dues", {{"student_id", pupil}, {"school_fee_id", fee}, {"is_synced", 0}});
    const int64_t pending = insert("student_fee_dues", with(state(std::nullopt), {{"student_id", pupil}, {"school_fee_id", fee}}));
    server->reply(QStringLiteral("GET"), kDues, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 77, "student_id": 41, "school_fee_id": 51, "montant_du": "150000", "montant_paye": 40000.5, "reste": 1},
        {"id": 78, "student_id": 99, "school_fee_id": 51, "montant_du": 1}
    ])")}})));

    runTask(SchoolFeesSync::_fetchStudentFeeDuesFromServer({kSyncToken, 1, 3}));

    const Json d = one("SELECT * FROM student_fee_dues WHERE sync_id = '77'");
    EXPECT_DOUBLE_EQ(d["reste"].get<double>(), 109999.5);
    EXPECT_EQ(d["devise"], "CDF");
    EXPECT_EQ(d["student_id"], pupil);
    EXPECT_TRUE(row("student_fee_dues", stale).is_null());
    EXPECT_FALSE(row("student_fee_dues", pending).is_null());
    // Assignment 77 and the pending row remain. Assignment 78 names pupil 99, who does not exist
    // here, so it is not stored.
    EXPECT_EQ(count("student_fee_dues"), 2);
}

// ---- history --------------------------------------------------------------------------------------

TEST_F(SchoolFeesTest, AWindowIsReplacedAndAOnePupilFetchKeepsTheOthers) {
    const int64_t other = addStudent("Mbala", "42");
    server->on(QStringLiteral("GET"), kHistory, [](const RecordedRequest& r) {
        Json lines = Json::array();
        // Without a student_id in the query, value_or falls back to the pupil being compared, so
        // both lines are sent; with "42" only R-42 is.
        for (const char* s : {"41", "42"})
            if (r.queryValue(QStringLiteral("student_id")).value_or(QString::fromLatin1(s)) == QLatin1String(s))
                lines.push_back({{"numero_recu", std::string("R-") + s}, {"student_id", std::stoi(s)}, {"montant", 1000},
                                 {"date_paiement", "2025-03-07 14:20:00"}, {"company_id", 1}});
        return FakeReply::json({{"success", true}, {"data", lines}});
    });
    const auto lines = [&] { return SchoolPaymentsStore(service).getAllSchoolPaymentLines(1, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-07")); };

    // Fetching the same window twice must leave two lines, not four, because the second fetch
    // replaces the first.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runTask(SyncService::fetchSchoolPaymentHistory(QStringLiteral("2025-03-01"), QStringLiteral("2025-03-07"))),
                  SyncResult::success);
    EXPECT_EQ(lines().size(), 2u);

    // The caller passes the local row id, while the request must carry the pupil's server id, 42.
    // Only that pupil's lines may be replaced; clearing the whole window would lose R-41.
    EXPECT_EQ(runTask(SyncService::engine()->fetchSchoolPaymentHistory(QStringLiteral("2025-03-01"),
                                                                      QStringLiteral("2025-03-07"), other)),
              SyncResult::success);
    EXPECT_EQ(server->last(kHistory)->queryValue(QStringLiteral("student_id")), QStringLiteral("42"));
    EXPECT_EQ(lines().size(), 2u) << "the other pupil's line stays";

    // With no current succursale the fetch ends in an error before any request is made, and the
    // lines already stored are kept.
    Preferences::instance().remove(session_keys::currentSuccursaleId);
    // Forgets the earlier requests, so the count of 0 below speaks for this fetch alone.
    server->clearRequests();
    EXPECT_EQ(runTask(SyncService::fetchSchoolPaymentHistory(QStringLiteral("2025-03-01"), QStringLiteral("2025-03-07"))),
              SyncResult::error);
    EXPECT_EQ(server->count(kHistory), 0);
    EXPECT_EQ(lines().size(), 2u);
}

} // namespace
} // namespace kesoru::test
