/*
 * Checks how ledger accounts and journal entries are pushed and fetched through one endpoint that
 * tells them apart by the action in the body. An entry refers to its debit and credit accounts by
 * local ids in the database and by server ids on the wire, so accounts have to be synced before
 * the entries that use them, in both directions. The tests seed both kinds of row through the
 * stores, script the server and compare request bodies, rows and log lines.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/database/accounting_store.h"
#include "services/sync/families/comptes_sync.h"

namespace kesoru::test {
namespace {

using sync::ComptesSync;
const QString kEp = QStringLiteral("plan_comptable.php");

class ComptesSyncTest : public DocSyncTest {
protected:
    // An empty action makes a row that is already in sync: no pending action and is_synced 1. Any
    // other action leaves it waiting with is_synced 0.
    int64_t addCompte(const QString& numero, const QString& action, std::optional<QString> syncId,
                      double solde = 0) {
        CompteComptable c(1, QStringLiteral("Compte ") + numero, numero, QStringLiteral("actif"), solde);
        c.syncId = std::move(syncId);
        c.pendingAction = action.isEmpty() ? std::nullopt : std::optional<QString>(action);
        c.isSynced = action.isEmpty() ? 1 : 0;
        return AccountingStore(service).insertCompte(c);
    }
    // debit and credit are local account ids. The entry starts as a pending create; a test that
    // needs another state changes the row afterwards.
    int64_t addEcriture(int64_t debit, int64_t credit, double montant = 12.5) {
        EcritureJournal e;
        e.numeroPiece = QStringLiteral("PC-001");
        e.dateEcriture = DateTime::local(2025, 3, 6, 16, 45);
        e.libelle = QStringLiteral("Achat");
        e.compteDebitId = debit;
        e.compteCreditId = credit;
        e.montant = montant;
        e.companyId = 1;
        e.pendingAction = QStringLiteral("create");
        return AccountingStore(service).insertEcriture(e);
    }
    // The next entry written fails, as a full disk would.
    void failInsertIntoEcritures() {
        // A TEMP trigger belongs to the connection that creates it, so it must be set on the one
        // the sync writes through. It stays in force for later inserts as well, so seed any
        // entries before calling this.
        db().exec("CREATE TEMP TRIGGER fail_ecritures BEFORE INSERT ON main.ecritures_journal "
                  "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    }
    Json compte(int64_t id) { return one("SELECT * FROM plan_comptable WHERE id = ?", {id}); }
    Json ecriture(int64_t id) { return one("SELECT * FROM ecritures_journal WHERE id = ?", {id}); }
};

// Both rows say 'update', but only 601 has a server id. 571 is unknown to the server and must go
// out as add_compte, since an update would have no id to name.
TEST_F(ComptesSyncTest, AddOrUpdateFollowsTheServerIdNotThePendingValue) {
    const int64_t edited = addCompte(QStringLiteral("571"), QStringLiteral("update"), std::nullopt, 1500);
    const int64_t known = addCompte(QStringLiteral("601"), QStringLiteral("update"), QStringLiteral("41"));
    // Replies are used in the order of the requests: id 40 answers account 571, and the bare
    // success answers 601.
    server->replySequence(QStringLiteral("POST"), kEp,
                          {FakeReply::json(ok({{"id", 40}})), FakeReply::json(ok())});

    runTask(ComptesSync::_syncComptesToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // Balances travel as text with a decimal part: 1500 becomes "1500.0", and the default 0
    // becomes "0.0" below.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"add_compte","compte_numero":"571","compte_nom":"Compte 571","compte_type":"actif","solde_initial":"1500.0"})"));
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"update_compte","id":"41","compte_numero":"601","compte_nom":"Compte 601","compte_type":"actif","solde_initial":"0.0"})"));
    EXPECT_EQ(compte(edited)["sync_id"], "40");
    EXPECT_EQ(compte(known)["sync_id"], "41"); // an update accepted without an id keeps its own
    EXPECT_TRUE(compte(known)["pending_action"].is_null());
}

// In the first round the credit account is refused, so it has no server id and the entry is held
// back. In the second round it gets 42 and the entry follows in the same pass.
TEST_F(ComptesSyncTest, EntryWaitsForBothAccountsThenGoesOut) {
    const int64_t debit = addCompte(QStringLiteral("601"), QString(), QStringLiteral("41"));
    const int64_t credit = addCompte(QStringLiteral("571"), QStringLiteral("create"), std::nullopt);
    const int64_t id = addEcriture(debit, credit);
    // Accounts and entries post to the same endpoint, so the handler looks at the action to refuse
    // only the account. An entry sent too early would be accepted and show up in the request
    // count.
    server->on(QStringLiteral("POST"), kEp, [](const RecordedRequest& r) {
        return FakeReply::json(r.json->value("action", "") == "add_compte" ? Json{{"success", false}, {"message", "Hors ligne"}}
                                                                          : Json{{"success", true}, {"id", 90}});
    });

    runTask(ComptesSync::_syncComptesToServer());
    runTask(ComptesSync::_syncEcrituresToServer());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Écriture PC-001 en attente (comptes pas encore synchronisés)")));
    // The one request is the refused account; the waiting entry sent nothing.
    EXPECT_EQ(posts(kEp).size(), 1u);

    server->clearRequests();
    server->on(QStringLiteral("POST"), kEp, [](const RecordedRequest& r) {
        return FakeReply::json({{"success", true}, {"id", r.json->value("action", "") == "add_compte" ? 42 : 90}});
    });
    runTask(ComptesSync::_syncComptesToServer());
    // Must run after the accounts: the 42 just stored is what compte_credit_id is filled from.
    runTask(ComptesSync::_syncEcrituresToServer());
    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // The local ids become 41 and 42, the time 16:45 is dropped from the date and the amount goes
    // as text.
    EXPECT_EQ(withoutKey(sent[1]), Json::parse(R"({"action":"add_ecriture","numero_piece":"PC-001","date_ecriture":"2025-03-06","libelle":"Achat","compte_debit_id":"41","compte_credit_id":"42","montant":"12.5"})"));
    EXPECT_EQ(ecriture(id)["sync_id"], "90");
}

// A refused deletion clears the pending action, so the row counts as present again. An account the
// server never had is instead removed locally without a request.
TEST_F(ComptesSyncTest, RefusedDeletionsBringTheRowsBack) {
    const int64_t c = addCompte(QStringLiteral("601"), QStringLiteral("delete"), QStringLiteral("41"));
    const int64_t gone = addCompte(QStringLiteral("602"), QStringLiteral("delete"), std::nullopt);
    const int64_t e = addEcriture(c, c);
    // The helper creates entries as pending creates, so the row is turned into a deletion of
    // server entry 90 here.
    exec("UPDATE ecritures_journal SET pending_action = 'delete', sync_id = '90' WHERE id = ?", {e});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}}));

    runTask(ComptesSync::_syncComptesToServer());
    runTask(ComptesSync::_syncEcrituresToServer());

    const auto sent = posts(kEp);
    // Two requests for three deletions: account 602 has no server id and sends none.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Json::parse(R"({"action":"delete_compte","id":"41"})"));
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"delete_ecriture","id":"90"})"));
    EXPECT_TRUE(compte(c)["pending_action"].is_null());
    // A null result means that no row was found, so the account is really gone.
    EXPECT_TRUE(compte(gone).is_null());
    EXPECT_TRUE(ecriture(e)["pending_action"].is_null());
}

// Merging the accounts first lets the entries of the same reply find them: entry 90 needs account
// 42, which is added by this very fetch.
TEST_F(ComptesSyncTest, FetchMergesAccountsThenEntries) {
    const int64_t deleting = addCompte(QStringLiteral("601"), QStringLiteral("delete"), QStringLiteral("41"));
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok(Json::parse(R"({
        "comptes": [
            {"id": 41, "compte_numero": "601", "compte_nom": "Renommé"},
            {"id": 42, "compte_numero": "571", "compte_nom": "Caisse", "compte_type": "actif", "company_id": 9}
        ],
        "ecritures": [
            {"id": 90, "numero_piece": "PC-9", "compte_debit_id": 41, "compte_credit_id": 42, "montant": "12.5"},
            {"id": 91, "numero_piece": "PC-X", "compte_debit_id": 41, "compte_credit_id": 77, "montant": 1}
        ]
    })"))));

    runTask(ComptesSync::_fetchComptesFromServer({kSyncToken, 1, std::nullopt}));

    EXPECT_EQ(compte(deleting)["compte_nom"], "Compte 601"); // its deletion still waits
    const Json caisse = one("SELECT * FROM plan_comptable WHERE sync_id = '42'");
    // The company passed to the fetch is stored, not the 9 in the record.
    EXPECT_EQ(caisse["company_id"], 1);
    // The class is missing from the reply and is taken from the first digit of the number, 571
    // giving "5".
    EXPECT_EQ(caisse["compte_classe"], "5");
    const Json entry = one("SELECT * FROM ecritures_journal WHERE sync_id = '90'");
    // Server account 41 still resolves to its local row although that row is waiting to be
    // deleted.
    EXPECT_EQ(entry["compte_debit_id"], deleting);
    EXPECT_EQ(entry["compte_credit_id"], caisse["id"]);
    EXPECT_EQ(entry["montant"], 12.5);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ecritures_journal")["n"], 1); // PC-X names an unknown account
    EXPECT_TRUE(logs.contains(QStringLiteral("Écriture PC-X ignorée")));
    // The totals count the records received, including account 41, which was left alone, and entry
    // PC-X, which was skipped.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Comptes: 2 synchronisés")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Écritures: 2 synchronisées")));
}

// Accounts must stay stored when the entries fail after them, so the two merges can't share one
// all-or-nothing transaction.
TEST_F(ComptesSyncTest, ServerAccountDefaultsAndAccountsSurviveAFailedEntryMerge) {
    failInsertIntoEcritures();
    // Both sides of the entry name account 43 from the same reply, so it gets past the account
    // lookup and fails at the insert itself.
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok(Json::parse(R"({
        "comptes": [{"id": 43, "compte_numero": "706", "compte_nom": "Ventes"}],
        "ecritures": [{"id": 92, "numero_piece": "PC-2", "compte_debit_id": 43, "compte_credit_id": 43}]
    })"))));

    runTask(ComptesSync::_fetchComptesFromServer({kSyncToken, 1, std::nullopt}));

    const Json ventes = one("SELECT * FROM plan_comptable WHERE sync_id = '43'");
    // The type used when the server sends none, whatever the class: 706 gives class "7" and is
    // still stored as "charge".
    EXPECT_EQ(ventes["compte_type"], "charge");
    EXPECT_EQ(ventes["compte_classe"], "7");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ecritures_journal")["n"], 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération plan comptable: ")));
}

} // namespace
} // namespace kesoru::test
