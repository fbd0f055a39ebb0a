/*
 * Opens the depositeurs screen by its route against a fake server and checks access, the list,
 * status changes, creation and the link to the transfers screen. The list and the changes share
 * depositeurs.php, so total counts mix GET and POST, and the POST requests are filtered out when
 * their bodies matter. The fake list is fixed: a reload after a change brings back the same three
 * rows with their old statuses. The expected counts and the repeated presses on one row depend on
 * that.
 */
#include "screens/clients/depositeurs_screen.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "widgets/bottom_sheet.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The three rows differ in status: "actif", "Actif" with a capital, and none. Just the first
// counts as active, which gives the figures 3, 1 and 2. Rows 13 and 14 also lack the email, code
// and depot, so the "-" placeholders can be checked.
Json listing() {
    return {{"success", true},
            {"data", Json::array({{{"id", 12}, {"nom", "Mbuyi"}, {"prenom", "Marie"}, {"email", "m@x.cd"},
                                   {"code", "DEP-01"}, {"succursale_nom", "Dépôt Limete"}, {"status", "actif"}},
                                  {{"id", 13}, {"nom", "Ilunga"}, {"prenom", "Paul"}, {"status", "Actif"}},
                                  {{"id", 14}, {"nom", "Tshala"}, {"prenom", "Ana"}}})}};
}

class DepositeursScreenTest : public ScreenTest {
protected:
    // The session is stored before the route opens, because the access level decides whether the
    // list is requested at all. The helper returns a value, so it uses EXPECT: the fatal ASSERT
    // macros need a function that returns void.
    DepositeursScreen* openAs(const QString& accessLevel) {
        storeSession(5, userJson(3, 5, 1, accessLevel));
        openRoute(QStringLiteral("/depositeurs"));
        auto* s = qobject_cast<DepositeursScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        QTest::qWait(10);
        return s;
    }
    // The card's one status action: its label, and a press on it.
    static QString statusAction(DepositeursScreen* s, int row) {
        const std::vector<CardAction> actions = s->cardAt(row).visibleActions(false);
        // Gives the marker for no action and also for several, so a card with a second action
        // fails the comparison too.
        return actions.size() == 1 ? actions[0].label : QStringLiteral("<none>");
    }
    // Runs the action through its id without a mouse click, so the button's place on the card does
    // not matter. The size check guards ids[0] and ends this helper only, not the calling test.
    static void pressStatus(DepositeursScreen* s, int row) {
        const QStringList ids = s->actionIds(row);
        ASSERT_EQ(ids.size(), 1);
        EXPECT_TRUE(s->triggerAction(row, ids[0]));
    }
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    void listReplies() { server().reply(QStringLiteral("GET"), QStringLiteral("depositeurs.php"), FakeReply::json(listing())); }
    // Returns the changes in the order they were sent, leaving out the list loads, so last() is
    // the latest change whether or not a reload followed it.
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
        EXPECT_TRUE(s->isRefusalShown());
        EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Accès réservé aux administrateurs"));
        EXPECT_FALSE(s->addButton()->isVisible());
    }
    // One wait serves both levels; the count of zero then covers the two openings together.
    QTest::qWait(100);
    EXPECT_EQ(server().count(QStringLiteral("depositeurs.php")), 0);
}

