/*
 * Runs the school reception desk, the payment history and the cash report as real screens over a
 * local SQLite database and a scripted server, and checks what they show, print and share. A case
 * first seeds rows and replies, then opens a screen, since opening it starts the read that uses
 * them. A payment is followed along its whole path: the sheet, the local queue, the push to the
 * server, the receipt and the ticket. The cases share the seeded row ids, a fixed date and the
 * fakes that record shares and printer calls. Where timing matters, a gate holds the worker thread
 * or a server reply, so that the order of events is set by the case and not by chance.
 */
#include "screens/ecole/ecole_fixture.h"

#include "core/clock.h"
#include "screens/ecole/historique_screen.h"
#include "screens/ecole/rapport_caisse_screen.h"
#include "screens/ecole/reception_screen.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "utils/print_share_service.h"
#include "viewmodels/ecole_reception.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/receipt_viewer_screen.h"

#include <QFontInfo>
#include <QComboBox>
#include <atomic>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kesoru::test {
namespace {

namespace vm = ecole;
// Replies are registered by method and endpoint together, so one name can serve twice: kReception
// has one reply for GET and another for POST, and replacing one leaves the other as it was.
const QString kReception = QStringLiteral("school_reception.php");
const QString kDues = QStringLiteral("school_fee_students.php");
const QString kHistory = QStringLiteral("school_payments_history.php");

// A school of company 1, branch 3, on 7 March 2025; the server knows the year, the pupil and the
// fee. Pushes are refused (503) and fetches bring nothing new unless a case says otherwise.
class EcoleCollecteScreenTest : public EcoleScreenTest {
protected:
    // The base set-up runs first because the replies and rows below go into the server and
    // database the fixture works with. Replies given here are defaults: a case registers the same
    // method and endpoint again, before the read or push it is meant for, to get another answer.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        server().reply(QStringLiteral("GET"), kReception,
                       FakeReply::json({{"success", true}, {"fees_of_year", Json::array()}, {"data", Json::array()}}));
        server().reply(QStringLiteral("GET"), kDues, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        server().reply(QStringLiteral("GET"), kHistory, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // With these pushes refused, a payment put in the queue is still there when a screen has
        // loaded, so a case can check how it is deducted or marked as pending. A case that wants
        // the queue emptied gives kReception a successful POST reply first.
        for (const char* ep : {"school_fees.php", "school_fee_students.php", "school_reception.php"})
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::empty(503));
        // The raw pointer is taken before the move, as the unique_ptr no longer holds the fake
        // afterwards. The cases read the recorded calls through that pointer while the service
        // keeps the object.
        auto share = std::make_unique<FakePrintShare>();
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        // The order matters: `insert` gives back the local row id, and the pupil needs the class's
        // id as the fee needs the year's. The `sync_id` is the other numbering, the one server
        // replies use: a reply about this pupil says 41 and about this fee 51, whatever their
        // local ids are.
        year = insert("school_years", {{"libelle", "2024-2025"}, {"is_active", 1}, {"sync_id", "21"}});
        classe = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}, {"sync_id", "31"}});
        pupil = insert("students", {{"nom", "KABILA"}, {"prenom", "Jean"}, {"succursale_id", 3}, {"sync_id", "41"},
                                    {"matricule", "M-41"}, {"classe_actuelle_id", classe}, {"classe_actuelle_nom", "6e A"}});
        minerval = insert("school_fees", {{"nom", "Minerval"}, {"montant", 100}, {"school_year_id", year}, {"sync_id", "51"}});
    }
    // The base tear-down comes before the fakes are dropped, so whatever it still closes finds
    // them in place. After the two resets `shares` and `printer` must not be used.
    void TearDown() override {
        EcoleScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
        PrinterLink::setInstance(nullptr);
    }
    // The balance is worked out here so that the row is consistent: 100 due with 40 paid stores a
    // `reste` of 60. The `sync_id` is fixed at 77, which lets a server reply name this row, so a
    // case calls this once and inserts its further dues directly with ids of their own.
    int64_t due(int64_t student, int64_t fee, double du, double paye = 0, const char* devise = "CDF") {
        return insert("student_fee_dues", {{"student_id", student}, {"school_fee_id", fee}, {"montant_du", du},
                                           {"montant_paye", paye}, {"reste", du - paye}, {"devise", devise},
                                           {"sync_id", "77"}});
    }
    // Adds one line to the local payment queue, for the seeded pupil. Without a fee the line is a
    // general payment: its fee id is stored as null and its cached name is "Paiement général".
    // Lines given the same `batch` make up one receipt, and the default `createdAt` falls on the
    // fixed clock's day, before its 10:30.
    void queue(std::optional<int64_t> fee, double montant, const char* devise = "CDF", const char* batch = "REC-1",
               const char* createdAt = "2025-03-07T09:00:00.000") {
        insert("pending_school_payments", {{"local_batch_id", batch}, {"student_id", pupil},
                                           {"school_fee_id", fee ? Json(*fee) : Json()}, {"montant", montant},
                                           {"devise", devise}, {"mode_paiement", "cash"}, {"succursale_id", 3},
                                           {"fee_nom_cache", fee ? "Minerval" : "Paiement général"}, {"created_at", createdAt}});
    }
    // Read afresh from the table at each call, so it can be polled inside a wait; ordered by id,
    // the first element is the oldest line still queued.
    std::vector<Json> queued() { return sqlite::query(db(), "SELECT * FROM pending_school_payments ORDER BY id"); }
    // For a screen that is already open: the wait covers the read, then `settle` lets the page
    // come to rest before its cards are looked at. A time-out is reported but does not stop the
    // case.
    void reloadAndSettle(ModuleListScreen* s) {
        s->reload();
        EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
    }
    // Turns the badges into text so that one comparison checks wording, tone and order. Only the
    // Danger tone gives "red"; every other tone is written "green", so "green" here means no more
    // than "not red".
    static QStringList badges(const CardView& c) {
        QStringList out;
        for (const CardBadge& b : c.badges) out << b.text + (b.tone == StatusTone::Danger ? QStringLiteral(" red") : QStringLiteral(" green"));
        return out;
    }
    // Waits for a page that opens by itself after an action. It gives null, with the failure
    // already reported, when no S is on top after 10 seconds, so callers assert the result before
    // using it.
    template <class S>
    S* pushed() {
        EXPECT_TRUE(waitUntil([&] { return qobject_cast<S*>(navigator()->currentPage()) != nullptr; }, 10s));
        return qobject_cast<S*>(navigator()->currentPage());
    }
    // A page of the navigator's stack, wherever it stands in it.
    template <class S>
    S* inStack() {
        // Filled inside the wait, so the page returned is the one its successful pass saw. The
        // search covers all the navigator's descendants, which finds the history even once the
        // receipt viewer has opened over it; `pushed` would see only the page on top.
        S* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto all = navigator()->findChildren<S*>();
            found = all.isEmpty() ? nullptr : all.last();
            return found != nullptr;
        }, 10s));
        return found;
    }
    // Counts the shares before the click and waits for one more, so a PDF shared earlier in the
    // case does not end the wait. When nothing at all was shared it gives an empty array rather
    // than calling `last()` on an empty list.
    QByteArray sharedFrom(ReceiptViewerScreen* viewer) {
        const int before = int(shares->of(QStringLiteral("share")).size());
        click(viewer->shareFab());
        EXPECT_TRUE(waitUntil([&] { return int(shares->of(QStringLiteral("share")).size()) > before; }, 10s));
        return shares->of(QStringLiteral("share")).isEmpty() ? QByteArray() : shares->of(QStringLiteral("share")).last().pdf;
    }
    // Page 0 is the first page. Saving a null image returns false, so a PDF that cannot be
    // rendered fails the case here too.
    void shotPdf(const QByteArray& pdf, const QString& name) {
        EXPECT_TRUE(renderPdfPage(pdf, 0).save(shotsFolder(QStringLiteral("ecole")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // As a member it is set before SetUp runs, so rows and screens alike see this day. The
    // expected dates below follow from it: the history's window, the day's receipts and the
    // report's file name.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 30)};
    // Borrowed from the service instances set in SetUp; they hold good until TearDown replaces
    // those instances.
    FakePrintShare* shares = nullptr;
    FakePrinterLink* printer = nullptr;
    int64_t year = 0, classe = 0, pupil = 0, minerval = 0;
};

// ---- the desk -----------------------------------------------------------------------------------

TEST_F(EcoleCollecteScreenTest, DeskDeductsTheQueueUntilTheServerHasIt) {
    // 100 due less 40 still queued makes the 60 of the badge. The pupil owes nothing in dollars,
    // hence a green 0.00 USD beside it, and the queued line is what marks the card as pending.
    due(pupil, minerval, 100);
    queue(minerval, 40);
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 1);
    CardView c = s->cardAt(0);
    EXPECT_EQ(c.title, QStringLiteral("KABILA Jean"));
    EXPECT_EQ(c.subtitle, QStringLiteral("M-41 · 6e A"));
    EXPECT_EQ(badges(c), (QStringList{QStringLiteral("60 FC red"), QStringLiteral("0.00 USD green")}));
    EXPECT_TRUE(c.pendingSync);
    shot(s, QStringLiteral("Reception_dark"));

    BottomSheet* detail = s->ouvrirDetail(s->visibleRow(0));
    ASSERT_TRUE(detail);
    auto* solde = detail->findChild<QLabel*>(QStringLiteral("detailSolde"));
    ASSERT_TRUE(solde);
    EXPECT_EQ(solde->text(), QStringLiteral("Solde: 60 CDF"));
    EXPECT_TRUE(solde->property("rouge").toBool());
    // The total uses "FC" as the badges do, where the line of a single fee just above writes
    // "CDF": both are the same francs.
    EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("detailTotal"))->text(),
              QStringLiteral("Total dû restant : 60 FC / 0.00 USD"));
    shot(s, QStringLiteral("Reception_detail"));
    detail->dismiss();

    // The server takes the batch, then its assignments carry the payment.
    server().reply(QStringLiteral("POST"), kReception, FakeReply::json({{"success", true}}));
    // The due with id 77 now has the 40 paid on the server's side. The badge must therefore stay
    // at 60 while the queue empties: deducting the payment in both places would give 20, and
    // losing it 100.
    server().reply(QStringLiteral("GET"), kDues, FakeReply::json({{"success", true}, {"data", Json::parse(R"([
        {"id": 77, "student_id": 41, "school_fee_id": 51, "montant_du": 100, "montant_paye": 40}])")}}));
    reloadAndSettle(s);
    // The end of the screen's loading does not show that the push is over, so the queue is waited
    // for on its own before the card is read again.
    EXPECT_TRUE(waitUntil([&] { return queued().empty(); }, 10s));
    settle(s);
    c = s->cardAt(0);
    EXPECT_EQ(badges(c).first(), QStringLiteral("60 FC red"));
    EXPECT_FALSE(c.pendingSync);
}

// Balances are kept by currency, and the badge and the detail treat edge amounts differently: an
// overpayment is negative on the badge but 0 in the detail, and a fraction of a cent is red on the
// badge but green in the detail.
TEST_F(EcoleCollecteScreenTest, DeskBadgesFollowEachCurrency) {
    // This pupil has neither a registration number nor a class, which gives the "En attente · Non
    // inscrit" subtitle checked below.
    const int64_t other = insert("students", {{"nom", "MBALA"}, {"succursale_id", 3}, {"sync_id", "42"}});
    const int64_t tenue = insert("school_fees", {{"nom", "Tenue"}, {"montant", 1}, {"school_year_id", year}, {"devise", "USD"}, {"sync_id", "52"}});
    due(pupil, minerval, 100);
    queue(minerval, 105); // overpaid
    // 0.004 USD prints as 0.00 with two decimals, yet it is above zero: the badge turns red on the
    // amount itself and not on the text it shows.
    insert("student_fee_dues", {{"student_id", other}, {"school_fee_id", tenue}, {"montant_du", 0.004}, {"reste", 0.004},
                                {"devise", "USD"}, {"sync_id", "78"}});
    // Stored as "FC" where the other rows say "CDF"; the 20 must still land in the franc badge.
    insert("student_fee_dues", {{"student_id", other}, {"school_fee_id", minerval}, {"montant_du", 20}, {"reste", 20},
                                {"devise", "FC"}, {"sync_id", "79"}});
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    ASSERT_EQ(titles(s), (QStringList{QStringLiteral("KABILA Jean"), QStringLiteral("MBALA")}));
    EXPECT_EQ(badges(s->cardAt(0)).first(), QStringLiteral("-5 FC green"));
    EXPECT_EQ(badges(s->cardAt(1)), (QStringList{QStringLiteral("20 FC red"), QStringLiteral("0.00 USD red")}));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("En attente · Non inscrit"));

    BottomSheet* detail = s->ouvrirDetail(s->visibleRow(0));
    // 100 less 105 is -5 on the card, but the detail's line stops at 0.
    EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("detailSolde"))->text(), QStringLiteral("Solde: 0 CDF"));
    detail->dismiss();
    detail = s->ouvrirDetail(s->visibleRow(1));
    // This pupil owes two fees, so two labels share the object name. They are collected with their
    // tone and searched, so the case does not depend on the order of the fees.
    QStringList soldes;
    for (QLabel* l : detail->findChildren<QLabel*>(QStringLiteral("detailSolde")))
        soldes << l->text() + (l->property("rouge").toBool() ? QStringLiteral(" red") : QStringLiteral(" green"));
    EXPECT_TRUE(soldes.contains(QStringLiteral("Solde: 0.00 USD green"))) << soldes.join(QLatin1Char('|')).toStdString();
    detail->dismiss();

    // One chip per class, "Toutes les classes" first; a chip narrows the list and the search.
    ASSERT_EQ(s->chips().size(), 2);
    EXPECT_EQ(s->chips()[1]->text(), QStringLiteral("6e A"));
    click(s->chips()[1]);
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("KABILA Jean")});
    click(s->chips()[0]);
    // The spaces around the text and the lower case must not matter: this still finds the
    // registration number M-41.
    typeText(s->searchField(), QStringLiteral("  m-41 "));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("KABILA Jean")});
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun résultat"));
    closeWindow();

    prefs().setBool(QStringLiteral("dashboard_dark_mode"), false);
    s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    shot(s, QStringLiteral("Reception_light"));
    closeWindow();
    s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"), QSize(600, 800));
    shot(s, QStringLiteral("Reception_narrow"));
}

