/*
 * Checks the life of an expense, from what is typed in the form to its deletion on the server.
 * seed() writes rows straight through the store to set up a state, while save() goes through the
 * same function as the form, with its checks, numbering and dates. The results are then read from
 * the listing, the totals or the table itself. The deletion tests also use the record of what was
 * sent, since an expense the server may hold cannot just be dropped locally. The last one runs a
 * push against the fake server and deletes the expense before the answer arrives.
 */
#include "viewmodels/depenses.h"

#include "services/database/depenses_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/doc_sync_fixture.h"
#include "services/sync/families/depenses_sync.h"
#include "documents/depense_documents.h"

#include <QCoro/QCoroTask>

namespace kesoru::test {
namespace {

using namespace depenses;
using namespace std::chrono_literals;
const QString kEp = QStringLiteral("depenses.php");

// Company 1 signed in as user 7 on Friday 2025-03-07 at 10:00, a real database file and the fake server.
class DepensesTest : public DocSyncTest {
protected:
    // The defaults describe an expense made on this device and not yet sent: no server id and a
    // creation pending. An expense already on the server is seeded with a syncId and no pending
    // action. Designated initialisers must keep the order of these fields.
    struct Seed {
        DateTime at = DateTime::local(2025, 3, 7, 9, 0);
        double montant = 15000;
        QString devise = QStringLiteral("FC");
        QString nature = QStringLiteral("charge");
        std::optional<QString> syncId = std::nullopt;
        std::optional<QString> pending = QStringLiteral("create");
        int64_t company = 1;
        QString numero = QStringLiteral("SORX202503070001");
    };
    int64_t seed(const Seed& s) {
        Depense d;
        d.numeroBon = s.numero;
        d.motif = QStringLiteral("Carburant");
        d.categorie = QStringLiteral("transport");
        d.montant = s.montant;
        d.devise = s.devise;
        d.compteTresorerie = QStringLiteral("cash");
        d.natureSortie = s.nature;
        d.dateDepense = s.at;
        d.createdBy = 7;
        d.companyId = s.company;
        d.syncId = s.syncId;
        // Follows from the server id, so a seeded row cannot claim to be synchronised without
        // having one.
        d.isSynced = s.syncId ? 1 : 0;
        d.pendingAction = s.pending;
        d.createdAt = s.at;
        return DepensesStore(service).insertDepense(d);
    }
    // Finds an expense of company 1 as it is in the table now, including one marked for deletion,
    // which charger() no longer lists. An unknown id fails the test but still returns an empty
    // expense, so the lines after it run.
    Depense stored(int64_t id) {
        for (const Depense& d : DepensesStore(service).getAllDepenses(1, false))
            if (d.id == id) return d;
        ADD_FAILURE() << "no expense " << id;
        return {};
    }
    std::optional<User> user() { return AuthService::instance().getCurrentUser(); }
    // The form opens at 08:15:30 while the clock stands at 10:00, so a stored time shows which of
    // the two it came from.
    Enregistrement save(const Depense& s, DateTime opened = DateTime::local(2025, 3, 7, 8, 15, 30)) {
        return enregistrer(s, opened, 1, user(), service);
    }
    // A day as the form reads it: that day at 00:00:00.
    static DateTime jour(const QString& day) { return *DateTime::parse(day); }
    // An expense as its form reads what was typed.
    static Depense saisie(const QString& montant = QStringLiteral("2500")) {
        // The motif has spaces around it and the beneficiary is nothing but spaces, so that saving
        // has something to trim and something to turn into null.
        Depense s;
        s.motif = QStringLiteral("  Carburant  ");
        s.categorie = QStringLiteral("transport");
        // Takes the text as typed, so the amounts pass through the form's own reading: "12,5" with
        // a decimal comma becomes 12.5.
        s.montant = montantSaisi(montant);
        s.devise = QStringLiteral("FC");
        s.compteTresorerie = QStringLiteral("cash");
        s.natureSortie = QStringLiteral("charge");
        s.dateDepense = jour(QStringLiteral("2025-03-07"));
        s.beneficiaire = QStringLiteral("   ");
        return s;
    }
    int64_t count() { return one("SELECT COUNT(*) AS n FROM depenses")["n"].get<int64_t>(); }
};

TEST_F(DepensesTest, TheWindowRunsFromMidnightToTheLastWholeSecond) {
    const QDate day(2025, 3, 5);
    const struct {
        const char* name;
        DateTime at;
        bool listed;
    } cases[] = {
        {"the day before, last second", DateTime::local(2025, 3, 4, 23, 59, 59), false},
        {"midnight", DateTime::local(2025, 3, 5, 0, 0, 0), true},
        {"last second", DateTime::local(2025, 3, 5, 23, 59, 59), true},
        {"half a second later", DateTime::local(2025, 3, 5, 23, 59, 59).addMicroseconds(500000), false},
        {"the next day", DateTime::local(2025, 3, 6, 0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases ask for the same day, so a row left from one of them would be listed in the
        // next.
        exec("DELETE FROM depenses");
        const int64_t id = seed({.at = c.at});
        const std::vector<Depense> rows = charger(1, day, day, service);
        EXPECT_EQ(rows.size(), c.listed ? 1u : 0u);
        if (c.listed) EXPECT_EQ(rows.front().id, id);
    }
}

TEST_F(DepensesTest, TheListIsTheCompanysNewestFirstWithoutPendingDeletions) {
    const int64_t early = seed({.at = DateTime::local(2025, 3, 3, 8, 0)});
    const int64_t late = seed({.at = DateTime::local(2025, 3, 6, 18, 0)});
    // This row and the next lie within the days asked for, so it is the pending deletion and the
    // other company that keep them out, not the date.
    seed({.at = DateTime::local(2025, 3, 5, 8, 0), .pending = QStringLiteral("delete")});
    seed({.at = DateTime::local(2025, 3, 5, 8, 0), .company = 2});
    const std::vector<Depense> rows = charger(1, QDate(2025, 3, 1), QDate(2025, 3, 7), service);
    // Stops here on a wrong size, because the next lines index the list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, late);
    EXPECT_EQ(rows[1].id, early);
}

TEST_F(DepensesTest, TotalsCountDollarsAtTheRateAndSplitInvestments) {
    const std::vector<Depense> rows = {stored(seed({.montant = 10, .devise = QStringLiteral("USD")})),
                                       stored(seed({.montant = 5000, .nature = QStringLiteral("investment")})),
                                       stored(seed({.montant = 2000, .devise = QStringLiteral("CDF")}))};
    const Totaux t = totaux(rows, 2800);
    EXPECT_EQ(t.nombre, 3);
    // At 2800 the 10 dollars make 28000 francs, and with 5000 and 2000 that is 35000. The
    // investment of 5000 is set apart, which leaves 30000 as charges. At a rate of 0 the dollars
    // add nothing and 7000 remains.
    EXPECT_DOUBLE_EQ(t.montant, 35000);
    EXPECT_DOUBLE_EQ(t.charges, 30000) << "anything but \"USD\" counts as francs";
    EXPECT_DOUBLE_EQ(t.investis, 5000);
    EXPECT_DOUBLE_EQ(totaux(rows, 0).montant, 7000) << "a stored rate of 0 is used as it stands";
    EXPECT_EQ(francs(28000.4), QStringLiteral("28000 FC"));
    // A single expense is shown in its own currency, without conversion; the rate matters to the
    // totals alone.
    EXPECT_EQ(montantTexte(rows[0]), QStringLiteral("10.00 USD"));
    EXPECT_EQ(montantTexte(rows[1]), QStringLiteral("5000 FC"));
}

TEST_F(DepensesTest, TheRateIsTheStoredOneAnd2800WhenMissing) {
    const struct {
        const char* name;
        std::optional<Json> company;
        double taux;
    } cases[] = {
        {"no company row", std::nullopt, 2800},
        {"no rate", Json{{"id", 1}}, 2800},
        {"null rate", Json{{"usd_rate", nullptr}}, 2800},
        {"zero", Json{{"usd_rate", 0}}, 0},
        {"negative", Json{{"usd_rate", -5.0}}, -5},
        {"stored", Json{{"usd_rate", 2650.5}}, 2650.5},
    };
    // The default of 2800 stands in for a rate that is absent or null. A stored 0 or negative
    // number is a value like any other and is returned unchanged.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(tauxDe(c.company), c.taux) << c.name;
}

TEST_F(DepensesTest, TheFormRefusesWhatItCannotStore) {
    // Each case breaks one rule and leaves the rest valid, so the errors must hold exactly one
    // entry, under the key of the field at fault. "nan" and "inf" are there because number parsers
    // commonly accept them, and a plain test for zero or less lets both "nan" and "inf" through.
    const struct {
        const char* name;
        QString motif;
        QString montant;
        QString key;
        QString message;
        QString date = QStringLiteral("2025-03-07");
    } cases[] = {
        {"blank motif", QStringLiteral("   "), QStringLiteral("10"), QStringLiteral("motif"), QStringLiteral("Le motif est requis")},
        {"zero", QStringLiteral("Eau"), QStringLiteral("0"), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"negative", QStringLiteral("Eau"), QStringLiteral("-3"), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"nan", QStringLiteral("Eau"), QStringLiteral("nan"), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"inf", QStringLiteral("Eau"), QStringLiteral("inf"), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"words", QStringLiteral("Eau"), QStringLiteral("douze"), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"empty", QStringLiteral("Eau"), QString(), QStringLiteral("montant"), QStringLiteral("Montant invalide")},
        {"tomorrow", QStringLiteral("Eau"), QStringLiteral("10"), QStringLiteral("date_depense"),
         QStringLiteral("La date doit être entre le 01/01/2020 et aujourd'hui"), QStringLiteral("2025-03-08")},
        {"before 2020", QStringLiteral("Eau"), QStringLiteral("10"), QStringLiteral("date_depense"),
         QStringLiteral("La date doit être entre le 01/01/2020 et aujourd'hui"), QStringLiteral("2019-12-31")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Depense s = saisie(c.montant);
        s.motif = c.motif;
        s.dateDepense = jour(c.date);
        const Enregistrement e = save(s);
        EXPECT_EQ(e.errors, (FormErrors{{c.key, c.message}}));
        EXPECT_FALSE(e.id);
    }
    // Counted after all the cases, so a refusal that still wrote its row would show here.
    EXPECT_EQ(count(), 0);

    // Without a session nothing is numbered or written.
    for (const auto& [company, who] : {std::pair{std::optional<int64_t>(), user()}, std::pair{std::optional<int64_t>(1), std::optional<User>()}}) {
        // One pass has a user but no company, the other a company but no user; either gap is
        // enough to refuse a form that is otherwise valid.
        const Enregistrement e = enregistrer(saisie(), DateTime::local(2025, 3, 7, 8, 0), company, who, service);
        EXPECT_EQ(e.errors, (FormErrors{{QString(), QStringLiteral("Session invalide, reconnectez-vous.")}}));
    }
    EXPECT_EQ(count(), 0);

    // The range's own ends are taken.
    for (const char* day : {"2020-01-01", "2025-03-07"}) {
        // 1 January 2020 is the first day accepted, 31 December 2019 having been refused above,
        // and today is the last.
        Depense s = saisie();
        s.dateDepense = jour(QString::fromLatin1(day));
        EXPECT_TRUE(save(s).id) << day;
    }
}

TEST_F(DepensesTest, ASavedExpenseIsStoredForCreationAsTyped) {
    Depense s = saisie(QStringLiteral("12,5"));
    s.devise = QStringLiteral("USD");
    s.reference = QStringLiteral(" F-12 ");
    const Enregistrement e = save(s);
    ASSERT_TRUE(e.errors.empty());
    ASSERT_TRUE(e.id);
    // Reads the raw columns, since nulls and the stored date text are part of what is checked.
    const Json row = one("SELECT * FROM depenses WHERE id = ?", {*e.id});
    EXPECT_EQ(row["motif"], "Carburant");
    EXPECT_DOUBLE_EQ(row["montant"].get<double>(), 12.5);
    EXPECT_EQ(row["devise"], "USD") << "the dollar amount stays in dollars";
    EXPECT_TRUE(row["beneficiaire"].is_null()) << "blanks are stored as none";
    EXPECT_TRUE(row["description"].is_null());
    EXPECT_EQ(row["reference"], "F-12");
    EXPECT_EQ(row["pending_action"], "create");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["created_by"], 7);
    EXPECT_EQ(row["company_id"], 1);
    // The day typed is the day the form opened, so its midnight is replaced by the opening time,
    // 08:15:30, and not by the time of saving.
    EXPECT_EQ(row["date_depense"], "2025-03-07T08:15:30.000") << "the form's own day keeps the moment it opened";
}

TEST_F(DepensesTest, TheNumberIsTheSavingDaysWhateverTheExpenseDate) {
    seed({.numero = QStringLiteral("SORX202503070001")});
    seed({.numero = QStringLiteral("SORX202503070002")});
    // Two numbers already exist for 7 March, so the next is 0003. It carries 20250307, the day of
    // saving, although the expense itself is dated 28 February.
    Depense s = saisie();
    s.dateDepense = jour(QStringLiteral("2025-02-28"));
    const Enregistrement e = save(s);
    ASSERT_TRUE(e.id);
    const Json row = one("SELECT numero_bon, date_depense FROM depenses WHERE id = ?", {*e.id});
    EXPECT_EQ(row["numero_bon"], "SORX202503070003");
    EXPECT_EQ(row["date_depense"], "2025-02-28T00:00:00.000") << "a day picked is taken at midnight";
}

TEST_F(DepensesTest, DeletingGoesThroughTheServerOnlyWhenItMayHoldTheExpense) {
    // This one has a server id, so its row must stay, marked, until the server has been told. The
    // other was never sent and can go at once.
    const int64_t pushed = seed({.syncId = QStringLiteral("40"), .pending = std::nullopt});
    const int64_t local = seed({});
    EXPECT_EQ(supprimer(stored(pushed), service), Deletion::MarkedForServer);
    EXPECT_EQ(stored(pushed).pendingAction, QStringLiteral("delete"));
    EXPECT_EQ(stored(pushed).isSynced, 0);
    // The one row listed is the local expense: the marked one is still in the table but has left
    // the list.
    EXPECT_TRUE(charger(1, QDate(2025, 3, 7), QDate(2025, 3, 7), service).size() == 1u) << "hidden at once";
    EXPECT_EQ(supprimer(stored(local), service), Deletion::Removed);
    EXPECT_TRUE(one("SELECT id FROM depenses WHERE id = ?", {local}).is_null());
}

// Its create went out and no answer came back: the server may hold it, so the deletion waits for
// the next synchronisation (which looks for it first) instead of leaving a server copy behind.
TEST_F(DepensesTest, AnExpenseWhoseCreateGotNoAnswerIsDeletedThroughTheServer) {
    const int64_t id = seed({});
    // This mark is the one difference from the local expense of the test above, which was removed
    // outright.
    SyncKeys(service).markOutcomeUnknown("depenses", id);
    EXPECT_EQ(supprimer(stored(id), service), Deletion::MarkedForServer);
    EXPECT_EQ(stored(id).pendingAction, QStringLiteral("delete"));
}

// The create is on its way when the user deletes the expense: the answer gives it a server id,
// and the next synchronisation deletes the server copy.
TEST_F(DepensesTest, AnExpenseDeletedDuringItsPushIsDeletedOnTheServerNext) {
    const int64_t id = seed({});
    const Depense listed = stored(id); // as the screen read it, before the push
    // The answer to the create is held back for 300 ms, which leaves time to delete the expense
    // while the request is under way. The second reply is for the deletion sent by the next
    // synchronisation.
    server->replySequence(QStringLiteral("POST"), kEp,
                          {FakeReply::json(ok({{"data", {{"id", 12}, {"numero_bon", "SOR-0012"}}}})).after(300ms),
                           FakeReply::json(ok())});
    // A QCoro task starts running when it is called, so the create goes out now and the task is
    // kept to be finished later.
    QCoro::Task<void> pushing = sync::DepensesSync::_syncDepensesToServer();
    // Waits until the server has received the create. Deleting before that would test the plain
    // local case instead.
    ASSERT_TRUE(server->waitForRequests(1, 5s, kEp));

    // The copy passed in has no server id, like an expense that was never sent. The push under way
    // must be taken into account, or the row would be removed while the server creates its own.
    EXPECT_EQ(supprimer(listed, service), Deletion::MarkedForServer);
    // Lets the answer come in. Storing server id 12 must not wipe out the deletion requested in
    // the meantime.
    runTask(std::move(pushing));
    Depense d = stored(id);
    EXPECT_EQ(d.syncId, QStringLiteral("12"));
    EXPECT_EQ(d.pendingAction, QStringLiteral("delete"));
    EXPECT_TRUE(charger(1, QDate(2025, 3, 7), QDate(2025, 3, 7), service).empty());

    runTask(sync::DepensesSync::_syncDepensesToServer());
    const auto sent = posts(kEp);
    // One create and one delete, with no second create in between. The deletion names the id
    // received in the first answer, and the local row goes once the server has confirmed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"delete","depense_id":"12"})"));
    EXPECT_TRUE(one("SELECT id FROM depenses WHERE id = ?", {id}).is_null());
}

} // namespace
} // namespace kesoru::test
