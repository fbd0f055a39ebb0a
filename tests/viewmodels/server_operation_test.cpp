/*
 * Exercises ServerOperation, which sends one write to the server and, when the reply leaves the
 * outcome open, reads the server back to settle it. The screens' own functions (checkout,
 * transfers, resets, returns, users and so on) are run against a fake server, and ServerBook holds
 * the rows that server stores, so what a press reports can be compared with what was recorded.
 * Many tests press twice on one operation, because an unsettled first press stays in it and must
 * be settled before the second is dealt with. Others hold a reply behind a ReplyGate, change the
 * signed-in user while the request waits, and check which token the later requests carry.
 */
#include "viewmodels/server_operation.h"

#include "services/database/rental_store.h"
#include "services/database/salon_store.h"
#include "services/database/orders_store.h"
#include "services/database/staff_store.h"
#include "services/sync/sync_fixture.h"
#include "support/server_book.h"
#include "services/company_settings_service.h"
#include "services/auth_service.h"
#include "viewmodels/clients_viewmodel.h"
#include "viewmodels/coiffage.h"
#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/company_settings.h"
#include "viewmodels/cumul_clients_viewmodel.h"
#include "viewmodels/depositeurs_viewmodel.h"
#include "viewmodels/enrolement.h"
#include "viewmodels/livraison_paiement.h"
#include "viewmodels/fidelite_clients_viewmodel.h"
#include "viewmodels/gestion_succursales.h"
#include "viewmodels/inventaire_comptage.h"
#include "viewmodels/location_reservations.h"
#include "viewmodels/location_retours.h"
#include "viewmodels/product_photo.h"
#include "viewmodels/restaurant_admin.h"
#include "viewmodels/transfert_stock_viewmodel.h"
#include "viewmodels/user_form.h"

#include <QElapsedTimer>
#include <QFile>

#include <iostream>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;

// A cashier of branch 3 checks out Awa's (server id 7) Tresses (12) on chair 4 against a
// server that keeps what it records; the read-backs have a short limit.
class ServerOperationTest : public SyncTest {
protected:
    // The base set-up runs first because the book is attached to the server object it dereferences
    // here. Branch 3 is used both for the session and for the salon and rental data served, and
    // checkout() names it too; changing it in one place alone would make the read-back look in a
    // branch the row is not in.
    void SetUp() override {
        SyncTest::SetUp();
        chooseBranch(3, std::nullopt);
        book.attach(*server);
        book.serveSalon(3);
        book.serveRental(3);
        // The limit is set through a free function and not on an operation, so it would outlast
        // this test: TearDown puts back 0ms, which stands for the default.
        setReadBackTimeout(2000ms);
    }
    void TearDown() override {
        setReadBackTimeout(0ms);
        SyncTest::TearDown();
    }
    // Static, so that lambdas that capture nothing, such as the chair presses further down, can
    // call it too. Tests that seed look-alike services repeat its values (table 4, stylist 7,
    // service 12, branch 3) and must be changed along with it.
    static NouveauService checkout() {
        NouveauService n;
        n.tableId = QStringLiteral("4");
        n.coiffeurId = QStringLiteral("7");
        n.serviceId = QStringLiteral("12");
        n.succursaleId = 3;
        return n;
    }
    // Runs the press to its end, read-back included, so the result returned is final. Tests that
    // have to act while a request is in flight keep the task themselves and pass it to runTask
    // later.
    OperationResult press(ServerOperation& op) { return runTask(coiffage::enregistrerService(op, checkout())); }
    // Reads and writes mostly share an endpoint, so requests are told apart by method. The
    // comparison yields 0 or 1 and is added to n; requests made before the last clearRequests()
    // are not counted.
    int count(const QString& method, const QString& endpoint) const {
        int n = 0;
        for (const RecordedRequest& r : server->requests(endpoint)) n += r.method == method;
        return n;
    }

    // Google Test builds a new fixture for each test, so rows do not pass from one test to
    // another. Within a test they do pile up across loop passes, which is why several checks
    // compare with a count taken beforehand.
    ServerBook book;
};

// What settles a press is whether the reply gives a reason, not its HTTP status. A 500 with "Stock
// insuffisant" is a refusal and causes no read, while a 502 with no message, or an HTML body,
// leaves the outcome open: the operation then reads back, finds no such service and reports
// NotRecorded with its own text.
TEST_F(ServerOperationTest, OnlyAnAnswerThatSaysNoIsARefusal) {
    const struct {
        const char* what;
        FakeReply reply;
        OperationResult::Kind kind;
        bool readBack;
        const char* message;
    } cases[] = {
        {"a refusal", FakeReply::json({{"success", false}, {"message", "Coiffeur inactif"}}), OperationResult::Kind::Refused,
         false, "Coiffeur inactif"},
        {"a failing server that says why", FakeReply::json({{"success", false}, {"message", "Stock insuffisant"}}, 500),
         OperationResult::Kind::Refused, false, "Stock insuffisant"},
        {"a failing server that says nothing", FakeReply::json({{"success", false}}, 502), OperationResult::Kind::NotRecorded,
         true, "Opération non enregistrée : vous pouvez réessayer"},
        {"a body that is not JSON", FakeReply::text("<html>", "text/html"), OperationResult::Kind::NotRecorded, true,
         "Opération non enregistrée : vous pouvez réessayer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the POST is overridden. The GET is still answered from the book, which has no
        // service of this checkout, so the read-back succeeds and can say "not recorded"; were it
        // to fail too, the result would be Unverified.
        server->reply(QStringLiteral("POST"), QStringLiteral("coiffage.php"), c.reply);
        server->clearRequests();
        // A new operation for each case keeps an outcome left open by one case from being read
        // back at the start of the next.
        ServerOperation op;
        const OperationResult r = press(op);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_EQ(count(QStringLiteral("GET"), QStringLiteral("coiffage.php")) > 0, c.readBack);
        EXPECT_FALSE(op.isBusy());
    }
}

// The read-back fails as well: nothing is said of the outcome, and the next press reads back
// before it sends anything, whichever way the first request went.
TEST_F(ServerOperationTest, AnUnverifiedOutcomeIsReadBackBeforeTheNextSend) {
    // Both faults lose the reply and look the same to the client. They differ in whether the row
    // was stored first, which is what the second press has to find out.
    for (const Fault fault : {Fault::dropAfterStore, Fault::dropBeforeStore}) {
        const bool applied = fault == Fault::dropAfterStore;
        SCOPED_TRACE(applied ? "applied" : "not applied");
        server->clearRequests();
        // The book keeps the first pass's service, so the total is compared with this count. In
        // the second pass that older row matches the checkout in full, and the expected Accepted
        // therefore also shows that an earlier twin is not claimed as the lost one.
        const size_t before = book.count("services");
        ServerOperation op;
        // A fault is used up by one request. These two spoil the first press's write and its
        // read-back; the second press then meets a server that works again, with no need to clear
        // anything.
        server->fault(QStringLiteral("POST"), QStringLiteral("coiffage.php"), fault);
        server->fault(QStringLiteral("GET"), QStringLiteral("coiffage.php"), Fault::errorBeforeStore);
        const OperationResult first = press(op);
        EXPECT_EQ(first.kind, OperationResult::Kind::Unverified);
        EXPECT_EQ(first.message, QStringLiteral("Impossible de vérifier : actualisez avant de réessayer"));
        EXPECT_TRUE(op.mustReadBackFirst());

        // The same checkout is pressed again. If the first was stored, the read-back finds it and
        // nothing is sent: one POST in total and the kind is Recorded. If it was not, the press
        // sends its own: two POSTs and the kind is Accepted. Either way the book gains exactly one
        // service.
        const OperationResult second = press(op);
        EXPECT_EQ(second.kind, applied ? OperationResult::Kind::Recorded : OperationResult::Kind::Accepted);
        EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("coiffage.php")), applied ? 1 : 2);
        EXPECT_EQ(book.count("services"), before + 1);
        EXPECT_FALSE(op.mustReadBackFirst());
        // A Recorded result carries the row the read-back found, so the caller can show it as it
        // would a direct reply. Its id is compared as text with the id of the last row in the
        // book.
        if (applied) EXPECT_EQ(SalonService::recordedId(second.data), QString::number(book.records("services").back()["id"].get<int64_t>()));
    }
}