// Checks the desk without an active year and without pupils, then which users get the button that
// takes a payment.
TEST_F(EcoleCollecteScreenTest, DeskPagesAndWhoMayCollect) {
    db().exec("UPDATE school_years SET is_active = 0");
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->banner()->isVisible());
    EXPECT_EQ(s->banner()->text(), QStringLiteral("Aucune année scolaire active."));
    closeWindow();

    db().exec("DELETE FROM students");
    s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun élève inscrit"));
    // The school year is still inactive at this point: with no pupil to list, the empty text
    // stands alone and the banner stays hidden.
    EXPECT_FALSE(s->banner()->isVisible());
    closeWindow();

    insert("students", {{"nom", "KABILA"}, {"succursale_id", 3}});
    // A null flag means the access level alone decides. A manager needs the expense right or the
    // reception right to collect; the right over pupils is not enough, though the detail stays
    // open to all four users.
    const struct {
        const char* access;
        const char* flag;
        bool collects;
    } cases[] = {{"company_admin", nullptr, true}, {"manager", "manage_expense", true},
                 {"manager", "manage_ecole_reception", true}, {"manager", "manage_ecole_eleves", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : c.access);
        Json user = userJson(7, 1, 3, QString::fromLatin1(c.access));
        if (c.flag) user[c.flag] = 1;
        storeSession(1, user);
        s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
        QStringList ids;
        for (const CardAction& a : s->cardAt(0).visibleButtons(s->isReadOnly())) ids << a.id;
        EXPECT_EQ(ids.contains(QStringLiteral("encaisser")), c.collects);
        EXPECT_TRUE(ids.contains(QStringLiteral("detail")));
        closeWindow();
    }
}

