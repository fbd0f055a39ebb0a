/*
 * Exercises the chart of accounts and its journal, from what a user types to the rows stored and
 * the requests sent. Forms are validated against the lists loaded by charger, and an accepted save
 * writes a row whose pending_action tells the next push what to send. The push tests run in a set
 * order: start the push, wait until the server has the request, change the row, let the answer
 * arrive, then push again. Other tests cover access rights, deletion rules and the figures
 * computed for a period.
 */
#include "viewmodels/plan_comptable.h"

#include "services/database/accounting_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/doc_sync_fixture.h"
#include "services/sync/families/comptes_sync.h"

#include <QCoro/QCoroTask>

namespace kesoru::test {
namespace {

using namespace plan_comptable;
using namespace std::chrono_literals;
// Accounts and journal entries are both posted to this endpoint, and the action field of the body
// tells the requests apart.
const QString kEp = QStringLiteral("plan_comptable.php");

// Company 1 signed in as user 7 on Friday 2025-03-07 at 10:00, a real database file and the fake server.
class PlanComptableTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        signIn();
    }
    // Inserts an account directly, past the form's checks, and returns its local id. The defaults
    // describe an account the server has not confirmed: no server id, create pending. For one at
    // rest on both sides, pass a server id and std::nullopt as pending. is_synced follows from the
    // server id alone, so a row with a server id and a pending delete still starts as synced.
    int64_t compte(const char* numero, const char* type = "actif", double solde = 0,
                   std::optional<QString> syncId = std::nullopt, std::optional<QString> pending = QStringLiteral("create")) {
        CompteComptable c(1, QStringLiteral("Compte ") + QString::fromUtf8(numero), QString::fromUtf8(numero),
                          QString::fromUtf8(type), solde);
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        c.pendingAction = pending;
        return AccountingStore(service).insertCompte(c);
    }
    // Inserts a journal entry of 500 dated 5 March 2025, with the same defaults as compte. The
    // period test relies on both the amount and the date.
    int64_t ecriture(int64_t debit, int64_t credit, std::optional<QString> syncId = std::nullopt,
                     std::optional<QString> pending = QStringLiteral("create")) {
        EcritureJournal e;
        e.numeroPiece = QStringLiteral("PC1");
        e.dateEcriture = DateTime::local(2025, 3, 5, 9, 0);
        e.libelle = QStringLiteral("Vente");
        e.compteDebitId = debit;
        e.compteCreditId = credit;
        e.montant = 500;
        e.companyId = 1;
        e.syncId = syncId;
        e.isSynced = syncId ? 1 : 0;
        e.pendingAction = pending;
        return AccountingStore(service).insertEcriture(e);
    }
    // Reads a stored row as it is, including one waiting for deletion that charger no longer
    // lists. The result is null once the row is gone. The table name is joined into the SQL
    // because a placeholder can only stand for a value.
    Json row(const char* table, int64_t id) {
        return one(std::string("SELECT * FROM ") + table + " WHERE id = ?", {id});
    }
    // Loads from the database on each call, so checks made against it see the writes done just
    // before.
    std::vector<CompteComptable> listed() { return charger(1, service).comptes; }
    std::optional<CompteComptable> listedOne(int64_t id) {
        for (const CompteComptable& c : listed())
            if (c.id == id) return c;
        return std::nullopt;
    }
    // An account as its form reads what was typed.
    static CompteComptable saisie(const QString& numero, const QString& nom, const QString& type, const QString& solde) {
        // The company, server id and sync state are left at their defaults: a form only supplies
        // these four fields, and the rest must come from the edited copy or from the save itself.
        CompteComptable c;
        c.compteNumero = numero;
        c.compteNom = nom;
        c.compteType = type;
        c.soldeInitial = soldeSaisi(solde);
        return c;
    }
    // Saves through the same function as the form. Without edite it is a creation, with it an edit
    // of that account. The list is reloaded for each call so that the duplicate check sees earlier
    // saves.
    Enregistrement saveCompte(const QString& numero, const QString& solde, std::optional<CompteComptable> edite = {},
                              const QString& type = QStringLiteral("passif")) {
        return enregistrerCompte(saisie(numero, QStringLiteral("Clients"), type, solde), edite, listed(), 1, service);
    }
    // Gives the first message, or an empty string when nothing was refused. A save without a
    // session also gives an empty string, so check the id as well to know that it succeeded.
    static QString message(const Enregistrement& e) { return e.errors.empty() ? QString() : e.errors.begin()->second; }
};