// A press left unchecked (reply lost, read-back failed) is settled by its own read-back at the
// next press, even when that press is for another record: the other record's read-back would
// find nothing of it and let the second request go while the first one's fate stays unknown.
TEST_F(ServerOperationTest, TheNextPressSettlesTheUncheckedOneWithItsOwnReadBack) {
    // A scripted press that counts its sends and its reads. The lambdas made by send() and
    // verify() hold this, so a Press must stay alive and in place for as long as the operation may
    // still call them, which for an unchecked press goes on beyond its own run.
    struct Press {
        int sends = 0, reads = 0;
        std::optional<ReadBack> answer; // what its read-back finds, none: the read fails
        ServerOperation::Send send(OperationAttempt::Outcome outcome) {
            return [this, outcome](ReadBackSession) -> QCoro::Task<OperationAttempt> {
                ++sends;
                OperationAttempt a;
                a.outcome = outcome;
                co_return a;
            };
        }
        ServerOperation::Verify verify() {
            // The answer is looked up when the read takes place, not when verify() is called. That
            // lets a test change what an unchecked press's read-back will find after the operation
            // has already taken hold of it.
            return [this]() -> QCoro::Task<std::optional<ReadBack>> {
                ++reads;
                std::optional<ReadBack> found = answer;
                co_return found;
            };
        }
    };
    const struct {
        const char* what;
        bool firstRecorded;
        OperationResult::Kind second;
        int secondSends;
    } cases[] = {
        {"the first was recorded: the second sends nothing", true, OperationResult::Kind::Recorded, 0},
        {"the first was not recorded: the second goes", false, OperationResult::Kind::Accepted, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOperation op;
        Press first, second;
        // No subject is passed as run's last argument, so the operation has nothing to tell the
        // two presses apart by. That is why the second can come back Recorded with the first one's
        // data here, whereas presses with the differing subjects "a" and "b" in a later test do
        // not share a verdict.
        QCoro::Task<OperationResult> firstRun = op.run(QString(), first.send(OperationAttempt::Outcome::Unknown), first.verify());
        EXPECT_EQ(runTask(std::move(firstRun)).kind, OperationResult::Kind::Unverified);
        ASSERT_TRUE(op.mustReadBackFirst());

        // From here the first press's read-back succeeds, with either verdict. The second press's
        // own answer is "not recorded", so if the operation asked the wrong one in the first case,
        // it would send a second request and the count of sends would be 1 and not 0.
        first.answer = ReadBack{c.firstRecorded, Json{{"id", 31}}};
        second.answer = ReadBack{false, Json()}; // the other record: never made
        QCoro::Task<OperationResult> secondRun = op.run(QString(), second.send(OperationAttempt::Outcome::Accepted), second.verify());
        const OperationResult r = runTask(std::move(secondRun));
        EXPECT_EQ(r.kind, c.second);
        // One read came from the first press itself and one from the start of the second. The
        // second press's own read-back stays at 0 in both cases: either it is not sent, or its
        // send is accepted outright and leaves nothing to check.
        EXPECT_EQ(first.reads, 2) << "the unchecked press read back again";
        EXPECT_EQ(second.reads, 0);
        EXPECT_EQ(second.sends, c.secondSends);
        EXPECT_FALSE(op.mustReadBackFirst());
        if (c.firstRecorded) EXPECT_EQ(r.data, (Json{{"id", 31}})) << "the record shown is the first press's";
    }
}

// A read-back that fails again keeps the unchecked press, not the one that waited on it.
TEST_F(ServerOperationTest, AReadBackThatFailsAgainKeepsTheFirstPressUnchecked) {
    int firstReads = 0, secondReads = 0, secondSends = 0;
    bool firstReadable = false;
    ServerOperation op;
    // A default OperationAttempt counts as an unknown outcome, as after a lost reply: the run
    // below goes on to its read-back and ends Unverified.
    const auto lost = [](ReadBackSession) -> QCoro::Task<OperationAttempt> { co_return OperationAttempt{}; };
    // The read-back captures by reference, so turning firstReadable on later changes what this
    // same lambda finds. Until then it returns an empty optional, which means the read failed and
    // not that the record is absent.
    QCoro::Task<OperationResult> a = op.run(QString(), lost, [&]() -> QCoro::Task<std::optional<ReadBack>> {
        ++firstReads;
        std::optional<ReadBack> found;
        if (firstReadable) found = ReadBack{true, Json()};
        co_return found;
    });
    EXPECT_EQ(runTask(std::move(a)).kind, OperationResult::Kind::Unverified);
    const auto otherSend = [&](ReadBackSession) -> QCoro::Task<OperationAttempt> {
        ++secondSends;
        co_return OperationAttempt{};
    };
    // This one would succeed with an empty ReadBack. Had the second press taken the first one's
    // place as the unchecked one, its counter would move and the last run would not end Recorded.
    const auto otherVerify = [&]() -> QCoro::Task<std::optional<ReadBack>> {
        ++secondReads;
        co_return ReadBack{};
    };
    QCoro::Task<OperationResult> b = op.run(QString(), otherSend, otherVerify);
    EXPECT_EQ(runTask(std::move(b)).kind, OperationResult::Kind::Unverified);
    firstReadable = true;
    // The third press meets the first one's read-back again, now readable, and takes its verdict.
    // The reads are one by each of the three runs, hence 3, and the other press is neither sent
    // nor read back in either of its two runs.
    QCoro::Task<OperationResult> c = op.run(QString(), otherSend, otherVerify);
    EXPECT_EQ(runTask(std::move(c)).kind, OperationResult::Kind::Recorded);
    EXPECT_EQ(firstReads, 3);
    EXPECT_EQ(secondReads + secondSends, 0);
}

// One operation serving several records (deliveries, vouchers, debts): the unchecked press's
// verdict is never given to a press on another record; that press goes once the first is known,
// and waits while it is not. Offline, a press on the unchecked record gets no local fall-back.
// A checkout on chair 4 left unchecked (reply and read-back lost), then one on chair 5: the first is
// settled by its own read-back and the second goes, whatever the first's verdict.
TEST_F(ServerOperationTest, AnUncheckedCheckoutNeverAnswersForAnotherChair) {
    const size_t before = book.count("services");
    // The write is stored and both its reply and the read that follows are lost, so the first
    // press ends Unverified although the book already has the chair 4 service.
    server->fault(QStringLiteral("POST"), QStringLiteral("coiffage.php"), Fault::dropAfterStore);
    server->fault(QStringLiteral("GET"), QStringLiteral("coiffage.php"), Fault::errorBeforeStore);
    ServerOperation op;
    ASSERT_EQ(press(op).kind, OperationResult::Kind::Unverified);
    NouveauService other = checkout();
    other.tableId = QStringLiteral("5");
    // The first press's read-back now finds chair 4 recorded, but the table differs, so the
    // verdict is not handed to this press. It goes out itself: two POSTs, two new rows, and
    // Accepted where a borrowed verdict would have been Recorded.
    const OperationResult second = runTask(coiffage::enregistrerService(op, other));
    EXPECT_EQ(second.kind, OperationResult::Kind::Accepted);
    EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("coiffage.php")), 2) << "chair 5 is sent";
    EXPECT_EQ(book.count("services"), before + 2);
    EXPECT_FALSE(op.mustReadBackFirst());
}

// A transfer validated, its reply and its read-back lost; then another transfer validated: the
// first is settled by its own read-back and the second goes, never answered by the first's verdict.
TEST_F(ServerOperationTest, AnUncheckedTransferActionNeverAnswersForAnotherTransfer) {
    const QString endpoint = QStringLiteral("transferts_stock.php");
    // Builds a transfer as the list returns it. The same helper gives the row handed to agir and
    // the rows the server lists afterwards, so that between the two only the statut changes.
    const auto transfert = [](const char* id, const char* statut) {
        return Json{{"id", id}, {"numero_transfert", std::string("TR-") + id}, {"statut", statut},
                    {"date_transfert", "2025-03-07T09:05:00"}};
    };
    // Replies set this way stay in force until replaced, unlike faults, which one request uses up.
    // Both are therefore set anew before the second press.
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::dropped());
    server->reply(QStringLiteral("GET"), endpoint, FakeReply::json({{"success", false}}, 500));
    ServerOperation op;
    ASSERT_EQ(runTask(transferts::agir(op, QStringLiteral("validate"), Json("7"), transfert("7", "en_attente"))).kind,
              OperationResult::Kind::Unverified);

    // The list now shows transfer 7 as valide where the press was made on it as en_attente, and
    // transfer 8 still waiting. The first press can be settled from its own row, while nothing in
    // the list could make the second look done.
    server->reply(QStringLiteral("GET"), endpoint,
                  FakeReply::json({{"success", true}, {"data", Json::array({transfert("7", "valide"), transfert("8", "en_attente")})}}));
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", true}, {"message", "Transfert validé"}}));
    // Cleared after the first press so that the count of 1 below stands for the second transfer's
    // POST alone. The body is then checked for id 8, since a repeat of transfer 7 would give the
    // same count.
    server->clearRequests();
    const OperationResult second =
        runTask(transferts::agir(op, QStringLiteral("validate"), Json("8"), transfert("8", "en_attente")));
    EXPECT_EQ(second.kind, OperationResult::Kind::Accepted);
    ASSERT_EQ(count(QStringLiteral("POST"), endpoint), 1) << "the second transfer is sent";
    EXPECT_TRUE(server->last(endpoint)->body.contains(R"("transfert_id":"8")")) << server->last(endpoint)->body.toStdString();
    EXPECT_FALSE(op.mustReadBackFirst()) << "the first was settled by its own read-back";
}

