/*
 * Tests the school fee screens (the fees, one fee's pupils, the reductions, the arrears) from
 * stored rows to what the user sees. Each test writes its rows, drives a screen through its
 * actions, dialogs and fields, then compares cards, snack bars, exported PDFs and the rows left in
 * the database. Mass assignment and the screens' reads run on a worker, which a WorkerGate can
 * hold to look at the state in between. Tests that need the server's answers leave out
 * serverAway(); the others work on local rows alone.
 */
#include "screens/ecole/ecole_fixture.h"

#include "core/clock.h"
#include "screens/ecole/frais_eleves_screen.h"
#include "screens/ecole/frais_screen.h"
#include "screens/ecole/historique_reductions_screen.h"
#include "screens/ecole/recouvrement_screen.h"
#include "services/database/school_payments_store.h"
#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "viewmodels/ecole_frais.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace kesoru::test {
namespace {

namespace vm = ecole;

// Adds the fee endpoints, a fake print and share service, and builders for years, classes, pupils,
// fees and dues. The builders return local ids, which later rows use as references, so a year
// comes before its fee and a fee before its dues.
class EcoleFraisTest : public EcoleScreenTest {
protected:
    void SetUp() override {
        EcoleScreenTest::SetUp();
        // The fees' and the collection's reads answer with nothing new; a push gets no answer it
        // could act on, so every local row stays as written.
        server().reply(QStringLiteral("GET"), QStringLiteral("school_reception.php"),
                       FakeReply::json({{"success", true}, {"fees_of_year", Json::array()}, {"data", Json::array()}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("school_fee_students.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
        for (const char* ep : {"school_fees.php", "school_fee_students.php", "school_reception.php"})
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::empty(503));
        auto share = std::make_unique<FakePrintShare>();
        // The pointer is taken before ownership moves to PrintShareService. It is valid only until
        // TearDown sets the instance to null.
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
    }
    void TearDown() override {
        // The base closes the window and waits for synchronisations while the fake share service
        // is still installed; it is removed only after that.
        EcoleScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
    }

    // A user of the sign-in branch 3 with one permission flag (or none).
    void signInWith(const QString& access, const char* flag = nullptr) {
        Json user = userJson(7, 1, 3, access);
        if (flag) user[flag] = 1;
        storeSession(1, user);
    }
    // The label also serves as sync_id, so the year counts as already pushed and two years in one
    // test need different labels.
    int64_t year(const char* libelle, bool active) {
        return insert("school_years", {{"libelle", libelle}, {"is_active", active ? 1 : 0}, {"sync_id", libelle}});
    }
    int64_t classe(const char* nom) { return insert("school_classes", {{"nom", nom}, {"succursale_id", 3}}); }
    // Without syncId the pupil is a local row never pushed; without classId the row names no
    // current class, which mass assignment treats as not enrolled.
    int64_t pupil(const QString& nom, std::optional<int64_t> classId, const char* syncId = nullptr) {
        Json r = {{"nom", nom}, {"succursale_id", 3}};
        if (classId) r["classe_actuelle_id"] = *classId;
        if (syncId) r["sync_id"] = syncId;
        return insert("students", r);
    }
    // The sync_id decides what a later edit or deletion leaves behind: with one, the fee is marked
    // "update" or "delete"; without one, a deletion removes the row itself.
    int64_t fee(const QString& nom, double montant, int64_t yearId, const char* devise = "CDF", const char* syncId = nullptr) {
        Json r = {{"nom", nom}, {"montant", montant}, {"school_year_id", yearId}, {"devise", devise}};
        if (syncId) r["sync_id"] = syncId;
        return insert("school_fees", r);
    }
    // The remainder is derived as du - paye and may fall below zero: 1000 due with 1500 paid gives
    // -500. The student id is not checked, and some tests use 7 or 99 precisely because no such
    // pupil exists.
    int64_t due(int64_t student, int64_t feeId, double du, double paye = 0, const char* devise = "CDF",
                const char* syncId = nullptr, std::optional<int64_t> classId = {}, const char* createdAt = nullptr) {
        Json r = {{"student_id", student}, {"school_fee_id", feeId}, {"montant_du", du},
                  {"montant_paye", paye},  {"reste", du - paye},     {"devise", devise}};
        if (syncId) r["sync_id"] = syncId;
        if (classId) r["classe_id"] = *classId;
        // A fixed date keeps lists and PDFs the same on every run; tests about dates pass their
        // own.
        r["created_at"] = createdAt ? createdAt : "2025-03-01T10:00:00.000";
        return insert("student_fee_dues", r);
    }
    // Counts every stored row of the fee, including rows marked for deletion that the screens
    // hide.
    int64_t duesOf(int64_t feeId) {
        return sqlite::query(db(), "SELECT COUNT(*) AS n FROM student_fee_dues WHERE school_fee_id = ?", {feeId})[0]["n"].get<int64_t>();
    }
    // Needed after a test changes the database behind the screen, which goes on showing the rows
    // of its last read until then.
    void reloadAndSettle(ModuleListScreen* s) {
        s->reload();
        EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
    }
    // Runs the entry without looking at its visibility; hasEntry() is the helper that checks this.
    // An unknown text is a test failure, not a silent return.
    static void trigger(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a->trigger();
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }
    // The card of the fee of that name and amount.
    static int feeRow(const ModuleListScreen* s, const QString& name, const QString& amount) {
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->cardAt(i).title == name && s->cardAt(i).amount == amount) return i;
        return -1;
    }
    static bool hasEntry(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text && a->isVisible()) return true;
        return false;
    }
    // Runs the card's "Assigner..." and answers the dialog with the class `classId` (none: all).
    void assign(FraisScreen* s, int feeRow, std::optional<int64_t> classId = {}) {
        // Cleared first, so that whatever snack bar is read afterwards comes from this run.
        SnackBar::clearRecent();
        ASSERT_TRUE(s->triggerAction(feeRow, QStringLiteral("assign")));
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        if (classId) {
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("assignClass"));
            ASSERT_TRUE(combo);
            // The class id is stored in the combo as text. For a class that is not listed
            // findData() gives -1, which leaves nothing selected.
            combo->setCurrentIndex(combo->findData(QString::number(*classId)));
        }
        answerDialog(QStringLiteral("Assigner"));
        // Written on the worker: the run ends when its card no longer says it runs.
        EXPECT_TRUE(waitUntil([&] { return s->assignmentMarker().isEmpty(); }));
        settle(s);
    }
    template <class S>
    S* pushed() {
        EXPECT_TRUE(waitUntil([&] { return qobject_cast<S*>(navigator()->currentPage()) != nullptr; }));
        auto* s = qobject_cast<S*>(navigator()->currentPage());
        if (s) {
            EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
            settle(s);
        }
        return s;
    }
    // Call it after settle(), as the export runs as a task of the screen. With nothing shared it
    // returns empty bytes, because last() on an empty list is not allowed.
    QByteArray lastShared(const QString& name) {
        EXPECT_FALSE(shares->of(QStringLiteral("share")).isEmpty());
        if (shares->of(QStringLiteral("share")).isEmpty()) return {};
        EXPECT_EQ(shares->of(QStringLiteral("share")).last().name, name);
        return shares->of(QStringLiteral("share")).last().pdf;
    }
    static QString today(const char* format) {
        const DateTime now = Clock::now();
        return QDate(now.year(), now.month(), now.day()).toString(QString::fromLatin1(format));
    }
    void shotPdf(const QByteArray& pdf, const QString& name) {
        EXPECT_TRUE(renderPdfPage(pdf, 0).save(shotsFolder(QStringLiteral("ecole")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Not owned: PrintShareService holds the object. Tests read its calls and set shareError to
    // make a hand-over fail.
    FakePrintShare* shares = nullptr;
};

// ---- fees ---------------------------------------------------------------------------------------

TEST_F(EcoleFraisTest, FeesOfTheActiveYearFormAndCurrencyRule) {
    // One screen stays open through the whole story: no active year, then one, then a new fee,
    // then the edit of an assigned fee. Each step relies on the rows left by the step before.
    serverAway();
    const int64_t y1 = year("2024-2025", false);
    const int64_t y2 = year("2023-2024", false);
    fee(QStringLiteral("Minerval"), 50000, y1);
    // The sync_id "t-1" makes this fee a pushed one, so its edit at the end must be marked
    // "update" where the new fee is marked "create".
    const int64_t transport = fee(QStringLiteral("Transport"), 12.5, y2, "USD", "t-1");
    const int64_t pupilId = pupil(QStringLiteral("Amani"), classe("6e A"));
    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);

    // No active year: every year's fees, no year line, and no form.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Minerval"), QStringLiteral("Transport")}));
    EXPECT_FALSE(s->findChild<QLabel*>(QStringLiteral("anneeActive"))->isVisible());
    // The stored 12.5 is displayed with two decimals because the fee is in dollars; the form later
    // shows the bare number.
    EXPECT_EQ(s->cardAt(1).amount, QStringLiteral("12.50 USD"));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("Autre"));
    // With no id the form is for a new fee. It is refused before any window opens, hence the null
    // result and the warning.
    EXPECT_EQ(s->openForm(std::nullopt), nullptr);
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune année scolaire active. Créez-en une d'abord."));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    SnackBar::clearRecent();
    // The action itself is accepted and returns true; it is the form behind it that does not open.
    ASSERT_TRUE(s->triggerAction(1, QStringLiteral("edit")));
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune année scolaire active. Créez-en une d'abord."));

    // The year 2023-2024 active: its fees only.
    sqlite::exec(db(), "UPDATE school_years SET is_active = 1 WHERE id = ?", {y2});
    // The year was activated by SQL, which the open screen does not notice by itself.
    reloadAndSettle(s);
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Transport")});
    EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("anneeActive"))->text(), QStringLiteral("Année active : 2023-2024"));

