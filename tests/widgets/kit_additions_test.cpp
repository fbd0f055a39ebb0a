#include "widgets/screen_run.h"

#include "widgets/dialog_wait.h"
#include "widgets/record_form_sheet.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTimer>

#include <QDialog>
#include <QLabel>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> later(int value) {
    co_await QCoro::sleepFor(50ms);
    co_return value;
}

QCoro::Task<void> pause() { co_await QCoro::sleepFor(50ms); }

class RunForTest : public ScreenTest {
protected:
    KesoruScreen* openScreen() {
        auto* screen = new KesoruScreen;
        open(screen, QStringLiteral("/travail"));
        return screen;
    }
};

// The sheet's work reaches it while it is open; closed meanwhile, neither `done` nor `after`
// runs, and the screen goes on.
TEST_F(RunForTest, TheWorkOfASheetClosedMeanwhileReachesNothing) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "sheet closed" : "sheet open");
        KesoruScreen* screen = openScreen();
        auto* sheet = new QDialog(screen);
        sheet->open();
        int got = 0, voids = 0, afters = 0;
        runFor(*screen, sheet, later(5), QStringLiteral("Erreur : "), [&](int v) { got = v; }, [&] { ++afters; });
        runFor(*screen, sheet, pause(), QStringLiteral("Erreur : "), [&] { ++voids; }, [&] { ++afters; });
        if (closeFirst) delete sheet;
        ASSERT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }));
        EXPECT_EQ(got, closeFirst ? 0 : 5);
        EXPECT_EQ(voids, closeFirst ? 0 : 1);
        EXPECT_EQ(afters, closeFirst ? 0 : 2);
        EXPECT_TRUE(SnackBar::recent().isEmpty());
        int again = 0;
        screen->run(later(7), QString(), [&](int v) { again = v; });
        EXPECT_TRUE(waitUntil([&] { return again == 7; }));
    }
}

// Awaited dialogs end with their answer, or rejected when their parent took them away.
TEST_F(RunForTest, AnAwaitedDialogEndsAnsweredOrTakenAway) {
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
        if (parentGoes) delete parent;
        else dialog->accept();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, parentGoes ? int(QDialog::Rejected) : int(QDialog::Accepted));
        if (!parentGoes) delete parent;
    }
}

// Headers stand above the fields in the order given, sections below them.
TEST(RecordFormHeader, HeadersComeFirstInOrderAndSectionsAfterTheFields) {
    RecordForm form({{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}}, Json::object(),
                    QStringLiteral("Enregistrer"), false);
    auto* first = new QLabel(QStringLiteral("N° 1"));
    auto* second = new QLabel(QStringLiteral("Reste dû"));
    auto* below = new QLabel(QStringLiteral("Après"));
    form.addSection(below);
    form.addHeader(first);
    form.addHeader(second);
    form.resize(400, 600);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_LT(first->geometry().bottom(), second->geometry().top());
    EXPECT_LT(second->geometry().bottom(), form.label(QStringLiteral("a"))->geometry().top());
    EXPECT_GT(below->geometry().top(), form.editor(QStringLiteral("b"))->geometry().bottom());
    EXPECT_EQ(form.values(), (Json{{"a", nullptr}, {"b", nullptr}})) << "headers add no value";
}

} // namespace
