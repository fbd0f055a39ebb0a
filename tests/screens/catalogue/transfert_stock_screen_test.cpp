/*
 * Drives the stock transfer screen and its creation sheet through their widgets against a fake
 * HTTP server, then reads back the requests, snack bars and cards. A test scripts its replies
 * first, since openAs opens the route and waits for the first load to end. Listing, products of a
 * branch, validation, cancellation and creation share one endpoint, so the fixture tells requests
 * apart by method and query. Several tests delay a reply to act while it is pending, then wait
 * longer than the delay before checking that nothing happened.
 */
#include "core/preferences.h"
#include "screens/catalogue/transfert_stock_screen.h"
#include "services/auth_service.h"
#include "services/transferts_service.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "utils/print_share_service.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kEndpoint = QStringLiteral("transferts_stock.php");

// Builds one transfer as the server would list it. The id is a Json value so that a test can pass
// "7" or 7 and check that the same type is posted back. Without a statut the key is left out of
// the object, which is not the same as sending null.
Json transfert(Json id, const char* numero, std::optional<const char*> statut) {
    Json t = {{"id", id},
              {"numero_transfert", numero},
              {"date_transfert", "2025-03-07T09:05:00"},
              {"source_nom", "Gombe"},
              {"dest_nom", "Limete"},
              {"details", Json::array({{{"product_name", "Pain"}, {"quantite", 2}}})},
              {"total_quantite", 2}};
    if (statut) t["statut"] = *statut;
    return t;
}

// Wraps transfers in the reply of a list request. The two branches mix id types, 1 as a number and
// "2" as a string, while the creation tests expect both to be posted as numbers. Their order fixes
// the rows of the sheet's combo boxes: row 0 is Gombe, row 1 is Limete.
Json listReply(Json transferts) {
    return {{"success", true},
            {"data", std::move(transferts)},
            {"succursales", Json::array({{{"id", 1}, {"nom", "Gombe"}}, {{"id", "2"}, {"nom", "Limete"}}})}};
}

// Adds to ScreenTest a fake print service, short timeouts, and helpers to open the screen and to
// sort the recorded requests.
class TransfertScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto share = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before the move, because setInstance receives the ownership and
        // share is empty afterwards.
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        // The recent messages are static, so one left by an earlier test could satisfy lastSnack.
        SnackBar::clearRecent();
        // Three seconds is well above the longest scripted delay, 400 ms, so a late reply arrives
        // as a late reply and not as a timeout.
        TransfertsService::setTimeouts(3s, 3s);
    }
    void TearDown() override {
        // The window closes while the print service and the timeouts are still in place, so the
        // screen does not outlive what it may use.
        closeWindow();
        PrintShareService::setInstance(nullptr);
        TransfertsService::resetTimeouts();
        ScreenTest::TearDown();
    }
    // Stores the session, opens the route and returns the screen once its first load has ended.
    // `right` adds transfer_stock to the user and otherwise leaves the key out. If the page is of
    // another type the cast gives null: the expectation records it, and the `s &&` in the wait
    // prevents a dereference.
    TransfertStockScreen* openAs(const QString& level, bool right = false, QSize size = QSize(1100, 800)) {
        Json user = userJson(3, 1, 1, level);
        if (right) user["transfer_stock"] = 1;
        // Stored before the route opens, because what the screen shows and requests depends on the
        // user's level and right.
        storeSession(1, user);
        openRoute(QStringLiteral("/transfert_stock"), size);
        auto* s = qobject_cast<TransfertStockScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // Counts the list requests so far. Product requests are GETs on the same endpoint but carry
    // products_for_succursale and no date_from, so they are left out. Tests compare the count
    // before and after an action to detect a reload.
    int lists() {
        int n = 0;
        for (const RecordedRequest& r : server().requests(kEndpoint))
            if (r.method == QLatin1String("GET") && r.queryValue(QStringLiteral("date_from"))) ++n;
        return n;
    }
    // Returns the POSTs in the order recorded, so front() is the first action sent.
    QList<RecordedRequest> posts() {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(kEndpoint))
            if (r.method == QLatin1String("POST")) out << r;
        return out;
    }
    // An empty text stands for no message, which lets a wait poll this before the first snack bar
    // appears.
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Clicks the new transfer button, then polls until the sheet exists. The lambda stores the
    // pointer as it tests it; after a timeout the result is null and the failure is already
    // recorded.
    CreateTransfertSheet* openSheet(TransfertStockScreen* s) {
        click(s->newButton());
        CreateTransfertSheet* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = CreateTransfertSheet::openSheet()) != nullptr; }));
        return sheet;
    }
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal is
    // emitted by hand to act like a real pick. The index is a row, not a branch id: row 0 selects
    // branch 1.
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Products by source: source 1 answers late.
    void serveProducts(std::chrono::milliseconds lateForSource1 = 0ms) {
        // One handler answers both kinds of GET: without products_for_succursale it returns the
        // list with TR-7, otherwise the products of that branch. The delay is captured by value
        // because the handler runs after this helper has returned.
        server().on(QStringLiteral("GET"), kEndpoint, [lateForSource1](const RecordedRequest& r) {
            const std::optional<QString> source = r.queryValue(QStringLiteral("products_for_succursale"));
            if (!source) return FakeReply::json(listReply(Json::array({transfert("7", "TR-7", "en_attente")})));
            // Source 1 has a product with stock "3" as a string and one with stock 0, which a tap
            // must not add to the cart. Two rows here against one for source 2 let a test tell
            // which reply is displayed.
            if (*source == QLatin1String("1"))
                return FakeReply::json({{"success", true},
                                        {"data", Json::array({{{"id", 5}, {"name", "X"}, {"stock", "3"}},
                                                              {{"id", 6}, {"name", "Vide"}, {"stock", 0}}})}})
                    .after(lateForSource1);
            return FakeReply::json({{"success", true}, {"data", Json::array({{{"id", "9"}, {"name", "Lait"}, {"stock", 2.5}}})}});
        });
    }

    // Not owned: the print service holds the object, so this is usable from SetUp until TearDown
    // replaces the instance.
    FakePrintShare* prints = nullptr;
};

