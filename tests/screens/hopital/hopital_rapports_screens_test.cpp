/*
 * Checks the period report that four hospital desks offer, from the request to the PDF page or the
 * error message. One table, reports(), pairs each route with its texts and with a call to its
 * screen's rapport(), so most tests are a loop over that table. The usual path is: open the
 * screen, hold the worker with a WorkerGate, ask for the report, look at the busy screen, release
 * the gate and wait for the PDF page. The gate must be in place before the report is asked,
 * otherwise the busy state may already be over when it is looked at.
 */
#include "screens/hopital/hopital_screen_fixture.h"

#include "screens/contrast_probe.h"

#include "screens/hopital/consultations_screen.h"
#include "screens/hopital/facturation_screen.h"
#include "screens/hopital/fiches_screen.h"
#include "screens/hopital/hospitalisations_screen.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "utils/pdf_helpers.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/pdf_preview.h"
#include "widgets/snack_bar.h"

#include <QListView>
#include <QToolButton>

#include <functional>
#include <vector>

namespace kesoru::test {
namespace {

using Ask = std::function<void(ModuleListScreen*, QDate, QDate)>;

// The cast is unchecked, so each row of reports() must name the very class that its route opens. A
// wrong pairing would still compile and then call rapport() on an object of another type.
template <class S>
Ask asked() {
    return [](ModuleListScreen* s, QDate from, QDate to) { static_cast<S*>(s)->rapport(from, to); };
}

// The period report of each desk: where it is asked, what its page and its file are called, the
// heading it opens with and the text of its failure.
struct Report {
    // Read as Latin-1, so it has to stay plain ASCII; the title, heading and failure are read as
    // UTF-8 and may carry accents.
    const char* route;
    const char* title;
    // Only the beginning of the file name: the tests append the two dates, so
    // "rapport_consultations_" becomes "rapport_consultations_2025-03-01_2025-03-31.pdf".
    const char* file;
    const char* heading;
    // Only the start of the message is compared, since the cause follows it. Two wordings are in
    // use, so a desk's text can't be assumed from another's.
    const char* failure;
    Ask ask;
};

const std::vector<Report>& reports() {
    static const std::vector<Report> all = {
        {"/hopital_fiches", "Rapport des fiches", "rapport_fiches_consultation_", "RAPPORT DES FICHES DE CONSULTATION",
         "Erreur lors de la génération du PDF : ", asked<HopitalFichesScreen>()},
        {"/hopital_consultations", "Rapport des consultations", "rapport_consultations_", "RAPPORT DES CONSULTATIONS",
         "Erreur lors de la génération du PDF : ", asked<HopitalConsultationsScreen>()},
        {"/hopital_hospitalisations", "Rapport des hospitalisations", "rapport_hospitalisations_",
         "RAPPORT DES HOSPITALISATIONS", "Erreur : ", asked<HopitalHospitalisationsScreen>()},
        {"/hopital_facturation", "Rapport de facturation", "rapport_facturation_", "RAPPORT DE FACTURATION - HOPITAL",
         "Erreur : ", asked<HopitalFacturationScreen>()},
    };
    return all;
}

// The fixture's rows are dated 7 March, well inside the period, so these tests say nothing about
// rows that fall on its first or last day.
const QDate kMarch1(2025, 3, 1), kMarch31(2025, 3, 31);

// One patient with a card, a consultation, a stay and an invoice of March 2025: each report lists him.
class HopitalRapportsScreenTest : public HopitalScreenTest {
protected:
    // Parents go in before their children because each later row uses the local id returned by an
    // earlier add(): the patient before his card, the card before the consultation, the room
    // before its bed, and all of them before the stay.
    void SetUp() override {
        HopitalScreenTest::SetUp();
        const int64_t patient = add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}}, "41");
        const int64_t fiche = add("fiches_consultation", {{"patient_id", patient}, {"montant", 5000}, {"statut", "utilisee"},
                                                          {"date_achat", "2025-03-07"}}, "71");
        add("consultations", {{"patient_id", patient}, {"fiche_id", fiche}, {"date_consultation", "2025-03-07"}});
        const int64_t service = add("hopital_services", {{"nom", "Maternité"}}, "21");
        const int64_t room = add("hopital_chambres", {{"numero", "12"}}, "31");
        const int64_t bed = add("hopital_lits", {{"chambre_id", room}, {"numero", "1"}, {"statut", "occupe"}}, "51");
        add("hospitalisations", {{"patient_id", patient}, {"service_id", service}, {"chambre_id", room}, {"lit_id", bed},
                                 {"date_entree", "2025-03-07"}, {"statut", "en_cours"}});
        add("factures_patient", {{"patient_id", patient}, {"devise", "CDF"}, {"montant_total", 5000}, {"montant_patient", 5000},
                                 {"montant_paye", 0}, {"statut", "impayee"}, {"date_facture", "2025-03-07"}});
    }
    // The font folder is shared by the whole process and one test points it at a folder that
    // doesn't exist. Restoring it here, and not at the end of that test, also covers a run stopped
    // halfway by a failed ASSERT.
    void TearDown() override {
        PdfFonts::setAssetFolder(QStringLiteral(":/assets/fonts"));
        PdfFonts::resetCache();
        HopitalScreenTest::TearDown();
    }
    ModuleListScreen* open(const Report& r) { return openScreen<ModuleListScreen>(QString::fromLatin1(r.route)); }
    // Null while any other kind of page is in front, which lets the waits below use it as their
    // condition.
    PdfViewerScreen* pdfShown() { return qobject_cast<PdfViewerScreen*>(navigator()->currentPage()); }
    // isVisibleTo(s) asks whether the view would show if the screen did. It therefore still holds
    // when the PDF page covers the screen, where isVisible() would not.
    static bool listShown(ModuleListScreen* s) { return !s->isLoading() && s->view()->isVisibleTo(s); }
    static void workerIdle() {
        EXPECT_TRUE(waitUntil([] { return worker_read::pool().activeThreadCount() == 0; }));
    }
};

