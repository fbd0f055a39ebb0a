/*
 * Drives the hospital stay and invoice screens through their real forms, cards and dialogs, then
 * checks what ends up in the local database, in the requests sent to the server and on the
 * printer. One fixture seeds patients, a service, rooms and beds; the invoice fixture builds on it
 * and adds invoices. Tests write rows straight to SQLite to set a starting state or to change data
 * behind an open form, then act on the screen and read the rows back. Work that finishes later is
 * waited for before it is checked, and many steps save a screenshot.
 */
#include "screens/hopital/hopital_screen_fixture.h"

#include "screens/hopital/facturation_screen.h"
#include "screens/hopital/hospitalisations_screen.h"
#include "screens/hopital/patient_picker.h"
#include "services/database/sync_keys.h"
#include "widgets/kesoru_switch.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/worker_gate.h"
#include "documents/hopital_documents.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/receipt_viewer_screen.h"

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace kesoru::test {
namespace {

// Same day source and text form as the dates the screens store, so admission and discharge dates
// can be compared as plain strings.
QString today() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

// A hospital with a patient, a service, rooms and beds the server knows.
class HopitalSejoursScreenTest : public HopitalPrinterScreenTest {
protected:
    // The base set-up comes first because add() needs its database. Rooms go in before beds, since
    // a bed row carries its room's id. The last argument of add() is the server's id for the row;
    // left out, the row counts as not yet pushed.
    void SetUp() override {
        HopitalPrinterScreenTest::SetUp();
        patient = add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}, {"numero_dossier", "D-7"}}, "41");
        // A second patient, with no first name or file number, so that a search or a pick has
        // someone to tell Kabila from.
        add("patients", {{"nom", "Mbuyi"}});
        service = add("hopital_services", {{"nom", "Maternité"}, {"prix", 25}, {"devise", "USD"}}, "21");
        room = add("hopital_chambres", {{"numero", "12"}, {"prix_jour", 25}, {"devise", "USD"}}, "31");
        emptyRoom = add("hopital_chambres", {{"numero", "14"}}, "32");
        bed = add("hopital_lits", {{"chambre_id", room}, {"numero", "1"}, {"statut", "libre"}}, "51");
        add("hopital_lits", {{"chambre_id", emptyRoom}, {"numero", "2"}, {"statut", "libre"}}); // not pushed yet
    }
    // Puts the patient in the one pushed bed, marking that bed occupied as a real admission would.
    // Pass std::nullopt for a stay the server has never seen. The entry date is fixed at
    // 2025-03-01, which the history test relies on for its period and its expected text.
    int64_t addStay(std::optional<std::string> syncId) {
        exec("UPDATE hopital_lits SET statut = 'occupe' WHERE id = ?", {bed});
        return add("hospitalisations",
                   {{"patient_id", patient}, {"service_id", service}, {"chambre_id", room}, {"lit_id", bed},
                    {"date_entree", "2025-03-01"}, {"statut", "en_cours"}},
                   syncId);
    }
    // Writes behind the screen's back: an open form or card keeps what it had already read until
    // something makes it read again.
    void exec(const std::string& sql, const std::vector<Json>& values = {}) { sqlite::exec(db(), sql, values); }
    // Counts over every request recorded since the test began, so a caller that wants the effect
    // of one action must take the difference between two calls. The json pointer is tested before
    // it is read, and a body without an action counts as an empty one.
    int posts(const char* action) {
        int n = 0;
        for (const RecordedRequest& r : server().requests())
            if (r.method == QLatin1String("POST") && r.endpoint == QLatin1String("hopital_hospitalisations.php") && r.json &&
                r.json->value("action", "") == action)
                ++n;
        return n;
    }

    // Local row ids, filled by SetUp. They differ from the server ids such as "41" or "51", which
    // are held as text in sync_id.
    int64_t patient = 0, service = 0, room = 0, emptyRoom = 0, bed = 0;
};

