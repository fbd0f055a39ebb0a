/*
 * Drives the hair salon's screens (checkout, history, chairs, stylists, services and earnings)
 * against a fake server, a local database, a fake printer and a fake share sheet. The fixture's
 * helpers write stylists, services, chairs, done services and payouts straight into the store, so
 * a screen already open has to read again before it shows them. Actions are then checked at their
 * ends: the messages shown, the bodies posted, the rows stored and the PDFs handed to the share.
 * Tests about reading hold the worker thread with a gate, which has to exist before the screen is
 * opened.
 */
#include "screens/ecole/ecole_fixture.h"
#include "screens/salon/coiffage_screen.h"
#include "screens/salon/coiffeurs_screen.h"
#include "screens/salon/historique_coiffage_screen.h"
#include "screens/salon/revenu_coiffure_screen.h"
#include "screens/salon/services_coiffure_screen.h"
#include "screens/salon/tables_coiffeur_screen.h"
#include "services/connectivity_service.h"
#include "services/database/salon_store.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "theme/kesoru_spinner.h"
#include "utils/print_share_service.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

namespace kesoru::test {
namespace {

// Company 1, branch 3, an administrator; the salon endpoints list nothing and refuse pushes, so
// the background synchronisations end quietly and the local rows stay as seeded.
class SalonScreenTest : public EcoleScreenTest {
protected:
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* ep : {"coiffeurs.php", "services_coiffure.php", "tables_coiffeur.php", "coiffage.php",
                               "revenu_coiffure.php"}) {
            // The empty list brings no rows, and the refused POST leaves local changes pending. A
            // test that needs a successful POST sets its own reply over this one.
            server().reply(QStringLiteral("GET"), QString::fromLatin1(ep), FakeReply::json({{"success", true}, {"data", Json::array()}}));
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::json({{"success", false}}));
        }
        auto share = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before ownership moves to the service. It stays usable until
        // TearDown replaces the instance, so a test must not keep it longer.
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
        auto fake = std::make_unique<FakePrinterLink>();
        link = fake.get();
        // With Bluetooth off, receipts go out as PDFs through the share, where the tests can count
        // and read them.
        link->bluetoothOn = false;
        PrinterLink::setInstance(std::move(fake));
    }
    void TearDown() override {
        // The base goes first, while both fakes are still installed, so whatever it closes does
        // not meet the services already replaced.
        EcoleScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
        PrinterLink::setInstance(nullptr);
    }

    // With a sync id the stylist counts as known to the server. Without one the row is unsynced
    // and waits with a pending create. Returns the local row id, which is not the same thing as
    // the sync id.
    int64_t coiffeur(const char* nom, std::optional<const char*> syncId = "7", const char* status = "actif") {
        Coiffeur c;
        c.nom = QString::fromUtf8(nom);
        if (syncId) c.syncId = QString::fromUtf8(*syncId);
        c.status = QString::fromUtf8(status);
        c.pourcentageDefaut = 50;
        c.succursaleId = 3;
        c.companyId = 1;
        c.isSynced = syncId ? 1 : 0;
        if (!syncId) c.pendingAction = QStringLiteral("create");
        return SalonStore().insertCoiffeur(c);
    }
    // The owner's share is what the stylist's leaves of 100: a pourcent of 40 stores 60 for the
    // owner. The row is stored as already synced.
    int64_t service(const char* nom, double prix, double pourcent, const char* devise = "CDF", const char* syncId = "12") {
        ServiceCoiffure s;
        s.nom = QString::fromUtf8(nom);
        s.prix = prix;
        s.devise = QString::fromUtf8(devise);
        s.pourcentageCoiffeur = pourcent;
        s.pourcentageProprietaire = 100 - pourcent;
        s.syncId = QString::fromUtf8(syncId);
        s.isSynced = 1;
        s.succursaleId = 3;
        s.companyId = 1;
        return SalonStore().insertServiceCoiffure(s);
    }
    // Like the stylists, a chair without a sync id is stored as a creation still to be sent.
    int64_t chaise(const char* numero, std::optional<const char*> syncId = "4") {
        TableCoiffeur t;
        t.numero = QString::fromUtf8(numero);
        if (syncId) t.syncId = QString::fromUtf8(*syncId);
        else t.pendingAction = QStringLiteral("create");
        t.isSynced = syncId ? 1 : 0;
        t.succursaleId = 3;
        t.companyId = 1;
        return SalonStore().insertTableCoiffeur(t);
    }
    // Stores a finished service of branch 3. It is an upsert by sync id, so a second call with the
    // same id changes the row in place. The default price is already net: a service of 15000 less
    // a discount of 1000 is 14000, and 40 % of that is the 5600 of the stylist.
    void realise(const char* syncId, const DateTime& at, double prix = 14000, double remise = 1000, const char* devise = "CDF",
                 std::optional<int64_t> coiffeurId = 7, double part = 5600) {
        SalonServiceRealise s;
        s.syncId = QString::fromUtf8(syncId);
        s.numero = QStringLiteral("S-") + QString::fromUtf8(syncId);
        s.tableNumero = QStringLiteral("4");
        s.coiffeurNom = QStringLiteral("Awa");
        s.serviceNom = QStringLiteral("Tresses");
        s.prix = prix;
        s.remise = remise;
        s.devise = QString::fromUtf8(devise);
        s.coiffeurId = coiffeurId;
        s.partCoiffeur = part;
        s.createdAt = at;
        SalonStore().upsertSalonServicesRealises({s}, 3, 1);
    }
    // Stores a payout made to the stylist with this server id. Only the amount paid, the currency
    // and the date vary; the total of the services is fixed at 10000.
    void payout(const char* syncId, int64_t coiffeurId, double paye, const char* devise = "CDF",
                DateTime at = DateTime::local(2025, 11, 5, 10, 0)) {
        SalonPaiementCoiffeur p;
        p.syncId = QString::fromUtf8(syncId);
        p.coiffeurId = coiffeurId;
        p.coiffeurNom = QStringLiteral("Awa");
        p.totalPrestations = 10000;
        p.montantPaye = paye;
        p.devise = QString::fromUtf8(devise);
        p.createdAt = at;
        SalonStore().upsertSalonPaiementsCoiffeurs({p});
    }
    void salonShot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("salon")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // The texts of the recent messages, for when the one looked for may already have been followed
    // by another.
    static QStringList snackTexts() {
        QStringList out;
        for (const auto& s : SnackBar::recent()) out << s.text;
        return out;
    }

    // Neither pointer owns its object: the services hold the fakes.
    FakePrintShare* shares = nullptr;
    FakePrinterLink* link = nullptr;
};