TEST_F(PlanComptableTest, AccessNeedsAnAdministratorOrTheRight) {
    User u;
    EXPECT_FALSE(aAcces(std::nullopt));
    u.accessLevel = QStringLiteral("manager");
    // Role and access level are separate fields: "admin" as a role with the level "manager" is
    // still refused.
    u.role = QStringLiteral("admin");
    EXPECT_FALSE(aAcces(u)) << "the role alone gives nothing";
    u.managePlanComptable = true;
    EXPECT_TRUE(aAcces(u));
    // The right is withdrawn again so that the two levels below have to grant access by
    // themselves.
    u.managePlanComptable = false;
    for (const char* level : {"super_admin", "company_admin"}) {
        u.accessLevel = QString::fromUtf8(level);
        EXPECT_TRUE(aAcces(u)) << level;
    }
}

TEST_F(PlanComptableTest, TheAccountFormRefusesWhatItCannotStore) {
    const int64_t clients = compte("411");
    // This account holds number 512 but is waiting for its deletion, which matters for the
    // accepted save further down.
    const int64_t pendingDelete = compte("512", "actif", 0, QStringLiteral("9"), QStringLiteral("delete"));
    (void)pendingDelete;
    // The balance has its own error key, so the form can show the message at that field. The
    // missing and duplicate number cases use the general, empty key. "nan" and "inf" are listed
    // because number parsers commonly accept them although they are no usable balance.
    const struct {
        const char* name;
        QString numero;
        QString solde;
        QString key;
        QString message;
    } refused[] = {
        {"no number", QStringLiteral("  "), QStringLiteral("0"), QString(), QStringLiteral("Veuillez remplir tous les champs")},
        {"a taken number, trimmed", QStringLiteral(" 411 "), QStringLiteral("0"), QString(),
         QStringLiteral("Un compte avec le numéro \"411\" existe déjà")},
        {"thousands with a blank", QStringLiteral("401"), QStringLiteral("1 000"), QStringLiteral("solde_initial"),
         QStringLiteral("Solde initial invalide")},
        {"nan", QStringLiteral("401"), QStringLiteral("nan"), QStringLiteral("solde_initial"), QStringLiteral("Solde initial invalide")},
        {"inf", QStringLiteral("401"), QStringLiteral("inf"), QStringLiteral("solde_initial"), QStringLiteral("Solde initial invalide")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Enregistrement e = saveCompte(c.numero, c.solde);
        ASSERT_EQ(e.errors.size(), 1u);
        EXPECT_EQ(e.errors.begin()->first, c.key);
        EXPECT_EQ(e.errors.begin()->second, c.message);
        EXPECT_FALSE(e.id);
    }
    // The two rows are the ones inserted at the start, the pending deletion included.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM plan_comptable")["n"], 2) << "nothing written";

    // A number held only by an account waiting for its deletion is free; an empty balance is 0.
    const Enregistrement saved = saveCompte(QStringLiteral(" 512 "), QStringLiteral(""));
    ASSERT_TRUE(saved.id) << message(saved).toStdString();
    // The typed blanks are trimmed before storing, and the class is the first digit of the number:
    // "512" gives "5".
    const Json r = row("plan_comptable", *saved.id);
    EXPECT_EQ(r["compte_numero"], "512");
    EXPECT_EQ(r["compte_classe"], "5");
    EXPECT_EQ(r["compte_type"], "passif");
    EXPECT_DOUBLE_EQ(r["solde_initial"].get<double>(), 0);
    EXPECT_EQ(r["pending_action"], "create");
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_TRUE(r["sync_id"].is_null() || r["sync_id"] == "");

    // Editing keeps its own number; a comma reads as the point.
    const Enregistrement edited = saveCompte(QStringLiteral("411"), QStringLiteral("1500,5"), listedOne(clients));
    ASSERT_TRUE(edited.id) << message(edited).toStdString();
    EXPECT_DOUBLE_EQ(row("plan_comptable", clients)["solde_initial"].get<double>(), 1500.5);
    EXPECT_EQ(message(saveCompte(QStringLiteral("512"), QStringLiteral("0"), listedOne(clients))),
              QStringLiteral("Un compte avec le numéro \"512\" existe déjà"));

    // Without a session nothing is written and nothing said.
    const Enregistrement noSession =
        enregistrerCompte(saisie(QStringLiteral("601"), QStringLiteral("Achats"), QStringLiteral("charge"), QStringLiteral("0")),
                          std::nullopt, listed(), std::nullopt, service);
    EXPECT_TRUE(noSession.errors.empty());
    EXPECT_FALSE(noSession.id);
}

TEST_F(PlanComptableTest, AnUnchangedEditKeepsTheBalanceAndItsServerId) {
    // An account at rest: known to the server as 77, with nothing pending.
    const int64_t id = compte("411", "actif", 1000.5, QStringLiteral("77"), std::nullopt);
    const CompteComptable listedCopy = *listedOne(id);
    const CompteComptable opened = compteOuvert(listedCopy);
    // The text put in the form must read back as the same number, otherwise opening and saving an
    // account would change its balance.
    EXPECT_EQ(texteSolde(opened.soldeInitial), QStringLiteral("1000.5"));
    // With no account to edit, the form starts with an empty number, type "actif" and balance 0.
    const CompteComptable nouveau = compteOuvert(std::nullopt);
    EXPECT_EQ(nouveau.compteNumero, QString());
    EXPECT_EQ(nouveau.compteType, QStringLiteral("actif"));
    EXPECT_EQ(texteSolde(nouveau.soldeInitial), QStringLiteral("0"));
    // Sends the opened values back untouched, as if the user had just pressed save.
    const Enregistrement e = enregistrerCompte(saisie(opened.compteNumero, opened.compteNom, opened.compteType,
                                                      texteSolde(opened.soldeInitial)),
                                               listedCopy, listed(), 1, service);
    ASSERT_TRUE(e.id);
    const Json r = row("plan_comptable", id);
    EXPECT_DOUBLE_EQ(r["solde_initial"].get<double>(), 1000.5);
    // The form does not carry the server id, so it has to survive from the edited account. Losing
    // it would leave the next push without a server record to update. Even an unchanged save is
    // queued as an update.
    EXPECT_EQ(r["sync_id"], "77");
    EXPECT_EQ(r["pending_action"], "update");
    EXPECT_EQ(r["is_synced"], 0);
}

// The account's create is on its way when the user edits it: the answer gives it its server id
// and the edit goes next as an update of that server record, not as a second account.
TEST_F(PlanComptableTest, AnEditDuringTheCreatePushGoesNextAsAnUpdate) {
    const int64_t id = compte("411", "actif", 100);
    const CompteComptable opened = *listedOne(id); // the form's copy, read before the push
    // The first answer is held back for 300 ms to leave time for the edit while the create is in
    // flight. The second answers the update.
    server->replySequence(QStringLiteral("POST"), kEp, {FakeReply::json(ok({{"id", 31}})).after(300ms), FakeReply::json(ok({{"id", 31}}))});
    // A QCoro task starts running when it is called, so the request goes out before the task is
    // awaited.
    QCoro::Task<void> pushing = sync::ComptesSync::_syncComptesToServer();
    // The edit below must come after the request was sent. If it came earlier, the create itself
    // would carry the new name and the case would not be tested.
    ASSERT_TRUE(server->waitForRequests(1, 5s, kEp));
    // The form's copy was read before the push and has no server id, so the save works from stale
    // data just as an open form would.
    const Enregistrement e = enregistrerCompte(saisie(QStringLiteral("411"), QStringLiteral("Clients divers"), QStringLiteral("actif"),
                                                      QStringLiteral("250")),
                                               opened, listed(), 1, service);
    ASSERT_TRUE(e.id);
    // Lets the delayed answer arrive. It must add the server id 31 without clearing the pending
    // edit, which was not part of the request.
    runTask(std::move(pushing));
    EXPECT_EQ(row("plan_comptable", id)["sync_id"], "31");
    EXPECT_EQ(row("plan_comptable", id)["pending_action"], "update");

    // The second push finds a row with a server id and a pending update, so it sends update_compte
    // for id 31. Another add_compte would create a duplicate on the server.
    runTask(sync::ComptesSync::_syncComptesToServer());
    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["action"], "add_compte");
    EXPECT_EQ(sent[1]["action"], "update_compte");
    EXPECT_EQ(sent[1]["id"], "31");
    EXPECT_EQ(sent[1]["compte_nom"], "Clients divers");
    // The balance travels as text with a decimal part: 250 becomes "250.0".
    EXPECT_EQ(sent[1]["solde_initial"], "250.0");
    // Once the update is accepted nothing is left to send.
    EXPECT_TRUE(row("plan_comptable", id)["pending_action"].is_null());
}

