/*
 * Drives the hospital's registry screens (patients, staff, services, rooms, beds) through their
 * real widgets and then checks both what is shown and what is written to the local database. Rules
 * common to all five run as one parameterised suite over kScreens; the palette, the period
 * chooser, the PDF viewer and each screen's own forms and cards have tests of their own. A typical
 * test inserts rows, opens a route, acts through a form, menu or chip, then reads the row back.
 * Tests that look at pending_action mostly call serverAway() first, so that a background push
 * can't clear the mark before it is read.
 */
#include "screens/hopital/hopital_screen_fixture.h"

#include "screens/hopital/chambres_screen.h"
#include "screens/hopital/hopital_frame.h"
#include "screens/hopital/lits_screen.h"
#include "screens/hopital/patients_screen.h"
#include "screens/hopital/personnel_screen.h"
#include "screens/hopital/services_screen.h"
#include "screens/sector/document_output.h"
#include "services/sync/sectors/hospital_registry_sync.h"
#include "support/run_task.h"
#include "support/worker_gate.h"
#include "utils/pdf_layout.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/pdf_preview.h"
#include "widgets/pdf_viewer_screen.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace kesoru::test {
namespace {

// ---- the five screens -------------------------------------------------------------------------

struct Screen {
    // Also the last part of the test's name and the start of the screenshot files, so it may hold
    // only letters, digits and underscores.
    const char* name;
    const char* route;
    const char* table;
    // The single row inserted before the screen opens; seed() adds what it depends on.
    Json seed;
    const char* title;   // the seed's card
    const char* empty;   // the empty table's text
    bool patientsFlag;   // managed through manage_hopital_patients
};

// The bed's seed points at room 1 and so counts on seed() having just inserted the first room of
// an empty table.
const Screen kScreens[] = {
    {"Patients", "/hopital_patients", "patients", {{"nom", "Kabila"}}, "Kabila", "Aucun patient", true},
    {"Personnel", "/hopital_personnel", "hopital_personnel", {{"nom", "Mukendi"}}, "Mukendi", "Aucun membre du personnel", false},
    {"Services", "/hopital_services", "hopital_services", {{"nom", "Chirurgie"}}, "Chirurgie", "Aucun service", false},
    {"Chambres", "/hopital_chambres", "hopital_chambres", {{"numero", "12"}}, "Chambre 12", "Aucune chambre", false},
    {"Lits", "/hopital_lits", "hopital_lits", {{"numero", "3"}, {"chambre_id", 1}}, "Lit 3", "Aucun lit", false},
};

// Each TEST_P below runs once for each entry of kScreens. Whatever differs between the screens
// belongs in that table, so that a new screen needs a row there and not a new test.
class HopitalRouteTest : public HopitalScreenTest, public ::testing::WithParamInterface<Screen> {
protected:
    ModuleListScreen* openIt(QSize size = QSize(1200, 800)) {
        return openScreen<ModuleListScreen>(QString::fromLatin1(GetParam().route), size);
    }
    void seed() {
        // A bed needs its room to exist first. Other screens get only their own row, which is why
        // the tests can expect exactly one card.
        if (QString::fromLatin1(GetParam().route) == QLatin1String("/hopital_lits")) add("hopital_chambres", {{"numero", "12"}});
        add(GetParam().table, GetParam().seed);
    }
};

// The three users separate role from flag. A company admin manages everywhere without the flag, a
// viewer with manage_hopital_patients manages the patients but none of the other four lists, and a
// manager without it manages nothing. The screen is opened afresh for each user, after the session
// has been changed.
TEST_P(HopitalRouteTest, WhoManagesAndWhatReadOnlyLeaves) {
    seed();
    const struct {
        const char* access;
        bool flag;
        bool manages;
    } users[] = {
        {"company_admin", false, true},
        {"viewer", true, GetParam().patientsFlag},
        {"manager", false, false},
    };
    for (const auto& u : users) {
        SCOPED_TRACE(u.access);
        hospitalAs(QString::fromLatin1(u.access), 3, u.flag);
        ModuleListScreen* s = openIt();
        ASSERT_TRUE(s);
        ASSERT_EQ(s->visibleCount(), 1);
        EXPECT_EQ(s->cardAt(0).title, QString::fromLatin1(GetParam().title));
        EXPECT_EQ(s->addButton()->isVisible(), u.manages);
        // Both sides are negated: a user who may manage must find some actions on the card, and
        // one who may not must find none. Adding and the card's menu are thus held to the same
        // right.
        EXPECT_EQ(s->actionIds(0).isEmpty(), !u.manages) << s->actionIds(0).join(',').toStdString();
        EXPECT_TRUE(s->refreshButton()->isEnabled());
        closeWindow();
    }
    // No stored user: read-only, the list still loads.
    prefs().remove(session_keys::userObject);
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->visibleCount(), 1);
    EXPECT_FALSE(s->addButton()->isVisible());
}

TEST_P(HopitalRouteTest, NoBranchGivesTheSessionMessageAndStillSynchronises) {
    hospitalAs(QStringLiteral("company_admin"), std::nullopt);
    // hospitalAs() without a branch doesn't write the sector, so it is set here; the branch is
    // then the only thing the session lacks.
    prefs().setInt(session_keys::currentSecteurId, 13);
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_TRUE(s->retryButton()->isVisible());
    // The full synchronisation was asked for: more than the reachability probe reached the server.
    EXPECT_TRUE(waitUntil([&] {
        for (const RecordedRequest& r : server().requests())
            if (r.endpoint != QLatin1String("ping.php")) return !SyncService::isSyncInProgress();
        return false;
    }));

    // The session is repaired and the row inserted before the retry button is pressed, so the same
    // screen has to read the branch again and not reuse what it found when it opened.
    hospitalAs(QStringLiteral("company_admin"));
    seed();
    click(s->retryButton());
    EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    EXPECT_FALSE(s->isErrorShown());
    EXPECT_EQ(s->visibleCount(), 1);
}

TEST_P(HopitalRouteTest, EmptyTableAndFailedRead) {
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QString::fromUtf8(GetParam().empty));
    // The first screen is closed before its table is dropped, so that only the screen opened next
    // meets the failure.
    closeWindow();
    db().exec(std::string("DROP TABLE ") + GetParam().table);
    s = openIt();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    // Only the beginning is fixed; the database's own message follows it.
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
}