TEST_F(DepositeursScreenTest, TheListShowsFiguresCardsAndStatusesByTheExactWord) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(server().last(QStringLiteral("depositeurs.php"))->header(QStringLiteral("Authorization")),
              QStringLiteral("Bearer tok-123"));
    EXPECT_TRUE(s->addButton()->isVisible());
    // The kit writes the add button as "+  " and the label.
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+  Nouveau dépositeur"));
    QStringList figures;
    // A missing figure is skipped, which makes the list shorter and fails the comparison below.
    for (const char* label : {"Total dépositeurs", "Actifs", "Inactifs"})
        if (FigureCard* c = s->figure(QString::fromUtf8(label))) figures << c->label() + QStringLiteral("=") + c->value();
    EXPECT_EQ(figures, (QStringList{"Total dépositeurs=3", "Actifs=1", "Inactifs=2"}));
    ASSERT_EQ(s->visibleCount(), 3);
    const CardView marie = s->cardAt(0);
    EXPECT_EQ(marie.title, QStringLiteral("Marie Mbuyi"));
    EXPECT_EQ(marie.subtitle, QStringLiteral("Code: DEP-01"));
    EXPECT_TRUE(marie.lines.contains(QStringLiteral("Dépôt: Dépôt Limete"))) << marie.lines.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(marie.badges.size(), 1u);
    EXPECT_EQ(marie.badges[0].text, QStringLiteral("Actif"));
    EXPECT_EQ(statusAction(s, 0), QStringLiteral("Désactiver"));
    const CardView paul = s->cardAt(1);
    // The comparison is case sensitive, so the badge, the figures and the offered action agree
    // that this row is inactive.
    EXPECT_EQ(paul.badges[0].text, QStringLiteral("Inactif")) << "\"Actif\" with a capital";
    EXPECT_EQ(statusAction(s, 1), QStringLiteral("Réactiver"));
    EXPECT_EQ(paul.subtitle, QStringLiteral("Code: -"));
    EXPECT_TRUE(paul.lines.contains(QStringLiteral("Email: -")));
    EXPECT_EQ(s->cardAt(2).badges[0].text, QStringLiteral("Inactif")) << "no status at all";
}

TEST_F(DepositeursScreenTest, DeactivationAsksReactivationDoesNot) {
    listReplies();
    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", true}}));
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));

    pressStatus(s, 0);
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Désactiver ce dépositeur ?"));
    EXPECT_EQ(ask->content().text,
              QStringLiteral("Désactiver le dépositeur \"Marie Mbuyi\" ? Son historique de ventes sera conservé."));
    // Cancelling must send nothing. The wait gives a wrongly sent request time to be recorded.
    ask->clickButton(QStringLiteral("Annuler"));
    QTest::qWait(100);
    EXPECT_TRUE(posts().isEmpty());

    pressStatus(s, 0);
    ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->clickButton(QStringLiteral("Désactiver"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur désactivé"); }));
    EXPECT_EQ(posts().last().body, QByteArray("action=deactivate&id=12"));
    // Three requests: the first list, the deactivation and the reload. The cancelled attempt adds
    // none. Waiting for loading to end keeps the next press from falling in the middle of the
    // reload.
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("depositeurs.php")) == 3 && !s->isLoading(); }));

    QTest::qWait(20);
    // Row 1 has the status "Actif", which is read as inactive, so its one action is the
    // reactivation.
    pressStatus(s, 1);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur réactivé"); }));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty()) << "no question";
    EXPECT_EQ(posts().last().body, QByteArray("action=activate&id=13"));

    // From here a change is refused without a message, so the snack bar must fall back on
    // "Erreur".
    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", false}}));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() == 3; }));
    QTest::qWait(20);
    // The same row can be reactivated again because the reload returned the fixed list, where it
    // is still inactive.
    pressStatus(s, 1);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Erreur"); }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
}

