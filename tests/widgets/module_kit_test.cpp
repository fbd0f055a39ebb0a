/*
 * Tests the shared parts of the record screens: reading typed field text, theme colours and
 * styles, the list screen with its loads, search and cards, the form sheet and the product picker.
 * The main list fixture has a loader that answers from its `rows` member and counts its calls, so
 * a test changes `rows` or `failNext` before the load that should see them. Two list subclasses
 * take the load over: one is finished by hand by generation number, the other reads on a worker
 * and records which thread freed each list. Loads, saves and picks are asynchronous, so tests wait
 * for a state on screen or for a task's result before they check.
 */
#include "widgets/module_list_screen.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/record_form_sheet.h"

#include "core/preferences.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/cart.h"
#include "viewmodels/server_operation.h"
#include "widgets/bottom_sheet.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/operation_notice.h"
#include "widgets/quantity_prompt.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QCoro/QCoroTimer>

#include <QImage>
#include <QPointer>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// ---- field kinds ------------------------------------------------------------------------

using Kind = RecordField::Kind;

// One typed text with the value and the message expected for it. A refused text pairs a null value
// with a message, while an optional blank pairs a null value with no message, so the value alone
// does not tell a refusal from an absence.
struct ReadingCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Kind kind;
    const char* text;
    bool required;
    Json value;
    const char* message;
};

class FieldReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(FieldReadingTest, TextGivesValueOrMessage) {
    const ReadingCase& c = GetParam();
    // The table holds UTF-8 literals, and the accented messages compare equal only when both texts
    // and messages go through fromUtf8().
    const FieldReading r = readFieldText(c.kind, QString::fromUtf8(c.text), c.required);
    EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    EXPECT_EQ(r.value, c.value) << r.value.dump();
}

// A comma is the decimal sign and outer blanks are dropped, so " 2,5 " is the quantity 2.5. The
// text "2,5" is refused for an integer rather than rounded, and stays the string "2,5" in a text
// field. A quantity of 0 gets the same refusal as -1. Blanks count as empty: "  " in an optional
// money field gives a null value and no message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldReadingTest,
    ::testing::Values(
        ReadingCase{"money_comma", Kind::Money, "2,5", true, Json(2.5), ""},
        ReadingCase{"money_blank_required", Kind::Money, "", true, Json(), "Champ requis"},
        ReadingCase{"money_blank_optional", Kind::Money, "  ", false, Json(), ""},
        ReadingCase{"money_letters", Kind::Money, "abc", false, Json(), "Montant invalide"},
        ReadingCase{"money_negative", Kind::Money, "-1", false, Json(), "Le montant ne peut pas être négatif"},
        ReadingCase{"quantity_comma", Kind::Quantity, " 2,5 ", true, Json(2.5), ""},
        ReadingCase{"quantity_blank", Kind::Quantity, "", true, Json(), "Champ requis"},
        ReadingCase{"quantity_letters", Kind::Quantity, "abc", true, Json(), "Quantité invalide"},
        ReadingCase{"quantity_negative", Kind::Quantity, "-1", true, Json(), "La quantité doit être supérieure à 0"},
        ReadingCase{"quantity_zero", Kind::Quantity, "0", true, Json(), "La quantité doit être supérieure à 0"},
        ReadingCase{"integer_decimal", Kind::Integer, "2,5", false, Json(), "Nombre entier invalide"},
        ReadingCase{"integer_whole", Kind::Integer, "12", false, Json(int64_t(12)), ""},
        ReadingCase{"integer_letters", Kind::Integer, "abc", false, Json(), "Nombre entier invalide"},
        ReadingCase{"integer_negative", Kind::Integer, "-1", false, Json(), "Le nombre ne peut pas être négatif"},
        ReadingCase{"text_kept", Kind::Text, " abc ", true, Json("abc"), ""},
        ReadingCase{"text_number_is_text", Kind::Text, "2,5", true, Json("2,5"), ""},
        ReadingCase{"text_blank_required", Kind::Text, "", true, Json(), "Champ requis"},
        ReadingCase{"date_iso", Kind::Date, "2026-12-16", true, Json("2026-12-16"), ""},
        ReadingCase{"date_wrong", Kind::Date, "16/12/2026", true, Json(), "Date invalide"},
        ReadingCase{"time_wrong", Kind::Time, "25:00", true, Json(), "Heure invalide"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fourth argument lifts the sign rule: "-1,5" then reads as -1.5 and "-3" as the integer -3,
// where the table above expects a message for "-1".
TEST(FieldReading, NegativeAllowedWhereTheFieldSaysSo) {
    EXPECT_EQ(readFieldText(Kind::Money, QStringLiteral("-1,5"), false, true).value, Json(-1.5));
    EXPECT_EQ(readFieldText(Kind::Integer, QStringLiteral("-3"), false, true).value, Json(int64_t(-3)));
}

// ---- tokens -----------------------------------------------------------------------------

TEST(ThemeTokens, DarkStylesKeepThePaletteAlpha) {
    const KesoruDesktopPalette dark(true);
    // The card has to be translucent for the rest of the test to mean something: with an opaque
    // card, a style that lost the alpha would look the same on screen.
    ASSERT_LT(dark.card().alpha(), 255);
    // HexArgb writes the alpha in front of the colour. Finding this exact text in a style shows
    // that the alpha was carried over, which the default form of name() would drop.
    const QString translucentCard = dark.card().name(QColor::HexArgb);
    EXPECT_TRUE(styles::chip(true).contains(translucentCard));
    EXPECT_TRUE(styles::card(QStringLiteral("x"), true).contains(translucentCard));
    EXPECT_TRUE(styles::tag(true).contains(dark.accentTint(0.18).name(QColor::HexArgb)));
    EXPECT_TRUE(styles::toneBox(StatusTone::Warning, true).contains(toneColors(StatusTone::Warning, true).tint.name(QColor::HexArgb)));
    EXPECT_LT(toneColors(StatusTone::Danger, true).tint.alpha(), 255);
    EXPECT_EQ(styles::textColor(dark.card()), QStringLiteral("color: %1;").arg(translucentCard));
}

TEST(ThemeTokens, EachToneHasItsOwnColourInBothPalettes) {
    for (bool dark : {false, true}) {
        QSet<QRgb> solids;
        for (StatusTone t : {StatusTone::Success, StatusTone::Warning, StatusTone::Danger, StatusTone::Info, StatusTone::Neutral})
            solids.insert(toneColors(t, dark).solid.rgba());
        // The set drops equal colours, so 5 entries mean that no two tones share a solid colour in
        // this palette.
        EXPECT_EQ(solids.size(), 5) << dark;
    }
}

// A tone panel colours the labels inside it, not its neighbours, and keeps the dark tint translucent.
TEST(ThemeTokens, TonePanelColoursOnlyItsOwnLabels) {
    for (bool dark : {false, true})
        for (StatusTone t : {StatusTone::Success, StatusTone::Warning, StatusTone::Danger, StatusTone::Info}) {
            SCOPED_TRACE(testing::Message() << dark << int(t));
            QWidget page;
            auto* panel = new QWidget(&page);
            panel->setObjectName(QStringLiteral("notice"));
            auto* inside = new QLabel(QStringLiteral("Hors connexion"), panel);
            auto* outside = new QLabel(QStringLiteral("Titre"), &page);
            // The sheet goes on the page, the common ancestor, so it reaches both labels and just
            // the object name in its selector can keep `outside` uncoloured. Set on the panel
            // itself, it could not reach `outside` at all and the check below would pass for any
            // style.
            page.setStyleSheet(styles::tonePanel(QStringLiteral("notice"), t, dark));
            // Qt puts the colours of a style sheet into a widget's palette when it polishes the
            // widget, normally at its first show. The page is never shown here, so both labels are
            // polished by hand before their palettes are read.
            inside->ensurePolished();
            outside->ensurePolished();
            EXPECT_EQ(inside->palette().color(QPalette::WindowText), toneColors(t, dark).onTint);
            EXPECT_NE(outside->palette().color(QPalette::WindowText), toneColors(t, dark).onTint);
            if (dark) EXPECT_TRUE(styles::tonePanel(QStringLiteral("notice"), t, true).contains(styleColor(toneColors(t, true).tint)));
            auto* button = new QPushButton(QStringLiteral("Vider"), &page);
            button->setStyleSheet(styles::textButton(t, dark));
            button->ensurePolished();
            EXPECT_EQ(button->palette().color(QPalette::ButtonText), toneColors(t, dark).text);
        }
}

// The text colours of five tones and four accent hues go into one set per palette. A size of 9
// therefore proves both things at once: no hue equals another hue, and none equals a tone.
TEST(ThemeTokens, AccentHuesDifferFromEachOtherAndFromTheTones) {
    for (bool dark : {false, true}) {
        QSet<QRgb> colours;
        for (StatusTone t : {StatusTone::Success, StatusTone::Warning, StatusTone::Danger, StatusTone::Info, StatusTone::Neutral})
            colours.insert(toneColors(t, dark).text.rgba());
        for (AccentHue h : {AccentHue::Teal, AccentHue::Purple, AccentHue::Pink, AccentHue::Gold})
            colours.insert(accentHue(h, dark).rgba());
        EXPECT_EQ(colours.size(), 9) << dark;
    }
    // A chooser button takes the editors' fill: the same colour text in both rules.
    for (bool dark : {false, true}) {
        const QString editor = styles::fieldEditor(dark);
        // Takes the first declaration alone, so fieldButton() has to keep its background in front
        // for this comparison to be about the fill.
        const QString fill = styles::fieldButton(dark).section(QLatin1Char(';'), 0, 0); // "background: #…"
        EXPECT_TRUE(editor.contains(fill)) << dark;
    }
    EXPECT_EQ(styles::toneText(StatusTone::Warning, true, true),
              QStringLiteral("color: ") + styleColor(toneColors(StatusTone::Warning, true).text) + QStringLiteral("; font-weight: 600;"));
}

// ---- list screen ------------------------------------------------------------------------

struct Order {
    int64_t id = 0;
    QString client;
    QString statut; // "en_cours", "livree", "annulee"
    double montant = 0;
    // When false, orderCard() gives the card its pending-sync mark. Some tests also derive a
    // disabled action or a refusal from it.
    bool synced = true;
};

// The expected ids, counts and sums of the list tests rest on these rows: two orders en_cours (1
// and 3), one livree (2), one annulee (4), 5100 in total, and order 2 alone not synchronised. The
// accented names serve the search rules. A new list is built at each call, so a test may change
// its copy freely.
std::vector<Order> orders() {
    return {{1, QStringLiteral("Crème Brûlée SARL"), QStringLiteral("en_cours"), 1500, true},
            {2, QStringLiteral("Mama Nzeba"), QStringLiteral("livree"), 2500, false},
            {3, QStringLiteral("Boulangerie Gombe"), QStringLiteral("en_cours"), 800, true},
            {4, QStringLiteral("Hôtel Élysée"), QStringLiteral("annulee"), 300, true}};
}

// The usual card of an order. Its title is part of what the search reads, which is how "cmd-2"
// finds order 2.
CardView orderCard(const Order& o) {
    CardView c;
    c.title = QStringLiteral("CMD-") + QString::number(o.id);
    c.subtitle = o.client;
    c.badges = {{o.statut, o.statut == QLatin1String("livree") ? StatusTone::Success : StatusTone::Info}};
    c.amount = QString::number(o.montant) + QStringLiteral(" FC");
    c.pendingSync = !o.synced;
    c.avatar = o.client.left(2);
    // The third value tells whether the action edits the record. `edit` leaves it at its default
    // and goes away on a read-only screen; `print` sets it to false and stays.
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")},
                 {QStringLiteral("print"), QStringLiteral("Imprimer"), false}};
    return c;
}

// The screen's callbacks point back into this fixture: a load reads `rows` and `failNext` and
// counts itself in `loads`, and an action notes the order's id in `edited` or `printed`.
class ModuleListTest : public ScreenTest {
protected:
    using Screen = ModuleList<Order>;

    // Builds the screen without opening it, so that a test can still replace the formatter, the
    // loader or the figures. The title given by the caller is kept, but the empty texts, the add
    // label and the period are overwritten here; options not named here, such as the search rule,
    // pass through unchanged.
    Screen* makeScreen(ModuleListScreen::Options options = {}) {
        if (options.title.isEmpty()) options.title = QStringLiteral("Commandes");
        options.emptyText = QStringLiteral("Aucune commande");
        options.noMatchText = QStringLiteral("Aucune commande pour ce filtre");
        options.addLabel = QStringLiteral("Nouvelle commande");
        options.period = true;
        auto* screen = new Screen(options);
        screen->setFormatter(orderCard);
        screen->setLoader([this](ListPeriod period) -> QCoro::Task<std::vector<Order>> {
            // Counted before the possible failure, so a failed load counts as well: one failure
            // and one retry make 2.
            ++loads;
            lastPeriod = period;
            if (failNext) {
                // Cleared before the throw, so a single load fails and the retry after it
                // succeeds.
                failNext = false;
                throw std::runtime_error("Impossible de charger les commandes");
            }
            // A copy: QCoro's co_return moves from the lvalue it is given.
            co_return std::vector<Order>(rows);
        });
        screen->addFilter(QStringLiteral("en_cours"), QStringLiteral("En cours"),
                          [](const Order& o) { return o.statut == QLatin1String("en_cours"); });
        screen->addFilter(QStringLiteral("livree"), QStringLiteral("Livrées"),
                          [](const Order& o) { return o.statut == QLatin1String("livree"); });
        screen->setFigures([](const std::vector<Order>& all) {
            double total = 0;
            for (const Order& o : all) total += o.montant;
            return std::vector<ModuleFigure>{{QStringLiteral("Commandes"), QString::number(all.size())},
                                             {QStringLiteral("Montant"), QString::number(total) + QStringLiteral(" FC"), {},
                                              StatusTone::Success}};
        });
        screen->onAction(QStringLiteral("edit"), [this](const Order& o) { edited << o.id; });
        screen->onAction(QStringLiteral("print"), [this](const Order& o) { printed << o.id; });
        return screen;
    }

    // Opens the screen and waits for its first load to end. A failed load ends the loading state
    // too, so tests of the error page can start from here. The wait uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    Screen* openScreen(QSize size = QSize(1100, 800), ModuleListScreen::Options options = {}) {
        Screen* screen = makeScreen(std::move(options));
        open(screen, QStringLiteral("/commandes"), size);
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        return screen;
    }

    // The ids in the order shown, after filter and search, so a comparison checks the order of the
    // cards as well as their choice.
    static QList<int64_t> shownIds(const Screen* s) {
        QList<int64_t> ids;
        for (int i = 0; i < s->visibleCount(); ++i) ids << s->visibleRow(i).id;
        return ids;
    }

    std::vector<Order> rows = orders();
    bool failNext = false;
    int loads = 0;
    ListPeriod lastPeriod;
    QList<int64_t> edited;
    QList<int64_t> printed;
};