TEST_F(HopitalSejoursScreenTest, AnAdmissionTakesAFreeSyncedBedOrSaysWhy) {
    const int64_t doctor = add("hopital_personnel", {{"nom", "Mukendi"}, {"fonction", "medecin"}, {"status", "actif"}}, "61");
    auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune hospitalisation"));
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    hshot(s, QStringLiteral("Admission_form"));

    // A room whose only free bed the server does not know yet.
    choose(f, QStringLiteral("chambre"), QString::number(emptyRoom));
    auto* note = f->findChild<QLabel*>(QStringLiteral("aucunLitLibre"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Aucun lit libre et synchronisé dans cette chambre."));
    // Just the room is chosen at this point. One warning names the four required fields together;
    // the doctor and the reason are not among them, so they may stay empty.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Patient, service, chambre et lit sont requis"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);

    // The file number is stored as "D-7": the search covers that number as well as names, and
    // ignores case.
    typeText(fieldLine(f, QStringLiteral("recherche")), QStringLiteral("d-7"));
    pick(f, QStringLiteral("Kabila Jean"));
    choose(f, QStringLiteral("service"), QString::number(service));
    choose(f, QStringLiteral("chambre"), QString::number(room));
    EXPECT_FALSE(note->isVisible());
    QComboBox* lits = fieldChoice(f, QStringLiteral("lit"));
    // Two entries for one free bed: index 0 is the entry that stands for no bed, index 1 is "Lit
    // 1".
    ASSERT_EQ(lits->count(), 2);
    EXPECT_EQ(lits->itemText(1), QStringLiteral("Lit 1"));
    choose(f, QStringLiteral("lit"), QString::number(bed));

    // Taken behind the sheet: refused, nothing written, the room's free beds read again.
    exec("UPDATE hopital_lits SET statut = 'occupe' WHERE id = ?", {bed});
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Ce lit n'est plus libre"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(count("hospitalisations"), 0);
    // The note coming back proves the beds were read again: the form still has room 12 chosen, but
    // its single bed is now occupied.
    EXPECT_TRUE(note->isVisible());
    ASSERT_TRUE(formWindow());

    exec("UPDATE hopital_lits SET statut = 'libre' WHERE id = ?", {bed});
    // Clearing the room and choosing it again makes the form read the beds anew; the bed freed by
    // the line above would not show up by itself. The bed must then be chosen again too.
    choose(f, QStringLiteral("chambre"), QString());
    choose(f, QStringLiteral("chambre"), QString::number(room));
    choose(f, QStringLiteral("lit"), QString::number(bed));
    choose(f, QStringLiteral("medecin"), QString::number(doctor));
    // The surrounding spaces must be gone from the stored value, checked below as "Fièvre".
    type(QStringLiteral("motif"), QStringLiteral("  Fièvre  "));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    const Json stay = sqlite::query(db(), "SELECT * FROM hospitalisations").at(0);
    EXPECT_EQ(stay["statut"], "en_cours");
    // A new stay waits as a creation, to be pushed with its local ids for patient, service, room
    // and bed.
    EXPECT_EQ(stay["pending_action"], "create");
    EXPECT_EQ(stay["date_entree"], today().toStdString());
    EXPECT_EQ(stay["patient_id"], patient);
    EXPECT_EQ(stay["service_id"], service);
    EXPECT_EQ(stay["chambre_id"], room);
    EXPECT_EQ(stay["lit_id"], bed);
    EXPECT_EQ(stay["medecin_id"], doctor);
    EXPECT_EQ(stay["motif"], "Fièvre");
    const Json lit = row("hopital_lits", bed);
    EXPECT_EQ(lit["statut"], "occupe");
    // The bed turns occupied locally without being queued for a push of its own: it stays marked
    // as synced with no pending action. The stay is the row that carries the change.
    EXPECT_EQ(lit["is_synced"], 1);
    EXPECT_TRUE(lit["pending_action"].is_null());
    // The list reloads after the form has closed, so the card count is waited for rather than read
    // at once.
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Kabila Jean"));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Maternité · Chambre 12 · Lit 1 · Entrée: ") + today());
    EXPECT_TRUE(s->cardAt(0).pendingSync);
    settle(s);
    hshot(s, QStringLiteral("Hospitalisations_list"));
}