// Takes pictures of the list and of its form in three looks. The preference is written before the
// screen opens, and each look starts from a closed window. If no form opens, its picture is simply
// left out.
TEST_P(HopitalRouteTest, Screenshots) {
    seed();
    for (const auto& [label, size, dark] : {std::tuple{"dark", QSize(1200, 800), true}, std::tuple{"light", QSize(1200, 800), false},
                                            std::tuple{"narrow", QSize(420, 800), true}}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        ModuleListScreen* s = openIt(size);
        ASSERT_TRUE(s);
        hshot(s, QString::fromLatin1(GetParam().name) + QLatin1Char('_') + QString::fromLatin1(label));
        click(s->addButton());
        if (RecordFormSheet::openForm()) hshot(s, QString::fromLatin1(GetParam().name) + QStringLiteral("_form_") + QString::fromLatin1(label));
        closeWindow();
    }
}

// The name function replaces the index in each test's name, giving for example
// FiveScreens/HopitalRouteTest.Screenshots/Lits.
INSTANTIATE_TEST_SUITE_P(FiveScreens, HopitalRouteTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the frame ----------------------------------------------------------------------------------

TEST_F(HopitalScreenTest, PaletteByWidthAndPreference) {
    const struct {
        int width;
        std::optional<bool> stored;
        bool desktop;
        bool dark;
    } cases[] = {{900, std::nullopt, true, true}, {900, false, true, false}, {899, std::nullopt, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        if (c.stored) prefs().setBool(QStringLiteral("dashboard_dark_mode"), *c.stored);
        else prefs().remove(QStringLiteral("dashboard_dark_mode"));
        auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"), QSize(c.width, 700));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->isDesktopLayout(), c.desktop);
        EXPECT_EQ(s->usesDarkPalette(), c.dark);
        closeWindow();
    }
}

TEST_F(HopitalScreenTest, ClosingDuringTheLoadRaisesNothing) {
    for (int i = 0; i < 50; ++i) add("patients", {{"nom", "P" + std::to_string(i)}});
    // Opens without waiting for the list, so that the window closes while the fifty patients are
    // still being loaded.
    openRoute(QStringLiteral("/hopital_patients"));
    closeWindow();
    // Time for a late result or an error to arrive. The check after it wants no message at all, of
    // whatever kind.
    QTest::qWait(300);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    // The screen's whole synchronisation (every family, then the fifty patients) runs to its end
    // on its own: about 2 s alone, several times that among the suite's other binaries.
    EXPECT_TRUE(waitUntil([] { return !SyncService::isSyncInProgress(); }, std::chrono::seconds(20)));
}

TEST_F(HopitalScreenTest, ThePeriodChooserAnswersNoneWhenCancelled) {
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    // Two levels of optional: the outer one says whether the answer came, the inner one whether a
    // period was chosen. A single level couldn't tell "cancelled" from "not answered yet".
    std::optional<std::optional<std::pair<QDate, QDate>>> picked;
    s->run(hopital_frame::pickPeriode(s), QString(), [&](std::optional<std::pair<QDate, QDate>> r) { picked = r; });
    ASSERT_TRUE(waitUntil([] { return DateRangeDialog::openDialog() != nullptr; }));
    DateRangeDialog::openDialog()->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    EXPECT_FALSE(picked->has_value()) << "cancelled";
}

TEST_F(HopitalScreenTest, PdfViewerShowsTheDocumentUnderItsTitle) {
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    QByteArray pdf;
    {
        // A one-page document built on the spot, so the viewer is tested without depending on any
        // report's layout.
        PdfCanvas canvas;
        PdfFlow flow(canvas, 400);
        flow.text(QStringLiteral("Fiche"), QFont());
        pdf = flow.renderRoll(420, 10);
    }
    PdfViewerScreen* v = DocumentOutput::showPdf(s, pdf, QStringLiteral("fiche_1.pdf"), QStringLiteral("Fiche FICHE-1"));
    ASSERT_TRUE(v);
    EXPECT_EQ(navigator()->currentPage(), v);
    EXPECT_EQ(v->titleBar()->title(), QStringLiteral("Fiche FICHE-1"));
    EXPECT_EQ(v->preview()->shareName(), QStringLiteral("fiche_1.pdf"));
    // The page count is waited for and not read at once, since the preview may still be opening
    // the document when the viewer appears.
    EXPECT_TRUE(waitUntil([&] { return v->preview()->pageCount() == 1; }));
    // The leading button must bring back the very screen the viewer was opened from, not a new
    // one.
    click(v->titleBar()->leadingButton());
    EXPECT_TRUE(waitUntil([&] { return navigator()->currentPage() == s; }));
}

// ---- patients -----------------------------------------------------------------------------------

TEST_F(HopitalScreenTest, PatientsSearchCardsAndForm) {
    // Four patients for four kinds of card: pushed with a file number, not yet pushed, without a
    // family name, and with a name that looks like markup.
    add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}, {"numero_dossier", "D-0042"}, {"telephone", "0899"}}, "812");
    add("patients", {{"nom", "Mbuyi"}, {"telephone", "0812345"}});
    add("patients", {{"nom", ""}, {"prenom", "Anonyme"}});
    add("patients", {{"nom", "<b>Jean</b>"}});
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 4);
    const int kabila = rowOf(s, QStringLiteral("Kabila Jean"));
    ASSERT_GE(kabila, 0);
    EXPECT_EQ(s->cardAt(kabila).subtitle, QStringLiteral("D-0042 · 0899"));
    EXPECT_FALSE(s->cardAt(kabila).pendingSync);
    EXPECT_EQ(s->cardAt(kabila).avatar, QStringLiteral("K"));
    const int mbuyi = rowOf(s, QStringLiteral("Mbuyi"));
    // A patient who has not been pushed has no file number, so the waiting text takes its place
    // before the telephone.
    EXPECT_EQ(s->cardAt(mbuyi).subtitle, QStringLiteral("En attente de synchronisation · 0812345"));
    EXPECT_TRUE(s->cardAt(mbuyi).pendingSync);
    // The avatar comes from the family name alone: this patient's is empty, so "?" appears
    // although his first name is used as the card's title.
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("Anonyme"))).avatar, QStringLiteral("?"));
    // Record text is shown as typed, never read as markup.
    EXPECT_GE(rowOf(s, QStringLiteral("<b>Jean</b>")), 0);

    // "d-00" finds D-0042 whatever the case, and "0812" finds a telephone. "zzz" finds nobody and
    // must stay last, because the empty text checked after the loop is the one it leaves behind.
    const struct {
        const char* typed;
        QStringList found;
    } searches[] = {{"d-00", {QStringLiteral("Kabila Jean")}},
                    {"0812", {QStringLiteral("Mbuyi")}},
                    {"zzz", {}}};
    for (const auto& q : searches) {
        s->searchField()->clear();
        typeText(s->searchField(), QString::fromLatin1(q.typed));
        EXPECT_EQ(titles(s), q.found) << q.typed;
    }
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun résultat"));
    s->searchField()->clear();

    // A name of blanks is refused in orange and nothing is written.
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    EXPECT_EQ(fieldChoice(f, QStringLiteral("sexe"))->currentText(), QStringLiteral("-- Non précisé --"));
    EXPECT_EQ(fieldLine(f, QStringLiteral("date_naissance"))->text(), QStringLiteral("Non définie"));
    type(QStringLiteral("nom"), QStringLiteral("   "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le nom du patient est requis"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_EQ(count("patients"), 4);
    // A refused save leaves the form open, and the rest of the test goes on filling that same
    // form.
    ASSERT_TRUE(formWindow());

    // The birth picker spans 1900-01-01 to today, on 1 January thirty years back at first.
    click(fieldLine(f, QStringLiteral("date_naissance")));
    ASSERT_TRUE(waitUntil([] { return DatePickerDialog::openDialog() != nullptr; }));
    QCalendarWidget* cal = DatePickerDialog::openDialog()->calendar();
    EXPECT_EQ(cal->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(cal->maximumDate(), sector::aujourdhui());
    // Both bounds depend on the current day. In 2030, for instance, the picker would open on 1
    // January 2000, so the expected date is computed and not written out.
    EXPECT_EQ(cal->selectedDate(), QDate(sector::aujourdhui().year() - 30, 1, 1));
    cal->setSelectedDate(QDate(1990, 5, 4));
    DatePickerDialog::openDialog()->okButton()->click();
    // The chosen day comes back to the form after the dialog has closed, hence the wait. The field
    // shows the same year-month-day text that is stored.
    ASSERT_TRUE(waitUntil([&] { return fieldLine(f, QStringLiteral("date_naissance"))->text() == QLatin1String("1990-05-04"); }));
    type(QStringLiteral("nom"), QStringLiteral("Tshala"));
    choose(f, QStringLiteral("groupe_sanguin"), QStringLiteral("O+"));
    hshot(s, QStringLiteral("Patients_form_filled"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    const Json r = sqlite::query(db(), "SELECT * FROM patients WHERE nom = 'Tshala'").at(0);
    EXPECT_EQ(r["date_naissance"], "1990-05-04");
    EXPECT_EQ(r["groupe_sanguin"], "O+");
    // Fields left untouched are stored in two ways: a choice still on "-- Non précisé --" becomes
    // null, while an empty text field becomes an empty string.
    EXPECT_TRUE(r["sexe"].is_null());
    EXPECT_EQ(r["adresse"], "");
    EXPECT_EQ(r["pending_action"], "create");
}

// The patients are read on a worker thread, the loading page shown meanwhile; a screen closed
// during its read gets nothing.
TEST_F(HopitalScreenTest, ThePatientsAreReadOnAWorkerThread) {
    serverAway();
    add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}});
    // Taken before the screen opens, so that its very first read is held and the loading page can
    // be observed.
    WorkerGate gate;
    auto* s = openHeldLoading<PatientsScreen>(*this, QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Kabila Jean"));
    settle(s);
    // The same gate serves a second time, for a read whose screen closes before it ends.
    closeDuringItsRead(*this, gate, *s);
}

// The patients' cards are measured once for all: a card with or without its number and telephone
// under the name has the height the list gives it, and the search finds them.
TEST_F(HopitalScreenTest, EveryPatientsCardHasTheHeightTheListGivesIt) {
    serverAway();
    // The three rows cover the cases that could change a card's height: no number and no
    // telephone, an empty number on a pushed patient, and both present.
    add("patients", {{"nom", "Kabila"}, {"prenom", "Jean"}});
    add("patients", {{"nom", "Tshala"}, {"numero_dossier", ""}}, "71");
    add("patients", {{"nom", "Mbuyi"}, {"numero_dossier", "D-4"}, {"telephone", "0990"}}, "72");
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 3);
    // Compares the height the model gives the list with the height computed from each card's own
    // content. If a new line of text made them differ, the list would reserve the wrong space for
    // that card.
    for (int i = 0; i < s->visibleCount(); ++i)
        EXPECT_EQ(s->view()->model()->index(i, 0).data(CardListModel::HeightRole).toInt(),
                  CardViewDelegate::heightOf(s->cardAt(i)))
            << s->cardAt(i).title.toStdString();
    typeText(s->searchField(), QStringLiteral("0990"));
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Mbuyi"));
}

TEST_F(HopitalScreenTest, PatientEditsKeepCreateUntilPushedAndDeletionsSoftOrHard) {
    // With the server out of reach the marks stay in the table; a successful push would clear them
    // before they are checked.
    serverAway();
    // One patient has no sync_id and the other has one, and that alone decides what follows. An
    // edit leaves the first on "create" and sets the second to "update"; a deletion erases the
    // first row but only marks the second, because the server still has to be told.
    const int64_t fresh = add("patients", {{"nom", "Amani"}});
    const int64_t pushed = add("patients", {{"nom", "Bisimwa"}, {"numero_dossier", "D-7"}}, "70");
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    for (const auto& [name, id, mark] : {std::tuple{"Amani", fresh, "create"}, std::tuple{"Bisimwa", pushed, "update"}}) {
        ASSERT_TRUE(s->triggerAction(rowOf(s, QString::fromLatin1(name)), QStringLiteral("edit")));
        ASSERT_TRUE(formWindow());
        EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QString::fromLatin1(name));
        type(QStringLiteral("telephone"), QStringLiteral("0990"));
        saveForm(s);
        EXPECT_EQ(row("patients", id)["pending_action"], mark) << name;
        EXPECT_EQ(row("patients", id)["telephone"], "0990");
    }
    EXPECT_EQ(row("patients", pushed)["numero_dossier"], "D-7");

    for (const auto& [name, id] : {std::pair{"Bisimwa", pushed}, std::pair{"Amani", fresh}}) {
        ASSERT_TRUE(s->triggerAction(rowOf(s, QString::fromLatin1(name)), QStringLiteral("delete")));
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->content().title, QStringLiteral("Supprimer ce patient ?"));
        answerDialog(QStringLiteral("Supprimer"));
        settle(s);
        EXPECT_EQ(lastSnack(), QStringLiteral("Patient supprimé"));
        EXPECT_EQ(lastKind(), SnackBarKind::Brand);
        // Both are gone from the list at once, even though the pushed patient's row still exists
        // with its "delete" mark.
        EXPECT_EQ(rowOf(s, QString::fromLatin1(name)), -1);
    }
    EXPECT_EQ(row("patients", pushed)["pending_action"], "delete");
    EXPECT_TRUE(row("patients", fresh).is_null());
}