TEST_F(ModuleListTest, FiltersCountTheirRowsAndTheTagClearsThem) {
    Screen* s = openScreen();
    EXPECT_EQ(s->chip(ModuleListScreen::kAllFilter)->text(), QStringLiteral("Tous (4)"));
    EXPECT_EQ(s->chip(QStringLiteral("en_cours"))->text(), QStringLiteral("En cours (2)"));
    EXPECT_EQ(s->chip(QStringLiteral("livree"))->text(), QStringLiteral("Livrées (1)"));
    EXPECT_FALSE(s->filterTag()->isVisible());

    click(s->chip(QStringLiteral("en_cours")));
    EXPECT_EQ(shownIds(s), (QList<int64_t>{1, 3}));
    EXPECT_TRUE(s->chip(QStringLiteral("en_cours"))->isChecked());
    EXPECT_FALSE(s->chip(ModuleListScreen::kAllFilter)->isChecked());
    ASSERT_TRUE(s->filterTag()->isVisible());
    EXPECT_EQ(s->filterTag()->text(), QStringLiteral("Filtre : En cours  ✕"));
    // Counts are of all rows, not of the search.
    typeText(s->searchField(), QStringLiteral("gombe"));
    EXPECT_EQ(shownIds(s), (QList<int64_t>{3}));
    EXPECT_EQ(s->chip(QStringLiteral("en_cours"))->text(), QStringLiteral("En cours (2)"));

    // Clicking the tag clears the filter and leaves the search text alone. That is why order 3 is
    // still the one row shown, even though the selected filter is back to all.
    click(s->filterTag());
    EXPECT_EQ(s->filterKey(), ModuleListScreen::kAllFilter);
    EXPECT_FALSE(s->filterTag()->isVisible());
    EXPECT_EQ(shownIds(s), (QList<int64_t>{3}));
    // The figures are taken from the loaded rows, not from the one row the search leaves: 4
    // orders, and 1500 + 2500 + 800 + 300 = 5100.
    EXPECT_EQ(s->figure(QStringLiteral("Commandes"))->value(), QStringLiteral("4"));
    EXPECT_EQ(s->figure(QStringLiteral("Montant"))->value(), QStringLiteral("5100 FC"));
}

