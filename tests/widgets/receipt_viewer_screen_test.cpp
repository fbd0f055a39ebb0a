/*
 * Checks the share and print actions of a receipt screen, which build a PDF on demand and hand it
 * to the print and share service. The fixture installs a fake service that records its calls, and
 * openViewer() shows a screen with the builder a test chooses. slowBuilder() keeps a build running
 * long enough for a second press to arrive during it. Share and print each have their own busy
 * flag, and tests wait for it to drop, or for the recorded call, before reading results.
 */
#include "widgets/receipt_viewer_screen.h"

#include "support/fake_print_share.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTimer>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class ReceiptViewerTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto fake = std::make_unique<FakePrintShare>();
        // Ownership moves away on the next line, so the raw pointer is taken first. It may be used
        // only while this fake stays installed.
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
    }
    void TearDown() override {
        ScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
    }

    ReceiptViewerScreen* openViewer(std::function<QCoro::Task<QByteArray>()> build) {
        auto* screen = new ReceiptViewerScreen(QStringLiteral("Reçu"), new QLabel(QStringLiteral("Aperçu du reçu")),
                                               std::move(build), QStringLiteral("recu_R-1.pdf"));
        open(screen, QStringLiteral("/recu"));
        return screen;
    }

    // A builder that takes a while, counting its calls.
    std::function<QCoro::Task<QByteArray>()> slowBuilder(int* builds, std::chrono::milliseconds wait = 200ms) {
        // The captures live in the closure, not in the coroutine frame. The counter is touched
        // before the first suspension, so it has to be alive when a build starts, not when it
        // ends.
        return [builds, wait]() -> QCoro::Task<QByteArray> {
            ++*builds;
            co_await QCoro::sleepFor(wait);
            co_return QByteArray("%PDF-1.4 reçu");
        };
    }

    FakePrintShare* share = nullptr;
};

TEST_F(ReceiptViewerTest, ScreenShowsThePreviewAndItsActions) {
    int builds = 0;
    ReceiptViewerScreen* screen = openViewer(slowBuilder(&builds, 0ms));
    EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Aperçu du reçu")));
    EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Reçu")));
    EXPECT_EQ(screen->shareButton()->toolTip(), QStringLiteral("Partager (PDF)"));
    EXPECT_EQ(screen->printButton()->toolTip(), QStringLiteral("Imprimer (choix de l'imprimante)"));
    EXPECT_EQ(screen->shareFab()->text(), QStringLiteral("Partager"));
}

TEST_F(ReceiptViewerTest, TwoQuickSharePressesBuildOnce) {
    int builds = 0;
    ReceiptViewerScreen* screen = openViewer(slowBuilder(&builds));
    click(screen->shareButton());
    EXPECT_TRUE(screen->isSharing());
    EXPECT_FALSE(screen->shareButton()->isEnabled());
    EXPECT_FALSE(screen->shareFab()->isEnabled());
    // Both share buttons start the same action, so this press on the second one, while the first
    // build sleeps, must not start another.
    click(screen->shareFab());
    ASSERT_TRUE(waitUntil([&] { return !screen->isSharing(); }));
    EXPECT_EQ(builds, 1);
    // Checked with ASSERT because the next lines index the first recorded call.
    ASSERT_EQ(share->of(QStringLiteral("share")).size(), 1);
    EXPECT_EQ(share->calls[0].name, QStringLiteral("recu_R-1.pdf"));
    EXPECT_EQ(share->calls[0].pdf, QByteArray("%PDF-1.4 reçu"));
    EXPECT_TRUE(screen->shareButton()->isEnabled());

    // Every action builds the document again.
    click(screen->shareButton());
    ASSERT_TRUE(waitUntil([&] { return share->of(QStringLiteral("share")).size() == 2; }));
    EXPECT_EQ(builds, 2);
}

TEST_F(ReceiptViewerTest, PrintDuringAShareProceeds) {
    int builds = 0;
    ReceiptViewerScreen* screen = openViewer(slowBuilder(&builds));
    click(screen->shareButton());
    click(screen->printButton());
    // The share is still inside its 200 ms build when print is pressed. Neither action blocks the
    // other or borrows its document, hence two builds, one print and one share.
    EXPECT_TRUE(screen->isSharing());
    EXPECT_TRUE(screen->isPrinting());
    EXPECT_FALSE(screen->printButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen->isSharing() && !screen->isPrinting(); }));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(share->of(QStringLiteral("print")).size(), 1);
    EXPECT_EQ(share->of(QStringLiteral("share")).size(), 1);
    EXPECT_EQ(share->of(QStringLiteral("print"))[0].name, QStringLiteral("recu_R-1.pdf"));
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(ReceiptViewerTest, FailuresShowTheirMessageAndEnableTheButtonAgain) {
    ReceiptViewerScreen* screen = openViewer([]() -> QCoro::Task<QByteArray> {
        // The co_return below is never reached, but it makes this lambda a coroutine. The
        // exception is therefore kept in the task and rethrown where the screen awaits it, instead
        // of leaving the call itself.
        throw std::runtime_error("police absente");
        co_return QByteArray();
    });
    click(screen->shareButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->isSharing(); }));
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur lors de la génération du PDF : police absente"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_TRUE(screen->shareButton()->isEnabled());
    // The build failed, so nothing may reach the service.
    EXPECT_TRUE(share->calls.isEmpty());

    click(screen->printButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->isPrinting(); }));
    // The builder's error text is the same as for sharing; only the prefix tells which action
    // failed.
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur lors de l'impression : police absente"));
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(ReceiptViewerTest, ClosingDuringAShareLetsItFinishQuietly) {
    int builds = 0;
    ReceiptViewerScreen* screen = openViewer(slowBuilder(&builds));
    click(screen->shareButton());
    closeWindow();
    // A fixed wait replaces polling the busy flag, since the screen may be gone with its window.
    // 350 ms outlasts the 200 ms build and leaves time for the share call.
    QTest::qWait(350);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(share->of(QStringLiteral("share")).size(), 1) << "the action finishes";
}

} // namespace
