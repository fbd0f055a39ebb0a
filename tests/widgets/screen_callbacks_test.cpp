/*
 * Checks that asynchronous results and dialog answers reach a screen or sheet only while it is
 * still there to take them. Short coroutines finish after 30 ms, and some loop rounds close or
 * delete the receiver inside that gap. The tests then let the event loop turn and read local
 * variables which the callbacks fill by reference. Those locals must therefore outlive the work,
 * which is why a round waits for it before ending.
 */
#include "widgets/sheet_run.h"

#include "widgets/dialog_wait.h"
#include "widgets/screen_run.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Suspends before giving its value, so the caller gets control back first and can close the
// receiver while the work is pending.
QCoro::Task<int> later(int value) {
    co_await QCoro::sleepFor(30ms);
    co_return value;
}

QCoro::Task<void> pause() { co_await QCoro::sleepFor(30ms); }

// `why` is taken by value so that the coroutine frame owns the text across the suspension. The
// throw comes after the resume, so it travels through the task and not to the caller that started
// it.
QCoro::Task<int> failingLater(QString why) {
    co_await QCoro::sleepFor(30ms);
    throw std::runtime_error(why.toStdString());
}

class ScreenCallbacksTest : public ScreenTest {
protected:
    KesoruScreen* openScreen() {
        auto* screen = new KesoruScreen;
        open(screen, QStringLiteral("/probe"));
        return screen;
    }
};

// A dialog's answer reaches its screen only while the screen is on the navigator, whether the
// screen was only closed or already deleted when the answer comes.
TEST_F(ScreenCallbacksTest, AWhileMountedCallbackRunsOnlyWhileItsScreenIsMounted) {
    for (const char* state : {"mounted", "closed", "deleted"}) {
        SCOPED_TRACE(state);
        KesoruScreen* screen = openScreen();
        int calls = 0;
        QString got;
        auto callback = whileMounted(screen, [&](QString text, int n) {
            ++calls;
            got = text + QString::number(n);
        });
        // QLatin1String compares the characters; `==` on two `const char*` would compare
        // addresses.
        if (QLatin1String(state) == QLatin1String("closed")) screen->closeScreen();
        if (QLatin1String(state) == QLatin1String("deleted")) {
            (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
            // Deferred deletion normally waits for the event loop. Sending these events by hand
            // destroys the replaced screen now, so `screen` dangles when the callback is called.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        callback(QStringLiteral("Riz "), 3);
        const bool mounted = QLatin1String(state) == QLatin1String("mounted");
        EXPECT_EQ(calls, mounted ? 1 : 0);
        EXPECT_EQ(got, mounted ? QStringLiteral("Riz 3") : QString());
    }
}

TEST_F(ScreenCallbacksTest, ASheetsRunReachesItOnlyWhileItIsOpen) {
    KesoruScreen* screen = openScreen();
    for (const char* state : {"open", "finished", "deleted"}) {
        SCOPED_TRACE(state);
        auto* sheet = new BottomSheet(screen);
        // The QPointer turns null when the sheet is destroyed, so it can still be asked once the
        // raw pointer dangles.
        QPointer<BottomSheet> watch(sheet);
        sheet->open();
        int got = 0;
        runInSheet(sheet, later(7), QStringLiteral("Erreur : "), [&, sheet](int v) {
            got = v;
            sheet->setTitle(QStringLiteral("Reçu"));
        });
        if (QLatin1String(state) == QLatin1String("finished")) sheet->finish(0);
        if (QLatin1String(state) == QLatin1String("deleted")) delete sheet;
        // Four times the 30 ms of `later`, so a `got` still at 0 means the result was dropped, not
        // that it is late.
        QTest::qWait(120);
        const bool open = QLatin1String(state) == QLatin1String("open");
        EXPECT_EQ(got, open ? 7 : 0);
        if (open) {
            EXPECT_EQ(sheet->title(), QStringLiteral("Reçu"));
            sheet->dismiss();
        }
        // Flushes the deletion of a sheet that was finished or dismissed; in the "deleted" round
        // `watch` is already null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(watch);
    }
    // A result dropped because its sheet has gone is no error to report to the user.
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

TEST_F(ScreenCallbacksTest, ASheetsFailureIsShownWhileItIsOpenAndOnlyLoggedAfter) {
    KesoruScreen* screen = openScreen();
    for (const bool stillOpen : {true, false}) {
        SCOPED_TRACE(stillOpen ? "open" : "closed");
        // The recent messages outlive a round. Without this, the message of the "open" round would
        // fail the emptiness check of the "closed" one.
        SnackBar::clearRecent();
        auto* sheet = new BottomSheet(screen);
        sheet->open();
        bool reached = false;
        runInSheet(sheet, failingLater(QStringLiteral("serveur injoignable")), QStringLiteral("Erreur : "),
                   [&](int) { reached = true; });
        if (!stillOpen) sheet->dismiss();
        QTest::qWait(120);
        EXPECT_FALSE(reached);
        EXPECT_TRUE(logs.contains(QStringLiteral("Erreur : serveur injoignable")));
        if (stillOpen) {
            // Stops the test here on an empty list, since `last()` needs at least one element.
            ASSERT_FALSE(SnackBar::recent().isEmpty());
            EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur : serveur injoignable"));
            sheet->dismiss();
        } else {
            EXPECT_TRUE(SnackBar::recent().isEmpty());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The sheet's work reaches it while it is open; closed meanwhile, neither `done` nor `after`
// runs, and the screen goes on.
TEST_F(ScreenCallbacksTest, TheWorkOfASheetClosedMeanwhileReachesNothing) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "sheet closed" : "sheet open");
        KesoruScreen* screen = openScreen();
        auto* sheet = new QDialog(screen);
        sheet->open();
        int got = 0, voids = 0, afters = 0;
        // Both kinds of task run side by side on one sheet, one with a value and one without. Each
        // adds one to `afters`, which gives 2 when the sheet stays open.
        runFor(*screen, sheet, later(5), QStringLiteral("Erreur : "), [&](int v) { got = v; }, [&] { ++afters; });
        runFor(*screen, sheet, pause(), QStringLiteral("Erreur : "), [&] { ++voids; }, [&] { ++afters; });
        if (closeFirst) delete sheet;
        // The tasks are counted on the screen, so the wait also ends when the sheet they served
        // was deleted.
        ASSERT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }));
        EXPECT_EQ(got, closeFirst ? 0 : 5);
        EXPECT_EQ(voids, closeFirst ? 0 : 1);
        EXPECT_EQ(afters, closeFirst ? 0 : 2);
        EXPECT_TRUE(SnackBar::recent().isEmpty());
        int again = 0;
        // The same screen must still deliver new work after losing a sheet: 7 arrives in both
        // rounds.
        screen->run(later(7), QString(), [&](int v) { again = v; });
        EXPECT_TRUE(waitUntil([&] { return again == 7; }));
    }
}

