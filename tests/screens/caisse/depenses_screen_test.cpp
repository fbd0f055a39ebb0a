/*
 * Exercises the expenses screen and its form from the user's side: rows are seeded or typed in,
 * then the cards, figures, messages, stored rows, server requests, tickets and PDFs are checked.
 * The fixture replaces sharing and printing with fakes and scripts the server's answers, which a
 * test can cut off with serverAway. Storing, syncing and printing go on after a click returns, so
 * helpers wait for the screen's tasks and the sync to end before the results are read. Sync state,
 * timeouts and service instances are shared by the whole process, so SetUp and TearDown reset
 * them.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/caisse/depenses_screen.h"
#include "screens/record_form_probe.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "utils/pdf_helpers.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The endpoint used both to script the server's answers and to look up the requests it received.
const QString kEp = QStringLiteral("depenses.php");

// Company 1 on Friday 2025-03-07 at 10:00; user 7 named Marie Kanku, an administrator unless told.
class DepensesScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Sync state outlives a test. It is cleared here as well as in TearDown, so a test starts
        // alike whatever ran before it.
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        // The services own the two fakes; prints and printer are plain pointers for inspection and
        // end with the instances in TearDown.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        // By default the server knows no expenses. Rows seen on the screen therefore come from
        // seeding or from the form.
        server().reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // A pushed expense gets the server id 900, the value a test later finds as the row's
        // sync_id.
        server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}, {"data", {{"id", 900}}}}));
        sqlite::exec(db(), "INSERT OR REPLACE INTO users (id, username, first_name, last_name) "
                           "VALUES (7, 'marie', 'Marie', 'Kanku')");
        SnackBar::clearRecent();
    }
    void TearDown() override {
        // Closing comes first so that the screen starts nothing new. A sync already running is
        // then waited for, as it could still use the services replaced below.
        closeWindow();
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        PdfFonts::setAssetFolder(QStringLiteral(":/assets/fonts"));
        PdfFonts::resetCache();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    // Stores company 1 with its dollar rate and the registration number printed on the voucher.
    // Calling it again replaces the row.
    void company(double rate) {
        sqlite::exec(db(), "INSERT OR REPLACE INTO companies (id, company_name, usd_rate, rccm) VALUES (1, 'Boulangerie Élite', ?, 'CD/KIN/7')",
                     {rate});
    }
    // The user is always number 7 of company 1; what varies is the access level. The
    // manage_expense key is added only when asked for, so by default the session carries no such
    // right.
    void signInAs(const QString& access, bool manage = false) {
        Json user = userJson(7, 1, std::nullopt, access);
        if (manage) user["manage_expense"] = 1;
        storeSession(1, user);
    }
    // Returns once the page has loaded and its background work is over. Without that second wait,
    // a sync started by the opening could change rows in the middle of a test.
    DepensesScreen* openScreen(QSize size = QSize(1100, 800)) {
        openRoute(QStringLiteral("/depenses"), size);
        auto* s = qobject_cast<DepensesScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        settle(s);
        return s;
    }
    // Both conditions are needed: the screen's own tasks and the sync are tracked apart. Call it
    // after an action that starts either, before reading the result.
    void settle(DepensesScreen* s) {
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !SyncService::isSyncInProgress(); }, 10s));
    }

    // One expense, by default a charge of 5000 FC of today at 09:00, already known to the server
    // as 31. Tests name just the fields they change, and C++ requires those in the order declared
    // here.
    struct Seed {
        QString numero = QStringLiteral("SORX202503070001");
        double montant = 5000;
        QString devise = QStringLiteral("FC");
        QString nature = QStringLiteral("charge");
        DateTime at = DateTime::local(2025, 3, 7, 9, 0);
        std::optional<QString> syncId = QStringLiteral("31");
        int64_t createdBy = 7;
        std::optional<QString> beneficiaire = std::nullopt;
    };
    // Returns the local row id, which is not the server's id. The motif, category and account are
    // fixed, so the cards have known texts.
    int64_t seed(const Seed& s) {
        Depense d;
        d.numeroBon = s.numero;
        d.motif = QStringLiteral("Carburant groupe");
        d.categorie = QStringLiteral("transport");
        d.montant = s.montant;
        d.devise = s.devise;
        d.compteTresorerie = QStringLiteral("mpesa");
        d.natureSortie = s.nature;
        d.dateDepense = s.at;
        d.beneficiaire = s.beneficiaire;
        d.createdBy = s.createdBy;
        d.companyId = 1;
        d.syncId = s.syncId;
        d.isSynced = s.syncId ? 1 : 0;
        // Without a server id the row must look like one made offline: not synced and waiting to
        // be created.
        if (!s.syncId) d.pendingAction = QStringLiteral("create");
        d.createdAt = s.at;
        return DepensesStore(DatabaseService::instance()).insertDepense(d);
    }

    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Gives a null Json when the row is gone, so a test can check a deletion without a separate
    // query.
    Json row(int64_t id) {
        auto r = sqlite::query(db(), "SELECT * FROM depenses WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }
    int64_t count() { return sqlite::query(db(), "SELECT COUNT(*) AS n FROM depenses")[0]["n"].get<int64_t>(); }
    // Empty when no message has been shown, so it can be polled while waiting.
    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Needs at least one message, as the last element of an empty list is taken otherwise; check
    // or wait for the message first.
    static SnackBarKind lastKind() { return SnackBar::recent().last().kind; }
    static QString figure(DepensesScreen* s, const char* label) { return s->figure(QString::fromUtf8(label))->value(); }
    // Matches the whole text of the entry and stops at the first hit. An absent entry fails the
    // test instead of passing unnoticed.
    static void trigger(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a->trigger();
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }
    // Reads the latest PDF handed to the given action, "print" or "share". With none recorded it
    // reports a failure and returns an empty text, which the caller's own checks then reject.
    QString pdfText(const QString& action) {
        EXPECT_FALSE(prints->of(action).isEmpty());
        return prints->of(action).isEmpty() ? QString() : readPdf(prints->of(action).last().pdf).text();
    }

    // The form opened from the screen's button, filled with the motif and the amount.
    QWidget* openForm(DepensesScreen* s, const QString& motif, const QString& montant) {
        EXPECT_TRUE(s->addButton()->isVisible());
        click(s->addButton());
        // Returns the sheet now on display, or null if the click opened none; callers must check
        // the result for null.
        RecordFormSheet* sheet = RecordFormSheet::openForm();
        EXPECT_TRUE(sheet);
        if (!sheet) return nullptr;
        QWidget* w = sheet->container()->window();
        typeText(fieldLine(w, QStringLiteral("motif")), motif);
        typeText(fieldLine(w, QStringLiteral("montant")), montant);
        return w;
    }

    // Records the documents printed or shared as PDF.
    FakePrintShare* prints = nullptr;
    // Records the bytes sent to the ticket printer.
    FakePrinterLink* printer = nullptr;
    // A member, so it is fixed before SetUp runs. It decides the default period, the latest date
    // allowed and the date part of new voucher numbers.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

TEST_F(DepensesScreenTest, CardsShowTheOwnCurrencyAndTheFiguresCountDollarsAtTheRate) {
    // Both rounds expect the same figures: without a company row the screen falls back to a rate
    // of 2800.
    for (const bool withCompany : {true, false}) {
        SCOPED_TRACE(withCompany ? "rate 2800 stored" : "no company row");
        // The database is kept between rounds, so rows of the first round would double the figures
        // and its company would hide the fallback.
        sqlite::exec(db(), "DELETE FROM companies");
        sqlite::exec(db(), "DELETE FROM depenses");
        if (withCompany) company(2800);
        signInAs(QStringLiteral("company_admin"));
        seed({.numero = QStringLiteral("SOR-1"), .montant = 10, .devise = QStringLiteral("USD"),
              .beneficiaire = QStringLiteral("Garage Lumière")});
        // One hour older than the first expense, so it is listed second. Without a sync id it
        // counts as waiting.
        seed({.numero = QStringLiteral("SOR-2"), .montant = 5000, .nature = QStringLiteral("investment"),
              .at = DateTime::local(2025, 3, 7, 8, 0), .syncId = std::nullopt});
        serverAway();
        DepensesScreen* s = openScreen();
        EXPECT_EQ(s->titleBar() != nullptr, true);
        EXPECT_DOUBLE_EQ(s->taux(), 2800);
        ASSERT_EQ(s->visibleCount(), 2);
        const CardView first = s->cardAt(0);
        EXPECT_EQ(first.title, QStringLiteral("SOR-1")) << "newest first";
        EXPECT_EQ(first.subtitle, QStringLiteral("07/03/2025"));
        // A card keeps the currency the expense was made in; the conversion touches the figures
        // above the list alone.
        EXPECT_EQ(first.amount, QStringLiteral("Montant : 10.00 USD"));
        EXPECT_EQ(first.lines, (QStringList{QStringLiteral("Carburant groupe"), QStringLiteral("Transport · 📱 M-Pesa"),
                                            QStringLiteral("Bénéficiaire : Garage Lumière")}));
        ASSERT_EQ(first.badges.size(), 1u);
        EXPECT_EQ(first.badges[0].text, QStringLiteral("Charge"));
        const CardView second = s->cardAt(1);
        EXPECT_EQ(second.amount, QStringLiteral("Montant : 5000 FC"));
        ASSERT_EQ(second.badges.size(), 2u);
        // The waiting badge comes before the one for the nature.
        EXPECT_EQ(second.badges[0].text, QStringLiteral("En attente de sync"));
        EXPECT_EQ(second.badges[1].text, QStringLiteral("Investissement"));
        EXPECT_TRUE(second.pendingSync);
        EXPECT_EQ(figure(s, "Total"), QStringLiteral("2"));
        // 10 USD × 2800 = 28000 FC, and with the 5000 FC investment 33000 FC.
        EXPECT_EQ(figure(s, "Montant"), QStringLiteral("33000 FC"));
        EXPECT_EQ(figure(s, "Charges"), QStringLiteral("28000 FC"));
        EXPECT_EQ(figure(s, "Investis."), QStringLiteral("5000 FC"));
        closeWindow();
    }
}

TEST_F(DepensesScreenTest, TheDefaultPeriodIsTodayAndAnEmptyOneSaysSo) {
    signInAs(QStringLiteral("company_admin"));
    // Dated the evening before, so it lies just outside the default period.
    seed({.at = DateTime::local(2025, 3, 6, 18, 0)});
    DepensesScreen* s = openScreen();
    EXPECT_EQ(s->visibleCount(), 0);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune dépense trouvée pour cette période"));
    // The total is a count and has no unit, while the three amounts end in FC.
    for (const char* label : {"Total"}) EXPECT_EQ(figure(s, label), QStringLiteral("0"));
    for (const char* label : {"Montant", "Charges", "Investis."}) EXPECT_EQ(figure(s, label), QStringLiteral("0 FC"));
    // The export is offered even on an empty list; it answers with a warning and makes no file.
    trigger(s->screenMenu(), QStringLiteral("Exporter en PDF"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune dépense à exporter pour cette période"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_TRUE(prints->calls.isEmpty());

    // Going back one day must bring the expense in, which shows that the period alone had hidden
    // it.
    s->setPeriod({QDate(2025, 3, 6), QDate(2025, 3, 7)});
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() == 1; }));
    settle(s);
}

TEST_F(DepensesScreenTest, WithoutTheRightNothingChangesButPrintingAndExportWork) {
    company(2800);
    // No user 44 exists, so the voucher has to name the cashier by number.
    seed({.createdBy = 44});
    // Managing needs either the manage_expense right or an administrator's access level: the
    // manager has the first, the super_admin the second, the viewer neither.
    const struct {
        const char* name;
        QString access;
        bool manage;
        bool allowed;
    } cases[] = {
        {"viewer", QStringLiteral("viewer"), false, false},
        {"manager with manage_expense", QStringLiteral("manager"), true, true},
        {"super_admin", QStringLiteral("super_admin"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signInAs(c.access, c.manage);
        DepensesScreen* s = openScreen();
        EXPECT_EQ(s->peutGerer(), c.allowed);
        EXPECT_EQ(s->addButton()->isVisible(), c.allowed);
        ASSERT_EQ(s->visibleCount(), 1);
        // The result tells whether the action could be run on the card. For a viewer it must be
        // refused here too and not just hidden with the add button.
        EXPECT_EQ(s->triggerAction(0, QStringLiteral("delete")), c.allowed ? true : false);
        if (c.allowed) {
            KesoruDialog* ask = waitForDialog();
            ASSERT_TRUE(ask);
            // Cancelling keeps the expense, which the next user in the loop must still find.
            ask->clickButton(QStringLiteral("Annuler"));
            settle(s);
        }
        closeWindow();
    }
    // The last user: print and export.
    signInAs(QStringLiteral("viewer"));
    DepensesScreen* s = openScreen();
    // No printer is saved, so the voucher goes out as a PDF instead of a ticket.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("print")));
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("print")).isEmpty(); }));
    const QString voucher = pdfText(QStringLiteral("print"));
    for (const char* expected : {"BON DE SORTIE", "N°: SORX202503070001", "Motif", "Carburant groupe", "Catégorie",
                                 "Transport", "Nature", "Caissier(ère)", "Utilisateur #44", "5000 FC",
                                 "Signature Bénéficiaire", "Signature Caissier", "RCCM: CD/KIN/7"})
        EXPECT_TRUE(voucher.contains(QString::fromUtf8(expected))) << expected << "\n" << voucher.toStdString();
    settle(s);

    trigger(s->screenMenu(), QStringLiteral("Exporter en PDF"));
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("share")).isEmpty(); }));
    const FakePrintShare::Call shared = prints->of(QStringLiteral("share")).last();
    EXPECT_EQ(shared.name, QStringLiteral("rapport_depenses_2025-03-07.pdf"));
    const ReadPdf report = readPdf(shared.pdf);
    // 595.28 points is 210 mm, the short side of A4: the report stands in portrait. value(0) gives
    // an empty size if there is no page, so the check fails without a crash.
    EXPECT_NEAR(report.pageSizes.value(0).width(), 595.28, 0.5);
    EXPECT_TRUE(report.text().contains(QStringLiteral("Total FC : 5000 FC")));
}

TEST_F(DepensesScreenTest, DeletionHidesAPushedExpenseUntilTheServerConfirmsAndRemovesAnUnpushedOne) {
    signInAs(QStringLiteral("company_admin"));
    // The two cases differ in the sync id: this expense is known to the server as 31, the next one
    // was never sent.
    const int64_t pushed = seed({.numero = QStringLiteral("SOR-1")});
    const int64_t local = seed({.numero = QStringLiteral("SORX202503070002"), .at = DateTime::local(2025, 3, 7, 8, 0),
                                .syncId = std::nullopt});
    serverAway();
    DepensesScreen* s = openScreen();
    ASSERT_EQ(s->visibleCount(), 2);
    // Index 0 serves twice: once the first expense is hidden, the older one moves up into its
    // place.
    for (const auto& [visible, id] : {std::pair{0, pushed}, std::pair{0, local}}) {
        ASSERT_TRUE(s->triggerAction(visible, QStringLiteral("delete")));
        KesoruDialog* ask = waitForDialog();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->content().title, QStringLiteral("Supprimer cette dépense ?"));
        // The user is warned that the accounting entry stays; deleting the expense does not
        // reverse it.
        EXPECT_EQ(ask->content().text, QStringLiteral("L'écriture comptable déjà générée ne sera pas contre-passée."));
        ask->clickButton(QStringLiteral("Supprimer"));
        ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépense supprimée"); }));
        EXPECT_EQ(lastKind(), SnackBarKind::Success);
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        // Both deletions give the same message, so the first must be cleared or the second wait
        // would end at once.
        SnackBar::clearRecent();
    }
    // The server still has this expense, so the row stays as a reminder to delete it there.
    // Removing it at once would lose its server id.
    EXPECT_EQ(row(pushed)["pending_action"], "delete") << "kept until the server deletes it";
    EXPECT_EQ(row(pushed)["is_synced"], 0);
    EXPECT_TRUE(row(local).is_null()) << "never pushed: gone";
    EXPECT_EQ(s->visibleCount(), 0);

    // Back online, the deletion goes to the server and the row goes.
    serverBack();
    // Drops earlier requests so that a deletion found below was sent after the connection came
    // back.
    server().clearRequests();
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return row(pushed).is_null(); }, 10s));
    settle(s);
    bool asked = false;
    // The comparison covers the whole object: these two keys and no others. The id must be the
    // server's "31", as text, and not the local row id.
    for (const auto& r : server().requests(kEp))
        if (r.method == QStringLiteral("POST") && r.json) asked = asked || *r.json == Json({{"action", "delete"}, {"depense_id", "31"}});
    EXPECT_TRUE(asked);
}

TEST_F(DepensesScreenTest, TheFormChecksTheInputAndStoresOneExpenseOffline) {
    company(2800);
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    DepensesScreen* s = openScreen();
    server().clearRequests();
    // The amount is valid, so the blank motif alone must stop the save: spaces do not count as
    // text.
    QWidget* w = openForm(s, QStringLiteral("   "), QStringLiteral("12,5"));
    ASSERT_TRUE(w);
    RecordFormSheet* sheet = RecordFormSheet::openForm();
    EXPECT_EQ(fieldLabel(w, QStringLiteral("motif"))->text(), QStringLiteral("Motif *"));
    click(saveButtonOf(w));
    EXPECT_EQ(lastSnack(), QStringLiteral("Le motif est requis"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    fieldLine(w, QStringLiteral("motif"))->clear();
    typeText(fieldLine(w, QStringLiteral("motif")), QStringLiteral("Carburant"));
    // "nan" and "inf" are words that number parsing can accept, so a check for a positive value is
    // not enough. Neither may reach the database.
    for (const char* bad : {"0", "-3", "nan", "inf"}) {
        fieldLine(w, QStringLiteral("montant"))->clear();
        typeText(fieldLine(w, QStringLiteral("montant")), QString::fromLatin1(bad));
        click(saveButtonOf(w));
        EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide")) << bad;
        EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    }
    // None of the refused attempts may have left a row behind.
    EXPECT_EQ(count(), 0);

    // The estimation note follows the currency.
    auto* note = w->findChild<QLabel*>(QStringLiteral("usdNote"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    // The conversion of a dollar amount is settled by the server's rate at sync time, so the note
    // is tied to USD and must go again with FC.
    choose(w, QStringLiteral("devise"), QStringLiteral("USD"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Montant FC estimé, confirmé au taux du serveur à la synchronisation."));
    choose(w, QStringLiteral("devise"), QStringLiteral("FC"));
    EXPECT_FALSE(note->isVisible());

    fieldLine(w, QStringLiteral("montant"))->clear();
    typeText(fieldLine(w, QStringLiteral("montant")), QStringLiteral("12,5"));
    // Two presses while the first save runs: one row.
    sheet->submit();
    // Sent directly and without waiting in between, so the second call arrives while the first
    // save is under way. A second row would count the expense twice.
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("print")).isEmpty(); }, 10s)) << "its voucher";
    settle(s);
    EXPECT_EQ(count(), 1);
    // The comma was read as a decimal sign: "12,5" is stored as 12.5. The number is the prefix,
    // the day 20250307 and 0001, the first of that day.
    const Json stored = sqlite::query(db(), "SELECT * FROM depenses")[0];
    EXPECT_DOUBLE_EQ(stored["montant"].get<double>(), 12.5);
    EXPECT_EQ(stored["numero_bon"], "SORX202503070001");
    EXPECT_EQ(stored["pending_action"], "create");
    EXPECT_EQ(stored["is_synced"], 0);
    // A beneficiary left empty is stored as null and not as an empty text.
    EXPECT_TRUE(stored["beneficiaire"].is_null());
    EXPECT_EQ(server().count(kEp), 0) << "offline: nothing asked";
    EXPECT_EQ(s->visibleCount(), 1);
    EXPECT_TRUE(pdfText(QStringLiteral("print")).contains(QStringLiteral("Caissier(ère)")));
}

TEST_F(DepensesScreenTest, TheDateReadsDayMonthYearFrom2020ToTodayAndTheSaveStaysInView) {
    company(2800);
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    // The form is checked in both layouts, since the save button can fall out of view in either.
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        DepensesScreen* s = openScreen(QSize(width, 560)); // shorter than the form
        QWidget* w = openForm(s, QStringLiteral("Eau"), QStringLiteral("100"));
        ASSERT_TRUE(w);
        RecordFormSheet* sheet = RecordFormSheet::openForm();
        auto* date = sheet->form()->findChild<QDateEdit*>();
        ASSERT_TRUE(date);
        EXPECT_EQ(date->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(date->text(), QStringLiteral("07/03/2025"));
        EXPECT_EQ(date->toolTip(), QStringLiteral("Date de la dépense"));
        EXPECT_EQ(date->minimumDate(), QDate(2020, 1, 1));
        EXPECT_EQ(date->maximumDate(), QDate(2025, 3, 7));
        // The editor holds a date outside its range to the nearest end: 8 March becomes 7 March,
        // and the last day of 2019 becomes 1 January 2020.
        date->setDate(QDate(2025, 3, 8));
        EXPECT_EQ(date->date(), QDate(2025, 3, 7)) << "tomorrow cannot be chosen";
        date->setDate(QDate(2019, 12, 31));
        EXPECT_EQ(date->date(), QDate(2020, 1, 1));

        // Without any scrolling, the whole save button shows inside the form's window (once a
        // sheet has slid in).
        BusyButton* save = sheet->saveButton();
        QWidget* box = sheet->container();
        // Three conditions together: the button is shown, lies within the container, and no parent
        // clips it. Being visible is not enough for Qt, as a button scrolled out of sight still
        // counts as visible.
        const auto wholeInView = [&] {
            const QRect inBox(save->mapTo(box, QPoint(0, 0)), save->size());
            return save->isVisible() && box->rect().contains(inBox) && save->visibleRegion().boundingRect() == save->rect();
        };
        EXPECT_TRUE(waitUntil(wholeInView, 2s)) << "save at y " << save->mapTo(box, QPoint(0, 0)).y() << " in a box of "
                                                  << box->height();
        // The sheet is closed before its window, so the next round starts without an open form.
        sheet->close();
        closeWindow();
    }
}

TEST_F(DepensesScreenTest, AnExpenseDatedOutsideThePeriodIsSavedWithoutItsVoucherAndPushedOnline) {
    signInAs(QStringLiteral("company_admin"));
    DepensesScreen* s = openScreen();
    // Opening the screen has already asked the server; those requests are dropped before the save.
    server().clearRequests();
    QWidget* w = openForm(s, QStringLiteral("Loyer"), QStringLiteral("300"));
    ASSERT_TRUE(w);
    // The form opens on today, 7 March. This date is allowed but lies outside the period shown.
    recordForm(w)->setValue(QStringLiteral("date_depense"), "2025-03-01");
    click(saveButtonOf(w));
    ASSERT_TRUE(waitUntil([&] { return count() == 1 && RecordFormSheet::openForm() == nullptr; }));
    // The table was empty, so the new row has id 1. Its sync_id is the 900 from the scripted
    // answer to the POST.
    ASSERT_TRUE(waitUntil([&] { return row(1)["sync_id"] == "900"; }, 10s)) << "pushed when the server answers";
    settle(s);
    // The voucher is printed for an expense the list shows; this one is stored and pushed but not
    // in the list.
    EXPECT_TRUE(prints->calls.isEmpty()) << "not listed, not printed";
    EXPECT_EQ(row(1)["date_depense"], "2025-03-01T00:00:00.000");
    EXPECT_EQ(s->visibleCount(), 0);
}

TEST_F(DepensesScreenTest, WithoutASessionTheFormWritesNothing) {
    signInAs(QStringLiteral("company_admin"));
    serverAway();
    DepensesScreen* s = openScreen();
    QWidget* w = openForm(s, QStringLiteral("Eau"), QStringLiteral("100"));
    ASSERT_TRUE(w);
    // The session is lost while the form is already open, so the check has to be made at the
    // moment of saving.
    prefs().remove(session_keys::companyId);
    click(saveButtonOf(w));
    EXPECT_EQ(lastSnack(), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_EQ(count(), 0);
    // What was typed is not lost when the save is refused.
    EXPECT_TRUE(RecordFormSheet::openForm()) << "the sheet stays open";
    RecordFormSheet::openForm()->close();
}

TEST_F(DepensesScreenTest, ASavedPrinterGetsTheTicketAndFailingDocumentsSaySo) {
    company(2800);
    signInAs(QStringLiteral("company_admin"));
    // A beneficiary of spaces counts as none, so its line must be left out of the ticket.
    seed({.beneficiaire = QStringLiteral("  ")});
    serverAway();
    DepensesScreen* s = openScreen();
    // With a printer saved, printing sends bytes to it instead of making a PDF.
    runTask(BluetoothPrinterService().saveDevice({QStringLiteral("P58"), QStringLiteral("AA:BB")}));
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("print")));
    ASSERT_TRUE(waitUntil([&] { return !printer->bytes().isEmpty(); }, 10s));
    settle(s);
    // The ticket's labels carry no accents: "Categorie" here, "Catégorie" on the PDF voucher.
    for (const char* expected : {"BON DE SORTIE", "Motif", "Categorie", "Mode", "Nature", "Caissier", "Marie Kanku"})
        EXPECT_TRUE(printer->bytes().contains(expected)) << expected;
    EXPECT_FALSE(printer->bytes().contains("Beneficiaire")) << "blank: not printed";
    EXPECT_TRUE(prints->calls.isEmpty()) << "no PDF beside the ticket";
    // Forgets the printer, so the next print takes the PDF route, the one that needs fonts.
    prefs().remove(QStringLiteral("thermal_printer_mac"));

    // Without the fonts, neither the voucher nor the report can be made.
    PdfFonts::setAssetFolder(dir.filePath(QStringLiteral("nowhere")));
    PdfFonts::resetCache();
    SnackBar::clearRecent();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("print")));
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur impression: "))) << lastSnack().toStdString();
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // The failed print must be over before its message is cleared, or a late one could be taken
    // for the export's.
    settle(s);
    SnackBar::clearRecent();
    trigger(s->screenMenu(), QStringLiteral("Exporter en PDF"));
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur export PDF : "))) << lastSnack().toStdString();
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
}

TEST_F(DepensesScreenTest, Screenshots) {
    company(2800);
    signInAs(QStringLiteral("company_admin"));
    // The three expenses cover the variants of a card: dollars with a beneficiary, an investment
    // waiting for sync, and a plain charge.
    seed({.numero = QStringLiteral("SOR-0101"), .montant = 10, .devise = QStringLiteral("USD"),
          .beneficiaire = QStringLiteral("Garage Lumière")});
    seed({.numero = QStringLiteral("SORX202503070002"), .montant = 150000, .nature = QStringLiteral("investment"),
          .at = DateTime::local(2025, 3, 7, 8, 0), .syncId = std::nullopt});
    seed({.numero = QStringLiteral("SOR-0099"), .montant = 25000, .at = DateTime::local(2025, 3, 7, 7, 30)});
    serverAway();
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            // Set before the opening, so the screen and its form are both drawn in this theme.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            DepensesScreen* s = openScreen(QSize(width, 800));
            const QString suffix = QStringLiteral("_%1_%2.png").arg(dark ? "dark" : "light").arg(width);
            // Leaves the window time to finish drawing before it is captured.
            QTest::qWait(200);
            EXPECT_TRUE(s->window()->grab().save(shotsFolder(QStringLiteral("depenses")) + QStringLiteral("/depenses") + suffix));
            QWidget* w = openForm(s, QStringLiteral("Carburant"), QStringLiteral("12,5"));
            ASSERT_TRUE(w);
            // Dollars make the estimation note appear, so the picture includes it.
            choose(w, QStringLiteral("devise"), QStringLiteral("USD"));
            // The sheet may still be sliding in; a capture taken at once could catch it halfway.
            QTest::qWait(300);
            EXPECT_TRUE(w->grab().save(shotsFolder(QStringLiteral("depenses")) + QStringLiteral("/depense_form") + suffix));
            // Closed before the window so that the next round's lookup cannot find this sheet.
            RecordFormSheet::openForm()->close();
            closeWindow();
        }
}

} // namespace
