#include "app/navigator.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/server_pages.h"
#include "widgets/bottom_sheet.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/busy_button.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/snack_bar.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

Json listing() {
    return {{"success", true},
            {"data", Json::array({{{"id", 12}, {"nom", "Mbuyi"}, {"prenom", "Marie"}, {"email", "m@x.cd"},
                                   {"code", "DEP-01"}, {"succursale_nom", "Dépôt Limete"}, {"status", "actif"}},
                                  {{"id", 13}, {"nom", "Ilunga"}, {"prenom", "Paul"}, {"status", "Actif"}},
                                  {{"id", 14}, {"nom", "Tshala"}, {"prenom", "Ana"}}})}};
}

class DepositeursScreenTest : public ScreenTest {
protected:
    DepositeursScreen* openAs(const QString& accessLevel) {
        storeSession(5, userJson(3, 5, 1, accessLevel));
        openRoute(QStringLiteral("/depositeurs"));
        auto* s = qobject_cast<DepositeursScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        QTest::qWait(10);
        return s;
    }
    static QString textOf(QWidget* root, const QString& name) {
        auto* l = root->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    static QPushButton* statusButton(QWidget* card) { return card->findChild<QPushButton*>(QStringLiteral("statusButton")); }
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    void listReplies() { server().reply(QStringLiteral("GET"), QStringLiteral("depositeurs.php"), FakeReply::json(listing())); }
    QList<RecordedRequest> posts() {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(QStringLiteral("depositeurs.php")))
            if (r.method == QLatin1String("POST")) out << r;
        return out;
    }
};

TEST_F(DepositeursScreenTest, ANonAdministratorIsRefusedWithoutARequestOrTheAddButton) {
    for (const char* level : {"manager", "viewer"}) {
        SCOPED_TRACE(level);
        DepositeursScreen* s = openAs(QString::fromLatin1(level));
        EXPECT_EQ(s->pages()->refusalText(), QStringLiteral("Accès réservé aux administrateurs"));
        EXPECT_FALSE(s->addButton()->isVisible());
    }
    QTest::qWait(100);
    EXPECT_EQ(server().count(QStringLiteral("depositeurs.php")), 0);
}

TEST_F(DepositeursScreenTest, TheListShowsFiguresCardsAndStatusesByTheExactWord) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(server().last(QStringLiteral("depositeurs.php"))->header(QStringLiteral("Authorization")),
              QStringLiteral("Bearer tok-123"));
    EXPECT_TRUE(s->addButton()->isVisible());
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("Nouveau dépositeur"));
    QStringList figures;
    for (FigureCard* c : s->figureCards()) figures << c->label() + QStringLiteral("=") + c->value();
    EXPECT_EQ(figures, (QStringList{"Total dépositeurs=3", "Actifs=1", "Inactifs=2"}));
    ASSERT_EQ(s->cards().size(), 3);
    QWidget* marie = s->cards()[0];
    EXPECT_EQ(textOf(marie, QStringLiteral("cardName")), QStringLiteral("Marie Mbuyi"));
    EXPECT_EQ(textOf(marie, QStringLiteral("cardCode")), QStringLiteral("Code: DEP-01"));
    EXPECT_EQ(textOf(marie, QStringLiteral("infoDépôt")), QStringLiteral("Dépôt Limete"));
    EXPECT_EQ(textOf(marie, QStringLiteral("statusBadge")), QStringLiteral("Actif"));
    EXPECT_EQ(statusButton(marie)->text(), QStringLiteral("Désactiver"));
    QWidget* paul = s->cards()[1];
    EXPECT_EQ(textOf(paul, QStringLiteral("statusBadge")), QStringLiteral("Inactif")) << "\"Actif\" with a capital";
    EXPECT_EQ(statusButton(paul)->text(), QStringLiteral("Réactiver"));
    EXPECT_EQ(textOf(paul, QStringLiteral("cardCode")), QStringLiteral("Code: -"));
    EXPECT_EQ(textOf(paul, QStringLiteral("infoEmail")), QStringLiteral("-"));
    EXPECT_EQ(textOf(s->cards()[2], QStringLiteral("statusBadge")), QStringLiteral("Inactif")) << "no status at all";
}

