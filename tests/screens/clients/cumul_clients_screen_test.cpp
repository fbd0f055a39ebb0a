/*
 * Opens the client cumul screen by its route against a fake server and checks what it shows and
 * what it sends. A test that expects a list sets up the replies for cumul_clients.php first,
 * because the list is requested as soon as the screen opens. List loads are GET and payments are
 * POST on the same address, so the request counts cover both together. Figures, cards, sheet
 * labels and snack bars are read back as plain text and compared with the exact French wording.
 * Many of the waits run the event loop until a condition holds, since replies arrive
 * asynchronously.
 */
#include "screens/clients/cumul_clients_screen.h"
#include "support/leave_check.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "widgets/bottom_sheet.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Client 7 has an amount to pay, and 10001 leaves a fraction under a percentage: 20% is 2000.2,
// shown as 2 000 FC. Client 8 covers the opposite cases: a cumul of 0, an empty last name, no
// phone key and an earlier payment. The history row gives total_achats as a string, so text
// amounts go through the same formatting as numbers.
Json listing() {
    return {{"success", true},
            {"pourcentage_defaut", 20},
            {"clients", Json::array({{{"id", 7}, {"first_name", "Jean"}, {"last_name", "Kabila"}, {"phone", "0810000000"},
                                      {"cumul", 10001}, {"dernier_paiement", nullptr}},
                                     {{"id", 8}, {"first_name", "Marie"}, {"last_name", ""}, {"cumul", 0},
                                      {"dernier_paiement", 1500}, {"dernier_paiement_date", "2024-05-01 10:00:00"}}})},
            {"historique", Json::array({{{"first_name", "Paul"}, {"last_name", "Ilunga"}, {"total_achats", "50000"},
                                         {"pourcentage", 10}, {"montant_paye", 5000}, {"created_at", "2024-05-01T14:30:00"}}})}};
}

class CumulScreenTest : public ScreenTest {
protected:
    // Stores the session before opening the route, so the screen finds the user's access level
    // when it starts. With right set, the user also carries pay_client_cumul, which lets a manager
    // in without being an administrator. Returns once loading has ended, whether in a list, an
    // error or a refusal.
    CumulClientsScreen* openAs(const QString& accessLevel, bool right = false) {
        Json user = userJson(3, 5, 1, accessLevel);
        if (right) user["pay_client_cumul"] = 1;
        storeSession(5, user);
        openRoute(QStringLiteral("/cumul_clients"));
        auto* s = qobject_cast<CumulClientsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // The null check keeps the wait from dereferencing a failed cast; the wait then times out
        // and is reported as a failure.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        QTest::qWait(10);
        return s;
    }
    // Clicks the real pixels of the card's button rather than calling the action, so a disabled
    // button is tested the way a user meets it. The assertion on the rectangle stops this helper
    // before it clicks at a meaningless point, but it does not end the calling test.
    static void pay(CumulClientsScreen* s, int64_t client) {
        const QRect at = s->cardButtonRect(s->rowOfClient(client), QStringLiteral("payer"));
        ASSERT_FALSE(at.isEmpty());
        QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, at.center());
    }
    BottomSheet* openSheet(CumulClientsScreen* s, int64_t client) {
        pay(s, client);
        BottomSheet* sheet = nullptr;
        // The condition also assigns sheet, and does so only when the list is not empty, so last()
        // is not called on an empty list. On a timeout sheet stays null and the caller has to
        // check it.
        EXPECT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty() && (sheet = BottomSheet::openSheets().last()); }));
        return sheet;
    }
    static QString textOf(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label gives a visible marker instead of a null access, so the comparison fails
        // with a readable message.
        return l ? l->text() : QStringLiteral("<none>");
    }
    static QStringList figures(CumulClientsScreen* s) {
        QStringList out;
        for (const char* label : {"Clients boulangerie", "Cumul en attente", "Pourcentage défaut"}) {
            FigureCard* c = s->figure(QString::fromUtf8(label));
            out << (c ? c->label() + QStringLiteral("=") + c->value() : QStringLiteral("<none>"));
        }
        return out;
    }
    // The cards as shown, one text each: the section titles and notes by their text.
    static QStringList shown(CumulClientsScreen* s) {
        QStringList out;
        for (int i = 0; i < s->visibleCount(); ++i) {
            const CardView c = s->cardAt(i);
            // Empty parts keep their separators, so a heading with a title alone reads "Title|||":
            // title, subtitle, amount and trailing, with no lines between. A card with two lines
            // has six parts.
            out << (QStringList{c.title, c.subtitle} + c.lines + QStringList{c.amount, c.trailing}).join(QLatin1Char('|'));
        }
        return out;
    }
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    void listReplies() { server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json(listing())); }
};

