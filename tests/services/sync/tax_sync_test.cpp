/*
 * Checks how tax payments, tariffs and remittances leave their local queues for
 * tax_collection.php, and how the tax tables and the payment history come back. Tests queue rows
 * through TaxStore, script the fake server, run a single push, a family push or a whole
 * SyncService entry, and then compare the posts, the tables and the logs. The main theme is the
 * lost reply: a row stays queued until it is accepted or recognised among the server's records,
 * and must never be booked twice. Several pushes in one test are separated by resetRunState(),
 * which starts a new run. The suites at the end repeat this against a server that honours the
 * client's key and one that does not.
 */
#include "create_body.h"
#include "doc_sync_fixture.h"
#include "fault_cases.h"
#include "support/server_records.h"

#include "services/database/sync_keys.h"
#include "services/database/tax_store.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/tax_sync.h"
#include "services/sync_engine.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::TaxSync;
const QString kEp = QStringLiteral("tax_collection.php");
const QString kHistory = QStringLiteral("tax_payments_history.php");
const QString kPost = QStringLiteral("POST");
const QString kGet = QStringLiteral("GET");

class TaxSyncTest : public DocSyncTest {
protected:
    TaxStore tax() { return TaxStore(service); }

    // Returns the id of the queued row. The currency and the payment mode are left at their
    // defaults, which go out as "CDF" and "cash". Every payment is dated 09:30 on 7 March, so a
    // test set on another day has to rewrite created_at.
    int64_t queuePayment(const QString& batch, const QString& nom, double montant, int64_t branch = 3) {
        PendingTaxPayment p;
        p.localBatchId = batch;
        p.nom = nom;
        p.taxTypeId = 4;
        p.taxTypeNomCache = QStringLiteral("Place de marché");
        p.montant = montant;
        p.succursaleId = branch;
        p.companyId = 1;
        p.createdAt = DateTime::local(2025, 3, 7, 9, 30);
        return tax().insertPendingTaxPayment(p);
    }
    // Type 4, 2500 USD, "mensuelle": the server records in later tests repeat or vary these four
    // values to be, or not to be, this tariff.
    void queueTarif() {
        PendingTaxTarif t;
        t.localBatchId = QStringLiteral("TARIF-1");
        t.taxTypeId = 4;
        t.montant = 2500;
        t.devise = QStringLiteral("USD");
        t.periodicite = QStringLiteral("mensuelle");
        t.companyId = 1;
        tax().insertPendingTaxTarif(t);
    }
    // Names no branch and no currency: the body takes the branch from the session and "CDF" by
    // default.
    void queueReversement() {
        PendingTaxReversement r;
        r.localBatchId = QStringLiteral("REV-1");
        r.agentUserId = 12;
        r.agentNomCache = QStringLiteral("Agent");
        r.dateDebut = QStringLiteral("2025-03-01");
        r.dateFin = QStringLiteral("2025-03-07");
        r.montantReverse = 75000;
        r.companyId = 1;
        tax().insertPendingTaxReversement(r);
    }
    // The table name is joined into the SQL because a placeholder cannot stand for a table; pass
    // fixed names only.
    int64_t count(const char* table) { return one(std::string("SELECT COUNT(*) AS n FROM ") + table)["n"].get<int64_t>(); }
    // The three queues post to the same address, so only the action in the body tells their
    // requests apart.
    std::vector<Json> postsOf(const char* action) {
        std::vector<Json> out;
        for (const Json& b : posts(kEp))
            if (b.value("action", "") == action) out.push_back(b);
        return out;
    }
};

TEST_F(TaxSyncTest, AcceptedPaymentLeavesTheQueueARefusedOneGoesAgain) {
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    const int64_t second = queuePayment(QStringLiteral("TAX-2"), QStringLiteral("Papa Kalala"), 2000);
    // Three answers for three posts: the first payment is accepted, the second is refused, and the
    // second is refused again in the next run, where "true" comes as text and not as a boolean.
    server->replySequence(kPost, kEp, {FakeReply::json({{"success", true}}),
                                       FakeReply::json({{"success", false}, {"message", "Type inconnu"}}),
                                       FakeReply::json({{"success", "true"}})});

    runTask(TaxSync::_syncPendingTaxPaymentsToServer());
    sync::resetRunState();
    runTask(TaxSync::_syncPendingTaxPaymentsToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 3u);
    // Compared as parsed JSON, without the key that changes on each run. Fields the payment left
    // out still appear, the extra value as null.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"pay_quick","succursale_id":3,"tax_type_id":4,
        "nom":"Mama Nzuzi","champ_extra_valeur":null,"montant":1500.0,"devise":"CDF","mode_paiement":"cash"})"));
    EXPECT_EQ(sent[1]["nom"], "Papa Kalala");
    // The refused payment keeps its client_uuid for the next attempt, which lets a server that
    // honours keys see both posts as one payment.
    EXPECT_EQ(sent[2]["client_uuid"], sent[1]["client_uuid"]) << "sent again with its key";
    EXPECT_EQ(count("pending_tax_payments"), 1) << "\"true\" as text is no acceptance";
    EXPECT_EQ(one("SELECT id FROM pending_tax_payments")["id"], second);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync paiement taxe: Type inconnu")));
    // Looks at the text because the parsed comparison above would take 1500 and 1500.0 as equal.
    EXPECT_NE(posts(kEp)[0].dump().find("1500.0"), std::string::npos);
}

