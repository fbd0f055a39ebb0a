/*
 * Drives snack bars and modal dialogs in a real test window and checks what the user sees and what
 * the caller gets back. Snack bars are looked up through the window, not through the page that
 * asked for them, so they can be followed after that page has gone. A dialog question gives a
 * task: the test first acts on the open dialog, then runs the task to read the answer, with a time
 * limit so that a lost answer cannot hang the run.
 */
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class SharedWidgetsTest : public ScreenTest {
protected:
    QWidget* page() {
        auto* p = new QWidget;
        open(p, QStringLiteral("/page"), QSize(900, 600));
        return p;
    }
};

TEST_F(SharedWidgetsTest, SnackBarsShowInTheirColourAndTheNewestReplacesTheOther) {
    QWidget* p = page();
    for (const auto& [kind, colour] : {std::pair{SnackBarKind::Success, QColor(0x16, 0xA3, 0x4A)},
                                       std::pair{SnackBarKind::Warning, QColor(0xEA, 0x7A, 0x0C)},
                                       std::pair{SnackBarKind::Error, QColor(0xDC, 0x26, 0x26)}}) {
        SnackBar* bar = SnackBar::showMessage(p, QStringLiteral("Données effacées, redémarrez l'app"), kind, 3s);
        // Lets the event loop show and lay out the bar before its position and pixels are read.
        QTest::qWait(20);
        ASSERT_EQ(SnackBar::current(window()), bar);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->kind(), kind);
        EXPECT_EQ(bar->duration(), 3000ms);
        EXPECT_TRUE(findLabel(bar, QStringLiteral("Données effacées, redémarrez l'app")));
        // What the user sees: the strip's own colour, near its left edge.
        EXPECT_EQ(bar->grab().toImage().pixelColor(6, bar->height() / 2), colour);
        EXPECT_GT(bar->geometry().top(), window()->height() / 2) << "at the bottom of the window";
    }
    // The search covers the whole widget tree, so a replaced bar that was merely hidden would
    // still be counted.
    EXPECT_EQ(window()->findChildren<SnackBar*>().size(), 1) << "the earlier ones are gone";
    EXPECT_EQ(SnackBar::recent().size(), 3);
}

TEST_F(SharedWidgetsTest, ASnackBarOutlivesTheScreenThatAskedForItThenGoes) {
    QWidget* p = page();
    SnackBar::showMessage(p, QStringLiteral("✅ Connexion réussie"), SnackBarKind::Success, 300ms);
    (void)navigator()->pushReplacementNamed(QStringLiteral("/dashboard"));
    // Destroys the replaced page now, while the 300 ms of the bar are still running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(SnackBar::current(window()));
    EXPECT_EQ(SnackBar::current(window())->text(), QStringLiteral("✅ Connexion réussie"));
    // The 2 s are only an upper limit; the wait ends as soon as the window has no current bar.
    EXPECT_TRUE(waitUntil([&] { return SnackBar::current(window()) == nullptr; }, 2s));
}

TEST_F(SharedWidgetsTest, ADialogAnswersWithThePressedButton) {
    QWidget* p = page();
    KesoruDialogContent content{.title = QStringLiteral("Effacer les données locales ?"),
                                .text = QStringLiteral("Texte"),
                                .buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Effacer"), KesoruDialogButton::Style::Destructive}}};
    auto answer = KesoruDialog::ask(p, content);
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isModal());
    click(d->button(QStringLiteral("Effacer")));
    // The answer is the position in `buttons`, counted from 0: "Annuler" is 0 and "Effacer" is 1.
    EXPECT_EQ(runTask(std::move(answer), 2s), 1);

    // Escape answers "none" when the dialog may be dismissed.
    auto dismissed = KesoruDialog::ask(p, content);
    d = waitForDialog();
    ASSERT_TRUE(d);
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(dismissed), 2s), -1);
    EXPECT_TRUE(waitUntil([] { return KesoruDialog::openDialogs().isEmpty(); }));
}

TEST_F(SharedWidgetsTest, ADialogGoneWithItsScreenStillEndsTheWait) {
    QWidget* p = page();
    auto answer = KesoruDialog::ask(p, {.title = QStringLiteral("?"), .text = QString(), .buttons = {{QStringLiteral("OK")}},
                                        .dismissible = false});
    ASSERT_TRUE(waitForDialog());
    // The dialog is not dismissible and no button is pressed, so the -1 has to come from the
    // window going away.
    closeWindow();
    EXPECT_EQ(runTask(std::move(answer), 2s), -1);
}

} // namespace