    // A new fee: "inf", an exponent or zero do not read; a decimal comma reads, as in every amount.
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    ASSERT_TRUE(formWindow()->findChild<QLabel*>(QStringLiteral("feeFormYear")));
    EXPECT_EQ(formWindow()->findChild<QLabel*>(QStringLiteral("feeFormYear"))->text(), QStringLiteral("Année : 2023-2024"));
    type(QStringLiteral("nom"), QStringLiteral("  Cantine  "));
    // Each refusal leaves the form open with its name, so the next value is typed into the same
    // form. "12,5,0" shows that only one decimal comma is read.
    for (const char* bad : {"inf", "1e3", "0", "12,5,0"}) {
        SnackBar::clearRecent();
        type(QStringLiteral("montant"), QString::fromLatin1(bad));
        saveForm(s);
        EXPECT_EQ(lastSnack(), QStringLiteral("Le nom et le montant sont requis")) << bad;
        ASSERT_TRUE(formWindow()) << bad;
    }
    type(QStringLiteral("montant"), QStringLiteral("1500,50"));
    shot(s, QStringLiteral("Fees_form"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    // The query looks for the bare name: the blanks typed around "Cantine" must be gone, or at(0)
    // throws because nothing is found.
    const Json cantine = sqlite::query(db(), "SELECT * FROM school_fees WHERE nom = 'Cantine'").at(0);
    EXPECT_DOUBLE_EQ(cantine["montant"].get<double>(), 1500.5);
    // The form has no year field to fill; the fee takes the active year.
    EXPECT_EQ(cantine["school_year_id"], y2);
    EXPECT_EQ(cantine["pending_action"], "create");
    EXPECT_EQ(cantine["devise"], "CDF");

    // The form shows 12.5; an assigned fee keeps its currency, and nothing is saved.
    due(pupilId, transport, 12.5, 0, "USD");
    // The due written just before is what makes this fee "assigned" and locks its currency. The
    // row is looked up again because "Cantine" has joined the list.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Transport")), QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("montant"))->text(), QStringLiteral("12.5"));
    type(QStringLiteral("montant"), QStringLiteral("20"));
    choose(formWindow(), QStringLiteral("devise"), QStringLiteral("CDF"));
    SnackBar::clearRecent();
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("La devise d'un frais déjà assigné ne peut pas être modifiée"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // The refusal covers the whole form: the new amount 20, valid in itself, is not stored without
    // the currency.
    EXPECT_DOUBLE_EQ(row("school_fees", transport)["montant"].get<double>(), 12.5);
    // The amount alone changes; the pupils' dues stay.
    choose(formWindow(), QStringLiteral("devise"), QStringLiteral("USD"));
    // The form still holds the 20 typed before the refusal, so putting the currency back is enough
    // for this save to go through.
    saveForm(s);
    EXPECT_FALSE(formWindow());
    EXPECT_DOUBLE_EQ(row("school_fees", transport)["montant"].get<double>(), 20);
    EXPECT_EQ(row("school_fees", transport)["pending_action"], "update");
    // The due has its own amount: it stays at 12.5 while its fee goes to 20.
    EXPECT_DOUBLE_EQ(sqlite::query(db(), "SELECT montant_du FROM student_fee_dues").at(0)["montant_du"].get<double>(), 12.5);
}

TEST_F(EcoleFraisTest, WhoWritesTheFeesAndWhoOnlyReads) {
    serverAway();
    fee(QStringLiteral("Minerval"), 50000, year("2024-2025", true));
    // The two managers differ only in their flag, which shows that manage_ecole_frais gives the
    // right to write and manage_ecole_eleves does not. The company administrator needs no flag.
    const struct {
        const char* access;
        const char* flag;
        bool writes;
    } cases[] = {{"company_admin", nullptr, true}, {"manager", "manage_ecole_frais", true}, {"manager", "manage_ecole_eleves", false},
                 {"viewer", nullptr, false}};
    for (const auto& c : cases) {
        signInWith(QString::fromLatin1(c.access), c.flag);
        auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->addButton()->isVisible(), c.writes) << c.access;
        EXPECT_EQ(s->actionIds(0).isEmpty(), !c.writes) << c.access;
        QMenu* menu = s->screenMenu();
        EXPECT_TRUE(hasEntry(menu, QStringLiteral("Historique réductions"))) << c.access;
        if (!c.writes) {
            // The reductions stay open to a user who may not write: the entry must lead to its
            // screen, not just be listed.
            trigger(menu, QStringLiteral("Historique réductions"));
            EXPECT_TRUE(pushed<HistoriqueReductionsScreen>()) << c.access;
        }
        // The next case signs in as someone else, so it has to start from a freshly opened screen.
        closeWindow();
    }
}

// ---- mass assignment ----------------------------------------------------------------------------

TEST_F(EcoleFraisTest, MassAssignmentSkipsHoldersAndEquivalentFees) {
    serverAway();
    const int64_t y1 = year("2024-2025", true);
    const int64_t y0 = year("2023-2024", false);
    const int64_t a = classe("6e A");
    const int64_t b = classe("6e B");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y1);
    // Same year and amount, another name's case and blanks, another currency: equivalent.
    const int64_t equivalent = fee(QStringLiteral(" minerval "), 50000, y1, "USD");
    const int64_t otherAmount = fee(QStringLiteral("Minerval"), 60000, y1);
    const int64_t otherYear = fee(QStringLiteral("Minerval"), 50000, y0);
    // Twelve new assignments are expected: these ten, plus the pupil who holds the other amount
    // and the one who holds another year's fee. The three of 6e B are covered by the equivalent
    // fee. The pupil without a class and the one of another branch appear in neither number.
    for (int i = 0; i < 10; ++i) pupil(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), a);
    due(pupil(QStringLiteral("A-autre-montant"), a), otherAmount, 60000);
    due(pupil(QStringLiteral("A-autre-annee"), a), otherYear, 50000);
    for (int i = 0; i < 3; ++i) due(pupil(QStringLiteral("B%1").arg(i), b), equivalent, 50000, 0, "USD");
    pupil(QStringLiteral("Sans classe"), std::nullopt);
    pupil(QStringLiteral("Autre branche"), a);
    // pupil() writes branch 3 for everyone, so this one is moved to branch 9 afterwards.
    sqlite::exec(db(), "UPDATE students SET succursale_id = 9 WHERE nom = 'Autre branche'");

    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);
    // The position is used again for the second run below; that works because assigning adds no
    // fee and leaves the list in its order.
    const int row50000 = feeRow(s, QStringLiteral("Minerval"), QStringLiteral("50000 CDF"));
    ASSERT_TRUE(s->triggerAction(row50000, QStringLiteral("assign")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Assigner ce frais"));
    EXPECT_EQ(d->content().text, QStringLiteral("Applique \"Minerval\" aux élèves inscrits (validés) de l'année active. Les "
                                                "élèves déjà assignés ne sont pas affectés."));
    auto* combo = d->findChild<QComboBox*>(QStringLiteral("assignClass"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Toutes les classes"));
    // The two classes and the entry for all of them.
    EXPECT_EQ(combo->count(), 3);
    shot(s, QStringLiteral("Fees_assign_dialog"));
    answerDialog(QStringLiteral("Assigner"));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("12 élève(s) nouvellement assigné(s) (3 déjà couvert(s) par un frais équivalent d'une "
                                          "autre classe)"));
    EXPECT_EQ(lastKind(), SnackBarKind::Brand);
    EXPECT_TRUE(s->assignmentMarker().isEmpty());
    // The join brings in each pupil's current class, to check below that the due recorded the
    // class of its own pupil and not one class for the whole run.
    const auto rows = sqlite::query(db(), "SELECT d.*, s.classe_actuelle_id AS cls FROM student_fee_dues d JOIN students s ON "
                                          "s.id = d.student_id WHERE school_fee_id = ?",
                                    {minerval});
    ASSERT_EQ(rows.size(), 12u);
    for (const Json& r : rows) {
        EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 50000);
        EXPECT_DOUBLE_EQ(r["reste"].get<double>(), 50000);
        EXPECT_DOUBLE_EQ(r["montant_paye"].get<double>(), 0);
        EXPECT_EQ(r["pending_action"], "create");
        EXPECT_EQ(r["is_synced"], 0);
        EXPECT_EQ(r["devise"], "CDF");
        EXPECT_EQ(r["classe_id"], r["cls"]);
        // No sync_id yet: the rows wait as local creations for a later push.
        EXPECT_TRUE(r["sync_id"].is_null());
    }

    // Again: nobody new; the holders are not counted, the covered are.
    assign(s, row50000);
    // The twelve now hold the fee itself and drop out of the message. The three covered ones
    // received nothing in the first run, so they are found and counted again.
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun nouvel élève à assigner (3 déjà couvert(s) par un frais équivalent d'une autre classe)"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(duesOf(minerval), 12);

    // One class only: the pupils of the others are neither assigned nor counted.
    const int64_t cantine = fee(QStringLiteral("Cantine"), 3000, y1);
    // The fee was inserted behind the open screen, which must read again before it has a card to
    // act on.
    reloadAndSettle(s);
    assign(s, rowOf(s, QStringLiteral("Cantine")), b);
    // The three pupils of 6e B were skipped for "Minerval" only. They hold nothing equivalent to
    // "Cantine" at 3000, so each of them gets it.
    EXPECT_EQ(lastSnack(), QStringLiteral("3 élève(s) nouvellement assigné(s)"));
    EXPECT_EQ(duesOf(cantine), 3);
}

TEST_F(EcoleFraisTest, MassAssignmentIsAllOrNothingAndNeedsABranch) {
    // Covers two ways for a run to write nothing: a database error halfway, which is reported, and
    // the lack of a current branch, which is not.
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y);
    for (int i = 0; i < 8; ++i) pupil(QStringLiteral("E%1").arg(i), a);
    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);

    // The sixth insert fails: none of the first five stays, and the failure is said.
    db().exec("CREATE TRIGGER fail_sixth BEFORE INSERT ON student_fee_dues WHEN (SELECT COUNT(*) FROM "
              "student_fee_dues) >= 5 BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // The trigger counts the rows before each insert: with 0 to 4 present the insert passes, with
    // 5 it aborts, so the sixth of eight fails. It is an ordinary trigger, stored in the database,
    // and so fires on whatever connection writes; the TEMP trigger of failOn() is tied to the
    // connection of db().
    assign(s, 0);
    EXPECT_EQ(lastSnack(), QStringLiteral("Erreur : disque plein"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // Zero, not five: the inserts share one transaction, and the failure takes back those that had
    // already passed.
    EXPECT_EQ(duesOf(minerval), 0);
    EXPECT_TRUE(s->assignmentMarker().isEmpty());
    // The marker is cleared on failure too, so the card offers its actions again and the run can
    // be repeated.
    ASSERT_FALSE(s->actionIds(0).isEmpty());
    // Dropped so that the next run can write nothing for one reason only, the absent branch.
    db().exec("DROP TRIGGER fail_sixth");

    // No current branch: nothing written, nothing said.
    for (const QString& key : {session_keys::succursaleId, session_keys::succursaleCompanyId, session_keys::currentSuccursaleId,
                               session_keys::currentSuccursaleCompanyId})
        prefs().remove(key);
    assign(s, 0);
    // assign() empties the snack bars before it starts, so an empty list means that this run
    // itself said nothing.
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(duesOf(minerval), 0);
    EXPECT_TRUE(s->assignmentMarker().isEmpty());
}

// The run is written on the worker: meanwhile its card says so and offers nothing, another press
// starts nothing, and a pupil given the fee here before its transaction is not given it twice.
TEST_F(EcoleFraisTest, MassAssignmentRunsOnTheWorkerShowingItsCardBusy) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y);
    fee(QStringLiteral("Cantine"), 3000, y);
    std::vector<int64_t> pupils;
    for (int i = 0; i < 6; ++i) pupils.push_back(pupil(QStringLiteral("E%1").arg(i), a));
    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);
    const int row = rowOf(s, QStringLiteral("Minerval"));

    {
        // The gate holds the worker from here until release(). The run is accepted but cannot
        // write, which leaves time to look at the busy card.
        WorkerGate gate;
        SnackBar::clearRecent();
        ASSERT_TRUE(s->triggerAction(row, QStringLiteral("assign")));
        ASSERT_TRUE(waitForDialog());
        answerDialog(QStringLiteral("Assigner"));
        // A run that slipped past the gate would have time to finish here, and the checks that
        // follow would catch it.
        QTest::qWait(50);
        // The marker names the fee by its identifier, not by its position, so only the card of
        // that fee shows the run.
        EXPECT_EQ(s->assignmentMarker(), vm::identifiantFrais(*SchoolPaymentsStore().getSchoolFee(minerval)));
        EXPECT_EQ(s->cardAt(row).badges.at(0).text, QStringLiteral("Assignation..."));
        EXPECT_TRUE(s->actionIds(row).isEmpty());
        EXPECT_TRUE(SnackBar::recent().isEmpty());
        // The other card still accepts the action and returns true, yet no dialog may open: one
        // run at a time for the whole screen, not one per fee.
        EXPECT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Cantine")), QStringLiteral("assign")));
        QTest::qWait(50);
        EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty()) << "a second run was offered";
        // The run was confirmed while all six pupils lacked the fee. It must look for holders when
        // it writes, not when the dialog is answered, or this pupil would hold the fee twice.
        due(pupils[0], minerval, 50000); // given here while the run waits
        gate.release();
        EXPECT_TRUE(waitUntil([&] { return s->assignmentMarker().isEmpty(); }));
    }
    settle(s);
    // Six pupils less the one served by hand gives five new ones, and 5 + 1 = 6 dues in the table.
    EXPECT_EQ(lastSnack(), QStringLiteral("5 élève(s) nouvellement assigné(s)"));
    EXPECT_EQ(duesOf(minerval), 6);
    EXPECT_FALSE(s->actionIds(row).isEmpty());
}