TEST_F(ModuleListTest, SearchFollowsTheScreensRule) {
    // Words ignores case and accents and wants each word somewhere in the same record: "hotel
    // elysee" finds order 4, while "mama gombe" finds nothing because the words belong to orders 2
    // and 3. Substring ignores case but not accents, and needs the text in one piece, so "sarl
    // crème" fails. SubstringAsTyped keeps a leading blank: " gombe" matches inside "Boulangerie
    // Gombe", " cmd" matches nothing because the titles begin with CMD. Blanks alone narrow
    // nothing.
    const struct {
        SearchRule rule;
        const char* typed;
        QList<int64_t> ids;
    } cases[] = {
        {SearchRule::Words, "creme", {1}},         {SearchRule::Words, "BRULEE sarl", {1}},
        {SearchRule::Words, "hotel elysee", {4}},  {SearchRule::Words, "mama gombe", {}},
        {SearchRule::Words, "cmd-2", {2}},         {SearchRule::Substring, "creme", {}},
        {SearchRule::Substring, "crème", {1}},     {SearchRule::Substring, "BRÛLÉE", {1}},
        {SearchRule::Substring, "sarl crème", {}}, {SearchRule::Substring, "", {1, 2, 3, 4}},
        {SearchRule::Substring, " gombe", {3}},    {SearchRule::SubstringAsTyped, " gombe", {3}},
        {SearchRule::SubstringAsTyped, " cmd", {}}, {SearchRule::SubstringAsTyped, "   ", {1, 2, 3, 4}},
        {SearchRule::SubstringAsTyped, "BRÛLÉE", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModuleListScreen::Options o;
        o.searchRule = c.rule;
        Screen* s = openScreen(QSize(1100, 800), o);
        typeText(s->searchField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(shownIds(s), c.ids);
        // The rule is an option given when the screen is built, so each case opens a screen of its
        // own and closes it before the next.
        closeWindow();
    }
}

TEST_F(ModuleListTest, EmptyAndNoMatchPagesSayWhich) {
    // Cleared before the screen opens, because the opening load takes what `rows` holds.
    rows.clear();
    Screen* s = openScreen();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune commande"));
    s->setRows(orders());
    // While cards are shown the empty text is an empty string, not the last text that was on the
    // page.
    EXPECT_EQ(s->emptyTextShown(), QString());
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune commande pour ce filtre"));
    EXPECT_EQ(s->visibleCount(), 0);
}

TEST_F(ModuleListTest, EmptyTextsCanChangeWithTheScreensOwnTab) {
    rows.clear();
    Screen* s = openScreen();
    // The new texts also replace the one on the page already shown; the second waits until a
    // search leaves no row.
    s->setEmptyTexts(QStringLiteral("Aucune option"), QStringLiteral("Aucun résultat"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune option"));
    s->setRows(orders());
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun résultat"));
}

TEST_F(ModuleListTest, AFailedLoadShowsTheErrorPageAndRetryLoadsAgain) {
    failNext = true;
    Screen* s = openScreen();
    ASSERT_TRUE(s->isErrorShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Impossible de charger les commandes"));
    EXPECT_TRUE(s->retryButton()->isVisible());
    EXPECT_FALSE(s->addButton()->isVisible());
    click(s->retryButton());
    // Both conditions are needed: the old error page must be gone as well as the loading state, so
    // the wait cannot mistake the first failure for the end of the retry.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && !s->isErrorShown(); }));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(s->visibleCount(), 4);
    EXPECT_TRUE(s->addButton()->isVisible());
}

TEST_F(ModuleListTest, ARefusedLoadShowsTheLockWithoutRetryOrAdd) {
    Screen* s = makeScreen();
    // Replaces the fixture's loader before the screen opens. This one does not clear failNext, so
    // it would refuse each load until the test sets another loader.
    s->setLoader([this](ListPeriod) -> QCoro::Task<std::vector<Order>> {
        ++loads;
        // The type of the exception chooses the page: ListRefused brings the lock with no retry
        // button, while the runtime_error thrown further down brings the error page with one.
        if (failNext) throw ListRefused("Accès non autorisé");
        co_return std::vector<Order>(rows);
    });
    failNext = true;
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->isRefusalShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Accès non autorisé"));
    EXPECT_FALSE(s->retryButton()->isVisible());
    EXPECT_FALSE(s->addButton()->isVisible());

    // A plain failure afterwards offers "Réessayer" again.
    s->setLoader([](ListPeriod) -> QCoro::Task<std::vector<Order>> {
        throw std::runtime_error("Réseau indisponible");
        // Never reached, but a lambda is a coroutine only if it contains a co_ keyword. Without
        // this line the exception would leave the call itself instead of being kept in the
        // returned task.
        co_return std::vector<Order>{};
    });
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_FALSE(s->isRefusalShown());
    EXPECT_TRUE(s->retryButton()->isVisible());
}

TEST_F(ModuleListTest, AnActionOnAFilteredRowReachesThatRecord) {
    Screen* s = openScreen();
    s->setFilterKey(QStringLiteral("en_cours"));
    typeText(s->searchField(), QStringLiteral("gombe"));
    ASSERT_EQ(s->visibleCount(), 1);
    // Row 0 is counted in the narrowed list, where it is order 3. An index used on the full list
    // would reach order 1 instead.
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    EXPECT_EQ(edited, (QList<int64_t>{3}));

    // Through the card's own three-dot menu, as a user does.
    s->searchField()->clear();
    ASSERT_EQ(shownIds(s), (QList<int64_t>{1, 3}));
    QListView* view = s->view();
    // The cards are painted by a delegate, so there is no button widget to click. The spot of the
    // menu is worked out from the rectangle of the row, here the second of the two en_cours
    // orders.
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CardViewDelegate::menuRect(second).center());
    QMenu* menu = s->findChild<QMenu*>(QStringLiteral("cardMenu"));
    // The menu is looked up again in each round, since it may be created or become visible some
    // time after the click; the variable ends up holding the menu that was found visible.
    ASSERT_TRUE(waitUntil([&] { return (menu = s->findChild<QMenu*>(QStringLiteral("cardMenu"))) && menu->isVisible(); }));
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Modifier"), QStringLiteral("Imprimer")}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(printed, (QList<int64_t>{3}));
    // An id the card does not offer answers false and runs nothing.
    EXPECT_FALSE(s->triggerAction(0, QStringLiteral("unknown")));
}

TEST_F(ModuleListTest, ADisabledActionSaysWhyInItsMenuAndCannotRun) {
    Screen* s = makeScreen();
    s->setFormatter([](const Order& o) {
        CardView c = orderCard(o);
        // The fourth value enables the action. For order 2, which is not synchronised, it is
        // false, and the hint set below tells the user why.
        CardAction settle{QStringLiteral("edit"), QStringLiteral("Encaisser"), true, o.synced};
        settle.hint = o.synced ? QString() : QStringLiteral("Synchronisation requise");
        c.actions = {settle};
        return c;
    });
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(shownIds(s), (QList<int64_t>{1, 2, 3, 4}));
    QMenu* menu = s->cardMenu(1); // row 2 is not synchronised
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_EQ(menu->actions().at(0)->toolTip(), QStringLiteral("Synchronisation requise"));
    // A QMenu shows no tool tips unless told to, so without this setting the hint would be stored
    // but never seen.
    EXPECT_TRUE(menu->toolTipsVisible());
    // The disabled action is refused when asked for by id too, not just greyed in the menu. Row 0
    // does run, so `edited` ends with order 1 alone.
    EXPECT_FALSE(s->triggerAction(1, QStringLiteral("edit")));
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    EXPECT_EQ(edited, (QList<int64_t>{1}));
}

TEST_F(ModuleListTest, ReadOnlyHidesTheEditActionsAndTheAddButton) {
    Screen* s = openScreen();
    EXPECT_TRUE(s->addButton()->isVisible());
    EXPECT_EQ(s->actionIds(0), (QStringList{QStringLiteral("edit"), QStringLiteral("print")}));
    s->setReadOnly(true);
    EXPECT_FALSE(s->addButton()->isVisible());
    // Read-only takes the editing action out of the card's list instead of disabling it, and a
    // request for it by id fails in the same way as for an unknown one.
    EXPECT_EQ(s->actionIds(0), (QStringList{QStringLiteral("print")}));
    EXPECT_FALSE(s->triggerAction(0, QStringLiteral("edit")));
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("print")));
    // A reload keeps the add button hidden.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_FALSE(s->addButton()->isVisible());
}

TEST_F(ModuleListTest, TheRestrictedPageHidesTheListAddAndMenuUntilTheNextLoad) {
    Screen* s = openScreen();
    // Gives the menu an entry, so that its button is visible first and can then be seen to
    // disappear.
    s->addMenuAction(QStringLiteral("Exporter"), [] {});
    ASSERT_TRUE(s->menuButton()->isVisible());
    s->showRestricted(QStringLiteral("Accès restreint"), QStringLiteral("Réservé aux administrateurs."));
    EXPECT_TRUE(s->isRestricted());
    EXPECT_FALSE(s->isLoading());
    const QStringList texts = visibleTexts(s);
    EXPECT_TRUE(texts.contains(QStringLiteral("Accès restreint")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Réservé aux administrateurs.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Tous (4)"))) << "no chip of the list behind";
    EXPECT_FALSE(s->addButton()->isVisible());
    EXPECT_FALSE(s->menuButton()->isVisible());
    // The restricted page needs no call to remove it: the next load that succeeds brings back the
    // list, the add button and the menu.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_FALSE(s->isRestricted());
    EXPECT_TRUE(s->addButton()->isVisible());
    EXPECT_TRUE(s->menuButton()->isVisible());
    EXPECT_EQ(s->visibleCount(), 4);
}

TEST_F(ModuleListTest, AddOnErrorKeepsTheAddButtonOnTheErrorPage) {
    failNext = true;
    ModuleListScreen::Options options;
    // Without this option a failed load hides the add button, as the retry test above checks.
    options.addOnError = true;
    Screen* s = openScreen(QSize(1100, 800), options);
    ASSERT_TRUE(s->isErrorShown());
    EXPECT_TRUE(s->addButton()->isVisible());
    s->setReadOnly(true);
    EXPECT_FALSE(s->addButton()->isVisible()) << "read-only still wins";
}

TEST_F(ModuleListTest, PeriodPresetsAndTheRangeDialogReloadForTheirDates) {
    // Must exist before the screen opens, since the opening load already asks for a period that
    // depends on today's date.
    FixedClock clock(DateTime::local(2026, 12, 16, 10, 0));
    Screen* s = openScreen();
    // The periods end today, not at the end of the month or week: on 16 December the month runs
    // from the 1st to the 16th, and the week from Monday the 14th to the 16th.
    EXPECT_EQ(lastPeriod, (ListPeriod{QDate(2026, 12, 1), QDate(2026, 12, 16)}));
    EXPECT_TRUE(s->presetButton(QStringLiteral("Mois"))->isChecked());
    click(s->presetButton(QStringLiteral("Semaine")));
    // The load count shows that the click started a load. Without it the wait could end at once on
    // the state left by the first load.
    ASSERT_TRUE(waitUntil([&] { return loads == 2 && !s->isLoading(); }));
    EXPECT_EQ(lastPeriod, (ListPeriod{QDate(2026, 12, 14), QDate(2026, 12, 16)})); // Monday 14
    EXPECT_EQ(s->periodButton()->text(), QStringLiteral("📅  14/12/2026  →  16/12/2026"));
    EXPECT_FALSE(s->presetButton(QStringLiteral("Mois"))->isChecked());
}

TEST_F(ModuleListTest, RowsSetDirectlyAreShownAndCounted) {
    Screen* s = openScreen();
    // Replaces the loaded rows without starting a load; the filter counts follow the new rows.
    s->setRows({{9, QStringLiteral("Direct"), QStringLiteral("livree"), 1}});
    EXPECT_EQ(shownIds(s), (QList<int64_t>{9}));
    EXPECT_EQ(s->chip(QStringLiteral("livree"))->text(), QStringLiteral("Livrées (1)"));
}

// Setting rows builds each row's card once, for its height and its search text; a screen without
// search measures one card per height kind, and is still searched when told to.
TEST_F(ModuleListTest, RowsSetBuildOneCardEachOrOnePerKindWithoutSearch) {
    int built = 0;
    const auto counted = [&](const Order& o) {
        ++built;
        CardView c = orderCard(o);
        // Gives extra lines to the annulee card alone, so a height measured on another order's
        // card would not fit it.
        if (o.statut == QLatin1String("annulee")) c.lines = {QStringLiteral("Annulée"), QStringLiteral("sans frais")};
        return c;
    };
    // Compares the height the model gives each row with the height of that row's own card. It is
    // used after `built` has been checked, because asking for cards can run the counting formatter
    // again.
    const auto heightsMatchTheCards = [](const Screen* s) {
        for (int i = 0; i < s->visibleCount(); ++i) {
            EXPECT_EQ(s->view()->model()->index(i, 0).data(CardListModel::HeightRole).toInt(),
                      CardViewDelegate::heightOf(s->cardAt(i)))
                << i;
        }
    };
    Screen* s = openScreen();
    s->setFormatter(counted);
    // Zeroed after the formatter is set, so that the count covers the cards built by setRows() and
    // not those the change of formatter may have cost.
    built = 0;
    s->setRows(orders());
    EXPECT_EQ(built, 4);
    heightsMatchTheCards(s);
    typeText(s->searchField(), QStringLiteral("gombe"));
    EXPECT_EQ(shownIds(s), (QList<int64_t>{3}));
    closeWindow();

    ModuleListScreen::Options o;
    o.search = false;
    s = openScreen(QSize(1100, 800), o);
    s->setFormatter(counted);
    // Rows of one kind share a measured height, so they must have cards of equal height. The four
    // orders fall into two kinds, annulee and the rest, hence two cards built instead of four.
    s->setHeightKind([](const Order& order) { return order.statut == QLatin1String("annulee") ? 1 : 0; });
    built = 0;
    s->setRows(orders());
    EXPECT_EQ(built, 2) << "one card per kind";
    EXPECT_EQ(shownIds(s), (QList<int64_t>{1, 2, 3, 4}));
    heightsMatchTheCards(s);
    // The qualified name is needed because ModuleList has its own setSearchText(), which takes a
    // function of the row and hides the base version that takes the text to search for.
    s->ModuleListScreen::setSearchText(QStringLiteral("elysee"));
    EXPECT_EQ(shownIds(s), (QList<int64_t>{4}));
}

// A refusal is a mark under the card's texts: rows of one kind, the refused ones among them, are
// each measured with or without it.
TEST_F(ModuleListTest, ARefusedRowOfAKindIsMeasuredWithItsMark) {
    ModuleListScreen::Options o;
    o.search = false;
    Screen* s = openScreen(QSize(1100, 800), o);
    // Puts the four orders in one kind although order 2 will carry a refusal. A single height for
    // the whole kind would be wrong for it.
    s->setHeightKind([](const Order&) { return 0; });
    // An empty optional means that the order is not refused; a text becomes the mark on its card.
    // Order 2 is the one not synchronised, so it alone gets the mark.
    s->setRefusal([](const Order& order) {
        return order.synced ? std::nullopt : std::optional<QString>(QStringLiteral("Refusée par le serveur"));
    });
    // The refused order stands second in one round and first in the other, so the heights may not
    // depend on whether the first card of the kind has the mark.
    for (const bool refusedFirst : {false, true}) {
        SCOPED_TRACE(refusedFirst);
        // A local list that hides the fixture's `rows`: the swap changes the order shown without
        // touching what the loader would answer.
        std::vector<Order> rows = orders();
        if (refusedFirst) std::swap(rows[0], rows[1]);
        s->setRows(rows);
        std::map<int64_t, int> heights;
        for (int i = 0; i < s->visibleCount(); ++i) {
            heights[s->visibleRow(i).id] = s->view()->model()->index(i, 0).data(CardListModel::HeightRole).toInt();
            EXPECT_EQ(heights[s->visibleRow(i).id], CardViewDelegate::heightOf(s->cardAt(i))) << s->visibleRow(i).id;
        }
        EXPECT_GT(heights[2], heights[1]) << "order 2 carries the refusal";
        EXPECT_EQ(heights[3], heights[1]);
    }
}

TEST_F(ModuleListTest, ABodyOfItsOwnTakesThePlaceOfTheSearchAndTheCardsUnderTheFigures) {
    Screen* s = openScreen();
    // Made without a parent. setBody() places it inside the screen, which the mapTo(s, ...) call
    // below relies on, as mapTo() needs an ancestor.
    auto* body = new QLabel(QStringLiteral("Rapport"));
    s->setBody(body);
    // Lets the pending layout work run before visibility and positions are read.
    QApplication::processEvents();
    EXPECT_TRUE(body->isVisible());
    EXPECT_FALSE(s->searchField()->isVisible());
    EXPECT_FALSE(s->view()->isVisible());
    const FigureCard* figure = s->figure(QStringLiteral("Commandes"));
    EXPECT_TRUE(figure->isVisible());
    // Both points are brought into the screen's coordinates: the top of the body must be at or
    // below the bottom edge of the figure card.
    EXPECT_GE(body->mapTo(s, QPoint(0, 0)).y(), figure->mapTo(s, QPoint(0, figure->height())).y());
    // Reloading keeps the body in place of the cards.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(body->isVisible());
    EXPECT_FALSE(s->view()->isVisible());
}

TEST_F(ModuleListTest, ScreenshotsLightDarkWideNarrow) {
    const struct {
        const char* name;
        bool dark;
        QSize size;
    } shots[] = {{"module_list_light_wide", false, {1100, 800}},
                 {"module_list_dark_wide", true, {1100, 800}},
                 {"module_list_narrow", true, {420, 800}}};
    for (const auto& shot : shots) {
        // Set before the screen is opened, so that it is built with the wanted palette.
        prefs().setBool(kDashboardDarkModeKey, shot.dark);
        Screen* s = openScreen(shot.size);
        s->setFilterKey(QStringLiteral("en_cours"));
        // Gives the window time to lay itself out and paint before it is grabbed.
        QTest::qWait(50);
        EXPECT_FALSE(saveScreenshot(window(), QString::fromUtf8(shot.name)).isEmpty());
        closeWindow();
    }
}

// The frame's look in narrow windows and in the dark palette, for every screen on it.
TEST_F(ModuleListTest, TheTitleNeverRunsUnderTheBadgeAndActions) {
    for (const int width : {420, 1100}) {
        SCOPED_TRACE(width);
        ModuleListScreen::Options o;
        o.title = QStringLiteral("Cumul clients — Boulangerie");
        Screen* s = openScreen(QSize(width, 800), o);
        s->addMenuAction(QStringLiteral("Exporter"), [] {});
        QTest::qWait(20);
        KesoruTitleBar* bar = s->titleBar();
        auto* title = bar->findChild<QLabel*>(QStringLiteral("kesoruTitle"));
        QWidget* badge = bar->findChild<QWidget*>(QStringLiteral("connectivityBadge"));
        ASSERT_TRUE(title && badge);
        EXPECT_EQ(bar->title(), o.title) << "the whole title, whatever is shown";
        // Where the text itself lies: from the left edge of the label, as wide as the text is
        // drawn. In a narrow window the label may be wider than its text, and what matters there
        // is that the letters clear the badge and the leading button.
        const QRect shown(title->geometry().topLeft(), QSize(title->fontMetrics().horizontalAdvance(title->text()), title->height()));
        const QRect text = width < 900 ? shown : title->geometry();
        EXPECT_LT(text.right(), badge->geometry().left());
        EXPECT_GT(text.left(), bar->leadingButton()->geometry().right());
        if (width > 900) {
            EXPECT_EQ(title->text(), o.title);
            // The gap on the left must equal the gap on the right. QRect::right() is the last
            // column inside the rectangle, hence the - 1.
            EXPECT_EQ(title->geometry().left(), bar->width() - title->geometry().right() - 1) << "centred";
        } else {
            // In a narrow window the label may show a shortened text ending in an ellipsis, while
            // the bar's title() still gives the whole one.
            EXPECT_TRUE(title->text() == o.title || title->text().endsWith(QStringLiteral("…"))) << title->text().toStdString();
        }
        closeWindow();
    }
}

TEST_F(ModuleListTest, FigureCardsTakeThePalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        prefs().setBool(kDashboardDarkModeKey, dark);
        Screen* s = openScreen();
        QTest::qWait(20);
        FigureCard* card = s->figure(QStringLiteral("Montant"));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->isDark(), dark);
        // Over the page, as the user sees it: the dark card is translucent.
        const QImage image = window()->grab().toImage();
        // A point in the middle of the card and 4 pixels above its bottom edge, to read the card's
        // surface rather than its texts.
        const QPoint at = card->mapTo(window(), QPoint(card->width() / 2, card->height() - 4));
        const QColor surface = image.pixelColor(at);
        // lightness() runs from 0 to 255. Above 200 counts as a light surface, which is expected
        // exactly when the palette is not dark.
        EXPECT_EQ(surface.lightness() > 200, !dark) << surface.name().toStdString();
        // The fixture gives the Montant figure the Success tone, so its value must take that
        // tone's text colour of the palette in use.
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("figureValue"))->palette().color(QPalette::WindowText),
                  toneColors(StatusTone::Success, dark).text);
        closeWindow();
    }
}

