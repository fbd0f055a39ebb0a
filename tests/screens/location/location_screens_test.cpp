/*
 * Drives the rental screens for equipment, halls, categories, reservations and returns through
 * their widgets, and checks what they show, store in the local database, send to the server and
 * print. The shared fixture installs a scripted server, a fake printer link and a fake print
 * dialog before a screen opens. A test then scripts further replies or inserts rows, opens the
 * screen, acts on it, lets it settle and reads back cards, messages, recorded requests or the PDF.
 * Replies with a delay hold a request in flight so that late answers and repeated taps can be
 * observed. The returns tests build on the same fixture and add two active reservations with their
 * details.
 */
#include "screens/ecole/ecole_fixture.h"

#include "screens/location/location_categories_screen.h"
#include "screens/location/location_materiel_screen.h"
#include "screens/location/location_reservations_screen.h"
#include "screens/location/location_retours_screen.h"
#include "screens/location/location_salles_screen.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/company_store.h"
#include "services/location_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "utils/print_share_service.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>

namespace kesoru::test {
namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
// One endpoint serves the list, the item search, the detail and the payments. The query key tells
// them apart, which is why the scripted handlers below look at the query before they choose a
// reply.
const QString kReservations = QStringLiteral("location_reservations.php");
const QString kRetours = QStringLiteral("location_retours.php");

// Wraps a payload in the success envelope the screens expect. The payload is taken by value and
// moved, so a caller can hand over a temporary without a copy.
FakeReply okData(Json data) { return FakeReply::json({{"success", true}, {"data", std::move(data)}}); }

// A rental branch (3) of company 1; the rental endpoints list nothing and refuse pushes, the
// printer link is a fake with Bluetooth off and the print dialog a fake.
class LocationScreenTest : public EcoleScreenTest {
protected:
    // The base set-up runs first, then the replies, the fakes and the branch are put in place. A
    // test opens its screen after that, so the first load already meets them.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* ep : {"location_categories.php", "location_salles.php", "location_materiel.php"}) {
            server().reply(kGet, QString::fromLatin1(ep), okData(Json::array()));
            // A refused push leaves a row added in a test as it was stored locally, with no server
            // id coming back to change it while the test looks at it.
            server().reply(kPost, QString::fromLatin1(ep), FakeReply::json({{"success", false}, {"message", "hors ligne"}}));
        }
        server().reply(kGet, kReservations, okData(Json::array()));
        server().reply(kGet, kRetours, okData(Json::array()));
        auto link = std::make_unique<FakePrinterLink>();
        link->bluetoothOn = false;
        // The raw pointer is taken before the move: ownership goes to setInstance and the local
        // unique_ptr is empty afterwards. The print dialog fake below follows the same order.
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        auto fake = std::make_unique<FakePrintShare>();
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
        // The current branch is stored together with the company it belongs to. Both have to agree
        // with the rows the tests insert, which carry branch 3 and company 1.
        prefs().setInt(session_keys::currentSuccursaleId, 3);
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
    }
    // The base tear-down runs while both fakes are still installed. They are removed last, so that
    // the next test starts from its own instances.
    void TearDown() override {
        EcoleScreenTest::TearDown();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
    }
    // Saves a picture of the whole window that holds the widget, not of the widget alone. Pending
    // events are processed first so that layout and painting catch up with the last change. A
    // picture that can't be written fails the test.
    void lshot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("location")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Filters the recorded requests afresh at each call, in the order they were recorded. It can
    // therefore be polled inside waitUntil, and its size tells how many times a form was really
    // sent.
    QList<RecordedRequest> posts(const QString& endpoint) {
        QList<RecordedRequest> out;
        for (const auto& r : server().requests(endpoint))
            if (r.method == kPost) out << r;
        return out;
    }
    // Keeps the reads that carry the given query key, whatever its value, so that an item search
    // or a payments read can be counted apart from the plain list read of the same endpoint.
    QList<RecordedRequest> gets(const QString& endpoint, const QString& key) {
        QList<RecordedRequest> out;
        for (const auto& r : server().requests(endpoint))
            if (r.method == kGet && r.queryValue(key)) out << r;
        return out;
    }
    // Inserts a franc reservation as if the server had sent it. The due is total minus paid:
    // 150000 and 100000 leave 50000. The sync id is what the screen later sends as reservation_id,
    // so a second reservation in the same test needs another one than the default "12".
    int64_t addReservation(const char* numero, double total, double paye, const char* statut, const char* dateSortie,
                           const char* syncId = "12") {
        return mirror("location_reservations",
                      {{"sync_id", syncId}, {"numero_reservation", numero}, {"client_nom", "Awa Diallo"},
                       {"date_sortie", dateSortie}, {"date_retour", "2025-03-20"}, {"montant_total", total},
                       {"montant_paye", paye}, {"statut", statut}, {"devise", "CDF"}, {"succursale_id", 3},
                       {"created_at", "2025-03-01T08:00:00.000"}});
    }
    // A row of a table the server fills.
    int64_t mirror(std::string_view table, Json row) {
        // The row is a copy, so the company can be set here for each caller without touching the
        // caller's value. NotPushed keeps the insertion from being treated as a local change to
        // send.
        row["company_id"] = 1;
        return FamilyStore(DatabaseService::instance(), table, SyncKind::NotPushed).insert(row);
    }
    // These two pointers don't own the fakes. They are set in SetUp and must not be used once
    // TearDown has removed the instances.
    FakePrinterLink* printer = nullptr;
    FakePrintShare* share = nullptr;
    // Built with the fixture, before SetUp, so the screens see 7 March 2025 at 10:00 whatever day
    // the tests run. The dates in the rows and periods below are chosen around it.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

// ---- catalogue ------------------------------------------------------------------------------

