/*
 * Checks the palette's colours in both modes, then the themed widgets as a window shows them. The
 * palette test calls the getters directly; the screen tests build a page, hand it to the fixture's
 * open and read back colours, texts and states, some of them from grabbed pixels. The stored dark
 * mode choice and the reachability of the server come from the fixture, and the tests change them
 * to see the pages and badges follow.
 */
#include "core/preferences.h"
#include "services/connectivity_service.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_connectivity_badge.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_screen.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

QColor rgba(int r, int g, int b, qreal a = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(a);
    return c;
}

// rgb() leaves the alpha out, so the first check covers the three channels only. Alpha gets its
// own check with a tolerance, because a share such as 0.06 is stored rounded.
void expectColor(const QColor& actual, const QColor& expected, const char* what) {
    EXPECT_EQ(actual.rgb(), expected.rgb()) << what << ": " << actual.name().toStdString();
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.01) << what;
}

TEST(KesoruDesktopPalette, EveryRoleInBothModes) {
    // Pointers to the getters let one loop call each role on a dark and on a light palette, so a
    // new role needs only a row here.
    const struct {
        const char* role;
        QColor (KesoruDesktopPalette::*get)() const;
        QColor dark;
        QColor light;
    } roles[] = {
        {"page", &KesoruDesktopPalette::pageBackground, rgba(0x0B, 0x15, 0x24), rgba(0xF2, 0xF5, 0xFA)},
        {"panel", &KesoruDesktopPalette::panel, rgba(0x0E, 0x1B, 0x2C), rgba(255, 255, 255)},
        {"card", &KesoruDesktopPalette::card, rgba(255, 255, 255, 0.06), rgba(255, 255, 255)},
        {"border", &KesoruDesktopPalette::border, rgba(255, 255, 255, 0.09), rgba(0xE1, 0xE7, 0xF0)},
        {"text", &KesoruDesktopPalette::text, rgba(255, 255, 255), rgba(0x16, 0x23, 0x2E)},
        {"muted", &KesoruDesktopPalette::mutedText, rgba(0x8C, 0xA0, 0xB3), rgba(0x64, 0x74, 0x8B)},
        {"accent", &KesoruDesktopPalette::accent, rgba(0xE6, 0xC5, 0x83), rgba(0x8A, 0x5F, 0x12)},
        {"strong accent", &KesoruDesktopPalette::strongAccent, rgba(0xCB, 0xA3, 0x5C), rgba(0xAD, 0x7C, 0x1F)},
        {"shadow", &KesoruDesktopPalette::cardShadow, rgba(0, 0, 0, 0.35), rgba(0x9A, 0xA9, 0xBD, 0.28)},
    };
    for (const auto& r : roles) {
        expectColor((KesoruDesktopPalette(true).*r.get)(), r.dark, r.role);
        expectColor((KesoruDesktopPalette(false).*r.get)(), r.light, r.role);
    }
    // The 0.5 asked for is cut to the upper limit of 0.25.
    EXPECT_NEAR(KesoruDesktopPalette(true).accentTint(0.5).alphaF(), 0.25, 0.01) << "tints stay within 12-25 %";
    expectColor(KesoruDesktopPalette::mobileTitleBar(), rgba(0x13, 0x4E, 0x5B), "narrow title bar");
}

class ThemeScreenTest : public ScreenTest {
protected:
    // The colour a user sees in the page's corner.
    QColor pageColour(QSize size) {
        // A new page is made for each call, so it meets the preference as stored at that moment.
        auto* page = new KesoruScreen;
        open(page, QStringLiteral("/theme"), size);
        return page->grab().toImage().pixelColor(4, 4);
    }
};

TEST_F(ThemeScreenTest, APaletteScreenStartsDarkAndAdoptsTheStoredChoice) {
    // With no choice stored, the dark page that follows is the default and not a value left
    // behind.
    EXPECT_FALSE(prefs().contains(kDashboardDarkModeKey));
    EXPECT_EQ(pageColour({1100, 800}), QColor(0x0B, 0x15, 0x24));
    EXPECT_TRUE(qobject_cast<KesoruScreen*>(navigator()->currentPage())->isDarkMode());

    prefs().setBool(kDashboardDarkModeKey, false);
    EXPECT_EQ(pageColour({1100, 800}), QColor(0xF2, 0xF5, 0xFA));
    EXPECT_FALSE(qobject_cast<KesoruScreen*>(navigator()->currentPage())->isDarkMode());

    // Dark again, this time from a stored true, which the first page could not prove.
    prefs().setBool(kDashboardDarkModeKey, true);
    EXPECT_EQ(pageColour({1100, 800}), QColor(0x0B, 0x15, 0x24));
}

TEST_F(ThemeScreenTest, BelowTheBreakpointThePageIsTheLightGreyOfTheNarrowLayout) {
    // The breakpoint itself belongs to the desktop layout: 900 is wide, 899 is narrow.
    EXPECT_TRUE(isKesoruDesktopWidth(900));
    EXPECT_FALSE(isKesoruDesktopWidth(899));
    EXPECT_EQ(pageColour({800, 900}), KesoruDesktopPalette::mobilePageBackground());
}