// While the report is laid out the list stays in view and the menu, where it was asked, is busy.
TEST_F(HopitalRapportsScreenTest, TheReportIsLaidOutOnTheWorkerWhileTheScreenIsBusy) {
    for (const Report& r : reports()) {
        SCOPED_TRACE(r.route);
        ModuleListScreen* s = open(r);
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->menuButton()->isEnabled());
        {
            // The gate lives in its own block so that it is gone before the next desk is opened.
            WorkerGate gate;
            r.ask(s, kMarch1, kMarch31);
            // Runs the event loop for a while: a report that escaped the gate would have time to
            // show its page and fail the checks that follow.
            QTest::qWait(50);
            EXPECT_TRUE(listShown(s)) << "the list, not a loading page";
            EXPECT_TRUE(s->isBusy());
            EXPECT_FALSE(s->menuButton()->isEnabled());
            EXPECT_EQ(s->menuButton()->text(), QStringLiteral("…"));
            EXPECT_EQ(navigator()->currentPage(), s);
            gate.release();
            ASSERT_TRUE(waitUntil([&] { return pdfShown() != nullptr; }));
        }
        PdfViewerScreen* pdf = pdfShown();
        EXPECT_EQ(pdf->titleBar()->title(), QString::fromUtf8(r.title));
        EXPECT_EQ(pdf->preview()->shareName(), QString::fromLatin1(r.file) + QStringLiteral("2025-03-01_2025-03-31.pdf"));
        // The text is read back from the finished bytes, so the checks cover what the document
        // really contains and not what was handed to the layout.
        const QString text = readPdf(pdf->preview()->bytes()).text();
        EXPECT_TRUE(text.contains(QString::fromUtf8(r.heading))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Periode du 2025-03-01 au 2025-03-31"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Kabila"))) << text.toStdString();
        EXPECT_TRUE(listShown(s));
        EXPECT_TRUE(s->menuButton()->isEnabled());
        EXPECT_TRUE(s->menuButton()->text().isEmpty());
        settle(s);
        closeWindow();
    }
}