TEST_F(LocationScreenTest, EquipmentWithACommaPriceStoredExactlyShownRoundedEditedShort) {
    // Follows one price through its three forms: typed "12,5", stored as 12.5, shown as "13" on
    // the card and offered again as "12.5" in the edit form. Rounding belongs to the card and must
    // not reach the database.
    auto* s = openScreen<LocationMaterielScreen>(QStringLiteral("/location_materiel"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun article enregistré"));
    EXPECT_TRUE(s->usesDarkPalette()); // 1200 px and no preference: the dark desktop look
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    type(QStringLiteral("nom"), QStringLiteral("Chaises"));
    // Name and price are valid here, so the refusal can come from nothing but the zero quantity.
    type(QStringLiteral("quantite"), QStringLiteral("0"));
    type(QStringLiteral("prix"), QStringLiteral("12,5"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Veuillez remplir correctement le nom, le prix et la quantité"));
    EXPECT_EQ(count("location_materiel"), 0);
    // The refused save stored nothing, and the form is opened again and filled from the start
    // rather than corrected in place.
    click(s->addButton());
    type(QStringLiteral("nom"), QStringLiteral("Chaises"));
    type(QStringLiteral("quantite"), QStringLiteral("20"));
    type(QStringLiteral("prix"), QStringLiteral("12,5"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Article ajouté"));
    ASSERT_EQ(s->visibleCount(), 1);
    // 12.5 rounds up to 13 for the eye. The query below shows that the column kept the half franc.
    EXPECT_TRUE(s->cardAt(0).lines.contains(QStringLiteral("13 CDF / jour")));
    const auto stored = sqlite::query(db(), "SELECT prix_jour, pending_action FROM location_materiel");
    EXPECT_EQ(stored[0]["prix_jour"], 12.5);
    lshot(s, QStringLiteral("location_materiel_dark"));
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    // The edit field starts from the stored number, written with a point and without trailing
    // zeros. Starting from the rounded card text would turn 12.5 into 13 on the next save.
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("prix"))->text(), QStringLiteral("12.5"));
    // Closed without saving, so that no form is left open behind the test.
    RecordFormSheet::openForm()->close();
}

TEST_F(LocationScreenTest, WithoutAnOwnBranchNoCatalogueAndNoForm) {
    // The account without a branch signs in before the screen opens, so that the very first load
    // already finds no active branch.
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    auto* s = openScreen<LocationMaterielScreen>(QStringLiteral("/location_materiel"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune succursale active"));
    click(s->addButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune succursale active"));
    // The add button answers with the message alone. A form opened here could be filled in for a
    // branch that doesn't exist.
    EXPECT_FALSE(RecordFormSheet::openForm());
}

TEST_F(LocationScreenTest, AFailedReadEndsTheSpinnerOnItsError) {
    // The missing table makes the local read fail at opening. The screen must leave its loading
    // state and show the error, since a failure that skipped that step would leave the spinner
    // turning forever.
    db().exec("DROP TABLE location_materiel");
    auto* s = openScreen<LocationMaterielScreen>(QStringLiteral("/location_materiel"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isLoading());
    ASSERT_TRUE(s->errorText());
    // Only the prefix is compared, because the rest of the text depends on the failure itself.
    EXPECT_TRUE(s->errorText()->startsWith(QStringLiteral("❌ "))) << s->errorText()->toStdString();
}

TEST_F(LocationScreenTest, HallsKeepNoCapacityThatIsNotWholeAndStayLight) {
    auto* s = openScreen<LocationSallesScreen>(QStringLiteral("/location_salles"));
    ASSERT_TRUE(s);
    // Opened at the same default size as the equipment screen, which is dark there. The hall
    // screen keeps the light look.
    EXPECT_FALSE(s->usesDarkPalette());
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune salle de fête enregistrée"));
    click(s->addButton());
    type(QStringLiteral("nom"), QStringLiteral("Salle Kivu"));
    // 150.5 people is not a whole number. The capacity is stored as null, neither rounded to 150
    // or 151 nor a reason to refuse the hall, and the other fields are saved as usual.
    type(QStringLiteral("capacite"), QStringLiteral("150,5"));
    type(QStringLiteral("prix"), QStringLiteral("100000"));
    type(QStringLiteral("prix6h"), QStringLiteral("40000"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Salle ajoutée"));
    const auto stored = sqlite::query(db(), "SELECT capacite, prix_6h, prix_soiree FROM location_salles");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0]["capacite"].is_null());
    EXPECT_EQ(stored[0]["prix_6h"], 40000.0);
    // The evening price was left untyped and is null, not 0. That is why the card line below names
    // just the day and the six-hour prices.
    EXPECT_TRUE(stored[0]["prix_soiree"].is_null());
    // value() gives an empty text when the index is out of range, so a missing line fails the
    // expectation instead of stopping the whole run.
    EXPECT_EQ(s->cardAt(0).lines.value(0), QStringLiteral("Sans catégorie"));
    EXPECT_EQ(s->cardAt(0).lines.value(1), QStringLiteral("100000 CDF / jour · 40000 CDF / 6h"));
    lshot(s, QStringLiteral("location_salles"));
}

TEST_F(LocationScreenTest, CategoriesInCharacterCodeOrderAndEveryDeletionSynchronises) {
    // Inserted out of order on purpose. By character code the capitals come first: A is 65, B 66,
    // a 97 and b 98. An order that ignored case would put "a" next to "A".
    for (const char* nom : {"b", "A", "a", "B"}) insert("location_categories", {{"nom", nom}});
    auto* s = openScreen<LocationCategoriesScreen>(QStringLiteral("/location_categories"));
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), QStringList({"A", "B", "a", "b"}));
    EXPECT_FALSE(s->usesDarkPalette());
    lshot(s, QStringLiteral("location_categories"));
    // Requests made while the screen opened are forgotten, so the count at the end can come from
    // the deletion alone.
    server().clearRequests();
    // Row 0 is "A" in the order checked above, which is why B, a and b remain.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("delete")));
    answerDialog(QStringLiteral("Supprimer"));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Catégorie supprimée"));
    EXPECT_EQ(titles(s), QStringList({"B", "a", "b"}));
    EXPECT_EQ(count("location_categories"), 3); // never pushed: gone at once
    EXPECT_GE(server().count(QStringLiteral("location_categories.php")), 1);
}

TEST_F(LocationScreenTest, ACategoryIsAddedTrimmedThenEditedFromTheNameItShows) {
    auto* s = openScreen<LocationCategoriesScreen>(QStringLiteral("/location_categories"));
    ASSERT_TRUE(s);
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    // An added category starts from an empty name. Further down, the edit form of the same screen
    // has to start from the stored one.
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QString());
    // The spaces around the name are dropped before it is stored, so the card and the edit form
    // both show "Mobilier".
    type(QStringLiteral("nom"), QStringLiteral("  Mobilier "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Catégorie ajoutée"));
    EXPECT_EQ(titles(s), QStringList({"Mobilier"}));
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Mobilier"));
    type(QStringLiteral("nom"), QStringLiteral("Sonorisation"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Catégorie modifiée"));
    const auto stored = sqlite::query(db(), "SELECT nom FROM location_categories");
    // Still a single row: the edit changed the existing category and did not add a second one.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["nom"], "Sonorisation");
    EXPECT_EQ(titles(s), QStringList({"Sonorisation"}));
}

// ---- reservations ---------------------------------------------------------------------------

Json item(int id, const char* nom, const char* type, double disponible, double prix = 5000) {
    // An item as the server lists it in a search. The six-hour and evening prices are null, which
    // leaves the day price as the one to count with, 5000 francs unless a test gives another.
    // disponible is how much can still be rented on the period.
    return {{"id", id}, {"nom", nom}, {"type", type}, {"devise", "CDF"}, {"prix_jour", prix}, {"prix_6h", nullptr},
            {"prix_soiree", nullptr}, {"disponible", disponible}};
}

TEST_F(LocationScreenTest, ItemSearchWaitsForCalmTypingAndDropsALateReplyForAnOldText) {
    // The answer for "ch" is made to arrive 700 ms late with an item named "Ancien", while a
    // search for another text is answered at once with "Chaises". The old reply thus lands after
    // the new one, and its name would betray it in the list.
    server().on(kGet, kReservations, [](const RecordedRequest& r) {
        const std::optional<QString> text = r.queryValue(QStringLiteral("search_items"));
        if (!text) return okData(Json::array());
        if (*text == QLatin1String("ch")) return okData(Json::array({item(1, "Ancien", "materiel", 1)})).after(700ms);
        return okData(Json::array({item(2, "Chaises", "materiel", 40)}));
    });
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
    server().clearRequests();
    // Two keystrokes in a row have to end in one search. A request for "c" alone would mean that
    // the screen doesn't wait for the typing to pause.
    typeText(s->itemSearch(), QStringLiteral("c"));
    typeText(s->itemSearch(), QStringLiteral("h"));
    ASSERT_TRUE(waitUntil([&] { return gets(kReservations, QStringLiteral("search_items")).size() == 1; }));
    // waitUntil returns as soon as the first request is seen. The extra wait leaves time for a
    // second one to show up, so the count of one is a real result and not a matter of timing.
    QTest::qWait(400);
    ASSERT_EQ(gets(kReservations, QStringLiteral("search_items")).size(), 1); // one request, for "ch"
    EXPECT_EQ(gets(kReservations, QStringLiteral("search_items"))[0].queryValue(QStringLiteral("search_items")), "ch");
    typeText(s->itemSearch(), QStringLiteral("a")); // "cha" while "ch" is still on its way
    ASSERT_TRUE(waitUntil([&] { return s->itemResults()->count() == 1; }));
    // Long enough for the delayed reply for "ch" to have arrived. The list must still hold the
    // single chairs entry, neither replaced by "Ancien" nor joined by it.
    QTest::qWait(700);
    settle(s);
    ASSERT_EQ(s->itemResults()->count(), 1);
    EXPECT_TRUE(s->itemResults()->item(0)->text().startsWith(QStringLiteral("Chaises (Article)")));
    const int before = server().count(kReservations);
    // Emptying the field clears the results immediately and starts no search. The wait that
    // follows covers the typing pause, after which a request would have gone out.
    s->itemSearch()->clear();
    EXPECT_EQ(s->itemResults()->count(), 0);
    QTest::qWait(400);
    EXPECT_EQ(server().count(kReservations), before);
}

TEST_F(LocationScreenTest, CartRefusesTwiceTheSameItemAndWhatIsNotAvailable) {
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    // The same item twice is refused on the second call. The tents have another id, so their
    // refusal comes from the availability of 0 and not from the duplicate check. The cart ends
    // with the first chairs line alone.
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
    EXPECT_EQ(lastSnack(), QStringLiteral("Déjà dans le panier"));
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(3, "Tentes", "materiel", 0)));
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune disponibilité sur cette période"));
    EXPECT_EQ(s->panier().size(), 1u);
}

// A dollar hall beside franc chairs: each line in the reservation's currency at the company's
// rate before they are added, as the server prices it.
TEST_F(LocationScreenTest, TheCartTotalConvertsEachLineToTheReservationsCurrency) {
    // The rate is stored before the screen opens, so that it is there when the cart is priced.
    CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Location Élite"}, {"usd_rate", 2800.0}});
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"), QSize(1200, 1400));
    ASSERT_TRUE(s);
    // From the 10th to the 13th is three days. The hall costs 3 × 150 = 450 USD, and a hundred
    // chairs at 500 cost 3 × 100 × 500 = 150 000 FC.
    s->_setDates(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 13), QTime(0, 0)));
    Json jardin = item(1, "Salle Jardin", "salle", 1, 150);
    jardin["devise"] = "USD";
    s->_ajouterAuPanier(location::ArticleServeur::depuis(jardin));
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 200, 500)));
    // The field found is the one of the chairs: the expected total counts a hundred chairs and a
    // single hall. 100 stays within the 200 available, so no cap interferes with the sum.
    QLineEdit* quantite = s->cartBox()->findChild<QLineEdit*>(QStringLiteral("quantite"));
    ASSERT_TRUE(quantite);
    quantite->setText(QStringLiteral("100"));
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total panier : 1 410 000 FC")) << "450 USD × 2800 + 150 000 FC";
    auto* devise = s->findChild<QComboBox*>(QStringLiteral("deviseReservation"));
    ASSERT_TRUE(devise);
    // Changing the currency prices the same cart again. 150 000 ÷ 2800 is about 53.57, which with
    // 450 makes 503.57, shown as 504.
    devise->setCurrentIndex(devise->findData(QStringLiteral("USD")));
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total panier : 504 USD")) << "450 USD + 150 000 FC ÷ 2800";
    lshot(s, QStringLiteral("location_panier_deux_devises"));
}

// More than the equipment has on the period is not taken: the quantity stays at what is
// available, with the orange message; a quantity within it is kept as typed.
TEST_F(LocationScreenTest, ACartQuantityAboveWhatIsAvailableIsCappedWithItsMessage) {
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"), QSize(1200, 1400));
    ASSERT_TRUE(s);
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 200, 500)));
    QLineEdit* quantite = s->cartBox()->findChild<QLineEdit*>(QStringLiteral("quantite"));
    ASSERT_TRUE(quantite);
    const struct {
        const char* typed;
        double kept;
        const char* shown;
        bool warned;
    } cases[] = {{"150", 150, "150", false}, {"250", 200, "200", true}, {"200", 200, "200", false}, {"200,5", 200, "200", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages of the previous case are cleared, otherwise a case that must stay silent would
        // find the warning of the one before it.
        SnackBar::clearRecent();
        quantite->setText(QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(s->panier()[0].quantite, c.kept);
        EXPECT_EQ(quantite->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(lastSnack(), c.warned ? QStringLiteral("Quantité disponible : 200") : QString());
        if (c.warned) EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    }
    // The dates were not touched and count as one day: 200 × 500 × 1 = 100 000. The total follows
    // the capped quantity, not the one typed.
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total panier : 100 000 FC"));
}

// The form tabs take the screen's palette: dark at the desktop width when the list is, light
// otherwise, with their texts readable; the balance dialog's due too.
TEST_F(LocationScreenTest, TheFormPagesAndTheBalanceDialogFollowThePalette) {
    // One reservation serves the four passes of the loop. The balance dialog is closed without a
    // payment each time, so the due is the same on every pass.
    addReservation("R-1", 150000, 100000, "confirmee", "2025-03-07");
    for (const bool dark : {true, false}) {
        for (const int width : {1200, 420}) {
            const QString look = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width);
            SCOPED_TRACE(look.toStdString());
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            // The preference alone isn't enough: at 420 px the pages must be light even when dark
            // is chosen. Of the four combinations, only dark at 1200 px is expected to look dark.
            const bool darkShown = dark && width >= 900;
            const auto background = [](QWidget* page) {
                QWidget* window = page->window();
                // Samples one pixel 4 px inside the bottom right corner, clear of the labels and
                // fields in the page. The point is mapped to the window because the window is what
                // gets grabbed. A grey level under 100, out of 255, counts as dark.
                const QPoint corner = page->mapTo(window, QPoint(page->width() - 4, page->height() - 4));
                return qGray(window->grab(QRect(corner, QSize(1, 1))).toImage().pixel(0, 0));
            };

            auto* r = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"), QSize(width, 1000));
            ASSERT_TRUE(r);
            r->setDarkMode(dark);
            r->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
            // A line in the cart makes the page draw its cart part as well, so the picture taken
            // below shows it in both looks.
            r->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
            QCoreApplication::processEvents();
            auto* page = r->findChild<QScrollArea*>(QStringLiteral("nouvellePage"));
            ASSERT_TRUE(page);
            EXPECT_EQ(background(page) < 100, darkShown) << background(page);
            // The background test alone would pass with dark text on a dark page. The contrast of
            // a title and of the day count shows that the texts changed with it.
            EXPECT_GT(shownContrast(findLabel(page, QStringLiteral("Articles / salles"))), 120);
            EXPECT_GT(shownContrast(r->joursLabel()), 60);
            lshot(r, QStringLiteral("reservation_nouvelle_") + look);

            r->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
            ASSERT_TRUE(r->triggerAction(0, QStringLiteral("solde")));
            // The dialog doesn't have to be there when the action returns, so its opening is
            // waited for before its label is looked up.
            ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
            auto* du = RecordFormSheet::openForm()->container()->findChild<QLabel*>(QStringLiteral("resteDuLabel"));
            ASSERT_TRUE(du);
            QCoreApplication::processEvents();
            EXPECT_GT(shownContrast(du), 120) << du->text().toStdString();
            lshot(RecordFormSheet::openForm()->container(), QStringLiteral("reservation_solde_") + look);
            // The dialog, then the window, are closed before the next screen opens. openForm()
            // would otherwise still find the dialog of an earlier pass.
            RecordFormSheet::openForm()->close();
            settle(r);
            closeWindow();

            auto* t = openScreen<LocationRetoursScreen>(QStringLiteral("/location_retours"), QSize(width, 1000));
            ASSERT_TRUE(t);
            t->setDarkMode(dark);
            t->tabBar()->setCurrentIndex(LocationRetoursScreen::kNouveauTab);
            QCoreApplication::processEvents();
            auto* retour = t->findChild<QScrollArea*>(QStringLiteral("nouveauRetourPage"));
            ASSERT_TRUE(retour);
            EXPECT_EQ(background(retour) < 100, darkShown) << background(retour);
            EXPECT_GT(shownContrast(findLabel(retour, QStringLiteral("Réservation"))), 120);
            lshot(t, QStringLiteral("retour_nouveau_") + look);
            closeWindow();
        }
    }
}

TEST_F(LocationScreenTest, CreationChecksInOrderThenSendsPrintsAndRefreshes) {
    // The detail is what the receipt is made from once the creation has succeeded. The other reads
    // of the endpoint get an empty list.
    server().on(kGet, kReservations, [](const RecordedRequest& r) {
        if (r.queryValue(QStringLiteral("get_reservation")))
            return okData({{"numero_reservation", "R-12"}, {"first_name", "Awa"}, {"montant_total", 300000},
                           {"montant_paye", 0}, {"items", Json::array()}});
        return okData(Json::array());
    });
    server().reply(kPost, kReservations, okData({{"id", 12}, {"numero_reservation", "R-12"}}));
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"), QSize(1200, 1400));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
    // The form is still empty here, yet the message is about the connection: it is checked first.
    // Each following step repairs one fault and meets the next check, in the order connection,
    // client, dates, cart.
    serverAway();
    click(s->form()->saveButton());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Connexion requise pour créer une réservation"));
    serverBack();
    click(s->form()->saveButton());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Sélectionnez un client ou renseignez nom + téléphone"));
    s->_setDates(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 13), QTime(0, 0)));
    EXPECT_EQ(s->joursLabel()->text(), QStringLiteral("3 jour(s)"));
    Client c;
    c.firstName = QStringLiteral("Awa");
    c.lastName = QStringLiteral("Diallo");
    c.phone = QStringLiteral("0812");
    s->_choisirClient(c);
    // The return is a day before the departure. The label doesn't go under one day, so it can't
    // reveal the mistake. The refusal on saving does.
    s->_setDates(QDateTime(QDate(2025, 3, 10), QTime(10, 0)), QDateTime(QDate(2025, 3, 9), QTime(10, 0)));
    EXPECT_EQ(s->joursLabel()->text(), QStringLiteral("1 jour(s)"));
    click(s->form()->saveButton());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("La date de retour doit être après la date de sortie"));
    // Valid dates again, so that the empty cart is the one fault left.
    s->_setDates(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 13), QTime(0, 0)));
    click(s->form()->saveButton());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Ajoutez au moins un article ou une salle"));
    // None of the four refusals reached the server.
    EXPECT_TRUE(posts(kReservations).isEmpty());

    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
    QLineEdit* quantite = s->cartBox()->findChild<QLineEdit*>(QStringLiteral("quantite"));
    ASSERT_TRUE(quantite);
    // Cleared first, since typing is added to what the field holds. 2,5 is read as 2.5, and 2.5 ×
    // 5000 × 3 days gives 37 500.
    quantite->clear();
    typeText(quantite, QStringLiteral("2,5"));
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total panier : 37 500 FC"));
    lshot(s, QStringLiteral("location_reservations_nouvelle"));
    click(s->form()->saveButton());
    settle(s);
    ASSERT_EQ(posts(kReservations).size(), 1);
    const Json body = *posts(kReservations)[0].json;
    EXPECT_EQ(body["client_id"], 0); // a client the server never received: by name and phone
    EXPECT_EQ(body["new_client_name"], "Awa Diallo");
    EXPECT_EQ(body["items"][0]["quantite"], 2.5);
    EXPECT_TRUE(anySnackOf(SnackBarKind::Success));
    bool created = false;
    // The recent messages are searched because the one about the creation need not be the last:
    // printing and refreshing follow it and may show their own.
    for (const auto& shown : SnackBar::recent()) created |= shown.text == QStringLiteral("Réservation R-12 créée");
    EXPECT_TRUE(created);
    // After a success the screen goes back to the list with the cart and the client cleared, so a
    // second press can't send the same reservation again.
    EXPECT_EQ(s->tabBar()->currentIndex(), LocationReservationsScreen::kListeTab);
    EXPECT_TRUE(s->panier().empty());
    EXPECT_FALSE(s->clientSelectionne());
    ASSERT_EQ(share->calls.size(), 1); // the receipt, through the print dialog
    EXPECT_EQ(share->calls[0].name, QStringLiteral("Document"));
    EXPECT_TRUE(readPdf(share->calls[0].pdf).text().contains(QStringLiteral("RÉSERVATION LOCATION")));
    EXPECT_FALSE(gets(kReservations, QStringLiteral("get_payments")).isEmpty());
}