// A creation stands for what its form describes: after a lost reply of one transfer, another one is
// still sent, and the first's read-back settles only the first.
TEST_F(ServerOperationTest, AnUncheckedTransferCreationNeverAnswersForAnotherTransfer) {
    const QString endpoint = QStringLiteral("transferts_stock.php");
    // The two creations differ in their motif alone; branches, product and quantity are the same.
    // The test thus needs the operation to tell presses apart by the whole of what the form
    // describes, not just by source and destination.
    const auto body = [](const char* motif) {
        return Json{{"action", "create"}, {"source_succursale_id", 1}, {"dest_succursale_id", 2}, {"motif", motif},
                    {"items", Json::array({{{"id", 5}, {"name", "Riz"}, {"quantity", 2.0}}})}};
    };
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::dropped());
    server->reply(QStringLiteral("GET"), endpoint, FakeReply::json({{"success", false}}, 500));
    ServerOperation op;
    ASSERT_EQ(runTask(transferts::creer(op, body("Rayon A"), {})).kind, OperationResult::Kind::Unverified);

    // The server holds the first one; the second press is another transfer.
    server->reply(QStringLiteral("GET"), endpoint,
                  FakeReply::json({{"success", true},
                                   {"data", Json::array({{{"id", 31}, {"numero_transfert", "TR-31"}, {"statut", "en_attente"},
                                                          {"source_succursale_id", 1}, {"dest_succursale_id", 2},
                                                          {"motif", "Rayon A"}, {"date_transfert", "2025-03-07 09:05:00"}}})}}));
    // The new POST reply gives id 32, while the list holds only 31, the transfer of "Rayon A". The
    // second press must end Accepted from this reply; Recorded would mean it had been answered
    // with transfer 31.
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", true}, {"data", {{"id", 32}}}}));
    server->clearRequests();
    const OperationResult second = runTask(transferts::creer(op, body("Rayon B"), {}));
    EXPECT_EQ(second.kind, OperationResult::Kind::Accepted);
    ASSERT_EQ(count(QStringLiteral("POST"), endpoint), 1) << "the second transfer is sent";
    EXPECT_TRUE(server->last(endpoint)->body.contains("Rayon B"));
    EXPECT_FALSE(op.mustReadBackFirst()) << "the first was settled by its own read-back";
}

// A reset's read-back finds any new backup: left unchecked, it would answer a press of another
// scope, which then never went.
TEST_F(ServerOperationTest, AnUncheckedResetNeverAnswersForAnotherScope) {
    book.serveCompanySettings();
    const QString endpoint = QStringLiteral("company_settings.php");
    // Wraps a reset for one scope. The scope goes into the request and also into the last
    // argument, the subject by which the operation tells one press from another; with a constant
    // subject the second reset would take the first one's verdict and not be sent.
    const auto reset = [](ServerOperation& op, const char* scope) {
        const QString type = QString::fromLatin1(scope);
        return company_settings::reinitialiser(
            op, [type](sync::CallSession s) {
                return CompanySettingsService::resetScope(QString(), QStringLiteral("secret"), type, std::move(s));
            },
            std::make_shared<std::set<int64_t>>(), QStringLiteral("scope:") + type);
    };
    ServerOperation op;
    server->fault(QStringLiteral("POST"), endpoint, Fault::dropAfterStore);
    server->fault(QStringLiteral("GET"), endpoint, Fault::errorBeforeStore);
    ASSERT_EQ(runTask(reset(op, "ventes")).kind, OperationResult::Kind::Unverified);
    // The server did carry out the first reset, since the reply was dropped after storing. So the
    // book has one reset before the second press and two after it, the last being of type
    // "produits".
    ASSERT_EQ(book.count("resets"), 1u);

    const OperationResult second = runTask(reset(op, "produits"));
    EXPECT_EQ(second.kind, OperationResult::Kind::Accepted);
    EXPECT_EQ(count(QStringLiteral("POST"), endpoint), 2) << "the other scope is sent";
    ASSERT_EQ(book.count("resets"), 2u);
    EXPECT_EQ(book.records("resets").back()["type"], "produits");
    EXPECT_FALSE(op.mustReadBackFirst());
}

// The backup an unchecked reset's read-back finds is that reset's: a restore sent once it is
// settled, whose request never reached the server, is not taken for done by that backup.
TEST_F(ServerOperationTest, TheBackupOfAnUncheckedResetNeverAnswersForTheRestoreAfterIt) {
    book.serveCompanySettings();
    const QString endpoint = QStringLiteral("company_settings.php");
    // One set of known backup ids is shared by the reset and the restore, through a shared pointer
    // because the read-backs add to it. Once the reset is settled, its backup's id is in the set,
    // and the restore's read-back, which looks for a backup not yet known, passes over it.
    auto connues = std::make_shared<std::set<int64_t>>();
    ServerOperation op;
    server->fault(QStringLiteral("POST"), endpoint, Fault::dropAfterStore);
    server->fault(QStringLiteral("GET"), endpoint, Fault::errorBeforeStore);
    const OperationResult reset = runTask(company_settings::reinitialiser(
        op, [](sync::CallSession s) {
            return CompanySettingsService::resetScope(QString(), QStringLiteral("secret"), QStringLiteral("ventes"), std::move(s));
        },
        connues, QStringLiteral("scope:ventes")));
    ASSERT_EQ(reset.kind, OperationResult::Kind::Unverified);
    ASSERT_EQ(book.count("backups"), 1u);

    // The next POST is lost before anything is stored, while reads work again. The restore press
    // thus reads back the reset, sends its request, loses it, then reads back for itself and meets
    // just the backup made by the reset.
    server->fault(QStringLiteral("POST"), endpoint, Fault::dropBeforeStore);
    const int64_t backup = book.records("backups").front()["id"].get<int64_t>();
    const OperationResult restore = runTask(company_settings::restaurer(
        op, [backup](sync::CallSession s) { return CompanySettingsService::restoreBackup(backup, QStringLiteral("secret"), std::move(s)); }, connues,
        QStringLiteral("restore:backup:%1").arg(backup)));
    // The requests were not cleared, so the 2 are the reset's POST and the restore's. A request
    // whose fault comes before storing is still counted as received, although the book has no
    // restore.
    EXPECT_EQ(count(QStringLiteral("POST"), endpoint), 2) << "the restore went once the reset was settled";
    EXPECT_EQ(book.count("restores"), 0u);
    EXPECT_EQ(restore.kind, OperationResult::Kind::NotRecorded) << "the reset's backup is not the restore's";
    EXPECT_EQ(connues->count(backup), 1u);
}

// A lost return is its reservation's only when a new return of that reservation is listed:
// another reservation's return made meanwhile is not it, and a reservation the server no longer
// lists as active, with no return of it, cannot be told.
TEST_F(ServerOperationTest, ALostReturnIsSettledOnlyByAReturnOfItsReservation) {
    book.serveReturns();
    book.add("rental_actives", {{"numero_reservation", "R-31"}, {"statut", "en_cours"}, {"devise", "CDF"}});
    // A copy, because the row is used in all three cases while the server may change its own list
    // as returns are recorded.
    const Json active = book.records("rental_actives").back();
    const Json gone = {{"id", 999}, {"numero_reservation", "R-77"}};
    book.add("retours", {{"numero_reservation", "R-99"}, {"numero_retour", "RT-9"}}); // another counter's, just now
    // The rows hold references, so active and gone must outlive the table. In the first case the
    // reservation is still listed and has no return: NotRecorded. In the second neither the
    // reservation nor a return of it is listed: Unverified. The third stores the return: Recorded.
    // That one stands last because its return stays in the book, where a later case on the same
    // reservation would meet it.
    const struct {
        const Json& reservation;
        Fault fault;
        OperationResult::Kind kind;
    } cases[] = {{active, Fault::dropBeforeStore, OperationResult::Kind::NotRecorded},
                 {gone, Fault::dropBeforeStore, OperationResult::Kind::Unverified},
                 {active, Fault::dropAfterStore, OperationResult::Kind::Recorded}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reservation.dump());
        server->fault(QStringLiteral("POST"), QStringLiteral("location_retours.php"), c.fault);
        ServerOperation op;
        const OperationResult r =
            runTask(location::enregistrerRetour(op, location::corpsRetour(c.reservation["id"], QString(), QStringLiteral("cash"), {}),
                                                c.reservation, 3, 1));
        EXPECT_EQ(r.kind, c.kind);
        // The return number is built from the row's own id, for example "RT-2" for id 2. Checking
        // it together with the reservation number shows that the data is the new return and not
        // the RT-9 seeded for R-99.
        if (r.kind == OperationResult::Kind::Recorded) {
            EXPECT_EQ(r.data["numero_reservation"], "R-31");
            EXPECT_EQ(r.data["numero_retour"], "RT-" + std::to_string(r.data["id"].get<int64_t>()));
        }
    }
    // The seeded RT-9 and the one return stored by the last case; the two requests dropped before
    // storing added nothing.
    EXPECT_EQ(book.count("retours"), 2u);
}

// A user's edit whose reply is lost: recorded when the listed user holds what was sent, else not.
TEST_F(ServerOperationTest, AUsersEditIsSettledByTheUserListedAfterIt) {
    book.serveUsers();
    book.add("users", {{"email", "awa@kesoru.cd"}, {"first_name", "Awa"}, {"last_name", "Kabila"}, {"phone", ""},
                       {"role", "cashier"}, {"status", "active"}});
    const int64_t id = book.records("users").back()["id"].get<int64_t>();
    for (const auto& [fault, kind] : {std::pair{Fault::dropAfterStore, OperationResult::Kind::Recorded},
                                      std::pair{Fault::dropBeforeStore, OperationResult::Kind::NotRecorded}}) {
        // The form is opened from the row as it stands in this pass, so the edit starts from what
        // the server holds and carries that user's id.
        users::UserFormState edit = users::openForm(book.records("users").back());
        ASSERT_TRUE(edit.editing);
        ASSERT_EQ(edit.userId, id);
        // Each pass sends a different last name because the first leaves "Mbuyi" in the book. If
        // the second sent "Mbuyi" again, the listed user would already hold it and the read-back
        // would report Recorded for a request that never arrived.
        edit.lastName = fault == Fault::dropAfterStore ? QStringLiteral("Mbuyi") : QStringLiteral("Ilunga");
        server->fault(QStringLiteral("POST"), QStringLiteral("users.php"), fault);
        ServerOperation op;
        EXPECT_EQ(runTask(users::enregistrer(op, edit, {id})).kind, kind);
    }
    // The second pass's "Ilunga" was dropped before storing, so the name of the first pass is
    // still there.
    EXPECT_EQ(book.records("users").back()["last_name"], "Mbuyi");
}