// The busy menu is seen in every look: its "…" stands out from the bar, wide and narrow.
TEST_F(HopitalRapportsScreenTest, TheBusyMenuReadsInEveryLook) {
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"), QSize(look.width, 800));
        ASSERT_TRUE(s);
        QToolButton* menu = s->menuButton();
        // Measured before the report is asked, as the reference for the colour behind the busy
        // menu.
        const Lecture idle = lectureDe(s, menu);
        {
            WorkerGate gate;
            s->rapport(kMarch1, kMarch31);
            QTest::qWait(50);
            ASSERT_TRUE(s->isBusy());
            const Lecture busy = lectureDe(s, menu);
            EXPECT_EQ(busy.surface, idle.surface) << "the bar's own colour behind it";
            EXPECT_GT(busy.ecart, 120) << "surface " << busy.surface;
            EXPECT_TRUE(menu->isVisibleTo(s));
            // Maps the menu's right edge into the screen's coordinates; in a narrow window a wider
            // busy text could push it past the border.
            EXPECT_LE(menu->mapTo(s, QPoint(menu->width(), 0)).x(), s->width()) << "within the window";
            hshot(s, QStringLiteral("Rapport_occupe_") + QString::fromLatin1(look.name));
            gate.release();
            ASSERT_TRUE(waitUntil([&] { return pdfShown() != nullptr; }));
        }
        settle(s);
        closeWindow();
    }
}

// Asked for January, then for March before the first was laid out: March alone is shown.
TEST_F(HopitalRapportsScreenTest, OnlyTheLatestReportAskedIsShown) {
    for (const Report& r : reports()) {
        SCOPED_TRACE(r.route);
        ModuleListScreen* s = open(r);
        ASSERT_TRUE(s);
        // Taken before either request, so that exactly one more page at the end proves January
        // never got a page of its own, even underneath.
        const int depth = navigator()->depth();
        {
            WorkerGate gate;
            r.ask(s, QDate(2025, 1, 1), QDate(2025, 1, 31));
            QTest::qWait(30);
            r.ask(s, kMarch1, kMarch31);
            QTest::qWait(30);
            EXPECT_TRUE(s->isBusy());
            gate.release();
            ASSERT_TRUE(waitUntil([&] { return pdfShown() != nullptr; }));
            // March being on show doesn't prove that January's work is over. The pool has to be
            // empty, and the short wait below lets a late result reach the screen, before the
            // pages are counted.
            workerIdle();
        }
        settle(s);
        QTest::qWait(50);
        EXPECT_EQ(navigator()->depth(), depth + 1);
        ASSERT_TRUE(pdfShown());
        EXPECT_EQ(pdfShown()->preview()->shareName(), QString::fromLatin1(r.file) + QStringLiteral("2025-03-01_2025-03-31.pdf"));
        EXPECT_TRUE(listShown(s));
        EXPECT_FALSE(s->isBusy()) << "busy until the latest report ended";
        closeWindow();
    }
}

// The window is closed while the report is still held, then the work is let go with no screen to
// receive it. From closeWindow() on, the pointer to the screen must not be used; only the list of
// messages is looked at.
TEST_F(HopitalRapportsScreenTest, AScreenClosedDuringItsReportIsLeftAlone) {
    for (const Report& r : reports()) {
        SCOPED_TRACE(r.route);
        ModuleListScreen* s = open(r);
        ASSERT_TRUE(s);
        SnackBar::clearRecent();
        {
            WorkerGate gate;
            r.ask(s, kMarch1, kMarch31);
            QTest::qWait(30);
            closeWindow();
            gate.release();
            workerIdle();
        }
        QTest::qWait(50);
        EXPECT_FALSE(anySnackOf(SnackBarKind::Error));
    }
}

// Without its fonts no report can be made: the red failure, and the list back.
TEST_F(HopitalRapportsScreenTest, AReportThatCannotBeMadeSaysWhyAndGivesTheListBack) {
    PdfFonts::setAssetFolder(QStringLiteral("/nowhere"));
    // Goes with the change of folder: fonts kept from an earlier test could otherwise still serve
    // the report and it would succeed.
    PdfFonts::resetCache();
    for (const Report& r : reports()) {
        SCOPED_TRACE(r.route);
        ModuleListScreen* s = open(r);
        ASSERT_TRUE(s);
        // Without this, the error left by the previous desk would satisfy the wait at once.
        SnackBar::clearRecent();
        r.ask(s, kMarch1, kMarch31);
        ASSERT_TRUE(waitUntil([] { return anySnackOf(SnackBarKind::Error); }));
        EXPECT_TRUE(lastSnack().startsWith(QString::fromUtf8(r.failure))) << lastSnack().toStdString();
        EXPECT_EQ(navigator()->currentPage(), s);
        EXPECT_TRUE(listShown(s));
        EXPECT_FALSE(s->isBusy());
        EXPECT_TRUE(s->menuButton()->isEnabled());
        settle(s);
        closeWindow();
    }
}

} // namespace
} // namespace kesoru::test
