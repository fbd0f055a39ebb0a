/*
 * Checks the life cycle the base screen gives its subclasses: load on first show, tasks whose
 * results are dropped once the screen is closed, errors turned into a snack bar, timers, theming
 * and read-only mode. ProbeScreen starts a slow request and counts each stage in a Trace owned by
 * the fixture, so the counts can be read after the screen is gone. ThemedScreen records each
 * styling in a list owned by the test. The fake server's delay leaves time to close a screen
 * between its request and the reply.
 */
#include "widgets/form_fields.h"
#include "widgets/kesoru_screen.h"

#include "core/http.h"
#include "core/preferences.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// What the screens of these tests did, kept outside them: a screen may be gone when it is read.
struct Trace {
    int loads = 0;
    int done = 0;
    // Counts the final callback, which follows a task's end whether it succeeded or threw.
    int after = 0;
    int ticks = 0;
};

// The pause makes the exception arrive from the event loop, after run() has returned, as a real
// failure would. `why` is taken by value because the frame outlives the caller's argument.
QCoro::Task<int> failing(QString why) {
    co_await QCoro::sleepFor(10ms);
    throw std::runtime_error(why.toStdString());
}

QCoro::Task<int> answer(int value) {
    co_await QCoro::sleepFor(10ms);
    co_return value;
}

// A screen whose load asks the fake server and writes the reply's status into itself.
class ProbeScreen : public KesoruScreen {
public:
    ProbeScreen(Trace& trace, QString url) : _trace(trace), _url(std::move(url)) {
        _status = new QLabel(this);
        _save = new QPushButton(QStringLiteral("Enregistrer"), this);
        // Registers the button among those that read-only mode hides.
        addEditWidget(_save);
    }
    QLabel* status() const { return _status; }
    QPushButton* save() const { return _save; }

protected:
    // The base calls this on the first show and on reload(). The load is counted before the
    // request starts, so a test can check it without waiting.
    void _charger() override {
        ++_trace.loads;
        // Both callbacks capture `this`, so they depend on run() not calling them once the screen
        // is closed or deleted.
        run(
            http::get(QUrl(_url), 5s), QStringLiteral("Erreur: "),
            [this](http::Response r) {
                ++_trace.done;
                _status->setText(QString::number(r.status));
            },
            [this] { ++_trace.after; });
    }

private:
    Trace& _trace;
    QString _url;
    QLabel* _status;
    QPushButton* _save;
};

// A screen that notes the look each styling was for.
class ThemedScreen : public KesoruScreen {
public:
    explicit ThemedScreen(QList<bool>& styled) : _styled(styled) {}

protected:
    // Notes the palette in force at the moment of styling; the list's length is thus the number of
    // stylings.
    void _applyTheme() override { _styled << usesDarkPalette(); }

private:
    QList<bool>& _styled;
};

class KesoruScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The reply is held for 400 ms: long enough for a test to close the screen while the
        // request is pending.
        server().reply(QStringLiteral("GET"), QStringLiteral("lent.php"), FakeReply::json({{"success", true}}).after(400ms));
    }
    ProbeScreen* openProbe() {
        auto* screen = new ProbeScreen(trace, server().endpointsUrl() + QStringLiteral("lent.php"));
        open(screen, QStringLiteral("/probe"));
        return screen;
    }
    Trace trace;
};

TEST_F(KesoruScreenTest, ItLoadsOnFirstShowAndOnReloadOnly) {
    auto* built = new ProbeScreen(trace, server().endpointsUrl() + QStringLiteral("lent.php"));
    delete built;
    EXPECT_EQ(trace.loads, 0) << "a screen never shown reads nothing";

    ProbeScreen* screen = openProbe();
    // No wait is needed: showing the screen starts the load at once.
    EXPECT_EQ(trace.loads, 1);
    screen->hide();
    screen->show();
    EXPECT_EQ(trace.loads, 1) << "shown again, not loaded again";
    ASSERT_TRUE(waitUntil([&] { return trace.done == 1; }));
    EXPECT_EQ(screen->status()->text(), QStringLiteral("200"));
    EXPECT_EQ(screen->runningTasks(), 0);
    screen->reload();
    EXPECT_EQ(trace.loads, 2);
    // `after` is awaited as well because it runs after `done`, once for each of the two loads.
    ASSERT_TRUE(waitUntil([&] { return trace.done == 2 && trace.after == 2; }));
}