// The first press is on subject "a" and its outcome is left unknown; the table then varies what
// its read-back finds, whether the server can be reached and which subject is pressed next. A
// different subject is sent as soon as the first press is known, with either verdict. Offline, "b"
// gets the ordinary Offline result while "a" stays Unverified, because a local copy of "a" could
// double a record the server may already have.
TEST_F(ServerOperationTest, AnUncheckedPressOnOneRecordNeverAnswersForAnother) {
    struct Case {
        const char* what;
        std::optional<bool> firstRecorded; // its read-back at the second press; none: fails again
        bool online;
        const char* secondSubject;
        OperationResult::Kind second;
        int secondSends;
        bool stillUnchecked;
    };
    const Case cases[] = {
        {"first recorded: the other record still goes", true, true, "b", OperationResult::Kind::Accepted, 1, false},
        {"first not recorded: the other record goes", false, true, "b", OperationResult::Kind::Accepted, 1, false},
        {"first still unknown: the other record waits", std::nullopt, true, "b", OperationResult::Kind::Unverified, 0, true},
        {"offline, the same record: no local fall-back", std::nullopt, false, "a", OperationResult::Kind::Unverified, 0, true},
        {"offline, another record: its own offline path", std::nullopt, false, "b", OperationResult::Kind::Offline, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left the ping answering 503, so each case starts online again.
        // The connectivity service is reset with it so that the next press goes by the new answer.
        server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        ConnectivityService::resetForTests();
        int firstReads = 0, secondSends = 0;
        std::optional<ReadBack> firstFinds;
        ServerOperation op;
        const auto lost = [](ReadBackSession) -> QCoro::Task<OperationAttempt> {
            OperationAttempt a;
            a.outcome = OperationAttempt::Outcome::Unknown;
            co_return a;
        };
        // firstFinds is captured by reference and is empty during the first press, which makes
        // that press Unverified. The test fills it before the second press in the cases where the
        // read-back is to succeed.
        const auto firstVerify = [&]() -> QCoro::Task<std::optional<ReadBack>> {
            ++firstReads;
            std::optional<ReadBack> found = firstFinds;
            co_return found;
        };
        QCoro::Task<OperationResult> a = op.run(QStringLiteral("Hors ligne"), lost, firstVerify, QStringLiteral("a"));
        ASSERT_EQ(runTask(std::move(a)).kind, OperationResult::Kind::Unverified);

        // This asks whether a verdict exists, not whether it is true: with firstRecorded set to
        // false the read-back still succeeds and says "not recorded". Only without a value does
        // the read fail again.
        if (c.firstRecorded) firstFinds = ReadBack{*c.firstRecorded, Json{{"id", 31}}};
        if (!c.online) {
            server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", false}}, 503));
            ConnectivityService::resetForTests();
        }
        const auto accepted = [&](ReadBackSession) -> QCoro::Task<OperationAttempt> {
            ++secondSends;
            OperationAttempt ok;
            ok.outcome = OperationAttempt::Outcome::Accepted;
            co_return ok;
        };
        // A read that fails. Had the second press needed a read-back of its own it would end
        // Unverified, so the Accepted cases also show that an accepted reply is taken as it is.
        const auto never = []() -> QCoro::Task<std::optional<ReadBack>> { co_return std::nullopt; };
        QCoro::Task<OperationResult> b = op.run(QStringLiteral("Hors ligne"), accepted, never, QString::fromLatin1(c.secondSubject));
        const OperationResult r = runTask(std::move(b));
        EXPECT_EQ(r.kind, c.second);
        EXPECT_NE(r.data, (Json{{"id", 31}})) << "the first press's record is not this press's";
        EXPECT_EQ(secondSends, c.secondSends);
        // The first press remains unchecked in the last three cases, even when "b" was given its
        // own Offline answer: a result for another record does not wipe out the doubt about this
        // one.
        EXPECT_EQ(op.mustReadBackFirst(), c.stillUnchecked);
    }
}

// A record another checkout made before this one (the mirror holds it) or a service of another
// stylist is not this press's.
TEST_F(ServerOperationTest, TheReadBackClaimsOnlyANewRecordOfThisCheckout) {
    // Both seeded rows match checkout() in chair, service and branch, so the stylist and the
    // moment of recording are what is left to tell them from the press.
    const auto seedService = [&](int64_t coiffeur) {
        book.add("services", {{"table_id", 4}, {"coiffeur_id", coiffeur}, {"service_id", 12}, {"client_nom", ""},
                              {"prix", 15000}, {"remise", 0}, {"succursale_id", 3}, {"company_id", 1}});
    };
    seedService(7);
    std::vector<SalonServiceRealise> mirror{SalonServiceRealise::fromJson(book.records("services").back())};
    // The stylist 7 row goes into the local mirror before the press and is thereby known as older.
    // The stylist 8 row is added to the server alone, so it is new to the read-back but belongs to
    // someone else. The press's own request is dropped before storing, hence neither row may be
    // claimed.
    SalonStore().upsertSalonServicesRealises(mirror, 3, 1);
    seedService(8); // another stylist, made meanwhile
    server->fault(QStringLiteral("POST"), QStringLiteral("coiffage.php"), Fault::dropBeforeStore);
    ServerOperation op;
    const OperationResult r = press(op);
    EXPECT_EQ(r.kind, OperationResult::Kind::NotRecorded);
    // The mirror held one service before the press; the second came from the read-back, which
    // writes the rows it receives even when none of them settles the press.
    EXPECT_EQ(SalonStore().getAllSalonServicesRealises(3, 1).size(), 2u) << "the read-back refreshed the mirror";
}

// Without a session nothing goes, and the result says so rather than passing for a busy button.
TEST_F(ServerOperationTest, WithoutASessionNothingIsSentAndTheResultSaysSo) {
    // The token is removed after the fixture has signed in. NotSent keeps this apart from Ignored,
    // the answer to a press on a busy operation, and the operation must end up neither busy nor
    // with anything to read back.
    Preferences::instance().remove(session_keys::token);
    server->clearRequests();
    ServerOperation op;
    const OperationResult r = press(op);
    EXPECT_EQ(r.kind, OperationResult::Kind::NotSent);
    EXPECT_FALSE(r.done());
    EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("coiffage.php")), 0);
    EXPECT_FALSE(op.isBusy());
    EXPECT_FALSE(op.mustReadBackFirst());
}

// The ping is held at a gate, so the first press is stopped before it has sent its write. This is
// the stretch in which a double click could start a second checkout, and it must already count as
// busy.
TEST_F(ServerOperationTest, OneRequestFromThePressOnAndNoneOffline) {
    auto gate = std::make_shared<ReplyGate>();
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).heldBy(gate));
    ServerOperation op;
    int busyChanges = 0;
    QObject::connect(&op, &ServerOperation::busyChanged, [&](bool) { ++busyChanges; });
    // A QCoro task starts running when it is called and goes on to its first suspension, so busy
    // is set by the time this line returns. The task is kept and finished later, once the gate is
    // open.
    QCoro::Task<OperationResult> first = coiffage::enregistrerService(op, checkout());
    EXPECT_TRUE(op.isBusy()) << "busy before the probe has answered";
    // Comes back at once as Ignored although the gate is still closed. It neither queues a request
    // nor emits busyChanged, which leaves the two changes counted below to the first press: on,
    // then off.
    const OperationResult second = runTask(coiffage::enregistrerService(op, checkout()));
    EXPECT_EQ(second.kind, OperationResult::Kind::Ignored);
    // The gate must open before the first task is awaited, since that press cannot get past its
    // probe until the ping is answered.
    gate->release();
    EXPECT_EQ(runTask(std::move(first)).kind, OperationResult::Kind::Accepted);
    EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("coiffage.php")), 1);
    EXPECT_EQ(busyChanges, 2);

    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", false}}, 503));
    // Without this reset the connection found by the first press could still be believed and the
    // 503 not be seen. The POST count stays at 1 because an offline checkout is turned away with
    // its message and not sent.
    ConnectivityService::resetForTests();
    const OperationResult offline = press(op);
    EXPECT_EQ(offline.kind, OperationResult::Kind::Offline);
    EXPECT_EQ(offline.message, QStringLiteral("Connexion requise pour encaisser un service"));
    EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("coiffage.php")), 1);
    EXPECT_FALSE(op.isBusy());
}