TEST_F(TransfertScreenTest, TheFirstRequestAsksForTodayAndTheCardsShowTheStatuses) {
    // Fixes today before the screen opens, because the first request takes both of its dates from
    // the clock.
    FixedClock clock(DateTime::local(2025, 3, 7, 10, 0, 0));
    // Three cases of status: none, which counts as pending, a known one, and "expedie", for which
    // no validation is offered.
    server().reply(QStringLiteral("GET"), kEndpoint,
                   FakeReply::json(listReply(Json::array({transfert("7", "TR-7", std::nullopt), transfert(8, "TR-8", "valide"),
                                                          transfert(9, "TR-9", "expedie")}))));
    TransfertStockScreen* s = openAs(QStringLiteral("manager"), true);
    ASSERT_TRUE(s->hasAccess());
    const RecordedRequest first = server().requests(kEndpoint).front();
    EXPECT_EQ(first.method, QStringLiteral("GET"));
    // The raw query is compared as bytes, so the order of the parameters is part of the check.
    EXPECT_EQ(first.rawQuery, QByteArray("token=tok-123&date_from=2025-03-07&date_to=2025-03-07"));
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Transferts de stock"));
    const QStringList texts = visibleTexts(s);
    for (const char* expected : {"Total", "Validés", "Annulés"}) EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    ASSERT_EQ(s->visibleCount(), 3);
    const CardView pending = s->cardAt(0);
    EXPECT_EQ(pending.title, QStringLiteral("TR-7"));
    EXPECT_EQ(pending.subtitle, QStringLiteral("07/03/2025 09:05"));
    EXPECT_EQ(pending.lines, (QStringList{QStringLiteral("Gombe  →  Limete"), QStringLiteral("Pain (x2)")}));
    EXPECT_EQ(pending.amount, QStringLiteral("Quantité totale : 2"));
    ASSERT_EQ(s->cardAt(1).badges.size(), 1u);
    EXPECT_EQ(s->cardAt(1).badges[0].text, QStringLiteral("Validé"));
    EXPECT_EQ(s->cardAt(1).badges[0].tone, StatusTone::Success);
    EXPECT_EQ(s->periodButton()->text(), QStringLiteral("📅  07/03/2025  →  07/03/2025"));
    int offering = 0;
    for (int i = 0; i < s->visibleCount(); ++i) offering += s->actionIds(i).contains(QStringLiteral("validate")) ? 1 : 0;
    EXPECT_EQ(offering, 1) << "only the transfer without status is pending; the unknown status offers nothing";
    EXPECT_TRUE(s->newButton()->isVisible());
    EXPECT_TRUE(s->menuButton()->isVisible());
    saveScreenshot(window(), QStringLiteral("transferts_liste"));
}