TEST_F(HopitalSejoursScreenTest, TheOngoingOnlySwitchReadsInEveryLook) {
    addStay("91");
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        // Set before the screen is opened, so that it is built in the look under test.
        prefs().setBool(kDashboardDarkModeKey, look.dark);
        auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"), QSize(look.width, 800));
        ASSERT_TRUE(s);
        // Its words, beside the box: they must stand out from the page.
        QCheckBox* box = s->enCoursSwitch();
        // The style is asked where it draws the label, leaving out the box itself. initFrom copies
        // the widget's size and state, which the style needs to work out that rectangle.
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect words = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // The rectangle is in the check box's own coordinates, while the reading is taken over the
        // whole screen, hence the mapping of its corner. The size needs no change.
        const Lecture l = lecture(s, QRect(box->mapTo(s, words.topLeft()), words.size()));
        EXPECT_GT(l.ecart, 120) << "surface " << l.surface;
        hshot(s, QStringLiteral("Hospitalisations_") + QString::fromLatin1(look.name));
    }
}

TEST_F(HopitalSejoursScreenTest, ADischargeQueuesTheStayAndFreesTheBed) {
    const int64_t pushed = addStay("91");
    auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 1);
    // Requests add up over the test, so the count before the discharge is kept and subtracted
    // below.
    const int before = posts("sortie");
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("sortie")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Confirmer la sortie de ce patient ?"));
    answerDialog(QStringLiteral("Confirmer"));
    EXPECT_TRUE(waitUntil([] { return lastSnack() == QStringLiteral("Sortie enregistrée"); }));
    EXPECT_EQ(lastKind(), SnackBarKind::Success);
    // Lets the work begun by the discharge end before the rows and the request count are read.
    settle(s);
    Json stay = row("hospitalisations", pushed);
    EXPECT_EQ(stay["statut"], "sortie");
    EXPECT_EQ(stay["date_sortie"], today().toStdString());
    // The stay was already known to the server, so the discharge is queued as an update and the
    // server id is kept. This holds although the request counted below has gone out.
    EXPECT_EQ(stay["pending_action"], "update");
    EXPECT_EQ(stay["sync_id"], "91");
    EXPECT_EQ(row("hopital_lits", bed)["statut"], "libre");
    EXPECT_EQ(posts("sortie") - before, 1) << "the server was told once";
    EXPECT_EQ(s->visibleCount(), 0) << "current stays only";
    // "En cours uniquement" is a switch: pressed where its track shows, it lets the past stays in.
    auto* sw = qobject_cast<KesoruSwitch*>(s->enCoursSwitch());
    ASSERT_TRUE(sw);
    // Takes a fresh picture of the switch at each call and reads one pixel inside the track, 8
    // pixels left of its centre. The first colour must therefore be taken before the click changes
    // the state.
    const auto track = [&] { return sw->grab().toImage().pixelColor(sw->trackRect().center() + QPoint(-8, 0)); };
    const QColor on = track();
    QTest::mouseClick(sw, Qt::LeftButton, {}, sw->trackRect().center());
    EXPECT_FALSE(sw->isChecked());
    ASSERT_EQ(s->visibleCount(), 1);
    // A stay that has ended offers no action, so it cannot be discharged a second time from its
    // card.
    EXPECT_TRUE(s->cardAt(0).buttons.empty());
    EXPECT_EQ(on, toneColors(StatusTone::Info, s->usesDarkPalette()).solid) << "the track is coloured while on";
    EXPECT_NE(track(), on) << "and grey once off";
}