TEST_F(PlanComptableTest, TheEntryFormChecksItsFields) {
    // An entry needs a debit and a different credit account, so the form is refused with no
    // account and with one, and opens from two on.
    EXPECT_EQ(refusEcriture({}), QStringLiteral("Créez au moins 2 comptes avant d'ajouter une écriture"));
    const int64_t caisse = compte("571");
    EXPECT_EQ(refusEcriture(listed()), QStringLiteral("Créez au moins 2 comptes avant d'ajouter une écriture"));
    const int64_t ventes = compte("701", "produit");
    EXPECT_FALSE(refusEcriture(listed()));

    const DateTime opened = DateTime::local(2025, 3, 7, 10, 0, 0);
    const EcritureJournal defaults = ecritureOuverte(listed(), opened);
    EXPECT_EQ(defaults.compteDebitId, caisse) << "the first account";
    EXPECT_EQ(defaults.compteCreditId, ventes) << "the second";
    EXPECT_EQ(defaults.dateEcriture, opened);
    const QString piece = defaults.numeroPiece;
    // The voucher number is "PC" followed by the opening time in milliseconds without its first
    // five digits. Such a time has 13 digits, so 8 remain and the whole is 10 characters long.
    // With the clock in UTC, 1741341600000 gives PC41600000.
    EXPECT_EQ(piece, QStringLiteral("PC") + QString::number(opened.millisecondsSinceEpoch()).mid(5));
    EXPECT_EQ(piece.size(), 10);

    // Submits the entry form with opened as the moment it was opened. The voucher number is typed
    // with blanks around it to show that it is stored trimmed, and the signed-in user is passed
    // along to end up in created_by.
    const auto save = [&](const char* montant, int64_t debit, int64_t credit, const char* libelle = "Vente",
                          const char* date = "2025-03-07") {
        EcritureJournal s;
        s.numeroPiece = QStringLiteral(" PC1 ");
        // The typed date has no time of day, so it reads as midnight. The dereference relies on
        // callers passing a valid date.
        s.dateEcriture = *DateTime::parse(QString::fromUtf8(date));
        s.libelle = QString::fromUtf8(libelle);
        s.compteDebitId = debit;
        s.compteCreditId = credit;
        s.montant = montantSaisi(QString::fromUtf8(montant));
        return enregistrerEcriture(s, opened, listed(), 1, AuthService::instance().getCurrentUser(), service);
    };
    const QString remplir = QStringLiteral("Veuillez remplir tous les champs obligatoires");
    const QString differents = QStringLiteral("Les comptes débit et crédit doivent être différents");
    // The saves run while this table is being built, so all of them have been attempted before the
    // row count is checked after the loop. Amounts that are zero or unreadable share the message
    // for missing fields, and an unknown account gets the same message as a repeated one.
    const struct {
        const char* name;
        Enregistrement e;
        QString message;
    } refused[] = {
        {"blank label", save("100", caisse, ventes, "  "), remplir},
        {"zero", save("0", caisse, ventes), remplir},
        {"thousands with a blank", save("1 500", caisse, ventes), remplir},
        {"nan", save("nan", caisse, ventes), remplir},
        {"inf", save("inf", caisse, ventes), remplir},
        {"same account", save("100", caisse, caisse), differents},
        {"unknown account", save("100", caisse, 999), differents},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message(c.e), c.message);
        EXPECT_FALSE(c.e.id);
    }
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ecritures_journal")["n"], 0);

    // A comma is read as the decimal point, as in the account form. The date is the day the form
    // was opened, so the entry takes the opening time, 10:00, instead of midnight.
    const Enregistrement today = save("1500,5", caisse, ventes);
    ASSERT_TRUE(today.id);
    Json r = row("ecritures_journal", *today.id);
    EXPECT_DOUBLE_EQ(r["montant"].get<double>(), 1500.5);
    EXPECT_EQ(r["numero_piece"], "PC1");
    EXPECT_EQ(r["date_ecriture"], "2025-03-07T10:00:00.000") << "the day of the form keeps its moment";
    EXPECT_EQ(r["created_by"], 7);
    EXPECT_EQ(r["pending_action"], "create");
    // For a day other than the opening day there is no time to reuse, so the entry is stored at
    // midnight.
    const Enregistrement earlier = save("10", caisse, ventes, "Achat", "2025-03-02");
    ASSERT_TRUE(earlier.id);
    EXPECT_EQ(row("ecritures_journal", *earlier.id)["date_ecriture"], "2025-03-02T00:00:00.000");
}

