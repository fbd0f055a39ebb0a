/*
 * Drives the client withdrawal voucher screen against a scripted server, the local SQLite database
 * and fake printing back ends. Tests seed rows first, open the screen next, then act through
 * widgets or card actions and compare snack bar texts, stored rows, recorded requests and printed
 * output. Answers arrive asynchronously, so results are polled with `waitUntil`, while the absence
 * of a result is checked after a fixed pause. Sessions, timeouts, printing services and the
 * synchronisation state are global: SetUp prepares them and TearDown restores them once no
 * synchronisation is running.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/clients/retrait_client_screen.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/retrait_client_service.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "viewmodels/cart.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Requests are counted and fetched by this path, so traffic to other endpoints does not disturb
// the expected counts.
const QString kEp = QStringLiteral("retrait_client.php");
const QString kOfflineBanner =
    QStringLiteral("Mode hors ligne - un nouveau bon reste utilisable localement (impression comprise) et sera envoyé "
                   "automatiquement au retour de la connexion");

class RetraitScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Timeouts are cut to seconds so that offline paths end within the tests' waits. The 1500
        // ms given to the voucher service below is the limit that StatusTimeOutWaitsLocally
        // exceeds with an answer delayed by 3 s.
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        RetraitClientService::setTimeouts({1500ms, 1500ms});
        // Ownership moves to the service; the raw pointer is kept only to set the print delay and
        // read the recorded calls. It must not be used after TearDown, which replaces the
        // instance. The printer link follows the same pattern.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        storeSession(1, userJson(7, 1, std::nullopt, QStringLiteral("company_admin")));
        // Branch 3 and company 1 must match the ids written by `seed()` and `product()`. The
        // branch id also comes back as `succursale_id` in the request bodies compared below.
        prefs().setInt(session_keys::currentSuccursaleId, 3);
        prefs().setString(session_keys::currentSuccursaleNom, QStringLiteral("Centre"));
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
        // The company name is printed on the voucher PDF, where
        // CardsShowTheirStateAndOfferTheirActions looks for it.
        sqlite::exec(db(), "INSERT INTO companies (id, company_name, address) VALUES (1, 'Boulangerie Élite', 'Av. 1')");
        // Default answer to the list request: success without any voucher. Seeded vouchers that
        // already have a server id stay on the screen after it, so an empty server list does not
        // erase them. Tests that expect a change to be accepted add their own POST answer.
        server().reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // Some tests require an empty message list or exactly one message, so texts left by an
        // earlier test would make them fail.
        SnackBar::clearRecent();
    }
    void TearDown() override {
        // A synchronisation still running could go on using the window, the fakes and the timeouts
        // that the next lines take away, so its end is awaited first.
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        closeWindow();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        RetraitClientService::resetTimeouts();
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    RetraitClientScreen* openScreen(QSize size = QSize(1100, 800)) {
        openRoute(QStringLiteral("/retrait_client"), size);
        auto* s = qobject_cast<RetraitClientScreen*>(navigator()->currentPage());
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function returning a pointer.
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        // The tasks started on opening, the first synchronisation among them, must be over too. A
        // test can then clear the recorded requests and know that later ones follow from its own
        // actions.
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }, 10s));
        return s;
    }
    // Over a plain root page, so that "Retour" can take it off the navigator.
    RetraitClientScreen* openAboveRoot() {
        open(new QWidget, QStringLiteral("/racine"));
        (void)navigator()->pushNamed(QStringLiteral("/retrait_client"));
        auto* s = qobject_cast<RetraitClientScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading() && s->runningTasks() == 0; }, 10s));
        return s;
    }
    SQLite::Database& db() { return DatabaseService::instance().database(); }

    // The defaults describe an unpaid, waiting voucher known to the server as "31". An unsent one
    // needs both `syncId` empty and `pending` set to "create". Tests fill this with designated
    // initialisers, which must follow the order of declaration, so moving a field can break them.
    struct Seed {
        QString numero = QStringLiteral("BR-31");
        std::optional<QString> syncId = QStringLiteral("31");
        QString statut = QStringLiteral("en_attente");
        int64_t paid = 0;
        int64_t rupture = 0;
        std::optional<QString> pending = std::nullopt;
        int day = 4;
    };
    // Writes a voucher straight into the local store and returns its local id, which differs in
    // role from the server id in `syncId`. Lines are pairs of name and quantity at 5000 a unit:
    // the default pair gives 2 x 5000 + 1 x 5000 = 15000.
    int64_t seed(const Seed& s, std::vector<std::pair<QString, double>> lines = {{QStringLiteral("Riz"), 2},
                                                                                 {QStringLiteral("Huile"), 1}}) {
        RetraitBon b;
        b.numeroBon = s.numero;
        b.syncId = s.syncId;
        b.statut = s.statut;
        b.paiementEffectue = s.paid;
        // A paid voucher gets a fixed payment of 20 USD by Orange Money, whatever its lines add up
        // to.
        if (s.paid) {
            b.montantPaye = 20;
            b.paymentCurrency = QStringLiteral("USD");
            b.paymentMethod = QStringLiteral("orange_money");
        }
        b.aRupture = s.rupture;
        b.clientName = QStringLiteral("Jean Kabila");
        b.clientPhone = QStringLiteral("0999");
        b.createdAt = DateTime::local(2025, 3, s.day, 9, 0);
        b.companyId = 1;
        b.succursaleId = 3;
        b.pendingAction = s.pending;
        // Derived from the pending action so that the two cannot disagree: a row with something
        // left to send is not marked as synchronised.
        b.isSynced = s.pending ? 0 : 1;
        double total = 0;
        for (const auto& [name, q] : lines) {
            RetraitBonItem item{name, q, 0, 0};
            item.totalPrice = name == QLatin1String("Riz") ? 5000 * q : 5000 * q;
            total += item.totalPrice;
            b.items.push_back(item);
        }
        return RetoursStore().insertRetraitBon(b);
    }
    Json row(int64_t id) {
        // Reads the database, not the screen's copy. A row that no longer exists gives a null
        // Json, which the deletion test checks with `is_null()`.
        auto r = sqlite::query(db(), "SELECT * FROM retrait_bons WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }
    int64_t product(const QString& name, double price, int64_t currency, const char* syncId) {
        Product p;
        p.name = name;
        p.sellingPrice = price;
        p.currencyId = currency;
        p.stock = 4;
        p.companyId = 1;
        p.succursaleId = 3; // the screen lists the current branch's products
        const int64_t id = CatalogueStore().insertProduct(p);
        // The server id is set after the insertion. Passing null leaves the product without one,
        // the case ProductWithoutServerIdIsRefused needs.
        if (syncId) sqlite::exec(db(), "UPDATE products SET sync_id = ?, is_synced = 1 WHERE id = ?", {syncId, id});
        return id;
    }
    static QStringList messages() {
        QStringList out;
        for (const SnackBar::Shown& s : SnackBar::recent()) out << s.text;
        return out;
    }
    static CardView card(RetraitClientScreen* s, int64_t id) {
        // A voucher hidden by a filter or deleted has row -1 and yields a default card, so callers
        // compare against empty values instead of reading an invalid row.
        const int row = s->visibleRowOf(id);
        return row < 0 ? CardView{} : s->cardAt(row);
    }
    static QStringList actionTips(RetraitClientScreen* s, int64_t id) {
        QStringList out;
        // Labels are kept in the order the card gives them, so comparing the list checks the order
        // of the actions as well as their presence.
        for (const CardAction& a : card(s, id).visibleActions(s->isReadOnly())) out << a.label;
        return out;
    }
    static QStringList badges(RetraitClientScreen* s, int64_t id) {
        QStringList out;
        for (const CardBadge& b : card(s, id).badges) out << b.text;
        return out;
    }
    // "Payer" on the card: the dialog it opens, or null.
    static RetraitPaiementDialog* openPayment(RetraitClientScreen* s, int64_t id) {
        EXPECT_TRUE(act(s, id, QStringLiteral("Payer")));
        RetraitPaiementDialog* d = nullptr;
        // The dialog is polled for because it need not exist as soon as the action returns. If it
        // does not appear, the result is null and the caller has to check it.
        EXPECT_TRUE(waitUntil([&] { return (d = RetraitPaiementDialog::openDialog()) != nullptr; }));
        return d;
    }
    // "Confirmer" pressed in the payment dialog, its request on the way to the server.
    RetraitPaiementDialog* confirmPayment(RetraitClientScreen* s, int64_t id) {
        RetraitPaiementDialog* d = openPayment(s, id);
        if (!d) return nullptr;
        // Cleared just before the click so that the wait for one request below is met by the
        // confirmation and not by the synchronisation done on opening.
        server().clearRequests();
        click(d->confirmButton());
        // The button must be disabled as soon as it is clicked, which keeps a second click from
        // sending the payment twice while the answer is awaited.
        EXPECT_FALSE(d->confirmButton()->isEnabled());
        // On return the request has reached the server. Callers script a delayed answer, which
        // leaves them time to cancel the dialog or leave the screen before it arrives.
        EXPECT_TRUE(server().waitForRequests(1, 5s, kEp));
        return d;
    }
    // Runs the card's menu entry `label`, as choosing it does.
    static bool act(RetraitClientScreen* s, int64_t id, const QString& label) {
        const int row = s->visibleRowOf(id);
        // Only actions visible in the current mode are searched, so a test cannot run one the user
        // would not be offered. An unknown label returns false, which callers assert on.
        for (const CardAction& a : card(s, id).visibleActions(s->isReadOnly()))
            if (a.label == label) return s->triggerAction(row, a.id);
        return false;
    }
    // The picker's visible row of a product, or -1.
    static int tile(RetraitClientScreen* s, const QString& name) {
        for (int i = 0; i < s->productPicker()->visibleCount(); ++i)
            if (s->productPicker()->visibleProduct(i).name == name) return i;
        return -1;
    }
    // What the product's row shows as in the cart (its quantity), or none.
    static QVariant inCart(RetraitClientScreen* s, const QString& name) {
        const int row = tile(s, name);
        // The quantity is stored by the picker's model under the second user role; changing the
        // role there means changing it here. A product that is filtered out gives an invalid
        // QVariant.
        return row < 0 ? QVariant() : s->productPicker()->view()->model()->index(row, 0).data(Qt::UserRole + 1);
    }
    static void clickTile(RetraitClientScreen* s, const QString& name) {
        const int row = tile(s, name);
        // A fatal assertion leaves only this helper: the calling test carries on and fails at its
        // next check.
        ASSERT_GE(row, 0);
        QListView* view = s->productPicker()->view();
        const QModelIndex index = view->model()->index(row, 0);
        // `visualRect` is relative to the viewport, so a row scrolled out of sight would have its
        // centre outside the area that receives the click.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    static void shot(QWidget* w, const QString& name) {
        // Lets pending layout and painting finish before the window is captured.
        QTest::qWait(300);
        saveScreenshot(w, name);
        w->window()->grab().save(shotsFolder(QStringLiteral("vouchers")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    void answerDialog(const QString& button) {
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->clickButton(button));
    }

    // Fixes today at 5 March 2025, noon, from before SetUp. The seeded vouchers default to the day
    // before, and the numbers given to vouchers created offline contain this date.
    FixedClock clock{DateTime::local(2025, 3, 5, 12, 0, 0)};
    FakePrintShare* prints = nullptr;
    FakePrinterLink* printer = nullptr;
};

TEST_F(RetraitScreenTest, EmptyListHasNoFilterBar) {
    RetraitClientScreen* s = openScreen();
    // Widgets on a hidden tab are never visible. Without this switch, the filter bar check below
    // would pass whatever the list contained.
    s->tabs()->setCurrentIndex(1);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun bon de retrait"));
    EXPECT_FALSE(s->filterBar()->isVisible());
    EXPECT_EQ(s->tabs()->tabText(0), QStringLiteral("Nouveau bon"));
    EXPECT_EQ(s->tabs()->tabText(1), QStringLiteral("Bons"));
    EXPECT_TRUE(server().waitForRequests(1, 5s, kEp)) << "the vouchers are synchronised on opening";
}

TEST_F(RetraitScreenTest, FiltersSearchAndPeriod) {
    // Two unsent vouchers, one served and one cancelled: the same pair is expected from the search
    // and from the "Non servi" filter, for different reasons.
    const int64_t brx1 = seed({.numero = "BRX202503040001", .syncId = std::nullopt, .pending = "create"});
    const int64_t brx2 = seed({.numero = "BRX202503050002", .syncId = std::nullopt, .pending = "create", .day = 5});
    const int64_t served = seed({.numero = "BR-9", .statut = "retire"});
    const int64_t cancelled = seed({.numero = "BR-10", .statut = "annule"});
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(s->filterBar()->isVisible());
    EXPECT_EQ(s->visibleCount(), 4);
    EXPECT_EQ(s->banner()->text(), QStringLiteral("2 bon(s) en attente d'envoi"));

    // Lower case on purpose: the search has to find "BRX..." regardless of case, while "BR-9" and
    // "BR-10" do not contain the text.
    typeText(s->searchField(), QStringLiteral("brx"));
    EXPECT_TRUE(s->visibleRowOf(brx1) >= 0 && s->visibleRowOf(brx2) >= 0);
    EXPECT_EQ(s->visibleCount(), 2);
    s->searchField()->clear();

    QMenu* menu = s->filterMenuButton()->menu();
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Non servi")) a->trigger();
    // "Non servi" leaves out cancelled vouchers as well as those already withdrawn, so 2 of the 4
    // remain.
    EXPECT_EQ(s->visibleRowOf(served), -1);
    EXPECT_EQ(s->visibleRowOf(cancelled), -1);
    EXPECT_EQ(s->visibleCount(), 2);
    QPushButton* chip = s->filterTag();
    ASSERT_TRUE(chip && chip->isVisible());
    EXPECT_EQ(chip->text(), QStringLiteral("Filtre : Non servi  ✕"));

    EXPECT_EQ(s->periodeButton()->text(), QStringLiteral("Historique par période"));
    // The vouchers date from March and the period covers 3 to 10 May, so nothing matches. Day and
    // month are shown without leading zeros.
    s->setPeriode(retraits::Periode{QDate(2025, 5, 3), QDate(2025, 5, 10)});
    EXPECT_EQ(s->periodeButton()->text(), QStringLiteral("3/5 - 10/5"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun bon pour ce filtre"));
    // Unlike a list with no vouchers at all, a list emptied by its filters keeps the bar, since
    // that is where the user removes them.
    EXPECT_TRUE(s->filterBar()->isVisible());
    shot(s, QStringLiteral("retrait_filtre_vide"));
    // The status filter and the period are independent: the chip resets only the first, and the
    // period has to be cleared by its own button before the 4 vouchers return.
    click(chip);
    EXPECT_EQ(s->filterKey(), QStringLiteral("tous"));
    EXPECT_FALSE(chip->isVisible());
    click(s->periodeClearButton());
    EXPECT_EQ(s->visibleCount(), 4) << "no period: every voucher";
}

TEST_F(RetraitScreenTest, OfflineBannerSentence) {
    // With the server reachable, an unsent voucher makes the banner show a count. Seeding one here
    // shows that the offline sentence takes precedence.
    seed({.numero = "BRX1", .syncId = std::nullopt, .pending = "create"});
    serverAway();
    RetraitClientScreen* s = openScreen();
    EXPECT_TRUE(waitUntil([&] { return s->banner()->isOffline(); }, 8s));
    EXPECT_EQ(s->banner()->text(), kOfflineBanner);
    shot(s, QStringLiteral("retrait_hors_ligne"));
}

TEST_F(RetraitScreenTest, CardsShowTheirStateAndOfferTheirActions) {
    const int64_t cancelled = seed({.numero = "BR-1", .statut = "annule"});
    const int64_t done = seed({.numero = "BR-2", .statut = "retire", .paid = 1});
    const int64_t local = seed({.numero = "BRX3", .syncId = std::nullopt, .pending = "create"});
    const int64_t synced = seed({.numero = "BR-4", .rupture = 1});
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    // Closed vouchers, cancelled or withdrawn, can only be printed. Open ones differ in one
    // action: an unsent voucher can be deleted, whereas one the server knows has to be cancelled.
    const struct {
        int64_t id;
        QStringList tips;
    } cases[] = {
        {cancelled, {"Imprimer"}},
        {done, {"Imprimer"}},
        {local, {"Payer", "Marquer prêt", "Confirmer le retrait", "Supprimer", "Imprimer"}},
        {synced, {"Payer", "Marquer prêt", "Confirmer le retrait", "Annuler", "Imprimer"}},
    };
    for (const auto& c : cases) EXPECT_EQ(actionTips(s, c.id), c.tips) << c.id;
    const CardView c = card(s, synced);
    EXPECT_EQ(c.title, QStringLiteral("BR-4"));
    EXPECT_EQ(c.subtitle, QStringLiteral("Jean Kabila"));
    EXPECT_EQ(c.lines, (QStringList{QStringLiteral("2x Riz, 1x Huile"), QStringLiteral("⚠ Certains articles sont en rupture")}));
    EXPECT_EQ(badges(s, synced), QStringList{QStringLiteral("En attente")});
    EXPECT_EQ(card(s, done).lines, QStringList{QStringLiteral("2x Riz, 1x Huile")}) << "no shortage, no warning";
    // Two Riz and one Huile at 5000 each: 3 x 5000 = 15000 FC.
    EXPECT_EQ(c.amount, QStringLiteral("15000 FC"));
    EXPECT_EQ(c.trailing, QStringLiteral("Non payé"));
    EXPECT_EQ(c.trailingTone, StatusTone::Danger);
    EXPECT_EQ(card(s, done).trailing, QStringLiteral("Payé"));
    EXPECT_EQ(card(s, done).trailingTone, StatusTone::Success);
    EXPECT_EQ(badges(s, done), QStringList{QStringLiteral("Retiré")});
    EXPECT_EQ(badges(s, cancelled), QStringList{QStringLiteral("Annulé")});
    EXPECT_TRUE(card(s, local).pendingSync);
    EXPECT_FALSE(card(s, synced).pendingSync);
    shot(s, QStringLiteral("retrait_liste"));

    // The print button: the paid voucher's PDF is a payment voucher, the other a withdrawal one.
    ASSERT_TRUE(act(s, done, QStringLiteral("Imprimer")));
    // The first print must be finished before the second is asked for. It also fixes the order of
    // the recorded calls: index 0 is the paid voucher, index 1 the unpaid one.
    ASSERT_TRUE(waitUntil([&] { return prints->calls.size() == 1 && !s->isPrinting(); }));
    ASSERT_TRUE(act(s, synced, QStringLiteral("Imprimer")));
    ASSERT_TRUE(waitUntil([&] { return prints->calls.size() == 2 && !s->isPrinting(); }));
    const QImage paidPage = renderPdfPage(prints->calls.at(0).pdf, 0);
    EXPECT_FALSE(paidPage.isNull());
    paidPage.save(shotsFolder(QStringLiteral("vouchers")) + QStringLiteral("/bon_paiement_pdf.png"));
    renderPdfPage(prints->calls.at(1).pdf, 0).save(shotsFolder(QStringLiteral("vouchers")) + QStringLiteral("/bon_retrait_pdf.png"));
    // The paid page's text is checked by the document's own tests: the PDF reader returns no text for
    // it here although it renders it whole.
    const QString unpaid = readPdf(prints->calls.at(1).pdf).text();
    EXPECT_TRUE(unpaid.contains(QStringLiteral("BON DE RETRAIT"))) << unpaid.toStdString();
    EXPECT_TRUE(unpaid.contains(QStringLiteral("Réservation non payée - à régler au retrait")));
    EXPECT_TRUE(unpaid.contains(QStringLiteral("Boulangerie Élite")));
}

TEST_F(RetraitScreenTest, StatusChangeOnlineThenSynchronised) {
    const int64_t id = seed({});
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    server().clearRequests();
    ASSERT_TRUE(act(s, id, QStringLiteral("Marquer prêt")));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Statut mis à jour ✅")); }));
    const auto post = server().last(kEp);
    ASSERT_TRUE(post);
    // Compared byte for byte, so the order of the keys counts. `bon_id` is the server id, sent as
    // a string, not the local row id.
    EXPECT_EQ(server().requests(kEp).front().body,
              QByteArray(R"({"action":"update_status","bon_id":"31","status":"pret"})"));
    // A successful change is followed by a new synchronisation, seen here as a GET. The requests
    // were cleared after opening, so the first GET cannot be mistaken for it.
    EXPECT_TRUE(waitUntil([&] {
        for (const RecordedRequest& r : server().requests(kEp))
            if (r.method == QLatin1String("GET")) return true;
        return false;
    }));
    EXPECT_EQ(row(id)["statut"], "pret");
    EXPECT_EQ(badges(s, id), QStringList{QStringLiteral("Prêt")});
}

TEST_F(RetraitScreenTest, StatusTimeOutWaitsLocally) {
    const int64_t id = seed({});
    // Twice the 1500 ms allowed by the service, so the call gives up although the server would
    // have accepted the change.
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(3s));
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(act(s, id, QStringLiteral("Marquer prêt")));
    ASSERT_TRUE(waitUntil([&] {
        return messages().contains(
            QStringLiteral("Hors ligne : statut mis à jour localement, envoyé automatiquement au retour de connexion"));
    }, 8s));
    // The wanted status is stored with the action to replay, which is what the later automatic
    // sending needs.
    EXPECT_EQ(row(id)["pending_status"], "pret");
    EXPECT_EQ(row(id)["pending_action"], "update_status");
    EXPECT_TRUE(card(s, id).pendingSync);
}

TEST_F(RetraitScreenTest, NeverSyncedVoucherRefusesStatusAndIsDeletedLocally) {
    const int64_t id = seed({.numero = "BRX1", .syncId = std::nullopt, .pending = "create"});
    sqlite::exec(db(), "UPDATE retrait_bons SET pending_create_payload = '{}' WHERE id = ?", {id});
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    // Cleared after opening so that the count of 0 at the end covers the refused status, the
    // refused payment and the deletion together.
    server().clearRequests();
    ASSERT_TRUE(act(s, id, QStringLiteral("Marquer prêt")));
    ASSERT_TRUE(waitUntil([&] {
        return messages().contains(QStringLiteral("Ce bon n'est pas encore synchronisé - réessayez une fois en ligne"));
    }));
    ASSERT_TRUE(act(s, id, QStringLiteral("Payer")));
    EXPECT_FALSE(RetraitPaiementDialog::openDialog());
    ASSERT_TRUE(act(s, id, QStringLiteral("Supprimer")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Supprimer ce bon ?"));
    d->clickButton(QStringLiteral("Oui"));
    ASSERT_TRUE(waitUntil([&] { return s->visibleRowOf(id) < 0; }));
    EXPECT_TRUE(row(id).is_null());
    EXPECT_EQ(server().count(kEp), 0);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun bon de retrait"));
}

TEST_F(RetraitScreenTest, CancellingASyncedVoucherAsksThenGoesToTheServer) {
    const int64_t id = seed({});
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(act(s, id, QStringLiteral("Annuler")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Annuler ce bon ?"));
    EXPECT_EQ(d->content().text, QStringLiteral("Le bon BR-31 sera annulé."));
    d->clickButton(QStringLiteral("Oui"));
    ASSERT_TRUE(waitUntil([&] { return row(id)["statut"] == "annule"; }));
    // Cancelling is sent as a change of status and the row stays, marked "annule". Deleting an
    // unsent voucher, in the test above, removes the row without asking the server.
    EXPECT_EQ((*server().last(kEp)->json)["status"], "annule");
}

TEST_F(RetraitScreenTest, NewVoucherOnlineThenTicket) {
    product(QStringLiteral("Riz"), 10, 1, "501");
    product(QStringLiteral("Sucre"), 1500, 2, "502");
    ClientsStore().insertClient([] {
        Client c;
        c.firstName = QStringLiteral("Jean");
        c.lastName = QStringLiteral("Kabila");
        c.phone = QStringLiteral("0999");
        c.companyId = 1;
        c.syncId = QStringLiteral("42");
        c.isSynced = 1;
        return c;
    }());
    // A stored printer address is what leads to a thermal ticket after the creation; the printed
    // bytes are checked further down.
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    server().reply(QStringLiteral("POST"), kEp,
                   FakeReply::json({{"success", true}, {"data", {{"retrait_id", 88}, {"numero_bon", "BR-88"}}}}));
    RetraitClientScreen* s = openScreen();
    clickTile(s, QStringLiteral("Riz"));
    // A price of 10 in currency 1 is shown as 23000 FC, which means a rate of 2300. The second
    // unit brings 2 x 10 x 2300 = 46000.
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total : 23000 FC"));
    EXPECT_EQ(inCart(s, QStringLiteral("Riz")), QVariant(1.0));
    QTest::qWait(20); // the cart's new line is laid out
    click(s->cartButton(s->form().panier.front().first, QStringLiteral("plus")));
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total : 46000 FC"));
    s->clientBox()->setCurrentIndex(1);
    // With a registered client chosen, the free name field is not needed and disappears.
    EXPECT_FALSE(s->nameField()->isVisible());
    s->setDatePrevue(QDate(2025, 6, 7));
    EXPECT_EQ(s->dateButton()->text(), QStringLiteral("7/6/2025"));
    // The search narrows the picker only. Riz is no longer listed, yet it stays in the cart and
    // appears in the request below.
    typeText(s->productSearch(), QStringLiteral("suc"));
    EXPECT_EQ(tile(s, QStringLiteral("Riz")), -1);
    EXPECT_GE(tile(s, QStringLiteral("Sucre")), 0);
    shot(s, QStringLiteral("retrait_nouveau_bon"));
    click(s->createButton());
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Bon de retrait créé ✅")); }));
    const Json body = *server().last(kEp)->json;
    // Client and product are identified by their server ids, 42 and 501, not by their local row
    // ids, which the server does not know.
    EXPECT_EQ(body["client_id"], 42);
    EXPECT_EQ(body["items"], Json::parse(R"([{"id":501,"name":"Riz","quantity":2}])"));
    EXPECT_EQ(body["date_retrait_prevue"], "2025-06-07");
    EXPECT_EQ(body["succursale_id"], 3);
    EXPECT_EQ(s->tabs()->currentIndex(), 1);
    ASSERT_FALSE(s->bons().empty());
    // The number and id come from the server's answer: `retrait_id` 88 is stored as the text "88",
    // and no local BRX number is used.
    EXPECT_EQ(s->bons().front().bon.numeroBon, QStringLiteral("BR-88"));
    EXPECT_EQ(s->bons().front().bon.syncId, QStringLiteral("88"));
    EXPECT_TRUE(s->form().panier.empty());
    EXPECT_FALSE(s->createButton()->isVisibleTo(s)) << "the cart is empty again";
    ASSERT_TRUE(waitUntil([&] { return printer->bytes().contains("BR-88"); }));
    EXPECT_TRUE(printer->bytes().contains("BON DE RETRAIT"));
    // The ticket is written without accents, unlike the PDF, which prints "Réservation non payée".
    EXPECT_TRUE(printer->bytes().contains("Reservation non payee"));
    EXPECT_TRUE(messages().size() == 1) << messages().join(" | ").toStdString() << ": the ticket says nothing";
    shot(s, QStringLiteral("retrait_apres_creation"));
}

TEST_F(RetraitScreenTest, NewVoucherChecksAndOfflineCreation) {
    product(QStringLiteral("Riz"), 10, 1, "501");
    RetraitClientScreen* s = openScreen();
    clickTile(s, QStringLiteral("Riz"));
    click(s->createButton());
    // The missing client is reported before anything is sent or stored, and the cart is kept for
    // the next attempt.
    EXPECT_EQ(messages().last(), QStringLiteral("Client requis"));
    typeText(s->nameField(), QStringLiteral("Passant"));
    QTest::mouseClick(s->payNowSwitch(), Qt::LeftButton, {}, QPoint(8, s->payNowSwitch()->height() / 2));
    ASSERT_TRUE(s->montantField()->isVisible());
    s->deviseBox()->setCurrentIndex(1);
    // The cart is worth 10 USD. 9.98 is refused and 9.99 is accepted below, so a shortfall of one
    // cent is tolerated but two are not.
    typeText(s->montantField(), QStringLiteral("9.98"));
    click(s->createButton());
    EXPECT_EQ(messages().last(), QStringLiteral("Montant insuffisant"));
    s->montantField()->clear();
    typeText(s->montantField(), QStringLiteral("9.99"));
    // The screen was opened online and the connection drops only now, so the creation itself has
    // to discover that the server is gone.
    serverAway();
    server().clearRequests();
    click(s->createButton());
    ASSERT_TRUE(waitUntil([&] {
        return messages().contains(
            QStringLiteral("Hors ligne : bon enregistré localement, envoyé automatiquement au retour de connexion"));
    }, 8s));
    ASSERT_FALSE(s->bons().empty());
    const RetraitBon& b = s->bons().front().bon;
    // Local numbers are made of "BRX", the date of the fixed clock, 20250305, and a four-digit
    // counter starting at 0001.
    EXPECT_EQ(b.numeroBon, QStringLiteral("BRX202503050001"));
    EXPECT_EQ(b.pendingAction, QStringLiteral("create"));
    EXPECT_EQ(server().count(kEp), 0);
    EXPECT_FALSE(s->payNowSwitch()->isChecked());
    EXPECT_EQ(s->deviseBox()->currentData().toString(), QStringLiteral("USD")) << "the currency stays as chosen";
}

TEST_F(RetraitScreenTest, ProductWithoutServerIdIsRefused) {
    product(QStringLiteral("Huile"), 3000, 2, nullptr);
    serverAway();
    RetraitClientScreen* s = openScreen();
    clickTile(s, QStringLiteral("Huile"));
    typeText(s->nameField(), QStringLiteral("Passant"));
    click(s->createButton());
    ASSERT_TRUE(waitUntil([&] {
        return messages().contains(QStringLiteral("Produit pas encore synchronisé - réessayez après synchronisation"));
    }, 8s));
    // Vouchers are sent with the server ids of their products. This one has none, so even offline
    // the voucher is refused rather than queued.
    EXPECT_TRUE(sqlite::query(db(), "SELECT id FROM retrait_bons").empty());
    EXPECT_FALSE(s->isSaving());
    EXPECT_EQ(s->form().panier.size(), 1u) << "the cart stays";
}

TEST_F(RetraitScreenTest, PaymentDialogConfirmedOnTheServer) {
    // 2 x 5000 + 7.2 x 5000 = 46000 FC, chosen so that the conversion at 2300 gives exactly 20.00
    // USD in the dialog.
    const int64_t id = seed({}, {{QStringLiteral("Riz"), 2}, {QStringLiteral("Huile"), 7.2}});
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    RetraitPaiementDialog* d = openPayment(s, id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->montantField()->text(), QStringLiteral("46000"));
    d->deviseBox()->setCurrentIndex(1);
    // Changing the currency converts the proposed amount: 46000 / 2300 = 20.00, with two decimals
    // where FC had none.
    EXPECT_EQ(d->montantField()->text(), QStringLiteral("20.00"));
    d->methodeBox()->setCurrentIndex(d->methodeBox()->findData(QStringLiteral("orange_money")));
    d->montantField()->clear();
    typeText(d->montantField(), QStringLiteral("25"));
    QTest::qWait(100);
    saveScreenshot(d, QStringLiteral("retrait_paiement"));
    d->grab().save(shotsFolder(QStringLiteral("vouchers")) + QStringLiteral("/retrait_paiement.png"));
    server().clearRequests();
    click(d->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Paiement confirmé ✅")); }));
    // The typed 25 is sent as entered although only 20 USD are due. The branch comes from the
    // session, and the amount is written as a decimal number.
    EXPECT_EQ(server().requests(kEp).front().body,
              QByteArray(R"({"action":"confirm_payment","bon_id":"31","succursale_id":3,"payment_method":"orange_money",)"
                         R"("payment_currency":"USD","amount_paid":25.0})"));
    EXPECT_FALSE(RetraitPaiementDialog::openDialog());
    // Confirming a payment also closes the voucher as withdrawn, which is why only printing is
    // left on its card.
    EXPECT_EQ(row(id)["statut"], "retire");
    EXPECT_EQ(row(id)["paiement_effectue"], 1);
    EXPECT_EQ(actionTips(s, id), QStringList{QStringLiteral("Imprimer")});
    ASSERT_TRUE(waitUntil([&] { return printer->bytes().contains("BON DE PAIEMENT"); }));
    EXPECT_TRUE(printer->bytes().contains("Paye: 25.00 USD"));
    EXPECT_TRUE(printer->bytes().contains("Mode: Orange Money"));
}

TEST_F(RetraitScreenTest, PaymentCancelledBeforeTheAnswerStoresNothing) {
    const int64_t id = seed({});
    // Long enough for the test to press "Annuler" while the confirmation is still unanswered.
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(800ms));
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    RetraitPaiementDialog* d = confirmPayment(s, id);
    ASSERT_TRUE(d);
    click(d->cancelButton());
    EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }, 5s));
    // The task has ended, and this pause gives a late write or message time to show up before
    // their absence is checked.
    QTest::qWait(200);
    EXPECT_EQ(row(id)["paiement_effectue"], 0);
    EXPECT_EQ(row(id)["statut"], "en_attente");
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

TEST_F(RetraitScreenTest, TicketIsSkippedWhileAPdfPrintRuns) {
    const int64_t id = seed({});
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    serverAway();
    // The PDF print has to outlast the payment that follows. If it ended first, the ticket would
    // be allowed and the test would prove nothing.
    prints->printDelay = 1500ms;
    RetraitClientScreen* s = openScreen();
    s->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(act(s, id, QStringLiteral("Imprimer")));
    ASSERT_TRUE(s->isPrinting());
    RetraitPaiementDialog* d = openPayment(s, id);
    ASSERT_TRUE(d);
    click(d->confirmButton());
    // The payment is queued as usual: a print in progress holds back only the ticket, not the
    // change itself.
    ASSERT_TRUE(waitUntil([&] { return row(id)["pending_action"] == "confirm_payment"; }, 8s));
    ASSERT_TRUE(waitUntil([&] { return !s->isPrinting(); }, 5s));
    // Waiting beyond the end of the PDF print shows that the ticket is dropped and not merely
    // postponed until the printer is free.
    QTest::qWait(200);
    EXPECT_TRUE(printer->calls.isEmpty()) << printer->calls.join(",").toStdString();
    EXPECT_EQ(prints->calls.size(), 1);
}

// The screen closed while a change waits for the server: the change is still stored, nothing is
// shown and nothing crashes.
TEST_F(RetraitScreenTest, StatusChangeAnsweredAfterTheScreenLeftIsStoredSilently) {
    const int64_t id = seed({});
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(600ms));
    RetraitClientScreen* s = openAboveRoot();
    ASSERT_TRUE(s);
    s->tabs()->setCurrentIndex(1);
    server().clearRequests();
    ASSERT_TRUE(act(s, id, QStringLiteral("Marquer prêt")));
    // The request must have left before the screen is closed; the answer, 600 ms later, then finds
    // no screen to report to.
    ASSERT_TRUE(server().waitForRequests(1, 5s, kEp));
    ASSERT_TRUE(navigator()->pop());
    EXPECT_TRUE(waitUntil([&] { return row(id)["statut"] == "pret"; }, 5s));
    QTest::qWait(300);
    // Nothing is left to replay: the server's acceptance was recorded, and the change was not put
    // aside as an offline one.
    EXPECT_TRUE(row(id)["pending_action"].is_null());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(server().count(kEp), 1) << "no synchronisation follows for a closed screen";
}

// The payment dialog goes with its screen: a confirmation answered afterwards stores nothing.
TEST_F(RetraitScreenTest, PaymentAnsweredAfterTheScreenLeftStoresNothing) {
    const int64_t id = seed({});
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(600ms));
    RetraitClientScreen* s = openAboveRoot();
    ASSERT_TRUE(s);
    s->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(confirmPayment(s, id));
    ASSERT_TRUE(navigator()->pop());
    // Twice the delay of the answer. Nothing is expected to change, so there is no condition to
    // poll and a fixed wait is needed.
    QTest::qWait(1200);
    EXPECT_EQ(row(id)["paiement_effectue"], 0);
    EXPECT_EQ(row(id)["statut"], "en_attente");
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    // A printer address is configured, so a ticket would have been due if the confirmation had
    // been processed.
    EXPECT_TRUE(printer->calls.isEmpty());
}

} // namespace