TEST_F(HopitalSejoursScreenTest, ADischargeOfAStayNotPushedStaysACreationAndAFailedOneChangesNothing) {
    const int64_t local = addStay(std::nullopt);
    auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"));
    ASSERT_TRUE(s);
    // Installs a trigger that makes updates of the bed table fail. It has to come after addStay,
    // which itself updates a bed. The discharge writes both the stay and the bed, so this failure
    // shows whether one can be saved without the other.
    failOn("UPDATE", "hopital_lits");
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("sortie")));
    answerDialog(QStringLiteral("Confirmer"));
    EXPECT_TRUE(waitUntil([] { return lastKind() == SnackBarKind::Error; }));
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : ")));
    // The stay is still current although it was the bed's update that failed: the two changes are
    // kept together or not at all. The card keeps its button, so the user can try again.
    EXPECT_EQ(row("hospitalisations", local)["statut"], "en_cours");
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_FALSE(s->cardAt(0).buttons.empty());

    // The trigger is named after the table and the operation given to failOn; removing it lets the
    // same action succeed on the same card.
    exec("DROP TRIGGER fail_hopital_lits_UPDATE");
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("sortie")));
    answerDialog(QStringLiteral("Confirmer"));
    EXPECT_TRUE(waitUntil([] { return lastSnack() == QStringLiteral("Sortie enregistrée"); }));
    settle(s);
    // The server has no such stay to update. The row must remain a creation, which will carry the
    // discharge along with the admission; turning it into an update would leave the server without
    // the stay.
    EXPECT_EQ(row("hospitalisations", local)["pending_action"], "create");
}

TEST_F(HopitalSejoursScreenTest, TheStayHistoryListsThePeriodsEntries) {
    addStay(std::nullopt);
    auto* s = openScreen<HopitalHospitalisationsScreen>(QStringLiteral("/hopital_hospitalisations"));
    ASSERT_TRUE(s);
    // The stay began on 2025-03-01, the first day asked for, so this also checks that the start of
    // the period is included.
    auto* h = qobject_cast<ModuleListScreen*>(s->showHistorique(QDate(2025, 3, 1), QDate(2025, 3, 31)));
    ASSERT_TRUE(h);
    EXPECT_TRUE(waitUntil([&] { return !h->isLoading(); }));
    EXPECT_EQ(h->findChild<QLabel*>(QStringLiteral("bandeHistorique"))->text(), QStringLiteral("1 hospitalisation(s)"));
    ASSERT_EQ(h->visibleCount(), 1);
    // The history writes the waiting state out in the card's text, ahead of the usual details.
    EXPECT_EQ(h->cardAt(0).subtitle,
              QStringLiteral("En attente de synchronisation · Maternité · Chambre 12 · Lit 1 · Entrée: 2025-03-01"));
    hshot(h, QStringLiteral("Hospitalisations_historique"));
}

// Inherits the seeded patient, service, rooms and beds, so an invoice can be tied to the same
// patient who may also have a stay.
class HopitalFacturationScreenTest : public HopitalSejoursScreenTest {
protected:
    // The total equals the patient's share, which means no insurance part. The status is stored as
    // given and not worked out from the amounts, so the caller must pass one that agrees with
    // them. The invoice gets no server id, and the date matters because the list is sorted by it.
    int64_t addInvoice(const char* devise, double share, double paid, const char* statut, const char* date = "2025-03-07") {
        return add("factures_patient", {{"patient_id", patient}, {"devise", devise}, {"montant_total", share},
                                        {"montant_patient", share}, {"montant_paye", paid}, {"statut", statut},
                                        {"date_facture", date}});
    }
};