TEST_F(PlanComptableTest, DeletionsGoThroughTheServerWhenItMayHoldTheRow) {
    // The accounts cover the deletion cases: one the server knows as 31, one used by a live entry,
    // one used only by an entry waiting for deletion, and one whose create will be marked as
    // unanswered.
    const int64_t a = compte("411", "actif", 0, QStringLiteral("31"), std::nullopt);
    const int64_t b = compte("701", "produit");
    const int64_t c = compte("601", "charge");
    const int64_t unanswered = compte("602", "charge");
    const int64_t live = ecriture(a, b, QStringLiteral("80"), std::nullopt);
    const int64_t gone = ecriture(c, b, std::nullopt, QStringLiteral("delete"));
    (void)gone;
    Donnees d = charger(1, service);
    ASSERT_EQ(d.ecritures.size(), 1u) << "a pending deletion is not listed";
    // Looks in d by reference, so it returns the accounts as they were last loaded. An id that is
    // not there gives a default account, not an error.
    const auto find = [&](int64_t id) {
        for (const CompteComptable& x : d.comptes)
            if (x.id == id) return x;
        return CompteComptable{};
    };
    const QString used = QStringLiteral("Impossible de supprimer ce compte : il est utilisé dans une ou plusieurs écritures du journal");
    // Being on either side of an entry blocks the deletion: the first account is debited, the
    // second credited.
    EXPECT_EQ(refusSuppression(find(a), d.ecritures), used);
    EXPECT_EQ(refusSuppression(find(b), d.ecritures), used);
    EXPECT_FALSE(refusSuppression(find(c), d.ecritures)) << "only a pending deletion uses it";

    // The entry has a server id, so its row is kept and marked. Removing it now would leave
    // nothing to tell the server what to delete.
    EXPECT_EQ(supprimerEcriture(d.ecritures[0], service), Deletion::MarkedForServer);
    EXPECT_EQ(row("ecritures_journal", live)["pending_action"], "delete");
    // The entry using this account has just been marked for deletion. The copy in d still lists
    // it, so refusSuppression would go on refusing until the data is reloaded.
    EXPECT_EQ(supprimerCompte(find(a), service), Deletion::MarkedForServer);
    EXPECT_EQ(row("plan_comptable", a)["pending_action"], "delete");
    EXPECT_EQ(row("plan_comptable", a)["is_synced"], 0);
    // No server id and no unanswered create: the server has nothing to delete, so the row is
    // removed at once.
    EXPECT_EQ(supprimerCompte(find(c), service), Deletion::Removed);
    EXPECT_TRUE(row("plan_comptable", c).is_null());
    // A create without an answer may still have reached the server. The account has no server id,
    // yet it must be kept and marked, or a copy could remain on the server with nothing here
    // pointing to it.
    SyncKeys(service).markOutcomeUnknown("plan_comptable", unanswered);
    EXPECT_EQ(supprimerCompte(find(unanswered), service), Deletion::MarkedForServer) << "its create got no answer";
    d = charger(1, service);
    // Only 701 is left: two accounts are marked for deletion and one is gone from the table.
    EXPECT_EQ(d.comptes.size(), 1u) << "hidden at once";
    EXPECT_TRUE(d.ecritures.empty());
}