TEST_F(TaxSyncTest, TarifAndRemittanceBodies) {
    queueTarif();
    queueReversement();
    // The remittance's succursale_id 3 comes from this choice. The tariff body carries no branch
    // at all.
    chooseBranch(3, 14);
    server->reply(kPost, kEp, FakeReply::json({{"success", true}}));

    runTask(TaxSync::_syncPendingTaxTarifsToServer());
    runTask(TaxSync::_syncPendingTaxReversementsToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    for (const Json& b : sent) EXPECT_TRUE(b.contains("client_uuid")) << "each queued row is a keyed create";
    // Compared as text, so the order of the fields and the ".0" of whole amounts count as well.
    EXPECT_EQ(withoutKey(sent[0]).dump(), R"({"action":"create_tarif","tax_type_id":4,"montant":2500.0,"devise":"USD","periodicite":"mensuelle"})");
    EXPECT_EQ(withoutKey(sent[1]).dump(), R"({"action":"create_reversement","succursale_id":3,"agent_id":12,"date_debut":"2025-03-01","date_fin":"2025-03-07","devise":"CDF","montant_reverse":75000.0,"note":null})");
    // Neither count can be negative, so a sum of zero means that both queues are empty.
    EXPECT_EQ(count("pending_tax_tarifs") + count("pending_tax_reversements"), 0);
}

// A queued row's key text is kept with its lasting claims: its parts and their order are read as
// the claims already stored hold them (the payment's sender follows its other parts).
TEST_F(TaxSyncTest, AQueuedRowsKeyReadsAsTheStoredClaimsHoldIt) {
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    queueTarif();
    queueReversement();
    // The parts are joined by a control character that does not occur in the names and amounts
    // used here, so two neighbouring parts cannot run together.
    const QChar sep(0x1f);
    const struct {
        const char* table;
        const sync::Reconciler& reconciler;
        QString text;
    } cases[] = {
        {"pending_tax_payments", TaxSync::paymentsReconciler(),
         QStringList{"0:mama nzuzi", "150000", "cdf", "", "3", ""}.join(sep)},
        {"pending_tax_tarifs", TaxSync::tarifsReconciler(), QStringList{"0:4", "250000", "usd", "mensuelle"}.join(sep)},
        {"pending_tax_reversements", TaxSync::reversementsReconciler(),
         QStringList{"0:agent", "2025-03-01", "2025-03-07", "cdf", "7500000"}.join(sep)},
    };
    for (const auto& c : cases) {
        const int64_t id = one(std::string("SELECT id FROM ") + c.table)["id"].get<int64_t>();
        const std::optional<QString> key = sync::rowKey(c.reconciler, id);
        // Stops before the key is read, as a row without a key gives an empty optional.
        ASSERT_TRUE(key) << c.table;
        EXPECT_TRUE(key->startsWith(c.text)) << c.table << ": " << key->toStdString();
    }
}

TEST_F(TaxSyncTest, ATariffWhoseReplyWasLostIsFoundByTheEntrysFetchNotSentAgain) {
    queueTarif();
    chooseBranch(3, 14);
    server->reply(kPost, kEp, FakeReply::json({{"success", true}}));
    // The create reaches the server and is stored, but its reply is dropped, so the till cannot
    // know whether it worked.
    server->fault(kPost, kEp, Fault::dropAfterStore);
    // The server holds it (it lists no key): found by its type, amount, currency and period.
    server->reply(kGet, kEp, FakeReply::json(Json::parse(R"({"success": true, "tax_tarifs": [
        {"id": 8, "tax_type_id": 4, "montant": 1000, "devise": "USD", "periodicite": "mensuelle"},
        {"id": 9, "tax_type_id": 4, "montant": "2500.00", "devise": "usd", "periodicite": "mensuelle"}]})")));

    // The entry succeeds even though the reply to its create was lost: a row left in doubt does
    // not fail the run.
    EXPECT_EQ(runTask(SyncService::syncTaxCollectionOnly()), SyncResult::success);
    sync::resetRunState();
    EXPECT_EQ(runTask(SyncService::syncTaxCollectionOnly()), SyncResult::success);

    // Two runs, one create: the second run does not post the tariff again.
    EXPECT_EQ(postsOf("create_tarif").size(), 1u);
    EXPECT_EQ(count("pending_tax_tarifs"), 0);
    // Record 9 is the match and 8 is not: "2500.00" equals the queued 2500 and "usd" equals USD,
    // while 8 shares the type and period but has the amount 1000.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  🔗 Tarif taxe déjà enregistré sur le serveur: #9")));
    // Both server tariffs are listed once the queue is empty, the matched one included.
    EXPECT_EQ(count("tax_tarifs"), 2);
}

TEST_F(TaxSyncTest, ATariffWhoseReplyWasLostWaitsWhileNoBranchLetsTheServerBeAsked) {
    queueTarif();
    server->reply(kPost, kEp, FakeReply::json({{"success", true}}));
    // The server stores the tariff and answers with an error. No branch was chosen in this test,
    // so the till cannot look at the server's list to settle the doubt.
    server->fault(kPost, kEp, Fault::errorAfterStore);

    // The first run sends the tariff and loses the answer; the second finds it in doubt and leaves
    // it in the queue, since sending again could create it twice.
    for (int run = 0; run < 2; ++run) {
        sync::resetRunState();
        runTask(TaxSync::_syncPendingTaxTarifsToServer());
    }

    EXPECT_EQ(postsOf("create_tarif").size(), 1u) << "never sent again unseen";
    EXPECT_EQ(gets(kEp).size(), 0u);
    EXPECT_EQ(count("pending_tax_tarifs"), 1);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ TARIF-1 en attente (envoi précédent sans réponse, serveur non consulté)")));
}

// A queued row whose reply was lost while the server lists two records it may be: it waits, shown
// alone, and neither record is listed beside it until one of them is known to be its own.
TEST_F(TaxSyncTest, AQueuedRowInDoubtBetweenTwoRecordsIsListedAloneAndWaits) {
    // Both kinds of row go through the same steps; each case names its queue, its action and the
    // list the server returns. The tariff's list and table share one name, while the remittance's
    // "reversements" fills tax_reversements.
    const struct {
        const char* name;
        const char* queue;
        const char* action;
        const char* list; // the reply's list and the table it fills
        const char* listed;
        std::function<void()> enqueue;
        Json key;               // the row's key as the server lists it
        const char* amountKey;  // what the third record differs by
    } cases[] = {
        {"Tariff", "pending_tax_tarifs", "create_tarif", "tax_tarifs", "tax_tarifs", [&] { queueTarif(); },
         {{"tax_type_id", 4}, {"montant", 2500}, {"devise", "USD"}, {"periodicite", "mensuelle"}}, "montant"},
        {"Remittance", "pending_tax_reversements", "create_reversement", "reversements", "tax_reversements",
         [&] { queueReversement(); },
         {{"agent_nom", "Agent"}, {"date_debut", "2025-03-01"}, {"date_fin", "2025-03-07"}, {"devise", "CDF"},
          {"montant_reverse", 75000}},
         "montant_reverse"},
    };
    chooseBranch(3, 14);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties both queues and the stored keys between cases, so that a row of the second case
        // cannot meet a mark left by the first.
        exec("DELETE FROM pending_tax_tarifs");
        exec("DELETE FROM pending_tax_reversements");
        exec("DELETE FROM sync_row_keys");
        c.enqueue();
        const int64_t row = one(std::string("SELECT id FROM ") + c.queue)["id"].get<int64_t>();
        const SyncKeys keys(service);
        // Puts the row in doubt directly, without a network fault: an attempt is noted and its
        // outcome marked unknown, as after a lost reply.
        keys.markAttempt(c.queue, row, QStringLiteral("2025-03-07T09:00:00.000"));
        keys.markOutcomeUnknown(c.queue, row);
        // Makes a server record that equals the queued row except for its id and the amount given.
        const auto record = [&](int id, double amount) {
            Json r = c.key;
            r["id"] = id;
            r[c.amountKey] = amount;
            return r;
        };
        // The row's own amount, 2500 for the tariff and 75000 for the remittance. Records 8 and 9
        // get it and both match; record 10 gets 1 and cannot be the row.
        const double amount = c.key[c.amountKey].get<double>();
        server->reply(kGet, kEp,
                      FakeReply::json({{"success", true},
                                       {c.list, Json::array({record(8, amount), record(9, amount), record(10, 1)})}}));

        sync::resetRunState();
        EXPECT_EQ(runTask(SyncService::syncTaxCollectionOnly()), SyncResult::success);

        EXPECT_TRUE(postsOf(c.action).empty()) << "not sent again while it may be on the server";
        EXPECT_EQ(count(c.queue), 1);
        // The doubt is kept as a conflict on the row's key, so it remains known after the run.
        EXPECT_TRUE(keys.conflictOf(c.queue, row).has_value());
        EXPECT_EQ(rows(std::string("SELECT id FROM ") + c.listed), (std::vector<Json>{{{"id", 10}}}))
            << "the two it may be wait beside it, the other is listed";
    }
}