TEST_F(ModuleListTest, TheFigureRowWrapsInANarrowWindow) {
    for (const int width : {420, 1100}) {
        SCOPED_TRACE(width);
        Screen* s = makeScreen();
        // Replaces the fixture's two figures with three longer ones, which cannot share one row in
        // a window 420 wide but can in one 1100 wide.
        s->setFigures([](const std::vector<Order>&) {
            return std::vector<ModuleFigure>{{QStringLiteral("Clients boulangerie"), QStringLiteral("1 204")},
                                             {QStringLiteral("Cumul en attente"), QStringLiteral("12 345 678 FC")},
                                             {QStringLiteral("Pourcentage défaut"), QStringLiteral("20%")}};
        });
        open(s, QStringLiteral("/commandes"), QSize(width, 800));
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        QTest::qWait(20);
        QList<QRect> boxes;
        for (const char* label : {"Clients boulangerie", "Cumul en attente", "Pourcentage défaut"}) {
            FigureCard* f = s->figure(QString::fromUtf8(label));
            ASSERT_TRUE(f);
            // Brought into the screen's coordinates, so that cards can be compared with each other
            // and with the screen's width wherever they sit in the layout.
            const QRect box(f->mapTo(s, QPoint(0, 0)), f->size());
            EXPECT_LE(box.right(), s->width() - 1) << label;
            EXPECT_GE(f->width(), f->minimumSizeHint().width()) << label << " is not cut";
            // Each card is compared with those placed before it, which covers each pair once.
            for (const QRect& other : boxes) EXPECT_FALSE(box.intersects(other)) << label;
            boxes << box;
        }
        // Cards on the same row share their top edge; a single different top means that the row
        // has wrapped.
        const bool oneRow = boxes[0].top() == boxes[1].top() && boxes[1].top() == boxes[2].top();
        EXPECT_EQ(oneRow, width > 900);
        EXPECT_GT(s->view()->geometry().height(), 200) << "the cards keep their room";
        closeWindow();
    }
}

TEST_F(ModuleListTest, ChipsAndTagsKeepTheirRoundedEndsAtAnyFontSize) {
    const struct {
        const char* name;
        QString style;
        int radius;
    } looks[] = {{"chip", styles::chip(false), 14}, {"chip_dark", styles::chip(true), 14}, {"tag", styles::tag(false), 12}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        QWidget page;
        page.setAttribute(Qt::WA_StyledBackground);
        // A plain red page, so that a pixel of the page cannot be confused with one of the chip.
        page.setStyleSheet(QStringLiteral("QWidget { background: #FF0000; }"));
        auto* chip = new QPushButton(QStringLiteral("Tous (4)"), &page);
        chip->setFont(kesoruFont(9));
        chip->setStyleSheet(look.style);
        chip->adjustSize();
        page.resize(chip->width() + 20, chip->height() + 20);
        chip->move(10, 10);
        // Two full quarter circles must fit one above the other at each end: a chip with radius 14
        // needs 28 pixels of height and a tag with radius 12 needs 24, even with this small font.
        EXPECT_GE(chip->height(), 2 * look.radius);
        const QImage image = page.grab().toImage();
        // The very corner of the chip shows the page: the end is rounded, not square.
        EXPECT_EQ(image.pixelColor(11, 11), QColor(0xFF, 0, 0)) << image.pixelColor(11, 11).name().toStdString();
        // The middle must not be red, which shows that the chip was painted and that the red
        // corner is not just an empty page.
        EXPECT_NE(image.pixelColor(10 + chip->width() / 2, 10 + chip->height() / 2), QColor(0xFF, 0, 0));
    }
}

TEST_F(ModuleListTest, CardButtonsRunTheirActionAndFollowReadOnly) {
    Screen* s = makeScreen();
    s->setFormatter([](const Order& o) {
        CardView c = orderCard(o);
        // `print` is marked as not editing, so it survives read-only. `edit` is enabled above 1000
        // FC, which holds for orders 1 (1500) and 2 (2500) but not for 3 (800) and 4 (300).
        c.buttons = {{QStringLiteral("print"), QStringLiteral("Imprimer"), false},
                     {QStringLiteral("edit"), QStringLiteral("Payer"), true, o.montant > 1000}};
        return c;
    });
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(shownIds(s), (QList<int64_t>{1, 2, 3, 4}));
    // Clicks the painted button at the centre of its rectangle. A failed ASSERT returns from this
    // lambda alone: the test is marked as failed, but the presses after it still run.
    const auto press = [&](int row, const char* id) {
        const QRect at = s->cardButtonRect(row, QString::fromLatin1(id));
        ASSERT_FALSE(at.isEmpty()) << id;
        QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, at.center());
    };
    press(1, "edit");  // 2500
    press(2, "edit");  // 800: disabled
    press(2, "print");
    EXPECT_EQ(edited, (QList<int64_t>{2}));
    EXPECT_EQ(printed, (QList<int64_t>{3}));
    // Buttons stand from left to right in the order the formatter lists them.
    EXPECT_LT(s->cardButtonRect(0, QStringLiteral("print")).right(), s->cardButtonRect(0, QStringLiteral("edit")).left());
    s->setReadOnly(true);
    // A button that is not drawn has an empty rectangle. With read-only on, `edit` is gone from
    // row 1, while `print` there still runs and adds order 2 to the list.
    EXPECT_TRUE(s->cardButtonRect(1, QStringLiteral("edit")).isEmpty());
    EXPECT_FALSE(s->triggerAction(1, QStringLiteral("edit")));
    press(1, "print");
    EXPECT_EQ(printed, (QList<int64_t>{3, 2}));
}