// The desk is read on a worker thread, the loading page shown meanwhile; a read that ends after a
// later one began (a reload, the refresh after a payment) shows nothing over it; closed during its
// read, the screen takes nothing.
TEST_F(EcoleCollecteScreenTest, TheDeskReadsOnTheWorkerAndShowsTheLatestRead) {
    serverAway();
    due(pupil, minerval, 100);
    {
        WorkerGate gate;
        auto* s = openHeld<ReceptionScreen>(*this, QStringLiteral("/ecole_reception"));
        ASSERT_TRUE(s);
        gate.hold();
        QTest::qWait(50);
        EXPECT_TRUE(s->isLoading());
        // The first read ends on the worker with one pupil, its answer not yet handed back; a second
        // pupil, then a reload whose read waits behind the next hold.
        gate.release();
        while (!gate.reached(1)) std::this_thread::sleep_for(1ms);
        // The wait above sleeps without running the event loop, so the first read's answer, with
        // one pupil, is finished but not yet delivered. The pupil added now and the reload must
        // both come before the next `qWait`, which is where that outdated answer arrives.
        insert("students", {{"nom", "AMANI"}, {"succursale_id", 3}, {"classe_actuelle_id", classe}, {"classe_actuelle_nom", "6e A"}});
        s->reload();
        QTest::qWait(50);
        EXPECT_TRUE(s->isLoading());
        // Had the outdated answer been shown, there would be one card here and the loading page
        // would be gone.
        EXPECT_EQ(s->visibleCount(), 0);
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        ASSERT_EQ(s->visibleCount(), 2);
        EXPECT_EQ(s->guichet().eleves.size(), 2u);
        // The pupil is looked up by id, as the position in the list depends on how the two names
        // sort.
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->visibleRow(i).id == pupil) EXPECT_EQ(badges(s->cardAt(i)).first(), QStringLiteral("100 FC red"));

        closeDuringItsRead(*this, gate, *s);
    }
    // The earlier pointer belongs to a screen that has been closed. A new one must load as usual,
    // which shows that the abandoned read left nothing behind.
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->visibleCount(), 2);
}

// ---- the payment sheet --------------------------------------------------------------------------