TEST_F(TaxSyncTest, WithoutBranchTheEntryPushesPaymentsAndTariffsOnly) {
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    queueTarif();
    queueReversement();
    server->reply(kPost, kEp, FakeReply::json({{"success", true}}));

    // No branch is chosen here. Payments carry their own branch and tariffs need none, so both go
    // out, but the remittance and the fetch need one. The entry reports an error although two
    // posts were accepted.
    EXPECT_EQ(runTask(SyncService::syncTaxCollectionOnly()), SyncResult::error);

    EXPECT_EQ(postsOf("pay_quick").size(), 1u);
    EXPECT_EQ(postsOf("create_tarif").size(), 1u);
    EXPECT_EQ(postsOf("create_reversement").size(), 0u);
    EXPECT_EQ(gets(kEp).size(), 0u) << "no fetch";
    EXPECT_EQ(count("pending_tax_reversements"), 1);
    EXPECT_EQ(logs.count(QStringLiteral("🔄 Synchronisation")) + logs.count(QStringLiteral("✅ Synchronisation")), 0)
        << "no start or end line";
}

TEST_F(TaxSyncTest, EntryWhileBusyReturnsSuccessAndSendsNothing) {
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    // The entry is called from inside the guard, so it finds a synchronisation under way. It
    // returns success at once and the payment is left for another run.
    EXPECT_EQ(runTask(SyncService::_withSyncGuard([] { return SyncService::syncTaxCollectionOnly(); })),
              SyncResult::success);
    EXPECT_EQ(runTask(SyncService::_withSyncGuard([] { return SyncService::fetchTaxPaymentHistory("2025-03-07", "2025-03-07"); })),
              SyncResult::success);
    EXPECT_EQ(server->count(kEp) + server->count(kHistory), 0);
}