TEST_F(TransfertScreenTest, WithoutTheRightTheRestrictedViewShows) {
    // The same level with the right gets in above, so the missing transfer_stock alone closes the
    // screen here. The final count of zero shows that the list is not even requested.
    TransfertStockScreen* s = openAs(QStringLiteral("manager"));
    EXPECT_FALSE(s->hasAccess());
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Accès restreint")));
    EXPECT_FALSE(s->newButton()->isVisible());
    EXPECT_FALSE(s->menuButton()->isVisible());
    EXPECT_EQ(server().count(kEndpoint), 0);
}

TEST_F(TransfertScreenTest, AServerErrorOffersRetry) {
    // The first GET fails and the second, sent by the retry, succeeds with an empty list. The
    // failing body still says success, so the check also shows that the status 500 decides.
    server().replySequence(QStringLiteral("GET"), kEndpoint,
                           {FakeReply::json({{"success", true}}, 500), FakeReply::json(listReply(Json::array()))});
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(s->messageText(), QStringLiteral("Erreur serveur (500)"));
    EXPECT_TRUE(s->newButton()->isVisible()) << "a transfer can be created from the error view";
    QAbstractButton* retry = findButton(s, QStringLiteral("Réessayer"));
    ASSERT_TRUE(retry);
    click(retry);
    // Both conditions are needed: isLoading is already false on the error view, so on its own it
    // would not show that the retry worked.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->messageText().isEmpty(); }));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun transfert trouvé pour cette période"));
}

TEST_F(TransfertScreenTest, ValidatePostsTheIdAsReceivedAndASecondTapSendsNothing) {
    server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::json(listReply(Json::array({transfert("7", "TR-7", "en_attente")}))));
    // The 300 ms delay leaves the POST unanswered while the second taps are tried.
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}, {"message", "Transfert validé"}}).after(300ms));
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    const int before = lists();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("validate")));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Valider ce transfert ?"));
    EXPECT_EQ(dialog->content().text, QStringLiteral("Les stocks seront déplacés définitivement entre les deux succursales."));
    // What the reload brings is shown, though the buttons come back after it started.
    server().reply(QStringLiteral("GET"), kEndpoint,
                   FakeReply::json(listReply(Json::array({transfert("7", "TR-7", "en_attente"), transfert("8", "TR-8", "en_attente")}))));
    dialog->clickButton(QStringLiteral("Valider"));
    // The list request already satisfies waitForRequests, so the wait on posts() is what proves
    // that the validation reached the server.
    ASSERT_TRUE(server().waitForRequests(1, 2s, kEndpoint) && waitUntil([&] { return posts().size() == 1; }));
    // While the first action waits for its answer, validating and cancelling are both refused and
    // no second dialog opens.
    EXPECT_FALSE(s->triggerAction(0, QStringLiteral("validate")));
    EXPECT_FALSE(s->triggerAction(0, QStringLiteral("cancel")));
    EXPECT_EQ(KesoruDialog::openDialogs().size(), 0);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Transfert validé"); }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
    // Exactly one more list request is expected, and its two cards, against one before, prove that
    // the new reply is displayed.
    ASSERT_TRUE(waitUntil([&] { return lists() == before + 1 && !s->isLoading(); }));
    EXPECT_EQ(s->visibleCount(), 2);
    ASSERT_EQ(posts().size(), 1);
    // The id came as the string "7" and goes back quoted; the cancellation test sends the number 7
    // back unquoted.
    EXPECT_EQ(posts().front().body, QByteArray(R"({"action":"validate","transfert_id":"7"})"));
    EXPECT_EQ(posts().front().rawQuery, QByteArray("token=tok-123"));
}