// The cards hold only what the list shows: the edit form starts from the whole file, and its save
// leaves nothing of it blank.
TEST_F(HopitalScreenTest, APatientsEditStartsFromHisWholeFile) {
    serverAway();
    // Allergies, blood group, birth date and emergency contact aren't on the card. A form filled
    // from the card alone would show them blank and its save would then erase them.
    const int64_t id = add("patients", {{"nom", "Kabila"}, {"allergies", "Pénicilline"}, {"groupe_sanguin", "O+"},
                                        {"date_naissance", "1990-05-04"}, {"contact_urgence_nom", "Mama Nzuzi"}});
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    auto* allergies = qobject_cast<QPlainTextEdit*>(recordForm(f)->editor(QStringLiteral("allergies")));
    ASSERT_TRUE(allergies);
    EXPECT_EQ(allergies->toPlainText(), QStringLiteral("Pénicilline"));
    EXPECT_EQ(fieldLine(f, QStringLiteral("contact_urgence_nom"))->text(), QStringLiteral("Mama Nzuzi"));
    EXPECT_EQ(fieldChoice(f, QStringLiteral("groupe_sanguin"))->currentText(), QStringLiteral("O+"));
    EXPECT_EQ(fieldLine(f, QStringLiteral("date_naissance"))->text(), QStringLiteral("1990-05-04"));
    type(QStringLiteral("telephone"), QStringLiteral("0990"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    const Json r = row("patients", id);
    EXPECT_EQ(r["telephone"], "0990");
    // Only the telephone was edited, so the four other columns must come back exactly as they were
    // inserted.
    for (const auto& [column, value] : {std::pair{"allergies", "Pénicilline"}, std::pair{"groupe_sanguin", "O+"},
                                        std::pair{"date_naissance", "1990-05-04"}, std::pair{"contact_urgence_nom", "Mama Nzuzi"}})
        EXPECT_EQ(r[column], value) << column;
}

// The push that gives a patient its server id while his form is open: the save keeps the id and
// number and goes to the server as an update.
TEST_F(HopitalScreenTest, APatientPushedWhileHisFormIsOpenIsUpdatedNotCreatedAgain) {
    // The order of the steps is the point here: the form opens on a patient without a server id,
    // the push then gives him one behind the open form, and only afterwards is the form saved. The
    // save must not write back the state it started from.
    const int64_t id = add("patients", {{"nom", "Kabila"}});
    serverAway(); // the opening pushes nothing
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    serverBack();

    // Takes the place of the fixture's refusal. A creation is answered with id 812 and a file
    // number, and whatever else is posted gets the id alone, so a second creation would show in
    // the requests.
    server().on(QStringLiteral("POST"), QStringLiteral("hopital_patients.php"), [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "create")
            return FakeReply::json({{"success", true}, {"data", {{"id", 812}, {"numero_dossier", "D-0042"}}}});
        return FakeReply::json({{"success", true}, {"data", {{"id", 812}}}});
    });
    // Runs the patients' push directly, so that it is finished, id stored, before anything is
    // typed in the form.
    runTask(sync::HospitalRegistrySync::_syncPatientsToServer());
    ASSERT_EQ(row("patients", id)["sync_id"], "812");

    type(QStringLiteral("telephone"), QStringLiteral("0812"));
    saveForm(s);
    const auto bodies = [&] {
        std::vector<Json> out;
        for (const RecordedRequest& r : server().requests())
            if (r.method == QLatin1String("POST") && r.endpoint == QLatin1String("hopital_patients.php")) out.push_back(*r.json);
        return out;
    };
    // Waits for the second request and for the end of the synchronisation. Counting the requests
    // alone could read the row before the server's answer was applied to it.
    EXPECT_TRUE(waitUntil([&] { return bodies().size() >= 2 && !SyncService::isSyncInProgress(); }, std::chrono::seconds(10)));
    const Json r = row("patients", id);
    EXPECT_EQ(r["sync_id"], "812");
    EXPECT_EQ(r["numero_dossier"], "D-0042");
    EXPECT_EQ(r["telephone"], "0812");
    EXPECT_EQ(r["pending_action"], Json(nullptr)) << "the update went";
    const std::vector<Json> sent = bodies();
    // Exactly two requests: the creation made by the push and the update made by the save.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("action", ""), "create");
    EXPECT_EQ(sent[1].value("action", ""), "update");
    // The id is compared as text without its quotes, so that both 812 and "812" are accepted.
    EXPECT_EQ(toQString(sent[1].value("patient_id", Json()).dump()).remove(QLatin1Char('"')), QStringLiteral("812"));
}

TEST_F(HopitalScreenTest, DeletionsRefusedWhileLinkedRowsWaitForTheirPush) {
    serverAway();
    // Two shapes of the same rule. The patient was never pushed and has an unpushed card; the
    // service is already pushed, yet an unpushed stay still refers to it. Neither may go while the
    // linked row waits.
    const int64_t patient = add("patients", {{"nom", "Kabila"}});
    add("fiches_consultation", {{"patient_id", patient}, {"montant", 10}, {"date_achat", "2025-03-07"}});
    const int64_t service = add("hopital_services", {{"nom", "Chirurgie"}}, "9");
    // Patient 99, room 5 and bed 6 have no rows here: the link to the service is the only one that
    // matters to this case.
    add("hospitalisations", {{"patient_id", 99}, {"service_id", service}, {"chambre_id", 5}, {"lit_id", 6},
                             {"date_entree", "2025-03-07"}});
    auto* p = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->triggerAction(0, QStringLiteral("delete")));
    answerDialog(QStringLiteral("Supprimer"));
    settle(p);
    EXPECT_EQ(lastSnack(), QStringLiteral("Suppression impossible : des enregistrements liés ne sont pas encore synchronisés"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_FALSE(row("patients", patient).is_null());
    closeWindow();

    auto* sv = openScreen<HopitalServicesScreen>(QStringLiteral("/hopital_services"));
    ASSERT_TRUE(sv);
    ASSERT_TRUE(sv->triggerAction(0, QStringLiteral("delete")));
    answerDialog(QStringLiteral("Supprimer"));
    settle(sv);
    EXPECT_EQ(lastSnack(), QStringLiteral("Suppression impossible : des enregistrements liés ne sont pas encore synchronisés"));
    // The refusal must leave no trace: the pushed service isn't marked for deletion and stays in
    // the list.
    EXPECT_TRUE(row("hopital_services", service)["pending_action"].is_null());
    EXPECT_EQ(sv->visibleCount(), 1);
}

TEST_F(HopitalScreenTest, AFailedSaveKeepsTheFormAndTheListAsStored) {
    serverAway();
    const int64_t id = add("patients", {{"nom", "Kabila"}});
    auto* s = openScreen<PatientsScreen>(QStringLiteral("/hopital_patients"));
    ASSERT_TRUE(s);
    // Set once the list has been read, so that the only thing to fail is the save.
    failOn("UPDATE", "patients");
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    type(QStringLiteral("nom"), QStringLiteral("Mbuyi"));
    saveForm(s);
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : "))) << lastSnack().toStdString();
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    ASSERT_TRUE(formWindow());
    // The typed name stays in the form, ready for another try, while the list and the table keep
    // the old one.
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Mbuyi"));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Kabila")});
    EXPECT_EQ(row("patients", id)["nom"], "Kabila");
}