// Starts with one old row in each tax table and a second contributor at branch 4. A test can then
// tell a table that was replaced from one that was left alone.
class TaxFetchTest : public TaxSyncTest {
protected:
    void SetUp() override {
        TaxSyncTest::SetUp();
        chooseBranch(3, 14);
        exec("INSERT INTO tax_contribuables (id, nom, succursale_id, company_id) VALUES (1, 'Ancien', 3, 1), (2, 'Autre branche', 4, 1)");
        exec("INSERT INTO tax_types (id, nom, company_id) VALUES (1, 'Ancien type', 1)");
        exec("INSERT INTO tax_tarifs (id, tax_type_id, montant, company_id) VALUES (1, 1, 10, 1)");
        exec("INSERT INTO tax_reversements (id, agent_nom_cache, date_debut, date_fin, company_id) VALUES (1, 'A', '', '', 1)");
    }
    // Runs the whole entry and not the fetch alone; the queues are empty in the tests that call
    // it, so only the GET matters.
    SyncResult fetch(const char* reply) {
        server->reply(kGet, kEp, FakeReply::json(Json::parse(reply)));
        return runTask(SyncService::syncTaxCollectionOnly());
    }
};

TEST_F(TaxFetchTest, AFullSynchronisationPushesTheQueuesInTurnAndFetchesNoTaxTable) {
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    queueTarif();
    queueReversement();
    server->reply(kPost, kEp, FakeReply::json({{"success", true}}));
    // This answer is a trap: were it fetched, its empty list would remove the contributor of
    // branch 3, and the count of two below would fail.
    server->reply(kGet, kEp, FakeReply::json({{"success", true}, {"contribuables", Json::array()}}));

    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);

    std::vector<std::string> actions;
    for (const Json& b : posts(kEp)) actions.push_back(b.value("action", ""));
    // The order is fixed: payments first, then tariffs, then remittances.
    EXPECT_EQ(actions, (std::vector<std::string>{"pay_quick", "create_tarif", "create_reversement"}));
    EXPECT_EQ(gets(kEp).size(), 0u) << "the tax tables are fetched by their entry point only";
    EXPECT_EQ(count("tax_contribuables"), 2);
    for (const char* queue : {"pending_tax_payments", "pending_tax_tarifs", "pending_tax_reversements"})
        EXPECT_EQ(count(queue), 0) << queue;
}

TEST_F(TaxFetchTest, ReplacesEachTableAndAMissingListEmptiesIt) {
    // The reply has no tax_types list, to show that a missing list is treated as an empty one.
    EXPECT_EQ(fetch(R"({"success": true,
        "contribuables": [{"id": 7, "nom": "Mama Nzuzi", "solde_cdf": 1500}],
        "tax_tarifs": [{"id": 9, "tax_type_id": 5, "tax_type_nom": "Marché", "montant": "1500"}],
        "reversements": [{"id": 11, "agent_nom": "Agent", "montant_attendu": 100, "montant_reverse": 90, "ecart": 10}]})"),
              SyncResult::success);

    // The token travels in the query here, unlike in the stock requests, which carry it in a
    // header.
    EXPECT_EQ(gets(kEp).at(0).rawQuery, "token=" + kSyncToken.toUtf8() + "&succursale_id=3");
    // Only the rows of the chosen branch are replaced: contributor 1 of branch 3 goes, contributor
    // 2 of branch 4 stays. The new row names neither branch nor company, and takes 3 and 1 from
    // the session.
    EXPECT_EQ(rows("SELECT id, succursale_id, company_id FROM tax_contribuables ORDER BY id"),
              (std::vector<Json>{{{"id", 2}, {"succursale_id", 4}, {"company_id", 1}},
                                 {{"id", 7}, {"succursale_id", 3}, {"company_id", 1}}}));
    EXPECT_EQ(count("tax_types"), 0);
    // The text "1500" is stored as a number, and the fields the record leaves out get "CDF" and
    // "unique".
    EXPECT_EQ(one("SELECT montant, devise, periodicite FROM tax_tarifs"),
              Json({{"montant", 1500.0}, {"devise", "CDF"}, {"periodicite", "unique"}}));
    EXPECT_EQ(one("SELECT id FROM tax_reversements")["id"], 11);
}

// The lists are stored one after the other: contributors, types, tariffs, remittances. "beaucoup"
// is no amount, so the tariffs fail; the two tables before them keep their new rows, and the two
// from there on keep the old ones.
TEST_F(TaxFetchTest, AFailingListKeepsItsTableAndTheLaterOnes) {
    EXPECT_EQ(fetch(R"({"success": true,
        "contribuables": [{"id": 7, "nom": "Mama Nzuzi"}],
        "tax_types": [{"id": 5, "nom": "Marché"}],
        "tax_tarifs": [{"id": 9, "tax_type_id": 5, "montant": "beaucoup"}],
        "reversements": []})"),
              SyncResult::error);

    EXPECT_EQ(one("SELECT id FROM tax_contribuables WHERE succursale_id = 3")["id"], 7);
    EXPECT_EQ(one("SELECT id FROM tax_types")["id"], 5);
    EXPECT_EQ(one("SELECT id FROM tax_tarifs")["id"], 1);
    // The reply's remittance list is empty and would have emptied this table, so the old row shows
    // that the step was not reached.
    EXPECT_EQ(one("SELECT id FROM tax_reversements")["id"], 1);
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération collecte taxes: ")), 1);
}