// Closed while the server is still answering, in both states a closed screen can be in when the
// reply comes: already deleted, or closed and not yet deleted.
TEST_F(KesoruScreenTest, AScreenClosedWhileItsTaskWaitsIsNeverTouchedAgain) {
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "closed, still alive");
        // The trace is shared by both passes, so counts from the first would spoil the second.
        trace = {};
        ProbeScreen* screen = openProbe();
        QPointer<ProbeScreen> watch(screen);
        // Closing before the request has reached the server would test a different case. The
        // record is then cleared so that the next pass waits for its own request.
        ASSERT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("lent.php")));
        server().clearRequests();
        if (deleted) {
            (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
            // deleteLater() acts only when its event is delivered; sending it here makes the
            // screen go now, ahead of the reply.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(watch);
        } else {
            // The other state: the object lives on, so a late callback would not crash but would
            // wrongly write into the label.
            screen->closeScreen();
            EXPECT_FALSE(screen->mounted());
        }
        // Longer than the server's 400 ms, so the reply has come by the time the counts are read.
        QTest::qWait(700);
        EXPECT_EQ(trace.done, 0);
        EXPECT_EQ(trace.after, 0);
        if (watch) {
            EXPECT_TRUE(watch->status()->text().isEmpty());
        }
        // Giving up a task because its screen closed is not an error and must not be announced.
        EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
}

TEST_F(KesoruScreenTest, AThrowingTaskShowsTheRedSnackBarAndLeavesTheScreenUsable) {
    ProbeScreen* screen = openProbe();
    // Lets the first load finish, so that the runningTasks() check below concerns the failing task
    // alone.
    ASSERT_TRUE(waitUntil([&] { return trace.done == 1; }));
    int doneCalls = 0;
    bool cleared = false;
    screen->run(failing(QStringLiteral("base verrouillée")), QStringLiteral("Erreur de chargement : "),
                [&](int) { ++doneCalls; }, [&] { cleared = true; });
    // The final callback runs after a failure too, which makes it the place to end a loading
    // state; `done` is skipped.
    ASSERT_TRUE(waitUntil([&] { return cleared; }));
    EXPECT_EQ(doneCalls, 0);
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur de chargement : base verrouillée"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Erreur de chargement : base verrouillée")));
    EXPECT_EQ(screen->runningTasks(), 0);

    // A `done` that throws is reported the same way.
    SnackBar::clearRecent();
    // The old message is cleared first, otherwise the wait below would be met at once. The task
    // itself succeeds with 7 and the exception comes from the callback.
    screen->run(answer(7), QStringLiteral("Erreur: "), [](int v) { throw std::invalid_argument("valeur " + std::to_string(v)); });
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur: valeur 7"));

    // And the screen goes on working.
    int got = 0;
    screen->run(answer(42), QStringLiteral("Erreur: "), [&](int v) { got = v; });
    EXPECT_TRUE(waitUntil([&] { return got == 42; }));
    screen->reload();
    // Two is the first load plus this reload; the tasks run directly do not touch the trace.
    EXPECT_TRUE(waitUntil([&] { return trace.done == 2; }));
}