TEST_F(EcoleCollecteScreenTest, APaymentIsQueuedPrintedAndItsReceiptOpens) {
    due(pupil, minerval, 100000);
    // A printer is stored for this case because it follows the ticket as far as the fake link.
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("encaisser")));
    RecordFormSheet* sheet = RecordFormSheet::openForm();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->form()->findChild<QLabel*>(QStringLiteral("soldeTotal"))->text(),
              QStringLiteral("Solde total : 100000 FC / 0.00 USD"));
    shot(formWindow(), QStringLiteral("Reception_pay_sheet"));

    // The sheet's amount fields are keyed by the local fee id, not by the server's 51; the payment
    // tied to no fee has the key "general".
    const QString feeKey = QStringLiteral("fee_") + QString::number(minerval);
    saveForm(s);
    EXPECT_EQ(lastSnack(), vm::kRenseignezMontant);
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // An amount that does not read, even beside one that does, is named under its own field.
    type(feeKey, QStringLiteral("12,5,0"));
    // A valid 10 beside the unreadable amount: the whole save is refused, so the queue must stay
    // empty rather than take the general line alone.
    type(QStringLiteral("general"), QStringLiteral("10"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide : Minerval"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(sheet->form()->errorText(feeKey), QStringLiteral("Montant invalide : Minerval"));
    EXPECT_EQ(sheet->form()->errorText(QString()), QString());
    EXPECT_TRUE(queued().empty());
    ASSERT_EQ(RecordFormSheet::openForm(), sheet);

    // "," is the decimal point, as in every money field.
    type(feeKey, QStringLiteral("40000,00"));
    // The general line is cleared so that the 40000 against the fee is the only amount left to
    // save.
    type(QStringLiteral("general"), QString());
    SnackBar::clearRecent();
    // The button goes away with its sheet, perhaps during the first click. The guarded pointer
    // turns null then, and the second press is made only while the button still exists; either way
    // one line must be queued.
    QPointer<BusyButton> save = RecordFormSheet::openForm()->saveButton();
    click(save);
    if (save) click(save); // a second press while it saves
    // The provisional receipt may already cover the history, so the page is looked for in the
    // whole stack and not only on top.
    auto* history = inStack<HistoriqueScreen>();
    ASSERT_TRUE(history);
    EXPECT_EQ(queued().size(), 1u);
    // The batch number is made when saving, so it is read back from the queue; the history's
    // parameters, the viewer's title, the shared file's name and the PDF text must all carry this
    // same number.
    const QString batch = QString::fromStdString(queued()[0]["local_batch_id"].get<std::string>());
    EXPECT_TRUE(history->params().todayOnly);
    EXPECT_EQ(history->params().localBatchId, batch);
    EXPECT_TRUE(anySnackOf(SnackBarKind::Success));
    EXPECT_EQ(SnackBar::recent().first().text, QStringLiteral("Paiement enregistré, synchronisation en cours..."));

    // The provisional receipt opens by itself.
    auto* viewer = pushed<ReceiptViewerScreen>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Reçu ") + batch);
    auto* preview = viewer->findChild<QWidget*>(QStringLiteral("recuPreview"));
    ASSERT_TRUE(preview);
    QStringList texts;
    for (QLabel* l : preview->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("En attente de synchronisation")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Reste à payer:")));
    // 100000 due less the 40000 just queued: the receipt already counts a payment the server does
    // not have yet.
    EXPECT_TRUE(texts.contains(QStringLiteral("60000 CDF")));
    shot(viewer, QStringLiteral("Historique_recu_preview"));
    const QByteArray pdf = sharedFrom(viewer);
    EXPECT_EQ(shares->of(QStringLiteral("share")).last().name, QStringLiteral("recu_") + batch + QStringLiteral(".pdf"));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.pageCount(), 1);
    // PDF sizes are in points, 72 to the inch: the 210 mm of an A4 page give 210 / 25.4 × 72 =
    // 595.28.
    EXPECT_NEAR(read.pageSizes[0].width(), 595.28, 1);
    EXPECT_TRUE(read.text().contains(batch + QStringLiteral(" (provisoire)")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Solde") ) || read.text().contains(QStringLiteral("Reste à payer")));
    shotPdf(pdf, QStringLiteral("Historique_recu_pdf"));

    // The ticket went to the printer in one write.
    EXPECT_TRUE(waitUntil([&] {
        // Waiting for "disconnect" as the last call means the job is over; the bytes read before
        // that could be a part of the ticket.
        return printer->calls.contains(QStringLiteral("write")) && printer->calls.last() == QStringLiteral("disconnect");
    }, 10s));
    EXPECT_TRUE(printer->bytes().startsWith(QByteArray::fromHex("1b7410")));
    // The payment leaves 60000 of the fee to pay, and the ticket says so with this word.
    EXPECT_TRUE(printer->bytes().contains("ACOMPTE"));
}

// The day's receipts open while the synchronisation sending the payment still runs; once it
// ended, the list holds the server's receipt without "Actualiser".
TEST_F(EcoleCollecteScreenTest, TheDaysReceiptsFollowThePaymentOnceTheServerHasIt) {
    due(pupil, minerval, 100000);
    // Both are shared with the server's handlers, which hold copies of the pointers, so they stay
    // alive as long as a handler can still run. The flag is atomic because a handler may run on
    // another thread than the case.
    const auto recorded = std::make_shared<std::atomic<bool>>(false);
    const auto gate = std::make_shared<ReplyGate>();
    // The flag is set as the payment arrives while the answer is held back. From then on the
    // server's history has the receipt, yet the application still waits to hear that its payment
    // was taken.
    server().on(QStringLiteral("POST"), kReception, [recorded, gate](const RecordedRequest&) {
        recorded->store(true);
        return FakeReply::json({{"success", true}, {"numero_recu", "R-2025-0042"}}).heldBy(gate);
    });
    server().on(QStringLiteral("GET"), kHistory, [recorded](const RecordedRequest&) {
        Json lines = Json::array();
        if (recorded->load())
            lines.push_back({{"numero_recu", "R-2025-0042"}, {"student_id", 41}, {"montant", 40000}, {"devise", "CDF"},
                             {"date_paiement", "2025-03-07"}, {"statut", "actif"}, {"fee_nom_cache", "Minerval"},
                             {"company_id", 1}});
        return FakeReply::json({{"success", true}, {"data", lines}});
    });
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("encaisser")));
    type(QStringLiteral("fee_") + QString::number(minerval), QStringLiteral("40000"));
    click(RecordFormSheet::openForm()->saveButton());
    auto* history = inStack<HistoriqueScreen>();
    ASSERT_TRUE(history);
    const auto numbers = [&] {
        QStringList out;
        for (int i = 0; i < history->visibleCount(); ++i) out << history->visibleRow(i).numero;
        return out;
    };
    // Two conditions, because the page can be done loading before the queued receipt is listed.
    ASSERT_TRUE(waitUntil([&] { return !history->isLoading() && numbers().size() == 1; }, 10s));
    EXPECT_TRUE(numbers().first().startsWith(QStringLiteral("REC-"))) << "the queue, while the server is asked";
    // Proves that the receipt above was shown during the synchronisation and not after it.
    EXPECT_TRUE(SyncService::isSyncInProgress());

    gate->release();
    // Nothing reloads the page here: the end of the synchronisation must bring the server's
    // receipt in place of the provisional one. Comparing the whole list also rules out both being
    // shown side by side.
    EXPECT_TRUE(waitUntil([&] { return !history->isLoading() && numbers() == QStringList{QStringLiteral("R-2025-0042")}; }, 10s))
        << numbers().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(queued().empty());
    settle(history);
}

// Makes the first save fail in the database, then repairs it and saves again from the same sheet,
// with the server unreachable throughout.
TEST_F(EcoleCollecteScreenTest, OfflineTheSnackSaysSoAndAFailedWriteKeepsTheSheet) {
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(s);
    // Installed after the screen has opened and before the save: it makes the insert into the
    // queue fail, so the error reported is the database's own.
    failOn("INSERT", "pending_school_payments");
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("encaisser")));
    type(QStringLiteral("general"), QStringLiteral("50"));
    saveForm(s);
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : "))) << lastSnack().toStdString();
    EXPECT_TRUE(queued().empty());
    ASSERT_TRUE(RecordFormSheet::openForm());
    EXPECT_TRUE(printer->calls.isEmpty()) << "nothing printed";

    // Removes by name the trigger that `failOn` set. The sheet is still open with the 50 typed
    // before the failure, and the second save below sends that same amount without typing it
    // again.
    db().exec("DROP TRIGGER fail_pending_school_payments_INSERT");
    // The general line takes the currency and the mode picked.
    QComboBox* devise = fieldChoice(formWindow(), QStringLiteral("devise"));
    QComboBox* mode = fieldChoice(formWindow(), QStringLiteral("mode"));
    ASSERT_TRUE(devise && mode);
    EXPECT_EQ(devise->currentData().toString(), QStringLiteral("CDF"));
    EXPECT_EQ(mode->currentData().toString(), QStringLiteral("cash"));
    // The entries are picked by their stored value and not by their label, as it is the value that
    // ends up in the queue.
    devise->setCurrentIndex(devise->findData(QStringLiteral("USD")));
    mode->setCurrentIndex(mode->findData(QStringLiteral("mpesa")));
    SnackBar::clearRecent();
    click(RecordFormSheet::openForm()->saveButton());
    auto* history = inStack<HistoriqueScreen>();
    ASSERT_TRUE(history);
    EXPECT_EQ(SnackBar::recent().first().text,
              QStringLiteral("Paiement enregistré hors ligne - sera synchronisé dès le retour du réseau."));
    EXPECT_EQ(SnackBar::recent().first().kind, SnackBarKind::Success);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_DOUBLE_EQ(queued()[0]["montant"].get<double>(), 50) << "nothing owed: as typed";
    EXPECT_EQ(queued()[0]["devise"], "USD");
    EXPECT_EQ(queued()[0]["mode_paiement"], "mpesa");
}

