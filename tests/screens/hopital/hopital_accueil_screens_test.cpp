/*
 * Runs the hospital reception screens against a local database and a fake server: selling
 * consultation cards, using a paid card for a consultation, and taking laboratory and imaging
 * requests through to their PDF. The tests typically seed rows, open a screen by its route, act
 * through its form or card buttons, then compare messages, cards and stored rows. Screens load on
 * a worker thread, so cards are read after loading has ended; two tests hold that thread back to
 * observe the loading page. The fixture's patient and doctor ids tie the seeded rows together.
 */
#include "screens/hopital/hopital_screen_fixture.h"

#include "screens/hopital/consultations_screen.h"
#include "screens/hopital/demandes_screen.h"
#include "screens/hopital/fiches_screen.h"
#include "screens/hopital/patient_picker.h"
#include "services/database/sync_keys.h"
#include "services/sync/reconciler.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/pdf_preview.h"
#include "widgets/pdf_viewer_screen.h"
#include "widgets/receipt_viewer_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>

namespace kesoru::test {
namespace {

// Same text form as the stored dates, so it compares directly with a column or a card's subtitle.
QString today() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

// Reception of branch 3: patient Kabila Jean (known to the server) and Mbuyi (not yet), an
// active doctor, an inactive one and a nurse.
class HopitalAccueilScreenTest : public HopitalPrinterScreenTest {
protected:
    void SetUp() override {
        HopitalPrinterScreenTest::SetUp();
        // The last argument is the server's id. Mbuyi is added without one and so stands for a
        // patient that has not been synced.
        patient = add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}, {"numero_dossier", "D-7"}}, "41");
        other = add("patients", {{"nom", "Mbuyi"}});
        doctor = add("hopital_personnel", {{"nom", "Mukendi"}, {"fonction", "medecin"}, {"status", "actif"}}, "61");
        add("hopital_personnel", {{"nom", "Tshala"}, {"fonction", "medecin"}, {"status", "inactif"}}, "62");
        add("hopital_personnel", {{"nom", "Ilunga"}, {"fonction", "infirmier"}, {"status", "actif"}}, "63");
    }
    // Searches the recent messages, because the one wanted may no longer be the last when the
    // check runs.
    static bool snackSaid(const QString& text, SnackBarKind kind) {
        for (const auto& s : SnackBar::recent())
            if (s.text == text && s.kind == kind) return true;
        return false;
    }
    // A missing label reads as an empty string. The callers expect some text, so their checks fail
    // in that case too.
    static QString labelText(QWidget* w, const QString& name) {
        auto* l = w->findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }

    // Local row ids, filled in by SetUp; these are what patient_id columns refer to, not the
    // server ids.
    int64_t patient = 0, other = 0, doctor = 0;
};