TEST_F(KesoruScreenTest, TimersStopWhenTheScreenLeavesTheNavigatorEvenFromUnderAnotherPage) {
    ProbeScreen* screen = openProbe();
    screen->addTimer(20ms, [&] { ++trace.ticks; });
    ASSERT_TRUE(waitUntil([&] { return trace.ticks >= 2; }));
    EXPECT_TRUE(screen->hasActiveTimer());

    // Covered by another page, the screen is hidden but still open: its timers go on.
    (void)navigator()->push(new QWidget, QStringLiteral("/dessus"));
    // A fresh baseline: the ticks counted so far came while the screen was on top.
    const int covered = trace.ticks;
    ASSERT_TRUE(waitUntil([&] { return trace.ticks >= covered + 2; }));

    QPointer<ProbeScreen> watch(screen);
    (void)navigator()->pushAndRemoveUntil(new QWidget, QStringLiteral("/seul"), {});
    // Checked before the event loop runs again, so the deferred deletion has not happened. The
    // timers must therefore stop on removal and not wait for the destructor.
    ASSERT_TRUE(watch) << "removed, not yet deleted";
    EXPECT_TRUE(watch->isClosed());
    EXPECT_FALSE(watch->hasActiveTimer());
    const int closed = trace.ticks;
    // Room for about five ticks of 20 ms if the timer were still running. Afterwards only the
    // trace is read, since the screen may have been deleted during the wait.
    QTest::qWait(100);
    EXPECT_EQ(trace.ticks, closed);
}

// A screen is built before the flag is read: it is styled when first shown even when the flag
// matches what it was built with, and again when a resize crosses the desktop width.
TEST_F(KesoruScreenTest, TheThemeIsAppliedAtFirstShowAndAcrossTheDesktopWidth) {
    // Dark needs both the preference and a wide window: the preference at 1200 starts dark, at 420
    // it starts light.
    const struct {
        const char* name;
        bool darkPreference;
        int width;
        bool darkFirst;
    } cases[] = {{"DarkWide", true, 1200, true}, {"DarkNarrow", true, 420, false},
                 {"LightWide", false, 1200, false}, {"LightNarrow", false, 420, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the screen opens, because the first show is when it is read.
        prefs().setBool(kDashboardDarkModeKey, c.darkPreference);
        QList<bool> styled;
        auto* screen = new ThemedScreen(styled);
        // A figure card its screen never restyles: built before the look is known, it follows it.
        auto* figure = new FigureCard(QStringLiteral("Ventes"), QStringLiteral("1"), screen);
        open(screen, QStringLiteral("/themed"), QSize(c.width, 800));
        EXPECT_EQ(figure->isDark(), c.darkFirst);
        // Exactly one entry, which also rules out a second styling during the same show.
        EXPECT_EQ(styled, QList<bool>{c.darkFirst});
        EXPECT_EQ(screen->usesDarkPalette(), c.darkFirst);
        screen->window()->resize(c.width + 40, 800); // same side of the desktop width
        QCoreApplication::processEvents();
        EXPECT_EQ(styled.size(), 1);
        // Jumps to the other side: 420 becomes 1200 and 1200 becomes 420.
        screen->window()->resize(c.width < 900 ? 1200 : 420, 800);
        QCoreApplication::processEvents();
        EXPECT_EQ(styled.last(), screen->usesDarkPalette());
        EXPECT_EQ(figure->isDark(), screen->usesDarkPalette());
        // With the preference on, crossing flips the palette and adds a second styling. With it
        // off the palette does not change, so no restyling is expected.
        EXPECT_EQ(styled.size(), c.darkPreference ? 2 : 1) << "light stays light at every width";
        closeWindow();
    }
}

TEST_F(KesoruScreenTest, ReadOnlyHidesTheEditingWidgets) {
    ProbeScreen* screen = openProbe();
    EXPECT_TRUE(screen->save()->isVisible());
    screen->setReadOnly(true);
    EXPECT_FALSE(screen->save()->isVisible());
    auto* later = new QPushButton(QStringLiteral("Supprimer"), screen);
    screen->addEditWidget(later);
    EXPECT_FALSE(later->isVisible()) << "added while read-only";
    screen->setReadOnly(false);
    EXPECT_TRUE(screen->save()->isVisible());
    // Leaving read-only shows this button as well, though the test never calls show() on it.
    EXPECT_TRUE(later->isVisible());
}

} // namespace