TEST_F(SalonScreenTest, CheckoutRecordsTheServiceThenSharesItsReceipt) {
    coiffeur("Awa");
    service("Tresses", 15000, 40);
    service("Coupe", 3000, 50, "CDF", "13");
    chaise("4");
    server().on(QStringLiteral("POST"), QStringLiteral("coiffage.php"), [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", {{"id", 41}}}});
    });
    // Once the service is recorded, the receipt is built from this answer. Its number S-001 ends
    // up in the name of the PDF.
    server().reply(QStringLiteral("GET"), QStringLiteral("coiffage.php"),
                   FakeReply::json({{"success", true}, {"data", {{"numero", "S-001"}, {"prix", 14000}, {"remise", 1000}}}}));
    auto* s = openScreen<CoiffageScreen>(QStringLiteral("/coiffage"));
    ASSERT_TRUE(s);
    ASSERT_EQ(titles(s), QStringList{QStringLiteral("4")});
    salonShot(s, QStringLiteral("coiffage"));

    RecordFormSheet* sheet = s->ouvrirCheckout(s->rows().front());
    ASSERT_TRUE(sheet);
    QWidget* w = sheet->container();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "no stylist chosen yet";
    EXPECT_EQ(fieldChoice(w, QStringLiteral("service"))->currentText(), QStringLiteral("Coupe — 3000 FC")) << "the cheapest";
    // The services are listed from the cheapest, so choice 1 is Tresses at 15000, although it was
    // inserted first.
    choose(w, QStringLiteral("coiffeur"), QStringLiteral("0"));
    choose(w, QStringLiteral("service"), QStringLiteral("1"));
    type(QStringLiteral("remise"), QStringLiteral("1000"));
    auto* apercu = w->findChild<QLabel*>(QStringLiteral("apercu"));
    ASSERT_TRUE(apercu);
    // The preview is worked out as 15000 − 1000 = 14000; 40 % of that is 5600 for the stylist, and
    // the remaining 8400 goes to the owner. The share is taken after the discount, not before.
    for (const char* v : {"15000 FC", "-1000 FC", "14000 FC", "5600 FC", "8400 FC"})
        EXPECT_TRUE(apercu->text().contains(QString::fromUtf8(v))) << v;
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    salonShot(w, QStringLiteral("coiffage_checkout"));
    click(sheet->saveButton());
    // The receipt is shared at the end of the chain, so once it is there the POST has been
    // answered as well.
    EXPECT_TRUE(waitUntil([&] { return shares->calls.size() == 1; }, 10s));
    settle(s);

    const auto post = server().last(QStringLiteral("coiffage.php"));
    const auto requests = server().requests(QStringLiteral("coiffage.php"));
    std::optional<RecordedRequest> sent;
    // GETs go to the same endpoint before and after the sale, so the POST has to be picked out by
    // its method.
    for (const auto& r : requests)
        if (r.method == QLatin1String("POST")) sent = r;
    ASSERT_TRUE(sent);
    // The ids sent are the server's, as text, and not the local row ids. The bytes are compared as
    // they are, so the order of the keys and the 1000.0 of the discount count too.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"nouveau_service","table_id":"4","coiffeur_id":"7","service_id":"12",)"
                                     R"("client_nom":"","mode_paiement":"cash","succursale_id":3,"remise":1000.0})"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Service enregistré")));
    ASSERT_EQ(shares->calls.size(), 1);
    EXPECT_EQ(shares->calls[0].name, QStringLiteral("service_S-001.pdf")) << "Bluetooth off: the PDF";
    EXPECT_FALSE(s->isSaving());
}

TEST_F(SalonScreenTest, CheckoutRefusalsAndOffline) {
    coiffeur("Awa");
    service("Tresses", 15000, 40);
    chaise("4");
    // One way for a checkout to fail: whether the server can be reached, what it answers, the
    // message expected, and whether a POST must have left at all.
    struct Case {
        const char* what;
        bool online;
        FakeReply reply;
        const char* snack;
        bool sent;
    };
    const Case cases[] = {
        {"offline", false, FakeReply::json({{"success", true}}), "Connexion requise pour encaisser un service", false},
        {"bare refusal", true, FakeReply::json({{"success", false}}), "Erreur lors de l'enregistrement", true},
        {"refusal with message", true, FakeReply::json({{"success", false}, {"message", "Table occupée"}}), "Table occupée", true},
    };
    auto* s = openScreen<CoiffageScreen>(QStringLiteral("/coiffage"));
    ASSERT_TRUE(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.online) serverBack();
        else serverAway();
        // Resetting the service after the switch keeps an earlier answer about the connection from
        // deciding this case.
        ConnectivityService::resetForTests();
        server().reply(QStringLiteral("POST"), QStringLiteral("coiffage.php"), c.reply);
        // Requests and messages are cleared for each case, or those of the previous one would
        // count here.
        server().clearRequests();
        SnackBar::clearRecent();
        RecordFormSheet* sheet = s->ouvrirCheckout(s->rows().front());
        ASSERT_TRUE(sheet);
        choose(sheet->container(), QStringLiteral("coiffeur"), QStringLiteral("0"));
        click(sheet->saveButton());
        EXPECT_TRUE(waitUntil([&] { return snackTexts().contains(QString::fromUtf8(c.snack)); }, 10s));
        settle(s);
        int posts = 0;
        for (const auto& r : server().requests(QStringLiteral("coiffage.php"))) posts += r.method == QLatin1String("POST");
        // Offline, the checkout stops before the network. A refusal was sent exactly once and is
        // not tried again.
        EXPECT_EQ(posts, c.sent ? 1 : 0);
        // No receipt goes out for a service that was not recorded.
        EXPECT_TRUE(shares->calls.isEmpty());
    }
}