// A press whose reply is slow may outlive its screen and its user: once the reply is lost, its
// read-back still asks with the token it was pressed with, never the next user's.
TEST_F(ServerOperationTest, AReadBackAfterAChangeOfSessionCarriesThePressesToken) {
    auto gate = std::make_shared<ReplyGate>();
    // A 502 that gives no reason leaves the outcome open, so once the gate lets the reply through
    // the operation has to read back. That read is the request whose token matters.
    server->reply(QStringLiteral("POST"), QStringLiteral("coiffage.php"), FakeReply::json({{"success", false}}, 502).heldBy(gate));
    server->clearRequests();
    auto op = std::make_unique<ServerOperation>();
    QCoro::Task<OperationResult> pressing = coiffage::enregistrerService(*op, checkout());
    // Waits until the POST has reached the server. Signing in as another user before that would
    // test which token the write takes, not which one the read-back keeps.
    ASSERT_TRUE(server->waitForRequests(1, 5s, QStringLiteral("coiffage.php")));
    // The operation is destroyed with its press still suspended, as when a screen closes. The task
    // must finish without it, so nothing it uses after this point may live in the ServerOperation
    // itself.
    op.reset();
    signInAs(QStringLiteral("tok-OTHER-8"), QStringLiteral("bob"), 8);
    gate->release();

    EXPECT_EQ(runTask(std::move(pressing)).kind, OperationResult::Kind::NotRecorded);
    const QList<RecordedRequest> sent = server->requests(QStringLiteral("coiffage.php"));
    // Exactly the write and one read. The size is asserted before the two are indexed, and the
    // token is then checked on both.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, QStringLiteral("POST"));
    EXPECT_EQ(sent[1].method, QStringLiteral("GET"));
    for (const RecordedRequest& r : sent) EXPECT_EQ(r.queryValue("token"), kSyncToken) << r.method.toStdString();
}

// The token a request carried, in its query, its form or its bearer header.
QString tokenOf(const RecordedRequest& r) {
    // The families send their token in different places, tried here in order: query, form, header.
    // "Bearer " is seven characters long, so mid(7) leaves the token alone; a header without that
    // prefix is returned as it stands, and a request with no token gives an empty string.
    if (const std::optional<QString> t = r.queryValue(QStringLiteral("token"))) return *t;
    if (const std::optional<QString> t = r.formValue(QStringLiteral("token"))) return *t;
    const QString bearer = r.header(QStringLiteral("Authorization")).value_or(QString());
    return bearer.startsWith(QStringLiteral("Bearer ")) ? bearer.mid(7) : bearer;
}

// A press whose screen tells its end as a line of text, done or not: read back as the operation's verdict.
OperationResult verdict(bool done, QString message) {
    // Kinds are recovered by comparing the text with the operation's own wording, so a screen that
    // rewords its notice would turn Recorded into Accepted, or Unverified into Refused. Endings
    // not done for any other reason, such as NotRecorded or Offline, also come out as Refused
    // here.
    OperationResult r;
    r.message = std::move(message);
    if (done)
        r.kind = r.message == ServerOperation::recordedText() ? OperationResult::Kind::Recorded : OperationResult::Kind::Accepted;
    else
        r.kind = r.message == ServerOperation::unverifiedText() ? OperationResult::Kind::Unverified : OperationResult::Kind::Refused;
    return r;
}

// An enrolment's line under the photo.
QCoro::Task<OperationResult> verdictOf(QCoro::Task<enrolement::Issue> enrolling) {
    // The task is taken by value and so lives in this coroutine's frame until it has been awaited
    // to its end. The overloads differ only in the type the screen's task yields, which lets the
    // cases below write verdictOf() for all three.
    const enrolement::Issue issue = co_await enrolling;
    co_return verdict(issue.enregistre, issue.message);
}

// A delivery payment's notice on the sheet.
QCoro::Task<OperationResult> verdictOf(QCoro::Task<livraisons::PaymentOutcome> paying) {
    // The notice is optional; without one the verdict gets an empty message and is drawn from done
    // alone.
    const livraisons::PaymentOutcome out = co_await paying;
    co_return verdict(out.done, out.notice ? out.notice->text : QString());
}

// An order marked delivered: the list's notice.
QCoro::Task<OperationResult> verdictOf(QCoro::Task<commandes::ActionResult> marking) {
    const commandes::ActionResult out = co_await marking;
    co_return verdict(out.changed, out.notice ? out.notice->text : QString());
}