// Closed while its run waits for the worker: the run still ends, all written once, and the next
// run on the screen opened again finds nobody new.
TEST_F(EcoleFraisTest, MassAssignmentEndsWhenItsScreenClosesAndIsNotDoneTwice) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y);
    for (int i = 0; i < 4; ++i) pupil(QStringLiteral("E%1").arg(i), a);
    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);
    // The first function starts the run while the worker is held, the second closes the window
    // before the worker goes on. From then on the old screen pointer must not be used; the test
    // opens a new screen.
    whileWorkerHeld(
        [&] {
            ASSERT_TRUE(s->triggerAction(0, QStringLiteral("assign")));
            ASSERT_TRUE(waitForDialog());
            answerDialog(QStringLiteral("Assigner"));
        },
        [&] { closeWindow(); });
    // No screen is left whose tasks settle() could watch, so a short wait lets the end of the run
    // be handled.
    QTest::qWait(50);
    EXPECT_EQ(duesOf(minerval), 4);

    s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);
    assign(s, 0);
    // Without covered pupils the message stops here; the part in brackets appears only when there
    // are some.
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun nouvel élève à assigner"));
    EXPECT_EQ(duesOf(minerval), 4);
}

TEST_F(EcoleFraisTest, FeeDeletionKeepsQueuedPaymentsAndTakesANeverPushedFeesAssignments) {
    // Three fees meet three different ends. A queued payment blocks the deletion, a fee never
    // pushed disappears with its dues, and a pushed fee stays as a row marked "delete".
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t p = pupil(QStringLiteral("Amani"), classe("6e A"), "s-1");
    const int64_t queued = fee(QStringLiteral("Minerval"), 50000, y, "CDF", "f-1");
    const int64_t pushed = fee(QStringLiteral("Cantine"), 3000, y, "CDF", "f-2");
    const int64_t local = fee(QStringLiteral("Transport"), 1000, y);
    due(p, queued, 50000);
    const int64_t pushedDue = due(p, pushed, 3000, 0, "CDF", "d-2");
    due(p, local, 1000);
    due(p, local, 1000);
    // The queued payment names the fee by its local id. It is this row, not the due written above,
    // that blocks the deletion of "Minerval".
    insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", p}, {"school_fee_id", queued},
                                       {"montant", 5000}, {"succursale_id", 3}});
    auto* s = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(s);
    // The dialog opens for every fee, even one that cannot be deleted: the queue is judged after
    // the answer. The snack bars are cleared first so that the message read belongs to this
    // deletion.
    const auto remove = [&](const QString& name) {
        SnackBar::clearRecent();
        ASSERT_TRUE(s->triggerAction(rowOf(s, name), QStringLiteral("delete")));
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->content().title, QStringLiteral("Supprimer ce frais ?"));
        EXPECT_EQ(d->content().text, QStringLiteral("Le serveur refusera si des élèves y sont déjà assignés."));
        answerDialog(QStringLiteral("Supprimer"));
        settle(s);
    };

    remove(QStringLiteral("Minerval"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Suppression impossible : des paiements de ce frais attendent la synchronisation"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // The refused fee must not be left marked, or the next push would ask the server to delete it.
    EXPECT_TRUE(row("school_fees", queued)["pending_action"].is_null());

    remove(QStringLiteral("Transport"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Frais supprimé"));
    // A fee without a sync_id has nothing to announce to the server, so the row goes at once, and
    // both of its dues with it.
    EXPECT_TRUE(row("school_fees", local).is_null());
    EXPECT_EQ(duesOf(local), 0);

    remove(QStringLiteral("Cantine"));
    // The row is kept to carry the request to the server, which can still refuse it. For the same
    // reason its due is left unmarked.
    EXPECT_EQ(row("school_fees", pushed)["pending_action"], "delete");
    EXPECT_TRUE(row("student_fee_dues", pushedDue)["pending_action"].is_null());
    // The marked fee is still in the table but no longer in the list.
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Minerval")});

    // A failed write is red and changes nothing.
    sqlite::exec(db(), "DELETE FROM pending_school_payments");
    // With the queue empty the deletion gets as far as writing. "Minerval" has a sync_id, so its
    // deletion is an UPDATE of pending_action, and that is the operation to make fail.
    failOn("UPDATE", "school_fees");
    remove(QStringLiteral("Minerval"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Erreur : disque plein"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_TRUE(row("school_fees", queued)["pending_action"].is_null());
}

// ---- one fee's assignments ----------------------------------------------------------------------

TEST_F(EcoleFraisTest, AssignmentCardsAmountsExemptionAndRemoval) {
    // The five dues cover the cases that decide a card's buttons and a row's fate: never pushed,
    // part paid, pushed and unpaid, without a known pupil, and with a queued payment.
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, y, "CDF", "f-1");
    const int64_t amani = pupil(QStringLiteral("Amani"), a, "s-1");
    sqlite::exec(db(), "UPDATE students SET matricule = 'MAT-1' WHERE id = ?", {amani});
    const int64_t bisimwa = pupil(QStringLiteral("Bisimwa"), a, "s-2");
    const int64_t chance = pupil(QStringLiteral("Chance"), a);
    const int64_t dada = pupil(QStringLiteral("Dada"), a);
    // No sync_id, unlike the dues of Bisimwa and Chance: this one stays "create" after an edit and
    // is really deleted on removal, where theirs are marked.
    const int64_t dAmani = due(amani, minerval, 100, 0, "CDF", nullptr, a);
    const int64_t dBisimwa = due(bisimwa, minerval, 100, 40, "CDF", "d-2", a);
    const int64_t dChance = due(chance, minerval, 100, 0, "CDF", "d-3", a);
    due(7, minerval, 100);
    insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", dada}, {"school_fee_id", minerval},
                                       {"montant", 10}, {"succursale_id", 3}});
    const int64_t dDada = due(dada, minerval, 100, 0, "CDF", nullptr, a);

    auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(fees);
    ASSERT_TRUE(fees->triggerAction(0, QStringLiteral("reduction")));
    auto* s = pushed<FraisElevesScreen>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->options().title, QStringLiteral("Élèves — Minerval"));
    EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("montantStandard"))->text(), QStringLiteral("Montant standard : 100 CDF"));
    // The names come in alphabetical order after the due whose pupil is unknown; that one is shown
    // under its id rather than dropped.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Élève #7"), QStringLiteral("Amani"), QStringLiteral("Bisimwa"),
                                      QStringLiteral("Chance"), QStringLiteral("Dada")}));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("MAT-1 · 6e A"));
    EXPECT_EQ(s->cardAt(0).subtitle, QString());
    EXPECT_EQ(s->cardAt(2).lines, (QStringList{QStringLiteral("Montant dû (CDF) : 100"), QStringLiteral("Payé: 40 CDF")}));
    EXPECT_EQ(s->cardAt(2).amount, QStringLiteral("Solde: 60 CDF"));
    EXPECT_EQ(s->cardAt(2).amountTone, StatusTone::Danger);
    const auto buttons = [&](int at) {
        QStringList ids;
        for (const CardAction& b : s->cardAt(at).buttons) ids << b.id;
        return ids;
    };
    // Removal is offered only while nothing is paid and nothing is queued. Amani has neither;
    // Bisimwa has paid 40, and Dada has a payment of 10 waiting.
    EXPECT_EQ(buttons(1), (QStringList{QStringLiteral("save"), QStringLiteral("exonerer"), QStringLiteral("remove")}));
    EXPECT_EQ(buttons(2), (QStringList{QStringLiteral("save"), QStringLiteral("exonerer")})); // something paid
    EXPECT_EQ(buttons(4), (QStringList{QStringLiteral("save"), QStringLiteral("exonerer")})); // something queued
    EXPECT_FALSE(s->addCard()->isVisible()); // every pupil holds it

    // Text typed in a card and not saved survives the reloads of another card's write.
    QLineEdit* input = s->openInput(rowOf(s, QStringLiteral("Chance")));
    ASSERT_TRUE(input);
    input->clear();
    typeText(input, QStringLiteral("55"));
    shot(s, QStringLiteral("FeePupils_input"));
    for (const char* bad : {"12,5,0", "-3", "abc"}) {
        SnackBar::clearRecent();
        // The field is fetched anew on each turn, so the test does not lean on one that a reload
        // may have replaced.
        input = s->openInput(rowOf(s, QStringLiteral("Amani")));
        input->clear();
        typeText(input, QString::fromLatin1(bad));
        ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Amani")), QStringLiteral("save")));
        EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide")) << bad;
    }
    input->clear();
    typeText(input, QStringLiteral("80.5"));
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Amani")), QStringLiteral("save")));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant mis à jour"));
    EXPECT_DOUBLE_EQ(row("student_fee_dues", dAmani)["montant_du"].get<double>(), 80.5);
    // The remainder is stored, not computed when read, so the save must rewrite it as well: 80.5 -
    // 0 = 80.5.
    EXPECT_DOUBLE_EQ(row("student_fee_dues", dAmani)["reste"].get<double>(), 80.5);
    EXPECT_EQ(row("student_fee_dues", dAmani)["pending_action"], "create"); // never pushed
    // Typed text is kept by the id of the due, not by the position of the card, so it stays with
    // Chance when the list is built again.
    EXPECT_EQ(s->inputText(dChance), QStringLiteral("55"));
    EXPECT_EQ(s->inputText(dAmani), QStringLiteral("80.5"));

    // 0 is an exemption: the badge, no "Exonérer", the input reads 0; no upper bound either.
    input = s->openInput(rowOf(s, QStringLiteral("Chance")));
    input->clear();
    typeText(input, QStringLiteral("0"));
    // The Return key saves just as the card's button does; nothing else is pressed here.
    QTest::keyClick(input, Qt::Key_Return);
    settle(s);
    const int c = rowOf(s, QStringLiteral("Chance"));
    ASSERT_EQ(s->cardAt(c).badges.size(), 1u);
    EXPECT_EQ(s->cardAt(c).badges[0].text, QStringLiteral("Prise en charge"));
    EXPECT_EQ(buttons(c), (QStringList{QStringLiteral("save"), QStringLiteral("remove")}));
    EXPECT_EQ(s->inputText(dChance), QStringLiteral("0"));
    // Chance's due was already pushed as "d-3", so the change is an update; Amani's, never pushed,
    // remained a creation.
    EXPECT_EQ(row("student_fee_dues", dChance)["pending_action"], "update");

    // Exempting a part-paid pupil: nothing due, the remainder below 0, a green 0.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Bisimwa")), QStringLiteral("exonerer")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Exonérer cet élève ?"));
    EXPECT_EQ(d->content().text, QStringLiteral("Le montant dû sera ramené à 0 (prise en charge)."));
    answerDialog(QStringLiteral("Exonérer"));
    settle(s);
    // 0 due less 40 paid gives -40 in the table, while the card stops at 0. What was paid too much
    // is therefore kept in the data although the card does not show it.
    EXPECT_DOUBLE_EQ(row("student_fee_dues", dBisimwa)["reste"].get<double>(), -40);
    const int bi = rowOf(s, QStringLiteral("Bisimwa"));
    EXPECT_EQ(s->cardAt(bi).amount, QStringLiteral("Solde: 0 CDF"));
    EXPECT_EQ(s->cardAt(bi).amountTone, StatusTone::Success);
    // Exempting is pointless once nothing is due, and the 40 already paid rules out removal, so
    // only saving is left.
    EXPECT_EQ(buttons(bi), QStringList{QStringLiteral("save")});
    EXPECT_EQ(s->inputText(dBisimwa), QStringLiteral("0"));

    // Removal: a pushed assignment is hidden until the server answers, a never-pushed one goes.
    const auto retirer = [&](const QString& name) {
        ASSERT_TRUE(s->triggerAction(rowOf(s, name), QStringLiteral("remove")));
        KesoruDialog* dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->content().title, QStringLiteral("Retirer cette assignation ?"));
        answerDialog(QStringLiteral("Retirer"));
        settle(s);
        EXPECT_EQ(lastSnack(), QStringLiteral("Assignation retirée"));
    };
    // Chance goes first and stays in the table as a marked row; Amani's row vanishes. In both
    // cases the list hides the card and the message is the same.
    retirer(QStringLiteral("Chance"));
    EXPECT_EQ(row("student_fee_dues", dChance)["pending_action"], "delete");
    retirer(QStringLiteral("Amani"));
    EXPECT_TRUE(row("student_fee_dues", dAmani).is_null());
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Élève #7"), QStringLiteral("Bisimwa"), QStringLiteral("Dada")}));
    // The queued payment guards the row even without the button.
    EXPECT_EQ(vm::retirerAssignation(StudentFeeDue::fromMap(row("student_fee_dues", dDada)), SchoolPaymentsStore()),
              Deletion::Blocked);
    // The function is called directly here, past the screen, to show that the block lies in the
    // deletion itself and not just in the buttons offered.
    EXPECT_FALSE(row("student_fee_dues", dDada).is_null());

    // The removed pupils can be added again, one at a time.
    ASSERT_TRUE(s->addCard()->isVisible());
    QComboBox* choice = s->addChoice();
    // Chance and Amani, the two just removed. Chance is offered although a row marked "delete"
    // still exists for that due.
    EXPECT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("Amani — 6e A"));
    // The choice starts with nobody selected, so the button has to wait for one.
    EXPECT_FALSE(s->addButtonOfCard()->isEnabled());
    shot(s, QStringLiteral("FeePupils_dark"));
    choice->setCurrentIndex(0);
    click(s->addButtonOfCard());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Élève assigné"));
    // The earlier due of Amani was deleted outright, so exactly one creation may be found: the new
    // one.
    EXPECT_EQ(sqlite::query(db(), "SELECT COUNT(*) AS n FROM student_fee_dues WHERE student_id = ? AND pending_action = 'create'",
                            {amani})[0]["n"],
              1);
    EXPECT_EQ(s->addChoice()->count(), 1);
    // The selection is emptied after each addition, so a second press cannot assign the next pupil
    // in the list by accident.
    EXPECT_EQ(s->addChoice()->currentIndex(), -1);
}

