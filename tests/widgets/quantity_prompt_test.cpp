/*
 * Checks how typed text becomes a quantity, first through the parsing function alone and then
 * through the dialog. prompt() opens a page, starts a coroutine that awaits the dialog's answer,
 * and returns the dialog once it is up. The test then types, clicks or presses a key, and
 * answered() waits until the coroutine has stored the answer. No value comes back both for a
 * cancelled prompt and for text that is not a valid quantity.
 */
#include "widgets/quantity_prompt.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace kesoru;
using namespace kesoru::test;

namespace {

TEST(QuantitySaisie, OnlyAFiniteNumberAboveZeroComesBack) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1,5", 1.5},           {"0,25", 0.25},         {" 12 ", 12.0},         {"1.234567", 1.234567},
        {"0", std::nullopt},    {"-2", std::nullopt},   {"", std::nullopt},     {"abc", std::nullopt},
        {"1,2,3", std::nullopt}, {"1.5.", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    // Comma and dot both work as the decimal separator and outer spaces are ignored, but a second
    // separator, as in "1,2,3", rejects the whole text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lireQuantiteSaisie(QString::fromUtf8(c.text)), c.value);
    }
}

class QuantityPromptTest : public ScreenTest {
protected:
    // Opens the prompt over a page and keeps its answer once it ends.
    QuantityPromptDialog* prompt(double current) {
        auto* page = new QWidget;
        open(page, QStringLiteral("/page"), QSize(600, 400));
        answer = std::make_shared<std::optional<std::optional<double>>>();
        // The coroutine holds its own reference, so it still has a valid slot to write to if a
        // later prompt() replaces the member.
        auto keep = answer;
        auto driver = [](QWidget* parent, double q, std::shared_ptr<std::optional<std::optional<double>>> out)
            -> QCoro::Task<void> {
            auto asked = promptQuantiteManuelle(parent, q);
            *out = co_await asked;
        };
        task = std::make_unique<QCoro::Task<void>>(driver(page, current, keep));
        QuantityPromptDialog* d = nullptr;
        waitUntil([&] { return (d = QuantityPromptDialog::openPrompt()) != nullptr; });
        return d;
    }
    std::optional<double> answered() {
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        return answer->value_or(std::nullopt);
    }

    // The outer optional tells whether the prompt has ended, the inner one holds the quantity or
    // nothing.
    std::shared_ptr<std::optional<std::optional<double>>> answer;
    std::unique_ptr<QCoro::Task<void>> task;
};

TEST_F(QuantityPromptTest, ShowsTheCurrentQuantityAsTheStepperWritesIt) {
    // At most four decimals are shown, so 1.23456 becomes "1.2346", and a whole number has no
    // decimal part.
    for (const auto& [current, shown] : {std::pair{3.0, "3"}, {2.5, "2.5"}, {1.23456, "1.2346"}}) {
        QuantityPromptDialog* d = prompt(current);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Quantité"));
        EXPECT_EQ(d->field()->text(), QString::fromUtf8(shown));
        EXPECT_TRUE(waitUntil([&] { return d->field()->hasFocus(); }));
        d->cancelButton()->click();
        EXPECT_EQ(answered(), std::nullopt);
    }
}

TEST_F(QuantityPromptTest, TypedTextAnswersOnOkOrEnter) {
    QuantityPromptDialog* d = prompt(1);
    ASSERT_NE(d, nullptr);
    d->field()->clear();
    typeText(d->field(), QStringLiteral("1,5"));
    d->okButton()->click();
    EXPECT_EQ(answered(), 1.5);

    d = prompt(1);
    ASSERT_NE(d, nullptr);
    d->field()->clear();
    typeText(d->field(), QStringLiteral("12"));
    QTest::keyClick(d->field(), Qt::Key_Return);
    EXPECT_EQ(answered(), 12.0);

    // Starting from 4 shows that invalid text gives no answer rather than falling back to the
    // current quantity.
    d = prompt(4);
    ASSERT_NE(d, nullptr);
    d->field()->clear();
    typeText(d->field(), QStringLiteral("abc"));
    d->okButton()->click();
    EXPECT_EQ(answered(), std::nullopt);
}

TEST_F(QuantityPromptTest, EscapeAnswersNothing) {
    QuantityPromptDialog* d = prompt(2);
    ASSERT_NE(d, nullptr);
    QTest::keyClick(d->field(), Qt::Key_Escape);
    EXPECT_EQ(answered(), std::nullopt);
}

} // namespace