// The entry's create is on its way when the user deletes it: the server copy goes next.
TEST_F(PlanComptableTest, AnEntryDeletedDuringItsPushIsDeletedOnTheServerNext) {
    const int64_t a = compte("411", "actif", 0, QStringLiteral("31"), std::nullopt);
    const int64_t b = compte("701", "produit", 0, QStringLiteral("32"), std::nullopt);
    const int64_t id = ecriture(a, b);
    // Read before the push, so this copy has no server id when it is deleted below.
    const EcritureJournal listedCopy = charger(1, service).ecritures.at(0);
    // The create is answered after 300 ms with the id 50, and the later deletion with a plain
    // success.
    server->replySequence(QStringLiteral("POST"), kEp, {FakeReply::json(ok({{"id", 50}})).after(300ms), FakeReply::json(ok())});
    QCoro::Task<void> pushing = sync::ComptesSync::_syncEcrituresToServer();
    ASSERT_TRUE(server->waitForRequests(1, 5s, kEp));
    // The copy looks as if it had never been sent, but its create is in flight, so the row must
    // not simply be removed. It has to stay to receive the server id.
    EXPECT_EQ(supprimerEcriture(listedCopy, service), Deletion::MarkedForServer);
    runTask(std::move(pushing));
    // The answer fills in the server id and leaves the deletion pending. If it cleared
    // pending_action, the entry would come back in the list.
    EXPECT_EQ(row("ecritures_journal", id)["sync_id"], "50");
    EXPECT_EQ(row("ecritures_journal", id)["pending_action"], "delete");
    runTask(sync::ComptesSync::_syncEcrituresToServer());
    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // The whole body is compared: a deletion sends the action and the server id, nothing else.
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"delete_ecriture","id":"50"})"));
    // The local row goes away only after the server has confirmed the deletion.
    EXPECT_TRUE(row("ecritures_journal", id).is_null());
}