// The parts these screens draw themselves take the screen's look: the add card, the arrears
// status chips and the reductions period pill, dark on the dark screens and light elsewhere.
TEST_F(EcoleFraisTest, TheScreensOwnPartsFollowTheLook) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, y, "CDF", "f-1");
    due(pupil(QStringLiteral("Amani"), a, "s-1"), minerval, 100, 20, "CDF", "d-1", a);
    pupil(QStringLiteral("Bisimwa"), a, "s-2"); // not assigned: the add card offers him
    // Every look goes through the screens afresh. The preference is set before the first of them
    // opens, and the window is closed at the end of the turn.
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        const QSize size(look.width, 900);
        // A surface under 128 is taken as dark and has to agree with the palette of the screen
        // itself, not with look.dark, as the screen decides which palette it uses. The second
        // check asks for a clear gap between the part's tones, so that it can be read.
        const auto readsAsItsScreen = [](KesoruScreen* screen, QWidget* part) {
            ASSERT_TRUE(part->isVisible());
            const Lecture l = lectureDe(screen, part);
            EXPECT_EQ(l.surface < 128, screen->usesDarkPalette()) << part->objectName().toStdString() << " " << l.surface;
            EXPECT_GT(l.ecart, 100) << part->objectName().toStdString();
        };

        auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"), size);
        ASSERT_TRUE(fees);
        ASSERT_TRUE(fees->triggerAction(0, QStringLiteral("reduction")));
        auto* pupils = pushed<FraisElevesScreen>();
        ASSERT_TRUE(pupils);
        readsAsItsScreen(pupils, pupils->addCard());
        shot(pupils, QStringLiteral("FeePupils_addCard_") + QString::fromLatin1(look.name));
        // Back to the fees, whose menu leads to the reductions. The page of pupils is left behind
        // and its pointer is not used again.
        navigator()->pop();
        trigger(fees->screenMenu(), QStringLiteral("Historique réductions"));
        auto* reductions = pushed<HistoriqueReductionsScreen>();
        ASSERT_TRUE(reductions);
        readsAsItsScreen(reductions, reductions->periodField());
        shot(reductions, QStringLiteral("Reductions_pill_") + QString::fromLatin1(look.name));

        auto* arrears = openScreen<RecouvrementScreen>(QStringLiteral("/ecole_recouvrement"), size);
        ASSERT_TRUE(arrears);
        readsAsItsScreen(arrears, arrears->statutButton(vm::kEnRetard)); // not the chosen one
        shot(arrears, QStringLiteral("Arrears_chips_") + QString::fromLatin1(look.name));
        closeWindow();
    }
}