TEST_F(ModuleListTest, HeadingsAndNotesAreDrawnBetweenTheCardsAndRunNothing) {
    ModuleListScreen::Options o;
    // The action that a click on the card itself runs, away from its menu and buttons.
    o.clickAction = QStringLiteral("edit");
    Screen* s = makeScreen(o);
    s->setFormatter([](const Order& o) {
        CardView c = orderCard(o);
        // The whole card is replaced, so a heading or a note carries none of the order's actions.
        // The `o` here is the order, not the options declared above.
        if (o.id == 1) c = {.title = QStringLiteral("En cours"), .style = CardStyle::Heading};
        if (o.id == 4) c = {.title = QStringLiteral("Rien d'annulé"), .style = CardStyle::Note};
        return c;
    });
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    QListView* view = s->view();
    const QRect heading = view->visualRect(view->model()->index(0, 0));
    const QRect card = view->visualRect(view->model()->index(1, 0));
    EXPECT_LT(heading.height(), card.height());
    // A click on the heading and a request on the note both run nothing. The later click on order
    // 2 runs `edit`, which shows that clicks on cards do work on this screen.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, heading.center());
    EXPECT_FALSE(s->triggerAction(3, QStringLiteral("edit")));
    EXPECT_TRUE(s->actionIds(0).isEmpty());
    EXPECT_TRUE(edited.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_EQ(edited, (QList<int64_t>{2}));
}

// A screen that runs its own load: what it shows meanwhile, and the answer of a superseded load.
class ManualLoad : public ModuleList<Order> {
public:
    using ModuleList<Order>::ModuleList;
    // Opens the end of a load to the tests, which decide when loads answer and in which order.
    void finish(int generation, std::vector<Order> rows) { _finishLoad(generation, std::move(rows)); }
    void fail(int generation, const QString& text) { _loadFailed(generation, text); }
    // The generation of each load in the order they began, so started[0] belongs to the load made
    // on opening.
    std::vector<int> started;

protected:
    // Notes the number and starts nothing. The screen stays in its loading state until a test
    // finishes the load, fails it or supplies rows by another way.
    void _startLoad(int generation, ListPeriod) override { started.push_back(generation); }
};

TEST_F(ModuleListTest, RowsShownWhileLoadingGiveWayToTheCurrentLoadOnly) {
    auto* s = new ManualLoad({.title = QStringLiteral("Fidélité")});
    s->setFormatter(orderCard);
    int loaded = 0;
    QObject::connect(s, &ModuleListScreen::loaded, s, [&] { ++loaded; });
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_EQ(s->started.size(), 1u);
    EXPECT_TRUE(s->isLoading());
    // Takes the loading page away without ending the load: the rows are shown, but `loaded` is not
    // emitted, as the real answer is still to come.
    s->showRowsWhileLoading({orders()[0], orders()[1]});
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(shownIds(s), (QList<int64_t>{1, 2}));
    EXPECT_EQ(loaded, 0);

    s->reload();
    ASSERT_EQ(s->started.size(), 2u);
    // The first load answers after reload() has begun the second. Its generation is no longer the
    // current one, so order 4 is dropped, the two rows stay and the screen keeps loading.
    s->finish(s->started[0], {orders()[3]}); // superseded
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->rows().size(), 2u);
    // The answer of the current generation replaces the rows shown meanwhile and emits `loaded`,
    // once over the whole test.
    s->finish(s->started[1], {orders()[2]});
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(shownIds(s), (QList<int64_t>{3}));
    EXPECT_EQ(loaded, 1);
}

// A write's button comes back when it ends, after its success started the reload: the reload's
// rows must still be the ones shown.
TEST_F(ModuleListTest, ARedrawDuringALoadLetsTheLoadApplyButAnEditWins) {
    auto* s = new ManualLoad({.title = QStringLiteral("Succursales")});
    s->setFormatter(orderCard);
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    s->finish(s->started[0], orders());

    s->reload();
    // Redraws the rows already there while load 2 is under way. The answer of started[1] must
    // still count afterwards, otherwise orders 1 to 4 would stay on screen instead of 1 and 3.
    s->refreshRows();
    EXPECT_TRUE(s->isLoading());
    s->finish(s->started[1], {orders()[0], orders()[2]});
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(shownIds(s), (QList<int64_t>{1, 3}));

    // A redraw is no load: what a screen resets when one ends (a button's busy mark) stays.
    int loaded = 0;
    QObject::connect(s, &ModuleListScreen::loaded, s, [&] { ++loaded; });
    s->refreshRows();
    EXPECT_EQ(loaded, 0);

    // Rows shown from a cache while the load goes on: a redraw keeps the load current too.
    s->reload();
    s->showRowsWhileLoading({orders()[1]});
    s->refreshRows();
    EXPECT_EQ(shownIds(s), (QList<int64_t>{2}));
    // Neither the cached row nor the redraw has replaced this load, so its answer takes the place
    // of order 2.
    s->finish(s->started[2], {orders()[3]});
    EXPECT_EQ(shownIds(s), (QList<int64_t>{4}));

    // Rows changed in place win over the load, as rows set directly do.
    s->reload();
    // Unlike a redraw, an edit supersedes the running load: the later answer with order 1 is
    // ignored and order 3 stays. A reload could otherwise undo a change the user has just seen.
    s->editRows([](std::vector<Order>& rows) { rows = {orders()[2]}; });
    s->finish(s->started[3], {orders()[0]});
    EXPECT_EQ(shownIds(s), (QList<int64_t>{3}));
}

TEST_F(ModuleListTest, AReloadTheScreenRunsItselfFailsOverWhateverIsShownAndSupersedesTheLoad) {
    auto* s = new ManualLoad({.title = QStringLiteral("Caisse")});
    s->setFormatter(orderCard);
    open(s, QStringLiteral("/commandes"), QSize(1100, 800));
    ASSERT_EQ(s->started.size(), 1u);
    s->finish(s->started[0], {orders()[0]});
    // -1 is the number of no started load. The failure is shown at once, over rows that had loaded
    // well.
    s->fail(-1, QStringLiteral("Erreur de lecture locale : disque"));
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Erreur de lecture locale : disque"));

    s->reload();
    ASSERT_EQ(s->started.size(), 2u);
    // This failure comes while load 2 is running and also makes that load out of date, so the
    // answer below cannot replace the error page.
    s->fail(-1, QStringLiteral("Erreur"));
    s->finish(s->started[1], {orders()[2]}); // superseded by the failure
    EXPECT_TRUE(s->isErrorShown());
    // Rows set directly take the error page away, without a new load.
    s->setRows({orders()[1]});
    EXPECT_FALSE(s->isErrorShown());
    EXPECT_EQ(shownIds(s), (QList<int64_t>{2}));
}

// ---- rows read on a worker -------------------------------------------------------------

// Where each load's list was freed: a list of tens of thousands of records freed on the interface
// thread holds it about as long as reading it took on the worker.
struct FreedLists {
    // A list may be freed on a worker while the test reads the record, so the writer and the
    // reader both take this lock.
    std::mutex lock;
    std::map<QString, bool> onInterfaceThread; // by the load's tag
    // Gives nothing while no list with this tag has been freed, then true if it was freed on the
    // interface thread and false if on another. An empty optional is not equal to false, so a test
    // that expects false also proves that the list is gone.
    std::optional<bool> of(const QString& tag) {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = onInterfaceThread.find(tag);
        if (it == onInterfaceThread.end()) return std::nullopt;
        return it->second;
    }
};
// Shared by the rows of one list: gone with the last of them.
struct ListMark {
    ListMark(std::shared_ptr<FreedLists> f, QString t) : freed(std::move(f)), tag(std::move(t)) {}
    // Runs on whichever thread drops the last row holding the mark, which is what makes that
    // thread observable.
    ~ListMark() {
        const std::lock_guard<std::mutex> hold(freed->lock);
        freed->onInterfaceThread[tag] = QThread::currentThread() == qApp->thread();
    }
    // Shared with the screen and the test, so the record still exists when a list is freed after
    // its screen has been closed.
    std::shared_ptr<FreedLists> freed;
    QString tag;
};
struct Client {
    int64_t id = 0;
    QString nom;
    // The same mark in each row of one load. A single row copied and kept somewhere keeps it alive
    // and delays the record.
    std::shared_ptr<ListMark> list;
};

// Each load reads the next list of `reads` on a worker.
class WorkerList : public ModuleList<Client> {
public:
    using ModuleList<Client>::ModuleList;
    // Taken from the front, one entry per load. A load that finds it empty reads an empty list
    // under the tag "vide".
    std::deque<std::pair<QString, QStringList>> reads; // a load's tag and its names
    std::shared_ptr<FreedLists> freed = std::make_shared<FreedLists>();

protected:
    void _startLoad(int generation, ListPeriod) override {
        QString tag = QStringLiteral("vide");
        QStringList names;
        if (!reads.empty()) {
            std::tie(tag, names) = reads.front();
            reads.pop_front();
        }
        // The reading function holds copies of the tag, the names and the shared record, never
        // `this`: the screen may be closed while a worker is still reading. The entry was taken
        // from `reads` before this call, so the worker does not touch the queue. The second
        // function turns what was read into the rows to show, here the same list.
        _readOnWorker<std::vector<Client>>(
            generation,
            [tag, names, freed = freed](DatabaseService&) {
                // One mark for the whole list, made on the worker and copied into each row below.
                auto list = std::make_shared<ListMark>(freed, tag);
                std::vector<Client> rows;
                for (int i = 0; i < names.size(); ++i) rows.push_back({i + 1, names[i], list});
                return rows;
            },
            [](std::vector<Client> rows) { return rows; });
    }
};

class WorkerListTest : public ScreenTest {
protected:
    // Builds the screen with its own search text and a single height kind, so that neither
    // searching nor measuring needs a card for each row. The formatter counts its calls in `cards`
    // to make this visible.
    WorkerList* make(ModuleListScreen::Options o = {}) {
        o.title = QStringLiteral("Clients");
        o.noMatchText = QStringLiteral("Aucun client trouvé");
        auto* s = new WorkerList(o);
        s->setFormatter([this](const Client& c) {
            ++cards;
            CardView v;
            v.title = c.nom;
            v.avatar = c.nom.left(1);
            return v;
        });
        s->setSearchText([](const Client& c) { return c.nom; });
        s->setHeightKind([](const Client&) { return 0; });
        // The count is copied at the moment the load ends, before later painting can build more
        // cards and blur it.
        QObject::connect(s, &ModuleListScreen::loaded, s, [this] { cardsWhenLoaded = cards; });
        return s;
    }
    static QStringList shown(const WorkerList* s) {
        QStringList names;
        for (int i = 0; i < s->visibleCount(); ++i) names << s->visibleRow(i).nom;
        return names;
    }
    int cards = 0;
    // -1 tells a load that never ended from one that ended without building a card.
    int cardsWhenLoaded = -1;
};

