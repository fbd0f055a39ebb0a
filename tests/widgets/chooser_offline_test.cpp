/*
 * Drives a searchable chooser sheet and an offline banner through their real widgets inside a
 * window opened by the fixture. A small coroutine awaits the sheet's answer and writes it into
 * locals of the test, while the test body types, clicks or deletes the sheet and then spins the
 * event loop until the coroutine reports that it ended. The banner test takes the fake server away
 * and back, and follows the banner's optional status, which is empty until a first check has
 * answered.
 */
#include "services/connectivity_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/chooser_sheet.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class ChooserSheetTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        page = new QWidget;
        open(page, QStringLiteral("/page"));
    }
    // The order matters: tests rely on positions. Entry 2 is disabled, and a search for "sucre"
    // leaves entries 0 and 2, which then stand at rows 0 and 1 of the filtered model.
    std::vector<ChooserItem> items() {
        return {{QStringLiteral("Sucre blanc"), QStringLiteral("Stock: 4")},
                {QStringLiteral("Farine"), QStringLiteral("Stock: 0")},
                {QStringLiteral("SUCRE roux"), QStringLiteral("Stock: 1"), false},
                {QStringLiteral("Crème fraîche")}};
    }
    // Reads the rows the filter leaves, in view order, so comparing with a list checks both
    // content and order.
    QStringList shown(ChooserSheet* s) {
        QStringList out;
        for (int i = 0; i < s->visibleCount(); ++i) out << s->model()->index(i).data().toString();
        return out;
    }
    QWidget* page = nullptr;
};

TEST_F(ChooserSheetTest, TheSearchKeepsNamesContainingItInLowerCase) {
    std::optional<int> picked;
    // Kept apart from `picked`, because an empty `picked` can mean either that nothing was chosen
    // or that no answer has come yet.
    bool ended = false;
    ChooserSheet::Options options;
    options.title = QStringLiteral("Choisir un produit");
    options.emptyText = QStringLiteral("Aucun produit");
    // The lambda captures nothing and takes all it needs as parameters: parameters are copied into
    // the coroutine's frame, whereas captures would die with the temporary closure while the
    // coroutine is still suspended.
    auto task = [](QWidget* p, ChooserSheet::Options o, std::vector<ChooserItem> i, std::optional<int>* out,
                   bool* done) -> QCoro::Task<void> {
        auto choose = ChooserSheet::choose(p, std::move(o), std::move(i));
        *out = co_await choose;
        *done = true;
    }(page, options, items(), &picked, &ended);
    // The coroutine has already run up to its co_await, so the sheet exists without a turn of the
    // event loop.
    ChooserSheet* sheet = ChooserSheet::openChooser();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Choisir un produit"));
    EXPECT_EQ(sheet->searchField()->placeholderText(), QStringLiteral("Rechercher..."));
    EXPECT_EQ(window()->focusWidget(), sheet->searchField()) << "focused at once";
    EXPECT_EQ(sheet->parentWidget(), window()) << "drawn inside the window";
    EXPECT_NEAR(sheet->panel()->height(), window()->height() * 0.7, 1);

    EXPECT_EQ(shown(sheet).size(), 4);
    typeText(sheet->searchField(), QStringLiteral("sucre"));
    EXPECT_EQ(shown(sheet), (QStringList{"Sucre blanc", "SUCRE roux"}));
    sheet->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(shown(sheet).size(), 4) << "a blank search keeps everything";
    // The trailing space still matches, since both names have a space after the word.
    sheet->searchField()->setText(QStringLiteral("sucre "));
    EXPECT_EQ(shown(sheet), (QStringList{"Sucre blanc", "SUCRE roux"})) << "the text is compared as typed";
    sheet->searchField()->clear();
    // Case folding has to cover accented letters too: È must find è.
    typeText(sheet->searchField(), QStringLiteral("CRÈME"));
    EXPECT_EQ(shown(sheet), (QStringList{"Crème fraîche"}));
    sheet->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(sheet->isEmptyTextShown());
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("Aucun produit"));

    sheet->searchField()->setText(QStringLiteral("sucre"));
    // The argument is a row of the filtered list: row 1 is "SUCRE roux", entry 2 of items(). Entry
    // 1 of the full list, "Farine", is enabled and would have closed the sheet.
    sheet->pick(1); // disabled
    EXPECT_TRUE(sheet->isOpen());
    // Row 0 is "Sucre blanc", entry 0 of items(), hence the answer 0 below. visualRect() is in
    // viewport coordinates, so the click goes to the viewport and not to the view.
    const QRect second = sheet->view()->visualRect(sheet->model()->index(0));
    QTest::mouseClick(sheet->view()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(picked, 0) << "the entry's place in the list given";
}

TEST_F(ChooserSheetTest, ClosingOtherwiseAnswersNothing) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        // Starts with a value so that an empty result proves the await wrote it.
        std::optional<int> picked = 42;
        bool ended = false;
        auto task = [](QWidget* p, std::vector<ChooserItem> i, std::optional<int>* out, bool* done) -> QCoro::Task<void> {
            auto choose = ChooserSheet::choose(p, {}, std::move(i));
            *out = co_await choose;
            *done = true;
        }(page, items(), &picked, &ended);
        ChooserSheet* sheet = ChooserSheet::openChooser();
        ASSERT_TRUE(sheet);
        // Three ways out: Escape in the search field, a click near the sheet's corner outside the
        // panel, and destruction of the sheet. The last one must still resume the waiting
        // coroutine, or `ended` would stay false.
        if (way == 0) QTest::keyClick(sheet->searchField(), Qt::Key_Escape);
        else if (way == 1) QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); // on the dimmed page
        else delete sheet;
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_FALSE(picked);
    }
}

TEST_F(ChooserSheetTest, OfflineBannerFollowsTheServer) {
    auto* banner = new OfflineBanner(QStringLiteral("Mode hors ligne - essai"), page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(banner);
    layout->addStretch(1);
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(waitUntil([&] { return banner->status().has_value(); }));
    EXPECT_FALSE(banner->isVisible()) << "online: nothing";
    serverAway();
    // Set before `later` is built, so its checks start under these shorter delays.
    ConnectivityService::setTimings({300ms, 200ms, 50ms});
    auto* later = new OfflineBanner(QStringLiteral("Mode hors ligne - essai"), page);
    layout->addWidget(later);
    ASSERT_TRUE(waitUntil([&] { return later->isShowingOffline(); }));
    EXPECT_TRUE(later->isVisible());
    EXPECT_EQ(later->sentence(), QStringLiteral("Mode hors ligne - essai"));
    serverBack();
    // Comparing the optional with true fails both while it is empty and while it holds false, so
    // only a confirmed return of the server ends the wait.
    ASSERT_TRUE(waitUntil([&] { return later->status() == true; }, 8s));
    EXPECT_FALSE(later->isVisible());
}

} // namespace