TEST_F(TaxFetchTest, RefusedReplyTouchesNothing) {
    // "true" as text is not taken as success, so both seeded contributors remain even though the
    // reply lists none.
    EXPECT_EQ(fetch(R"({"success": "true", "contribuables": []})"), SyncResult::error);
    EXPECT_EQ(count("tax_contribuables"), 2);
}

// ---- history ----------------------------------------------------------------------------------

class TaxHistoryTest : public TaxSyncTest {
protected:
    void SetUp() override {
        TaxSyncTest::SetUp();
        chooseBranch(3, 14);
        // A line dated the day before the window most tests ask for. It must survive a fetch of 7
        // March and shows whether a fetch of 6 March touched anything.
        exec("INSERT INTO tax_payment_lines (numero_recu, contribuable_nom_cache, tax_type_nom_cache, montant, "
             "date_paiement, company_id) VALUES ('R-OLD', 'A', 'T', 1, '2025-03-06', 1)");
    }
};

TEST_F(TaxHistoryTest, AWindowIsReplacedNotDoubled) {
    server->reply(kGet, kHistory, FakeReply::json(Json::parse(R"({"success": true, "data": [
        {"id": 99, "numero_recu": "R-1", "contribuable_nom": "Mama Nzuzi", "montant": "1500", "date_paiement": "2025-03-07 14:20:00"},
        {"numero_recu": "R-2", "montant": 200, "date_paiement": "2025-03-07", "company_id": 1}]})")));

    // The same window twice with the same answer: adding without removing first would leave four
    // lines for the day instead of two.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runTask(SyncService::fetchTaxPaymentHistory(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07"))),
                  SyncResult::success);

    EXPECT_EQ(gets(kHistory).at(0).rawQuery,
              "token=" + kSyncToken.toUtf8() + "&date_from=2025-03-07&date_to=2025-03-07&succursale_id=3");
    // R-1 gives its amount as text and no company, and is stored as 1500.0 under company 1. R-OLD
    // lies outside the window and stays.
    EXPECT_EQ(rows("SELECT numero_recu, montant, company_id FROM tax_payment_lines ORDER BY numero_recu"),
              (std::vector<Json>{{{"numero_recu", "R-1"}, {"montant", 1500.0}, {"company_id", 1}},
                                 {{"numero_recu", "R-2"}, {"montant", 200.0}, {"company_id", 1}},
                                 {{"numero_recu", "R-OLD"}, {"montant", 1.0}, {"company_id", 1}}}));
    // A line with an hour, "2025-03-07 14:20:00", and one with the day alone both fall in a window
    // that starts and ends on that day.
    EXPECT_EQ(tax().getAllTaxPaymentLines(1, QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")).size(), 2u);
}

TEST_F(TaxHistoryTest, FailuresLeaveTheWindow) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool logged;
    };
    // In the order of the cases: an HTTP error, a refusal, an item whose receipt number is not
    // text, and a body that is not JSON. All of them end in an error, but the HTTP status alone
    // writes no history line in the log.
    const Case cases[] = {
        {"500", FakeReply::empty(500), false},
        // A reply that says it failed is logged as any failed fetch is.
        {"refused", FakeReply::json({{"success", false}}), true},
        {"bad item", FakeReply::json(Json::parse(R"({"success": true, "data": [{"numero_recu": 5}]})")), true},
        {"not JSON", FakeReply::text("<html>", "text/html"), true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count below holds the lines of this case only.
        logs.clear();
        server->reply(kGet, kHistory, c.reply);
        // Asks for the day of R-OLD: had a failed fetch emptied the window first, the count of one
        // would drop to zero.
        EXPECT_EQ(runTask(SyncService::fetchTaxPaymentHistory(QStringLiteral("2025-03-06"), QStringLiteral("2025-03-06"))),
                  SyncResult::error)
            << c.name;
        EXPECT_EQ(count("tax_payment_lines"), 1) << c.name;
        EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération historique taxes: ")), c.logged ? 1 : 0) << c.name;
    }
}