TEST_F(DepositeursScreenTest, CreationChecksSendsInOrderAndNeverShowsThePassword) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("super_admin"));
    click(s->addButton());
    RecordFormSheet* form = nullptr;
    // The condition stores the form as it tests it, so form is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
    QWidget* sheet = form->container();
    EXPECT_EQ(sheet->objectName(), QStringLiteral("creationSheet"));
    auto* bottom = qobject_cast<BottomSheet*>(sheet);
    // The container is either a bottom sheet, with its own title, or another widget that carries
    // the title on its window. Both are accepted.
    EXPECT_EQ(bottom ? bottom->title() : sheet->windowTitle(), QStringLiteral("Nouveau dépositeur"));
    const auto field = [&](const char* key) { return sheet->findChild<QLineEdit*>(QStringLiteral("field_") + QString::fromLatin1(key)); };
    // A hidden label gives the same empty text as a missing one, so a leftover text that is not
    // shown does not count as an error.
    const auto error = [&](const char* key) {
        auto* l = sheet->findChild<QLabel*>(QStringLiteral("error_") + QString::fromLatin1(key));
        return l && l->isVisible() ? l->text() : QString();
    };
    BusyButton* create = form->saveButton();
    EXPECT_EQ(create->text(), QStringLiteral("Créer le dépositeur"));
    EXPECT_EQ(form->form()->label(QStringLiteral("nom"))->text(), QStringLiteral("Nom *"));
    EXPECT_EQ(field("mot_de_passe")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->findChild<QComboBox*>(QStringLiteral("field_status"))->currentText(), QStringLiteral("Actif"));
    EXPECT_EQ(field("code")->placeholderText(), QStringLiteral("Auto-généré si vide"));

    // Spaces alone count as empty, and the password is one character short of the six required.
    // First name and email are left untouched, so the four errors come from a single press.
    typeText(field("nom"), QStringLiteral("   "));
    typeText(field("mot_de_passe"), QStringLiteral("12345"));
    click(create);
    EXPECT_EQ(error("nom"), QStringLiteral("Requis"));
    EXPECT_EQ(error("prenom"), QStringLiteral("Requis"));
    EXPECT_EQ(error("email"), QStringLiteral("Requis"));
    EXPECT_EQ(error("mot_de_passe"), QStringLiteral("Au moins 6 caractères"));
    // The phone is optional, so it has no error although it is empty.
    EXPECT_EQ(error("telephone"), QString());
    EXPECT_TRUE(posts().isEmpty());

    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"),
                   FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}));
    // setText replaces the spaces typed earlier, and the short password below in the same way. The
    // spaces around the name must be gone in the body that is sent.
    field("nom")->setText(QStringLiteral(" Mbuyi "));
    typeText(field("prenom"), QStringLiteral("Marie"));
    typeText(field("email"), QStringLiteral("m@x.cd"));
    field("mot_de_passe")->setText(QStringLiteral("secret1"));
    click(create);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Email déjà utilisé"); }));
    EXPECT_EQ(RecordFormSheet::openForm(), form) << "a refusal keeps everything typed";
    EXPECT_EQ(field("prenom")->text(), QStringLiteral("Marie"));

    server().reply(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), FakeReply::json({{"success", true}}));
    // Pressed again without retyping: the values kept after the refusal are the ones sent.
    click(create);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Dépositeur créé avec succès"); }));
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
    // The refused creation and the accepted one; the press with invalid fields sent nothing.
    ASSERT_EQ(posts().size(), 2);
    // The whole body is compared, so the order of the fields counts. Empty phone and code are
    // still sent as empty values, the @ is percent-encoded as %40, and the status goes out as
    // "actif" although the list box shows "Actif".
    EXPECT_EQ(posts().last().body, QByteArray("action=create&nom=Mbuyi&prenom=Marie&email=m%40x.cd&telephone=&"
                                              "mot_de_passe=secret1&code=&status=actif"));
    // The first list, two creations and the reload make four.
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("depositeurs.php")) == 4; })) << "reloaded";
    // The password was sent twice by now, so a log line or message written on either attempt would
    // be caught here.
    EXPECT_FALSE(logs.contains(QStringLiteral("secret1")));
    for (const SnackBar::Shown& m : SnackBar::recent()) EXPECT_FALSE(m.text.contains(QStringLiteral("secret1")));
}

TEST_F(DepositeursScreenTest, TheTransferLinkOpensTheTransfersScreen) {
    listReplies();
    DepositeursScreen* s = openAs(QStringLiteral("company_admin"));
    auto* info = s->findChild<QLabel*>(QStringLiteral("infoText"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->text().contains(QStringLiteral("Transfert stock")));
    // Emits the label's signal directly with the link's target, which avoids having to find the
    // link's position inside the text.
    QMetaObject::invokeMethod(info, "linkActivated", Q_ARG(QString, QStringLiteral("transfert")));
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QStringLiteral("/transfert_stock"); }));
    // Still the one load from opening: following the link does not ask for the list again.
    EXPECT_EQ(server().count(QStringLiteral("depositeurs.php")), 1);
}

} // namespace