// What is typed around the cart goes as typed: a new client, the dates, the currency, the advance
// and the deposit each with its mode, the notes. After the creation they start again, the modes
// as chosen.
TEST_F(LocationScreenTest, ANewClientTheMoneyAndTheNotesAreSentAsTypedThenStartAgain) {
    // The reply gives a number but no id. What matters here is the body that was sent and the
    // state of the form afterwards.
    server().reply(kPost, kReservations, okData({{"numero_reservation", "R-14"}}));
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"), QSize(1200, 1400));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kNouvelleTab);
    QWidget* page = s->nouvellePage();
    QPushButton* nouveau = nullptr;
    // The button is looked up by its text, so a change of wording on the screen has to be followed
    // here.
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Nouveau client")) nouveau = b;
    ASSERT_TRUE(nouveau);
    click(nouveau);
    typeText(page->findChild<QLineEdit*>(QStringLiteral("nomClient")), QStringLiteral(" Awa Diallo "));
    typeText(page->findChild<QLineEdit*>(QStringLiteral("telephoneClient")), QStringLiteral("0812"));
    s->_setDates(QDateTime(QDate(2025, 3, 10), QTime(9, 0)), QDateTime(QDate(2025, 3, 12), QTime(9, 0)));
    auto* devise = page->findChild<QComboBox*>(QStringLiteral("deviseReservation"));
    ASSERT_TRUE(devise);
    devise->setCurrentIndex(devise->findData(QStringLiteral("USD")));
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
    // The amounts start at "0", not empty. The loop below clears each line before typing, or the
    // digits would be added to that zero.
    EXPECT_EQ(fieldLine(page, QStringLiteral("avance"))->text(), QStringLiteral("0"));
    for (const auto& [key, text] : {std::pair{"avance", "1500,5"}, std::pair{"caution", "20000"}}) {
        QLineEdit* line = fieldLine(page, QString::fromLatin1(key));
        line->clear();
        typeText(line, QString::fromUtf8(text));
    }
    // The deposit's mode is changed and the advance's is left alone. The body must then carry
    // "mpesa" for one and "cash" for the other, which shows that the two choices are independent.
    choose(page, QStringLiteral("caution_mode"), QStringLiteral("mpesa"));
    auto* notes = qobject_cast<QPlainTextEdit*>(s->form()->editor(QStringLiteral("notes")));
    ASSERT_TRUE(notes);
    typeText(notes, QStringLiteral(" livraison à 8h "));
    server().clearRequests();
    click(s->form()->saveButton());
    settle(s);
    ASSERT_EQ(posts(kReservations).size(), 1);
    const Json body = *posts(kReservations)[0].json;
    // Name and notes are expected without their outer spaces, and the dates without the 9:00 they
    // were set with. The loop checks just these keys, so other parts of the body, such as the
    // items, are left out of the comparison.
    const Json sent = {{"client_id", 0},         {"new_client_name", "Awa Diallo"}, {"new_client_phone", "0812"},
                       {"date_sortie", "2025-03-10"}, {"date_retour", "2025-03-12"},   {"notes", "livraison à 8h"},
                       {"devise", "USD"},          {"avance_montant", 1500.5},        {"avance_mode", "cash"},
                       {"caution_montant", 20000.0}, {"caution_mode", "mpesa"}};
    for (const auto& [key, value] : sent.items()) EXPECT_EQ(body[key], value) << key;

    EXPECT_EQ(fieldLine(page, QStringLiteral("avance"))->text(), QStringLiteral("0"));
    EXPECT_EQ(fieldLine(page, QStringLiteral("caution"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(notes->toPlainText().isEmpty());
    // The amounts, the notes and the client start again, but the chosen mode stays. Resetting it
    // along with the others would break this.
    EXPECT_EQ(fieldChoice(page, QStringLiteral("caution_mode"))->currentData().toString(), QStringLiteral("mpesa"));
    EXPECT_TRUE(page->findChild<QLineEdit*>(QStringLiteral("nomClient"))->text().isEmpty());
    EXPECT_TRUE(s->nouvelle().reservation.clientNom.isEmpty());
    EXPECT_FALSE(s->nouvelle().reservation.clientTelephone);
}

TEST_F(LocationScreenTest, AnAcceptedCreationWithoutIdPrintsNothingButStillRefreshes) {
    server().reply(kPost, kReservations, okData({{"numero_reservation", "R-13"}}));
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    Client c;
    c.firstName = QStringLiteral("Awa");
    // With a sync id the client is known to the server, and the body refers to it as the number 42
    // instead of sending a name and a phone.
    c.syncId = QStringLiteral("42");
    s->_choisirClient(c);
    // No dates are set in this test: the period the form opens with is accepted as it is.
    s->_ajouterAuPanier(location::ArticleServeur::depuis(item(2, "Chaises", "materiel", 40)));
    // Cleared just before saving, so that the payments read found at the end belongs to the
    // refresh after the creation and not to the opening of the screen.
    server().clearRequests();
    click(s->form()->saveButton());
    settle(s);
    ASSERT_EQ(posts(kReservations).size(), 1);
    EXPECT_EQ((*posts(kReservations)[0].json)["client_id"], 42);
    EXPECT_TRUE(share->calls.isEmpty());
    // Without an id there is no detail to ask for, hence no receipt. The refresh must not depend
    // on that step.
    EXPECT_TRUE(gets(kReservations, QStringLiteral("get_reservation")).isEmpty());
    EXPECT_FALSE(gets(kReservations, QStringLiteral("get_payments")).isEmpty());
}

TEST_F(LocationScreenTest, TheListShowsTheDueOffersWhatTheStatusAllowsAndKeepsThePeriod) {
    addReservation("R-1", 150000, 100000, "confirmee", "2025-03-07");
    // The same amounts as R-1, so a due remains here too. The missing buttons come from the
    // cancelled status and not from a settled balance.
    addReservation("R-2", 150000, 100000, "annulee", "2025-03-08", "13");
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
    ASSERT_EQ(s->visibleCount(), 2);
    // Rows are found by their number, so the test doesn't rely on the order of the list.
    const int open = rowOf(s, QStringLiteral("R-1"));
    const int cancelled = rowOf(s, QStringLiteral("R-2"));
    EXPECT_EQ(s->cardAt(open).trailing, QStringLiteral("Reste : 50000 FC"));
    QStringList hints;
    for (const auto& b : s->cardAt(open).buttons) hints << b.hint;
    EXPECT_TRUE(hints.contains(QStringLiteral("Encaisser le solde")));
    EXPECT_TRUE(hints.contains(QStringLiteral("Annuler")));
    hints.clear();
    for (const auto& b : s->cardAt(cancelled).buttons) hints << b.hint;
    EXPECT_FALSE(hints.contains(QStringLiteral("Encaisser le solde")));
    EXPECT_FALSE(hints.contains(QStringLiteral("Annuler")));
    lshot(s, QStringLiteral("location_reservations_liste"));
    // The two reservations differ in departure date but share their return and creation dates, so
    // the filter goes by departure. R-1 leaves on the 7th, the last day of the period, and is
    // kept: the end is included.
    s->_setPeriode(location::Periode{QDate(2025, 3, 1), QDate(2025, 3, 7)});
    EXPECT_EQ(titles(s), QStringList({"R-1"}));
    EXPECT_EQ(s->periodeBar()->text(), QStringLiteral("📅 01/03/2025 → 07/03/2025"));
    s->_exporterPdf();
    settle(s);
    ASSERT_EQ(share->calls.size(), 1);
    EXPECT_EQ(share->calls[0].name, QStringLiteral("reservations_location_2025-03-07.pdf"));
    // A period with no reservation gives a message instead of an empty document.
    s->_setPeriode(location::Periode{QDate(2025, 1, 1), QDate(2025, 1, 2)});
    s->_exporterPdf();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune réservation à exporter pour cette période"));
}

TEST_F(LocationScreenTest, BalanceReadsACommaRefusesBeyondTheDueAndSendsOnce) {
    addReservation("R-1", 150000, 100000, "confirmee", "2025-03-07");
    // The delay keeps the payment in flight for 300 ms, long enough to try the action a second
    // time while it runs.
    server().on(kPost, kReservations, [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}}).after(300ms);
    });
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("solde")));
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    // The amount proposed is the whole due, 150000 − 100000.
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("montant"))->text(), QStringLiteral("50000"));
    // Two hundredths above the due are already refused, and nothing is sent. The dialog has to be
    // opened again for the next attempt.
    type(QStringLiteral("montant"), QStringLiteral("50000,02"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide"));
    EXPECT_TRUE(posts(kReservations).isEmpty());
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("solde")));
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    type(QStringLiteral("montant"), QStringLiteral("25000,5"));
    // Pressed directly rather than through saveForm, because the next lines must look at the
    // screen while the request is still running.
    click(RecordFormSheet::openForm()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !posts(kReservations).isEmpty(); }));
    EXPECT_FALSE(s->triggerAction(0, QStringLiteral("solde"))); // busy while its request runs
    settle(s);
    ASSERT_EQ(posts(kReservations).size(), 1);
    const Json body = *posts(kReservations)[0].json;
    // The whole text is compared, so the order of the keys counts and an extra key would fail. The
    // id is the reservation's sync id, sent as a string, and the comma amount goes out as the
    // number 25000.5.
    EXPECT_EQ(body.dump(), R"({"action":"encaisser_solde","reservation_id":"12","montant":25000.5,"mode":"cash"})");
    bool done = false;
    for (const auto& shown : SnackBar::recent()) done |= shown.text == QStringLiteral("Solde encaissé");
    EXPECT_TRUE(done);
}