// What every dialog and sheet answers through: the first answer counts, the waiter resumes from
// the event loop and never inside `complete` (the dialog may be in the middle of being destroyed),
// and an answer given before anyone waits ends the wait at once.
TEST_F(ScreenCallbacksTest, ADialogAnswerCountsOnceAndResumesFromTheEventLoop) {
    using Answer = DialogAnswer<std::optional<int>>;
    // The outer optional tells whether the waiter has resumed, the inner one whether the answer
    // held a value.
    std::optional<std::optional<int>> got;
    // A QCoro task starts at once and runs to its first suspension, and dropping the returned task
    // does not cancel it. The lambda must outlive the coroutine, which reads `got` through its
    // capture.
    auto waiting = [&](std::shared_ptr<Answer> answer) -> QCoro::Task<void> {
        QCoro::Task<std::optional<int>> answering = Answer::wait(std::move(answer));
        got = co_await answering;
    };
    auto answer = std::make_shared<Answer>();
    (void)waiting(answer);
    EXPECT_FALSE(got);
    answer->complete(4);
    EXPECT_FALSE(got) << "resumed inside complete";
    answer->complete(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::optional<int>(4));
    EXPECT_EQ(answer->value(), std::optional<int>(4));

    auto early = std::make_shared<Answer>();
    early->complete(std::nullopt);
    // Must come before the wait, which fills `got` during the call itself.
    got.reset();
    (void)waiting(early);
    ASSERT_TRUE(got) << "no wait for an answer already given";
    EXPECT_EQ(*got, std::nullopt);
}

// Awaited dialogs end with their answer, or rejected when their parent took them away.
TEST_F(ScreenCallbacksTest, AnAwaitedDialogEndsAnsweredOrTakenAway) {
    for (const bool parentGoes : {false, true}) {
        SCOPED_TRACE(parentGoes ? "parent deleted" : "accepted");
        auto* parent = new QWidget;
        auto* dialog = new QDialog(parent);
        std::optional<int> result;
        auto waiting = [&]() -> QCoro::Task<void> {
            auto answer = openAndWait(dialog);
            result = co_await answer;
        };
        (void)waiting();
        ASSERT_TRUE(dialog->isVisible());
        // Deleting the parent deletes the dialog with it, so `dialog` may not be used after this
        // in that round.
        if (parentGoes) delete parent;
        else dialog->accept();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, parentGoes ? int(QDialog::Rejected) : int(QDialog::Accepted));
        if (!parentGoes) delete parent;
    }
}

} // namespace