TEST_F(TransfertScreenTest, ARefusedCancelShowsTheServerMessageInRedAndDoesNotReload) {
    server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::json(listReply(Json::array({transfert(7, "TR-7", "en_attente")}))));
    // The refusal carries no message, so the snack bar falls back to the plain text "Erreur".
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", false}}));
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    const int before = lists();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("cancel")));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Annuler ce transfert ?"));
    dialog->clickButton(QStringLiteral("Oui, annuler"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Erreur"); }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_EQ(posts().front().body, QByteArray(R"({"action":"cancel","transfert_id":7})"));
    // Gives an unwanted reload the time to reach the server before the count is compared.
    QTest::qWait(50);
    EXPECT_EQ(lists(), before);
}

TEST_F(TransfertScreenTest, TheSheetLoadsTheSourcesProductsAndSendsTheExactBody) {
    serveProducts();
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}));
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    CreateTransfertSheet* sheet = openSheet(s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->productAreaText(), QStringLiteral("Sélectionnez une succursale source pour voir ses produits"));
    // Submitted with no branch chosen, to get the first of the two refusals. The second needs a
    // source, a destination and a product.
    click(sheet->submitButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Sélectionnez la source et la destination"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    choose(sheet->sourceBox(), 0);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoadingProducts() && sheet->products().size() == 2; }));
    EXPECT_EQ(server().last(kEndpoint)->rawQuery, QByteArray("token=tok-123&products_for_succursale=1"));
    // Row 0 again, so source and destination are both branch 1 and the next submission is refused.
    choose(sheet->destinationBox(), 0);
    sheet->tapVisibleProduct(1); // no stock: not added
    sheet->tapVisibleProduct(0);
    click(sheet->submitButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("La source et la destination doivent être différentes"));
    choose(sheet->destinationBox(), 1);
    // A single line shows that the tap on the product without stock added nothing.
    ASSERT_EQ(sheet->cart().lines().size(), 1u);
    click(sheet->cartButton(0, QStringLiteral("plus")));
    EXPECT_EQ(sheet->cartButton(0, QStringLiteral("quantity"))->text(), QStringLiteral("2"));
    saveScreenshot(window(), QStringLiteral("transferts_creation"));
    const int before = lists();
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return CreateTransfertSheet::openSheet() == nullptr; }));
    ASSERT_EQ(posts().size(), 1);
    // The whole body is compared, key order included. Branch 2 was listed as "2" and is sent as a
    // number, and the quantity of 2 is written 2.0 because it is a decimal.
    EXPECT_EQ(posts().front().body,
              QByteArray(R"({"action":"create","source_succursale_id":1,"dest_succursale_id":2,"motif":"","items":[{"id":5,"name":"X","quantity":2.0}]})"));
    EXPECT_TRUE(waitUntil([&] { return lists() == before + 1; })) << "the list reloads";
}

TEST_F(TransfertScreenTest, ALateReplyForThePreviousSourceIsDropped) {
    serveProducts(400ms);
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    CreateTransfertSheet* sheet = openSheet(s);
    // Source 1 will answer after 400 ms; source 2, chosen right after it, answers at once. The
    // loading state therefore ends with the reply of source 2 while the other is still on its way.
    choose(sheet->sourceBox(), 0);
    choose(sheet->sourceBox(), 1);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoadingProducts(); }));
    ASSERT_EQ(sheet->products().size(), 1u);
    // Longer than the 400 ms delay, so the reply of source 1 has arrived by now. Had it been used,
    // two products would show instead of one.
    QTest::qWait(600);
    ASSERT_EQ(sheet->products().size(), 1u) << "source 1's reply came after source 2 was chosen";
    EXPECT_EQ(sheet->products()[0]["name"], "Lait");
}

TEST_F(TransfertScreenTest, ACreationAcceptedAfterTheSheetClosedStillReloadsTheList) {
    serveProducts();
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}).after(300ms));
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    CreateTransfertSheet* sheet = openSheet(s);
    // Row 1 is branch 2, whose product came with the id "9" and is posted as the number 9, with
    // the quantity 1.0 that one tap gives.
    choose(sheet->sourceBox(), 1);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoadingProducts() && !sheet->products().empty(); }));
    choose(sheet->destinationBox(), 0);
    sheet->tapVisibleProduct(0);
    click(sheet->submitButton());
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    // Counted before the sheet is dismissed, so that the reload caused by the late acceptance is
    // the one measured.
    const int before = lists();
    sheet->dismiss();
    ASSERT_TRUE(waitUntil([&] { return lists() == before + 1; }));
    EXPECT_EQ(posts().front().body,
              QByteArray(R"({"action":"create","source_succursale_id":2,"dest_succursale_id":1,"motif":"","items":[{"id":9,"name":"Lait","quantity":1.0}]})"));
}