// ---- staff and services -------------------------------------------------------------------------

TEST_F(HopitalScreenTest, StaffFunctionsAndRequiredName) {
    serverAway();
    // "chirurgien" is shown as stored, whereas "sage_femme" becomes "Sage-femme". The edit form
    // must also offer the stored value, or saving would silently change the person's function.
    add("hopital_personnel", {{"nom", "Mukendi"}, {"fonction", "chirurgien"}, {"matricule", "PER-3"}}, "4");
    add("hopital_personnel", {{"nom", "Ilunga"}, {"prenom", "Marie"}, {"fonction", "sage_femme"}});
    auto* s = openScreen<HopitalPersonnelScreen>(QStringLiteral("/hopital_personnel"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("Mukendi"))).subtitle, QStringLiteral("chirurgien · PER-3"));
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("Ilunga Marie"))).subtitle,
              QStringLiteral("Sage-femme · En attente de synchronisation"));
    // Typed in lower case to find PER-3: the staff number is searched whatever its case.
    typeText(s->searchField(), QStringLiteral("per-3"));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Mukendi")});
    s->searchField()->clear();

    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Mukendi")), QStringLiteral("edit")));
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("fonction"))->currentData().toString(), QStringLiteral("chirurgien"));
    RecordFormSheet::openForm()->close();
    settle(s);

    click(s->addButton());
    type(QStringLiteral("nom"), QStringLiteral("  "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le nom est requis"));
    // Typed into the form that the refusal left open; the add button isn't pressed a second time.
    type(QStringLiteral("nom"), QStringLiteral("Kasongo"));
    choose(formWindow(), QStringLiteral("fonction"), QStringLiteral("laborantin"));
    choose(formWindow(), QStringLiteral("status"), QStringLiteral("inactif"));
    saveForm(s);
    const Json r = sqlite::query(db(), "SELECT * FROM hopital_personnel WHERE nom = 'Kasongo'").at(0);
    EXPECT_EQ(r["fonction"], "laborantin");
    EXPECT_EQ(r["status"], "inactif");
    EXPECT_EQ(r["email"], "");
}

TEST_F(HopitalScreenTest, ServicePricesAsTyped) {
    serverAway();
    auto* s = openScreen<HopitalServicesScreen>(QStringLiteral("/hopital_services"));
    ASSERT_TRUE(s);
    click(s->addButton());
    // Saving the untouched form gives the refusal and leaves it open, so the loop's first turn
    // uses it and only the later turns press the add button.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le nom du service est requis"));
    const struct {
        const char* nom;
        const char* prix;
        const char* description;
        const char* subtitle;
    } cases[] = {{"Chirurgie", "12,5", "Bloc A", "12.50 CDF · Bloc A"}, {"Curetage", "abc", "", "0.00 CDF"}, {"Echo", "inf", "", "0.00 CDF"}};
    for (const auto& c : cases) {
        if (!formWindow()) click(s->addButton());
        type(QStringLiteral("nom"), QString::fromLatin1(c.nom));
        type(QStringLiteral("prix"), QString::fromLatin1(c.prix));
        if (*c.description) {
            auto* d = qobject_cast<QPlainTextEdit*>(recordForm(formWindow())->editor(QStringLiteral("description")));
            ASSERT_TRUE(d);
            d->setPlainText(QString::fromLatin1(c.description));
        }
        saveForm(s);
        const int at = rowOf(s, QString::fromLatin1(c.nom));
        ASSERT_GE(at, 0) << c.nom;
        EXPECT_EQ(s->cardAt(at).subtitle, QString::fromUtf8(c.subtitle)) << c.nom;
    }
    // 12.5 has an exact binary form, so plain equality is enough here; a price such as 12.1 might
    // need a tolerance.
    EXPECT_EQ(sqlite::query(db(), "SELECT prix FROM hopital_services WHERE nom = 'Chirurgie'").at(0)["prix"], 12.5);
    // The edit starts from the price with two decimals.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chirurgie")), QStringLiteral("edit")));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("prix"))->text(), QStringLiteral("12.50"));
    hshot(s, QStringLiteral("Services_form_edit"));
}

// ---- rooms and beds -----------------------------------------------------------------------------

class ChambresTest : public HopitalScreenTest {
protected:
    HopitalChambresScreen* open(QSize size = QSize(1200, 800)) {
        return openScreen<HopitalChambresScreen>(QStringLiteral("/hopital_chambres"), size);
    }
    // The row of the open room's beds, drawn as chips.
    static int chipsRow(const ModuleListScreen* s) {
        // Returns the first row of chips, or -1 when no room is open. With several rooms open it
        // is the topmost one that has beds.
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->cardAt(i).style == CardStyle::Chips) return i;
        return -1;
    }
    static QStringList chipTexts(const ModuleListScreen* s, int row) {
        QStringList out;
        for (const CardChip& c : s->cardAt(row).chips) out << c.text;
        return out;
    }
    // The point is in the viewport's coordinates, the same ones visualRect() uses.
    static void clickAt(ModuleListScreen* s, QPoint at) { QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, at); }
};