// The keys are made on the worker with the rows: the first keystroke finds every row, by the
// screen's rule, and showing them built one card for their one height, none per row.
TEST_F(WorkerListTest, TheFirstSearchAfterTheReadFindsEveryRowByTheScreensRule) {
    const QStringList names = {QStringLiteral("Crème Brûlée SARL"), QStringLiteral("Mama Nzeba"),
                               QStringLiteral("Hôtel Élysée"), QStringLiteral("Boulangerie Gombe")};
    // The same three rules as for rows searched through their cards. "ÉLYSÉE hotel" also shows
    // that Words does not care about the order of the words, while Substring still tells "creme"
    // from "Crème".
    const struct {
        SearchRule rule;
        const char* typed;
        QStringList found;
    } cases[] = {
        {SearchRule::Words, "creme", {names[0]}},
        {SearchRule::Words, "ÉLYSÉE hotel", {names[2]}},
        {SearchRule::Words, "mama gombe", {}},
        {SearchRule::Substring, "BRÛLÉE", {names[0]}},
        {SearchRule::Substring, "creme", {}},
        {SearchRule::SubstringAsTyped, " gombe", {names[3]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModuleListScreen::Options o;
        o.searchRule = c.rule;
        WorkerList* s = make(o);
        // Filled before the screen opens, because opening starts the load that takes this entry.
        s->reads = {{QStringLiteral("clients"), names}};
        cards = 0;
        open(s, QStringLiteral("/clients"));
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        EXPECT_EQ(cardsWhenLoaded, 1);
        typeText(s->searchField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(shown(s), c.found);
        EXPECT_EQ(s->emptyTextShown(), c.found.isEmpty() ? QStringLiteral("Aucun client trouvé") : QString());
        closeWindow();
    }
}

TEST_F(WorkerListTest, ASupersededReadLeavesTheNewerRowsAndIsFreedOffThisThread) {
    // Holds the worker from before the first read, so that the reload is sure to come while that
    // read is unfinished.
    WorkerGate gate;
    WorkerList* s = make();
    s->reads = {{QStringLiteral("ancienne"), {QStringLiteral("Kabila"), QStringLiteral("Tshala")}},
                {QStringLiteral("nouvelle"), {QStringLiteral("Mbuyi")}}};
    open(s, QStringLiteral("/clients"));
    // Leaves time in which a read that was not held would have answered. The screen still loading
    // afterwards shows that the gate works.
    QTest::qWait(20);
    ASSERT_TRUE(s->isLoading());
    s->reload(); // the first read still waits at the gate
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_EQ(shown(s), QStringList{QStringLiteral("Mbuyi")});
    // A name from the superseded list must not be found either: the search keys come with the rows
    // and have to be dropped with them.
    typeText(s->searchField(), QStringLiteral("kabila"));
    EXPECT_TRUE(shown(s).isEmpty());
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("mbu"));
    EXPECT_EQ(shown(s), QStringList{QStringLiteral("Mbuyi")});
    // Lets the jobs of the pool finish before the record is read, so the result does not depend on
    // how fast the old list was freed.
    worker_read::pool().waitForDone();
    EXPECT_EQ(s->freed->of(QStringLiteral("ancienne")), false);
}

TEST_F(WorkerListTest, TheRowsANewReadReplacesAndAClosedScreensAreFreedOffThisThread) {
    WorkerList* s = make();
    s->reads = {{QStringLiteral("premiere"), {QStringLiteral("Kabila")}}, {QStringLiteral("seconde"), {QStringLiteral("Tshala")}}};
    // The test's own reference: the screen and its member are gone after closeWindow(), but the
    // record is read once more after that.
    const std::shared_ptr<FreedLists> freed = s->freed;
    open(s, QStringLiteral("/clients"));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    s->reload();
    // Waits for the new name instead of the end of loading, so the check on the replaced list
    // cannot start while the old rows are still shown.
    ASSERT_TRUE(waitUntil([&] { return shown(s) == QStringList{QStringLiteral("Tshala")}; }));
    worker_read::pool().waitForDone();
    EXPECT_EQ(freed->of(QStringLiteral("premiere")), false);
    // Still shown, so not freed yet. This also makes sure that the result after closing comes from
    // the closing.
    EXPECT_EQ(freed->of(QStringLiteral("seconde")), std::nullopt);
    closeWindow();
    worker_read::pool().waitForDone();
    EXPECT_EQ(freed->of(QStringLiteral("seconde")), false);
}

TEST_F(WorkerListTest, AScreenClosedDuringItsReadShowsNothingAndTheAnswerIsFreedOffThisThread) {
    WorkerGate gate;
    WorkerList* s = make();
    s->reads = {{QStringLiteral("fermee"), {QStringLiteral("Kabila")}}};
    const std::shared_ptr<FreedLists> freed = s->freed;
    open(s, QStringLiteral("/clients"));
    QTest::qWait(20);
    ASSERT_TRUE(s->isLoading());
    closeWindow();
    // Released after the window has closed, so the answer finds no screen to go to and its rows
    // have to be freed on the way.
    gate.release();
    // Waits on the record and not on the screen, which must not be used after closeWindow().
    ASSERT_TRUE(waitUntil([&] { return freed->of(QStringLiteral("fermee")).has_value(); }));
    EXPECT_EQ(freed->of(QStringLiteral("fermee")), false);
}

// ---- form sheet -------------------------------------------------------------------------

class RecordFormTest : public ScreenTest {
protected:
    // An empty screen to carry the form. Its width matters: at 1100 a form opens as a dialog by
    // default, at 480 as a bottom sheet.
    KesoruScreen* openHost(QSize size) {
        auto* host = new KesoruScreen;
        open(host, QStringLiteral("/commandes"), size);
        return host;
    }
    // One field of each kind used here. `nom` and `montant` are required, the others may stay
    // empty. `statut` offers no empty choice, so without a starting value it reads as its first
    // option, en_cours.
    static std::vector<RecordField> fields() {
        return {{QStringLiteral("nom"), QStringLiteral("Nom"), Kind::Text, true},
                {QStringLiteral("montant"), QStringLiteral("Montant"), Kind::Money, true},
                {QStringLiteral("quantite"), QStringLiteral("Quantité"), Kind::Quantity},
                {QStringLiteral("places"), QStringLiteral("Places"), Kind::Integer},
                {QStringLiteral("statut"), QStringLiteral("Statut"), Kind::Choice, false, {},
                 {{QStringLiteral("en_cours"), QStringLiteral("En cours")}, {QStringLiteral("livree"), QStringLiteral("Livrée")}}},
                {QStringLiteral("actif"), QStringLiteral("Actif"), Kind::Toggle}};
    }
    // An editor is either a line edit or a widget that holds one, so the inner one is looked up
    // when the cast fails. The key must be that of a field where text is typed.
    static QLineEdit* lineOf(RecordForm* form, const QString& key) {
        QWidget* w = form->editor(key);
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line;
        return w->findChild<QLineEdit*>();
    }
};

TEST_F(RecordFormTest, MessagesShowUnderTheirFieldsAndNothingIsSaved) {
    KesoruScreen* host = openHost(QSize(480, 800));
    int saves = 0;
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Nouvelle commande")}, fields(), Json::object(),
                                                   [&](Json) -> QCoro::Task<FormErrors> {
                                                       ++saves;
                                                       co_return FormErrors{};
                                                   });
    EXPECT_FALSE(sheet->isDialog());
    EXPECT_EQ(sheet->form()->label(QStringLiteral("nom"))->text(), QStringLiteral("Nom *"));
    typeText(lineOf(sheet->form(), QStringLiteral("montant")), QStringLiteral("abc"));
    typeText(lineOf(sheet->form(), QStringLiteral("places")), QStringLiteral("2,5"));
    // One press checks the whole form: the empty name and the two wrong numbers each get their
    // message at the same time, the empty optional quantity gets none, and the save function is
    // not called.
    click(sheet->saveButton());
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("nom")), QStringLiteral("Champ requis"));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("montant")), QStringLiteral("Montant invalide"));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("places")), QStringLiteral("Nombre entier invalide"));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("quantite")), QString());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(sheet->form()->findChild<QLabel*>(QStringLiteral("error_nom"))->isVisible());
}

TEST_F(RecordFormTest, SaveRunsOnceAndTheViewmodelsErrorsShowUnderFields) {
    KesoruScreen* host = openHost(QSize(1100, 800));
    int saves = 0;
    Json sent;
    bool refuse = true;
    RecordFormSheet* sheet = RecordFormSheet::open(
        host, {.title = QStringLiteral("Nouvelle commande")}, fields(), Json{{"nom", "Mama"}, {"statut", "livree"}},
        [&](Json values) -> QCoro::Task<FormErrors> {
            ++saves;
            sent = values;
            // Makes the save last about 80 ms, so that the second click comes while the first save
            // is still running. The timer lives in the coroutine's frame and so survives the wait.
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(80);
            co_await qCoro(wait).waitForTimeout();
            FormErrors errors;
            if (refuse) {
                errors[QStringLiteral("montant")] = QStringLiteral("Au-delà du reste dû");
                // No field of this form is called `client`. Such a message goes to the form as a
                // whole, which the test reads with an empty key.
                errors[QStringLiteral("client")] = QStringLiteral("Client inconnu");
            }
            co_return errors;
        });
    EXPECT_TRUE(sheet->isDialog()); // the desktop width
    QList<FormErrors> refusals;
    // Receives the full set of errors, including the one that has no field of its own.
    QObject::connect(sheet, &RecordFormSheet::refused, host, [&](const FormErrors& e) { refusals << e; });
    // Taken before the first save. It stays unanswered through the refusal and gets the values
    // once a save is accepted.
    QCoro::Task<std::optional<Json>> result = sheet->result();
    typeText(lineOf(sheet->form(), QStringLiteral("montant")), QStringLiteral("1 250,5"));
    lineOf(sheet->form(), QStringLiteral("montant"))->setText(QStringLiteral("1250,5"));
    click(sheet->saveButton());
    click(sheet->saveButton()); // while busy: nothing more is sent
    EXPECT_TRUE(sheet->saveButton()->isBusy());
    ASSERT_TRUE(waitUntil([&] { return !sheet->saveButton()->isBusy(); }));
    EXPECT_EQ(saves, 1);
    // Values arrive converted: the text 1250,5 as the number 1250.5, the choice as its key and the
    // untouched toggle as false rather than as a missing value.
    EXPECT_EQ(sent["montant"], Json(1250.5));
    EXPECT_EQ(sent["statut"], Json("livree"));
    EXPECT_EQ(sent["actif"], Json(false));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("montant")), QStringLiteral("Au-delà du reste dû"));
    EXPECT_EQ(sheet->form()->errorText(QString()), QStringLiteral("Client inconnu"));
    EXPECT_EQ(refusals, (QList<FormErrors>{{{QStringLiteral("client"), QStringLiteral("Client inconnu")},
                                            {QStringLiteral("montant"), QStringLiteral("Au-delà du reste dû")}}}));

    // The save function holds this variable by reference, so the same function now accepts. The
    // sheet then closes and the waiting result is answered with the values.
    refuse = false;
    click(sheet->saveButton());
    const std::optional<Json> saved = runTask(std::move(result));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["nom"], Json("Mama"));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
}