TEST_F(HopitalFacturationScreenTest, TheInvoiceFormBillsTheStayAndTheUnpaidSales) {
    addStay("91");
    // Moves the entry 49 hours into the past: two full days and one hour, billed as 2 days × 25.00
    // USD = 50.00 USD. The extra hour keeps the result clear of the 48-hour edge. The int64_t cast
    // is needed because 49 × 3600 × 1000000 is 176400000000, beyond a 32-bit int.
    exec("UPDATE hospitalisations SET date_entree = ?", {DateTime::fromMicrosecondsSinceEpoch(
                                                              Clock::now().microsecondsSinceEpoch() - int64_t(49) * 3600 * 1000000)
                                                              .toIso()
                                                              .toStdString()});
    // Makes sure the patient has no client yet, so that the one found after the pick was created
    // by it.
    exec("UPDATE patients SET client_id = NULL");
    auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune facture"));
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Choisissez un patient"));

    pick(f, QStringLiteral("Kabila Jean"));
    const int64_t client = row("patients", patient)["client_id"].get<int64_t>();
    EXPECT_EQ(count("clients"), 1) << "picking links the patient to a client at once";
    auto* sejour = f->findChild<QLabel*>(QStringLiteral("sejourChambre"));
    ASSERT_TRUE(sejour);
    EXPECT_EQ(sejour->text(), QStringLiteral("Chambre 12 : 2 jour(s) × 25.00 USD = 50.00 USD"));
    EXPECT_FALSE(f->findChild<QWidget*>(QStringLiteral("ventesDetectees"))->isVisible()) << "no unpaid sale yet";

    // Picked again once he has sales: the same client.
    exec("INSERT INTO ventes (numero_vente, client_id, company_id, date_vente, total_ht, total_ttc, montant_paye, "
         "total_apres_remise, tva, payment_method, created_by, payment_currency, is_synced) VALUES ('V1', ?, 1, '2025-03-01', 10000, 10000, 0, 10000, 0, 'cash', 1, 'CDF', 1), "
         "('V2', ?, 1, '2025-03-02', 28000, 28000, 23000, 28000, 0, 'cash', 1, 'USD', 1)",
         {client, client});
    // Removing the patient and picking him again is what runs the search for unpaid sales a second
    // time, now that there are some. The client count must stay at 1.
    click(f->findChild<QPushButton*>(QStringLiteral("retirerPatient")));
    pick(f, QStringLiteral("Kabila Jean"));
    EXPECT_EQ(count("clients"), 1);
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("ventesTexte"))->text(),
              QStringLiteral("2 vente(s) non soldée(s) : 15000 FC"));
    hshot(s, QStringLiteral("Facture_form_detected"));

    click(f->findChild<QPushButton*>(QStringLiteral("ajouterFraisSejour")));
    click(f->findChild<QPushButton*>(QStringLiteral("ajouterSoldeVentes")));
    // Once added, the stay is no longer offered, which prevents billing it twice.
    EXPECT_FALSE(f->findChild<QWidget*>(QStringLiteral("sejourDetecte"))->isVisible());
    EXPECT_EQ(f->findChild<QLineEdit*>(QStringLiteral("libelle1"))->text(), QStringLiteral("Service - Maternité"));
    // The invoice is in francs while the service and the room are priced in dollars, here at 2800
    // FC for one: 25 × 2800 = 70000 for the service and 50 × 2800 = 140000 for the two days. The
    // sales balance is already in francs and goes in as it is.
    EXPECT_EQ(f->findChild<QLineEdit*>(QStringLiteral("montant1"))->text(), QStringLiteral("70000.00"));
    EXPECT_EQ(f->findChild<QLineEdit*>(QStringLiteral("montant2"))->text(), QStringLiteral("140000.00"));
    EXPECT_EQ(f->findChild<QLineEdit*>(QStringLiteral("montant3"))->text(), QStringLiteral("15000.00"));
    // 70000 + 140000 + 15000 = 225000 in total; less the 25000 paid by the insurance, 200000 is
    // left to the patient. The three amounts are stored separately and checked below.
    typeText(fieldLine(f, QStringLiteral("assurance")), QStringLiteral("25000"));
    type(QStringLiteral("assureur"), QStringLiteral(" Mutuelle "));
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("totalPatient"))->text(),
              QStringLiteral("Total à payer par le patient : 200000.00 CDF"));
    hshot(s, QStringLiteral("Facture_form_lines"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    ReceiptViewerScreen* viewer = waitForReceipt();
    ASSERT_TRUE(viewer);
    // The number shown is FACT- followed by the invoice's local row id, 1 for the first invoice of
    // this test.
    EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Facture FACT-1"));
    hshot(viewer, QStringLiteral("Facture_apercu"));
    const Json stored = row("factures_patient", 1);
    EXPECT_DOUBLE_EQ(stored["montant_total"].get<double>(), 225000);
    EXPECT_DOUBLE_EQ(stored["montant_assurance"].get<double>(), 25000);
    EXPECT_DOUBLE_EQ(stored["montant_patient"].get<double>(), 200000);
    EXPECT_EQ(stored["assureur"], "Mutuelle");
    EXPECT_EQ(stored["devise"], "CDF");
    EXPECT_EQ(count("facture_lignes"), 3) << "the blank first line is not stored";
}

// The invoices, their patients' names and their order are read on a worker thread, the loading
// page shown meanwhile; a screen closed during its read gets nothing.
TEST_F(HopitalFacturationScreenTest, TheInvoicesAreReadOnAWorkerThread) {
    serverAway();
    const int64_t older = addInvoice("CDF", 5000, 5000, "payee", "2025-03-01");
    const int64_t later = addInvoice("USD", 60, 0, "impayee", "2025-03-09");
    // Created before the screen is opened, so that the read is held and the loading page can be
    // seen. Nothing arrives in the list until release().
    WorkerGate gate;
    auto* s = openHeldLoading<HopitalFacturationScreen>(*this, QStringLiteral("/hopital_facturation"));
    ASSERT_TRUE(s);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->visibleCount(), 2);
    // Each entry holds the card's position, the invoice id and the end of its subtitle. What is
    // left to pay is the patient's share less the paid amount: 60 − 0 and 5000 − 5000.
    for (const auto& [i, id, tail] : {std::tuple{0, later, "60.00 USD · Reste: 60.00 · Impayée"},
                                      std::tuple{1, older, "5000.00 CDF · Reste: 0.00 · Payée"}}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->cardAt(i).title, QStringLiteral("Kabila Jean"));
        // The expected text has accents and a middle dot in a plain char literal, so it must be
        // decoded as UTF-8.
        EXPECT_EQ(s->cardAt(i).subtitle, QStringLiteral("FACT-%1 · %2").arg(id).arg(QString::fromUtf8(tail)));
    }
    EXPECT_EQ(s->donnees().factures.size(), 2u) << "the history and the reports read what the list read";
    settle(s);
    // Comes last because it closes the screen; s must not be used after it.
    closeDuringItsRead(*this, gate, *s);
}

