/*
 * Checks two behaviours of a list screen: a standing condition that narrows its rows under each
 * filter and in the counts, and work started for a dialog whose answer is dropped once the dialog
 * has closed. The first test moves a captured bound and asks the list to apply its condition
 * again. The second runs a delayed coroutine against a dialog left open, rejected or deleted, and
 * waits until the screen has no running task before it looks at the outcome.
 */
#include "widgets/screen_run.h"
#include "widgets/module_list_screen.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"

#include <QCoro/QCoroTimer>

#include <QDialog>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

struct Ticket {
    int id = 0;
    int day = 0; // of the month
    bool done = false;
};

class KitExtrasTest : public ScreenTest {};

// A standing condition (a period kept without reloading) narrows what every filter shows and counts.
TEST_F(KitExtrasTest, AConditionNarrowsEveryFilterAndItsCounts) {
    int fromDay = 0;
    auto* s = new ModuleList<Ticket>({.title = QStringLiteral("Tickets"), .noMatchText = QStringLiteral("Aucun ticket ici")});
    s->setFormatter([](const Ticket& t) { return CardView{.title = QString::number(t.id)}; });
    s->addFilter(QStringLiteral("done"), QStringLiteral("Faits"), [](const Ticket& t) { return t.done; });
    // Holds fromDay by reference, so the loop below can move the bound without setting a new
    // condition; applyCondition() then makes the list take it up.
    s->setCondition([&fromDay](const Ticket& t) { return t.day >= fromDay; });
    open(s, QStringLiteral("/tickets"));
    s->setRows({{1, 3, true}, {2, 5, false}, {3, 8, true}, {4, 9, false}});
    ASSERT_EQ(s->visibleCount(), 4);

    // From day 5 on, tickets 2, 3 and 4 remain: 3 in all and 1 of them done, whichever filter is
    // selected.
    const struct {
        int from;
        const char* filter;
        int shown;
        int allCount;
        int doneCount;
    } cases[] = {{0, "tous", 4, 4, 2}, {5, "tous", 3, 3, 1}, {5, "done", 1, 3, 1}, {9, "done", 0, 1, 0}, {0, "done", 2, 4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        fromDay = c.from;
        s->setFilterKey(QString::fromLatin1(c.filter));
        s->applyCondition();
        EXPECT_EQ(s->visibleCount(), c.shown);
        EXPECT_EQ(s->filterCount(ModuleListScreen::kAllFilter), c.allCount);
        EXPECT_EQ(s->filterCount(QStringLiteral("done")), c.doneCount);
        for (int i = 0; i < s->visibleCount(); ++i) EXPECT_GE(s->visibleRow(i).day, c.from);
        EXPECT_EQ(s->emptyTextShown(), c.shown == 0 ? QStringLiteral("Aucun ticket ici") : QString());
    }
}

QCoro::Task<int> answerLater(std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    co_return 7;
}

// A dialog's work answers it only while it is still open: closed or gone, the answer is dropped.
TEST_F(KitExtrasTest, DialogWorkIsDroppedOnceTheDialogClosed) {
    enum class Then { StaysOpen, Rejected, Deleted };
    for (const Then then : {Then::StaysOpen, Then::Rejected, Then::Deleted}) {
        SCOPED_TRACE(int(then));
        auto* screen = new ModuleList<Ticket>({.title = QStringLiteral("Tickets")});
        open(screen, QStringLiteral("/tickets"));
        auto* dialog = new QDialog(screen);
        dialog->open();
        int answered = 0;
        int after = 0;
        runWhileOpen(*screen, dialog, answerLater(150ms), QString(), [&](int v) { answered = v; }, [&] { ++after; });
        if (then == Then::Rejected) dialog->reject();
        if (then == Then::Deleted) delete dialog;
        ASSERT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }, 3s));
        // 7 is what answerLater() returns; 0 means that the answer callback never ran.
        EXPECT_EQ(answered, then == Then::StaysOpen ? 7 : 0);
        EXPECT_EQ(after, 1) << "the screen's `after` runs whatever became of the dialog";
        closeWindow();
    }
}

} // namespace
