/*
 * Opens the session screens at two window sizes, stores each as an image file and checks that the
 * image has the expected pixel size and shows more than a handful of colours. A test opens its
 * screen, waits until the screen has come to rest and then saves, in that order, because the
 * capture takes whatever the window shows at that moment. The registration test saves twice,
 * scrolling down in between. A separate test without parameters draws the pictograms on a grid and
 * saves that sheet.
 */
#include "app/main_window.h"
#include "screens/session/auth_scaffold.h"
#include "screens/session/login_screen.h"
#include "screens/session/manuel_screen.h"
#include "screens/session/register_screen.h"
#include "screens/session/switch_succursale_screen.h"
#include "services/succursale_database_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_connectivity_badge.h"
#include "theme/kesoru_theme.h"
#include "widgets/navigator.h"
#include "widgets/pdf_preview.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QAbstractButton>
#include <QPdfView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The session screens as a user first sees them, saved for a look at both layouts.
struct Shot {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    QSize size;
};

class ScreenshotsTest : public ScreenTest, public ::testing::WithParamInterface<Shot> {
protected:
    // Waits until the badges in the window have a status, then a little longer for late repaints.
    // A window without badges passes the first wait at once, since the loop finds nothing to
    // object to.
    void settle() {
        waitUntil([&] {
            const auto badges = window()->findChildren<KesoruConnectivityBadge*>();
            for (auto* b : badges)
                if (!b->status()) return false;
            return true;
        });
        QTest::qWait(150);
    }
    // Names the file after the screen and the size, such as login_1280x800, and reads it back from
    // disk. A failed ASSERT leaves this helper but not the test that called it.
    void save(const QString& screen) {
        const QString path =
            saveScreenshot(window(), screen + QStringLiteral("_%1x%2").arg(GetParam().size.width()).arg(GetParam().size.height()));
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // The window size is in logical pixels: on a display with a ratio of 2, 1280x800 must give
        // an image of 2560x1600.
        EXPECT_EQ(image.size(), GetParam().size * window()->devicePixelRatioF());
        // Not one flat surface: something was drawn across the window.
        QSet<QRgb> colours;
        // Reads one pixel in 16 both ways: an image of 1280x800 gives 80 by 50 samples, 4000 in
        // all.
        for (int y = 0; y < image.height(); y += 16)
            for (int x = 0; x < image.width(); x += 16) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
    }
};

TEST_P(ScreenshotsTest, Login) {
    openRoute(QStringLiteral("/login"), GetParam().size);
    settle();
    save(QStringLiteral("login"));
}

TEST_P(ScreenshotsTest, Registration) {
    auto* screen = new RegisterScreen;
    open(screen, QStringLiteral("/register"), GetParam().size);
    settle();
    save(QStringLiteral("register"));
    // And its lower half: the sectors, the passwords and the button.
    auto* scroll = screen->findChild<AuthScaffold*>()->scrollArea();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    screen->sectorCard(QStringLiteral("boulangerie"))->click();
    QTest::qWait(100);
    save(QStringLiteral("register_bottom"));
}

TEST_P(ScreenshotsTest, BranchChoice) {
    storeSession(5, userJson(7, 5, 12, QStringLiteral("company_admin")));
    auto branch = [](int64_t id, const char* nom, const char* code, int64_t secteur) {
        return Json{{"id", id}, {"secteur_id", secteur}, {"nom", nom}, {"code", code}, {"company_id", 5}};
    };
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({branch(12, "Gombe", "KIN-GOM-01", 6),
                                                          branch(13, "Bandalungwa", "KIN-BAN-02", 0),
                                                          branch(14, "Limete Industriel", "KIN-LIM-03", 3),
                                                          branch(15, "Lubumbashi Centre-ville", "LUB-CEN-01", 0)})},
                                    {"current", {{"id", "12"}, {"nom", "Gombe"}}}}));
    openRoute(QStringLiteral("/switch_succursale"), GetParam().size);
    auto* s = qobject_cast<SwitchSuccursaleScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    QTest::qWait(150);
    save(QStringLiteral("switch_succursale"));
}

TEST_P(ScreenshotsTest, Manual) {
    openRoute(QStringLiteral("/manuel"), GetParam().size);
    auto* s = qobject_cast<ManuelScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return s->preview()->isReady(); }));
    // The view renders on a worker thread: give the first page time to appear.
    QTest::qWait(1500);
    save(QStringLiteral("manuel"));
}

// Every pictogram on one sheet, to look at them side by side.
TEST(Screenshots, IconSheet) {
    const int cell = 56;
    // Relies on Receipt being the last pictogram and on the values running from 0 without gaps;
    // one added after it would be left off the sheet.
    const int count = int(KesoruIcon::Receipt) + 1;
    // Nine to a row, the rows rounded up: 20 pictograms give (20 + 8) / 9 = 3 rows.
    QImage sheet(cell * 9, cell * ((count + 8) / 9), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // A pictogram of 40 pixels sits in its cell of 56 with a margin of 8. Number 10 falls in
    // column 1 of row 1, at (64, 64).
    for (int i = 0; i < count; ++i)
        painter.drawPixmap((i % 9) * cell + 8, (i / 9) * cell + 8,
                           kesoruIconPixmap(KesoruIcon(i), QColor(0x1E, 0x29, 0x3B), 40));
    painter.end();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/icons.png")));
}

INSTANTIATE_TEST_SUITE_P(Session, ScreenshotsTest,
                         ::testing::Values(Shot{"Desktop1280x800", QSize(1280, 800)}, Shot{"Narrow800x900", QSize(800, 900)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