// The label of a line is what the patient pays for: read whole at 420 px as at 1200.
TEST_F(HopitalFacturationScreenTest, AnInvoiceLineIsReadWholeInANarrowWindow) {
    for (const int width : {420, 1200}) {
        SCOPED_TRACE(width);
        auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"), QSize(width, 820));
        ASSERT_TRUE(s);
        click(s->addButton());
        QWidget* f = formWindow();
        ASSERT_TRUE(f);
        pick(f, QStringLiteral("Kabila Jean"));
        click(f->findChild<QPushButton*>(QStringLiteral("ajouterLigne")));
        auto* libelle = f->findChild<QLineEdit*>(QStringLiteral("libelle1"));
        ASSERT_TRUE(libelle);
        typeText(libelle, QStringLiteral("Echographie abdominale et compte rendu"));
        // Lets the layout settle after the typing, so that the width measured next is the final
        // one.
        QCoreApplication::processEvents();
        // Compares the text's width in pixels with the room inside the field, less 16 pixels.
        // Checking text() would prove nothing: it returns the whole string even when part of it is
        // out of sight.
        EXPECT_GE(libelle->contentsRect().width() - 16, libelle->fontMetrics().horizontalAdvance(libelle->text()))
            << libelle->width();
        hshot(s, QStringLiteral("Facture_form_lignes_%1").arg(width));
        // The window is closed before the next width opens its own.
        closeWindow();
    }
}