// The server would refuse a queued payment for good once a lower amount due reached it.
TEST_F(EcoleFraisTest, AQueuedPaymentGuardsTheExemptionAndALowerAmount) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 150000, y, "CDF", "f-1");
    const int64_t amani = pupil(QStringLiteral("Amani"), a, "s-1");
    // The numbers behind the limit: 20000 already paid and 150000 queued make 170000, the lowest
    // amount due that still leaves room for the queued payment.
    const int64_t dAmani = due(amani, minerval, 200000, 20000, "CDF", "d-1", a);
    insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", amani}, {"school_fee_id", minerval},
                                       {"montant", 150000}, {"succursale_id", 3}});
    auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(fees);
    ASSERT_TRUE(fees->triggerAction(0, QStringLiteral("reduction")));
    auto* s = pushed<FraisElevesScreen>();
    ASSERT_TRUE(s);
    // is_synced must still be 1: a refused change may not leave the row waiting for a push, even
    // with its amounts intact.
    const auto unchanged = [&] {
        const Json r = row("student_fee_dues", dAmani);
        EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 200000);
        EXPECT_DOUBLE_EQ(r["reste"].get<double>(), 180000);
        EXPECT_EQ(r["is_synced"], 1);
    };

    SnackBar::clearRecent();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("exonerer")));
    QCoreApplication::processEvents();
    // Here the refusal comes before any question, whereas the deletion of a fee asks first and
    // refuses after the answer.
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    EXPECT_EQ(lastSnack(), vm::kAssignationAvecPaiements);
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    unchanged();

    // Below what is paid and queued (170000): refused; at or above it: saved.
    const struct {
        // The refused amounts come first because unchanged() expects the original 200000, which
        // the first saved amount replaces. 169999 and 170000 sit on either side of the limit.
        const char* typed;
        bool saved;
    } cases[] = {{"0", false}, {"169999", false}, {"170000", true}, {"250000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SnackBar::clearRecent();
        QLineEdit* input = s->openInput(0);
        ASSERT_TRUE(input);
        input->clear();
        typeText(input, QString::fromLatin1(c.typed));
        ASSERT_TRUE(s->triggerAction(0, QStringLiteral("save")));
        settle(s);
        if (!c.saved) {
            EXPECT_EQ(lastSnack(), vm::kAssignationAvecPaiements);
            unchanged();
        } else {
            EXPECT_EQ(lastSnack(), QStringLiteral("Montant mis à jour"));
            EXPECT_DOUBLE_EQ(row("student_fee_dues", dAmani)["montant_du"].get<double>(), QString::fromLatin1(c.typed).toDouble());
        }
    }
    // Neither the refusals nor the saves may consume or drop the queued payment.
    EXPECT_EQ(count("pending_school_payments"), 1);
}