// The operation bound to the save button gives its verdict while the save still refreshes the
// screen: the button stays held until the save ends, then a refused save offers it again.
TEST_F(RecordFormTest, AnOperationEndingBeforeItsSaveLeavesTheButtonHeldUntilTheSaveEnds) {
    KesoruScreen* host = openHost(QSize(1100, 800));
    ServerOperation op;
    bool verdict = false;
    bool refreshed = false;
    int saves = 0;
    RecordFormSheet* sheet = RecordFormSheet::open(
        host, {.title = QStringLiteral("Payer")}, fields(), Json{{"nom", "Mama"}, {"montant", "500"}},
        [&](Json) -> QCoro::Task<FormErrors> {
            ++saves;
            // Cleared at the start of each save; otherwise the waits of the second round would
            // pass on the flags left by the first.
            verdict = refreshed = false;
            // The test sends the operation's busy signals itself, which lets it end the operation
            // well before the save ends.
            emit op.busyChanged(true);
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(20);
            co_await qCoro(wait).waitForTimeout();
            emit op.busyChanged(false);
            verdict = true;
            wait.start(120); // the screen's refresh after the verdict
            co_await qCoro(wait).waitForTimeout();
            refreshed = true;
            // A message without a field refuses the save as a whole, so the form stays open and a
            // second round is possible.
            co_return FormErrors{{QString(), QStringLiteral("Non enregistrée")}};
        });
    // From here two things hold the same button: the save in progress and the operation. The end
    // of the operation must not release it while the save goes on.
    operation_notice::bind(sheet->saveButton(), &op);
    BusyButton* save = sheet->saveButton();
    // The second round shows that the button really works again after a refused save, and is held
    // in the same way.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        click(save);
        ASSERT_TRUE(waitUntil([&] { return verdict; }));
        EXPECT_TRUE(save->isBusy());
        EXPECT_FALSE(save->isEnabled()) << "no second press between the verdict and the save's end";
        // Pressed between the verdict and the end of the save. If it got through, `saves` would be
        // ahead of `round` below.
        click(save);
        ASSERT_TRUE(waitUntil([&] { return refreshed && !save->isBusy(); }));
        EXPECT_TRUE(save->isEnabled());
        EXPECT_EQ(saves, round);
    }
}

TEST_F(RecordFormTest, ASecretFieldIsHiddenAndReadAsTypedAndARequiredTextReplacesTheDefault) {
    KesoruScreen* host = openHost(QSize(480, 800));
    RecordField nom{QStringLiteral("nom"), QStringLiteral("Nom"), Kind::Text, true};
    nom.requiredText = QStringLiteral("Requis");
    RecordField secret{QStringLiteral("mot_de_passe"), QStringLiteral("Mot de passe"), Kind::Text, true};
    secret.secret = true;
    RecordField montant{QStringLiteral("montant"), QStringLiteral("Montant"), Kind::Money};
    // Set although this field is optional: the text typed is wrong rather than missing, so the
    // message about the amount must win over this one.
    montant.requiredText = QStringLiteral("Requis");
    Json sent;
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Compte")}, {nom, secret, montant},
                                                   Json::object(), [&](Json v) -> QCoro::Task<FormErrors> {
                                                       sent = v;
                                                       co_return FormErrors{};
                                                   });
    auto* pass = lineOf(sheet->form(), QStringLiteral("mot_de_passe"));
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    typeText(lineOf(sheet->form(), QStringLiteral("montant")), QStringLiteral("abc"));
    click(sheet->saveButton());
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("nom")), QStringLiteral("Requis"));
    // This field has no requiredText of its own and keeps the default message.
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("mot_de_passe")), QStringLiteral("Champ requis"));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("montant")), QStringLiteral("Montant invalide"))
        << "only the empty field's message is replaced";

    typeText(lineOf(sheet->form(), QStringLiteral("nom")), QStringLiteral(" Mama "));
    typeText(pass, QStringLiteral(" s3cret "));
    // The amount is not required, so emptying it clears the way for the save.
    lineOf(sheet->form(), QStringLiteral("montant"))->clear();
    click(sheet->saveButton());
    // No open form any more means that the save was accepted and the sheet has closed.
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    EXPECT_EQ(sent["nom"], Json("Mama"));
    EXPECT_EQ(sent["mot_de_passe"], Json(" s3cret ")) << "a password keeps its spaces";
}

TEST_F(RecordFormTest, AFieldReadAsTypedCountsBlanksAsFilledAndFieldsShareARow) {
    KesoruScreen* host = openHost(QSize(480, 800));
    RecordField prenom{QStringLiteral("prenom"), QStringLiteral("Prénom"), Kind::Text, true};
    prenom.asTyped = true;
    RecordField nom{QStringLiteral("nom"), QStringLiteral("Nom"), Kind::Text, true};
    nom.asTyped = true;
    // Puts this field on the row of the one before it, to its right. The field after it starts a
    // new row.
    nom.besidePrevious = true;
    RecordField ville{QStringLiteral("ville"), QStringLiteral("Ville"), Kind::Text};
    Json sent;
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Client")}, {prenom, nom, ville}, Json::object(),
                                                   [&](Json v) -> QCoro::Task<FormErrors> {
                                                       sent = v;
                                                       co_return FormErrors{};
                                                   });
    RecordForm* form = sheet->form();
    // Gives the layout time to place the editors before their positions are compared.
    QTest::qWait(20);
    EXPECT_EQ(form->editor(QStringLiteral("prenom"))->y(), form->editor(QStringLiteral("nom"))->y());
    EXPECT_LT(form->editor(QStringLiteral("prenom"))->x(), form->editor(QStringLiteral("nom"))->x());
    EXPECT_GT(form->editor(QStringLiteral("ville"))->y(), form->editor(QStringLiteral("nom"))->y()) << "the next field below";
    // Two blanks would count as empty in an ordinary required field. Read as typed they are a
    // value, so the first name passes while the empty last name is refused.
    typeText(lineOf(form, QStringLiteral("prenom")), QStringLiteral("  "));
    click(sheet->saveButton());
    EXPECT_EQ(form->errorText(QStringLiteral("prenom")), QString()) << "blanks fill it";
    EXPECT_EQ(form->errorText(QStringLiteral("nom")), QStringLiteral("Champ requis"));
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("error_nom"))->isVisible());
    typeText(lineOf(form, QStringLiteral("nom")), QStringLiteral(" Kabila "));
    typeText(lineOf(form, QStringLiteral("ville")), QStringLiteral(" Goma "));
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
    EXPECT_EQ(sent["prenom"], Json("  "));
    EXPECT_EQ(sent["nom"], Json(" Kabila ")) << "as typed";
    EXPECT_EQ(sent["ville"], Json("Goma")) << "other fields still trimmed";
}

TEST_F(RecordFormTest, AThrowingSaveShowsTheFailureAndTheFormStaysUsable) {
    KesoruScreen* host = openHost(QSize(480, 800));
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Client")},
                                                   {{QStringLiteral("nom"), QStringLiteral("Nom"), Kind::Text, true}},
                                                   Json{{"nom", "Mama"}}, [](Json) -> QCoro::Task<FormErrors> {
                                                       throw std::runtime_error("disque plein");
                                                       // Never reached, but it makes the lambda a
                                                       // coroutine, so the exception is kept in the task
                                                       // and handled where the save is awaited.
                                                       co_return FormErrors{};
                                                   });
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->saveButton()->isBusy(); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("Erreur : disque plein")));
    // The sheet is still the open form, with its button free again, so the user can retry. The
    // failed attempt counts as a save in saves().
    EXPECT_EQ(RecordFormSheet::openForm(), sheet);
    EXPECT_EQ(sheet->saves(), 1);
}

TEST_F(RecordFormTest, ClosingTheSheetAnswersNothing) {
    KesoruScreen* host = openHost(QSize(480, 800));
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Client")}, fields(), Json::object(), {});
    // Asked for while the sheet is still there. Dismissing it answers with an empty optional,
    // which a caller can tell from a form saved with empty values.
    QCoro::Task<std::optional<Json>> result = sheet->result();
    auto* bottom = qobject_cast<BottomSheet*>(sheet->container());
    ASSERT_NE(bottom, nullptr);
    bottom->dismiss();
    EXPECT_FALSE(runTask(std::move(result)).has_value());
}

TEST_F(RecordFormTest, TheFormFollowsTheScreensPalette) {
    const struct {
        const char* name;
        bool dark;
        QSize size;
        bool dialog;
    } looks[] = {{"dialog_dark", true, {1100, 800}, true},
                 {"dialog_light", false, {1100, 800}, true},
                 {"sheet_dark", true, {1100, 800}, false},
                 {"narrow", true, {480, 800}, false}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        KesoruScreen* host = openHost(look.size);
        const bool dark = host->usesDarkPalette();
        // The dark palette needs both the preference and a width of at least 900: the last case
        // sets the preference at 480 and stays light.
        EXPECT_EQ(dark, look.dark && look.size.width() >= 900);
        RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Client"), .dialogOnDesktop = look.dialog},
                                                       fields(), Json::object(), {});
        // At 1100 the option alone decides between dialog and sheet. At 480 the form is a sheet.
        EXPECT_EQ(sheet->isDialog(), look.dialog);
        EXPECT_EQ(sheet->form()->isDark(), dark);
        QTest::qWait(20);
        auto* bottom = qobject_cast<BottomSheet*>(sheet->container());
        // For a bottom sheet the panel is grabbed instead of the container, so that the pixel read
        // below lies on the surface of the form.
        const QImage image = (bottom ? bottom->panel() : sheet->container())->grab().toImage();
        const QColor surface = image.pixelColor(image.width() / 2, image.height() - 4);
        // Below 80 of 255 counts as a dark surface. The label is held to the opposite, above 150
        // on a dark form, so the text stays readable on it.
        EXPECT_EQ(surface.lightness() < 80, dark) << surface.name().toStdString();
        const QColor label = sheet->form()->label(QStringLiteral("nom"))->palette().color(QPalette::WindowText);
        EXPECT_EQ(label.lightness() > 150, dark) << label.name().toStdString();
        const QString shot = QStringLiteral("record_form_") + QString::fromLatin1(look.name);
        EXPECT_FALSE(saveScreenshot(sheet->isDialog() ? sheet->container() : static_cast<QWidget*>(window()), shot).isEmpty());
        sheet->close();
        closeWindow();
    }
}

TEST_F(RecordFormTest, AHeaderStandsAboveTheFieldsAndCancelClosesWithoutSaving) {
    KesoruScreen* host = openHost(QSize(1100, 800));
    int saves = 0;
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Points"), .cancelLabel = QStringLiteral("Annuler")},
                                                   fields(), Json::object(), [&](Json) -> QCoro::Task<FormErrors> {
                                                       ++saves;
                                                       co_return FormErrors{};
                                                   });
    auto* header = new QLabel(QStringLiteral("Solde actuel : 120 points"));
    // Added after the form has opened, and still placed above the first field.
    sheet->form()->addHeader(header);
    QCoro::Task<std::optional<Json>> result = sheet->result();
    QTest::qWait(20);
    EXPECT_LT(header->geometry().bottom(), sheet->form()->label(QStringLiteral("nom"))->geometry().top());
    QPushButton* cancel = sheet->form()->cancelButton();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Annuler"));
    EXPECT_LT(cancel->geometry().right(), sheet->saveButton()->geometry().left());
    click(cancel);
    // Cancelling answers like closing the sheet, with an empty optional, and the save function is
    // not run.
    EXPECT_FALSE(runTask(std::move(result)).has_value());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
}