TEST_F(ThemeScreenTest, ABusyGradientButtonIgnoresPresses) {
    auto* page = new QWidget;
    auto* button = new KesoruGradientButton(QStringLiteral("Se connecter"), KesoruIcon::Login, page);
    button->setGeometry(20, 20, 300, 60);
    open(page, QStringLiteral("/button"));

    int runs = 0;
    // The button has no action yet and is disabled, so the click has nothing to run.
    click(button);
    EXPECT_EQ(runs, 0) << "without an action nothing runs";
    EXPECT_FALSE(button->isEnabled());

    button->setOnPressed([&] { ++runs; });
    // As drawn at rest: no focus ring, no hover.
    auto look = [button] {
        // A click or key press can leave focus or hover on the button, and the pictures would then
        // differ for a reason other than the busy state.
        button->clearFocus();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        return button->grab().toImage();
    };
    const QImage idle = look();
    button->setBusy(true);
    const QImage busy = look();
    // Mouse, keyboard and the direct call are tried separately, since click() sends no input event
    // and would get past a guard placed only in the event handlers.
    click(button);
    QTest::keyClick(button, Qt::Key_Return);
    button->click();
    EXPECT_EQ(runs, 0);
    EXPECT_NE(idle, busy) << "the label gives way to the spinner";

    button->setBusy(false);
    EXPECT_EQ(look(), idle) << "icon and label return";
    click(button);
    EXPECT_EQ(runs, 1);
}

TEST_F(ThemeScreenTest, FieldDecorationFillsAndOutlinesByState) {
    EXPECT_EQ(kesoruFieldDecoration(QStringLiteral("Nom")).fillColor, QColor(0xF8, 0xFA, 0xFC));
    EXPECT_EQ(kesoruFieldDecoration(QStringLiteral("Nom"), {.fillColor = QColor(Qt::white)}).fillColor, QColor(Qt::white));

    auto* page = new QWidget;
    auto* field = new KesoruTextField(kesoruFieldDecoration(QStringLiteral("Nom de votre entreprise"),
                                                            {.fillColor = std::nullopt, .label = QStringLiteral("Entreprise")}),
                                      page);
    auto* other = new QLineEdit(page);
    field->setGeometry(20, 20, 360, 90);
    other->setGeometry(20, 140, 200, 30);
    open(page, QStringLiteral("/field"));
    // Another field takes the focus, so the first one is measured at rest: a 1.5 border and the
    // label not floating.
    other->setFocus();
    QTest::qWait(20);

    EXPECT_NEAR(field->borderWidth(), 1.5, 0.01);
    EXPECT_FALSE(field->isLabelFloating());
    EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty()) << "the resting label stands for the hint";

    // Typing gives the field the focus, which brings the blue 2.0 border, and the text makes the
    // label float, which frees the place for the hint. The è also takes typeText's path for
    // characters beyond ASCII.
    typeText(field, QStringLiteral("Crème"));
    EXPECT_EQ(field->text(), QStringLiteral("Crème"));
    EXPECT_EQ(field->borderColor(), kesoruBrandBlue());
    EXPECT_NEAR(field->borderWidth(), 2.0, 0.01);
    EXPECT_TRUE(field->isLabelFloating());
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Nom de votre entreprise"));

    field->setErrorText(QStringLiteral("Champ requis"));
    // The field still has the focus, yet the error outline wins over the focused one: the width
    // falls from 2.0 back to 1.5.
    EXPECT_EQ(field->borderColor().red(), 0xF8);
    EXPECT_NEAR(field->borderWidth(), 1.5, 0.01);
    EXPECT_TRUE(findLabel(page, QStringLiteral("Champ requis")));
    // An empty text clears the error, and its label is no longer found.
    field->setErrorText({});
    EXPECT_FALSE(findLabel(page, QStringLiteral("Champ requis")));
}

TEST_F(ThemeScreenTest, TheBadgeWaitsStillThenBlinksInTheColourOfTheAnswer) {
    serverAway();
    ConnectivityService::setTimings({1000ms, 150ms, 20ms});
    auto* page = new QWidget;
    auto* first = new KesoruConnectivityBadge(page);
    // No probe has answered yet, so the badge shows its neutral text at full opacity without
    // blinking.
    EXPECT_EQ(first->text(), QStringLiteral("Vérification…"));
    EXPECT_FALSE(first->isBlinking());
    EXPECT_DOUBLE_EQ(first->contentOpacity(), 1.0);
    open(page, QStringLiteral("/badge"));
    ASSERT_TRUE(waitUntil([&] { return first->status().has_value(); }));
    EXPECT_EQ(first->text(), QStringLiteral("Hors ligne"));

    // A badge made after a probe said offline starts red and blinking.
    auto* second = new KesoruConnectivityBadge(page);
    EXPECT_EQ(second->text(), QStringLiteral("Hors ligne"));
    EXPECT_EQ(second->color(), QColor(0xDC, 0x26, 0x26));
    EXPECT_TRUE(second->isBlinking());
    qreal low = 1, high = 0;
    // Forty samples 25 ms apart follow the blink for about a second. The lowest must fall under
    // 0.6 without passing the floor of 0.35, and the highest must exceed 0.9, so a badge stuck at
    // one opacity fails.
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(25);
        low = qMin(low, second->contentOpacity());
        high = qMax(high, second->contentOpacity());
    }
    EXPECT_GE(low, 0.35 - 1e-9);
    EXPECT_LT(low, 0.6);
    EXPECT_GT(high, 0.9);

    serverBack();
    // The status is optional: comparing it with true stays false both while it is empty and while
    // it says offline.
    ASSERT_TRUE(waitUntil([&] { return second->status() == true; }));
    EXPECT_EQ(second->text(), QStringLiteral("En ligne"));
    EXPECT_EQ(second->color(), QColor(0x16, 0xA3, 0x4A));
}

} // namespace
