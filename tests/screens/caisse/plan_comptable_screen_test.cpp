/*
 * Drives the chart-of-accounts screen from sign-in to display against a local SQLite database and
 * a fake server, and checks what the user sees, what is stored and what is posted. Rows are put in
 * through AccountingStore or changed by SQL, the screen is opened or refreshed so that it reads
 * them, and its cards, labels, forms and snack bars are then compared with expected French texts.
 * Tests that call serverAway() keep local changes pending, while the others let the
 * synchronisation run against prepared replies. Screen work and synchronisation run in the
 * background, so settle() has to come between an action and the checks that depend on its result.
 * A fixed clock supplies the date behind the default period, the new entry's date and its limits.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/caisse/caisse_screen_fixture.h"
#include "screens/caisse/plan_comptable_screen.h"
#include "screens/record_form_probe.h"
#include "services/auth_service.h"
#include "services/database/accounting_store.h"
#include "services/database/database_service.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fixed_clock.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTransform>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Used both to prepare replies and to filter recorded requests, so the counts in the tests leave
// out calls to other endpoints.
const QString kEp = QStringLiteral("plan_comptable.php");

// Company 1 on Friday 2025-03-07 at 10:00, user 7: an administrator unless told.
class PlanComptableScreenTest : public CaisseScreenTest {
protected:
    // The default answer is a success with empty lists of accounts and entries, so a pull brings
    // in no rows and the tests see just what they inserted.
    PlanComptableScreenTest()
        : CaisseScreenTest({kEp}, {{"success", true}, {"comptes", Json::array()}, {"ecritures", Json::array()}}) {}
    // The base set-up runs first, then a POST reply is added on top of it: a push is accepted and
    // given id 900 unless a test prepares its own replies.
    void SetUp() override {
        CaisseScreenTest::SetUp();
        server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}, {"id", 900}}));
    }

    // The manage_plan_comptable key is added only when the right is asked for; otherwise the user
    // JSON is left as userJson() builds it for that access level. Call it before openScreen(),
    // since the screen decides on access from the stored session.
    void signInAs(const QString& access, bool right = false) {
        Json user = userJson(7, 1, std::nullopt, access);
        if (right) user["manage_plan_comptable"] = 1;
        storeSession(1, user);
    }
    // Returns once the first read and the background synchronisation have ended, so a caller can
    // check the cards straight away. The result may be null if the screen could not be opened.
    PlanComptableScreen* openScreen(QSize size = QSize(1100, 800)) {
        PlanComptableScreen* s = openAt<PlanComptableScreen>(QStringLiteral("/plan_comptable"), size);
        if (s) settle(s);
        return s;
    }
    // Waits for two separate things: the screen's own tasks and the synchronisation, which is
    // shared and not tied to this screen. Waiting for one alone would let checks run while the
    // other could still change rows. After 10 seconds it records a failure but lets the test go
    // on.
    void settle(PlanComptableScreen* s) {
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !SyncService::isSyncInProgress(); }, 10s));
    }

    // The sync id decides the whole state of the row: with one, the account counts as already
    // pushed and synchronised; without one, it is unsynchronised and waits with a "create" action.
    // Returns the local id, which is not the sync id.
    int64_t compte(const char* numero, const char* nom, const char* type, double solde,
                   std::optional<QString> syncId = std::nullopt) {
        CompteComptable c(1, QString::fromUtf8(nom), QString::fromUtf8(numero), QString::fromUtf8(type), solde);
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        if (!syncId) c.pendingAction = QStringLiteral("create");
        return AccountingStore(DatabaseService::instance()).insertCompte(c);
    }
    // Follows the same rule as compte(), except that an entry is taken as pushed unless
    // std::nullopt is passed. The two account arguments are local ids, so the accounts have to be
    // inserted first.
    int64_t ecriture(int64_t debit, int64_t credit, double montant, DateTime at, const char* libelle,
                     std::optional<QString> syncId = QStringLiteral("70")) {
        EcritureJournal e;
        e.numeroPiece = QStringLiteral("PC0001");
        e.dateEcriture = at;
        e.libelle = QString::fromUtf8(libelle);
        e.compteDebitId = debit;
        e.compteCreditId = credit;
        e.montant = montant;
        e.companyId = 1;
        e.syncId = syncId;
        e.isSynced = syncId ? 1 : 0;
        if (!syncId) e.pendingAction = QStringLiteral("create");
        return AccountingStore(DatabaseService::instance()).insertEcriture(e);
    }
    // The worked example: cash 1000 and capital 1000, a sale of 500 and an expense of 200.
    struct Exemple {
        int64_t caisse, capital, ventes, achats;
    };
    // All four accounts and both entries are already synchronised. By debit minus credit, the cash
    // goes 1000 + 500 - 200 = 1300, the sales stand at -500 and the purchases at 200; the profit
    // is 500 - 200 = 300. The expected amounts in the computed tabs come from these figures, so
    // changing one here means changing them there.
    Exemple exemple() {
        Exemple x{compte("571", "Caisse", "actif", 1000, QStringLiteral("1")), compte("101", "Capital", "passif", 1000, QStringLiteral("2")),
                  compte("701", "Ventes", "produit", 0, QStringLiteral("3")), compte("601", "Achats", "charge", 0, QStringLiteral("4"))};
        // The cash is debited for the sale and credited for the purchase below, so it has one
        // movement on each side.
        ecriture(x.caisse, x.ventes, 500, DateTime::local(2025, 3, 3, 9, 0), "Vente pain");
        ecriture(x.achats, x.caisse, 200, DateTime::local(2025, 3, 4, 9, 0), "Achat farine");
        return x;
    }

    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Gives a null Json when no row has that id, which is how the tests tell a removed row from
    // one that is merely marked for deletion. The table name is joined into the SQL because a name
    // cannot be a bound parameter.
    Json row(const char* table, int64_t id) {
        auto r = sqlite::query(db(), std::string("SELECT * FROM ") + table + " WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }
    // Counts the rows as stored, including those hidden from the screen because they wait for
    // their deletion.
    int64_t count(const char* table) {
        return sqlite::query(db(), std::string("SELECT COUNT(*) AS n FROM ") + table)[0]["n"].get<int64_t>();
    }
    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Needs at least one recent snack bar: unlike lastSnack(), it has no answer for an empty list.
    static SnackBarKind lastKind() { return SnackBar::recent().last().kind; }
    // A view without data shows one placeholder card, so the list then holds that card's message
    // instead of being empty.
    static QStringList titles(PlanComptableScreen* s) {
        QStringList out;
        for (int i = 0; i < s->visibleCount(); ++i) out << s->cardAt(i).title;
        return out;
    }
    // Goes through two object names: first the tile, then the amount label inside it, because the
    // amount label has the same name in each tile. An unknown tile gives an empty string, which
    // then fails the comparison.
    static QString bilanText(PlanComptableScreen* s, const char* tile) {
        auto* t = s->bilanPanel()->findChild<QWidget*>(QString::fromUtf8(tile));
        return t ? t->findChild<QLabel*>(QStringLiteral("bilanMontant"))->text() : QString();
    }
    // The name has to be that of an existing label in the panel, since the result of the search is
    // used without a test.
    static QString label(PlanComptableScreen* s, const char* name) {
        return s->bilanPanel()->findChild<QLabel*>(QString::fromUtf8(name))->text();
    }
    // Fills in the number and name but does not save, so the caller can still change fields or
    // test a refusal. Returns the window that holds the form, or null if no form opened.
    QWidget* openAccountForm(PlanComptableScreen* s, const QString& numero, const QString& nom) {
        s->setOnglet(PlanComptableScreen::Comptes);
        EXPECT_TRUE(s->addButton()->isVisible());
        click(s->addButton());
        RecordFormSheet* sheet = RecordFormSheet::openForm();
        EXPECT_TRUE(sheet);
        if (!sheet) return nullptr;
        QWidget* w = sheet->container()->window();
        typeText(fieldLine(w, QStringLiteral("compte_numero")), numero);
        typeText(fieldLine(w, QStringLiteral("compte_nom")), nom);
        return w;
    }
    // Clears the field first, because forms open with values already in them: typing "401" over "
    // 411 " has to replace the text, not extend it.
    static void setField(QWidget* w, const char* key, const QString& text) {
        fieldLine(w, QString::fromUtf8(key))->clear();
        typeText(fieldLine(w, QString::fromUtf8(key)), text);
    }

    // As a member it is in place before SetUp() and the test body run, so everything they create
    // sees this same moment. The expected default date 07/03/2025, the limit of 08/03/2025 and the
    // stored time 10:00 all depend on it.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

TEST_F(PlanComptableScreenTest, WithoutTheRightOnlyTheLockShowsAndNothingIsReadOrSynchronised) {
    // One account has to exist, or an empty list of accounts would not prove that the restricted
    // screen skipped the read.
    compte("571", "Caisse", "actif", 1000);
    const struct {
        const char* name;
        QString access;
        bool right;
        bool allowed;
    } cases[] = {
        {"viewer", QStringLiteral("viewer"), false, false},
        {"manager with manage_plan_comptable", QStringLiteral("manager"), true, true},
        {"company_admin", QStringLiteral("company_admin"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signInAs(c.access, c.right);
        // Drops the requests of the previous case, so the counts below belong to this user's
        // screen alone.
        server().clearRequests();
        PlanComptableScreen* s = openScreen();
        EXPECT_EQ(s->isRestricted(), !c.allowed);
        EXPECT_EQ(s->tabs()->isVisible(), c.allowed);
        EXPECT_EQ(s->addButton()->isVisible(), c.allowed);
        if (!c.allowed) {
            EXPECT_TRUE(findLabel(s, QStringLiteral("Vous n'avez pas la permission d'accéder au plan comptable.")));
            EXPECT_TRUE(s->donnees().comptes.empty()) << "nothing read";
            // The refresh button still works on the locked screen. It must check the right again
            // and stop there, without reading or synchronising.
            click(s->refreshButton());
            settle(s);
            EXPECT_TRUE(s->isRestricted()) << "the refresh asks again";
            EXPECT_EQ(server().count(kEp), 0) << "nothing synchronised";
        } else {
            EXPECT_EQ(s->donnees().comptes.size(), 1u);
            // At least one rather than exactly one, because a synchronisation may call the
            // endpoint several times.
            EXPECT_GE(server().count(kEp), 1) << "the background synchronisation";
        }
        // The next case signs in as another user and has to start from a new screen.
        closeWindow();
    }
}

TEST_F(PlanComptableScreenTest, AFailedReadSaysSoAndOffersToTryAgain) {
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    // Renaming the table makes the screen's query fail in SQLite, which is a real read error and
    // not an empty result. It has to happen before the screen opens, as the first read is the one
    // under test.
    sqlite::exec(db(), "ALTER TABLE plan_comptable RENAME TO plan_comptable_ailleurs");
    PlanComptableScreen* s = openScreen();
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
    EXPECT_TRUE(s->retryButton()->isVisible());
    EXPECT_FALSE(s->tabs()->isVisible());
    // The table gets its name back before the click, so the same button now leads to a successful
    // read.
    sqlite::exec(db(), "ALTER TABLE plan_comptable_ailleurs RENAME TO plan_comptable");
    click(s->retryButton());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && !s->isErrorShown(); }));
    EXPECT_TRUE(s->tabs()->isVisible());
    // The hint about a missing account is a card in the list, so the separate empty text has to
    // stay blank or the message would show twice.
    EXPECT_EQ(s->emptyTextShown(), QString());
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucun compte - appuyez sur + pour en créer un")});
}

TEST_F(PlanComptableScreenTest, TheAccountFormRefusesWhatItCannotStoreAndSavesOnce) {
    signInAs(QStringLiteral("company_admin"));
    // The half franc matters: the card rounds it to 1 001, while the form and the database must
    // keep 1000.5.
    const int64_t clients = compte("411", "Clients", "actif", 1000.5, QStringLiteral("31"));
    serverAway();
    PlanComptableScreen* s = openScreen();
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("411 - Clients"));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Actif · Solde initial : 1 001 FC"));
    EXPECT_EQ(s->cardAt(0).avatar, QStringLiteral("4"));
    EXPECT_FALSE(s->cardAt(0).pendingSync);

    // The spaces around the number must be trimmed before the search for duplicates; compared as
    // typed, " 411 " would differ from the stored "411" and pass.
    QWidget* w = openAccountForm(s, QStringLiteral(" 411 "), QStringLiteral("Doublon"));
    ASSERT_TRUE(w);
    EXPECT_EQ(fieldLine(w, QStringLiteral("solde_initial"))->text(), QStringLiteral("0"));
    click(saveButtonOf(w));
    EXPECT_EQ(lastSnack(), QStringLiteral("Un compte avec le numéro \"411\" existe déjà"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    setField(w, "compte_numero", QStringLiteral("401"));
    // A space between the thousands is refused in the input, although the cards display amounts
    // that way.
    setField(w, "solde_initial", QStringLiteral("1 000"));
    click(saveButtonOf(w));
    EXPECT_EQ(fieldError(w, QStringLiteral("solde_initial")), QStringLiteral("Solde initial invalide"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // Both refusals, the duplicate number and the invalid balance, come before any write, so only
    // the account inserted by the test is there.
    EXPECT_EQ(count("plan_comptable"), 1) << "nothing written";

    // A comma is accepted as the decimal sign: "2500,5" is read as 2500.5, and the card later
    // shows it rounded up as 2 501 FC.
    setField(w, "solde_initial", QStringLiteral("2500,5"));
    choose(w, QStringLiteral("compte_type"), QStringLiteral("passif"));
    // The guarded pointer turns null if the first submit() destroys the sheet, so the second press
    // is made only on a sheet that still exists. If it does, that press must not insert a second
    // account.
    const QPointer<RecordFormSheet> sheet = RecordFormSheet::openForm();
    sheet->submit();
    if (sheet) sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Compte enregistré"));
    EXPECT_EQ(count("plan_comptable"), 2) << "two presses, one account";
    // Accounts are listed by number, so the new 401 comes before 411 and moves the older card to
    // row 1, the row edited below.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("401 - Doublon"), QStringLiteral("411 - Clients")}));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Passif · Solde initial : 2 501 FC"));
    EXPECT_TRUE(s->cardAt(0).pendingSync);

    // A tap on a card edits it: unchanged, its balance stays as stored.
    ASSERT_TRUE(s->triggerAction(1, QStringLiteral("edit")));
    RecordFormSheet* edit = RecordFormSheet::openForm();
    ASSERT_TRUE(edit);
    QWidget* e = edit->container()->window();
    // The field must show the exact stored value. With the rounded 1 001 of the card, saving
    // without any change would alter the balance.
    EXPECT_EQ(fieldLine(e, QStringLiteral("solde_initial"))->text(), QStringLiteral("1000.5"));
    edit->submit();
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    settle(s);
    EXPECT_DOUBLE_EQ(row("plan_comptable", clients)["solde_initial"].get<double>(), 1000.5);
    // Saving a pushed account turns it into a waiting update and keeps its sync id, which tells
    // the server which record to change.
    EXPECT_EQ(row("plan_comptable", clients)["pending_action"], "update");
    EXPECT_EQ(row("plan_comptable", clients)["sync_id"], "31");
}

// Every account and entry says its state: a green cloud with a tick once synchronised, an
// orange cloud with an arrow while it waits (a pending action on a pushed row included).
TEST_F(PlanComptableScreenTest, EachRowShowsItsSyncStateInGreenOrOrange) {
    signInAs(QStringLiteral("company_admin"));
    const int64_t caisse = compte("571", "Caisse", "actif", 0, QStringLiteral("1"));
    const int64_t ventes = compte("701", "Ventes", "actif", 0);
    const int64_t capital = compte("101", "Capital", "actif", 0, QStringLiteral("2"));
    // Done in SQL because compte() makes either a synchronised row or a pending create, not this
    // third state: a row with a sync id and a change still waiting.
    db().exec("UPDATE plan_comptable SET pending_action = 'update', is_synced = 0 WHERE id = " + std::to_string(capital));
    ecriture(caisse, capital, 500, DateTime::local(2025, 3, 3, 9, 0), "Apport");
    ecriture(caisse, ventes, 200, DateTime::local(2025, 3, 4, 9, 0), "Vente", std::nullopt);
    // With the server reachable, the synchronisation could push the waiting rows and turn their
    // marks green.
    serverAway();
    for (const bool dark : {false, true}) {
        // Set before the screen opens, so each round builds its screen in the chosen theme.
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        PlanComptableScreen* s = openScreen(QSize(1200, 800));
        ASSERT_TRUE(s);
        // Returns the green and orange pixel counts around the mark of the first card whose title
        // starts with the given text. It reads the painted picture, so it checks what is drawn and
        // not just the pendingSync flag.
        const auto markAt = [&](const QString& title) {
            const QImage picture = s->view()->viewport()->grab().toImage();
            for (int i = 0; i < s->visibleCount(); ++i)
                if (s->cardAt(i).title.startsWith(title)) {
                    const QRect card = s->view()->visualRect(s->view()->model()->index(i, 0));
                    // The title row's right end, where the mark stands.
                    const QRect mark(card.right() - 80, card.top() + 6, 80, 32);
                    // Card positions are in logical pixels but the picture is in device pixels. At
                    // a ratio of 2, the 80 by 32 area becomes 160 by 64; without the scaling the
                    // wrong part of the picture would be counted.
                    const qreal r = picture.devicePixelRatio();
                    const QRect px = QTransform::fromScale(r, r).mapRect(mark);
                    return std::pair{pixelsOfHue(picture, px, Hue::Green), pixelsOfHue(picture, px, Hue::Orange)};
                }
            // With no such card the test fails here, and the pair of zeros fails both predicates
            // as well.
            ADD_FAILURE() << title.toStdString();
            return std::pair{0, 0};
        };
        // More than 12 pixels of the right hue rules out a few stray ones, and none of the other
        // hue may appear. So {40, 0} counts as synchronised, while {5, 0} and {40, 3} do not.
        const auto synced = [](std::pair<int, int> m) { return m.first > 12 && m.second == 0; };
        const auto waiting = [](std::pair<int, int> m) { return m.second > 12 && m.first == 0; };
        EXPECT_PRED1(synced, markAt(QStringLiteral("571")));
        EXPECT_PRED1(waiting, markAt(QStringLiteral("701"))) << "never pushed";
        EXPECT_PRED1(waiting, markAt(QStringLiteral("101"))) << "an update waits";
        s->setOnglet(PlanComptableScreen::Ecritures);
        // Leaves time for the new tab to be laid out and painted before its picture is taken.
        QTest::qWait(100);
        EXPECT_PRED1(synced, markAt(QStringLiteral("Apport")));
        EXPECT_PRED1(waiting, markAt(QStringLiteral("Vente")));
        EXPECT_TRUE(s->window()->grab().save(shotsFolder(QStringLiteral("plan_comptable")) +
                                             QStringLiteral("/plan_sync_marks_%1.png").arg(dark ? "dark" : "light")));
        closeWindow();
    }
}

TEST_F(PlanComptableScreenTest, EntriesNeedTwoDifferentAccountsAndShowInThePeriodAtOnce) {
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    // With a single account an entry cannot have two different sides, so the add button must
    // answer with an error and open no form.
    const int64_t caisse = compte("571", "Caisse", "actif", 0);
    PlanComptableScreen* s = openScreen();
    s->setOnglet(PlanComptableScreen::Ecritures);
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucune écriture sur cette période")});
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+  Nouvelle écriture"));
    click(s->addButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Créez au moins 2 comptes avant d'ajouter une écriture"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_FALSE(RecordFormSheet::openForm());

    // Written straight to the database, so the screen learns of it only through the refresh that
    // follows.
    const int64_t ventes = compte("701", "Ventes", "produit", 0);
    click(s->refreshButton());
    settle(s);
    s->setOnglet(PlanComptableScreen::Ecritures);
    click(s->addButton());
    RecordFormSheet* sheet = RecordFormSheet::openForm();
    ASSERT_TRUE(sheet);
    QWidget* w = sheet->container()->window();
    EXPECT_TRUE(fieldLine(w, QStringLiteral("numero_piece"))->text().contains(QRegularExpression(QStringLiteral("^PC\\d{8}$"))));
    // The form proposes the first two accounts, one on each side, so it opens with a valid pair.
    EXPECT_EQ(fieldChoice(w, QStringLiteral("compte_debit_id"))->currentText(), QStringLiteral("571 - Caisse"));
    EXPECT_EQ(fieldChoice(w, QStringLiteral("compte_credit_id"))->currentText(), QStringLiteral("701 - Ventes"));
    typeText(fieldLine(w, QStringLiteral("libelle")), QStringLiteral("Vente comptoir"));
    typeText(fieldLine(w, QStringLiteral("montant")), QStringLiteral("1500,5"));
    // Puts the cash on both sides. The refusal must leave the form open with its text, since the
    // same window is corrected and saved just below.
    choose(w, QStringLiteral("compte_credit_id"), QString::number(caisse));
    click(saveButtonOf(w));
    EXPECT_EQ(lastSnack(), QStringLiteral("Les comptes débit et crédit doivent être différents"));
    choose(w, QStringLiteral("compte_credit_id"), QString::number(ventes));
    click(saveButtonOf(w));
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Écriture ajoutée"));
    ASSERT_EQ(count("ecritures_journal"), 1);
    const Json stored = sqlite::query(db(), "SELECT * FROM ecritures_journal")[0];
    EXPECT_DOUBLE_EQ(stored["montant"].get<double>(), 1500.5);
    // The default date keeps the clock's time of day, 10:00, whereas a day picked by hand is
    // stored at midnight.
    EXPECT_EQ(stored["date_ecriture"], "2025-03-07T10:00:00.000");
    ASSERT_EQ(s->visibleCount(), 1) << "the default date is in the first period";
    const CardView c = s->cardAt(0);
    EXPECT_EQ(c.title, QStringLiteral("Vente comptoir"));
    EXPECT_TRUE(c.subtitle.endsWith(QStringLiteral(" · 07/03/2025")));
    EXPECT_EQ(c.lines, (QStringList{QStringLiteral("Débit: 571 - Caisse"), QStringLiteral("Crédit: 701 - Ventes")}));
    // The stored 1500.5 is rounded for display only.
    EXPECT_EQ(c.amount, QStringLiteral("1 501 FC"));
    EXPECT_TRUE(c.pendingSync);
}

// The entry's date is read day first and cannot pass tomorrow, nor go before 2020; the day
// picked is stored at midnight.
TEST_F(PlanComptableScreenTest, TheEntryDateStopsAtTomorrow) {
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    compte("571", "Caisse", "actif", 0);
    compte("701", "Ventes", "produit", 0);
    PlanComptableScreen* s = openScreen();
    s->setOnglet(PlanComptableScreen::Ecritures);
    click(s->addButton());
    RecordFormSheet* sheet = RecordFormSheet::openForm();
    ASSERT_TRUE(sheet);
    auto* date = qobject_cast<QDateEdit*>(sheet->form()->editor(QStringLiteral("date_ecriture")));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->text(), QStringLiteral("07/03/2025"));
    EXPECT_EQ(date->maximumDate(), QDate(2025, 3, 8));
    EXPECT_EQ(date->minimumDate(), QDate(2020, 1, 1));
    // Stepping up from tomorrow stays on tomorrow.
    date->setFocus();
    // The arrow changes the day, the first part of the date: from 7 to 8 March, which is tomorrow
    // for the fixed clock. The second press must then have no effect.
    QTest::keyClick(date, Qt::Key_Up);
    EXPECT_EQ(date->date(), QDate(2025, 3, 8));
    QTest::keyClick(date, Qt::Key_Up);
    EXPECT_EQ(date->date(), QDate(2025, 3, 8));
    QWidget* w = sheet->container()->window();
    typeText(fieldLine(w, QStringLiteral("libelle")), QStringLiteral("Vente de demain"));
    typeText(fieldLine(w, QStringLiteral("montant")), QStringLiteral("100"));
    click(saveButtonOf(w));
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    settle(s);
    // The user moved the date, so the time is 00:00 and no longer the 10:00 of the default.
    EXPECT_EQ(sqlite::query(db(), "SELECT date_ecriture FROM ecritures_journal")[0]["date_ecriture"], "2025-03-08T00:00:00.000");
}

TEST_F(PlanComptableScreenTest, DeletionsAskFirstAndAPushedRowWaitsForTheServer) {
    signInAs(QStringLiteral("company_admin"));
    const Exemple x = exemple();
    // This account has no sync id, so the server knows nothing of it and its deletion can remove
    // the row at once.
    const int64_t local = compte("999", "Brouillon", "actif", 0);
    serverAway();
    PlanComptableScreen* s = openScreen();
    ASSERT_EQ(s->visibleCount(), 5);
    // "571 - Caisse" carries entries.
    ASSERT_EQ(s->cardAt(1).title, QStringLiteral("571 - Caisse"));
    // The refusal comes directly, with no confirmation dialog: the cash is used by both entries.
    ASSERT_TRUE(s->triggerAction(1, QStringLiteral("delete")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Impossible de supprimer ce compte : il est utilisé dans une ou plusieurs écritures du journal"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);

    // The entry first, then its accounts are free: the pushed one waits, the local one goes.
    s->setOnglet(PlanComptableScreen::Ecritures);
    ASSERT_EQ(s->visibleCount(), 2);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Achat farine")) << "newest first";
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("delete")));
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Supprimer cette écriture ?"));
    EXPECT_EQ(ask->content().text, QStringLiteral("Achat farine"));
    ask->clickButton(QStringLiteral("Supprimer"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Écriture supprimée"); }));
    settle(s);
    EXPECT_EQ(s->visibleCount(), 1);
    // The entry has left the list, but its row stays with a "delete" action until the server has
    // been told.
    EXPECT_EQ(sqlite::query(db(), "SELECT pending_action FROM ecritures_journal WHERE libelle = 'Achat farine'")[0]["pending_action"],
              "delete");

    s->setOnglet(PlanComptableScreen::Comptes);
    // The purchases come twice: "Annuler" must leave the account in place, then "Supprimer"
    // deletes it. That is possible now because its one entry is waiting for deletion and no longer
    // counts as a use.
    for (const auto& [title, answer] : {std::pair{QStringLiteral("601 - Achats"), QStringLiteral("Annuler")},
                                        std::pair{QStringLiteral("601 - Achats"), QStringLiteral("Supprimer")},
                                        std::pair{QStringLiteral("999 - Brouillon"), QStringLiteral("Supprimer")}}) {
        // Looked up again in each round, because a deletion shifts the rows below it.
        const int at = int(titles(s).indexOf(title));
        ASSERT_GE(at, 0) << title.toStdString();
        // Without this, the message of an earlier deletion would remain and the cancelled round
        // could not show that it gave none.
        SnackBar::clearRecent();
        ASSERT_TRUE(s->triggerAction(at, QStringLiteral("delete")));
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->content().title, QStringLiteral("Supprimer ce compte ?"));
        EXPECT_EQ(d->content().text, title);
        d->clickButton(answer);
        settle(s);
        if (answer == QStringLiteral("Supprimer")) EXPECT_EQ(lastSnack(), QStringLiteral("Compte supprimé"));
        else EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
    EXPECT_EQ(row("plan_comptable", x.achats)["pending_action"], "delete");
    EXPECT_EQ(row("plan_comptable", x.achats)["is_synced"], 0);
    EXPECT_TRUE(row("plan_comptable", local).is_null()) << "never pushed: gone";
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("101 - Capital"), QStringLiteral("571 - Caisse"), QStringLiteral("701 - Ventes")}));

    // Back online, the server hears of both deletions and the rows go.
    serverBack();
    // Keeps earlier attempts out of the list of actions compared below.
    server().clearRequests();
    click(s->refreshButton());
    // The local row goes only after the server has accepted the deletion, so its absence shows
    // that the round trip is complete.
    ASSERT_TRUE(waitUntil([&] { return row("plan_comptable", x.achats).is_null(); }, 10s));
    settle(s);
    QStringList actions;
    // Keeps the POST requests with a JSON body, which carry the changes, and passes over the
    // reads. The comparison is ordered: accounts are sent before entries, although the entry was
    // deleted first here.
    for (const auto& r : server().requests(kEp))
        if (r.method == QStringLiteral("POST") && r.json) actions << QString::fromStdString((*r.json)["action"].get<std::string>());
    EXPECT_EQ(actions, (QStringList{QStringLiteral("delete_compte"), QStringLiteral("delete_ecriture")}));
}

TEST_F(PlanComptableScreenTest, TheComputedTabsShowTheWorkedExample) {
    signInAs(QStringLiteral("company_admin"));
    const Exemple x = exemple();
    compte("890", "Réserve", "passif", 0); // no movement, no opening balance
    serverAway();
    PlanComptableScreen* s = openScreen();

    // The rows are measured by kind: each stands as tall as its own card.
    for (const auto tab : {PlanComptableScreen::Comptes, PlanComptableScreen::Ecritures, PlanComptableScreen::GrandLivre,
                           PlanComptableScreen::Balance}) {
        s->setOnglet(tab);
        // More than one card means real rows, as an empty view would show a single placeholder.
        ASSERT_GT(s->visibleCount(), 1);
        for (int i = 0; i < s->visibleCount(); ++i) {
            EXPECT_EQ(s->view()->model()->index(i, 0).data(CardListModel::HeightRole).toInt(),
                      CardViewDelegate::heightOf(s->cardAt(i)))
                << "tab " << tab << ", row " << i;
        }
    }

    s->setOnglet(PlanComptableScreen::Balance);
    ASSERT_EQ(s->visibleCount(), 5);
    // The balance is the opening amount plus debits minus credits, and the opening of a passif
    // account counts as negative. Capital gives -1000 + 0 - 0 = -1000 and the cash 1000 + 500 -
    // 200 = 1300. Only an amount below zero has the Danger tone, so the reserve at 0 has the
    // Success tone.
    const struct {
        int row;
        QString title;
        QString subtitle;
        QString amount;
        StatusTone tone;
    } balance[] = {
        {0, QStringLiteral("101 - Capital"), QStringLiteral("Débit: 0   Crédit: 0"), QStringLiteral("-1 000 FC"), StatusTone::Danger},
        {1, QStringLiteral("571 - Caisse"), QStringLiteral("Débit: 500   Crédit: 200"), QStringLiteral("1 300 FC"), StatusTone::Success},
        {2, QStringLiteral("601 - Achats"), QStringLiteral("Débit: 200   Crédit: 0"), QStringLiteral("200 FC"), StatusTone::Success},
        {3, QStringLiteral("701 - Ventes"), QStringLiteral("Débit: 0   Crédit: 500"), QStringLiteral("-500 FC"), StatusTone::Danger},
        {4, QStringLiteral("890 - Réserve"), QStringLiteral("Débit: 0   Crédit: 0"), QStringLiteral("0 FC"), StatusTone::Success},
    };
    for (const auto& b : balance) {
        const CardView c = s->cardAt(b.row);
        EXPECT_EQ(c.title, b.title);
        EXPECT_EQ(c.subtitle, b.subtitle) << b.title.toStdString();
        EXPECT_EQ(c.amount, b.amount) << b.title.toStdString();
        EXPECT_EQ(c.amountTone, b.tone) << b.title.toStdString();
    }

    s->setOnglet(PlanComptableScreen::Bilan);
    EXPECT_TRUE(s->bilanPanel()->isVisible());
    EXPECT_EQ(bilanText(s, "bilanActif"), QStringLiteral("1 300 FC"));
    // The liabilities tile includes the result: 1000 of capital plus the profit of 500 - 200 = 300
    // gives 1300, equal to the assets.
    EXPECT_EQ(bilanText(s, "bilanPassif"), QStringLiteral("1 300 FC"));
    EXPECT_EQ(bilanText(s, "bilanProduits"), QStringLiteral("500 FC"));
    EXPECT_EQ(bilanText(s, "bilanCharges"), QStringLiteral("200 FC"));
    EXPECT_EQ(label(s, "resultatTitre"), QStringLiteral("RÉSULTAT NET (BÉNÉFICE)"));
    EXPECT_EQ(label(s, "resultatMontant"), QStringLiteral("+300 FC"));
    EXPECT_EQ(label(s, "equilibreTexte"), QStringLiteral("Bilan équilibré (Actif = Passif + Résultat)"));
    EXPECT_FALSE(s->addButton()->isVisible());

    // The ledger of every account: the capital shows with its opening balance alone; the
    // reserve with nothing at all is left out.
    s->setOnglet(PlanComptableScreen::GrandLivre);
    EXPECT_TRUE(s->compteChooser()->isVisible());
    EXPECT_EQ(s->compteChooser()->currentText(), QStringLiteral("Tous les comptes"));
    // Each entry appears twice, under its debit account and under its credit account. Within an
    // account the lines run from oldest to newest, the reverse of the entries tab, so that the
    // running balance can build up.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("101 - Capital"), QStringLiteral("Solde final"),
                                      QStringLiteral("571 - Caisse"), QStringLiteral("Vente pain"), QStringLiteral("Achat farine"),
                                      QStringLiteral("Solde final"), QStringLiteral("601 - Achats"), QStringLiteral("Achat farine"),
                                      QStringLiteral("Solde final"), QStringLiteral("701 - Ventes"), QStringLiteral("Vente pain"),
                                      QStringLiteral("Solde final")}));
    EXPECT_EQ(s->cardAt(0).style, CardStyle::Heading);
    EXPECT_EQ(s->cardAt(1).amount, QStringLiteral("-1 000 FC"));
    // Rows 0 and 1 are the capital's heading and closing strip and row 2 is the cash heading, so
    // the sale is row 3. Its running balance is 1000 + 500 = 1500, and the purchase on row 4
    // brings it to 1500 - 200 = 1300.
    const CardView vente = s->cardAt(3);
    EXPECT_EQ(vente.subtitle, QStringLiteral("03/03/2025 · ↔ 701 - Ventes"));
    EXPECT_EQ(vente.amount, QStringLiteral("+500"));
    EXPECT_EQ(vente.amountTone, StatusTone::Success);
    EXPECT_EQ(vente.trailing, QStringLiteral("Solde: 1 500"));
    const CardView achat = s->cardAt(4);
    EXPECT_EQ(achat.amount, QStringLiteral("-200"));
    EXPECT_EQ(achat.amountTone, StatusTone::Danger);
    EXPECT_EQ(achat.trailing, QStringLiteral("Solde: 1 300"));
    EXPECT_EQ(s->cardAt(5).amount, QStringLiteral("1 300 FC"));

    // One account chosen: the capital has no line, so no closing strip either.
    s->compteChooser()->setCurrentIndex(s->compteChooser()->findText(QStringLiteral("101 - Capital")));
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the signal
    // is sent by hand to make the screen react.
    emit s->compteChooser()->activated(s->compteChooser()->currentIndex());
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucun mouvement sur cette période")});
    s->choisirCompte(x.caisse);
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Vente pain"), QStringLiteral("Achat farine"), QStringLiteral("Solde final")}));

    // A period without entries: every view says so, the choice stays.
    s->setPeriode(plan_comptable::Periode::du(QDate(2025, 3, 5), QDate(2025, 3, 7)));
    EXPECT_EQ(s->periodeButton()->text(), QStringLiteral("📅  05/03/2025  →  07/03/2025   ✎"));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucun mouvement sur cette période")});
    EXPECT_EQ(s->compteChooser()->currentText(), QStringLiteral("571 - Caisse"));
    s->setOnglet(PlanComptableScreen::Ecritures);
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucune écriture sur cette période")});
    s->setOnglet(PlanComptableScreen::Balance);
    // The opening balance does not depend on the period, so the capital keeps its -1 000 FC even
    // with no entry in it.
    EXPECT_EQ(s->cardAt(0).amount, QStringLiteral("-1 000 FC")) << "a passif of 1000 without entry";
    EXPECT_EQ(s->cardAt(0).amountTone, StatusTone::Danger);
    s->setOnglet(PlanComptableScreen::Bilan);
    EXPECT_EQ(label(s, "resultatTitre"), QStringLiteral("RÉSULTAT NET (BÉNÉFICE)")) << "0 is a profit";
    EXPECT_EQ(label(s, "resultatMontant"), QStringLiteral("+0 FC"));
}

TEST_F(PlanComptableScreenTest, TheSheetIsBalancedWithinOneFranc) {
    // The charges exceed the income by 16000 - 1000 = 15000, so passif plus result is 16000 -
    // 15000 = 1000. Assets of 1000.99 are 0.99 away and pass; assets of 1001 are exactly 1 away
    // and fail, so the limit itself is excluded.
    const struct {
        double actif;
        bool balanced;
        const char* text;
    } cases[] = {
        {1000.99, true, "Bilan équilibré (Actif = Passif + Résultat)"},
        {1001, false, "Bilan déséquilibré : vérifiez vos écritures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actif);
        // Both cases share one database, so the accounts of the first have to go before the second
        // inserts its own.
        sqlite::exec(db(), "DELETE FROM plan_comptable");
        signInAs(QStringLiteral("company_admin"));
        compte("571", "Caisse", "actif", c.actif);
        compte("101", "Capital", "passif", 16000);
        // The opening balances of charge and income accounts count in the result too, which lets
        // this test do without any entry.
        compte("601", "Achats", "charge", 16000);
        compte("701", "Ventes", "produit", 1000);
        serverAway();
        PlanComptableScreen* s = openScreen();
        s->setOnglet(PlanComptableScreen::Bilan);
        EXPECT_EQ(label(s, "equilibreTexte"), QString::fromUtf8(c.text));
        EXPECT_EQ(label(s, "resultatTitre"), QStringLiteral("RÉSULTAT NET (PERTE)"));
        EXPECT_EQ(label(s, "resultatMontant"), QStringLiteral("-15 000 FC"));
        closeWindow();
    }
}

TEST_F(PlanComptableScreenTest, TheLedgerChoiceFallsBackOnTheFirstAccountWhenItIsGone) {
    signInAs(QStringLiteral("company_admin"));
    const Exemple x = exemple();
    const int64_t brouillon = compte("999", "Brouillon", "actif", 50);
    serverAway();
    PlanComptableScreen* s = openScreen();
    s->setOnglet(PlanComptableScreen::GrandLivre);
    s->choisirCompte(brouillon);
    EXPECT_EQ(s->compteChooser()->currentText(), QStringLiteral("999 - Brouillon"));
    // Removes the chosen account behind the screen's back, so the refresh finds a choice that no
    // longer exists.
    sqlite::exec(db(), "DELETE FROM plan_comptable WHERE id = ?", {brouillon});
    click(s->refreshButton());
    settle(s);
    s->setOnglet(PlanComptableScreen::GrandLivre);
    // The choice moves to the first account by number, not to "Tous les comptes". The list must
    // follow it: the capital has no line, hence the placeholder and not the old account's rows.
    EXPECT_EQ(s->compteChooser()->currentText(), QStringLiteral("101 - Capital")) << "the account shown";
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Aucun mouvement sur cette période")});
    (void)x;
}

// The create of an account is still on its way when the user edits it: the server gets the edit
// as an update of the record it made, not a second account.
TEST_F(PlanComptableScreenTest, AnEditDuringTheCreatePushReachesTheServerAsAnUpdate) {
    signInAs(QStringLiteral("company_admin"));
    // The first reply is held back for 800 ms, which leaves time to edit the account while its
    // create is unanswered. Both replies give the same id, 31.
    server().replySequence(QStringLiteral("POST"), kEp,
                           {FakeReply::json({{"success", true}, {"id", 31}}).after(800ms), FakeReply::json({{"success", true}, {"id", 31}})});
    PlanComptableScreen* s = openScreen();
    // Removes the requests made while the screen opened, so the first one awaited below is the
    // create.
    server().clearRequests();
    QWidget* w = openAccountForm(s, QStringLiteral("411"), QStringLiteral("Clients"));
    ASSERT_TRUE(w);
    click(saveButtonOf(w));
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    // The request has arrived but its reply is still held back, so the local row has no sync id
    // when the edit starts.
    ASSERT_TRUE(server().waitForRequests(1, 5s, kEp)) << "the create is in flight";
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    RecordFormSheet* edit = RecordFormSheet::openForm();
    ASSERT_TRUE(edit);
    setField(edit->container()->window(), "compte_nom", QStringLiteral("Clients divers"));
    edit->submit();
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    settle(s);
    EXPECT_EQ(count("plan_comptable"), 1);
    // A second synchronisation gives a still waiting edit the chance to leave. It must not send
    // again what has already been sent, as exactly two POSTs are expected.
    click(s->refreshButton());
    settle(s);
    QList<Json> posts;
    for (const auto& r : server().requests(kEp))
        if (r.method == QStringLiteral("POST") && r.json) posts << *r.json;
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0]["action"], "add_compte");
    EXPECT_EQ(posts[1]["action"], "update_compte");
    // The id from the first reply was kept as text and comes back in the update. The reply to the
    // create must therefore add the sync id without wiping the newer name or its pending state.
    EXPECT_EQ(posts[1]["id"], "31");
    EXPECT_EQ(posts[1]["compte_nom"], "Clients divers");
    const Json stored = sqlite::query(db(), "SELECT * FROM plan_comptable")[0];
    EXPECT_EQ(stored["sync_id"], "31");
    // Once the update is accepted nothing waits any more, so the card loses its pending mark too.
    EXPECT_TRUE(stored["pending_action"].is_null());
    EXPECT_FALSE(s->cardAt(0).pendingSync);
}

TEST_F(PlanComptableScreenTest, Screenshots) {
    signInAs(QStringLiteral("company_admin"));
    exemple();
    compte("411", "Clients", "actif", 0);
    serverAway();
    const QString folder = shotsFolder(QStringLiteral("plan_comptable"));
    // Two themes and two widths give four rounds of six pictures each: the five tabs and the entry
    // form. The files are only saved, not compared with a reference.
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            PlanComptableScreen* s = openScreen(QSize(width, 800));
            const QString suffix = QStringLiteral("_%1_%2.png").arg(dark ? "dark" : "light").arg(width);
            // The order must match the numeric values of Onglet, because the loop casts its index
            // to the tab; otherwise a picture would be saved under another tab's name.
            const char* names[] = {"comptes", "ecritures", "grand_livre", "balance", "bilan"};
            for (int tab = 0; tab < 5; ++tab) {
                s->setOnglet(PlanComptableScreen::Onglet(tab));
                QTest::qWait(150);
                EXPECT_TRUE(s->window()->grab().save(folder + QStringLiteral("/plan_") + QString::fromUtf8(names[tab]) + suffix));
            }
            s->setOnglet(PlanComptableScreen::Ecritures);
            click(s->addButton());
            RecordFormSheet* sheet = RecordFormSheet::openForm();
            ASSERT_TRUE(sheet);
            QTest::qWait(250);
            EXPECT_TRUE(sheet->container()->window()->grab().save(folder + QStringLiteral("/plan_ecriture_form") + suffix));
            // The form is closed before its screen's window, so the next round starts with no form
            // open.
            sheet->close();
            closeWindow();
        }
    // The last picture shows the locked screen, which needs a user without the right and so a new
    // sign-in and a new screen.
    signInAs(QStringLiteral("viewer"));
    PlanComptableScreen* s = openScreen(QSize(1200, 800));
    QTest::qWait(150);
    EXPECT_TRUE(s->window()->grab().save(folder + QStringLiteral("/plan_refus_1200.png")));
}

} // namespace