TEST_F(CumulScreenTest, NeitherAdministratorNorAllowedSeesTheRefusalAndNothingIsAsked) {
    CumulClientsScreen* s = openAs(QStringLiteral("manager"));
    EXPECT_TRUE(s->isRefusalShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Accès non autorisé"));
    EXPECT_FALSE(s->retryButton()->isVisible());
    // Leaves time for a late request to show up, as an immediate count of zero would prove little.
    QTest::qWait(100);
    EXPECT_EQ(server().count(QStringLiteral("cumul_clients.php")), 0);
}

TEST_F(CumulScreenTest, TheRebateRightAloneOpensTheListWithItsFiguresCardsAndHistory) {
    listReplies();
    CumulClientsScreen* s = openAs(QStringLiteral("manager"), true);
    const auto sent = server().last(QStringLiteral("cumul_clients.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("GET"));
    EXPECT_TRUE(sent->rawQuery.isEmpty());
    EXPECT_EQ(sent->header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-123"));
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Cumul clients — Boulangerie"));
    // The pending figure is the sum over the clients, 10001 + 0, grouped by thousands.
    EXPECT_EQ(figures(s), (QStringList{"Clients boulangerie=2", "Cumul en attente=10 001 FC", "Pourcentage défaut=20%"}));
    // An empty last name leaves no trailing space after "Marie". The last payment date is cut to
    // the day, while the history keeps hours and minutes and shows a space in place of the T.
    EXPECT_EQ(shown(s), (QStringList{QStringLiteral("Chiffre d'affaires par client|||"),
                                     QStringLiteral("Jean Kabila|0810000000|Cumul: 10 001 FC|Jamais payé"),
                                     QStringLiteral("Marie||Cumul: 0 FC|Dernier: 1 500 FC (2024-05-01)"),
                                     QStringLiteral("Historique des paiements|||"),
                                     QStringLiteral("Paul Ilunga||Cumul: 50 000 FC|2024-05-01 14:30|5 000 FC|10%")}));
    EXPECT_EQ(s->cardAt(0).style, CardStyle::Heading);
    ASSERT_EQ(s->clients().size(), 2u);
    EXPECT_EQ(s->paiements().size(), 1u);
    EXPECT_TRUE(s->cardAt(s->rowOfClient(7)).buttons.at(0).enabled);
    EXPECT_FALSE(s->cardAt(s->rowOfClient(8)).buttons.at(0).enabled) << "nothing to pay";
    pay(s, 8);
    QTest::qWait(20);
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty()) << "a disabled button opens nothing";
}

TEST_F(CumulScreenTest, EmptySectionsSayThereIsNothing) {
    // The clients and historique keys are left out altogether, so missing arrays must read as
    // empty ones and not as a failure.
    server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json({{"success", true}, {"pourcentage_defaut", 15}}));
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(figures(s), (QStringList{"Clients boulangerie=0", "Cumul en attente=0 FC", "Pourcentage défaut=15%"}));
    EXPECT_EQ(shown(s), (QStringList{QStringLiteral("Chiffre d'affaires par client|||"),
                                     QStringLiteral("Aucun client n'a encore acheté dans le secteur boulangerie.|||"),
                                     QStringLiteral("Historique des paiements|||"),
                                     QStringLiteral("Aucun paiement de cumul effectué pour le moment.|||")}));
    EXPECT_EQ(s->cardAt(1).style, CardStyle::Note);
    // Row 1 is the note under the first title, which has no payment to trigger even when the
    // action is asked for by name.
    EXPECT_FALSE(s->triggerAction(1, QStringLiteral("payer")));
}

TEST_F(CumulScreenTest, APaymentPreviewsChecksSendsAndReloads) {
    listReplies();
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    BottomSheet* sheet = openSheet(s, 7);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Payer le cumul"));
    EXPECT_EQ(textOf(sheet, "sheetCumul"), QStringLiteral("Cumul d'achats: 10 001 FC"));
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("field_pourcentage"));
    EXPECT_EQ(field->text(), QStringLiteral("20.0"));
    // The preview drops the fraction: 20% of 10001 is 2000.2, shown as 2 000 FC.
    EXPECT_EQ(textOf(sheet, "previewAmount"), QStringLiteral("2 000 FC"));
    auto* confirm = sheet->findChild<BusyButton*>(QStringLiteral("saveButton"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Confirmer le paiement"));

    // One value under the range, one over it and one that is not a number. The three must give the
    // same message and leave the sheet open.
    for (const char* bad : {"0", "101", "abc"}) {
        SCOPED_TRACE(bad);
        // Emptied first, so the field holds just the new text and not the default or the value of
        // the round before.
        field->clear();
        typeText(field, QString::fromLatin1(bad));
        click(confirm);
        EXPECT_EQ(lastSnack(), QStringLiteral("Pourcentage invalide"));
        EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
        EXPECT_TRUE(sheet->isOpen());
    }
    EXPECT_EQ(server().requests(QStringLiteral("cumul_clients.php")).size(), 1) << "only the list";

    // A refusal keeps the sheet, ready for another try.
    server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", false}, {"message", "Cumul déjà payé"}}));
    // A decimal comma is accepted as typed: 12.5% of 10001 is 1250.125, previewed as 1 250 FC.
    field->clear();
    typeText(field, QStringLiteral("12,5"));
    EXPECT_EQ(textOf(sheet, "previewAmount"), QStringLiteral("1 250 FC"));
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Cumul déjà payé"); }));
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_EQ(field->text(), QStringLiteral("12,5"));
    EXPECT_FALSE(confirm->isBusy());

    // Takes the place of the refusal for the second press. The amount in the snack bar comes with
    // this reply, 1250.1 shown as 1 250 FC.
    server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", true}, {"montant_paye", 1250.1}, {"client_nom", "Jean Kabila"}}));
    // Drops the list load and the refused payment from the record, so the next POST comes first
    // and the count below starts from zero.
    server().clearRequests();
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return BottomSheet::openSheets().isEmpty(); }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Cumul payé : 1 250 FC à Jean Kabila"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
    const auto posts = server().requests(QStringLiteral("cumul_clients.php"));
    // At least one, not exactly one, because the reload may already have been recorded by now.
    ASSERT_GE(posts.size(), 1);
    // The comma typed in the field goes out as a point, so the server gets 12.5.
    EXPECT_EQ(posts.first().body, QByteArray("client_id=7&pourcentage=12.5"));
    EXPECT_EQ(posts.first().header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-123"));
    // The payment and the list load that follows it.
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("cumul_clients.php")) == 2; })) << "reloaded";
}