TEST_F(EcoleFraisTest, AssignmentBalancesAndAccess) {
    StudentFeeDue d;
    const struct {
        double du, paye;
        const char* devise;
        const char* paid;
        const char* balance;
        bool red;
    } cases[] = {
        {100, 99.995, "CDF", "Payé: 100 CDF", "Solde: 0 CDF", false},
        {100, 99.99, "CDF", "Payé: 100 CDF", "Solde: 0 CDF", true},
        {20, 7.5, "USD", "Payé: 7.50 USD", "Solde: 12.50 USD", true},
        {0, 40, "CDF", "Payé: 40 CDF", "Solde: 0 CDF", false},
    };
    // The colour follows the exact remainder, not the printed one. 99.995 of 100 leaves 0.005 and
    // counts as settled; 99.99 leaves 0.01 and is red, although both read "Solde: 0 CDF". With 0
    // due and 40 paid the text stops at 0 instead of showing -40.
    for (const auto& c : cases) {
        d.montantDu = c.du;
        d.montantPaye = c.paye;
        d.devise = QString::fromLatin1(c.devise);
        EXPECT_EQ(vm::textePaye(d), QString::fromUtf8(c.paid));
        EXPECT_EQ(vm::texteSolde(d), QString::fromUtf8(c.balance));
        EXPECT_EQ(vm::soldeDu(d), c.red) << c.du << " " << c.paye;
    }

    serverAway();
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, year("2024-2025", true));
    signInWith(QStringLiteral("manager"), "manage_ecole_eleves");
    // The pupils' page is pushed directly, as the fees screen offers this user no action that
    // leads to it. The page therefore has to judge the right by itself.
    openRoute(QStringLiteral("/ecole_frais"));
    (void)navigator()->push(new FraisElevesScreen(minerval, QStringLiteral("Minerval")), QString());
    auto* s = pushed<FraisElevesScreen>();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Vous n'avez pas l'autorisation de gérer les frais des élèves."));
    EXPECT_TRUE(s->retryButton()->isVisible());
}

// ---- reductions ---------------------------------------------------------------------------------

TEST_F(EcoleFraisTest, ReductionsListRangeAndPdf) {
    // Of the six dues below three are reductions. The full amount and the one that is 0.005 short
    // are not, and the due of pupil 99 is left out because no pupil of the branch has that id.
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, y);
    const int64_t transport = fee(QStringLiteral("Transport"), 20, y, "USD");
    const int64_t amani = pupil(QStringLiteral("Amani"), a);
    const int64_t bisimwa = pupil(QStringLiteral("Bisimwa"), a);
    due(amani, minerval, 100, 0, "CDF", nullptr, a, "2025-03-12T10:00:00.000");          // the standard
    due(amani, minerval, 99.995, 0, "CDF", nullptr, a, "2025-03-12T10:00:00.000");       // within 0.009
    due(bisimwa, minerval, 0, 0, "CDF", nullptr, {}, "2025-03-11T00:00:00.000");         // taken in charge
    due(amani, minerval, 0.01, 0, "CDF", nullptr, a, "2025-03-10T23:59:59.500");         // 100%
    due(bisimwa, transport, 12, 0, "USD", nullptr, a, "2025-03-09T08:00:00.000");        // 40%
    due(99, minerval, 0, 0, "CDF", nullptr, a, "2025-03-12T10:00:00.000");               // another branch's pupil
    auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(fees);
    trigger(fees->screenMenu(), QStringLiteral("Historique réductions"));
    auto* s = pushed<HistoriqueReductionsScreen>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->periodField()->text(), QStringLiteral("📅  Toutes les périodes"));
    // Newest first by the date of the due: 11, 10, then 9 March.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Bisimwa"), QStringLiteral("Amani"), QStringLiteral("Bisimwa")}));
    EXPECT_EQ(s->cardAt(0).badges.at(0).text, QStringLiteral("Prise en charge"));
    // The class comes from the due, which has none here, and not from the pupil, who is in 6e A.
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Minerval · Classe non définie"));
    // 0.01 due of 100 is a reduction of 99.99 %, rounded to 100%. The words "Prise en charge" are
    // kept for an amount due of exactly 0.
    EXPECT_EQ(s->cardAt(1).badges.at(0).text, QStringLiteral("100%"));
    EXPECT_EQ(s->cardAt(1).lines, (QStringList{QStringLiteral("10/03/2025"), QStringLiteral("Standard: 100 CDF")}));
    // 20 less 12 is 8, and 8 of 20 is 40 %.
    EXPECT_EQ(s->cardAt(2).badges.at(0).text, QStringLiteral("40%"));
    EXPECT_EQ(s->cardAt(2).amount, QStringLiteral("Dû: 12.00 USD"));
    shot(s, QStringLiteral("Reductions_dark"));

    // Every date: both currencies' totals, in the order they first occur.
    s->exporterPdf();
    settle(s);
    const QByteArray pdf = lastShared(QStringLiteral("historique_reductions_") + today("yyyy-MM-dd") + QStringLiteral(".pdf"));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    // Wider than high: this report is in landscape.
    EXPECT_GT(read.pageSizes[0].width(), read.pageSizes[0].height());
    const QString text = read.text();
    for (const char* part : {"HISTORIQUE DES RÉDUCTIONS - FRAIS SCOLAIRES", "Période : toutes dates confondues", "3 réduction(s)",
                             "Prise en charge", "-8.00 USD", "-100 CDF", "Généré le "})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    // The franc total is 100 + 99.99 = 199.99, printed as 200, and the dollars make 8.00. Francs
    // come first because the first row listed is in francs.
    EXPECT_LT(text.indexOf(QStringLiteral("CDF — Total réduit : 200 CDF")), text.indexOf(QStringLiteral("USD — Total réduit : 8.00 USD")));
    EXPECT_GE(text.indexOf(QStringLiteral("CDF — Total réduit : 200 CDF")), 0) << text.toStdString();
    // A report of a single page carries no page number.
    EXPECT_FALSE(text.contains(QStringLiteral("page 1")));
    shotPdf(pdf, QStringLiteral("Reductions_pdf"));

    // One day holds its last half-second, and not the next day.
    s->setPlage(std::pair{QDate(2025, 3, 10), QDate(2025, 3, 10)});
    // The chosen days are both included. Amani's due at 23:59:59.500 is kept, and Bisimwa's, at
    // midnight half a second later, already belongs to the next day.
    EXPECT_EQ(s->periodField()->text(), QStringLiteral("📅  10/03/2025 → 10/03/2025"));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Amani")});
    s->exporterPdf();
    settle(s);
    EXPECT_TRUE(readPdf(shares->calls.last().pdf).text().contains(QStringLiteral("Période : 10/03/2025 au 10/03/2025")));

    // An empty range exports nothing; a failed hand-over is red.
    s->setPlage(std::pair{QDate(2024, 1, 1), QDate(2024, 1, 31)});
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune réduction sur cette période"));
    // The number of calls is noted so that the refused export can be shown to have handed over
    // nothing at all.
    const int before = int(shares->calls.size());
    s->exporterPdf();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune réduction à exporter pour cette période"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(int(shares->calls.size()), before);
    click(s->clearPeriodButton());
    EXPECT_EQ(s->visibleCount(), 3);
    // The PDF is produced as before; it is the fake service that now reports an error on sharing
    // it, and its text must reach the user.
    shares->shareError = QStringLiteral("disque plein");
    s->exporterPdf();
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Erreur lors de la génération du PDF : disque plein"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
}