// The clients whose read-back reads their family through their own service, not the read-back
// helpers: each still asks with the token of the press once another user has signed in.
TEST_F(ServerOperationTest, EveryClientsReadBackAfterAChangeOfSessionCarriesThePressesToken) {
    book.serveCompanySettings();
    book.serveBranches();
    book.serveUsers();
    book.serveTransfers();
    book.serveLoyalty();
    book.serveConsignors();
    book.serveRebates();
    // The adjustment for client 7 needs an account with points. It is also the one case with a
    // read before its write, which is why its untilHeld is 2.
    book.add("loyalty_accounts", {{"client_id", 7}, {"points_available", 40}});
    book.add("bakery_clients", {{"nom", "Awa"}, {"cumul", 50000}});
    CumulClient client;
    // The id is taken from the row the book has just stored, so that the rebate's request and its
    // read-back are about a client the server knows.
    client.id = book.records("bakery_clients").back()["id"].get<int64_t>();
    client.nom = QStringLiteral("Awa");
    client.cumul = 50000;
    using Press = std::function<QCoro::Task<OperationResult>(ServerOperation&)>;
    const struct {
        const char* endpoint;
        int untilHeld; // the requests to it up to the held one
        Press press;
    } cases[] = {
        {"company_settings.php", 1,
         [](ServerOperation& op) {
             // The operation hands the press's session to the send function, which passes it on to
             // the service: that is how the token of the press reaches the request. The rate 2900
             // is given both to the request and to tauxTenu, and the two must agree for a recorded
             // change to be recognised.
             return company_settings::modifier(op, [](sync::CallSession s) { return CompanySettingsService::updateConversion(2900, std::move(s)); },
                                               company_settings::tauxTenu(2900), QStringLiteral("taux"));
         }},
        {"succursales.php", 1,
         [](ServerOperation& op) {
             SuccursaleInput in;
             in.nom = QStringLiteral("Limete");
             in.code = QStringLiteral("LIM");
             in.secteurId = 1;
             in.status = QStringLiteral("active");
             return succursales::enregistrer(op, in, {});
         }},
        {"users.php", 1,
         [](ServerOperation& op) {
             // Opened with no user, the form is one for a new account, unlike the edit test where
             // it is filled from a listed user.
             users::UserFormState u = users::openForm(std::nullopt);
             u.email = QStringLiteral("awa@kesoru.cd");
             u.firstName = QStringLiteral("Awa");
             u.lastName = QStringLiteral("Kabila");
             u.password = QStringLiteral("secret12");
             return users::enregistrer(op, u, {});
         }},
        {"transferts_stock.php", 1,
         [](ServerOperation& op) {
             return transferts::creer(op,
                                      {{"action", "create"}, {"source_succursale_id", 1}, {"dest_succursale_id", 2},
                                       {"motif", "Rayon A"}, {"items", Json::array({{{"id", 5}, {"name", "Riz"}, {"quantity", 2.0}}})}},
                                      {});
         }},
        {"fidelite.php", 2, // the history read before the adjustment goes
         [](ServerOperation& op) { return FideliteClientsViewModel::ajuster(op, 7, 10, QStringLiteral("Geste")); }},
        {"depositeurs.php", 1,
         [](ServerOperation& op) {
             DepositeurService::Creation d;
             d.nom = QStringLiteral("Mbuyi");
             d.prenom = QStringLiteral("Jean");
             d.email = QStringLiteral("jean@kesoru.cd");
             d.motDePasse = QStringLiteral("secret12");
             return DepositeursViewModel::creer(op, d, {});
         }},
        {"cumul_clients.php", 1, [client](ServerOperation& op) { return CumulClientsViewModel::payer(op, client, 20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const QString endpoint = QString::fromLatin1(c.endpoint);
        // Each pass ends with bob signed in, so the presser's session is put back before the next
        // one starts.
        signInAs(kSyncToken, QStringLiteral("awa"), 1);
        auto gate = std::make_shared<ReplyGate>();
        // The reply will be lost, but not until the gate opens. This override answers in place of
        // the book, so the write itself stores no row.
        server->reply(QStringLiteral("POST"), endpoint, FakeReply::dropped().heldBy(gate));
        server->clearRequests();
        auto op = std::make_unique<ServerOperation>();
        QCoro::Task<OperationResult> pressing = c.press(*op);
        // For fidelite.php this waits for the history read and the write, for the others for the
        // write alone. The count on the next line makes sure the request being held is the POST,
        // so that the change of user falls between the write and its read-back.
        ASSERT_TRUE(server->waitForRequests(c.untilHeld, 5s, endpoint));
        ASSERT_EQ(count(QStringLiteral("POST"), endpoint), 1);
        op.reset();
        signInAs(QStringLiteral("tok-OTHER-8"), QStringLiteral("bob"), 8);
        gate->release();

        (void)runTask(std::move(pressing));
        const QList<RecordedRequest> sent = server->requests(endpoint);
        ASSERT_FALSE(sent.isEmpty());
        // The kind of the result is left aside, since it varies with the family. What counts is
        // that a read followed the write, without which the token check would pass on the write
        // alone.
        EXPECT_EQ(sent.back().method, QStringLiteral("GET")) << "the read-back went";
        for (const RecordedRequest& r : sent) EXPECT_EQ(tokenOf(r), kSyncToken) << r.method.toStdString();
    }
}

// A press that goes only once the press left unchecked before it is read back: a sign-out and
// another user's sign-in meanwhile never lend its request that user's token, whatever the family.
TEST_F(ServerOperationTest, APressSentAfterAReadBackCarriesItsOwnToken) {
    book.serveCompanySettings();
    book.serveTables();
    book.serveBranches();
    book.serveUsers();
    book.serveTransfers();
    book.serveConsignors();
    book.serveRebates();
    book.serveLoyalty();
    book.add("branches", {{"nom", "Gombe"}, {"code", "GOM"}, {"secteur_id", 1}, {"status", "active"}});
    book.add("branches", {{"nom", "Limete"}, {"code", "LIM"}, {"secteur_id", 1}, {"status", "active"}});
    // Rows are listed in the order they were added, so index 0 is Gombe and index 1 is Limete.
    const int64_t gombe = book.records("branches")[0]["id"].get<int64_t>();
    const int64_t limete = book.records("branches")[1]["id"].get<int64_t>();
    const auto bakeryClient = [this](const char* nom) {
        book.add("bakery_clients", {{"nom", nom}, {"cumul", 50000}});
        CumulClient c;
        c.id = book.records("bakery_clients").back()["id"].get<int64_t>();
        c.nom = QString::fromLatin1(nom);
        c.cumul = 50000;
        return c;
    };
    book.add("loyalty_accounts", {{"client_id", 9}, {"points_available", 40}});
    book.serveProducts();
    const auto product = [this](const char* name) {
        book.add("products", {{"name", name}, {"company_id", 1}, {"image_url", "uploads/ancienne.jpg"}});
        return book.records("products").back()["id"].get<int64_t>();
    };
    // Four products, so that the two photo uploads and the two removals each act on a picture no
    // other press has touched.
    const int64_t riz = product("Riz"), sucre = product("Sucre"), sel = product("Sel"), huile = product("Huile");
    book.serveEmployees();
    const auto employee = [this](const char* firstName) {
        book.add("employes", {{"first_name", firstName}, {"last_name", "Kasa"}, {"company_id", 1}});
        Employe e;
        // The employee exists on the server and in the local store, joined by syncId, and is
        // marked as synced. The local id that insertEmploye returns is a different number; the
        // face press uses it to name its file.
        e.syncId = QString::number(book.records("employes").back()["id"].get<int64_t>());
        e.companyId = 1;
        e.firstName = QString::fromLatin1(firstName);
        e.lastName = QStringLiteral("Kasa");
        e.statut = QStringLiteral("actif");
        e.isSynced = 1;
        e.id = StaffStore().insertEmploye(e);
        return e;
    };
    const auto reservation = [this](const char* numero) {
        book.add("reservations", {{"numero_reservation", numero}, {"client_id", 7}, {"first_name", "Awa"},
                                                     {"last_name", ""}, {"phone", "0810000000"}, {"date_sortie", "2026-12-20"},
                                                     {"date_retour", "2026-12-22"}, {"montant_total", 300000},
                                                     {"caution_totale", 0}, {"montant_paye", 0}, {"caution_remboursee", 0},
                                                     {"statut", "confirmee"}, {"devise", "CDF"}, {"succursale_id", 3},
                                                     {"company_id", 1}});
        LocationReservation r;
        r.syncId = QString::number(book.records("reservations").back()["id"].get<int64_t>());
        r.succursaleId = 3;
        r.statut = QStringLiteral("confirmee");
        return r;
    };
    using Press = std::function<QCoro::Task<OperationResult>(ServerOperation&)>;
    // From here on, presses are built as functions to be run later against the operation of the
    // case. What they need is captured by value, because the factories' parameters are gone by the
    // time the loop calls them. This one and the invoice go to the same endpoint under different
    // subjects, "taux" and "facture".
    const Press conversion = [](ServerOperation& op) {
        return company_settings::modifier(
            op, [](sync::CallSession s) { return CompanySettingsService::updateConversion(2900, std::move(s)); },
            company_settings::tauxTenu(2900), QStringLiteral("taux"));
    };
    const Press invoice = [](ServerOperation& op) {
        return company_settings::modifier(
            op,
            [](sync::CallSession s) {
                return CompanySettingsService::updateInvoice(QStringLiteral("Merci"), QStringLiteral("FAC"), QString(), std::move(s));
            },
            company_settings::factureTenue(QStringLiteral("Merci"), QStringLiteral("FAC"), QString()), QStringLiteral("facture"));
    };
    // The scope is turned into a QString when the press is built and copied into both inner
    // lambdas, the one that sends and the one the loop runs.
    const auto reset = [](const char* scope) -> Press {
        const QString type = QString::fromLatin1(scope);
        return [type](ServerOperation& op) {
            return company_settings::reinitialiser(
                op,
                [type](sync::CallSession s) {
                    return CompanySettingsService::resetScope(QString(), QStringLiteral("secret"), type, std::move(s));
                },
                std::make_shared<std::set<int64_t>>(), QStringLiteral("scope:") + type);
        };
    };
    const auto chair = [](const char* table) -> Press {
        // Capturing the bare pointer works because the callers pass string literals, which live as
        // long as the program. A pointer into a temporary string would dangle when the press runs.
        return [table](ServerOperation& op) {
            NouveauService n = checkout();
            n.tableId = QString::fromLatin1(table);
            return coiffage::enregistrerService(op, n);
        };
    };
    const auto cancel = [](LocationReservation r) -> Press {
        return [r](ServerOperation& op) { return location::annuler(op, r, 1); };
    };
    const auto table = [](const char* numero) -> Press {
        return [numero](ServerOperation& op) {
            return restaurant::creerTable(op, QString::fromLatin1(numero), QStringLiteral("Terrasse"), {});
        };
    };
    const auto branch = [](const char* code) -> Press {
        return [code](ServerOperation& op) {
            SuccursaleInput in;
            in.nom = QStringLiteral("Agence ") + QString::fromLatin1(code);
            in.code = QString::fromLatin1(code);
            in.secteurId = 1;
            in.status = QStringLiteral("active");
            return succursales::enregistrer(op, in, {});
        };
    };
    const auto branchRemoved = [](int64_t id) -> Press {
        return [id](ServerOperation& op) { return succursales::supprimer(op, QString::number(id)); };
    };
    const auto branchMadeCurrent = [](int64_t id) -> Press {
        return [id](ServerOperation& op) { return succursales::activer(op, id, QStringLiteral("Agence"), 1); };
    };
    const auto user = [](const char* email) -> Press {
        return [email](ServerOperation& op) {
            users::UserFormState u = users::openForm(std::nullopt);
            u.email = QString::fromLatin1(email);
            u.firstName = QStringLiteral("Awa");
            u.lastName = QStringLiteral("Kabila");
            u.password = QStringLiteral("secret12");
            return users::enregistrer(op, u, {});
        };
    };
    const auto transfer = [](const char* motif) -> Press {
        return [motif](ServerOperation& op) {
            return transferts::creer(op,
                                     {{"action", "create"}, {"source_succursale_id", 1}, {"dest_succursale_id", 2},
                                      {"motif", motif}, {"items", Json::array({{{"id", 5}, {"name", "Riz"}, {"quantity", 2.0}}})}},
                                     {});
        };
    };
    const auto consignor = [](const char* email) -> Press {
        return [email](ServerOperation& op) {
            DepositeurService::Creation d;
            d.nom = QStringLiteral("Mbuyi");
            d.prenom = QStringLiteral("Jean");
            d.email = QString::fromLatin1(email);
            d.motDePasse = QStringLiteral("secret12");
            return DepositeursViewModel::creer(op, d, {});
        };
    };
    const auto rebate = [](CumulClient c) -> Press {
        return [c](ServerOperation& op) { return CumulClientsViewModel::payer(op, c, 20); };
    };
    const auto enrolled = [](int64_t client) -> Press {
        return [client](ServerOperation& op) { return ClientsViewModel::inscrireFidelite(op, client); };
    };
    // The upload takes a prepared copy of the picture and removes it once sent.
    const auto photo = [this](int64_t serverId) -> Press {
        // The server id is part of the file name, so the two uploads of a case do not write to or
        // remove the same file.
        const QString file = dir.filePath(QStringLiteral("photo_%1.jpg").arg(serverId));
        return [file, serverId](ServerOperation& op) {
            // The file is written when the press runs and not when the table is built, since the
            // upload removes it. It is closed before the call so that its bytes are on disk when
            // they are read.
            QFile f(file);
            if (f.open(QIODevice::WriteOnly)) f.write("JPEGDATA");
            f.close();
            return product_photo::envoyer(op, 1, file, serverId, QStringLiteral("uploads/ancienne.jpg"));
        };
    };
    const auto photoRemoved = [](int64_t serverId) -> Press {
        return [serverId](ServerOperation& op) { return product_photo::supprimer(op, 1, serverId); };
    };
    const auto face = [this](Employe e) -> Press {
        const QString file = dir.filePath(QStringLiteral("visage_%1.jpg").arg(*e.id));
        return [file, e](ServerOperation& op) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly)) f.write("JPEGDATA");
            f.close();
            // The first callback answers with a fixed vector of two numbers, so the enrolment does
            // not depend on the file's content, which is no real picture. The other two answer
            // "false" and "nothing" at once.
            enrolement::Visage visage{[](QString) -> QCoro::Task<std::optional<std::vector<double>>> { co_return std::vector<double>{0.5, -1.0}; },
                                      [] { return false; }, [] { return std::optional<QString>(); }};
            return verdictOf(enrolement::enroler(op, e, file, visage));
        };
    };
    book.serveDeliveries();
    // A delivery of 10000 FC the server and the mirror hold: pending, or confirmed with 4000 FC owed.
    const auto delivery = [this](const char* numero, bool confirmed) {
        // The amounts must add up on both sides: a confirmed delivery has 6000 paid and 4000 owed
        // of 10000, a pending one has 0 for both. The same figures go into the local row below, so
        // a change here has to be made there too.
        book.add("deliveries", {{"numero_livraison", numero}, {"statut", confirmed ? "confirmed" : "pending"},
                                {"payment_status", confirmed ? "partial" : "pending"}, {"total_ttc", 10000},
                                {"montant_paye", confirmed ? 6000 : 0}, {"montant_du", confirmed ? 4000 : 0},
                                {"date_livraison", "2025-03-05T09:00:00.000"}, {"company_id", 1}, {"items", Json::array()}});
        Delivery d;
        d.numeroLivraison = QString::fromLatin1(numero);
        d.dateLivraison = DateTime::local(2025, 3, 5, 9, 0);
        d.statut = confirmed ? QStringLiteral("confirmed") : QStringLiteral("pending");
        d.paymentStatus = confirmed ? QStringLiteral("partial") : QStringLiteral("pending");
        d.totalTtc = 10000;
        d.montantPaye = confirmed ? 6000 : 0;
        d.montantDu = confirmed ? 4000 : 0;
        d.syncId = QString::number(book.records("deliveries").back()["id"].get<int64_t>());
        d.isSynced = 1;
        d.paymentCurrency = QStringLiteral("CDF");
        d.companyId = 1;
        d.createdAt = d.dateLivraison;
        // The local row is linked to the server's by syncId and marked as synced; the id it
        // receives here goes along in the copy that the press captures.
        d.id = OrdersStore().insertDeliveryWithItems(d, {});
        return d;
    };
    const auto confirmed = [](Delivery d) -> Press {
        return [d](ServerOperation& op) { return verdictOf(livraisons::confirmPayment(op, d, livraisons::ConfirmCalculator(10000, 2800))); };
    };
    const auto settled = [](Delivery d) -> Press {
        return [d](ServerOperation& op) {
            // The debt is settled for what the delivery still owes, 4000 for those built as
            // confirmed, and the screen's outcome is turned into an operation result so that the
            // loop can compare kinds.
            return verdictOf(livraisons::settleDebt(op, d, livraisons::SettleCalculator(d.montantDu, 2800)));
        };
    };
    const auto listedUser = [this](const char* email) {
        book.add("users", {{"email", email}, {"first_name", "Jo"}, {"last_name", "Mbuyi"}, {"phone", ""},
                           {"role", "manager"}, {"status", "active"}, {"username", email}});
        return book.records("users").back()["id"].get<int64_t>();
    };
    const auto userRemoved = [](int64_t id) -> Press { return [id](ServerOperation& op) { return users::supprimer(op, id); }; };
    const auto userSuspended = [](int64_t id) -> Press {
        return [id](ServerOperation& op) { return users::changerStatut(op, id, false); };
    };
    // A transfer of 2 from branch 1 to branch 2 waiting since this morning.
    const auto pendingTransfer = [this](const char* numero) {
        book.add("transferts", {{"numero_transfert", numero}, {"statut", "en_attente"}, {"date_transfert", "2025-03-07 08:30:00"},
                                {"source_succursale_id", 1}, {"dest_succursale_id", 2}, {"motif", ""},
                                {"details", Json::array({{{"product_name", "Riz"}, {"quantite", 2}}})}, {"total_quantite", 2}});
        // The whole row is returned and not just its id, because the validation is given the
        // transfer as it stood before the press.
        return book.records("transferts").back();
    };
    const auto validated = [](Json t) -> Press {
        return [t](ServerOperation& op) { return transferts::agir(op, QStringLiteral("validate"), t["id"], t); };
    };
    const auto listedConsignor = [this](const char* email) {
        book.add("depositeurs", {{"nom", "Mbuyi"}, {"prenom", "Marie"}, {"email", email}, {"telephone", ""},
                                 {"status", "actif"}, {"code", "DEP"}, {"succursale_nom", "Dépôt Mbuyi"}});
        return book.records("depositeurs").back()["id"].get<int64_t>();
    };
    const auto consignorSuspended = [](int64_t id) -> Press {
        return [id](ServerOperation& op) { return DepositeursViewModel::changerStatut(op, id, false); };
    };
    // Client 9 has the 40 points seeded above. This press reads the history before it writes,
    // which the table declares as one read of its own.
    const Press adjusted = [](ServerOperation& op) { return FideliteClientsViewModel::ajuster(op, 9, 10, QStringLiteral("Geste")); };
    book.serveOrders();
    // An order waiting for delivery that the server and the mirror hold, nothing of it left to push.
    const auto waitingOrder = [this](const char* numero) {
        book.add("commandes", {{"numero_commande", numero}, {"statut_livraison", "en_attente"}, {"statut", "active"},
                               {"total_ttc", 1000}, {"montant_paye", 1000}, {"devise", "CDF"}, {"company_id", 1}});
        Commande c;
        c.numeroCommande = QString::fromLatin1(numero);
        c.dateCommande = DateTime::local(2025, 3, 4, 9, 0);
        c.statutLivraison = QStringLiteral("en_attente");
        c.statut = QStringLiteral("active");
        c.devise = QStringLiteral("CDF");
        c.typeReglement = QStringLiteral("credit");
        c.totalTtc = 1000;
        // Paid in full, 1000 of 1000, and synced on the local side, so that marking it delivered
        // is the one change the press has to send.
        c.montantPaye = 1000;
        c.syncId = QString::number(book.records("commandes").back()["id"].get<int64_t>());
        c.isSynced = 1;
        c.clientName = QStringLiteral("Passant");
        c.companyId = 1;
        c.createdAt = c.dateCommande;
        c.id = OrdersStore().insertCommandeWithDetails(c, {});
        return c;
    };
    const auto delivered = [](Commande c) -> Press {
        return [c](ServerOperation& op) {
            return verdictOf(commandes::marquerLivree(op, c, []() -> QCoro::Task<bool> { co_return true; }));
        };
    };
    // A product of 5 in stock, counted 9.
    const auto counted = [this](const char* name) -> Press {
        // The product is added when the press is built, not when it runs, so both products of the
        // case are there before the first count is sent. The count is 9 against the 5 the press
        // knew, a difference of 4.
        book.add("products", {{"name", name}, {"company_id", 1}, {"stock", 5}});
        const int64_t id = book.records("products").back()["id"].get<int64_t>();
        return [id](ServerOperation& op) {
            return comptage::valider(op, 1, {Comptage{id, 9}}, {{id, 5.0}}, []() -> QCoro::Task<bool> { co_return true; });
        };
    };
    // The two presses of a case go to the same endpoints but concern different subjects; with
    // equal ones the second could be answered by the first's verdict and send nothing. The helpers
    // called inside the initialisers fill the book while the table is being built, so the rows of
    // all cases exist before the first press. A failed ASSERT in the loop ends the whole test, and
    // the cases after it do not run.
    const struct {
        const char* name;
        const char* sends;     // where the presses go
        const char* readsBack; // where their read-backs ask
        Press unchecked;       // its reply and its read-back lost
        Press next;            // another subject: it goes once the first is read back
        int nextReads = 0;     // the reads the next press makes of its own before it writes
        const char* writes = "POST";
        bool syncsAfter = false; // a write accepted brings the family in: the sync of whoever is signed in by then
    } cases[] = {
        {"a settings change", "company_settings.php", "company_settings.php", conversion, invoice},
        {"a settings reset", "company_settings.php", "company_settings.php", reset("ventes"), reset("produits")},
        {"a salon checkout", "coiffage.php", "coiffage.php", chair("4"), chair("5")},
        {"a reservation cancelled", "location_reservations.php", "location_reservations.php", cancel(reservation("RES-0031")),
         cancel(reservation("RES-0032"))},
        {"a restaurant table", "tables_restaurant.php", "mobile_caisse_restaurant.php", table("7"), table("8")},
        {"a branch saved", "succursales.php", "succursales.php", branch("KIN"), branch("MAT")},
        {"a branch made current", "succursales.php", "succursales.php", branchMadeCurrent(gombe), branchMadeCurrent(limete)},
        {"a branch deleted", "succursales.php", "succursales.php", branchRemoved(gombe), branchRemoved(limete), 0,
         "DELETE"},
        {"a user saved", "users.php", "users.php", user("awa@kesoru.cd"), user("bob@kesoru.cd")},
        {"a user deleted", "users.php", "users.php", userRemoved(listedUser("jo@kesoru.cd")),
         userRemoved(listedUser("ya@kesoru.cd"))},
        {"a user suspended", "users.php", "users.php", userSuspended(listedUser("lu@kesoru.cd")),
         userSuspended(listedUser("mo@kesoru.cd"))},
        {"a stock transfer", "transferts_stock.php", "transferts_stock.php", transfer("Rayon A"), transfer("Rayon B")},
        {"a stock transfer validated", "transferts_stock.php", "transferts_stock.php", validated(pendingTransfer("TR-0001")),
         validated(pendingTransfer("TR-0002"))},
        {"a consignor", "depositeurs.php", "depositeurs.php", consignor("jean@kesoru.cd"), consignor("marie@kesoru.cd")},
        {"a consignor suspended", "depositeurs.php", "depositeurs.php", consignorSuspended(listedConsignor("m@x.cd")),
         consignorSuspended(listedConsignor("n@x.cd"))},
        {"a rebate", "cumul_clients.php", "cumul_clients.php", rebate(bakeryClient("Awa")), rebate(bakeryClient("Bob"))},
        {"a loyalty enrolment", "fidelite.php", "fidelite.php", enrolled(7), enrolled(8)},
        {"a points adjustment", "fidelite.php", "fidelite.php", enrolled(11), adjusted, 1},
        {"a product photo", "products.php", "products.php", photo(riz), photo(sucre)},
        {"a product photo removed", "products.php", "products.php", photoRemoved(sel), photoRemoved(huile)},
        {"a face enrolment", "employes.php", "employes.php", face(employee("Zoe")), face(employee("Paul"))},
        {"a delivery confirmed", "livraisons.php", "livraisons.php", confirmed(delivery("LIV-1", false)),
         confirmed(delivery("LIV-2", false)), 0, "POST", true},
        {"a delivery's debt settled", "livraisons.php", "livraisons.php", settled(delivery("LIV-3", true)),
         settled(delivery("LIV-4", true)), 0, "POST", true},
        {"an order marked delivered", "commandes.php", "commandes.php", delivered(waitingOrder("CMD-1")),
         delivered(waitingOrder("CMD-2")), 0, "POST", true},
        {"a physical count", "stock_movements.php", "products.php", counted("Farine"), counted("Lait")},
    };
    // The order of the cases matters where they share rows: Gombe and Limete are made current
    // before the case that deletes them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sends = QString::fromLatin1(c.sends), readsBack = QString::fromLatin1(c.readsBack);
        signInAs(kSyncToken, QStringLiteral("awa"), 1);
        ServerOperation op;
        const QString writes = QString::fromLatin1(c.writes);
        // The write is stored and its reply lost, then the read-back fails. Each fault is used up
        // by the first press, so the next one meets working endpoints.
        server->fault(writes, sends, Fault::dropAfterStore);
        server->fault(QStringLiteral("GET"), readsBack, Fault::errorBeforeStore);
        ASSERT_EQ(runTask(c.unchecked(op)).kind, OperationResult::Kind::Unverified);
        auto gate = std::make_shared<ReplyGate>();
        // Set after the first press, whose read has already failed, so that the request caught at
        // the gate is the next press's read-back of it. At that moment the next press has sent
        // nothing of its own, and the change of user comes before its write.
        server->hold(QStringLiteral("GET"), readsBack, gate);
        server->clearRequests();

        QCoro::Task<OperationResult> pressing = c.next(op);
        ASSERT_TRUE(server->waitForRequests(1, 5s, readsBack));
        signInAs(QStringLiteral("tok-OTHER-8"), QStringLiteral("bob"), 8);
        gate->release();

        EXPECT_EQ(runTask(std::move(pressing)).kind, OperationResult::Kind::Accepted);
        QList<RecordedRequest> sent;
        // The endpoints of the write and of the read can differ, as for the restaurant tables, so
        // both are kept in one list in order of arrival. Others, such as the ping, are left out
        // because they would shift the positions used below.
        for (const RecordedRequest& r : server->requests())
            if (r.endpoint == sends || r.endpoint == readsBack) sent.append(r);
        // Position 0 is the read-back of the unchecked press, then come the next press's own
        // reads, then its write. The write is thus at 1, or at 2 for the points adjustment. The
        // size check after this keeps the indexing within the list.
        const qsizetype write = 1 + c.nextReads;
        ASSERT_GT(sent.size(), write);
        // Where an accepted write is followed by a sync, further requests may come after it with
        // the token of whoever is signed in by then. They are allowed here and left out of the
        // token check, which stops at the write.
        if (!c.syncsAfter) ASSERT_EQ(sent.size(), write + 1);
        EXPECT_EQ(sent.front().method, QStringLiteral("GET")) << "the unchecked press read back first";
        EXPECT_EQ(sent[write].method, writes);
        for (qsizetype i = 0; i <= write; ++i) EXPECT_EQ(tokenOf(sent[i]), kSyncToken) << sent[i].method.toStdString();
        // The hold would otherwise stay on this endpoint for the cases after it, several of which
        // use the same one.
        server->hold(QStringLiteral("GET"), readsBack, nullptr);
    }
}