TEST_F(HopitalFacturationScreenTest, APaymentWithBluetoothOffWarnsThenOpensTheInvoice) {
    const int64_t paid = addInvoice("CDF", 5000, 5000, "payee");
    // Dated one day after the paid invoice, so it is card 0 and the paid one card 1.
    const int64_t open = addInvoice("CDF", 100000, 0, "impayee", "2025-03-08");
    auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 2);
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("FACT-%1 · 100000.00 CDF · Reste: 100000.00 · Impayée").arg(open));
    EXPECT_FALSE(s->cardAt(0).buttons.empty());
    EXPECT_TRUE(s->cardAt(1).buttons.empty()) << "paid: a chevron, no Payer";
    EXPECT_EQ(s->cardAt(1).trailing, QStringLiteral("›"));
    (void)paid;
    hshot(s, QStringLiteral("Facturation_list"));

    // The stored paid amount counts, not the card's copy.
    exec("UPDATE factures_patient SET montant_paye = 50000, statut = 'partiel' WHERE id = ?", {open});
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("payer")));
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    EXPECT_EQ(fieldLine(f, QStringLiteral("montant"))->text(), QStringLiteral("100000.00"));
    hshot(s, QStringLiteral("Paiement_form"));
    // Zero is refused and the form stays open, so the next amount is typed into the same form.
    type(QStringLiteral("montant"), QStringLiteral("0"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide"));
    // A comma is accepted as the decimal sign, and 20000,004 is brought to 20000.00, the amount
    // stored below.
    type(QStringLiteral("montant"), QStringLiteral("20000,004"));
    choose(f, QStringLiteral("mode"), QStringLiteral("mpesa"));
    saveForm(s);
    ReceiptViewerScreen* viewer = waitForReceipt();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(anySnackOf(SnackBarKind::Warning));
    // Looks through the recent messages instead of the last one, since another may have followed
    // the warning. The payment is kept whether or not a ticket can be printed.
    bool warned = false;
    for (const auto& snack : SnackBar::recent())
        warned |= snack.text == QStringLiteral("Paiement enregistré - aucune imprimante Bluetooth configurée");
    EXPECT_TRUE(warned);
    EXPECT_DOUBLE_EQ(row("factures_patient", open)["montant_paye"].get<double>(), 70000);
    EXPECT_EQ(count("facture_paiements"), 1);
    const Json payment = sqlite::query(db(), "SELECT * FROM facture_paiements").at(0);
    EXPECT_DOUBLE_EQ(payment["montant"].get<double>(), 20000) << "read to the cent";
    EXPECT_EQ(payment["mode_paiement"], "mpesa");
    EXPECT_FALSE(printer->calls.contains(QStringLiteral("write"))) << "Bluetooth is off";
    hshot(viewer, QStringLiteral("Facture_apercu_payee"));
}

TEST_F(HopitalFacturationScreenTest, AnInvoiceWhosePaymentTheServerRefusedShowsWhyAndCanBePaidAgain) {
    const int64_t invoice = addInvoice("USD", 60, 55, "partiel");
    // A payment of 10 when 60 − 55 = 5 was left to pay, the case the refusal message describes.
    // The invoice's paid amount stays at 55, so the card must go on showing 5.00 to pay.
    const int64_t refused = add("facture_paiements", {{"facture_id", invoice}, {"montant", 10.0}, {"devise", "USD"},
                                                      {"mode_paiement", "cash"}, {"date_paiement", "2025-03-07"}});
    // The refusal is recorded against the payment's row, not the invoice's; the screen has to find
    // its way back through facture_id to show it on the right card.
    SyncKeys(DatabaseService::instance()).markRefused("facture_paiements", refused,
                                                      QStringLiteral("Le montant dépasse le reste à payer (5.00)"));
    // Added last but dated a day earlier, so it must come second: the list goes by invoice date,
    // newest first, and not by the order of creation.
    const int64_t other = addInvoice("USD", 20, 0, "impayee", "2025-03-06");
    for (const auto& [label, size, dark] : {std::tuple{"light", QSize(1200, 800), false},
                                            std::tuple{"dark", QSize(1200, 800), true},
                                            std::tuple{"narrow_light", QSize(420, 800), false},
                                            std::tuple{"narrow_dark", QSize(420, 800), true}}) {
        SCOPED_TRACE(label);
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"), size);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->visibleCount(), 2);
        const CardView mine = s->cardAt(0);
        EXPECT_EQ(mine.refusal, QStringLiteral("Paiement refusé : Le montant dépasse le reste à payer (5.00)"));
        EXPECT_TRUE(mine.subtitle.endsWith(QStringLiteral("Reste: 5.00 · Partielle")));
        // A refused payment does not lock the invoice: with 5.00 left, the card still has its one
        // button to pay.
        ASSERT_EQ(mine.buttons.size(), 1u);
        EXPECT_EQ(mine.buttons[0].label, QStringLiteral("Payer"));
        EXPECT_FALSE(s->cardAt(1).refusal) << "invoice " << other << " has no refused payment";
        hshot(s, QStringLiteral("Facturation_refus_") + QString::fromLatin1(label));
        closeWindow();
    }
}

TEST_F(HopitalFacturationScreenTest, WithAPrinterThePaymentTicketGoesOutSilently) {
    const int64_t open = addInvoice("CDF", 1000, 0, "impayee");
    // Set before the payment is made: with Bluetooth on and a printer address stored, the ticket
    // can be sent without asking or warning the user.
    printer->bluetoothOn = true;
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("payer")));
    // The form is saved untouched, so it pays the proposed 1000 in the default mode. That is why
    // the ticket says cash and the invoice ends as paid.
    saveForm(s);
    ASSERT_TRUE(waitForReceipt());
    // The ticket may be sent after the receipt is already on screen, so the write is waited for
    // before its bytes are read.
    EXPECT_TRUE(waitUntil([&] { return printer->calls.contains(QStringLiteral("write")); }));
    const QByteArray ticket = printer->written.data();
    // The heading breaks between words: 34 characters do not fit the 32 of the line.
    EXPECT_TRUE(ticket.contains("RECU DE PAIEMENT - FACTURE\n"));
    EXPECT_TRUE(ticket.contains("PATIENT\n"));
    EXPECT_FALSE(ticket.contains("FACTURE PATIEN")) << "no word cut";
    // The printer gets è as the single byte E8, not as UTF-8. The literal is split in two because
    // the c and e that follow are hex digits and would otherwise be read as part of the escape.
    EXPECT_TRUE(ticket.contains("Mode: Esp\xE8" "ces"));
    for (const auto& snack : SnackBar::recent())
        EXPECT_NE(snack.text, QStringLiteral("Paiement enregistré - aucune imprimante Bluetooth configurée"));
    EXPECT_EQ(row("factures_patient", open)["statut"], "payee");
}