TEST_F(TaxHistoryTest, WithoutBranchNothingIsAsked) {
    Preferences::instance().remove(session_keys::currentSuccursaleId);
    EXPECT_EQ(runTask(SyncService::fetchTaxPaymentHistory(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07"))),
              SyncResult::error);
    EXPECT_EQ(server->count(kHistory), 0);
}

TEST_F(TaxHistoryTest, TheDashboardsCallReachesTheServer) {
    server->reply(kGet, kHistory, FakeReply::json({{"success", true}, {"data", Json::array()}}));
    // Takes the path through the engine object rather than the static call, to show that both lead
    // to the same request.
    const auto engine = SyncService::engine();
    EXPECT_EQ(runTask(engine->fetchTaxPaymentHistory(QStringLiteral("2025-03-06"), QStringLiteral("2025-03-06"))),
              SyncResult::success);
    EXPECT_EQ(server->count(kHistory), 1);
    EXPECT_EQ(count("tax_payment_lines"), 0) << "an empty window empties it";
}

// ---- a payment whose reply was lost -----------------------------------------------------------

// A server written apart: it books each payment once per key when it honours keys, under the agent
// its session is and the branch the payment names, and lists a branch's booked lines of a window
// (with the key when it honours them) naming their agent, dated to the second or, told so, by the
// day alone.
class TaxStandIn {
public:
    // The other desk's session: another agent of the same branch.
    static constexpr const char* kOtherDesk = "tok-desk-2";

    // Both handlers keep a pointer to this object, so it must stay alive and in place for as long
    // as the server may be asked. A test creates it after its server and before the first push.
    TaxStandIn(FakeServer& server, bool honours, bool dayOnly = false) : _honours(honours), _dayOnly(dayOnly) {
        server.on(kPost, kEp, [this](const RecordedRequest& r) {
            // Requests and the test's own calls both touch the booked lines, so each entry point
            // takes the lock, whichever thread it comes from.
            std::lock_guard lock(_mutex);
            // The agent is taken from the session in the query and not from the body, so signing
            // in as another user changes who a payment is booked under.
            book(*r.json, toStd(r.queryValue(QStringLiteral("token")).value_or(QString())));
            // Checked after booking: a lost reply means that the payment exists on the server
            // while the till does not know it. The flag works once.
            if (_loseNextReply) {
                _loseNextReply = false;
                return FakeReply::dropped();
            }
            return FakeReply::json({{"success", true}});
        });
        server.on(kGet, kHistory, [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            const std::string branch = toStd(r.queryValue(QStringLiteral("succursale_id")).value_or(QString()));
            Json data = Json::array();
            // _lines and _branches share their index, so each line is kept or passed over by the
            // branch booked beside it.
            for (size_t i = 0; i < _lines.size(); ++i) {
                if (std::to_string(_branches[i]) != branch) continue;
                Json line = _lines[i];
                // A server that does not honour keys does not show them either, so the till has to
                // recognise its payment by the taxpayer, the amount, the date, the agent and the
                // like.
                if (!_honours) line.erase("client_uuid");
                data.push_back(std::move(line));
            }
            return FakeReply::json({{"success", true}, {"data", data}});
        });
    }
    // A payment taken at the other desk.
    void bookAtTheOtherDesk(const Json& body) {
        std::lock_guard lock(_mutex);
        book(body, kOtherDesk);
    }
    // The next payment is booked and its reply lost.
    void loseNextReply() {
        std::lock_guard lock(_mutex);
        _loseNextReply = true;
    }
    size_t booked() const {
        std::lock_guard lock(_mutex);
        return _lines.size();
    }
    size_t bookedAt(int64_t branch) const {
        std::lock_guard lock(_mutex);
        return size_t(std::count(_branches.begin(), _branches.end(), branch));
    }

private:
    // The caller must hold the lock already; std::mutex cannot be taken twice by one thread, so
    // locking here would hang or worse.
    void book(const Json& b, const std::string& token) {
        const std::string uuid = b.value("client_uuid", "");
        // A repeated key books nothing, and the post is still answered with success. Without
        // honoured keys, or for a body without one such as the other desk's, each post adds a
        // line.
        for (const Json& line : _lines)
            if (_honours && !uuid.empty() && line["client_uuid"] == uuid) return;
        // The server's own agents, by session.
        const std::string agent = token == toStd(kSyncToken) ? "admin" : token == kOtherDesk ? "Bea Mbuyi" : "";
        // The receipt number comes from the count before adding, so the first line is R-1. With
        // dayOnly the date is cut to its first ten characters, as in "2025-03-07".
        _lines.push_back({{"numero_recu", "R-" + std::to_string(_lines.size() + 1)},
                          {"contribuable_nom", b["nom"]},
                          {"champ_extra_valeur", b.value("champ_extra_valeur", Json())},
                          {"montant", b["montant"]},
                          {"devise", b.value("devise", "CDF")},
                          {"date_paiement", _dayOnly ? ServerRecords::now().substr(0, 10) : ServerRecords::now()},
                          {"agent_nom", agent},
                          {"client_uuid", uuid}});
        // Added together with the line, so that both lists keep the same length.
        _branches.push_back(b["succursale_id"].get<int64_t>());
    }

    const bool _honours, _dayOnly;
    mutable std::mutex _mutex;
    std::vector<Json> _lines;
    std::vector<int64_t> _branches; // where each line was booked
    bool _loseNextReply = false;
};

// The parameter pairs one network fault with whether the server honours keys, so each test runs
// for every combination.
class TaxPaymentOnceTest : public TaxSyncTest, public ::testing::WithParamInterface<std::tuple<FaultCase, bool>> {
protected:
    void bookedOnce(bool dayOnly);
};

TEST_P(TaxPaymentOnceTest, BookedOnceWhateverTheNetworkDoes) { bookedOnce(false); }

// A line dated "2025-03-07" was booked that day, at an hour it does not say: it is no older than a
// payment sent at 10:00 that day, and the payment is not sent again.
TEST_P(TaxPaymentOnceTest, BookedOnceAgainstAServerThatDatesItsLinesByTheDay) { bookedOnce(true); }

// Both variants come here and differ only in how the server dates its lines. Whatever the fault,
// the queue must end empty with each payment booked exactly once.
void TaxPaymentOnceTest::bookedOnce(bool dayOnly) {
    const auto& [fault, honours] = GetParam();
    sync::setTimeouts(kFaultTimeouts);
    TaxStandIn standIn(*server, honours, dayOnly);
    // The two payments have the same amount, branch and day. Where keys are ignored, the
    // taxpayer's name is what separates their lines.
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    queuePayment(QStringLiteral("TAX-2"), QStringLiteral("Papa Kalala"), 1500);
    server->fault(kPost, kEp, fault.fault);

    // Runs again until nothing waits, four times at most, so a payment that never settles fails
    // the check below instead of looping for ever.
    for (int run = 0; run < 4 && count("pending_tax_payments") > 0; ++run) {
        sync::resetRunState();
        runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    }

    EXPECT_EQ(count("pending_tax_payments"), 0);
    // Fewer than two would be a payment lost, more than two a payment collected twice.
    EXPECT_EQ(standIn.booked(), 2u);
    std::set<std::string> keys;
    // Gathers the keys of all attempts in a set: a post repeated with its key adds nothing, while
    // a new key on a second attempt would make three.
    for (const RecordedRequest& r : server->requests(kEp))
        if (r.method == kPost) keys.insert(r.json->value("client_uuid", ""));
    EXPECT_EQ(keys.size(), 2u) << "one key per payment, the same on every attempt";
    // A post without a key would have put an empty text into the set.
    EXPECT_FALSE(keys.count(""));
}

// Another agent signs in on this till while a payment is in doubt: the payment stays its sender's.
// Stored, its line (under the first agent) settles it and nothing goes again; not stored, it goes
// again under the new agent, whose reply is lost too, and that agent's line settles it.
TEST_P(TaxPaymentOnceTest, APaymentInDoubtStaysItsSendersWhenAnotherAgentSignsIn) {
    const auto& [fault, honours] = GetParam();
    // Sorts the faults by whether the server booked the payment before the trouble; the number of
    // posts expected at the end depends on it.
    const bool storedFirst = fault.fault == Fault::dropAfterStore || fault.fault == Fault::timeoutAfterStore ||
                             fault.fault == Fault::errorAfterStore;
    sync::setTimeouts(kFaultTimeouts);
    TaxStandIn standIn(*server, honours);
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    server->fault(kPost, kEp, fault.fault);
    runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    // The payment has to be still in doubt at this point, or changing the agent would prove
    // nothing.
    ASSERT_EQ(count("pending_tax_payments"), 1);

    signInAs(QString::fromLatin1(TaxStandIn::kOtherDesk), QStringLiteral("Bea Mbuyi"), 8);
    // Matters only when the first post was not stored: the payment then goes again under the new
    // agent and loses its reply once more. When it was stored, no further post comes and the flag
    // stays unused.
    standIn.loseNextReply();
    for (int run = 0; run < 4 && count("pending_tax_payments") > 0; ++run) {
        sync::resetRunState();
        runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    }

    EXPECT_EQ(count("pending_tax_payments"), 0);
    EXPECT_EQ(standIn.booked(), 1u) << "1,500 FC collected once, booked once";
    size_t sent = 0;
    for (const RecordedRequest& r : server->requests(kEp)) sent += r.method == kPost;
    // A stored payment is found in the history after its single post. One that was not stored
    // takes two: the failed post and the one by the new agent.
    EXPECT_EQ(sent, storedFirst ? 1u : 2u);
}

// Two equal payments of one taxpayer, one of them dropped before the server handles it: the other's
// line is never proof of it, whether it was booked a day apart, by another agent, or at another
// branch (whose reply was lost too, so that both are looked for in one run).
enum class Twin { aDayApart, byAnotherAgent, atAnotherBranch };

struct TaxTwinsCase {
    const char* name;
    Twin twin;
    size_t atBranch4; // of the two payments booked
};

// Each kind of twin is run against a server that honours keys and one that does not.
class TaxTwinsTest : public TaxSyncTest, public ::testing::WithParamInterface<std::tuple<TaxTwinsCase, bool>> {
protected:
    // The other payment, and the one to drop queued after it.
    void arrange(Twin twin, TaxStandIn& standIn) {
        switch (twin) {
        // The first payment is sent and settled on the 7th, then the clock moves to the 8th at
        // 10:00 for the second.
        case Twin::aDayApart: {
            queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 500);
            runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
            ASSERT_EQ(standIn.booked(), 1u);
            clock.set(DateTime::local(2025, 3, 8, 10, 0, 0));
            const int64_t second = queuePayment(QStringLiteral("TAX-2"), QStringLiteral("Mama Nzuzi"), 500);
            // The helper dates every payment to the 7th; without this change the twins would fall
            // on the same day and the case would test nothing.
            exec("UPDATE pending_tax_payments SET created_at = '2025-03-08T09:30:00.000' WHERE id = ?", {second});
            sync::resetRunState();
            break;
        }
        case Twin::byAnotherAgent:
            // Booked straight on the server without a key, under the other agent. This till has
            // never sent it, so it must not be taken for the till's own equal payment.
            standIn.bookAtTheOtherDesk({{"succursale_id", 3}, {"nom", "Mama Nzuzi"}, {"montant", 500}, {"devise", "CDF"}});
            queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 500);
            break;
        case Twin::atAnotherBranch:
            queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 500, 3);
            queuePayment(QStringLiteral("TAX-2"), QStringLiteral("Mama Nzuzi"), 500, 4);
            // Works together with the fault the test sets next: the branch 3 payment is dropped
            // before the server sees it, then the branch 4 payment is booked and its reply lost.
            // Both are in doubt, and only one has a line.
            standIn.loseNextReply();
            break;
        }
    }
};