// ---- the history --------------------------------------------------------------------------------

TEST_F(EcoleCollecteScreenTest, HistoryListsBookedAndProvisionalReceipts) {
    // The two REC-9 lines, one for the fee in francs and one general in dollars, must come out as
    // a single receipt. REC-0 is six days old: the full history has it and the day's list does
    // not.
    due(pupil, minerval, 100, 40);
    queue(minerval, 20, "CDF", "REC-9");
    queue(std::nullopt, 12.5, "USD", "REC-9");
    queue(minerval, 1, "CDF", "REC-0", "2025-03-01T09:00:00.000"); // before today
    server().reply(QStringLiteral("GET"), kHistory, FakeReply::json({{"success", true}, {"data", Json::parse(R"([
        {"numero_recu": "R/7", "student_id": 41, "montant": 1500.004, "devise": "CDF", "date_paiement": "2025-03-07",
         "statut": "actif", "fee_nom_cache": "Minerval", "company_id": 1},
        {"numero_recu": "R-8", "student_id": 41, "montant": 5, "devise": "CDF", "date_paiement": "2025-03-07",
         "statut": "annule", "company_id": 1}])")}}));
    auto* s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"));
    ASSERT_TRUE(s);
    // Thirty days before 7 March 2025 is 5 February, February having 28 days that year.
    EXPECT_EQ(s->fenetreLabel()->text(), QStringLiteral("2025-02-05 → 2025-03-07"));
    // R/7, R-8, REC-9 and REC-0: four receipts made from five lines.
    ASSERT_EQ(s->visibleCount(), 4);
    closeWindow();

    // The day's receipts: numbered in number order, provisional ones marked.
    open(new HistoriqueScreen({.todayOnly = true}), QString());
    s = qobject_cast<HistoriqueScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    ASSERT_EQ(titles(s).size(), 3);
    QStringList numbers;
    for (int i = 0; i < s->visibleCount(); ++i) numbers << s->visibleRow(i).numero + QLatin1Char(' ') + s->cardAt(i).badges[0].text;
    // In character order "-" comes before "/", so R-8 precedes R/7 although 7 is the smaller
    // number, and "REC" follows both.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("R-8 N°1"), QStringLiteral("R/7 N°2"), QStringLiteral("REC-9 N°3")}));
    const CardView cancelled = s->cardAt(0);
    EXPECT_EQ(cancelled.badges[1].text, QStringLiteral("Annulé"));
    EXPECT_TRUE(cancelled.buttons.empty()) << "no reprint";
    EXPECT_EQ(cancelled.amountTone, StatusTone::Neutral);
    // 1500.004 loses its fraction of a cent, and a whole amount is written without decimals.
    EXPECT_EQ(s->cardAt(1).amount, QStringLiteral("1500 CDF"));
    const CardView provisional = s->cardAt(2);
    EXPECT_TRUE(provisional.pendingSync);
    // Each currency keeps its own sum: 20 CDF and 12.50 USD are set side by side and not added up.
    // The names of the fees paid are joined in the same way on the line below.
    EXPECT_EQ(provisional.amount, QStringLiteral("20 CDF  12.50 USD"));
    EXPECT_EQ(provisional.lines, QStringList{QStringLiteral("Minerval, Paiement général")});
    shot(s, QStringLiteral("Historique_jour_dark"));

    s->triggerAction(0, QStringLiteral("open"));
    EXPECT_EQ(navigator()->currentPage(), s) << "a cancelled receipt does not open";
    typeText(s->rechercheField(), QStringLiteral("rec-"));
    EXPECT_EQ(titles(s).size(), 1);

    // A number with a slash gives a file name in the same folder.
    s->rechercheField()->clear();
    // Row 1 is R/7. Its slash would make "recu_R" a folder in the path, so the name given to the
    // share has a dash instead.
    ReceiptViewerScreen* viewer = s->_openRecu(s->visibleRow(1));
    ASSERT_TRUE(viewer);
    sharedFrom(viewer);
    EXPECT_EQ(shares->of(QStringLiteral("share")).last().name, QStringLiteral("recu_R-7.pdf"));
}

// A failed fetch leaves the screen usable on what is stored locally. The second half checks that a
// right which is enough for the desk does not open the history.
TEST_F(EcoleCollecteScreenTest, HistoryShowsTheCacheWhenTheFetchFailsAndRefusesOthers) {
    server().reply(QStringLiteral("GET"), kHistory, FakeReply::empty(500));
    auto* s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->messageLabel()->isVisible());
    EXPECT_EQ(s->messageLabel()->text(), QStringLiteral("Erreur de récupération. Affichage du cache local."));
    // No payment line was seeded, so the local cache is empty too: the warning and the empty text
    // show together.
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun paiement sur cette période"));
    closeWindow();

    // The same manager with the expense right may take payments at the desk, yet is refused here.
    Json user = userJson(7, 1, 3, QStringLiteral("manager"));
    user["manage_expense"] = 1;
    storeSession(1, user);
    s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"));
    EXPECT_TRUE(s->isRefusalShown());
}

// The history's search field, like the kit's own, takes the look's surface and what is typed in
// it reads there; the fetch's warning above the list too.
TEST_F(EcoleCollecteScreenTest, TheHistorySearchFieldFollowsTheLook) {
    // The failed fetch is there to make the warning appear, as its legibility is measured along
    // with the search field's.
    server().reply(QStringLiteral("GET"), kHistory, FakeReply::empty(500));
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        auto* s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"), QSize(look.width, 900));
        ASSERT_TRUE(s);
        typeText(s->rechercheField(), QStringLiteral("REC-9"));
        const Lecture field = lectureDe(s->window(), s->rechercheField());
        // The comparison is with the palette the screen uses and not with `look.dark`: under 900
        // pixels the screen is light even when the dark preference is set. 128 is the middle of
        // the 0 to 255 lightness scale.
        EXPECT_EQ(field.surface < 128, s->usesDarkPalette()) << "the field's surface: " << field.surface;
        EXPECT_GT(field.ecart, 120) << "what is typed stands out";
        ASSERT_TRUE(s->messageLabel()->isVisible());
        EXPECT_GT(lectureDe(s->window(), s->messageLabel()).ecart, 90) << "the warning reads";
        shot(s, QStringLiteral("Historique_recherche_") + QString::fromLatin1(look.name));
        closeWindow();
    }
}

// The history's lines, queue and dues are read on a worker thread, the loading page shown
// meanwhile; what is typed during the read filters the receipts it brings; a failed read keeps the
// receipts shown under the local read's error; closed during its read, the screen takes nothing.
TEST_F(EcoleCollecteScreenTest, TheHistoryReadsOnTheWorker) {
    serverAway();
    // One fee seen from two sides: 40 of the 100 is already in the due, and 20 more waits in the
    // queue.
    due(pupil, minerval, 100, 40);
    queue(minerval, 20, "CDF", "REC-9");
    // These lines stand for receipts cached earlier, so they hold local pupil ids. Pupil 999 has
    // no row of its own, and its receipt can be named only from the cached name.
    db().exec("INSERT INTO school_payment_lines (numero_recu, student_id, student_nom_cache, fee_nom_cache, montant, devise, "
              "date_paiement, statut, company_id) VALUES "
              "('R-1', " + std::to_string(pupil) + ", 'KABILA Jean', 'Minerval', 40, 'CDF', '2025-03-06', 'actif', 1), "
              "('R-2', 999, 'AMANI Paul', 'Minerval', 5, 'USD', '2025-03-05', 'actif', 1)");
    WorkerGate gate;
    auto* s = openHeldLoading<HistoriqueScreen>(*this, QStringLiteral("/ecole_historique"));
    ASSERT_TRUE(s);
    // Typed while the worker is held, so the filter is in place before there is any receipt to
    // filter; it must apply to the ones the read then brings.
    typeText(s->rechercheField(), QStringLiteral("kabila"));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    QStringList cards;
    for (int i = 0; i < s->visibleCount(); ++i) {
        const vm::Recu& r = s->visibleRow(i);
        cards << r.numero + QLatin1Char(' ') + s->cardAt(i).amount + QStringLiteral(" paid ") + QString::number(r.payeFc) +
                     QStringLiteral(" left ") + QString::number(r.resteFc);
    }
    // Paid and left describe the fee and not the single receipt: 40 booked plus 20 queued is 60
    // paid, and 100 less 60 is 40 left, the same on both cards. R-2 is another pupil's and is
    // filtered out.
    EXPECT_EQ(cards, (QStringList{QStringLiteral("REC-9 20 CDF paid 60 left 40"), QStringLiteral("R-1 40 CDF paid 60 left 40")}));
    s->rechercheField()->clear();
    EXPECT_EQ(s->visibleCount(), 3);
    closeWindow();

    for (const auto& [label, size, dark] : {std::tuple{"dark", QSize(1200, 800), true}, std::tuple{"light", QSize(1200, 800), false},
                                            std::tuple{"narrow_dark", QSize(420, 800), true}, std::tuple{"narrow_light", QSize(420, 800), false}}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"), size);
        ASSERT_TRUE(s);
        shot(s, QStringLiteral("Historique_") + QString::fromLatin1(label));
        closeWindow();
    }

    s = openScreen<HistoriqueScreen>(QStringLiteral("/ecole_historique"));
    ASSERT_TRUE(s);
    // Dropped only after a first successful read, so that the reload fails with three receipts on
    // screen; they must stay there under the error.
    db().exec("DROP TABLE student_fee_dues");
    reloadAndSettle(s);
    EXPECT_TRUE(s->messageLabel()->isVisible());
    EXPECT_TRUE(s->messageLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->messageLabel()->text().toStdString();
    EXPECT_EQ(s->visibleCount(), 3);

    closeDuringItsRead(*this, gate, *s);
}

// Opens the history from a pupil's card at the desk and checks that it is narrowed by the pupil's
// id.
TEST_F(EcoleCollecteScreenTest, APupilsHistoryKeepsThatPupilOnly) {
    // The name begins with the whole of "KABILA Jean", so narrowing by name would let this pupil's
    // receipt R-2 in as well; only the id, 43 against 41, tells the two apart.
    const int64_t namesake = insert("students", {{"nom", "KABILA"}, {"prenom", "Jean Paul"}, {"succursale_id", 3}, {"sync_id", "43"}});
    server().reply(QStringLiteral("GET"), kHistory, FakeReply::json({{"success", true}, {"data", Json::parse(R"([
        {"numero_recu": "R-1", "student_id": 41, "student_nom_cache": "KABILA Jean", "montant": 10, "date_paiement": "2025-03-07", "company_id": 1},
        {"numero_recu": "R-2", "student_id": 43, "student_nom_cache": "KABILA Jean Paul", "montant": 10, "date_paiement": "2025-03-07", "company_id": 1}])")}}));
    (void)namesake;
    auto* desk = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"));
    ASSERT_TRUE(desk);
    desk->ouvrirHistorique(desk->visibleRow(0));
    auto* s = pushed<HistoriqueScreen>();
    ASSERT_TRUE(s);
    EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    // The pupil's window is far longer than the usual thirty days: 1095 days back, or 3 × 365,
    // which stops at 8 March because 29 February 2024 lies in between.
    EXPECT_EQ(s->fenetreLabel()->text(), QStringLiteral("2022-03-08 → 2025-03-07"));
    // An empty search field shows that the list is narrowed by the page's parameters, and that
    // clearing the search would not bring the other pupil in.
    EXPECT_TRUE(s->rechercheField()->text().isEmpty());
    QStringList numbers;
    for (int i = 0; i < s->visibleCount(); ++i) numbers << s->visibleRow(i).numero;
    EXPECT_EQ(numbers, QStringList{QStringLiteral("R-1")});
}

// ---- the cash report ----------------------------------------------------------------------------

TEST_F(EcoleCollecteScreenTest, CashReportCountsTheQueueAndExports) {
    queue(minerval, 1234.56);
    // Pupil 999 has no row, so the report has to fall back on "Élève #999" and "Classe inconnue"
    // instead of leaving the payment out.
    insert("pending_school_payments", {{"local_batch_id", "REC-2"}, {"student_id", 999}, {"montant", 10}, {"devise", "USD"},
                                       {"mode_paiement", "mpesa"}, {"succursale_id", 3}, {"created_at", "2025-03-07T10:00:00.000"}});
    // Dated 18:00 when the clock says 10:30: the period is made of whole days, so the expense
    // counts. Its "FC" is taken as the francs of the payments.
    insert("depenses", {{"motif", "Craie"}, {"categorie", "Fournitures"}, {"montant", 200}, {"devise", "FC"},
                        {"date_depense", "2025-03-07T18:00:00.000"}, {"numero_bon", "B-1"}, {"created_by", 7}});
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->messageLabel()->text(), vm::kHorsLigneRapport);
    // With the ping refused the totals come from local rows alone: two queued payments and one
    // expense.
    const vm::Totaux t = s->totauxAffiches();
    EXPECT_EQ(t.paiements, 2);
    EXPECT_DOUBLE_EQ(t.encaisseFc, 1234.56);
    EXPECT_DOUBLE_EQ(t.depensesFc, 200);
    EXPECT_EQ(s->summaryFigure(QStringLiteral("resumeEncaisse")), QStringLiteral("1234.56 CDF\n10 USD"));
    EXPECT_EQ(s->summaryFigure(QStringLiteral("resumePaiements")), QStringLiteral("2"));
    EXPECT_EQ(s->summaryFigure(QStringLiteral("resumeDepenses")), QStringLiteral("200 CDF\n0 USD"));
    // Worked out by currency: 1234.56 less 200 is 1034.56 in francs, while the 10 dollars have no
    // expense against them.
    EXPECT_EQ(s->summaryFigure(QStringLiteral("resumeNet")), QStringLiteral("1034.56 CDF\n10 USD"));
    QStringList cards;
    for (int i = 0; i < s->visibleCount(); ++i) cards << s->cardAt(i).title;
    EXPECT_TRUE(cards.contains(QStringLiteral("Classe inconnue")));
    EXPECT_TRUE(cards.contains(QStringLiteral("Élève #999")));
    EXPECT_TRUE(cards.contains(QStringLiteral("KABILA Jean")));
    // The queued rows name no cashier of their own; the choice offers the signed-in user for them.
    const int caissier = s->caissierChoice()->count();
    EXPECT_EQ(caissier, 2) << "the signed-in user is every provisional line's cashier";
    shot(s, QStringLiteral("Rapport_caisse_dark"));

    // A class filter narrows the breakdowns, not the summary.
    s->classeChoice()->setCurrentIndex(s->classeChoice()->findText(QStringLiteral("6e A")));
    EXPECT_FALSE(titles(s).contains(QStringLiteral("Élève #999")));
    // Pupil 999 is gone from the cards, but the payment still counts in the summary.
    EXPECT_EQ(s->totauxAffiches().paiements, 2);

    s->_exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty(); }, 10s));
    // The two dates are the first and last day of the period, here the same day.
    EXPECT_EQ(shares->calls.last().name, QStringLiteral("rapport_caisse_ecole_2025-03-07_2025-03-07.pdf"));
    const ReadPdf read = readPdf(shares->calls.last().pdf);
    ASSERT_TRUE(read.ok);
    EXPECT_GT(read.pageSizes[0].width(), read.pageSizes[0].height()) << "landscape";
    // The PDF rounds francs to whole units, 1234.56 becoming 1235, where the screen keeps the
    // centimes. The 10 USD belongs to the pupil hidden by the class filter, so this figure too is
    // the whole period's.
    EXPECT_TRUE(read.text().contains(QStringLiteral("1235 CDF + 10.00 USD")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("RAPPORT DE CAISSE")));
    shotPdf(shares->calls.last().pdf, QStringLiteral("Rapport_caisse_pdf"));
}

// The report is worked out and laid out on the worker, the window free meanwhile: an export asked
// again meanwhile makes no second report, and a window closed meanwhile gets nothing.
TEST_F(EcoleCollecteScreenTest, CashReportExportMadeOnTheWorkerIsSharedOnceAndNotAfterAClose) {
    queue(minerval, 100);
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    ASSERT_TRUE(s);
    // The tasks must be down to zero first, so that the single task counted below can only be the
    // export.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    const auto exporter = [s] { s->_exporterPdf(); };
    // The first function starts the export and the second runs while the worker is held. The
    // export asked for again there must add no task: the count stays at 1.
    whileWorkerHeld(exporter, [&] {
        exporter();
        EXPECT_TRUE(shares->of(QStringLiteral("share")).isEmpty());
        EXPECT_EQ(s->runningTasks(), 1);
    });
    // Waits for the share and for the tasks to end, so a second report still under way would not
    // go unnoticed.
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty() && s->runningTasks() == 0; }, 10s));
    EXPECT_TRUE(readPdf(shares->calls.last().pdf).text().contains(QStringLiteral("RAPPORT DE CAISSE")));
    // The export starts, then its window closes before the worker can finish; `s` must not be used
    // after this.
    whileWorkerHeld(exporter, [this] { closeWindow(); });
    QTest::qWait(50);
    // The one share is the earlier export's. The short wait before it leaves a late result the
    // time to arrive.
    EXPECT_EQ(shares->of(QStringLiteral("share")).size(), 1);
}