// A screen's own lines sit under their field, in the order added, and its own rule reads the
// text as typed while the values keep the kit's reading.
TEST_F(RecordFormTest, WidgetsBelowAFieldStayUnderItAndItsTextIsAsTyped) {
    KesoruScreen* host = openHost(QSize(480, 800));
    // Built directly on the screen without a sheet, so the test gives it a size and shows it
    // itself.
    auto* form = new RecordForm(fields(), Json::object(), QStringLiteral("Enregistrer"), false, host);
    form->resize(440, 700);
    auto* first = new QLabel(QStringLiteral("Disponible: 5"));
    auto* second = new QLabel(QStringLiteral("Méthode"));
    form->addBelow(QStringLiteral("montant"), first);
    form->addBelow(QStringLiteral("montant"), second);
    form->show();
    typeText(lineOf(form, QStringLiteral("montant")), QStringLiteral("2,5"));
    // Shows a message so that its label takes up room too. From top to bottom the order must be
    // the message, the two added lines, then the next field.
    form->showErrors({{QStringLiteral("montant"), QStringLiteral("Montant invalide")}});
    QTest::qWait(20);
    const QLabel* error = form->findChild<QLabel*>(QStringLiteral("error_montant"));
    EXPECT_LT(error->geometry().bottom(), first->geometry().top());
    EXPECT_LT(first->geometry().bottom(), second->geometry().top());
    EXPECT_LT(second->geometry().bottom(), form->label(QStringLiteral("quantite"))->geometry().top());
    // text() gives what was typed, comma included, while values() gives the number 2.5. For a
    // choice text() gives the key, not the label, and for an unknown key an empty string.
    EXPECT_EQ(form->text(QStringLiteral("montant")), QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(form->values()["montant"].get<double>(), 2.5);
    EXPECT_EQ(form->text(QStringLiteral("statut")), QStringLiteral("en_cours"));
    EXPECT_EQ(form->text(QStringLiteral("inconnu")), QString());
}

// Answers `value` after `ms` milliseconds. The timer is a local of the coroutine, so it lives
// until the wait is over.
QCoro::Task<int> later(int ms, int value) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await qCoro(t).waitForTimeout();
    co_return value;
}

// A dialog's work run through its screen: the answer reaches it only while it exists.
TEST_F(RecordFormTest, WorkRunForAHolderReachesItOnlyWhileItLives) {
    KesoruScreen* host = openHost(QSize(480, 800));
    int got = 0;
    // Has no parent, so the test can delete it while its work is running. `kept` belongs to the
    // screen and lives as long as it does.
    auto* gone = new QObject;
    auto* kept = new QObject(host);
    runFor(*host, gone, later(40, 1), QString(), [&](int v) { got += v; });
    runFor(*host, kept, later(40, 2), QString(), [&](int v) { got += v; });
    delete gone;
    // Both tasks end, including the one whose holder is gone: the work is not left counted as
    // running.
    ASSERT_TRUE(waitUntil([&] { return host->runningTasks() == 0; }));
    // 2 is the answer for `kept` alone; 3 would mean that the answer for the deleted holder was
    // delivered as well.
    EXPECT_EQ(got, 2);
}

// ---- product picker ---------------------------------------------------------------------

std::vector<CartProduct> products() {
    // The third value is the stock. Sucre fin and Livraison both have 0, but Livraison is a
    // service, so a cap on stock stops the first and not the second.
    return {{1, QStringLiteral("Farine"), 10, 2000, 2000},
            {2, QStringLiteral("Sucre fin"), 0, 1500, 1500},
            {3, QStringLiteral("Huile"), 2.5, 5, 5, QStringLiteral("USD")},
            {4, QStringLiteral("Livraison"), 0, 1000, 1000, QStringLiteral("CDF"), QStringLiteral("service")}};
}

class ProductPickerTest : public ScreenTest {};

TEST_F(ProductPickerTest, TapsAddWithinTheStockAndSearchNarrows) {
    auto* host = new KesoruScreen;
    open(host, QStringLiteral("/commandes"), QSize(480, 800));
    Cart cart;
    // Works directly on the cart given to it, so the test reads the outcome of each tap from
    // `cart`.
    auto* picker = new ProductPicker(cart, {}, host);
    picker->setProducts(products());
    QStringList refusals;
    QObject::connect(picker, &ProductPicker::refused, [&](const QString& t) { refusals << t; });
    typeText(picker->searchField(), QStringLiteral("HUI"));
    ASSERT_EQ(picker->visibleCount(), 1);
    // The index is a position in the narrowed list, where Huile is alone at 0. Once the search is
    // cleared below, the same indexes count in the full list again.
    picker->pick(0);
    picker->pick(0);
    picker->pick(0); // 3 > 2.5 in stock
    // The refused third tap leaves the line at 2, instead of cutting the request down to the 2.5
    // in stock.
    EXPECT_EQ(cart.line(3)->quantite, 2);
    EXPECT_EQ(refusals, (QStringList{QStringLiteral("Stock insuffisant (2.5 disponible)")}));
    picker->searchField()->clear();
    picker->pick(1); // no stock
    EXPECT_FALSE(cart.contains(2));
    picker->pick(3); // a service is never capped
    EXPECT_TRUE(cart.contains(4));
    typeText(picker->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(picker->emptyTextShown(), QStringLiteral("Aucun produit disponible"));
}

TEST_F(ProductPickerTest, QuantitiesFollowTheOptions) {
    Cart cart;
    // Product 1 has 10 in stock, so 11 is refused with the cap and taken without it. 1.5 depends
    // on the decimals option and is well within the stock.
    const struct {
        const char* name;
        ProductPickerOptions options;
        double quantite;
        std::optional<QString> refusal;
    } cases[] = {
        {"whole_refuses_decimal", {.decimals = false}, 1.5, QStringLiteral("Quantité entière attendue")},
        {"decimal_taken", {.decimals = true}, 1.5, std::nullopt},
        {"capped", {.stockCap = true, .decimals = true}, 11, QStringLiteral("Stock insuffisant (10 disponible)")},
        {"uncapped", {.stockCap = false}, 11, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one cart. Without clearing it, the line left by an accepted case would
        // make the next refused one look as if it had been added.
        cart.clear();
        ProductPicker picker(cart, c.options);
        // put() sets the quantity of the product and returns the reason of a refusal, or nothing
        // when it was taken. A refusal leaves the cart without the product.
        EXPECT_EQ(picker.put(products()[0], c.quantite), c.refusal);
        EXPECT_EQ(cart.contains(1), !c.refusal.has_value());
        if (!c.refusal) {
            EXPECT_EQ(cart.line(1)->quantite, c.quantite);
        }
    }
}

TEST_F(ProductPickerTest, ASinglePickAnswersTheTappedProductAloneAtOnce) {
    auto* host = new KesoruScreen;
    open(host, QStringLiteral("/commandes"), QSize(480, 800));
    Cart start;
    // The cart handed to the sheet already holds 3 of product 1, which the answer must not
    // contain.
    start.set(products()[0], 3);
    QCoro::Task<std::optional<Cart>> picking = ProductPickerSheet::pickInto(
        host, QStringLiteral("Produit"), products(), {.stockCap = false, .single = true}, &start);
    ProductPickerSheet* sheet = ProductPickerSheet::openPicker();
    ASSERT_NE(sheet, nullptr);
    // With a single pick the tap itself ends the sheet, so there is nothing left to confirm.
    EXPECT_FALSE(sheet->validateButton()->isVisible());
    typeText(sheet->picker()->searchField(), QStringLiteral("sucre"));
    ASSERT_EQ(sheet->picker()->visibleCount(), 1);
    sheet->picker()->pick(0); // no stock, not capped here
    const std::optional<Cart> picked = runTask(std::move(picking));
    ASSERT_TRUE(picked.has_value());
    ASSERT_EQ(picked->size(), 1) << "the product alone, whatever the sheet opened with";
    EXPECT_EQ(picked->lines()[0].productId, 2);
    EXPECT_EQ(picked->lines()[0].quantite, 1);
    EXPECT_EQ(ProductPickerSheet::openPicker(), nullptr);
}

TEST_F(ProductPickerTest, TheQuantityPromptReadsACommaAndTheSheetAnswersTheCart) {
    auto* host = new KesoruScreen;
    open(host, QStringLiteral("/commandes"), QSize(480, 800));
    QCoro::Task<std::optional<Cart>> picking = ProductPickerSheet::pickInto(
        host, QStringLiteral("Produits"), products(), {.askQuantity = true, .decimals = true});
    ProductPickerSheet* sheet = ProductPickerSheet::openPicker();
    ASSERT_NE(sheet, nullptr);
    // An empty cart cannot be confirmed.
    EXPECT_FALSE(sheet->validateButton()->isEnabled());
    // With askQuantity a tap opens the quantity prompt first; nothing is in the cart until that
    // prompt is accepted.
    sheet->picker()->pick(0);
    QuantityPromptDialog* prompt = nullptr;
    // The prompt may open some time after the tap, so it is looked for until it exists. The
    // condition also keeps the pointer it found.
    ASSERT_TRUE(waitUntil([&] { return (prompt = QuantityPromptDialog::openPrompt()) != nullptr; }));
    prompt->field()->clear();
    typeText(prompt->field(), QStringLiteral("2,5"));
    click(prompt->okButton());
    // The quantity reaches the cart after the prompt has been answered, and the button becoming
    // available is the sign of it. A click made sooner would find it disabled.
    ASSERT_TRUE(waitUntil([&] { return sheet->validateButton()->isEnabled(); }));
    click(sheet->validateButton());
    const std::optional<Cart> cart = runTask(std::move(picking));
    ASSERT_TRUE(cart.has_value());
    ASSERT_TRUE(cart->contains(1));
    EXPECT_EQ(cart->line(1)->quantite, 2.5);
}

TEST_F(RecordFormTest, ALightFormStaysLightOverADarkScreen) {
    prefs().setBool(kDashboardDarkModeKey, true);
    KesoruScreen* host = openHost(QSize(1100, 800));
    // With a light screen the rest would pass whatever the `light` option did.
    ASSERT_TRUE(host->usesDarkPalette());
    RecordFormSheet* sheet = RecordFormSheet::open(host, {.title = QStringLiteral("Client"), .dialogOnDesktop = false, .light = true},
                                                   fields(), Json::object(), {});
    EXPECT_FALSE(sheet->form()->isDark());
    QTest::qWait(20);
    const QImage image = qobject_cast<BottomSheet*>(sheet->container())->panel()->grab().toImage();
    // Read near the bottom of the panel, as in the palette test above; over 200 of 255 is a light
    // surface.
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() - 4).lightness(), 200);
    sheet->close();
}

TEST(SnackBarKinds, TheBrandGreenIsItsOwn) {
    EXPECT_EQ(SnackBar::colorOf(SnackBarKind::Brand), QColor(0x35, 0xD0, 0xA0));
    // Brand and Success must stay two colours, so a change to one must not be made by pointing it
    // at the other.
    EXPECT_NE(SnackBar::colorOf(SnackBarKind::Brand), SnackBar::colorOf(SnackBarKind::Success));
}

} // namespace