TEST_F(HopitalFacturationScreenTest, HistoryBandAndInvoicePdf) {
    addInvoice("CDF", 5000, 0, "impayee", "2025-03-02");
    add("factures_patient", {{"patient_id", patient}, {"devise", "USD"}, {"montant_total", 10}, {"montant_patient", 10},
                             {"montant_paye", 10}, {"statut", "payee"}, {"date_facture", "2025-03-01"}});
    auto* s = openScreen<HopitalFacturationScreen>(QStringLiteral("/hopital_facturation"));
    ASSERT_TRUE(s);
    auto* h = qobject_cast<ModuleListScreen*>(s->showHistorique(QDate(2025, 3, 1), QDate(2025, 3, 31)));
    ASSERT_TRUE(h);
    // Amounts in different currencies are never added together: the band gives one sum per
    // currency, 5000 CDF and 10 USD billed, 0 CDF and 10 USD paid.
    EXPECT_EQ(h->findChild<QLabel*>(QStringLiteral("bandeHistorique"))->text(),
              QStringLiteral("2 facture(s) · Facturé : 5000.00 CDF + 10.00 USD · Payé : 0.00 CDF + 10.00 USD"));
    hshot(h, QStringLiteral("Facturation_historique"));

    // The document is put together by hand from the first stored invoice, with one line of 5000
    // that matches its total, so the PDF is checked without going through the screen.
    DocumentFacture doc;
    doc.facture = FacturePatient::fromMap(row("factures_patient", 1));
    doc.patient.nom = QStringLiteral("Kabila");
    FactureLigne l;
    l.libelle = QStringLiteral("Consultation");
    l.montant = 5000;
    doc.lignes = {l};
    const QByteArray pdf = runTask(buildFacturePdfBytes(doc));
    // save() returns false for an empty image as well as for a file that cannot be written, so
    // this one check covers both the rendering of the first page and the saving of its picture.
    EXPECT_TRUE(renderPdfPage(pdf, 0).save(shotsFolder(QStringLiteral("hopital")) + QStringLiteral("/Facture_pdf.png")));
}

} // namespace
} // namespace kesoru::test