TEST_F(SalonScreenTest, CheckoutNeedsAnActiveStylistAndService) {
    chaise("4");
    auto* s = openScreen<CoiffageScreen>(QStringLiteral("/coiffage"));
    ASSERT_TRUE(s);
    // Both the stylist and the service are missing here, and the stylist is asked for first. No
    // sheet is opened.
    EXPECT_FALSE(s->ouvrirCheckout(s->rows().front()));
    EXPECT_EQ(lastSnack(), QStringLiteral("Ajoutez d'abord un coiffeur actif"));
    coiffeur("Awa");
    // The stylist was written straight to the database, so the screen has to read it before the
    // check can move on to the services.
    s->reload();
    settle(s);
    EXPECT_FALSE(s->ouvrirCheckout(s->rows().front()));
    EXPECT_EQ(lastSnack(), QStringLiteral("Ajoutez d'abord un service actif"));
}

TEST_F(SalonScreenTest, HistoryFiltersByPeriodReprintsAndExports) {
    // The times sit at the edges of days: the last minute of the 5th, the first of the 6th and the
    // last of the 2nd. A period that is a minute too long or too short would show.
    realise("1", DateTime::local(2025, 3, 5, 23, 59));
    realise("2", DateTime::local(2025, 3, 6, 0, 0));
    realise("3", DateTime::local(2025, 3, 2, 23, 59), 23.5, 2, "USD");
    auto* s = openScreen<HistoriqueCoiffageScreen>(QStringLiteral("/historique_coiffage"));
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), (QStringList{"S-2", "S-1", "S-3"}));
    EXPECT_EQ(s->periodBar()->text(), QStringLiteral("Toutes les périodes"));
    salonShot(s, QStringLiteral("historique_coiffage"));
    // Both days of the period count in full: S-1 at 23:59 on the 5th is kept, S-2 one minute later
    // is not, and S-3 falls a minute before the period begins.
    s->setPeriode(salon::Periode{QDate(2025, 3, 3), QDate(2025, 3, 5)});
    EXPECT_EQ(titles(s), QStringList{"S-1"});
    EXPECT_EQ(s->periodBar()->text(), QStringLiteral("03/03/2025 → 05/03/2025"));

    serverAway();
    ConnectivityService::resetForTests();
    s->reimprimer(s->visibleRow(0));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Connexion requise pour réimprimer"));
    // Checks that no receipt was asked for while offline. The count is tested first because there
    // may be no last request to look into.
    EXPECT_EQ(server().count(QStringLiteral("coiffage.php")) > 0 &&
                  server().last(QStringLiteral("coiffage.php"))->queryValue(QStringLiteral("get_service")).has_value(),
              false);

    // Nothing was done in this period, so the export stops with a message and no empty PDF is
    // shared.
    s->setPeriode(salon::Periode{QDate(2024, 1, 1), QDate(2024, 1, 2)});
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune opération"));
    s->exporterPdf();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune opération à exporter pour cette période"));
    EXPECT_TRUE(shares->calls.isEmpty());

    // No period means the whole history, so the PDF counts all three services.
    s->setPeriode(std::nullopt);
    s->exporterPdf();
    EXPECT_TRUE(waitUntil([&] { return shares->calls.size() == 1; }, 10s));
    EXPECT_TRUE(shares->calls[0].name.startsWith(QStringLiteral("historique_coiffage_")));
    EXPECT_TRUE(readPdf(shares->calls[0].pdf).text().contains(QStringLiteral("3 opération(s)")));
}

// The history is read on a worker thread: the loading page shows while the read waits, the user-
// interface thread stays free (it even writes meanwhile), then the rows arrive, filtered by the
// period chosen during the read.
TEST_F(SalonScreenTest, HistoryShowsItsLoadingStateWhileTheWorkerReads) {
    realise("1", DateTime::local(2025, 3, 5, 10, 0));
    realise("2", DateTime::local(2025, 3, 6, 10, 0));
    // Created before the screen, so that the read of the history queues behind it. With the read
    // held, the screen is opened through openHeld, which gives it back while it is still loading.
    WorkerGate gate;
    auto* s = openHeld<HistoriqueCoiffageScreen>(*this, QStringLiteral("/historique_coiffage"));
    ASSERT_TRUE(s);
    // A read that ignored the gate would have time to finish here, and the checks below would see
    // it.
    QTest::qWait(100);
    EXPECT_TRUE(s->isLoading());
    const auto* spinner = s->findChild<KesoruSpinner*>();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(s->visibleCount(), 0);
    // The held read has not begun, so this row is there when it does: S-3 is among the results.
    realise("3", DateTime::local(2025, 3, 7, 9, 0)); // the user-interface thread still writes
    // Chosen while there are no rows yet. The period is applied when they arrive, which leaves out
    // S-1 of the 5th.
    s->setPeriode(salon::Periode{QDate(2025, 3, 6), QDate(2025, 3, 7)});
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(titles(s), (QStringList{"S-3", "S-2"}));
    // S-1 is back with no wait in between: the rows were all read, and the period merely filters
    // those the screen holds.
    s->setPeriode(std::nullopt);
    EXPECT_EQ(titles(s), (QStringList{"S-3", "S-2", "S-1"}));
    settle(s);
}