// Replies that come after the user left: the sheet closed while its products load, the screen
// closed while the creation waits. The closed one is not touched and nothing is shown.
TEST_F(TransfertScreenTest, ALateReplyReachesNeitherAClosedSheetNorAClosedScreen) {
    serveProducts(400ms);
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}).after(300ms));
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    CreateTransfertSheet* sheet = openSheet(s);
    // QPointer turns null when its object is deleted, which lets the test check the deletion
    // without touching the sheet.
    QPointer<CreateTransfertSheet> watch(sheet);
    choose(sheet->sourceBox(), 0);
    ASSERT_TRUE(sheet->isLoadingProducts());
    sheet->dismiss();
    // deleteLater only takes effect through the event loop; this delivers the pending deletions at
    // once, before the products arrive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch);
    QTest::qWait(600);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_TRUE(s->mounted());

    // The first sheet is gone, so the pointer must be taken again before use.
    sheet = openSheet(s);
    choose(sheet->sourceBox(), 1);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoadingProducts() && !sheet->products().empty(); }));
    choose(sheet->destinationBox(), 0);
    sheet->tapVisibleProduct(0);
    const int before = lists();
    click(sheet->submitButton());
    // Closes the screen while the creation still has 300 ms to wait. The request itself is
    // expected to reach the server, then the 500 ms pause outlasts its answer.
    s->closeScreen();
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    QTest::qWait(500);
    EXPECT_EQ(lists(), before) << "a closed screen does not reload";
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

TEST_F(TransfertScreenTest, ExportAndCompleteHistory) {
    FixedClock clock(DateTime::local(2025, 4, 2, 10, 0, 0));
    // The screen opens on an empty list, which the export refuses, and the second reply serves the
    // complete history.
    server().replySequence(QStringLiteral("GET"), kEndpoint,
                           {FakeReply::json(listReply(Json::array())),
                            FakeReply::json(listReply(Json::array({transfert(7, "TR-7", "valide")})))});
    TransfertStockScreen* s = openAs(QStringLiteral("company_admin"));
    s->exporterPdf();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun transfert à exporter pour cette période"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    QMenu* menu = s->screenMenu();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Rapport par période"), QStringLiteral("Exporter en PDF"),
                                    QStringLiteral("Historique complet")}));
    // The actions are used by position, which the comparison of the entries above has just fixed:
    // 2 is the complete history, 1 the PDF export.
    menu->actions()[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->transfertsList().size() == 1; }));
    // The complete history runs from a fixed first day to today's date as given by the clock.
    EXPECT_EQ(server().last(kEndpoint)->queryValue(QStringLiteral("date_from")).value_or(QString()), QStringLiteral("2020-01-01"));
    EXPECT_EQ(server().last(kEndpoint)->queryValue(QStringLiteral("date_to")).value_or(QString()), QStringLiteral("2025-04-02"));
    menu->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("share")).isEmpty(); }));
    const FakePrintShare::Call shared = prints->of(QStringLiteral("share")).front();
    // The file is named after today, while the text inside gives the period of the list last
    // loaded, here the whole history.
    EXPECT_EQ(shared.name, QStringLiteral("rapport_transferts_2025-04-02.pdf"));
    EXPECT_TRUE(readPdf(shared.pdf).text().contains(QStringLiteral("Période du 01/01/2020 au 02/04/2025")));
    savePdf(shared.pdf, QStringLiteral("rapport_transferts.pdf"));
}

TEST_F(TransfertScreenTest, ScreenshotsLightDarkWideNarrow) {
    FixedClock clock(DateTime::local(2025, 3, 7, 10, 0, 0));
    server().reply(QStringLiteral("GET"), kEndpoint,
                   FakeReply::json(listReply(Json::array({transfert("7", "TR-7", "en_attente"), transfert(8, "TR-8", "valide"),
                                                          transfert(9, "TR-9", "annule")}))));
    // Two themes and two widths give four pictures, named wide for 1200 and narrow for 420. The
    // preference is written before the screen opens, and the window is closed after each shot so
    // that the next one starts afresh.
    for (const bool dark : {false, true})
        for (const QSize size : {QSize(1200, 800), QSize(420, 800)}) {
            prefs().setBool(kDashboardDarkModeKey, dark);
            TransfertStockScreen* s = openAs(QStringLiteral("company_admin"), false, size);
            ASSERT_EQ(s->visibleCount(), 3);
            QTest::qWait(30);
            const QString name = QStringLiteral("transferts_%1_%2").arg(dark ? "dark" : "light", size.width() > 600 ? "wide" : "narrow");
            EXPECT_FALSE(saveScreenshot(window(), name).isEmpty());
            closeWindow();
        }
}

} // namespace