// The screen closing under an open balance dialog takes the dialog down with it, safely.
TEST_F(LocationScreenTest, AScreenDestroyedUnderItsBalanceDialogGoesQuietly) {
    addReservation("R-1", 150000, 100000, "confirmee", "2025-03-07");
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    s->tabBar()->setCurrentIndex(LocationReservationsScreen::kListeTab);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("solde")));
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    // Deleted directly, with no close and no answer to the dialog. Afterwards openForm() must give
    // null and not a pointer to a form that went with the screen, and no payment may have been
    // sent.
    delete s;
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
    EXPECT_TRUE(posts(kReservations).isEmpty());
}

TEST_F(LocationScreenTest, ACancellationIsConfirmedThenSentOnceWhateverTheTaps) {
    addReservation("R-1", 150000, 100000, "confirmee", "2025-03-07");
    // Keeps the cancellation in flight for 300 ms so that the second tap falls inside it.
    server().on(kPost, kReservations, [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}}).after(300ms);
    });
    auto* s = openScreen<LocationReservationsScreen>(QStringLiteral("/location_reservations"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("annuler")));
    answerDialog(QStringLiteral("Oui, annuler"));
    ASSERT_TRUE(waitUntil([&] { return !posts(kReservations).isEmpty(); }));
    // The result is ignored. What counts is that no second confirmation opens, and further down
    // that a single request was sent.
    s->triggerAction(0, QStringLiteral("annuler"));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    settle(s);
    ASSERT_EQ(posts(kReservations).size(), 1);
    EXPECT_EQ(posts(kReservations)[0].json->dump(), R"({"action":"annuler","reservation_id":"12"})");
    EXPECT_EQ(lastSnack(), QStringLiteral("Réservation annulée"));
}