TEST_F(ChambresTest, RoomsSortAsTextAndShowTheirBedsAsChipsWhenOpened) {
    // Keeps the deletions made below waiting, so that their marks and disabled icons can be
    // checked.
    serverAway();
    const int64_t r12 = add("hopital_chambres", {{"numero", "12"}, {"prix_jour", 25.0}, {"devise", "USD"}}, "1");
    add("hopital_chambres", {{"numero", "2"}});
    add("hopital_chambres", {{"numero", "10"}});
    add("hopital_lits", {{"numero", "1"}, {"chambre_id", r12}, {"statut", "libre"}}, "5");
    add("hopital_lits", {{"numero", "2"}, {"chambre_id", r12}, {"statut", "occupe"}}, "6");
    const int64_t gone = add("hopital_lits", {{"numero", "3"}, {"chambre_id", r12}, {"statut", "libre"}}, "7");
    // Marks the third bed as a deletion that the server hasn't received yet; the row still exists
    // and still belongs to the room.
    db().exec("UPDATE hopital_lits SET pending_action = 'delete', is_synced = 0 WHERE id = " + std::to_string(gone));
    HopitalChambresScreen* s = open();
    ASSERT_TRUE(s);
    // Numbers are ordered as text: "10" comes before "12", and both before "2".
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Chambre 10"), QStringLiteral("Chambre 12"), QStringLiteral("Chambre 2")}));
    const int at = rowOf(s, QStringLiteral("Chambre 12"));
    // The count of three includes the bed that awaits its deletion, in line with the chips shown
    // below.
    EXPECT_EQ(s->cardAt(at).subtitle, QStringLiteral("25.00 USD/j · 3 lit(s)"));
    EXPECT_FALSE(s->cardAt(at).pendingSync);
    EXPECT_TRUE(s->cardAt(rowOf(s, QStringLiteral("Chambre 2"))).pendingSync);
    EXPECT_EQ(s->actionIds(at), (QStringList{QStringLiteral("add_lit"), QStringLiteral("edit"), QStringLiteral("delete")}));

    // A click on the room opens it: its three beds in one row of chips under it.
    EXPECT_EQ(chipsRow(s), -1);
    clickAt(s, s->view()->visualRect(s->view()->model()->index(at, 0)).center());
    // Three rooms plus one row of chips; the beds don't get a row each.
    ASSERT_EQ(s->visibleCount(), 4);
    int chips = chipsRow(s);
    ASSERT_EQ(chips, at + 1);
    EXPECT_EQ(chipTexts(s, chips), (QStringList{QStringLiteral("Lit 1 — Libre"), QStringLiteral("Lit 2 — Occupé"),
                                                QStringLiteral("Lit 3 — Libre")}))
        << "a bed awaiting deletion stays under its room";
    EXPECT_FALSE(s->chipCloseRect(chips, 0).isEmpty()) << "the close icon";
    EXPECT_TRUE(s->chipCloseRect(chips, 1).isEmpty()) << "no close icon on an occupied bed";
    EXPECT_FALSE(s->cardAt(chips).chips.at(2).close->enabled) << "its deletion already waits for the server";
    EXPECT_EQ(s->chipRect(chips, 0).top(), s->chipRect(chips, 2).top()) << "three chips fit on one line at 1200 px";
    // This room is sorted after Chambre 12, so opening it adds a row further down and the index in
    // `chips` stays valid. A room without beds gets a line of text in place of chips.
    s->toggle(s->visibleRow(rowOf(s, QStringLiteral("Chambre 2"))).chambre);
    EXPECT_GE(rowOf(s, QStringLiteral("Aucun lit dans cette chambre.")), 0);
    hshot(s, QStringLiteral("Chambres_open"));

    // The occupied bed's deletion is refused; a room with beds, even pending deletions, too.
    s->deleteLit(s->visibleRow(chips).litsDeLaChambre.at(1));
    EXPECT_EQ(lastSnack(), QStringLiteral("Ce lit est actuellement occupé"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_FALSE(s->triggerChipClose(chips, 1));
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 12")), QStringLiteral("delete")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Retirez les lits de cette chambre avant de la supprimer"));
    // The refusal comes before the usual question, so no dialog may be open.
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());

    // A click on the free bed's close icon deletes it at once, without a question: pushed, it is
    // marked and stays listed.
    clickAt(s, s->chipCloseRect(chips, 0).center());
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    // Until the list is read again its close icon is disabled: a second press does nothing.
    EXPECT_FALSE(s->cardAt(chips).chips.at(0).close->enabled);
    EXPECT_FALSE(s->triggerChipClose(chips, 0));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Lit supprimé"));
    EXPECT_EQ(row("hopital_lits", 1)["pending_action"], "delete");
    // The list has been read again since the click. The room must still be open, and its row of
    // chips is looked up anew because the rows were rebuilt.
    EXPECT_TRUE(s->isOpen(r12));
    chips = chipsRow(s);
    ASSERT_GE(chips, 0);
    EXPECT_EQ(s->cardAt(chips).chips.size(), 3u);
}