// A branch made active whose reply was lost and that the read-back finds active: the session takes
// it only while it is still the presser's, never another user's signed in meanwhile.
TEST_F(ServerOperationTest, ABranchFoundActiveBecomesTheSessionsOnlyForThePresser) {
    book.serveBranches();
    book.add("branches", {{"nom", "Gombe"}, {"code", "GOM"}, {"secteur_id", 1}, {"status", "active"}});
    book.add("branches", {{"nom", "Limete"}, {"code", "LIM"}, {"secteur_id", 1}, {"status", "active"}});
    const int64_t limete = book.records("branches").back()["id"].get<int64_t>();
    for (const bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser ? "another user signed in" : "the same user");
        signInAs(kSyncToken, QStringLiteral("awa"), 1);
        // The first pass ends with Limete as the session's branch, so branch 3 is chosen again;
        // the second pass could not otherwise show that the branch was left alone.
        chooseBranch(3, std::nullopt);
        auto gate = std::make_shared<ReplyGate>();
        // This reply takes the place of the book's own handling, so the switch is not stored by
        // the request. The test adds it by hand once the request has arrived, for the read-back to
        // find.
        server->reply(QStringLiteral("POST"), QStringLiteral("succursales.php"), FakeReply::dropped().heldBy(gate));
        server->clearRequests();
        auto op = std::make_unique<ServerOperation>();
        QCoro::Task<OperationResult> pressing = succursales::activer(*op, limete, QStringLiteral("Limete"), 1);
        ASSERT_TRUE(server->waitForRequests(1, 5s, QStringLiteral("succursales.php")));
        book.add("branch_switches", {{"succursale_id", limete}}); // the server applied it
        op.reset();
        if (otherUser) signInAs(QStringLiteral("tok-OTHER-8"), QStringLiteral("bob"), 8);
        gate->release();

        EXPECT_EQ(runTask(std::move(pressing)).kind, OperationResult::Kind::Recorded);
        // Both passes end Recorded, since the server did make the switch. The local session
        // follows it to Limete for the presser and stays on branch 3 when bob has signed in,
        // because the branch of his session is not the presser's to change.
        EXPECT_EQ(AuthService::instance().getCurrentSuccursale().id.value_or(0), otherUser ? 3 : limete);
    }
}