// ---- returns --------------------------------------------------------------------------------

Json active(int id, const char* numero, const char* devise = "CDF") {
    // An active reservation as the returns screen receives it for its choice list. The currency
    // matters later: it decides how the deposit and the fees are written.
    return {{"id", id}, {"numero_reservation", numero}, {"first_name", "Awa"}, {"last_name", "Diallo"},
            {"date_retour", "2025-03-14"}, {"devise", devise}};
}

// Adds two active reservations to the rental fixture. Each has one line and a deposit of 100:
// reservation 1 is in francs with three chairs and answers slowly, reservation 2 is in dollars
// with two tables and answers at once.
class LocationRetoursScreenTest : public LocationScreenTest {
protected:
    void SetUp() override {
        LocationScreenTest::SetUp();
        // Registered after the base set-up, whose plain empty list for the same endpoint it takes
        // over. The query keys are tried one after the other, and a read with none of them still
        // gets the empty list.
        server().on(kGet, kRetours, [](const RecordedRequest& r) {
            if (r.queryValue(QStringLiteral("reservations_actives")))
                return okData(Json::array({active(1, "R-1"), active(2, "R-2", "USD")}));
            if (const auto id = r.queryValue(QStringLiteral("get_reservation"))) {
                // Only the first reservation's detail is held back by 500 ms. A test can thus
                // choose the second one in between and have the replies arrive in the opposite
                // order.
                if (*id == QLatin1String("1"))
                    return okData({{"caution_percue", 100},
                                   {"lignes", Json::array({{{"reservation_item_id", 11}, {"nom", "Chaises"}, {"quantite", 3}}})}})
                        .after(500ms);
                return okData({{"caution_percue", 100},
                               {"lignes", Json::array({{{"reservation_item_id", 21}, {"nom", "Tables"}, {"quantite", 2}}})}});
            }
            if (r.queryValue(QStringLiteral("get_retour"))) return okData({{"numero_retour", "RT-1"}});
            return okData(Json::array());
        });
    }
    LocationRetoursScreen* openRetours() {
        auto* s = openScreen<LocationRetoursScreen>(QStringLiteral("/location_retours"), QSize(1200, 1200));
        if (s) {
            // Choosing a reservation needs the active list, so the helper waits for both entries.
            // EXPECT is used because ASSERT can't stand in a function that returns a value. A null
            // screen is passed on for the caller to check.
            EXPECT_TRUE(waitUntil([&] { return s->reservationsActives().size() == 2; }));
        }
        return s;
    }
    // Picks the reservation by id as the choice list would. An id that isn't in the list chooses
    // nothing. Within this class the name hides any other choose, such as the one used on a form
    // page above.
    void choose(LocationRetoursScreen* s, int id) {
        for (const Json& r : s->reservationsActives())
            if (r["id"] == id) s->_choisirReservation(r);
    }
    // Finds a field of the return lines by name. It exists once the detail has arrived, so a test
    // settles the screen first. With one line per reservation the first match is the right one.
    QLineEdit* field(LocationRetoursScreen* s, const char* key) {
        return s->lignesBox()->findChild<QLineEdit*>(QString::fromLatin1(key));
    }
};