// The background synchronisation brings the server's amounts and keeps the day the reduction was
// granted.
TEST_F(EcoleFraisTest, AReductionsDateSurvivesAFeesSynchronisation) {
    // The server stays reachable here, as the test is about what a synchronisation overwrites. The
    // sync_ids 51, 41 and 77 are the ids used in the server's answer, which is how its row finds
    // the local one.
    const int64_t y = year("2024-2025", true);
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, y, "CDF", "51");
    const int64_t amani = pupil(QStringLiteral("Amani"), classe("6e A"), "41");
    const int64_t d = due(amani, minerval, 80, 0, "CDF", "77", {}, "2025-03-10T09:30:00.000");
    // Takes the place of the empty answer given in SetUp. The row carries new amounts but no date.
    server().reply(QStringLiteral("GET"), QStringLiteral("school_fee_students.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::parse(R"([{"id": 77, "student_id": 41, "school_fee_id": 51,
                                                              "montant_du": 60, "montant_paye": 10}])")}}));
    auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"));
    ASSERT_TRUE(fees);
    trigger(fees->screenMenu(), QStringLiteral("Historique réductions"));
    auto* s = pushed<HistoriqueReductionsScreen>();
    ASSERT_TRUE(s);
    // The page may first show the local 80 and change to the server's 60 once the synchronisation
    // has ended, so the test waits for the amount and not just for a card. At 60 of 100 the due is
    // still a reduction.
    ASSERT_TRUE(waitUntil([&] { return s->visibleCount() == 1 && s->cardAt(0).amount == QStringLiteral("Dû: 60 CDF"); }));
    EXPECT_EQ(s->cardAt(0).lines.value(0), QStringLiteral("10/03/2025"));
    EXPECT_EQ(row("student_fee_dues", d)["created_at"], "2025-03-10T09:30:00.000");
}

// One fee's pupils and the reductions are read on a worker thread, the loading page shown (and
// the fee's own parts hidden) meanwhile; the fee's right is judged before any read; closed during
// its read, a screen takes nothing.
TEST_F(EcoleFraisTest, FeePupilsAndReductionsAreReadOnTheWorker) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 100, y);
    const int64_t amani = pupil(QStringLiteral("Amani"), a);
    pupil(QStringLiteral("Bisimwa"), a);
    const int64_t dAmani = due(amani, minerval, 0, 0, "CDF", nullptr, a, "2025-03-12T10:00:00.000");
    // Opened before the gate exists: openScreen() waits for a page to finish loading and for its
    // tasks, and it must not wait on a worker that is held.
    ASSERT_TRUE(openScreen<FraisScreen>(QStringLiteral("/ecole_frais")));
    // Pushes a page while the worker is held. After the short pause a page that had read its rows
    // on the main thread would already show them; this one must still be loading, with no row.
    const auto pushedHeld = [&]<class S>(S* screen) {
        (void)navigator()->push(screen, QString());
        QTest::qWait(50);
        EXPECT_EQ(navigator()->currentPage(), screen);
        EXPECT_TRUE(screen->isLoading());
        EXPECT_EQ(screen->rowCount(), 0);
        return screen;
    };
    const auto shown = [&](ModuleListScreen* screen) {
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        settle(screen);
    };

    WorkerGate gate;
    auto* eleves = pushedHeld(new FraisElevesScreen(minerval, QStringLiteral("Minerval")));
    EXPECT_FALSE(eleves->addCard()->isVisible());
    EXPECT_FALSE(eleves->findChild<QLabel*>(QStringLiteral("montantStandard"))->isVisible());
    gate.release();
    shown(eleves);
    EXPECT_EQ(titles(eleves), QStringList{QStringLiteral("Amani")});
    EXPECT_EQ(eleves->inputText(dAmani), QStringLiteral("0"));
    EXPECT_EQ(eleves->findChild<QLabel*>(QStringLiteral("montantStandard"))->text(), QStringLiteral("Montant standard : 100 CDF"));
    // Bisimwa is not assigned yet, so once the read is in, the card appears with this one pupil to
    // choose.
    EXPECT_TRUE(eleves->addCard()->isVisible());
    EXPECT_EQ(eleves->addChoice()->count(), 1);
    closeDuringItsRead(*this, gate, *eleves);

    // The page before was closed during its read, so the next one starts from a freshly opened
    // fees screen, and the worker is held again only after that.
    ASSERT_TRUE(openScreen<FraisScreen>(QStringLiteral("/ecole_frais")));
    gate.hold();
    auto* reductions = pushedHeld(new HistoriqueReductionsScreen);
    gate.release();
    shown(reductions);
    EXPECT_EQ(titles(reductions), QStringList{QStringLiteral("Amani")});
    EXPECT_EQ(reductions->cardAt(0).badges.at(0).text, QStringLiteral("Prise en charge"));
    closeDuringItsRead(*this, gate, *reductions);

    // Refused while the worker is still held: nothing waits on it.
    gate.hold();
    // Signed in as a manager without the fees right. openRoute() is used instead of openScreen(),
    // which would wait for the tasks of a screen while the worker is held.
    signInWith(QStringLiteral("manager"), "manage_ecole_eleves");
    openRoute(QStringLiteral("/ecole_frais"));
    auto* refused = new FraisElevesScreen(minerval, QStringLiteral("Minerval"));
    (void)navigator()->push(refused, QString());
    // The gate is never released in this part, so the refusal can only show if it does not depend
    // on the worker.
    EXPECT_TRUE(waitUntil([&] { return refused->isErrorShown(); }));
    EXPECT_EQ(refused->errorLabel()->text(), vm::kPasGestionFrais);
    closeWindow();
}

// ---- arrears ------------------------------------------------------------------------------------

TEST_F(EcoleFraisTest, ArrearsStatusSummaryOrderAndPdf) {
    // The dues lie on both sides of the limit between settled and late, in three currency
    // spellings, with one overpaid and one whose pupil is unknown.
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    // A class without any due, used at the end for a filter that finds nothing.
    const int64_t vide = classe("6e Z");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y);
    const int64_t transport = fee(QStringLiteral("Transport"), 100, y, "USD");
    const int64_t amani = pupil(QStringLiteral("Amani"), a);
    sqlite::exec(db(), "UPDATE students SET matricule = 'MAT-1' WHERE id = ?", {amani});
    due(amani, minerval, 50000, 49999.995, "CDF", nullptr, a);
    due(pupil(QStringLiteral("Bisimwa"), a), minerval, 50000, 49999.99, "CDF", nullptr, a);
    due(pupil(QStringLiteral("Chance"), a), minerval, 1000, 1500, "CDF", nullptr, a);
    due(pupil(QStringLiteral("Dada"), a), minerval, 5000, 0, "CDF", nullptr, a);
    due(pupil(QStringLiteral("Esther"), a), transport, 100, 0, "USD", nullptr, a);
    due(pupil(QStringLiteral("Fiston"), a), minerval, 2000, 500, "FC", nullptr, a);
    due(7, minerval, 0, 0, "CDF");
    auto* s = openScreen<RecouvrementScreen>(QStringLiteral("/ecole_recouvrement"));
    ASSERT_TRUE(s);
    // Ordered by remainder, largest first, whatever the currency: 5000, 1500, 100, 0.01, 0.005, 0,
    // -500.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Dada"), QStringLiteral("Fiston"), QStringLiteral("Esther"),
                                      QStringLiteral("Bisimwa"), QStringLiteral("Amani"), QStringLiteral("Élève #7"),
                                      QStringLiteral("Chance")}));
    const int bi = rowOf(s, QStringLiteral("Bisimwa"));
    // Late begins at a remainder of 0.01. Amani, who owes 0.005, is in order, and so is Chance,
    // who has paid 500 too much.
    EXPECT_EQ(s->cardAt(bi).badges.at(0).text, QStringLiteral("En retard"));
    EXPECT_EQ(s->cardAt(bi).amount, QStringLiteral("Solde: 0.01 CDF"));
    const int am = rowOf(s, QStringLiteral("Amani"));
    EXPECT_EQ(s->cardAt(am).badges.at(0).text, QStringLiteral("En ordre"));
    EXPECT_EQ(s->cardAt(am).subtitle, QStringLiteral("MAT-1 · 6e A · Minerval"));
    const int ch = rowOf(s, QStringLiteral("Chance"));
    EXPECT_EQ(s->cardAt(ch).badges.at(0).text, QStringLiteral("En ordre"));
    // The negative remainder is shown as it is, unlike on the pupils' page, where the balance
    // stops at 0.
    EXPECT_EQ(s->cardAt(ch).amount, QStringLiteral("Solde: -500 CDF"));
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("Fiston"))).amount, QStringLiteral("Solde: 1500 FC"));
    // "FC" counts with the francs.
    EXPECT_DOUBLE_EQ(s->synthese().duFc, 108000);
    // A sum of fractions held as doubles, 49999.995 + 49999.99 + 1500 + 500, hence the tolerance.
    EXPECT_NEAR(s->synthese().payeFc, 101999.985, 1e-6);
    EXPECT_DOUBLE_EQ(s->synthese().duUsd, 100);
    const QString summary = s->summaryLabel()->text();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Dû CDF: 108000   Encaissé: "))) << summary.toStdString();
    // 101999.985 of 108000 is 94.4 %. The collected francs in the middle of the line are left out
    // of both checks.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("   94.4%\nDû USD: 100   Encaissé: 0   0.0%"))) << summary.toStdString();
    EXPECT_EQ(s->synthese().enOrdre, 3);
    EXPECT_EQ(s->synthese().enRetard, 4);
    shot(s, QStringLiteral("Arrears_dark"));

    // The status narrows the rows, not the summary.
    click(s->statutButton(vm::kEnRetard));
    // Dada, Fiston, Esther and Bisimwa. The counts below still cover all seven rows.
    EXPECT_EQ(s->visibleCount(), 4);
    EXPECT_EQ(s->summaryLabel()->text(), summary);
    EXPECT_EQ(s->synthese().enOrdre, 3);

    // Every row in the PDF, the title block on every page.
    click(s->statutButton(vm::kTous));
    // Eighty more unpaid dues of 100 push the report beyond one page and move its totals: 108000 +
    // 8000 = 116000 due, 87.9 % collected, and 4 + 80 = 84 late.
    for (int i = 0; i < 80; ++i) due(pupil(QStringLiteral("Z%1").arg(i, 2, 10, QLatin1Char('0')), a), minerval, 100, 0, "CDF", nullptr, a);
    reloadAndSettle(s);
    s->exporterPdf();
    settle(s);
    const QByteArray pdf = lastShared(QStringLiteral("recouvrement_ecole_") + today("yyyy-MM-dd") + QStringLiteral(".pdf"));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_GE(read.pageCount(), 2);
    for (int p = 0; p < read.pageCount(); ++p) {
        // The size of an upright A4 sheet in points, unlike the reductions report, which lies on
        // its side.
        EXPECT_NEAR(read.pageSizes[p].width(), 595.28, 0.5);
        EXPECT_NEAR(read.pageSizes[p].height(), 841.89, 0.5);
        EXPECT_TRUE(read.pageTexts[p].contains(QStringLiteral("RECOUVREMENT DES FRAIS - ÉCOLE"))) << p;
        EXPECT_TRUE(read.pageTexts[p].contains(QStringLiteral("Généré le ") + today("yyyy-MM-dd"))) << p;
    }
    // The report writes dollars with two decimals, 100.00, where the summary on the screen says
    // 100.
    for (const char* part : {"CDF - Dû : 116000", "Encaissé : 102000", "(87.9%)", "USD - Dû : 100.00", "Encaissé : 0.00",
                             "En ordre : 3", "En retard : 84", "0.01 CDF", "-500.00 CDF"})
        EXPECT_TRUE(read.text().contains(QString::fromUtf8(part))) << part << "\n" << read.pageTexts[0].toStdString();
    shotPdf(pdf, QStringLiteral("Arrears_pdf"));

    // A class with no assignment: nothing to show or export.
    s->classeChoice()->setCurrentIndex(s->classeChoice()->findData(QString::number(vide)));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune ligne pour ce filtre"));
    SnackBar::clearRecent();
    s->exporterPdf();
    // Read without waiting: an empty selection is refused before any export task starts.
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune ligne à exporter pour ce filtre"));
    // The filters outlive a reload.
    reloadAndSettle(s);
    // Both the filter and the combo that displays it are checked, since a reload that filled the
    // combo again could lose one and keep the other.
    EXPECT_EQ(s->filtre().classe, vide);
    EXPECT_EQ(s->classeChoice()->currentText(), QStringLiteral("6e Z"));
}