TEST_F(PlanComptableTest, ViewsAreComputedForThePeriodAndTheLedgerFallsBackOnTheFirstAccount) {
    const int64_t a = compte("411", "actif", 1000);
    const int64_t b = compte("701", "produit");
    ecriture(a, b);
    const Donnees d = charger(1, service);
    // The period runs from the first of the month to the end of the given day, not to the end of
    // the month.
    const Periode mars = Periode::duMois(DateTime::local(2025, 3, 7, 10, 0));
    EXPECT_EQ(mars.debut, DateTime::local(2025, 3, 1, 0, 0, 0));
    EXPECT_EQ(mars.fin, DateTime::local(2025, 3, 7, 23, 59, 59));
    const Vues v = calculer(d, mars);
    EXPECT_EQ(v.ecritures.size(), 1u);
    // The opening balance of 1000 plus the debit of 500 gives 1500 on this asset account.
    EXPECT_DOUBLE_EQ(v.balance.at(a).solde, 1500);
    EXPECT_EQ(v.compteLabel(b), QStringLiteral("701 - Compte 701"));
    // An id without an account still gets a label, so an entry pointing to it can be shown.
    EXPECT_EQ(v.compteLabel(42), QStringLiteral("Compte #42"));
    // The entry is dated 5 March, one day before this period starts.
    EXPECT_TRUE(calculer(d, Periode::du(QDate(2025, 3, 6), QDate(2025, 3, 7))).ecritures.empty());

    const std::optional<GrandLivreChoisi> gone = grandLivreDe(d, 999, mars);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->compteId, a) << "the first account when the chosen one is gone";
    // With no account at all there is nothing to fall back on, so the result is empty.
    EXPECT_FALSE(grandLivreDe({}, 999, mars));

    // The sign goes with the figure as written.
    const struct {
        double value;
        QString text;
        bool negative;
    } amounts[] = {{1234567.5, QStringLiteral("1 234 568"), false}, {-2500, QStringLiteral("-2 500"), true},
                   {-5.6e-17, QStringLiteral("0"), false}, {-0.4, QStringLiteral("0"), false}, {-0.5, QStringLiteral("-1"), true}};
    for (const auto& c : amounts) {
        EXPECT_EQ(fmt(c.value), c.text) << c.value;
        EXPECT_EQ(negatifAffiche(c.value), c.negative) << c.value;
    }
}

} // namespace
} // namespace kesoru::test