TEST_F(LocationRetoursScreenTest, ALateDetailForAReservationNoLongerChosenIsDropped) {
    auto* s = openRetours();
    ASSERT_TRUE(s);
    choose(s, 1);
    // The second choice is made only once the request for the first has left. Without this wait
    // there might be no late reply to drop.
    ASSERT_TRUE(waitUntil([&] { return !gets(kRetours, QStringLiteral("get_reservation")).isEmpty(); }));
    choose(s, 2); // while the first reservation's lines are on their way
    settle(s);
    // Longer than the 500 ms delay, so the reply for reservation 1 has come in by now. Had it been
    // applied, the line would read "Chaises".
    QTest::qWait(600);
    settle(s);
    ASSERT_EQ(s->lignes().size(), 1u);
    EXPECT_EQ(s->lignes()[0].nom, QStringLiteral("Tables"));
    // The returned quantity starts at the full rented quantity, written with a decimal. A return
    // without loss can be saved without typing anything.
    EXPECT_EQ(field(s, "quantite_retournee")->text(), QStringLiteral("2.0"));
    s->_enregistrerRetour();
    settle(s);
    ASSERT_EQ(posts(kRetours).size(), 1);
    EXPECT_EQ((*posts(kRetours)[0].json)["reservation_id"], 2);
    EXPECT_EQ((*posts(kRetours)[0].json)["lignes"][0]["reservation_item_id"], 21);
}