TEST_F(EcoleFraisTest, ArrearsNeedTheRight) {
    serverAway();
    // The right to manage the fees does not open the arrears: they have a flag of their own, and
    // the super administrator needs none.
    const struct {
        const char* access;
        const char* flag;
        bool sees;
    } cases[] = {{"super_admin", nullptr, true}, {"manager", "manage_ecole_recouvrement", true}, {"manager", "manage_ecole_frais", false}};
    for (const auto& c : cases) {
        signInWith(QString::fromLatin1(c.access), c.flag);
        auto* s = openScreen<RecouvrementScreen>(QStringLiteral("/ecole_recouvrement"));
        ASSERT_TRUE(s);
        // A refused user still gets the screen, with an error in place of its rows. That is why
        // openScreen() succeeds in every case.
        EXPECT_EQ(s->isErrorShown(), !c.sees) << c.access;
        if (!c.sees) {
            EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Vous n'avez pas l'autorisation de consulter le recouvrement des frais."));
        }
        closeWindow();
    }
}

// The assignments are read on a worker thread, the loading page shown meanwhile, the filter's
// classes coming with the rows; the right is judged before any read; closed during its read, the
// screen takes nothing.
TEST_F(EcoleFraisTest, ArrearsAreReadOnTheWorker) {
    serverAway();
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval"), 50000, y);
    due(pupil(QStringLiteral("Amani"), a), minerval, 50000, 0, "CDF", nullptr, a);
    {
        WorkerGate gate;
        // The gate is already closed here, so openHeld() stands in for openScreen(), which would
        // wait for a load that cannot end.
        auto* s = openHeld<RecouvrementScreen>(*this, QStringLiteral("/ecole_recouvrement"));
        ASSERT_TRUE(s);
        QTest::qWait(50);
        EXPECT_TRUE(s->isLoading());
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        EXPECT_EQ(titles(s), QStringList{QStringLiteral("Amani")});
        EXPECT_EQ(s->synthese().enRetard, 1);
        // The class must be among the choices after this first read, without a further reload.
        // findData() gives -1 when it is not.
        EXPECT_NE(s->classeChoice()->findData(QString::number(a)), -1);
        closeDuringItsRead(*this, gate, *s);

        // Refused while the worker is still held: nothing waits on it.
        gate.hold();
        // This manager may handle the fees but not consult the arrears, so the page has to refuse
        // without asking the worker, which is held again.
        signInWith(QStringLiteral("manager"), "manage_ecole_frais");
        s = openHeld<RecouvrementScreen>(*this, QStringLiteral("/ecole_recouvrement"));
        ASSERT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s->isErrorShown(); }));
        EXPECT_EQ(s->errorLabel()->text(), vm::kPasRecouvrement);
        closeWindow();
    }
}

// The screens online: the background synchronisation runs against the fake server and the lists
// read again; shots in both palettes and narrow.
TEST_F(EcoleFraisTest, ScreensOnlineAndScreenshots) {
    // The server is left reachable, with SetUp's empty lists for reads and 503 for pushes. The
    // local rows must survive both, which the counts of visible cards confirm in each look.
    const int64_t y = year("2024-2025", true);
    const int64_t a = classe("6e A");
    const int64_t minerval = fee(QStringLiteral("Minerval 1ère tranche"), 50000, y);
    fee(QStringLiteral("Transport"), 12.5, y, "USD");
    const int64_t amani = pupil(QStringLiteral("Amani"), a);
    due(amani, minerval, 25000, 10000, "CDF", nullptr, a);
    due(pupil(QStringLiteral("Bisimwa"), a), minerval, 50000, 0, "CDF", nullptr, a);
    pupil(QStringLiteral("Chance"), a);
    // The narrow case keeps the dark palette, so only the width differs from the first one.
    for (const auto& [label, size, dark] : {std::tuple{"dark", QSize(1200, 800), true}, std::tuple{"light", QSize(1200, 800), false},
                                            std::tuple{"narrow", QSize(420, 800), true}}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        auto* fees = openScreen<FraisScreen>(QStringLiteral("/ecole_frais"), size);
        ASSERT_TRUE(fees);
        EXPECT_EQ(fees->visibleCount(), 2);
        shot(fees, QStringLiteral("Fees_") + QString::fromLatin1(label));
        ASSERT_TRUE(fees->triggerAction(0, QStringLiteral("reduction")));
        auto* eleves = pushed<FraisElevesScreen>();
        ASSERT_TRUE(eleves);
        // The two pupils who hold the fee. Chance has no due and therefore no card.
        EXPECT_EQ(eleves->visibleCount(), 2);
        shot(eleves, QStringLiteral("FeePupils_") + QString::fromLatin1(label));
        closeWindow();
        for (const char* route : {"/ecole_recouvrement"}) {
            auto* s = openScreen<RecouvrementScreen>(QString::fromLatin1(route), size);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->visibleCount(), 2);
            shot(s, QStringLiteral("Arrears_") + QString::fromLatin1(label));
            closeWindow();
        }
    }
    // Without this check the test would pass just as well if no synchronisation had run: the local
    // rows alone are enough to fill the screens. One recorded GET for the assignments proves that
    // the server was asked.
    bool fetched = false;
    for (const RecordedRequest& r : server().requests())
        fetched = fetched || (r.method == QLatin1String("GET") && r.path.endsWith(QLatin1String("school_fee_students.php")));
    EXPECT_TRUE(fetched);
}

} // namespace
} // namespace kesoru::test