// A reload during the read: the first read's answer, come after the second began, shows nothing;
// the rows are the second's.
TEST_F(SalonScreenTest, HistoryDropsTheAnswerOfASupersededRead) {
    realise("1", DateTime::local(2025, 3, 5, 10, 0));
    WorkerGate gate;
    auto* s = openHeld<HistoriqueCoiffageScreen>(*this, QStringLiteral("/historique_coiffage"));
    ASSERT_TRUE(s);
    gate.hold();   // behind the first read
    s->reload();   // the second read, behind that hold
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(1); })); // the first read ended
    QTest::qWait(50);                                        // and its answer came back
    // The first read did find S-1, but its answer is dropped because a newer read has begun. The
    // loading state belongs to that newer one and stays.
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->rowCount(), 0);
    // Written between the two reads, so S-2 can be shown only by the second.
    realise("2", DateTime::local(2025, 3, 6, 10, 0));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_EQ(titles(s), (QStringList{"S-2", "S-1"}));
    settle(s);
}

// A card is drawn from its service as it stands when the rows are read: a service the server
// changed shows its new figures once the rows are read again after the synchronisation.
TEST_F(SalonScreenTest, HistoryCardsShowTheServicesOfTheLatestRead) {
    realise("1", DateTime::local(2025, 3, 5, 10, 0));
    realise("2", DateTime::local(2025, 3, 6, 10, 0), 9000, 0);
    auto* s = openScreen<HistoriqueCoiffageScreen>(QStringLiteral("/historique_coiffage"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cardAt(0).amount, salon::montantDevise(9000, QStringLiteral("CDF")));
    // This service has no discount, so the card leaves that line out.
    EXPECT_TRUE(s->cardAt(0).trailing.isEmpty());
    EXPECT_EQ(s->cardAt(1).amount, salon::montantDevise(14000, QStringLiteral("CDF")));

    // The same sync id, so the stored service changes and no second one is added. Price, discount
    // and currency all differ from before, which makes an outdated card easy to tell.
    realise("2", DateTime::local(2025, 3, 6, 10, 0), 7000, 500, "USD");
    s->refreshInPlace();
    // The read runs on the worker, so the new figure is waited for and not expected at once.
    ASSERT_TRUE(waitUntil([&] { return s->cardAt(0).amount == salon::montantDevise(7000, QStringLiteral("USD")); }));
    EXPECT_EQ(s->cardAt(0).trailing, QStringLiteral("Remise: -") + salon::montantDevise(500, QStringLiteral("USD")));
    EXPECT_EQ(titles(s), (QStringList{"S-2", "S-1"}));

    // The export follows the period on screen: the 5th holds S-1 alone, so the PDF counts one
    // service and does not mention S-2.
    s->setPeriode(salon::Periode{QDate(2025, 3, 5), QDate(2025, 3, 5)});
    s->exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return shares->calls.size() == 1; }, 10s));
    const QString text = readPdf(shares->calls[0].pdf).text();
    EXPECT_TRUE(text.contains(QStringLiteral("1 opération(s)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("S-1"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("S-2"))) << text.toStdString();
    settle(s);
}

// The screen closed while its read runs: the read ends on the worker, nothing reaches the screen,
// and the history opens again as usual.
TEST_F(SalonScreenTest, HistoryClosedDuringItsReadIsHarmless) {
    realise("1", DateTime::local(2025, 3, 5, 10, 0));
    {
        // The gate lives in this inner block so that it is gone before the history is opened the
        // second time, whose read must not be held.
        WorkerGate gate;
        ASSERT_TRUE(openHeld<HistoriqueCoiffageScreen>(*this, QStringLiteral("/historique_coiffage")));
        QTest::qWait(20);
        closeWindow();
        gate.release();
        // No active thread means the read has ended. The short wait after it lets an answer sent
        // back to the user-interface thread be handled while the screen is already gone.
        ASSERT_TRUE(waitUntil([&] { return worker_read::pool().activeThreadCount() == 0; }));
        QTest::qWait(50);
    }
    auto* s = openScreen<HistoriqueCoiffageScreen>(QStringLiteral("/historique_coiffage"));
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), QStringList{"S-1"});
}