TEST_F(LocationRetoursScreenTest, QuantitiesAreCheckedBeforeTheConnectionAndFeesSettleTheDeposit) {
    auto* s = openRetours();
    ASSERT_TRUE(s);
    choose(s, 1);
    settle(s);
    ASSERT_EQ(s->lignes().size(), 1u);
    // Returned starts at the full 3, so half a chair damaged makes 3.5 out of 3 rented. The server
    // is away as well, and the message is still about the quantities: they are checked before the
    // connection.
    field(s, "quantite_endommagee")->setText(QStringLiteral("0,5"));
    serverAway();
    s->_enregistrerRetour();
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Quantités invalides pour Chaises (max 3)"));
    serverBack();
    field(s, "quantite_endommagee")->setText(QStringLiteral("0"));
    // Fees equal to the deposit of 100 leave nothing to refund and nothing missing. At this limit
    // the screen already speaks of an amount to collect, 0 FC, and the mode's label changes with
    // it.
    field(s, "frais_supplementaires")->setText(QStringLiteral("100"));
    EXPECT_TRUE(s->resume()->text().contains(QStringLiteral("Manquant caution (à encaisser) : 0 FC")));
    EXPECT_EQ(s->form()->label(QStringLiteral("caution_mode"))->text(), QStringLiteral("Mode d'encaissement du solde manquant"));
    field(s, "frais_supplementaires")->setText(QStringLiteral("1500,5"));
    lshot(s, QStringLiteral("location_retours_nouveau"));
    // The reply is set just before saving. Its id allows the receipt to be printed, from the
    // detail that the handler gives for get_retour.
    server().replySequence(kPost, kRetours, {okData({{"id", 7}, {"numero_retour", "RT-1"}})});
    s->_enregistrerRetour();
    settle(s);
    ASSERT_EQ(posts(kRetours).size(), 1);
    EXPECT_EQ((*posts(kRetours)[0].json)["lignes"][0]["frais_supplementaires"], 1500.5);
    bool saved = false;
    for (const auto& shown : SnackBar::recent()) saved |= shown.text == QStringLiteral("Retour RT-1 enregistré");
    EXPECT_TRUE(saved);
    // The screen moves to the history and forgets the reservation, so the same return isn't left
    // in the form ready to be sent twice.
    EXPECT_EQ(s->tabBar()->currentIndex(), LocationRetoursScreen::kHistoriqueTab);
    EXPECT_FALSE(s->reservationChoisie());
    ASSERT_EQ(share->calls.size(), 1);
    EXPECT_TRUE(readPdf(share->calls[0].pdf).text().contains(QStringLiteral("REÇU DE RETOUR")));
}

