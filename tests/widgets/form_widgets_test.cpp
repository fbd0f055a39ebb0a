/*
 * Checks the form widgets at two levels: MoneyField's parsing and formatting as plain functions,
 * then live fields, buttons and cards on a shown page. The longest test builds a form tall enough
 * to scroll and sends wheel events by hand, comparing the form's values and the scroll bar's
 * position before and after. The helpers wheelOver() and scrollAreaOf() serve that test, one
 * delivering the event up the parent chain and the other finding the area that should move.
 */
#include "theme/busy_button.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_screen.h"
#include "widgets/record_form_sheet.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QWheelEvent>

#include <cmath>

using namespace kesoru;
using namespace kesoru::test;

namespace {

TEST(MoneyField, ReadsCommaOrPointAndWritesAComma) {
    // Spaces are dropped, even inside the number, so "1 250,5" reads as 1250.5. A second
    // separator, an exponent or a missing digit before the comma gives no value, not zero and not
    // a partial number.
    const struct {
        const char* text;
        std::optional<double> value;
    } reads[] = {
        {"1250,50", 1250.5}, {"1 250,5", 1250.5}, {"1250.5", 1250.5}, {"  300 ", 300.0}, {"-12,25", -12.25},
        {"", std::nullopt},  {"12,5,0", std::nullopt}, {"abc", std::nullopt}, {"1e5", std::nullopt}, {",5", std::nullopt},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(MoneyField::parse(QString::fromUtf8(r.text)), r.value);
    }
    // At most two decimals, without trailing zeros: 1250.5 gives "1250,5" and 1250 gives "1250".
    // 0.125 is exact in binary, so it is a true tie and shows that halves round up to "0,13".
    // -0.001 rounds to zero and must lose its sign.
    const struct {
        double value;
        const char* text;
    } writes[] = {{1250.5, "1250,5"}, {1250, "1250"}, {0.125, "0,13"}, {2800.0, "2800"}, {-0.001, "0"}, {19.99, "19,99"}};
    for (const auto& w : writes) EXPECT_EQ(MoneyField::format(w.value), QString::fromUtf8(w.text)) << w.value;
}

class FormWidgetsTest : public ScreenTest {
protected:
    QWidget* page() {
        auto* p = new QWidget;
        open(p, QStringLiteral("/page"), QSize(900, 700));
        return p;
    }
};

TEST_F(FormWidgetsTest, TheMoneyFieldShowsItsCurrencyAndTurnsAPointIntoAComma) {
    QWidget* p = page();
    auto* fixed = new MoneyField(QStringLiteral("CDF"), false, p);
    auto* choice = new MoneyField(QStringLiteral("USD"), true, p);
    // The page is already on screen, and Qt keeps a child added to a visible parent hidden until
    // it is shown.
    fixed->show();
    choice->show();
    // Built with "CDF", the field reports and displays "FC".
    EXPECT_EQ(fixed->currency(), QStringLiteral("FC"));
    EXPECT_TRUE(findLabel(fixed, QStringLiteral("FC")));
    EXPECT_EQ(choice->currency(), QStringLiteral("USD"));
    choice->setCurrency(QStringLiteral("FC"));
    EXPECT_EQ(choice->currency(), QStringLiteral("FC"));
    // The point is replaced in the text itself, and value() still reads 12.5 from the result.
    typeText(fixed->lineEdit(), QStringLiteral("12.5"));
    EXPECT_EQ(fixed->lineEdit()->text(), QStringLiteral("12,5"));
    EXPECT_EQ(fixed->value(), 12.5);
}

TEST_F(FormWidgetsTest, DatesAreYearMonthDayAndAPeriodNeverRunsBackwards) {
    QWidget* p = page();
    auto* date = new DateField(QDate(2027, 3, 7), p);
    EXPECT_EQ(date->text(), QStringLiteral("2027-03-07"));
    EXPECT_EQ(date->dateEdit()->text(), QStringLiteral("2027-03-07"));

    auto* period = new PeriodBox(QDate(2027, 3, 1), QDate(2027, 3, 31), p);
    // Attached after construction, so it counts just the three changes made below.
    QSignalSpy changed(period, &PeriodBox::periodChanged);
    period->fromField()->setDate(QDate(2027, 4, 2));
    EXPECT_EQ(period->to(), QDate(2027, 4, 2)) << "the end follows a start moved past it";
    // The period is now 2 April to 2 April. An end moved before the start pulls the start back
    // with it, to 15 March.
    period->toField()->setDate(QDate(2027, 3, 15));
    EXPECT_EQ(period->from(), QDate(2027, 3, 15));
    // When both dates are given at once and reversed, the start wins and the end is raised to 10
    // May.
    period->setPeriod(QDate(2027, 5, 10), QDate(2027, 5, 1));
    EXPECT_EQ(period->to(), QDate(2027, 5, 10));
    // One signal for each change: moving the other end along must not emit a second one.
    EXPECT_EQ(changed.count(), 3);
}

// One notch of the wheel over `w`, handed as the application hands a window system's wheel: to
// the widget under the pointer, then to each parent in turn while refused. (A wheel sent from here
// is not spontaneous, so the application would not hand it on by itself.)
void wheelOver(QWidget* w, int delta) {
    const QPoint at(w->width() / 2, w->height() / 2);
    // childAt() gives null where no child lies under the point; the widget itself is then the
    // target.
    QWidget* target = w->childAt(at) ? w->childAt(at) : w;
    QPointF local = target->mapFrom(w, QPointF(at));
    for (QWidget* r = target; r; r = r->parentWidget()) {
        // A new event for each receiver, because the local position differs and the accepted flag
        // must start afresh. The turn goes in the angle delta, where 120 is one notch; the pixel
        // delta stays empty.
        QWheelEvent e(local, r->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(r, &e);
        // QWidget's default handler ignores a wheel event, so one still accepted was used by this
        // receiver. A window ends the climb in any case.
        if (e.isAccepted() || r->isWindow()) break;
        local = r->mapToParent(local);
    }
}

// The search starts at `w` itself and gives the nearest area, or null when there is none.
QScrollArea* scrollAreaOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

// Scrolling a long form with the wheel over a choice, a date or a time must scroll the form and
// leave the value; once the field has the focus, the wheel changes it.
TEST_F(FormWidgetsTest, TheWheelScrollsTheFormUnlessTheFieldHasTheFocus) {
    // A narrow and a wide window, so that the rule is checked at both sizes.
    for (const QSize size : {QSize(420, 700), QSize(1200, 700)}) {
        SCOPED_TRACE(size.width());
        auto* screen = new KesoruScreen;
        open(screen, QStringLiteral("/page"), size);
        std::vector<RecordField> fields;
        // Twelve text fields before and twelve after the three under test put them mid-form,
        // leaving room to scroll below.
        for (int i = 0; i < 12; ++i) fields.push_back({QStringLiteral("t%1").arg(i), QStringLiteral("Champ %1").arg(i)});
        fields.push_back({QStringLiteral("classe"), QStringLiteral("Classe"), RecordField::Kind::Choice, false, {},
                          {{QStringLiteral("1"), QStringLiteral("6e A")}, {QStringLiteral("2"), QStringLiteral("6e B")},
                           {QStringLiteral("3"), QStringLiteral("6e C")}}});
        fields.push_back({QStringLiteral("jour"), QStringLiteral("Date"), RecordField::Kind::Date});
        fields.push_back({QStringLiteral("heure"), QStringLiteral("Heure"), RecordField::Kind::Time});
        for (int i = 12; i < 24; ++i) fields.push_back({QStringLiteral("t%1").arg(i), QStringLiteral("Champ %1").arg(i)});
        // The initial choice is the middle one of three, so a notch can change it in either
        // direction. The save handler reports no errors and is not used here.
        RecordFormSheet* sheet = RecordFormSheet::open(
            screen, {.title = QStringLiteral("Nouvel élève")}, fields,
            Json{{"classe", "2"}, {"jour", "2025-03-07"}, {"heure", "09:30"}},
            [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; });
        RecordForm* form = sheet->form();
        QTest::qWait(50);
        const std::vector<QString> keys = {QStringLiteral("classe"), QStringLiteral("jour"), QStringLiteral("heure")};
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            QWidget* field = form->editor(key);
            ASSERT_TRUE(field);
            QScrollArea* area = scrollAreaOf(field);
            ASSERT_TRUE(area);
            // The previous key left the form scrolled; starting from the top gives each field the
            // same conditions.
            area->verticalScrollBar()->setValue(0);
            area->ensureWidgetVisible(field, 0, 200);
            QCoreApplication::processEvents();
            // Read after scrolling into view and before the wheel, so a difference can come from
            // nothing but the notch.
            const Json before = form->values()[key.toStdString()];
            const int scrolled = area->verticalScrollBar()->value();
            // At the bottom of its range the bar could not move, and the check that the form
            // scrolled would fail for the wrong reason.
            ASSERT_LT(scrolled, area->verticalScrollBar()->maximum()) << "room to scroll";
            // Part one needs the field without focus; what happened to the previous key must not
            // decide it.
            field->clearFocus();
            wheelOver(field, -120);
            EXPECT_EQ(form->values()[key.toStdString()], before) << "the value stays";
            EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << "the form scrolled";
            EXPECT_FALSE(field->hasFocus()) << "the wheel gives no focus";

            field->setFocus();
            // Read again after setFocus(), so that a scroll caused by the focus change is not
            // blamed on the wheel.
            const int now = area->verticalScrollBar()->value();
            wheelOver(field, -120);
            EXPECT_NE(form->values()[key.toStdString()], before) << "focused, it turns";
            EXPECT_EQ(area->verticalScrollBar()->value(), now);
        }
        sheet->close();
        closeWindow();
    }
}

TEST_F(FormWidgetsTest, ABusyButtonShowsItsSpinnerAndIgnoresPresses) {
    QWidget* p = page();
    auto* b = new BusyButton(QStringLiteral("Changer"), p);
    // No layout places the button, so it needs its own size for the click to land on it.
    b->setGeometry(20, 20, 140, 44);
    b->show();
    int presses = 0;
    QObject::connect(b, &QPushButton::clicked, b, [&] { ++presses; });
    click(b);
    EXPECT_EQ(presses, 1);
    b->setBusy(true);
    click(b);
    // Space is a second way to press a button, and a busy one has to refuse it as well as the
    // mouse.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(b->findChildren<QWidget*>().size(), 1) << "the spinner";
    b->setBusy(false);
    // The spinner must be out of the children by the time setBusy(false) returns; no event loop
    // runs in between.
    EXPECT_TRUE(b->findChildren<QWidget*>().isEmpty());
    click(b);
    EXPECT_EQ(presses, 2);
}

TEST_F(FormWidgetsTest, AFigureCardShowsItsLabelValueAndSub) {
    QWidget* p = page();
    auto* card = new FigureCard(QStringLiteral("Ventes du jour"), QStringLiteral("12 500 FC"), p);
    card->show();
    EXPECT_TRUE(findLabel(card, QStringLiteral("Ventes du jour")));
    EXPECT_TRUE(findLabel(card, QStringLiteral("12 500 FC")));
    // The sub line is optional and stays empty until setSub() gives it a text.
    EXPECT_TRUE(card->sub().isEmpty());
    card->setSub(QStringLiteral("3 ventes"));
    card->setValue(QStringLiteral("14 000 FC"));
    EXPECT_TRUE(findLabel(card, QStringLiteral("3 ventes")));
    EXPECT_TRUE(findLabel(card, QStringLiteral("14 000 FC")));
}

} // namespace