TEST_P(TaxTwinsTest, TheDroppedPaymentIsBookedToo) {
    const auto& [twins, honours] = GetParam();
    sync::setTimeouts(kFaultTimeouts);
    TaxStandIn standIn(*server, honours);
    arrange(twins.twin, standIn);
    // Set after arrange(), because the first case already pushes one payment there and that one
    // has to go through untouched.
    server->fault(kPost, kEp, Fault::dropBeforeStore);
    for (int run = 0; run < 4 && count("pending_tax_payments") > 0; ++run) {
        sync::resetRunState();
        runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    }

    EXPECT_EQ(count("pending_tax_payments"), 0);
    // Taking the twin's line as proof would empty the queue with one payment booked, so the empty
    // queue alone is not enough to check.
    EXPECT_EQ(standIn.booked(), 2u);
    EXPECT_EQ(standIn.bookedAt(4), twins.atBranch4) << "each payment booked in its own branch";
}

// The last number is the share of branch 4: only the third case sends a payment there, so it
// expects one and the others none.
const TaxTwinsCase kTaxTwins[] = {
    {"ADayApart", Twin::aDayApart, 0},
    {"ByAnotherAgent", Twin::byAnotherAgent, 0},
    {"AtAnotherBranch", Twin::atAnotherBranch, 1},
};

