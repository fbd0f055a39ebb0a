/*
 * Checks the manual screen with the packaged PDF, with a missing file, and when it is destroyed
 * before loading. The fixture replaces the print and share service with a recording fake, so the
 * bytes handed over can be compared with the file on disk. Loading is asynchronous, so the tests
 * wait for readiness or for an error before looking at the result.
 */
#include "screens/session/manuel_screen.h"
#include "support/fake_print_share.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/pdf_preview.h"

#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class ManuelScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto fake = std::make_unique<FakePrintShare>();
        // The raw pointer must be taken before the move, which leaves fake empty. The service then
        // holds the object, and share only observes it.
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
    }
    FakePrintShare* share = nullptr;
};

TEST_F(ManuelScreenTest, TheBuiltManualOpensWithItsPagesAndIsPrintedAndSharedAsItIs) {
    // Reads the screen's own default path, giving the reference bytes for the print and share
    // checks.
    QFile asset(ManuelScreen::defaultAssetPath());
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly)) << "the manual is packaged";
    const QByteArray bytes = asset.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));

    openRoute(QStringLiteral("/manuel"));
    auto* s = qobject_cast<ManuelScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Manuel d'utilisation"));
    // Page count and metadata are read only once the document is loaded.
    ASSERT_TRUE(waitUntil([&] { return s->preview()->isReady(); }));
    EXPECT_GE(s->preview()->pageCount(), 1);
    EXPECT_TRUE(s->preview()->isVisible());
    EXPECT_FALSE(s->errorMessage());
    EXPECT_EQ(s->preview()->document()->metaData(QPdfDocument::MetaDataField::Title).toString(),
              QStringLiteral("Manuel d'utilisation - Kesoru Mobile"));

    click(s->preview()->printButton());
    click(s->preview()->shareButton());
    // Guards the indexing below; calls follow the order of the clicks, print first.
    ASSERT_EQ(share->calls.size(), 2);
    EXPECT_EQ(share->calls[0].action, QStringLiteral("print"));
    EXPECT_EQ(share->calls[0].pdf, bytes);
    EXPECT_EQ(share->calls[1].action, QStringLiteral("share"));
    EXPECT_EQ(share->calls[1].pdf, bytes);
    EXPECT_EQ(share->calls[1].name, QStringLiteral("manuel_kesoru.pdf"));

    click(s->titleBar()->leadingButton());
    EXPECT_EQ(navigator()->depth(), 1) << "the only page stays";
}

TEST_F(ManuelScreenTest, AMissingManualSaysItCannotBeLoaded) {
    open(new ManuelScreen(dir.filePath(QStringLiteral("absent.pdf"))), QStringLiteral("/manuel"));
    auto* s = qobject_cast<ManuelScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return s->errorMessage().has_value(); }));
    EXPECT_EQ(*s->errorMessage(), QStringLiteral("Impossible de charger le manuel."));
    EXPECT_TRUE(findLabel(s, QStringLiteral("Impossible de charger le manuel.")));
    EXPECT_FALSE(s->preview()->isVisible());
    EXPECT_FALSE(s->preview()->printButton()->isEnabled());
}

TEST_F(ManuelScreenTest, AScreenClosedBeforeLoadingReadsNothing) {
    // Destroyed at once, before the event loop can run again, so a load that was merely scheduled
    // must be dropped. The path does not exist, so an attempted read would fail and leave its
    // message in the log.
    delete new ManuelScreen(dir.filePath(QStringLiteral("absent.pdf")));
    // Runs the event loop, giving a leftover load its chance to happen.
    QTest::qWait(30);
    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur chargement manuel")));
}

} // namespace