// The chips wrap at the list's width: on a narrow window the row grows and the next card moves
// down under it, and a bed that was never pushed goes at once.
TEST_F(ChambresTest, TheBedChipsWrapOnANarrowWindow) {
    serverAway();
    // Two rooms, so that there is a card below the chips whose position can be checked: Chambre 12
    // is row 0, its chips are row 1 and Chambre 14 moves to row 2.
    const int64_t r = add("hopital_chambres", {{"numero", "12"}});
    add("hopital_chambres", {{"numero", "14"}});
    for (const char* n : {"1", "2", "3", "4"}) add("hopital_lits", {{"numero", n}, {"chambre_id", r}, {"statut", "libre"}});
    for (const bool dark : {false, true}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        HopitalChambresScreen* s = open(QSize(420, 800));
        ASSERT_TRUE(s);
        s->toggle(s->visibleRow(0).chambre);
        QCoreApplication::processEvents();
        const int chips = chipsRow(s);
        ASSERT_EQ(chips, 1);
        // First and last of four chips: if the last stands lower than the first, the row has
        // wrapped, wherever the break falls.
        const QRect first = s->chipRect(chips, 0);
        const QRect last = s->chipRect(chips, 3);
        EXPECT_GT(last.top(), first.top()) << "the fourth chip goes to a second line";
        const QRect rowRect = s->view()->visualRect(s->view()->model()->index(chips, 0));
        // The row must have grown with its chips. If it kept the height of a single line, the next
        // room would be drawn over the second one.
        EXPECT_GE(rowRect.bottom(), last.bottom());
        EXPECT_GE(s->view()->visualRect(s->view()->model()->index(chips + 1, 0)).top(), last.bottom())
            << "the next room stands under the chips";
        EXPECT_LE(last.right(), rowRect.right());
        hshot(s, QStringLiteral("Chambres_chips_420_") + QLatin1String(dark ? "dark" : "light"));

        // Wider, they stand on one line again.
        s->window()->resize(1200, 800);
        EXPECT_TRUE(waitUntil([&] { return s->chipRect(chips, 3).top() == s->chipRect(chips, 0).top(); }));
        EXPECT_LT(s->view()->visualRect(s->view()->model()->index(chips, 0)).height(), rowRect.height());
        hshot(s, QStringLiteral("Chambres_chips_1200_") + QLatin1String(dark ? "dark" : "light"));
        closeWindow();
    }
    prefs().setBool(QStringLiteral("dashboard_dark_mode"), false);
    HopitalChambresScreen* s = open();
    ASSERT_TRUE(s);
    s->toggle(s->visibleRow(0).chambre);
    // Chip 3 is the fourth bed. None of these beds was pushed, so its row is erased and three rows
    // and three chips remain.
    clickAt(s, s->chipCloseRect(chipsRow(s), 3).center());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Lit supprimé"));
    EXPECT_EQ(count("hopital_lits"), 3) << "never pushed: the row is gone";
    EXPECT_EQ(chipTexts(s, chipsRow(s)).size(), 3);
}