// The desk's detail and payment sheets take the desk's look.
TEST_F(EcoleCollecteScreenTest, TheDesksSheetsFollowTheLook) {
    // Part of the fee is paid, so both sheets have a balance to show: 80000 of the 100000.
    due(pupil, minerval, 100000, 20000);
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        auto* s = openScreen<ReceptionScreen>(QStringLiteral("/ecole_reception"), QSize(look.width, 900));
        ASSERT_TRUE(s);
        BottomSheet* detail = s->ouvrirDetail(s->visibleRow(0));
        ASSERT_TRUE(detail);
        QTest::qWait(300); // the sheet slides in
        // Measured in the window and not on the panel alone, so that what lies behind the sheet
        // counts as the user sees it.
        Lecture l = lectureDe(s->window(), detail->panel());
        EXPECT_EQ(l.surface < 128, s->usesDarkPalette()) << "detail " << l.surface;
        EXPECT_GT(l.ecart, 120);
        shot(s, QStringLiteral("Reception_detail_") + QString::fromLatin1(look.name));
        detail->dismiss();
        // The detail slides out before the payment sheet opens, or it could still be in the pixels
        // measured next.
        QTest::qWait(300);

        RecordFormSheet* pay = s->ouvrirPaiement(s->visibleRow(0));
        ASSERT_TRUE(pay);
        QTest::qWait(300);
        l = lectureDe(s->window(), pay->form());
        EXPECT_EQ(l.surface < 128, s->usesDarkPalette()) << "payment " << l.surface;
        EXPECT_GT(l.ecart, 120);
        // The label is measured on its own: on the whole sheet, any other dark or bright text
        // could reach the contrast expected.
        const Lecture solde = lectureDe(s->window(), pay->form()->findChild<QLabel*>(QStringLiteral("soldeTotal")));
        EXPECT_GT(solde.ecart, 120) << "the balance reads on the sheet";
        shot(s, QStringLiteral("Reception_pay_sheet_") + QString::fromLatin1(look.name));
        pay->close();
        closeWindow();
    }
}