// A payment whose reply was lost after the server booked it: the history fetched before the next
// push holds its line while the queue still does. Each moment counts it once.
class TaxOnceInTheWindowTest : public TaxSyncTest, public ::testing::WithParamInterface<bool> {
protected:
    // What the desk and the history count of the day: the queue and the booked lines.
    double counted() {
        // Fetching the history needs a chosen branch, so it is set before each count.
        chooseBranch(3, 14);
        EXPECT_EQ(runTask(SyncService::fetchTaxPaymentHistory(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07"))),
                  SyncResult::success);
        // Adds the queue and the booked lines as the two places that hold money of the day.
        // COALESCE is needed because SUM over no rows gives NULL, and NULL plus 1500 would be
        // NULL.
        return one("SELECT (SELECT COALESCE(SUM(montant), 0) FROM pending_tax_payments) + "
                   "(SELECT COALESCE(SUM(montant), 0) FROM tax_payment_lines) AS n")["n"]
            .get<double>();
    }
};

TEST_P(TaxOnceInTheWindowTest, BeforeAndAfterTheNextPushThePaymentCountsOnce) {
    sync::setTimeouts(kFaultTimeouts);
    TaxStandIn standIn(*server, GetParam());
    queuePayment(QStringLiteral("TAX-1"), QStringLiteral("Mama Nzuzi"), 1500);
    server->fault(kPost, kEp, Fault::dropAfterStore);
    runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    ASSERT_EQ(standIn.booked(), 1u);
    // Both conditions are needed for the check that follows: the server has booked the payment and
    // the till still has it queued.
    ASSERT_EQ(count("pending_tax_payments"), 1);

    EXPECT_DOUBLE_EQ(counted(), 1500) << "the booked line waits beside the queued payment";
    // The history reply does contain the line, but it is held back while the queued payment may be
    // the same one: 1500 queued and 0 listed. Listing it as well would show 3000.
    EXPECT_EQ(count("tax_payment_lines"), 0);

    sync::resetRunState();
    // The next push finds the payment on the server and takes it off the queue without sending it
    // again in a way that books a second line.
    runTask(sync::pushFamily(sync::Family::taxPayments), 10s);
    EXPECT_EQ(standIn.booked(), 1u);
    EXPECT_EQ(count("pending_tax_payments"), 0);
    EXPECT_DOUBLE_EQ(counted(), 1500) << "settled: the booked line alone";
    // With the queue empty the line may be listed, and the sum is now 0 queued and 1500 listed.
    EXPECT_EQ(count("tax_payment_lines"), 1);
}

INSTANTIATE_TEST_SUITE_P(LostReply, TaxOnceInTheWindowTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HonoursKeys" : "IgnoresKeys"; });

// Three kinds of twin by two kinds of server give six tests.
INSTANTIATE_TEST_SUITE_P(Twins, TaxTwinsTest, ::testing::Combine(::testing::ValuesIn(kTaxTwins), ::testing::Bool()),
                         [](const auto& info) {
                             // The test framework accepts only letters, digits and underscores in
                             // these names and wants each one unique, which is why the case and
                             // the kind of server are joined by an underscore.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

INSTANTIATE_TEST_SUITE_P(LostReplies, TaxPaymentOnceTest,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()), [](const auto& info) {
                             // The name shows which fault and which kind of server failed, as in
                             // the suite above.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

} // namespace
} // namespace kesoru::test