TEST_F(LocationRetoursScreenTest, ADollarDepositRefundsWithCentsAndTheHistoryReportsItsPeriod) {
    // Two returns in the last second of 7 March, 400 ms apart. They differ just enough to show
    // where a period that ends that day stops.
    mirror("location_retours", {{"sync_id", "5"}, {"numero_retour", "RT-5"}, {"numero_reservation", "R-5"},
                                {"client_nom", "Awa"}, {"montant_frais_supplementaires", 10}, {"devise", "CDF"},
                                {"succursale_id", 3}, {"created_at", "2025-03-07T23:59:59.400"}});
    mirror("location_retours", {{"sync_id", "6"}, {"numero_retour", "RT-6"}, {"numero_reservation", "R-6"},
                                {"client_nom", "Awa"}, {"montant_frais_supplementaires", 10}, {"devise", "CDF"},
                                {"succursale_id", 3}, {"created_at", "2025-03-07T23:59:59.000"}});
    auto* s = openRetours();
    ASSERT_TRUE(s);
    choose(s, 2);
    settle(s);
    field(s, "frais_supplementaires")->setText(QStringLiteral("30.25"));
    // 100 − 30.25 = 69.75. A dollar deposit keeps its cents, where the franc amounts in the other
    // test are written without decimals.
    EXPECT_TRUE(s->resume()->text().contains(QStringLiteral("Caution à rembourser : 69.75 USD")));
    s->tabBar()->setCurrentIndex(LocationRetoursScreen::kHistoriqueTab);
    s->_setPeriode(location::Periode{QDate(2025, 3, 1), QDate(2025, 3, 7)});
    // RT-6, at 23:59:59.000, is inside the period, and RT-5, 400 ms later, is not.
    EXPECT_EQ(titles(s), QStringList({"RT-6"}));
    lshot(s, QStringLiteral("location_retours_historique"));
    s->_exporterPdf();
    settle(s);
    ASSERT_EQ(share->calls.size(), 1);
    EXPECT_EQ(share->calls[0].name, QStringLiteral("retours_location_2025-03-07.pdf"));
    const QString text = readPdf(share->calls[0].pdf).text();
    // The report covers the same rows as the list: fees of 10 from RT-6 alone, where both returns
    // would make 20. No dollar total appears, as the dollar return typed above was never saved.
    EXPECT_TRUE(text.contains(QStringLiteral("FC — Frais : 10")));
    EXPECT_FALSE(text.contains(QStringLiteral("USD — Frais : ")));
}

} // namespace
} // namespace kesoru::test