TEST_F(ChambresTest, ABedAddedToARoomAndARoomFormAndDeletion) {
    serverAway();
    const int64_t r12 = add("hopital_chambres", {{"numero", "12"}});
    // This room is pushed and has no beds, so its edit must become an update and its deletion is
    // allowed, as a mark.
    const int64_t empty = add("hopital_chambres", {{"numero", "14"}}, "9");
    HopitalChambresScreen* s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 12")), QStringLiteral("add_lit")));
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    EXPECT_TRUE(findLabel(f, QStringLiteral("Nouveau lit — Chambre 12")));
    EXPECT_EQ(RecordFormSheet::openForm()->saveButton()->text(), QStringLiteral("Ajouter"));
    hshot(s, QStringLiteral("Chambres_add_lit"));
    type(QStringLiteral("numero"), QStringLiteral(" 4 "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Lit ajouté"));
    const Json bed = sqlite::query(db(), "SELECT * FROM hopital_lits").at(0);
    // The spaces typed around the number are removed before it is stored.
    EXPECT_EQ(bed["numero"], "4");
    EXPECT_EQ(bed["chambre_id"], r12);
    EXPECT_EQ(bed["statut"], "libre");
    EXPECT_EQ(bed["pending_action"], "create");
    EXPECT_EQ(bed["succursale_id"], 3);

    // An empty number closes the dialog with nothing written and no message.
    SnackBar::clearRecent();
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 12")), QStringLiteral("add_lit")));
    // Unlike the other forms, which refuse an empty name and stay open, this one takes an empty
    // number as a change of mind and closes.
    saveForm(s);
    EXPECT_EQ(count("hopital_lits"), 1);
    EXPECT_TRUE(SnackBar::recent().isEmpty());

    // "Annuler" closes it with what was typed left unwritten.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 12")), QStringLiteral("add_lit")));
    type(QStringLiteral("numero"), QStringLiteral("5"));
    QAbstractButton* cancel = findButton(formWindow(), QStringLiteral("Annuler"));
    ASSERT_TRUE(cancel);
    click(cancel);
    EXPECT_TRUE(waitUntil([] { return RecordFormSheet::openForm() == nullptr; }));
    EXPECT_EQ(count("hopital_lits"), 1);
    EXPECT_TRUE(SnackBar::recent().isEmpty());

    // Room form: the price as typed, the edit of a pushed room an update.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 14")), QStringLiteral("edit")));
    // The room was inserted without a price, and the form shows that as 0.00.
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("prix_jour"))->text(), QStringLiteral("0.00"));
    type(QStringLiteral("prix_jour"), QStringLiteral("25,5"));
    choose(formWindow(), QStringLiteral("devise"), QStringLiteral("USD"));
    saveForm(s);
    EXPECT_EQ(row("hopital_chambres", empty)["prix_jour"], 25.5);
    EXPECT_EQ(row("hopital_chambres", empty)["pending_action"], "update");
    click(s->addButton());
    type(QStringLiteral("numero"), QStringLiteral(" "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le numéro de chambre est requis"));
    // The refusal kept the form open; it is closed by hand before the next action.
    RecordFormSheet::openForm()->close();
    settle(s);

    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Chambre 14")), QStringLiteral("delete")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Supprimer cette chambre ?"));
    answerDialog(QStringLiteral("Supprimer"));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Chambre supprimée"));
    EXPECT_EQ(row("hopital_chambres", empty)["pending_action"], "delete");
    EXPECT_EQ(rowOf(s, QStringLiteral("Chambre 14")), -1);
}