// The summary is a card of its own palette, labels at the left and figures at the right, in the
// dark look and the light one, wide and narrow.
TEST_F(EcoleCollecteScreenTest, CashReportSummaryReadsInBothLooks) {
    queue(minerval, 150000);
    insert("depenses", {{"motif", "Craie"}, {"categorie", "Fournitures"}, {"montant", 200}, {"devise", "FC"},
                        {"date_depense", "2025-03-07T18:00:00.000"}, {"numero_bon", "B-1"}, {"created_by", 7}});
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"), QSize(look.width, 900));
        ASSERT_TRUE(s);
        QWidget* card = s->summaryCard();
        ASSERT_TRUE(card->isVisible());
        // As it stands on the page: the dark card is a light veil over the page's own surface.
        const Lecture l = lectureDe(s->window(), card);
        EXPECT_EQ(l.surface < 128, s->usesDarkPalette()) << "the card's own surface: " << l.surface;
        EXPECT_GT(l.ecart, 120) << "its text stands out";
        // A label must start in the card's left quarter and its figure end in the right one: on a
        // card 400 pixels wide, before 100 and after 300.
        for (const char* nom : {"resumeEncaisse", "resumePaiements", "resumeDepenses", "resumeNet"}) {
            auto* figure = card->findChild<QLabel*>(QString::fromLatin1(nom));
            auto* libelle = card->findChild<QLabel*>(QString::fromLatin1(nom) + QStringLiteral("Libelle"));
            ASSERT_TRUE(figure && libelle) << nom;
            EXPECT_LT(libelle->geometry().left(), card->width() / 4) << nom;
            EXPECT_GT(figure->geometry().right(), card->width() * 3 / 4) << nom;
            // Two heights overlap when each starts before the other ends. A label from 10 to 30
            // and a figure from 14 to 44 pass, as 14 <= 30 and 10 <= 44; a figure starting at 40
            // would be on another row and fail.
            EXPECT_EQ(figure->y() <= libelle->y() + libelle->height() && libelle->y() <= figure->y() + figure->height(), true)
                << nom << ": on the label's row";
        }
        // The net amount is the line to read first, so its label is larger than those of the
        // figures it is made from.
        EXPECT_GT(QFontInfo(card->findChild<QLabel*>(QStringLiteral("resumeNetLibelle"))->font()).pixelSize(),
                  QFontInfo(card->findChild<QLabel*>(QStringLiteral("resumeEncaisseLibelle"))->font()).pixelSize());
        shot(s, QStringLiteral("Rapport_caisse_") + QString::fromLatin1(look.name));
    }
}