// The read-back of a branch with 5,000 services performed, and of 5,000 reservations, each
// parsed, written to its mirror and searched.
TEST_F(ServerOperationTest, TheReadBackOfFiveThousandRowsStaysQuick) {
    // The services match checkout() in chair, stylist and service, so the search cannot rule them
    // out on those grounds. Their date of 1 March 2025 lies before the moment passed to
    // retrouverService, which is why none is taken for the press's record.
    for (int i = 0; i < 5000; ++i) {
        book.add("services", {{"table_id", 4}, {"coiffeur_id", 7}, {"service_id", 12}, {"client_nom", "Client"},
                              {"prix", 15000}, {"remise", 0}, {"succursale_id", 3}, {"company_id", 1},
                              {"created_at", "2025-03-01 09:00:00"}});
        book.add("reservations", {{"numero_reservation", "RES"}, {"client_id", 42}, {"first_name", "Awa"},
                                  {"date_sortie", "2025-03-10"}, {"date_retour", "2025-03-12"}, {"montant_total", 300000},
                                  {"montant_paye", 100000}, {"statut", "confirmee"}, {"devise", "CDF"},
                                  {"succursale_id", 3}, {"company_id", 1}, {"created_at", "2025-03-01 09:00:00"}});
    }
    setReadBackTimeout(0ms); // the default: what is measured is the read, not a cut
    QElapsedTimer t;
    t.start();
    const std::optional<ReadBack> salon = runTask(coiffage::retrouverService(checkout(), {}, Clock::now()));
    // restart() returns the time elapsed and begins again from zero, so the rental figure does not
    // include the salon read.
    const qint64 salonMs = t.restart();
    const std::optional<location::Relecture> rental = runTask(location::relireReservations(3, 1));
    const qint64 rentalMs = t.elapsed();
    // An empty optional means the read failed. It is asserted before being dereferenced, and it is
    // a different answer from a read that worked and found no record.
    ASSERT_TRUE(salon);
    EXPECT_FALSE(salon->recorded) << "dated before the press";
    ASSERT_TRUE(rental);
    EXPECT_EQ(rental->reservations.size(), 5000u);
    // Counts the rows in the local table, not those returned, to show that the measured time
    // includes writing the mirror.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM location_reservations")["n"], 5000) << "the mirror holds them all";
    std::cout << "read-back of 5000 rows: salon " << salonMs << " ms, rental " << rentalMs << " ms\n";
    // The times are printed and also attached to the test's XML report. They are cast because
    // RecordProperty takes an int or a string, not a qint64.
    RecordProperty("salon_ms", int(salonMs));
    RecordProperty("rental_ms", int(rentalMs));
}

} // namespace
} // namespace kesoru::test
