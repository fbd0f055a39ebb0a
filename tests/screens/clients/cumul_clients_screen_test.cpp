#include "app/navigator.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/server_pages.h"
#include "widgets/bottom_sheet.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/busy_button.h"
#include "widgets/form_fields.h"
#include "widgets/snack_bar.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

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
    CumulClientsScreen* openAs(const QString& accessLevel, bool right = false) {
        Json user = userJson(3, 5, 1, accessLevel);
        if (right) user["pay_client_cumul"] = 1;
        storeSession(5, user);
        openRoute(QStringLiteral("/cumul_clients"));
        auto* s = qobject_cast<CumulClientsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        QTest::qWait(10);
        return s;
    }
    BottomSheet* openSheet(CumulClientsScreen* s, int card) {
        click(s->clientCards().at(card)->findChild<QPushButton*>(QStringLiteral("payButton")));
        BottomSheet* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty() && (sheet = BottomSheet::openSheets().last()); }));
        return sheet;
    }
    static QString textOf(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    static QStringList values(const QList<FigureCard*>& cards) {
        QStringList out;
        for (FigureCard* c : cards) out << c->label() + QStringLiteral("=") + c->value();
        return out;
    }
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    void listReplies() { server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json(listing())); }
};

TEST_F(CumulScreenTest, NeitherAdministratorNorAllowedSeesTheRefusalAndNothingIsAsked) {
    CumulClientsScreen* s = openAs(QStringLiteral("manager"));
    EXPECT_EQ(s->pages()->refusalText(), QStringLiteral("Accès non autorisé"));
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
    EXPECT_EQ(values(s->figureCards()), (QStringList{"Clients boulangerie=2", "Cumul en attente=10 001 FC",
                                                     "Pourcentage défaut=20%"}));
    ASSERT_EQ(s->clientCards().size(), 2);
    QWidget* jean = s->clientCards()[0];
    EXPECT_EQ(textOf(jean, "clientName"), QStringLiteral("Jean Kabila"));
    EXPECT_EQ(textOf(jean, "clientPhone"), QStringLiteral("0810000000"));
    EXPECT_EQ(textOf(jean, "clientCumul"), QStringLiteral("Cumul: 10 001 FC"));
    EXPECT_EQ(textOf(jean, "clientDernier"), QStringLiteral("Jamais payé"));
    QWidget* marie = s->clientCards()[1];
    EXPECT_FALSE(marie->findChild<QPushButton*>(QStringLiteral("payButton"))->isEnabled()) << "nothing to pay";
    EXPECT_EQ(textOf(marie, "clientDernier"), QStringLiteral("Dernier: 1 500 FC (2024-05-01)"));
    ASSERT_EQ(s->historyRows().size(), 1);
    QWidget* row = s->historyRows()[0];
    EXPECT_EQ(textOf(row, "historyCumul"), QStringLiteral("Cumul: 50 000 FC"));
    EXPECT_EQ(textOf(row, "historyDate"), QStringLiteral("2024-05-01 14:30"));
    EXPECT_EQ(textOf(row, "historyPourcentage"), QStringLiteral("10%"));
    EXPECT_EQ(textOf(row, "historyMontant"), QStringLiteral("5 000 FC"));
}

TEST_F(CumulScreenTest, APaymentPreviewsChecksSendsAndReloads) {
    listReplies();
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    BottomSheet* sheet = openSheet(s, 0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Payer le cumul"));
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("field_pourcentage"));
    EXPECT_EQ(field->text(), QStringLiteral("20.0"));
    EXPECT_EQ(textOf(sheet, "previewAmount"), QStringLiteral("2 000 FC"));
    auto* confirm = sheet->findChild<BusyButton*>(QStringLiteral("saveButton"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Confirmer le paiement"));

    for (const char* bad : {"0", "101", "abc"}) {
        SCOPED_TRACE(bad);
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
    field->clear();
    typeText(field, QStringLiteral("12,5"));
    EXPECT_EQ(textOf(sheet, "previewAmount"), QStringLiteral("1 250 FC"));
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Cumul déjà payé"); }));
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_EQ(field->text(), QStringLiteral("12,5"));
    EXPECT_FALSE(confirm->isBusy());

    server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", true}, {"montant_paye", 1250.1}, {"client_nom", "Jean Kabila"}}));
    server().clearRequests();
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return BottomSheet::openSheets().isEmpty(); }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Cumul payé : 1 250 FC à Jean Kabila"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
    const auto posts = server().requests(QStringLiteral("cumul_clients.php"));
    ASSERT_GE(posts.size(), 1);
    EXPECT_EQ(posts.first().body, QByteArray("client_id=7&pourcentage=12.5"));
    EXPECT_EQ(posts.first().header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-123"));
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("cumul_clients.php")) == 2; })) << "reloaded";
}

TEST_F(CumulScreenTest, ASheetClosedBeforeTheReplyShowsNothing) {
    listReplies();
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    server().reply(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", true}, {"montant_paye", 2000}}).after(400ms));
    BottomSheet* sheet = openSheet(s, 0);
    click(sheet->findChild<BusyButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(server().waitForRequests(2, 5s, QStringLiteral("cumul_clients.php")));
    SnackBar::clearRecent();
    click(sheet->closeButton());
    QTest::qWait(700);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(server().count(QStringLiteral("cumul_clients.php")), 2) << "no reload";
}

TEST_F(CumulScreenTest, AFailedListShowsItsMessageAndRetries) {
    server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), FakeReply::json({{"success", false}}));
    CumulClientsScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(s->pages()->messageShown(), QStringLiteral("Erreur inconnue"));
    listReplies();
    click(s->pages()->retryButton());
    ASSERT_TRUE(waitUntil([&] { return s->clientCards().size() == 2 && !s->isLoading(); }));
    EXPECT_TRUE(s->pages()->messageShown().isEmpty());
}

} // namespace