// Goes through the ways an export or the screen itself says no: nothing to export, a share that
// fails, and a user without the right.
TEST_F(EcoleCollecteScreenTest, CashReportWithNothingToExportAndItsRefusal) {
    auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"), QSize(600, 800));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune opération sur cette période"));
    // With no operation the warning is there as soon as the call returns, so nothing is waited
    // for, unlike the export further down.
    s->_exporterPdf();
    EXPECT_EQ(lastSnack(), vm::kAucuneOperationAExporter);
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    shot(s, QStringLiteral("Rapport_caisse_narrow"));
    closeWindow();

    prefs().setBool(QStringLiteral("dashboard_dark_mode"), false);
    shares->shareError = QStringLiteral("partage refusé");
    // Without an operation the export would stop at the warning above and never reach the failing
    // share.
    queue(minerval, 10);
    s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    shot(s, QStringLiteral("Rapport_caisse_light"));
    // Emptied so that the wait below ends on the export's own message and not on one left from
    // before.
    SnackBar::clearRecent();
    s->_exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }, 10s));
    EXPECT_EQ(lastSnack(), QStringLiteral("Erreur lors de la génération du PDF : partage refusé"));
    closeWindow();

    // A manager with none of the extra rights: the report is refused.
    Json user = userJson(7, 1, 3, QStringLiteral("manager"));
    storeSession(1, user);
    s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    EXPECT_TRUE(s->isRefusalShown());
}

// The local part of the report is read on a worker thread: the loading page shows while it waits;
// a period chosen during the read is the one shown; closed during its read, the screen takes
// nothing and opens again as usual.
TEST_F(EcoleCollecteScreenTest, CashReportReadsOnTheWorkerAndShowsTheLatestPeriod) {
    queue(minerval, 100);
    // Four days before the clock's date, so outside the report's opening period of one day; it
    // counts only once the period is widened.
    queue(minerval, 40, "CDF", "REC-3", "2025-03-03T09:00:00.000");
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    {
        WorkerGate gate;
        auto* s = openHeld<RapportCaisseScreen>(*this, QStringLiteral("/ecole_rapport_caisse"));
        ASSERT_TRUE(s);
        // The ping shows that the load has begun. The page must still be loading after it, as the
        // local read is held.
        ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("ping.php")) > 0; }));
        QTest::qWait(150);
        EXPECT_TRUE(s->isLoading());
        // Chosen while the first read is held. The wider period has both payments, 100 and 40, for
        // a total of 140; if the first read had the last word, it would show one payment and 100.
        s->setPeriod({QDate(2025, 3, 1), QDate(2025, 3, 7)});
        QTest::qWait(150);
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        EXPECT_EQ(s->totauxAffiches().paiements, 2);
        EXPECT_DOUBLE_EQ(s->totauxAffiches().encaisseFc, 140);

        gate.hold();
        s->reload();
        QTest::qWait(150);
        closeWindow();
        gate.release();
        // Once no thread is active, the abandoned read has ended; the wait after it runs the event
        // loop, so that an answer meant for the closed screen would be delivered now, within this
        // case.
        ASSERT_TRUE(waitUntil([&] { return worker_read::pool().activeThreadCount() == 0; }));
        QTest::qWait(50);
    }
    auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    ASSERT_TRUE(s);
    // A new screen starts again from the single day: the wider period went with the screen that
    // was closed.
    EXPECT_EQ(s->totauxAffiches().paiements, 1);
}

// The report's cards are made on the worker under the filter its load began with; a filter chosen
// while the read runs is the one the cards follow.
TEST_F(EcoleCollecteScreenTest, CashReportFilterChosenDuringTheReadIsTheOneShown) {
    // One payment for the fee and one general, so that a filter on the fee has something to leave
    // out.
    queue(minerval, 100);
    queue(std::nullopt, 40, "CDF", "REC-2");
    server().reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    auto* s = openScreen<RapportCaisseScreen>(QStringLiteral("/ecole_rapport_caisse"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(titles(s).contains(QStringLiteral("Paiement général")));
    {
        WorkerGate gate;
        // The read starts here, with no filter chosen yet; the fee is picked below while the
        // worker is still held.
        s->reload();
        QTest::qWait(50);
        ASSERT_TRUE(s->isLoading());
        // The choice stores fee ids as text, hence the number turned into a string for the search.
        s->fraisChoice()->setCurrentIndex(s->fraisChoice()->findData(QString::number(minerval)));
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
    }
    EXPECT_EQ(s->filtre().frais, minerval);
    EXPECT_TRUE(titles(s).contains(QStringLiteral("Minerval")));
    // This card was there before the reload. Seeing it again would mean that the cards follow the
    // filter the read began with.
    EXPECT_FALSE(titles(s).contains(QStringLiteral("Paiement général")));
    EXPECT_EQ(s->totauxAffiches().paiements, 2); // the totals are the period's, whatever the filter
}

} // namespace
} // namespace kesoru::test
