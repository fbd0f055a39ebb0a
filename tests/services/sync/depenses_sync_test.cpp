/*
 * Checks how expenses are pushed to and fetched from depenses.php, by comparing the bodies sent
 * and the local rows left behind. Most tests insert through addDepense, script the server, run one
 * or more passes and read the row again. The last test uses a small server that remembers what it
 * stored, so that a create whose answer was lost can be found again through a GET. Running a pass
 * more than once is how the tests show that nothing is sent twice.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/database/depenses_store.h"
#include "services/sync/families/depenses_sync.h"
#include "services/sync/family.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kesoru::test {
namespace {

using sync::DepensesSync;
const QString kEp = QStringLiteral("depenses.php");

class DepensesSyncTest : public DocSyncTest {
protected:
    // Every row gets the same number, amount and date, so tests tell rows apart by the returned
    // id.
    int64_t addDepense(const QString& action, std::optional<QString> syncId, const QString& devise = QStringLiteral("FC")) {
        Depense d;
        d.numeroBon = QStringLiteral("SORX202503050001");
        d.syncId = std::move(syncId);
        d.motif = QStringLiteral("Carburant");
        d.categorie = QStringLiteral("transport");
        d.montant = 15000;
        d.devise = devise;
        d.compteTresorerie = QStringLiteral("cash");
        d.natureSortie = QStringLiteral("charge");
        // The time of day is there on purpose: the create must send 2025-03-05 without the 14:30.
        d.dateDepense = DateTime::local(2025, 3, 5, 14, 30);
        d.createdBy = 7;
        d.companyId = 1;
        d.pendingAction = action;
        d.createdAt = DateTime::local(2025, 3, 5, 14, 30);
        return DepensesStore(service).insertDepense(d);
    }
    Json depense(int64_t id) { return one("SELECT * FROM depenses WHERE id = ?", {id}); }
};

TEST_F(DepensesSyncTest, CreateSendsTheDateAloneAndTheStoredCurrency) {
    const int64_t fc = addDepense(QStringLiteral("create"), std::nullopt);
    const int64_t usd = addDepense(QStringLiteral("create"), std::nullopt, QStringLiteral("USD"));
    // The replies are used in order: the first create gets an id and a number, the second a
    // success with neither.
    server->replySequence(QStringLiteral("POST"), kEp,
                          {FakeReply::json(ok({{"data", {{"id", 12}, {"numero_bon", "SOR-0012"}}}})),
                           FakeReply::json(ok({{"data", Json::object()}}))});

    runTask(DepensesSync::_syncDepensesToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // The beneficiary, reference and description were never set on the row, yet they are sent as
    // empty strings.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","motif":"Carburant","categorie":"transport","montant":15000.0,"devise":"FC","compte_tresorerie":"cash","nature_sortie":"charge","date_depense":"2025-03-05","beneficiaire":"","reference":"","description":""})"));
    EXPECT_EQ(sent[1]["devise"], "USD");
    EXPECT_EQ(depense(fc)["sync_id"], "12");
    EXPECT_EQ(depense(fc)["numero_bon"], "SOR-0012");
    EXPECT_TRUE(depense(fc)["pending_action"].is_null());
    EXPECT_EQ(depense(usd)["pending_action"], "create"); // accepted without an id: sent again
}

// A deletion the server never knew about is carried out locally. A refused one is cancelled, so
// the expense stays and is no longer pending.
TEST_F(DepensesSyncTest, DeletionRules) {
    const int64_t never = addDepense(QStringLiteral("delete"), std::nullopt);
    const int64_t refused = addDepense(QStringLiteral("delete"), QStringLiteral("12"));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Clôturée"}}));

    runTask(DepensesSync::_syncDepensesToServer());
    // The second pass would send another POST if the refusal had left the deletion pending.
    runTask(DepensesSync::_syncDepensesToServer());

    ASSERT_EQ(posts(kEp).size(), 1u); // refused once, not retried
    EXPECT_EQ(posts(kEp)[0], Json::parse(R"({"action":"delete","depense_id":"12"})"));
    EXPECT_TRUE(depense(never).is_null());
    EXPECT_TRUE(depense(refused)["pending_action"].is_null());
    EXPECT_EQ(DepensesStore(service).getAllDepenses(1).size(), 1u); // listed again
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Suppression dépense SORX202503050001 refusée: Clôturée")));
}

// Each record takes its own path: 12 matches a row awaiting deletion and is skipped, 13 is matched
// by its number to a row without a sync id and updates it, and 14 is inserted.
TEST_F(DepensesSyncTest, FetchMergesAndKeepsPendingDeletions) {
    const int64_t deleting = addDepense(QStringLiteral("delete"), QStringLiteral("12"));
    const int64_t local = addDepense(QString(), std::nullopt);
    // addDepense sets an action in every case, so the column is put to NULL here to get a row with
    // nothing pending. The number is changed to the one that record 13 carries.
    exec("UPDATE depenses SET pending_action = NULL, numero_bon = 'SOR-0013' WHERE id = ?", {local});
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 12, "numero_bon": "SOR-0012", "motif": "Serveur", "montant": 1, "company_id": 1},
        {"id": 13, "numero_bon": "SOR-0013", "motif": "Loyer", "montant": 500, "company_id": 1},
        {"id": 14, "numero_bon": "SOR-0014", "motif": "Eau", "montant": 20, "devise": "USD", "company_id": 1}
    ])")}})));

    runTask(DepensesSync::_fetchDepensesFromServer({kSyncToken, 1, std::nullopt}));

    EXPECT_EQ(gets(kEp).at(0).queryValue(QStringLiteral("date_from")), QStringLiteral("2025-02-05"));
    EXPECT_EQ(depense(deleting)["pending_action"], "delete");
    EXPECT_EQ(depense(deleting)["motif"], "Carburant");
    EXPECT_EQ(depense(local)["sync_id"], "13");
    EXPECT_EQ(depense(local)["motif"], "Loyer");
    EXPECT_EQ(one("SELECT devise FROM depenses WHERE sync_id = '14'")["devise"], "USD");
    // Record 14 is the one added and 13 the one updated; the skipped 12 counts as neither.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Dépenses: +1 ajoutées, 1 mises à jour")));
}

// A refusal is a failure, not an empty list.
TEST_F(DepensesSyncTest, RefusedFetchWithoutDataIsAFailure) {
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", false}}));
    runTask(DepensesSync::_fetchDepensesFromServer({kSyncToken, 1, std::nullopt}));
    // The reply has no message, so nothing follows the colon.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur récupération dépenses: ")));
    EXPECT_FALSE(logs.contains(QStringLiteral("💸 Aucune dépense trouvée")));
}

// The server keeps the expense's own date and lists only the window asked for: an expense dated
// before the usual 30 days whose create had no answer is still found, not sent again.
TEST_F(DepensesSyncTest, AnOldExpenseWhoseCreateHadNoAnswerIsFoundNotSentAgain) {
    const int64_t id = addDepense(QStringLiteral("create"), std::nullopt);
    // 20 December 2024 is 77 days before 7 March 2025, well outside a 30-day window.
    exec("UPDATE depenses SET date_depense = '2024-12-20T10:00:00.000' WHERE id = ?", {id});
    // Both handlers work on this list, the POST adding to it and the GET reading it, so they share
    // it and its mutex.
    auto stored = std::make_shared<std::vector<Json>>();
    auto mutex = std::make_shared<std::mutex>();
    server->on(QStringLiteral("POST"), kEp, [=](const RecordedRequest& r) {
        std::lock_guard lock(*mutex);
        Json record = *r.json;
        // The first record gets 40 and a repeated create would get 41, so the sync id also tells
        // which one was adopted.
        record["id"] = int64_t(stored->size()) + 40;
        record["numero_bon"] = "SOR-0040";
        // Without the key in the stored record, the GET can't return it, and the expense has to be
        // recognised by its other fields.
        record.erase("client_uuid");
        stored->push_back(record);
        return FakeReply::json(ok({{"data", {{"id", record["id"]}, {"numero_bon", "SOR-0040"}}}}));
    });
    server->on(QStringLiteral("GET"), kEp, [=](const RecordedRequest& r) {
        std::lock_guard lock(*mutex);
        // A request without date_from gives an empty string, which sorts before every date, so the
        // whole list is returned.
        const QString from = r.queryValue(QStringLiteral("date_from")).value_or(QString());
        Json list = Json::array();
        // Dates written year first sort as text in date order, so a string comparison is enough to
        // apply the window.
        for (const Json& record : *stored)
            if (QString::fromStdString(record["date_depense"].get<std::string>()) >= from) list.push_back(record);
        return FakeReply::json(ok({{"data", list}}));
    });
    // The handler has stored the record, but the client gets no answer and can't know that.
    server->fault(QStringLiteral("POST"), kEp, Fault::dropAfterStore);

    // The later runs are where a second POST would appear if the stored expense were not found.
    for (int run = 0; run < 3; ++run) runTask(sync::pushFamily(sync::Family::depenses), std::chrono::seconds(10));

    EXPECT_EQ(posts(kEp).size(), 1u);
    EXPECT_EQ(depense(id)["sync_id"], "40");
    EXPECT_TRUE(depense(id)["pending_action"].is_null());
    // Any start on or before the expense's date will do, since the window only has to include it.
    EXPECT_LE(gets(kEp).at(0).queryValue(QStringLiteral("date_from")).value_or(QString()), QStringLiteral("2024-12-20"));
}

} // namespace
} // namespace kesoru::test