TEST_F(ChambresTest, ReadOnlyRoomsHaveNoMenuNoButtonAndNoCloseIcon) {
    const int64_t r = add("hopital_chambres", {{"numero", "12"}});
    add("hopital_lits", {{"numero", "1"}, {"chambre_id", r}});
    // The patients flag is set on purpose: it must give no right over rooms or beds.
    hospitalAs(QStringLiteral("manager"), 3, true);
    HopitalChambresScreen* s = open();
    ASSERT_TRUE(s);
    // Reading is still allowed: the room opens and shows its bed, which makes two rows, but
    // nothing in them can be changed.
    s->toggle(s->visibleRow(0).chambre);
    ASSERT_EQ(s->visibleCount(), 2);
    EXPECT_TRUE(s->actionIds(0).isEmpty());
    ASSERT_EQ(s->cardAt(1).chips.size(), 1u);
    EXPECT_TRUE(s->chipCloseRect(1, 0).isEmpty()) << "no close icon";
    // The close action is tried directly as well, so that its refusal doesn't rest on the missing
    // icon alone.
    EXPECT_FALSE(s->triggerChipClose(1, 0));
    EXPECT_FALSE(s->addButton()->isVisible());
}

class LitsTest : public HopitalScreenTest {
protected:
    HopitalLitsScreen* open() { return openScreen<HopitalLitsScreen>(QStringLiteral("/hopital_lits")); }
};

TEST_F(LitsTest, FiltersEmptyTextsAndTheMissingRoom) {
    serverAway();
    const int64_t r = add("hopital_chambres", {{"numero", "12"}});
    add("hopital_lits", {{"numero", "10"}, {"chambre_id", r}, {"statut", "libre"}});
    // No room has id 99, so the card shows "Chambre ?" and the bed stays in the list.
    add("hopital_lits", {{"numero", "2"}, {"chambre_id", 99}, {"statut", "occupe"}});
    HopitalLitsScreen* s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Lit 10"), QStringLiteral("Lit 2")}));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Chambre 12 · Libre"));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("Chambre ? · Occupé"));
    ASSERT_TRUE(s->chip(QStringLiteral("occupe")));
    // Only the first eight characters, the length of "Réservés", are compared; whatever follows on
    // the chip is left free.
    EXPECT_EQ(s->chip(QStringLiteral("reserve"))->text().left(8), QStringLiteral("Réservés"));
    s->setFilterKey(QStringLiteral("reserve"));
    // There are beds, but none is reserved, so the text speaks of no result. The text for an empty
    // table is checked at the end.
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun résultat"));
    s->setFilterKey(QStringLiteral("occupe"));
    EXPECT_EQ(titles(s), QStringList{QStringLiteral("Lit 2")});
    hshot(s, QStringLiteral("Lits_filter"));

    // An occupied bed keeps "Supprimer", which gives the refusal without a question.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("delete")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Ce lit est actuellement occupé"));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    // Back to all beds before the table is emptied, otherwise the filter's own text would appear
    // instead of "Aucun lit".
    s->setFilterKey(ModuleListScreen::kAllFilter);

    db().exec("DELETE FROM hopital_lits");
    reloadAndSettle(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun lit"));
}

TEST_F(LitsTest, TheFormNeedsARoomPreselectsTheOnlyOneAndNeverWritesTheStatus) {
    serverAway();
    HopitalLitsScreen* s = open();
    ASSERT_TRUE(s);
    // Without a room the button gives advice and opens no form, since a bed can't be saved without
    // one.
    click(s->addButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Créez d'abord une chambre (page Chambres & lits)"));
    EXPECT_FALSE(formWindow());

    const int64_t r12 = add("hopital_chambres", {{"numero", "12"}});
    // The room was inserted behind the screen's back and is offered only after the list has been
    // read again.
    reloadAndSettle(s);
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("chambre_id"))->currentData().toString(), QString::number(r12));
    // The only room is already chosen, so what this save lacks is the number; the form stays open
    // for it.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("La chambre et le numéro du lit sont requis"));
    type(QStringLiteral("numero"), QStringLiteral("7"));
    saveForm(s);
    const Json bed = sqlite::query(db(), "SELECT * FROM hopital_lits").at(0);
    EXPECT_EQ(bed["statut"], "libre");

    // With two rooms the user chooses; an admission meanwhile keeps its status through the edit.
    const int64_t r14 = add("hopital_chambres", {{"numero", "14"}});
    reloadAndSettle(s);
    click(s->addButton());
    // With two rooms nothing is preselected, so a bed can't land in the wrong one unnoticed.
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("chambre_id"))->currentData().toString(), QString());
    RecordFormSheet::openForm()->close();
    settle(s);
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    // Plays an admission that takes the bed while its form is open. The form was opened on a free
    // bed, so a save that wrote the status would free an occupied bed; only the room may change.
    db().exec("UPDATE hopital_lits SET statut = 'occupe'");
    choose(formWindow(), QStringLiteral("chambre_id"), QString::number(r14));
    saveForm(s);
    const Json moved = sqlite::query(db(), "SELECT * FROM hopital_lits").at(0);
    EXPECT_EQ(moved["chambre_id"], r14);
    EXPECT_EQ(moved["statut"], "occupe");
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Chambre 14 · Occupé"));
}

TEST_F(LitsTest, ReadOnlyShowsStatusPills) {
    const int64_t r = add("hopital_chambres", {{"numero", "12"}});
    add("hopital_lits", {{"numero", "1"}, {"chambre_id", r}, {"statut", "reserve"}}, "3");
    // A viewer holding the patients flag still can't manage beds: no actions are offered, and the
    // status appears as a pill on the card.
    hospitalAs(QStringLiteral("viewer"), 3, true);
    HopitalLitsScreen* s = open();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_TRUE(s->actionIds(0).isEmpty());
    ASSERT_EQ(s->cardAt(0).badges.size(), 1u);
    EXPECT_EQ(s->cardAt(0).badges[0].text, QStringLiteral("Réservé"));
    EXPECT_EQ(s->cardAt(0).badges[0].tone, StatusTone::Warning);
}

} // namespace
} // namespace kesoru::test