TEST_F(DepositeursScreenTest, DeactivationAsksReactivationDoesNot) {
    listReplies();
    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", true}}));
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));

    click(statusButton(s->cards()[0]));
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Désactiver ce dépositeur ?"));
    EXPECT_EQ(ask->content().text,
              QStringLiteral("Désactiver le dépositeur \"Marie Mbuyi\" ? Son historique de ventes sera conservé."));
    ask->clickButton(QStringLiteral("Annuler"));
    QTest::qWait(100);
    EXPECT_TRUE(posts().isEmpty());

    click(statusButton(s->cards()[0]));
    ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->clickButton(QStringLiteral("Désactiver"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur désactivé"); }));
    EXPECT_EQ(posts().last().body, QByteArray("action=deactivate&id=12"));
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("depositeurs.php")) == 3 && !s->isLoading(); }));

    QTest::qWait(20);
    click(statusButton(s->cards()[1]));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur réactivé"); }));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty()) << "no question";
    EXPECT_EQ(posts().last().body, QByteArray("action=activate&id=13"));

    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", false}}));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->cards().size() == 3; }));
    QTest::qWait(20);
    click(statusButton(s->cards()[1]));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Erreur"); }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
}

TEST_F(DepositeursScreenTest, CreationChecksSendsInOrderAndNeverShowsThePassword) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("super_admin"));
    click(s->addButton());
    BottomSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty() && (sheet = BottomSheet::openSheets().last()); }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Nouveau dépositeur"));
    const auto field = [&](const char* key) { return sheet->findChild<QLineEdit*>(QStringLiteral("field_") + QString::fromLatin1(key)); };
    const auto error = [&](const char* key) {
        auto* l = sheet->findChild<QLabel*>(QStringLiteral("error_") + QString::fromLatin1(key));
        return l && l->isVisible() ? l->text() : QString();
    };
    auto* create = sheet->findChild<BusyButton*>(QStringLiteral("createButton"));
    EXPECT_EQ(sheet->findChild<QComboBox*>(QStringLiteral("field_status"))->currentText(), QStringLiteral("Actif"));
    EXPECT_EQ(field("code")->placeholderText(), QStringLiteral("Auto-généré si vide"));

    typeText(field("nom"), QStringLiteral("   "));
    typeText(field("mot_de_passe"), QStringLiteral("12345"));
    click(create);
    EXPECT_EQ(error("nom"), QStringLiteral("Requis"));
    EXPECT_EQ(error("prenom"), QStringLiteral("Requis"));
    EXPECT_EQ(error("email"), QStringLiteral("Requis"));
    EXPECT_EQ(error("mot_de_passe"), QStringLiteral("Au moins 6 caractères"));
    EXPECT_EQ(error("telephone"), QString());
    EXPECT_TRUE(posts().isEmpty());

    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"),
                   FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}));
    field("nom")->setText(QStringLiteral(" Mbuyi "));
    typeText(field("prenom"), QStringLiteral("Marie"));
    typeText(field("email"), QStringLiteral("m@x.cd"));
    field("mot_de_passe")->setText(QStringLiteral("secret1"));
    click(create);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Email déjà utilisé"); }));
    EXPECT_TRUE(sheet->isOpen()) << "a refusal keeps everything typed";
    EXPECT_EQ(field("prenom")->text(), QStringLiteral("Marie"));

    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", true}}));
    click(create);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur créé avec succès"); }));
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty());
    ASSERT_EQ(posts().size(), 2);
    EXPECT_EQ(posts().last().body, QByteArray("action=create&nom=Mbuyi&prenom=Marie&email=m%40x.cd&telephone=&"
                                              "mot_de_passe=secret1&code=&status=actif"));
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("depositeurs.php")) == 4; })) << "reloaded";
    EXPECT_FALSE(logs.contains(QStringLiteral("secret1")));
    for (const SnackBar::Shown& m : SnackBar::recent()) EXPECT_FALSE(m.text.contains(QStringLiteral("secret1")));
}

TEST_F(DepositeursScreenTest, TheTransferLinkOpensTheTransfersScreen) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));
    auto* info = s->findChild<QLabel*>(QStringLiteral("infoText"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->text().contains(QStringLiteral("Transfert stock")));
    QMetaObject::invokeMethod(info, "linkActivated", Q_ARG(QString, QStringLiteral("transfert")));
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QStringLiteral("/transfert_stock"); }));
    EXPECT_EQ(server().count(QStringLiteral("depositeurs.php")), 1);
}

} // namespace