TEST_F(SalonScreenTest, ChairsAreSortedAsTextAndDeletedByTheirState) {
    auto* s = openScreen<TablesCoiffeurScreen>(QStringLiteral("/tables_coiffeur"));
    ASSERT_TRUE(s);
    for (const char* n : {"2", "100", "12"}) {
        ASSERT_TRUE(s->openForm());
        type(QStringLiteral("numero"), QString::fromUtf8(n));
        saveForm(s);
    }
    // Compared as text, 100 comes before 12 and 12 before 2, unlike the restaurant tables, which
    // sort by value.
    EXPECT_EQ(titles(s), (QStringList{"100", "12", "2"}));
    ASSERT_TRUE(s->openForm());
    type(QStringLiteral("numero"), QStringLiteral("   "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le numéro est requis"));
    // The number of spaces was refused before the store: the three rows from before are still the
    // only ones.
    EXPECT_EQ(count("tables_coiffeur"), 3);
    salonShot(s, QStringLiteral("tables_coiffeur"));

    server().clearRequests();
    // Row 0 is the chair 100. It was created here and the server refuses pushes, so it has no
    // server id and there is nothing to delete on the server.
    s->supprimer(s->visibleRow(0));
    answerDialog(QStringLiteral("Supprimer"));
    settle(s);
    EXPECT_EQ(count("tables_coiffeur"), 2) << "never pushed: gone at once";
    for (const auto& r : server().requests(QStringLiteral("tables_coiffeur.php")))
        EXPECT_FALSE(r.json && r.json->value("action", "") == "delete");

    // The server knows this chair under 70, so its deletion has to be sent there and the row
    // cannot simply vanish.
    const int64_t synced = chaise("7", "70");
    s->reload();
    settle(s);
    serverAway(); // offline: the deletion waits for the next synchronisation
    ConnectivityService::resetForTests();
    s->supprimer(s->visibleRow(rowOf(s, QStringLiteral("7"))));
    answerDialog(QStringLiteral("Supprimer"));
    settle(s);
    // The row stays in the database with its deletion pending, but the list no longer shows it.
    // Removing it at once would leave nothing to tell the server.
    EXPECT_EQ(row("tables_coiffeur", synced)["pending_action"], "delete");
    EXPECT_EQ(rowOf(s, QStringLiteral("7")), -1);
    EXPECT_EQ(lastSnack(), QStringLiteral("Table supprimée"));
}

TEST_F(SalonScreenTest, EarningsShowDuesAndPayTheStylist) {
    coiffeur("Awa", "7");
    coiffeur("Béa", "8");
    coiffeur("Cleo", "9");
    // Awa is owed 1234.6 francs and 12.5 dollars. Béa is owed 5000 francs, which P1 pays in full,
    // and 3 dollars, which it does not touch. Cleo's 4000 francs are all paid by P3. Balances are
    // kept by currency and not added together.
    realise("1", DateTime::local(2025, 11, 3, 10, 0), 14000, 0, "CDF", 7, 1234.6);
    realise("2", DateTime::local(2025, 11, 3, 11, 0), 25, 0, "USD", 7, 12.5);
    realise("3", DateTime::local(2025, 11, 3, 12, 0), 10000, 0, "CDF", 8, 5000);
    realise("4", DateTime::local(2025, 11, 3, 13, 0), 6, 0, "USD", 8, 3);
    realise("5", DateTime::local(2025, 11, 3, 14, 0), 6, 0, "CDF", 9, 4000);
    payout("P1", 8, 5000, "CDF");
    payout("P3", 9, 4000, "CDF");
    payout("P2", 99, 1, "CDF"); // another company's stylist
    server().on(QStringLiteral("POST"), QStringLiteral("revenu_coiffure.php"), [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", {{"id", "P9"}}}});
    });
    server().reply(QStringLiteral("GET"), QStringLiteral("revenu_coiffure.php"),
                   FakeReply::json({{"success", true}, {"data", {{"coiffeur_nom", "Awa"}, {"total_prestations", 1234.6},
                                                                   {"montant_paye", 1234.6}}}}));
    auto* s = openScreen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"));
    ASSERT_TRUE(s);
    const int awa = rowOf(s, QStringLiteral("Awa"));
    ASSERT_GE(awa, 0);
    // Francs are shown without decimals, so 1234.6 reads 1235, and dollars with two.
    EXPECT_EQ(s->cardAt(awa).lines, (QStringList{"Dû : 1235 FC", "Dû : 12.50 USD"})) << "one card, two rows";
    QStringList buttons;
    for (const CardAction& b : s->cardAt(awa).buttons) buttons << b.label;
    EXPECT_EQ(buttons, (QStringList{"Payer 1 235 FC", "Payer 12.50 $"})) << "each names its amount and currency";
    const int bea = rowOf(s, QStringLiteral("Béa"));
    ASSERT_GE(bea, 0);
    EXPECT_EQ(s->cardAt(bea).lines, QStringList{"Dû : 3.00 USD"}) << "the franc payout settles the francs";
    EXPECT_EQ(rowOf(s, QStringLiteral("Cleo")), -1) << "nothing due";
    // Three payouts were stored. The one for stylist 99, who is not among the stylists here, is
    // left out.
    EXPECT_EQ(s->paiements().size(), 2u) << "another company's payout is not listed";
    salonShot(s, QStringLiteral("revenu_coiffure"));

    // Both currencies are due, so the one to pay has to be named. The amount field then starts at
    // the whole balance in it.
    RecordFormSheet* sheet = s->ouvrirPaiement(s->visibleRow(awa).solde, QStringLiteral("CDF"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(fieldLine(sheet->container(), QStringLiteral("montant"))->text(), QStringLiteral("1235"));
    salonShot(sheet->container(), QStringLiteral("revenu_coiffure_paiement"));
    click(sheet->saveButton());
    EXPECT_TRUE(waitUntil([&] { return shares->calls.size() == 1; }, 10s));
    settle(s);
    std::optional<RecordedRequest> sent;
    for (const auto& r : server().requests(QStringLiteral("revenu_coiffure.php")))
        if (r.method == QLatin1String("POST")) sent = r;
    ASSERT_TRUE(sent);
    // The field shows 1235, but left untouched it sends the exact 1234.6, so the balance is
    // settled without a rounding difference.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"payer_coiffeur","coiffeur_id":"7","devise":"CDF","montant":1234.6,"mode_paiement":"cash"})"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Paiement enregistré")));
    EXPECT_EQ(shares->calls[0].name, QStringLiteral("paiement_coiffeur.pdf"));
}

// A stylist owed in both currencies: each button opens the sheet of its own currency, whose
// balance line reads in both palettes.
TEST_F(SalonScreenTest, EachPayoutButtonOpensItsCurrencysReadableSheet) {
    coiffeur("Awa", "7");
    realise("1", DateTime::local(2025, 11, 3, 10, 0), 19000, 0, "CDF", 7, 9500);
    realise("2", DateTime::local(2025, 11, 3, 11, 0), 6, 0, "USD", 7, 3);
    for (const bool dark : {true, false}) {
        for (const int width : {1200, 420}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(dark ? "dark" : "light").arg(width).toStdString());
            // Set before the screen opens; setDarkMode is then called as well, so the screen and
            // the sheet it opens share the palette under test.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            auto* s = openScreen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"), QSize(width, 800));
            ASSERT_TRUE(s);
            s->setDarkMode(dark);
            const int awa = rowOf(s, QStringLiteral("Awa"));
            ASSERT_GE(awa, 0);
            const struct {
                const char* id;
                const char* title;
                const char* montant;
            } cases[] = {{"payer_cdf", "Payer Awa (FC)", "9500"}, {"payer_usd", "Payer Awa ($)", "3.00"}};
            for (const auto& c : cases) {
                ASSERT_TRUE(s->triggerAction(awa, QString::fromUtf8(c.id)));
                RecordFormSheet* sheet = RecordFormSheet::openForm();
                ASSERT_TRUE(sheet);
                QWidget* w = sheet->container();
                EXPECT_TRUE(findLabel(w, QString::fromUtf8(c.title)) || w->windowTitle() == QString::fromUtf8(c.title)) << c.title;
                EXPECT_EQ(fieldLine(w, QStringLiteral("montant"))->text(), QString::fromUtf8(c.montant));
                // An amount below the balance makes the sheet work out what remains, and that is
                // the line whose contrast is measured.
                fieldLine(w, QStringLiteral("montant"))->setText(QStringLiteral("1"));
                auto* reste = w->findChild<QLabel*>(QStringLiteral("resteLabel"));
                ASSERT_TRUE(reste);
                QCoreApplication::processEvents();
                // Measures the label as drawn, since a colour meant for one palette can be
                // unreadable on the other's background.
                EXPECT_GT(shownContrast(reste), 120) << reste->text().toStdString();
                salonShot(w, QStringLiteral("revenu_paiement_%1_%2_%3").arg(c.id).arg(dark ? "dark" : "light").arg(width));
                // The sheet has to be gone before the next button is pressed, or openForm could
                // still give back this one.
                sheet->close();
                QCoreApplication::processEvents();
            }
            closeWindow();
        }
    }
}

// The screens' menus say what each entry does under its label, and a click runs it.
TEST_F(SalonScreenTest, MenuEntriesCarryTheirSubtitles) {
    const struct {
        const char* route;
        QStringList labels;
        const char* subtitle;
    } cases[] = {{"/coiffage", {"Historique (PDF, par période)"}, "Consulter et partager"},
                 {"/revenu_coiffure", {"Historique des paiements (PDF)", "Rapport des opérations (PDF)"}, "Par période, à partager"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        openRoute(QString::fromUtf8(c.route), QSize(1200, 800));
        auto* s = qobject_cast<ModuleListScreen*>(navigator()->currentPage());
        ASSERT_TRUE(s);
        settle(s);
        QMenu* menu = s->screenMenu();
        QStringList labels;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            labels << a->text();
            // The entries draw their own widget, yet the action keeps its text: that is where the
            // labels compared below come from.
            auto* entry = qobject_cast<QWidgetAction*>(a);
            ASSERT_TRUE(entry) << a->text().toStdString();
            auto* sub = entry->defaultWidget()->findChild<QLabel*>(QStringLiteral("menuSubtitle"));
            ASSERT_TRUE(sub);
            EXPECT_EQ(sub->text(), QString::fromUtf8(c.subtitle));
        }
        EXPECT_EQ(labels, c.labels);
        // Shown with popup because it returns at once; exec would block the test until the menu
        // closed.
        menu->popup(s->mapToGlobal(QPoint(900, 60)));
        QCoreApplication::processEvents();
        salonShot(menu, QStringLiteral("menu_%1").arg(QString::fromUtf8(c.route).mid(1)));
        menu->hide();
        closeWindow();
    }
    // A click on the entry opens the history, as the plain entry did.
    openRoute(QStringLiteral("/coiffage"), QSize(1200, 800));
    auto* s = qobject_cast<ModuleListScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    settle(s);
    QMenu* menu = s->screenMenu();
    menu->popup(s->mapToGlobal(QPoint(900, 60)));
    QCoreApplication::processEvents();
    // The click lands on the entry's own widget, which therefore has to run the action and close
    // the menu itself. Both are checked below.
    QWidget* entry = qobject_cast<QWidgetAction*>(menu->actions().front())->defaultWidget();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<HistoriqueCoiffageScreen*>(navigator()->currentPage()) != nullptr; }));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(SalonScreenTest, EarningsWithoutTheRightOrOffline) {
    coiffeur("Awa", "7");
    realise("1", DateTime::local(2025, 11, 3, 10, 0), 14000, 0, "CDF", 7, 5000);
    // A viewer still sees what is owed, but the card has no payment buttons.
    signInAs(QStringLiteral("viewer"));
    auto* s = openScreen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"));
    ASSERT_TRUE(s);
    const int awa = rowOf(s, QStringLiteral("Awa"));
    ASSERT_GE(awa, 0);
    EXPECT_TRUE(s->cardAt(awa).buttons.empty()) << "no \"Payé\" without the right";

    serverAway();
    ConnectivityService::resetForTests();
    // There is no button to press, so the sheet is opened directly. The connection is checked when
    // saving, not on opening.
    RecordFormSheet* sheet = s->ouvrirPaiement(s->visibleRow(awa).solde, QStringLiteral("CDF"));
    ASSERT_TRUE(sheet);
    click(sheet->saveButton());
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Connexion requise pour payer un coiffeur"); }, 10s));
    // The stylist is owed francs alone, so there is no sheet for dollars.
    EXPECT_FALSE(s->ouvrirPaiement(s->visibleRow(awa).solde, QStringLiteral("USD")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun montant dû dans cette devise"));
}

TEST_F(SalonScreenTest, EarningsReportsLeaveOut235959AndAHalf) {
    coiffeur("Awa", "7");
    // Less than a second after 23:59:59 on the last day of the period. The reports end at 23:59:59
    // sharp, so this service is left out.
    realise("1", DateTime::local(2025, 11, 7, 23, 59, 59, 400000));
    // The very first moment of the period, which is included.
    realise("2", DateTime::local(2025, 11, 1, 0, 0, 0));
    payout("P1", 7, 100, "USD", DateTime::local(2025, 11, 2, 9, 0));
    auto* s = openScreen<RevenuCoiffureScreen>(QStringLiteral("/revenu_coiffure"));
    ASSERT_TRUE(s);
    const salon::Periode p{QDate(2025, 11, 1), QDate(2025, 11, 7)};
    // The two exports are started one after the other without waiting, so the PDFs may arrive in
    // either order. The names are therefore searched and not compared by position.
    s->exporterRapportOperations(p);
    s->exporterHistoriquePaiements(p);
    EXPECT_TRUE(waitUntil([&] { return shares->calls.size() == 2; }, 10s));
    QStringList names;
    for (const auto& c : shares->calls) names << c.name;
    const QString today = salon::aujourdhui().toString(Qt::ISODate);
    EXPECT_TRUE(names.contains(QStringLiteral("rapport_operations_coiffage_") + today + QStringLiteral(".pdf")));
    EXPECT_TRUE(names.contains(QStringLiteral("historique_paiements_coiffeurs_") + today + QStringLiteral(".pdf")));
    for (const auto& c : shares->calls)
        if (c.name.startsWith(QStringLiteral("rapport"))) {
            const QString text = readPdf(c.pdf).text();
            EXPECT_TRUE(text.contains(QStringLiteral("1 opération(s)")));
            EXPECT_TRUE(text.contains(QStringLiteral("S-2")));
            EXPECT_FALSE(text.contains(QStringLiteral("S-1")));
        }
    s->exporterHistoriquePaiements(salon::Periode{QDate(2020, 1, 1), QDate(2020, 1, 2)});
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun paiement à exporter pour cette période"));
}

TEST_F(SalonScreenTest, StylistsAndServicesFormsKeepTheirStoredValues) {
    auto* k = openScreen<CoiffeursScreen>(QStringLiteral("/coiffeurs"));
    ASSERT_TRUE(k);
    ASSERT_TRUE(k->openForm(std::nullopt));
    type(QStringLiteral("nom"), QStringLiteral("Mado"));
    // A comma is accepted as the decimal sign. The value kept is 33.5: the card rounds it to 34%,
    // while the form opened again shows it in full.
    type(QStringLiteral("pourcentage"), QStringLiteral("33,5"));
    saveForm(k);
    ASSERT_EQ(titles(k), QStringList{"Mado"});
    EXPECT_TRUE(k->cardAt(0).lines.contains(QStringLiteral("Commission par défaut : 34%")));
    ASSERT_TRUE(k->openForm(k->visibleRow(0)));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("pourcentage"))->text(), QStringLiteral("33.5"));
    RecordFormSheet::openForm()->close();
    salonShot(k, QStringLiteral("coiffeurs"));

    auto* sv = openScreen<ServicesCoiffureScreen>(QStringLiteral("/services_coiffure"));
    ASSERT_TRUE(sv);
    ASSERT_TRUE(sv->openForm(std::nullopt));
    type(QStringLiteral("nom"), QStringLiteral("Tresses"));
    type(QStringLiteral("prix"), QStringLiteral("2.5"));
    QLineEdit* pc = fieldLine(formWindow(), QStringLiteral("pourcentage_coiffeur"));
    // Emptied first so that the typed text replaces the default. Typing 30 fills in the owner's
    // share with 100 − 30 = 70.
    pc->clear();
    typeText(pc, QStringLiteral("30"));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("pourcentage_proprietaire"))->text(), QStringLiteral("70"));
    salonShot(formWindow(), QStringLiteral("services_coiffure_form"));
    saveForm(sv);
    ASSERT_EQ(titles(sv), QStringList{"Tresses"});
    // The price of 2.5 is rounded for display, as francs are shown without decimals.
    EXPECT_EQ(sv->cardAt(0).amount, QStringLiteral("3 FC"));
    salonShot(sv, QStringLiteral("services_coiffure"));

    ASSERT_TRUE(sv->openForm(std::nullopt));
    type(QStringLiteral("nom"), QStringLiteral("Gratuit"));
    // A price of zero is refused like a missing one, and the first service remains the only row.
    type(QStringLiteral("prix"), QStringLiteral("0"));
    saveForm(sv);
    EXPECT_EQ(lastSnack(), QStringLiteral("Veuillez remplir correctement le nom et le prix"));
    EXPECT_EQ(count("services_coiffure"), 1);
}