TEST_F(CumulScreenTest, ASheetClosedBeforeTheReplyShowsNothing) {
    listReplies();
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    // The delay keeps the payment unanswered long enough for the sheet to be closed first.
    server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", true}, {"montant_paye", 2000}}).after(400ms));
    BottomSheet* sheet = openSheet(s, 7);
    click(sheet->findChild<BusyButton*>(QStringLiteral("saveButton")));
    // Waits until both the list load and the payment have reached the server; closing earlier
    // could test a payment that was not yet sent.
    ASSERT_TRUE(server().waitForRequests(2, 5s, QStringLiteral("cumul_clients.php")));
    SnackBar::clearRecent();
    click(sheet->closeButton());
    // Longer than the 400 ms delay, so the reply has had time to arrive before the silence is
    // checked.
    QTest::qWait(700);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(server().count(QStringLiteral("cumul_clients.php")), 2) << "no reload";
}

TEST_F(CumulScreenTest, AFailedListShowsItsMessageAndRetries) {
    server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json({{"success", false}}));
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_TRUE(s->isErrorShown());
    // The refusal carries no message, so the screen falls back on its own wording.
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Erreur inconnue"));
    // Replaces the failing reply before the retry is pressed, as the press sends the new request.
    listReplies();
    click(s->retryButton());
    ASSERT_TRUE(waitUntil([&] { return s->clients().size() == 2 && !s->isLoading(); }));
    EXPECT_FALSE(s->isErrorShown());
}

// The screen left while the list or a payment waits: the answer reaches no one, nothing shows,
// nothing reloads, nothing crashes.
TEST_F(CumulScreenTest, LeavingWhileItsWorkWaitsTouchesNothing) {
    // The first round leaves during the list load, the second during a payment.
    for (const bool paying : {false, true}) {
        SCOPED_TRACE(paying);
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")));
        // When paying, the list must come at once so that a sheet can be opened; otherwise the
        // list itself is the work left waiting.
        server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json(listing()).after(paying ? 0ms : 400ms));
        server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                       FakeReply::json({{"success", true}, {"montant_paye", 2000}}).after(400ms));
        auto* s = qobject_cast<CumulClientsScreen*>(pushOverBlank(*this, QStringLiteral("/cumul_clients")));
        ASSERT_TRUE(s);
        if (paying) {
            ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
            BottomSheet* sheet = openSheet(s, 7);
            ASSERT_TRUE(sheet);
            click(sheet->findChild<BusyButton*>(QStringLiteral("saveButton")));
        }
        // The request must be on its way before the screen is left: one for the list alone, two
        // with the payment. The same number is handed to the check after leaving, where a reload
        // would raise it.
        ASSERT_TRUE(server().waitForRequests(paying ? 2 : 1, 5s, QStringLiteral("cumul_clients.php")));
        leaveAndExpectNothing(*this, QStringLiteral("cumul_clients.php"), paying ? 2 : 1);
    }
}

} // namespace