TEST_F(HopitalAccueilScreenTest, ACardSaleUsesTheServerPriceWarnsWithoutPrinterAndOpensTheReceipt) {
    // Registered before the screen opens, so the answer is ready whenever the screen asks for its
    // defaults.
    server().reply(QStringLiteral("GET"), QStringLiteral("hopital_fiches.php"),
                   FakeReply::json({{"success", true}, {"data", {{"prix_defaut", 5000}, {"devise_defaut", "USD"}}}}));
    auto* s = openScreen<HopitalFichesScreen>(QStringLiteral("/hopital_fiches"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune fiche vendue"));
    // The defaults arrive some time after opening. The form is opened only once USD is there,
    // since its prefilled amount and currency are checked next.
    EXPECT_TRUE(waitUntil([&] { return s->defauts().devise == QLatin1String("USD"); }));
    settle(s);
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    EXPECT_EQ(fieldLine(f, QStringLiteral("montant"))->text(), QStringLiteral("5000.00"));
    EXPECT_EQ(fieldChoice(f, QStringLiteral("devise"))->currentData().toString(), QStringLiteral("USD"));

    // The amount still holds the valid 5000.00 here, so the missing patient is the sole reason for
    // the refusal.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Choisissez un patient"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // Typed in lower case against the file number D-7: the search covers that number and ignores
    // case.
    typeText(fieldLine(f, QStringLiteral("recherche")), QStringLiteral("d-7"));
    pick(f, QStringLiteral("Kabila Jean"));
    hshot(s, QStringLiteral("Fiches_vente"));
    type(QStringLiteral("montant"), QStringLiteral("abc"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide"));

    // A failing insert: red, the sheet idle again, nothing printed.
    failOn("INSERT", "fiches_consultation");
    // A decimal comma is accepted: "12,5" is stored as 12.5 and shown as 12.50.
    type(QStringLiteral("montant"), QStringLiteral("12,5"));
    saveForm(s);
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : ")));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // The sheet must survive the failure with its button enabled, because the second attempt below
    // saves this same form.
    ASSERT_TRUE(formWindow());
    EXPECT_TRUE(saveButtonOf(formWindow())->isEnabled());
    EXPECT_FALSE(printer->calls.contains(QStringLiteral("write")));
    // The trigger would make the next insert fail as well, so it goes before the retry.
    db().exec("DROP TRIGGER fail_fiches_consultation_INSERT");

    // Nothing is typed again: the stored 12.5 shows that the failed save kept the entries.
    saveForm(s);
    ReceiptViewerScreen* viewer = waitForReceipt();
    ASSERT_TRUE(viewer);
    // The failed insert left no row behind, so this sale gets id 1 and the number FICHE-1.
    const Json stored = row("fiches_consultation", 1);
    EXPECT_DOUBLE_EQ(stored["montant"].get<double>(), 12.5);
    EXPECT_EQ(stored["devise"], "USD");
    EXPECT_EQ(stored["date_achat"], today().toStdString());
    EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Fiche FICHE-1"));
    // The sale goes through without a printer; its absence is reported as a warning, not an error.
    EXPECT_TRUE(snackSaid(QStringLiteral("Fiche vendue - aucune imprimante Bluetooth configurée"), SnackBarKind::Warning));
    EXPECT_EQ(labelText(viewer, QStringLiteral("valeur:N° fiche:")), QStringLiteral("FICHE-1"));
    EXPECT_TRUE(viewer->findChild<QLabel*>(QStringLiteral("enAttenteSync")));
    hshot(viewer, QStringLiteral("Fiche_recu"));
    // Closing the receipt uncovers the list, which must have picked up the new card by itself.
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("FICHE-1 · 12.50 USD · En attente de consultation"));
    EXPECT_TRUE(s->cardAt(0).pendingSync);
    hshot(s, QStringLiteral("Fiches_list"));

    // The period runs from yesterday to today, so the sale just made falls inside it.
    auto* h = qobject_cast<ModuleListScreen*>(s->showHistorique(QDate::currentDate().addDays(-1), QDate::currentDate()));
    ASSERT_TRUE(h);
    EXPECT_EQ(labelText(h, QStringLiteral("bandeHistorique")), QStringLiteral("1 fiche(s) · Total : 12.50 USD"));
    hshot(h, QStringLiteral("Fiches_historique"));
}

// The list measures one card per shape: a card the server refused, or one in conflict, carries a
// mark under its texts and is measured as such, beside cards without one.
TEST_F(HopitalAccueilScreenTest, ACardWithASyncMarkShowsAtItsOwnHeightBesideCardsWithout) {
    const auto fiche = [&](const char* date) {
        return add("fiches_consultation", {{"patient_id", patient}, {"montant", 5000}, {"statut", "payee"}, {"date_achat", date}});
    };
    // By date the two marked cards lie between two plain ones, so a height wrongly taken from a
    // neighbour would show.
    const int64_t before = fiche("2025-03-05");
    const int64_t refused = fiche("2025-03-06");
    const int64_t inConflict = fiche("2025-03-07");
    const int64_t after = fiche("2025-03-08");
    const SyncKeys keys(DatabaseService::instance());
    // The marks are set before the screen opens, so its first load already sees them.
    keys.markRefused("fiches_consultation", refused, QStringLiteral("Fiche refusée par le serveur"));
    keys.markAttempt("fiches_consultation", inConflict, Clock::now().toIso());
    keys.markOutcomeUnknown("fiches_consultation", inConflict);
    keys.markConflict("fiches_consultation", inConflict, sync::conflictMessage());

    auto* s = openScreen<HopitalFichesScreen>(QStringLiteral("/hopital_fiches"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->visibleCount(), 4);
    settle(s);
    // Keyed by row id, because the list's order is not the order of insertion.
    std::map<int64_t, int> shown;
    std::map<int64_t, CardView> cards;
    for (int i = 0; i < s->visibleCount(); ++i) {
        const int64_t id = *s->visibleRow(i).id;
        const QModelIndex index = s->view()->model()->index(i, 0);
        cards[id] = s->cardAt(i);
        // The height computed for this very card is the reference. Both the model's role and the
        // row as laid out must agree with it; a height reused from a card of another shape would
        // differ.
        const int own = CardViewDelegate::heightOf(cards[id]);
        EXPECT_EQ(index.data(CardListModel::HeightRole).toInt(), own) << "fiche " << id;
        EXPECT_EQ(s->view()->visualRect(index).height(), own) << "fiche " << id;
        shown[id] = own;
    }
    // Makes sure the marks reached the cards, so that a failure in the comparisons below points at
    // the measuring and not at the loading.
    ASSERT_TRUE(cards[refused].refusal);
    ASSERT_TRUE(cards[inConflict].conflict);
    // Two cards of the same shape must share one height, even with taller ones between them.
    EXPECT_EQ(shown[before], shown[after]);
    EXPECT_GT(shown[refused], shown[before]);
    EXPECT_GT(shown[inConflict], shown[before]);
}

// A click aimed at the amount right after picking the patient must land on the amount: the form
// below the picker never moves up. The rows are the kit's, elided, without a sideways scroll.
// The cards and their patients' names are read on a worker thread, the loading page shown
// meanwhile; a read that fails shows its error.
TEST_F(HopitalAccueilScreenTest, TheCardsAreReadOnAWorkerThread) {
    add("fiches_consultation", {{"patient_id", patient}, {"montant", 5000}, {"statut", "payee"}, {"date_achat", "2025-03-07"}});
    {
        // The inner block ends the gate's life before the second half, which needs the worker to
        // run freely.
        WorkerGate gate;
        auto* s = openHeld<HopitalFichesScreen>(*this, QStringLiteral("/hopital_fiches"));
        ASSERT_TRUE(s);
        // Gives the event loop 20 ms to deliver a result; with the worker held none can come, so
        // the page must still be loading.
        QTest::qWait(20);
        EXPECT_TRUE(s->isLoading());
        // Has to come before the wait: loading cannot end while the worker is held.
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        ASSERT_EQ(s->visibleCount(), 1);
        EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Kabila Jean"));
        settle(s);
        closeWindow();
    }
    // With its table gone the next read is bound to fail, which brings up the error page.
    db().exec("DROP TABLE fiches_consultation");
    auto* s = openScreen<HopitalFichesScreen>(QStringLiteral("/hopital_fiches"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(waitUntil([&] { return s->isErrorShown(); }));
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
}

// Newest purchase first, the later sale first within a day; a card whose patient is not among the
// branch's shows "Patient". The history of a period reads the cards the list holds, again after a
// reload brought one more.
TEST_F(HopitalAccueilScreenTest, TheCardsComeNewestFirstAndTheHistoryReadsThoseTheListHolds) {
    const auto fiche = [&](int64_t who, const char* date) {
        return add("fiches_consultation", {{"patient_id", who}, {"montant", 5000}, {"statut", "payee"}, {"date_achat", date}});
    };
    const int64_t older = fiche(patient, "2025-03-05");
    const int64_t sameDay = fiche(patient, "2025-03-07");
    const int64_t sameDayLater = fiche(other, "2025-03-07");
    // The sum of both ids plus 100 is larger than either, so it matches no seeded patient: with
    // ids 1 and 2 it would be 103.
    const int64_t orphan = fiche(patient + other + 100, "2025-03-06");

    auto* s = openScreen<HopitalFichesScreen>(QStringLiteral("/hopital_fiches"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    const std::vector<std::pair<int64_t, QString>> expected = {
        {sameDayLater, QStringLiteral("Mbuyi")},
        {sameDay, QStringLiteral("Kabila Jean")},
        {orphan, QStringLiteral("Patient")},
        {older, QStringLiteral("Kabila Jean")},
    };
    // Fatal on purpose: the loop indexes expected by visible row, and an extra card would read
    // past its end.
    ASSERT_EQ(s->visibleCount(), int(expected.size()));
    for (int i = 0; i < s->visibleCount(); ++i) {
        SCOPED_TRACE(i);
        // The ids are compared as well as the titles, since two of the cards share the name Kabila
        // Jean.
        EXPECT_EQ(s->visibleRow(i).id, expected[size_t(i)].first);
        EXPECT_EQ(s->cardAt(i).title, expected[size_t(i)].second);
        EXPECT_EQ(s->cardAt(i).subtitle,
                  QStringLiteral("FICHE-%1 · 5000.00 CDF · En attente de consultation").arg(expected[size_t(i)].first));
    }

    // Opens the history, copies its band and pops it again, so the list is back on top for the
    // next call. No history page gives an empty text.
    const auto band = [&] {
        QWidget* h = s->showHistorique(QDate(2025, 3, 6), QDate(2025, 3, 7));
        const QString text = h ? labelText(h, QStringLiteral("bandeHistorique")) : QString();
        navigator()->pop();
        return text;
    };
    // Both ends of the period count: two cards of the 7th and one of the 6th make 3 x 5000 =
    // 15000. The card of the 5th stays out.
    EXPECT_EQ(band(), QStringLiteral("3 fiche(s) · Total : 15000.00 CDF"));
    fiche(other, "2025-03-06");
    s->reload();
    // The count is part of the wait, so the four cards of the earlier load cannot satisfy it.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() == 5; }));
    settle(s);
    // The added card of the 6th falls in the period: 4 x 5000 = 20000.
    EXPECT_EQ(band(), QStringLiteral("4 fiche(s) · Total : 20000.00 CDF"));
}

// The laboratory's and imaging's requests and their patients' names are read on a worker thread
// too, the loading page shown meanwhile.
TEST_F(HopitalAccueilScreenTest, TheRequestsAreReadOnAWorkerThread) {
    add("analyses_labo", {{"patient_id", patient}, {"type_analyse", "NFS"}, {"date_demande", "2025-03-07"}});
    add("examens_imagerie", {{"patient_id", patient}, {"type_examen", "Radio thorax"}, {"date_demande", "2025-03-07"}});
    // Both rows exist during both passes, so finding exactly one card also shows that each route
    // reads its own kind of request.
    for (const auto& [route, title] : {std::pair{"/hopital_laboratoire", "NFS"}, std::pair{"/hopital_imagerie", "Radio thorax"}}) {
        SCOPED_TRACE(route);
        // A new gate for each route, so the second screen's read is held as well.
        WorkerGate gate;
        auto* s = openHeld<HopitalDemandesScreen>(*this, QString::fromLatin1(route));
        ASSERT_TRUE(s);
        QTest::qWait(20);
        EXPECT_TRUE(s->isLoading());
        // No card may appear before the read is finished.
        EXPECT_EQ(s->visibleCount(), 0);
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        ASSERT_EQ(s->visibleCount(), 1);
        EXPECT_EQ(s->cardAt(0).title, QString::fromLatin1(title));
        // The name comes from the patients table, so it must have been read by the time loading
        // ends.
        EXPECT_TRUE(s->cardAt(0).subtitle.contains(QStringLiteral("Kabila Jean"))) << s->cardAt(0).subtitle.toStdString();
        settle(s);
        closeWindow();
    }
}

TEST_F(HopitalAccueilScreenTest, PickingAPatientMovesNothingBelowThePicker) {
    // A name far too long for a narrow row, to put the eliding to the test.
    add("patients", {{"nom", "Tshibangu-Kalala Mwamba Nzuzi"}, {"prenom", "Marie-Thérèse Bernadette"},
                     {"numero_dossier", "D-2025-000123"}});
    // One wide and one narrow window, as the form may be laid out differently in each.
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        auto* s = openScreen<HopitalFichesScreen>(QStringLiteral("/hopital_fiches"), QSize(width, 820));
        ASSERT_TRUE(s);
        click(s->addButton());
        QWidget* f = formWindow();
        ASSERT_TRUE(f);
        QWidget* montant = fieldLine(f, QStringLiteral("montant"));
        QWidget* save = saveButtonOf(f);
        // Measured relative to the form, so the window's place on the screen has no influence.
        const auto top = [&](QWidget* w) { return w->mapTo(f, QPoint(0, 0)).y(); };
        // Lets pending layout work finish; positions taken earlier could still change.
        QCoreApplication::processEvents();
        const int montantAvant = top(montant);
        const int saveAvant = top(save);
        auto* picker = f->findChild<PatientPicker*>();
        ASSERT_TRUE(picker);
        // The long name must be cut to fit rather than make the list scroll sideways.
        EXPECT_FALSE(picker->list()->horizontalScrollBar()->isVisible());
        hshot(s, QStringLiteral("Fiches_vente_liste_%1").arg(width));

        pick(f, QStringLiteral("Kabila Jean"));
        QCoreApplication::processEvents();
        // Moving down is allowed, moving up is not. From a start at 300, a top of 310 passes and
        // 290 fails, because a click aimed at the amount could then land on what follows it.
        EXPECT_GE(top(montant), montantAvant) << "the amount did not move up";
        EXPECT_GE(top(save), saveAvant) << "the button did not come under the pointer";
        hshot(s, QStringLiteral("Fiches_vente_choisi_%1").arg(width));
        picker->clear();
        QCoreApplication::processEvents();
        // Clearing the choice must restore the exact position, so here equality is required.
        EXPECT_EQ(top(montant), montantAvant);
        closeWindow();
    }
}

TEST_F(HopitalAccueilScreenTest, AConsultationTakesAPaidSyncedCardAndOpensItsSheet) {
    // No server id is given, which is what keeps this card from being offered later.
    add("fiches_consultation", {{"patient_id", other}, {"montant", 5000}, {"date_achat", "2025-03-07"}}); // offline
    const int64_t card = add("fiches_consultation", {{"patient_id", patient}, {"montant", 5000}, {"statut", "payee"},
                                                     {"date_achat", "2025-03-07"}},
                             "71");
    auto* s = openScreen<HopitalConsultationsScreen>(QStringLiteral("/hopital_consultations"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune consultation"));
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    QComboBox* medecins = fieldChoice(f, QStringLiteral("medecin"));
    // The two entries are the "not assigned" line and Mukendi. Tshala is inactive and Ilunga is a
    // nurse, so neither is listed.
    ASSERT_EQ(medecins->count(), 2) << "only the active doctor";
    EXPECT_EQ(medecins->itemText(0), QStringLiteral("-- Non assigné --"));

    // Mbuyi's one card is the unsynced one, so the notice that there is no card must appear.
    pick(f, QStringLiteral("Mbuyi"));
    auto* aucune = f->findChild<QLabel*>(QStringLiteral("aucuneFiche"));
    ASSERT_TRUE(aucune);
    EXPECT_TRUE(aucune->isVisible()) << "a card sold offline is not offered";
    f->findChild<PatientPicker*>()->clear();
    pick(f, QStringLiteral("Kabila Jean"));
    EXPECT_FALSE(aucune->isVisible());
    QComboBox* fiches = fieldChoice(f, QStringLiteral("fiche"));
    // Entry 0 is not a card; the paid card comes at index 1. Saving without moving off entry 0 is
    // refused just below.
    ASSERT_EQ(fiches->count(), 2);
    EXPECT_EQ(fiches->itemText(1), QStringLiteral("FICHE-%1 - 5000.00 CDF").arg(card));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Choisissez une fiche de consultation payée pour ce patient"));
    // The entry is chosen by the card's id, not by its visible text.
    choose(f, QStringLiteral("fiche"), QString::number(card));
    type(QStringLiteral("motif"), QStringLiteral("Fièvre"));
    type(QStringLiteral("poids"), QStringLiteral("70,5"));
    type(QStringLiteral("tension"), QStringLiteral("12/8"));
    hshot(s, QStringLiteral("Consultation_form"));

    // Consumed behind the form: refused in orange, the card list read again.
    db().exec("UPDATE fiches_consultation SET statut = 'utilisee' WHERE id = " + std::to_string(card));
    // The form still has the card selected from before the update, so the save must check the
    // card's state again instead of relying on the list.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Cette fiche de consultation n'est plus disponible"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // The refusal must leave no consultation behind.
    EXPECT_EQ(count("consultations"), 0);
    EXPECT_TRUE(aucune->isVisible());

    // Setting the card back to paid does not refresh the open form. Clearing and picking the
    // patient again makes it read the cards anew.
    db().exec("UPDATE fiches_consultation SET statut = 'payee' WHERE id = " + std::to_string(card));
    f->findChild<PatientPicker*>()->clear();
    pick(f, QStringLiteral("Kabila Jean"));
    choose(f, QStringLiteral("fiche"), QString::number(card));
    // Reason, weight and blood pressure are not typed again; the values found below show that the
    // refusal kept them.
    saveForm(s);
    ReceiptViewerScreen* viewer = waitForReceipt();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Consultation"));
    // The consultation is not synced yet, so a placeholder stands where its number would be.
    EXPECT_EQ(labelText(viewer, QStringLiteral("valeur:N° consultation:")), QStringLiteral("(provisoire)"));
    EXPECT_EQ(labelText(viewer, QStringLiteral("valeur:Médecin:")), QStringLiteral("Non assigné"));
    // The weight keeps its comma as typed, unlike amounts, which are shown with a point and two
    // decimals.
    EXPECT_TRUE(labelText(viewer, QStringLiteral("signesVitaux")).contains(QStringLiteral("Poids: 70,5 kg")));
    EXPECT_TRUE(viewer->findChild<QLabel*>(QStringLiteral("enAttenteSync")));
    hshot(viewer, QStringLiteral("Consultation_fiche"));
    const Json c = row("consultations", 1);
    // Leaving the doctor on "-- Non assigné --" is stored as null, not as 0 or an empty text.
    EXPECT_TRUE(c["medecin_id"].is_null());
    EXPECT_EQ(c["motif"], "Fièvre");
    // Saving the consultation also uses up the card, so it cannot serve a second time.
    EXPECT_EQ(row("fiches_consultation", card)["statut"], "utilisee");
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("En attente de synchronisation · ") + today() + QStringLiteral(" · Fièvre"));
    hshot(s, QStringLiteral("Consultations_list"));
}

TEST_F(HopitalAccueilScreenTest, LaboratoryAndImagingStepsThenTheValidatedDocument) {
    // One pass of the test per kind of request. The steps are the button labels in the order the
    // card must offer them.
    struct Case {
        const char* route;
        const char* title;
        const char* empty;
        std::vector<const char*> steps;
        const char* pdfTitle;
    };
    const Case cases[] = {
        {"/hopital_laboratoire", "Laboratoire", "Aucune analyse", {"Prélever", "Résultat", "Valider"},
         "RÉSULTAT D'ANALYSE N° En attente"},
        {"/hopital_imagerie", "Imagerie", "Aucun examen", {"Rapport", "Valider"}, "RAPPORT D'IMAGERIE N° En attente"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        auto* s = openScreen<HopitalDemandesScreen>(QString::fromLatin1(c.route));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->emptyTextShown(), QString::fromUtf8(c.empty));
        click(s->addButton());
        QWidget* f = formWindow();
        ASSERT_TRUE(f);
        pick(f, QStringLiteral("Kabila Jean"));
        // Only the patient is filled in, so the save stops at the missing type; the expected
        // message depends on the kind of request.
        saveForm(s);
        EXPECT_EQ(lastSnack(), hopital::vocabulaire(s->type()).typeRequis);
        type(QStringLiteral("type"), QStringLiteral("NFS"));
        type(QStringLiteral("montant"), QStringLiteral("12,5"));
        saveForm(s);
        // A successful save closes the form without opening a document.
        EXPECT_FALSE(formWindow());
        EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
        settle(s);
        EXPECT_EQ(s->cardAt(0).amount, QStringLiteral("12.50 CDF"));
        EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("En attente · Kabila Jean · ") + today());
        for (const char* step : c.steps) {
            SCOPED_TRACE(step);
            // A card offers one button at a time, the next step. For the laboratory that is
            // Prélever, then Résultat, then Valider.
            ASSERT_EQ(s->cardAt(0).buttons.size(), 1u);
            EXPECT_EQ(s->cardAt(0).buttons[0].label, QString::fromUtf8(step));
            ASSERT_TRUE(s->triggerAction(0, QStringLiteral("etape")));
            // A step that needs a text opens a sheet, another acts at once. Both are accepted
            // here; the rows read at the end prove that the text was entered.
            if (QWidget* sheet = formWindow()) {
                auto* texte = qobject_cast<QPlainTextEdit*>(recordForm(sheet)->editor(QStringLiteral("texte")));
                ASSERT_TRUE(texte);
                EXPECT_TRUE(texte->toPlainText().isEmpty());
                // The spaces around the word must be trimmed: the stored value is checked as
                // "Normal".
                QTest::keyClicks(texte, QStringLiteral("  Normal  "));
                if (std::string(step) == "Rapport") hshot(s, QStringLiteral("Imagerie_rapport"));
                saveForm(s);
                EXPECT_FALSE(formWindow());
            }
            // The next pass reads the card's button, so the list must first have caught up with
            // the new state.
            settle(s);
        }
        // Once validated, the request has no step left and offers its PDF instead.
        ASSERT_EQ(s->cardAt(0).buttons.size(), 1u);
        EXPECT_EQ(s->cardAt(0).buttons[0].label, QStringLiteral("PDF"));
        hshot(s, QString::fromUtf8(c.title) + QStringLiteral("_list"));
        ASSERT_TRUE(s->triggerAction(0, QStringLiteral("pdf")));
        PdfViewerScreen* pdf = waitForPdf();
        ASSERT_TRUE(pdf);
        // Without a server number the title carries "En attente" in its place, after a word that
        // depends on the kind of request.
        EXPECT_EQ(pdf->titleBar()->title(),
                  (s->type() == hopital::TypeDemande::Analyse ? QStringLiteral("Analyse ") : QStringLiteral("Examen ")) +
                      QStringLiteral("En attente"));
        hshot(pdf, QString::fromUtf8(c.title) + QStringLiteral("_pdf"));
        // Leaves the viewer before the next route is opened.
        navigator()->pop();
        settle(s);
    }
    // The two kinds live in separate tables, so the single request made in each has id 1.
    const Json a = row("analyses_labo", 1);
    EXPECT_EQ(a["statut"], "valide");
    EXPECT_EQ(a["resultat"], "Normal");
    EXPECT_EQ(a["date_resultat"], today().toStdString());
    const Json e = row("examens_imagerie", 1);
    EXPECT_EQ(e["statut"], "valide");
    EXPECT_EQ(e["rapport"], "Normal");
}

} // namespace
} // namespace kesoru::test