// The forms show the stored record in every look; an edit of a row the server has goes as its update,
// only the form's columns written.
TEST_F(SalonScreenTest, StylistAndServiceFormsShowTheStoredRecordAndSaveItsEdit) {
    const int64_t awa = coiffeur("Awa", "7");
    const int64_t tresses = service("Tresses", 2500.5, 60, "USD", "12");
    // Marks the stylist as known to the server under 7, so that the edit further down is an update
    // and not a creation.
    SalonStore().markCoiffeurSynced(awa, QStringLiteral("7"));
    for (const bool dark : {true, false}) {
        for (const int width : {1200, 420}) {
            const QString look = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width);
            SCOPED_TRACE(look.toStdString());
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            auto* k = openScreen<CoiffeursScreen>(QStringLiteral("/coiffeurs"), QSize(width, 800));
            ASSERT_TRUE(k);
            k->setDarkMode(dark);
            ASSERT_TRUE(k->openForm(k->visibleRow(0)));
            QWidget* w = formWindow();
            EXPECT_EQ(fieldLine(w, QStringLiteral("nom"))->text(), QStringLiteral("Awa"));
            // A phone number that was not given shows as an empty field.
            EXPECT_EQ(fieldLine(w, QStringLiteral("telephone"))->text(), QString());
            // Stored as a number, 50 is shown without decimals, while the price of 2500.5 below
            // keeps its half.
            EXPECT_EQ(fieldLine(w, QStringLiteral("pourcentage"))->text(), QStringLiteral("50"));
            EXPECT_EQ(fieldChoice(w, QStringLiteral("status"))->currentText(), QStringLiteral("Actif"));
            salonShot(w, QStringLiteral("coiffeur_form_") + look);
            RecordFormSheet::openForm()->close();
            closeWindow();

            auto* sv = openScreen<ServicesCoiffureScreen>(QStringLiteral("/services_coiffure"), QSize(width, 800));
            ASSERT_TRUE(sv);
            sv->setDarkMode(dark);
            ASSERT_TRUE(sv->openForm(sv->visibleRow(0)));
            w = formWindow();
            EXPECT_EQ(fieldLine(w, QStringLiteral("prix"))->text(), QStringLiteral("2500.5"));
            EXPECT_EQ(fieldChoice(w, QStringLiteral("devise"))->currentText(), QStringLiteral("USD"));
            EXPECT_EQ(fieldLine(w, QStringLiteral("pourcentage_coiffeur"))->text(), QStringLiteral("60"));
            EXPECT_EQ(fieldLine(w, QStringLiteral("pourcentage_proprietaire"))->text(), QStringLiteral("40"));
            salonShot(w, QStringLiteral("service_form_") + look);
            RecordFormSheet::openForm()->close();
            closeWindow();
        }
    }

    // A new one starts from the defaults.
    auto* k = openScreen<CoiffeursScreen>(QStringLiteral("/coiffeurs"));
    ASSERT_TRUE(k);
    ASSERT_TRUE(k->openForm(std::nullopt));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QString());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("pourcentage"))->text(), QStringLiteral("50"));
    RecordFormSheet::openForm()->close();

    ASSERT_TRUE(k->openForm(k->visibleRow(0)));
    type(QStringLiteral("nom"), QStringLiteral(" Awa K. "));
    type(QStringLiteral("telephone"), QStringLiteral(" 0812 "));
    type(QStringLiteral("pourcentage"), QStringLiteral("42,5"));
    // The second choice is the inactive status, stored as inactif.
    fieldChoice(formWindow(), QStringLiteral("status"))->setCurrentIndex(1);
    saveForm(k);
    EXPECT_EQ(lastSnack(), QStringLiteral("Coiffeur modifié"));
    Json r = row("coiffeurs", awa);
    EXPECT_EQ(r["nom"], "Awa K.");
    EXPECT_EQ(r["telephone"], "0812");
    EXPECT_EQ(r["pourcentage_defaut"], 42.5);
    EXPECT_EQ(r["status"], "inactif");
    // The row keeps its server id and waits as an update. With is_synced back at 0 the next
    // synchronisation knows it has something to send.
    EXPECT_EQ(r["sync_id"], "7");
    EXPECT_EQ(r["pending_action"], "update");
    EXPECT_EQ(r["is_synced"], 0);

    auto* sv = openScreen<ServicesCoiffureScreen>(QStringLiteral("/services_coiffure"));
    ASSERT_TRUE(sv);
    ASSERT_TRUE(sv->openForm(std::nullopt));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("prix"))->text(), QString());
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("devise"))->currentText(), QStringLiteral("FC"));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("pourcentage_coiffeur"))->text(), QStringLiteral("50"));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("pourcentage_proprietaire"))->text(), QStringLiteral("50"));
    RecordFormSheet::openForm()->close();

    ASSERT_TRUE(sv->openForm(sv->visibleRow(0)));
    // Only the price and the category are typed. The currency and the shares come back from the
    // stored record, so saving must not reset them to the defaults seen above.
    type(QStringLiteral("prix"), QStringLiteral("3000,5"));
    type(QStringLiteral("categorie"), QStringLiteral("  "));
    saveForm(sv);
    EXPECT_EQ(lastSnack(), QStringLiteral("Service modifié"));
    r = row("services_coiffure", tresses);
    EXPECT_EQ(r["prix"], 3000.5);
    EXPECT_EQ(r["devise"], "USD");
    EXPECT_EQ(r["pourcentage_coiffeur"], 60.0);
    // A category of spaces is trimmed and stored as an empty text, not as null.
    EXPECT_EQ(r["categorie"], "");
    EXPECT_EQ(r["pending_action"], "update");
}

TEST_F(SalonScreenTest, CatalogueWithoutABranchOpensNoForm) {
    // Signed in for the company but with no branch. A new stylist, service or chair belongs to a
    // branch, so there is nowhere to create it.
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    for (const char* route : {"/coiffeurs", "/services_coiffure", "/tables_coiffeur"}) {
        SCOPED_TRACE(route);
        // The three screens are handled through their common base class, which is enough to reach
        // the add button.
        auto* s = openScreen<ModuleListScreen>(QString::fromLatin1(route));
        ASSERT_TRUE(s);
        // Cleared on each pass, because the same message is expected from all three screens and an
        // old one would hide a missing one.
        SnackBar::clearRecent();
        click(s->addButton());
        EXPECT_EQ(lastSnack(), QStringLiteral("Aucune succursale active"));
        EXPECT_FALSE(RecordFormSheet::openForm());
    }
}

} // namespace
} // namespace kesoru::test
