/*
 * Drives the school setup screens through their real widgets and checks both what the user sees
 * and what the local database holds afterwards. Checks common to the eight routes run from a table
 * of routes, each with a seed row, while separate cases follow the particular rules of one screen,
 * and a last parameterised suite makes one kind of write fail at a time. The usual path is to seed
 * rows, open a screen by its route, act on it, let it settle, then read the last snack bar
 * message, the cards and the stored rows. Rows or sign-ins changed after a screen is open show up
 * only once it is reloaded or retried, so those steps must stay in that order.
 */
#include "screens/ecole/ecole_fixture.h"

#include "screens/ecole/annees_scolaires_screen.h"
#include "screens/ecole/classes_screen.h"
#include "screens/ecole/eleves_screen.h"
#include "screens/ecole/enseignants_screen.h"
#include "screens/ecole/inscriptions_screen.h"
#include "screens/ecole/matieres_screen.h"
#include "screens/ecole/parents_screen.h"
#include "screens/ecole/sections_options_screen.h"
#include "support/worker_gate.h"
#include "widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QTransform>

namespace kesoru::test {
namespace {

// One route under test. The name becomes both the suffix of the generated test and the prefix of
// its screenshots, so it has to be unique in the table.
struct Route {
    const char* name;
    const char* route;
    // True where the screen must refuse to load for a session without a branch; it selects which
    // outcome the branch test expects.
    bool needsBranch;
    const char* table;
    Json seed; // one row the screen lists
};

// Each seed must give exactly one visible card, since the shared tests expect a count of 1. Rows
// tied to a branch carry succursale_id 3, the branch the manager signs in to. The enrolment names
// pupil 1 and class 1, which the shared tests do not insert, so its card must appear even when
// those look-ups find nothing. Parents needs a branch although its seed has none.
const Route kRoutes[] = {
    {"Years", "/ecole_annees_scolaires", false, "school_years", {{"libelle", "2024-2025"}}},
    {"SectionsOptions", "/ecole_sections_options", false, "school_sections", {{"nom", "Primaire"}}},
    {"Classes", "/ecole_classes", true, "school_classes", {{"nom", "6e A"}, {"succursale_id", 3}}},
    {"Pupils", "/ecole_eleves", true, "students", {{"nom", "Kabila"}, {"succursale_id", 3}}},
    {"Enrolments", "/ecole_inscriptions", true, "student_enrollments",
     {{"student_id", 1}, {"school_class_id", 1}, {"date_inscription", "2025-03-07"}, {"succursale_id", 3}}},
    {"Parents", "/ecole_parents", true, "school_parents", {{"nom_complet", "Mbuyi"}}},
    {"Teachers", "/ecole_enseignants", false, "teachers", {{"nom", "Ilunga"}, {"succursale_id", 3}}},
    {"Subjects", "/ecole_matieres", false, "subjects", {{"nom", "Maths"}}},
};

// Joins the screen fixture to the route table. Screens are opened through their common base type,
// which lets one test body serve every row whatever the concrete class.
class EcoleRouteTest : public EcoleScreenTest, public ::testing::WithParamInterface<Route> {
protected:
    ModuleListScreen* openIt() { return openScreen<ModuleListScreen>(QString::fromLatin1(GetParam().route)); }
};

// The company id is removed before opening, so the first load fails. Signing in, seeding and
// pressing retry on the same screen object then shows that the session is read anew at each load
// and that the error state does not stick.
TEST_P(EcoleRouteTest, NoCompanyGivesTheSessionErrorAndRetry) {
    prefs().remove(session_keys::companyId);
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_TRUE(s->retryButton()->isVisible());

    signInAs(QStringLiteral("company_admin"));
    insert(GetParam().table, GetParam().seed);
    // The retry may still be loading when the click returns, so the count is taken only after
    // isLoading() has dropped and the screen has settled.
    click(s->retryButton());
    EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    EXPECT_FALSE(s->isErrorShown());
    EXPECT_EQ(s->visibleCount(), 1);
}

// Signs in with a company but no branch. Classes, pupils, enrolments and parents must show the
// session error; the other four must list their row. The teacher seed belongs to branch 3 and
// still has to appear, so that list is not filtered by the session's branch.
TEST_P(EcoleRouteTest, TheBranchIsNeededOnlyWhereThePupilsOrClassesAre) {
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    insert(GetParam().table, GetParam().seed);
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->isErrorShown(), GetParam().needsBranch);
    if (GetParam().needsBranch) EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Session invalide, reconnectez-vous."));
    else EXPECT_EQ(s->visibleCount(), 1);
}

// A plain manager gets the row but neither the add button nor any action on it. The same screen is
// then reloaded under a sign-in that carries the permission flag, to see which routes react to it.
TEST_P(EcoleRouteTest, AManagerReadsWithoutAddButtonOrMenu) {
    insert(GetParam().table, GetParam().seed);
    signInAs(QStringLiteral("manager"));
    ModuleListScreen* s = openIt();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_FALSE(s->addButton()->isVisible());
    EXPECT_TRUE(s->actionIds(0).isEmpty()) << s->actionIds(0).join(',').toStdString();

    // Pupils admit the permission flag; no other screen does.
    signInAs(QStringLiteral("manager"), 3, true);
    // The open screen takes up the new rights through a reload, without being opened again.
    s->reload();
    EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    const bool pupils = QString::fromLatin1(GetParam().route) == QLatin1String("/ecole_eleves");
    EXPECT_EQ(s->addButton()->isVisible(), pupils);
    // Both sides are inverted on purpose: for pupils the menu must not be empty (false == false),
    // for the other routes it must be (true == true).
    EXPECT_EQ(s->actionIds(0).isEmpty(), !pupils);
}

// Seeds once, outside the loop, so that the three pictures show the same single row. Nothing is
// compared here beyond the screen opening; the pictures are for the eye.
TEST_P(EcoleRouteTest, Screenshots) {
    insert(GetParam().table, GetParam().seed);
    for (const auto& [label, size, dark] : {std::tuple{"dark", QSize(1200, 800), true}, std::tuple{"light", QSize(1200, 800), false},
                                            std::tuple{"narrow", QSize(420, 800), true}}) {
        // The theme preference has to be set before the screen opens, and the window is closed
        // after each shot, so each variant is built afresh with its own theme and size.
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        ModuleListScreen* s = openScreen<ModuleListScreen>(QString::fromLatin1(GetParam().route), size);
        ASSERT_TRUE(s);
        shot(s, QString::fromLatin1(GetParam().name) + QLatin1Char('_') + QString::fromLatin1(label));
        closeWindow();
    }
}

// Four test bodies over eight rows give 32 tests, each named after its row, such as one ending in
// "/Years". GoogleTest accepts only letters, digits and underscores in these suffixes and rejects
// duplicates.
INSTANTIATE_TEST_SUITE_P(EightRoutes, EcoleRouteTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- years --------------------------------------------------------------------------------------

TEST_F(EcoleScreenTest, YearsListActivateAndForm) {
    serverAway();
    // The older year starts as the active one and the newer has only an end date, so that
    // ordering, the missing start date and the change of active year can all be told apart.
    const int64_t a = insert("school_years", {{"libelle", "2023-2024"}, {"sync_id", "5"}, {"is_active", 1}});
    const int64_t b = insert("school_years", {{"libelle", "2024-2025"}, {"sync_id", "6"}, {"date_fin", "2025-07-01"}});
    auto* s = openScreen<AnneesScolairesScreen>(QStringLiteral("/ecole_annees_scolaires"));
    ASSERT_TRUE(s);
    // The later label comes first although insertion order is no help in telling why; from here on
    // row 0 is year b and row 1 is year a.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("2024-2025"), QStringLiteral("2023-2024")}));
    // A missing start date is shown as "?" while the end date is kept, so a half-filled period
    // stays readable.
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("? → 2025-07-01"));
    EXPECT_FALSE(s->actionIds(1).contains(QStringLiteral("activate"))) << "the active year";
    EXPECT_EQ(s->actionIds(0), (QStringList{QStringLiteral("activate"), QStringLiteral("edit"), QStringLiteral("delete")}));

    // Activation is exclusive: b goes from 0 to 1 and a from 1 to 0 in one action. Checking only
    // the new year would miss a database left with two active years.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("activate")));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("2024-2025 activée"));
    EXPECT_EQ(lastKind(), SnackBarKind::Brand);
    EXPECT_EQ(row("school_years", b)["is_active"], 1);
    EXPECT_EQ(row("school_years", a)["is_active"], 0);
    EXPECT_EQ(s->cardAt(0).badges.at(0).text, QStringLiteral("Active"));
    // The active year's card alone has the green border, along its whole left edge.
    const auto greenEdge = [&](int row) {
        // Pending repaints are flushed before the picture is taken, otherwise it could still show
        // the borders from before the activation.
        QCoreApplication::processEvents();
        const QImage picture = s->view()->viewport()->grab().toImage();
        const QRect card = s->view()->visualRect(s->view()->model()->index(row, 0));
        const qreal r = picture.devicePixelRatio();
        // Measures a strip 3 pixels wide at the card's left edge, leaving out 20 pixels at the top
        // and at the bottom. The rectangle is in widget units and the picture in device pixels,
        // hence the scaling: at a ratio of 2, a strip at (0, 20) of 3 by 60 becomes one at (0, 40)
        // of 6 by 120.
        return pixelsOfHue(picture, QTransform::fromScale(r, r).mapRect(QRect(card.left(), card.top() + 20, 3, card.height() - 40)),
                           Hue::Green);
    };
    // The active card needs a clear run of green, more than 20 pixels, whereas a single green
    // pixel on the other card is already a failure.
    EXPECT_GT(greenEdge(0), 20);
    EXPECT_EQ(greenEdge(1), 0);

    // A label of blanks is refused in orange; the form stays open.
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    // Three blanks count as no label, so the check is made on the trimmed text and not on its
    // length as typed.
    type(QStringLiteral("libelle"), QStringLiteral("   "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le libellé est requis (ex: 2026-2027)"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("date_debut"))->text(), QStringLiteral("Non définie"));
    shot(s, QStringLiteral("Years_form"));

    // A start date picked in the calendar.
    click(fieldLine(formWindow(), QStringLiteral("date_debut")));
    // The calendar opens some time after the click, so it is awaited before use. The date is then
    // set on the widget and confirmed with OK, and the wait below covers its return to the form in
    // year-month-day form.
    ASSERT_TRUE(waitUntil([] { return DatePickerDialog::openDialog() != nullptr; }));
    DatePickerDialog::openDialog()->calendar()->setSelectedDate(QDate(2026, 9, 7));
    DatePickerDialog::openDialog()->okButton()->click();
    ASSERT_TRUE(waitUntil([] { return fieldLine(formWindow(), QStringLiteral("date_debut"))->text() == QLatin1String("2026-09-07"); }));
    type(QStringLiteral("libelle"), QStringLiteral(" 2026-2027 "));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    // The label was typed as " 2026-2027 ", and this exact match finds it only if the save trims
    // it. The end date was never picked and must be stored as null, not as the "Non définie" shown
    // in its field; a new year also starts inactive.
    const Json y = sqlite::query(db(), "SELECT * FROM school_years WHERE libelle = '2026-2027'").at(0);
    EXPECT_EQ(y["date_debut"], "2026-09-07");
    EXPECT_TRUE(y["date_fin"].is_null());
    EXPECT_EQ(y["pending_action"], "create");
    EXPECT_EQ(y["is_active"], 0);
    EXPECT_EQ(titles(s).first(), QStringLiteral("2026-2027"));
    EXPECT_TRUE(s->cardAt(0).pendingSync);
}

// ---- sections and options -----------------------------------------------------------------------

TEST_F(EcoleScreenTest, SectionsAndOptionsTabs) {
    serverAway();
    auto* s = openScreen<SectionsOptionsScreen>(QStringLiteral("/ecole_sections_options"));
    ASSERT_TRUE(s);
    // One add button serves both tabs, and its text has to follow the tab because a click creates
    // whatever the current tab lists.
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+  Nouvelle section"));
    click(s->tabButton(SectionsOptionsScreen::Options));
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+  Nouvelle option"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune option"));
    // An option must belong to a section, so with no section in the database the click gives a
    // warning in place of a form that could not be completed.
    click(s->addButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Créez d'abord une section"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_FALSE(formWindow());

    // Inserted against alphabetical order: Secondaire gets the lower id, so the form's default of
    // Primaire further down can only come from sorting by name.
    const int64_t sec = insert("school_sections", {{"nom", "Secondaire"}});
    const int64_t first = insert("school_sections", {{"nom", "Primaire"}});
    insert("school_options", {{"nom", "Latin"}, {"section_id", sec}});
    // No section 999 exists. The option must still be listed, with "-" where its section's name
    // would stand.
    insert("school_options", {{"nom", "Chimie"}, {"section_id", 999}});
    s->reload();
    settle(s);
    EXPECT_EQ(s->tab(), SectionsOptionsScreen::Options) << "the tab survives a reload";
    // Options are sorted by name too, which makes row 0 Chimie, the option with the unknown
    // section that is edited below.
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Chimie"), QStringLiteral("Latin")}));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("-"));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("Secondaire"));

    click(s->addButton());
    ASSERT_TRUE(formWindow());
    // The combo entries carry the row id as their data, compared here as text, so the check does
    // not depend on what the entry displays.
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("section_id"))->currentData().toString(), QString::number(first))
        << "the first section by name";
    type(QStringLiteral("nom"), QStringLiteral("Math-Physique"));
    saveForm(s);
    EXPECT_EQ(sqlite::query(db(), "SELECT section_id FROM school_options WHERE nom = 'Math-Physique'").at(0)["section_id"], first);

    // An edit shows the stored option, its unlisted section kept until another is picked.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Chimie"));
    // If the form fell back to a listed section here, merely renaming the option would silently
    // move it to another section on save.
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("section_id"))->currentData().toString(), QStringLiteral("999"));
    type(QStringLiteral("nom"), QStringLiteral("  Biochimie "));
    saveForm(s);
    // SQLite's LIKE ignores case for plain letters, so the pattern matches both "Chimie" and
    // "Biochimie". A single result shows that the row was renamed in place and not copied.
    const auto edited = sqlite::query(db(), "SELECT nom, section_id FROM school_options WHERE nom LIKE '%chimie%'");
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0]["nom"], "Biochimie");
    EXPECT_EQ(edited[0]["section_id"], 999);
    click(s->tabButton(SectionsOptionsScreen::Sections));
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Primaire"), QStringLiteral("Secondaire")}));
    shot(s, QStringLiteral("SectionsOptions_sections"));
}

// ---- classes ------------------------------------------------------------------------------------

TEST_F(EcoleScreenTest, ClassesFormFollowsTheSectionAndNeedsAYearAndASection) {
    serverAway();
    // The class starts with neither year nor section, and none exists yet, so both adding and
    // editing must be refused: the form would have nothing to offer for two required fields.
    const int64_t cls = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}, {"capacite", 30}});
    auto* s = openScreen<ClassesScreen>(QStringLiteral("/ecole_classes"));
    ASSERT_TRUE(s);
    click(s->addButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Créez d'abord une année scolaire et une section"));
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_FALSE(formWindow());

    // This year has the later label but is not active. The new form must preselect the active
    // 2024-2025, so taking the newest or the first inserted would be caught.
    insert("school_years", {{"libelle", "2025-2026"}});
    const int64_t active = insert("school_years", {{"libelle", "2024-2025"}, {"is_active", 1}});
    const int64_t primaire = insert("school_sections", {{"nom", "Primaire"}});
    const int64_t sec = insert("school_sections", {{"nom", "Secondaire"}});
    const int64_t latin = insert("school_options", {{"nom", "Latin"}, {"section_id", sec}});
    // Completes the existing class directly in the database; the card is then expected to join
    // year, section and capacity in that order.
    sqlite::exec(db(), "UPDATE school_classes SET school_year_id = ?, section_id = ? WHERE id = ?", {active, primaire, cls});
    s->reload();
    settle(s);
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("2024-2025 · Primaire · 30 places"));

    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    EXPECT_EQ(fieldChoice(f, QStringLiteral("school_year_id"))->currentData().toString(), QString::number(active));
    // The option list is rebuilt whenever the section changes. Latin belongs to Secondaire, so
    // going back to Primaire must drop it and leave "Aucune" as the sole entry; a choice left
    // behind would be saved under a section it does not belong to.
    choose(f, QStringLiteral("section_id"), QString::number(sec));
    choose(f, QStringLiteral("option_id"), QString::number(latin));
    EXPECT_EQ(fieldChoice(f, QStringLiteral("option_id"))->currentText(), QStringLiteral("Latin"));
    choose(f, QStringLiteral("section_id"), QString::number(primaire));
    EXPECT_EQ(fieldChoice(f, QStringLiteral("option_id"))->currentText(), QStringLiteral("Aucune"));
    EXPECT_EQ(fieldChoice(f, QStringLiteral("option_id"))->count(), 1) << "Primaire has no option";
    // A missing value is named under its own field, not at the foot of the form.
    saveForm(s);
    RecordForm* form = RecordFormSheet::openForm()->form();
    EXPECT_EQ(form->errorText(QStringLiteral("nom")), QStringLiteral("Nom, année scolaire et section sont requis"));
    EXPECT_EQ(form->errorText(QString()), QString());
    EXPECT_EQ(lastSnack(), QStringLiteral("Nom, année scolaire et section sont requis"));
    type(QStringLiteral("nom"), QStringLiteral("5e B"));
    // The capacity is typed as text with blanks around it and must reach the database as the
    // number 25.
    type(QStringLiteral("capacite"), QStringLiteral(" 25 "));
    shot(s, QStringLiteral("Classes_form"));
    saveForm(s);
    const Json c = sqlite::query(db(), "SELECT * FROM school_classes WHERE nom = '5e B'").at(0);
    EXPECT_EQ(c["capacite"], 25);
    // "Aucune" is stored as null, not as an id of its own. The branch is never typed in the form,
    // yet the new class must carry branch 3 or it would be missing from that branch's list.
    EXPECT_TRUE(c["option_id"].is_null());
    EXPECT_EQ(c["succursale_id"], 3);
}

// ---- pupils -------------------------------------------------------------------------------------

TEST_F(EcoleScreenTest, PupilsSearchFormAndDeletion) {
    serverAway();
    const int64_t classe = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}});
    // The first two pupils are built for the search: one has "Mar" in the first name, the other in
    // the matricule. The third has no name at all, which puts it first in the list with "?" as its
    // avatar.
    insert("students", {{"nom", "Kabila"}, {"prenom", "Marie"}, {"succursale_id", 3}});
    const int64_t mat = insert("students", {{"nom", "Tshala"}, {"matricule", "MAR-001"}, {"sync_id", "44"}, {"succursale_id", 3}});
    insert("students", {{"nom", ""}, {"succursale_id", 3}});
    auto* s = openScreen<ElevesScreen>(QStringLiteral("/ecole_eleves"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cardAt(0).avatar, QStringLiteral("?"));
    // The search trims its text, ignores case and looks at several fields: " MAR " finds Marie by
    // first name and Tshala by MAR-001.
    typeText(s->searchField(), QStringLiteral(" MAR "));
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Kabila Marie"), QStringLiteral("Tshala")}));
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("zzz"));
    // This text means that rows exist but the search hides them; a list with no rows has a text of
    // its own, checked at the end.
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun résultat"));
    s->searchField()->clear();

    // A new pupil with a class and a birth date.
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    type(QStringLiteral("nom"), QStringLiteral("Amani"));
    choose(f, QStringLiteral("classe_id"), QString::number(classe));
    click(fieldLine(f, QStringLiteral("date_naissance")));
    ASSERT_TRUE(waitUntil([] { return DatePickerDialog::openDialog() != nullptr; }));
    DatePickerDialog::openDialog()->calendar()->setSelectedDate(QDate(2015, 3, 5));
    DatePickerDialog::openDialog()->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fieldLine(f, QStringLiteral("date_naissance"))->text() == QLatin1String("2015-03-05"); }));
    shot(s, QStringLiteral("Pupils_form"));
    saveForm(s);
    // The new pupil is looked up by title because its place depends on the sort order, not on when
    // it was added.
    const int at = rowOf(s, QStringLiteral("Amani"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(s->cardAt(at).subtitle, QStringLiteral("En attente de synchronisation · 6e A"));
    EXPECT_TRUE(s->cardAt(at).pendingSync);
    EXPECT_EQ(sqlite::query(db(), "SELECT date_naissance FROM students WHERE nom = 'Amani'").at(0)["date_naissance"], "2015-03-05");

    // The edit offers no class.
    ASSERT_TRUE(s->triggerAction(at, QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    // A null editor means the form has no such field. The sheet is closed afterwards so that it
    // does not cover the deletion that follows.
    EXPECT_EQ(recordForm(formWindow())->editor(QStringLiteral("classe_id")), nullptr);
    RecordFormSheet::openForm()->close();

    // A pupil with a queued payment stays.
    insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", mat}, {"montant", 5000}, {"succursale_id", 3}});
    // The refusal comes after the user has confirmed. The pupil's pending_action must still be
    // null, since a warning alone would not prove that the row was left unmarked.
    ASSERT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Tshala")), QStringLiteral("delete")));
    answerDialog(QStringLiteral("Supprimer"));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Suppression impossible : des paiements de cet élève attendent la synchronisation"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_TRUE(row("students", mat)["pending_action"].is_null());

    // With no pupil at all, whatever the search.
    sqlite::exec(db(), "DELETE FROM students");
    // The search text stays in place on purpose: an empty table must win over the "no result"
    // wording, even while a filter is set.
    typeText(s->searchField(), QStringLiteral("zzz"));
    s->reload();
    settle(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun élève"));
}

// ---- enrolments ---------------------------------------------------------------------------------

TEST_F(EcoleScreenTest, EnrolmentsMenusPickerAndSave) {
    serverAway();
    // The year is set on the class and not on the seeded enrolments, so the new enrolment at the
    // end can be checked for the year of its class.
    const int64_t year = insert("school_years", {{"libelle", "2023-2024"}});
    const int64_t classe = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}, {"school_year_id", year}});
    const int64_t pupil = insert("students", {{"nom", "Kabila"}, {"succursale_id", 3}});
    insert("students", {{"nom", "Tshala"}, {"succursale_id", 3}});
    // One enrolment per status, with the status built into its number and sync id. A card can then
    // be found by its original status even after that status has changed.
    for (const char* statut : {"en_attente", "validee", "annulee", "transferee"})
        insert("student_enrollments", {{"student_id", pupil}, {"school_class_id", classe}, {"statut", statut},
                                       {"numero_inscription", std::string("INS-") + statut}, {"date_inscription", "2025-01-01"},
                                       {"succursale_id", 3}, {"sync_id", std::string("S") + statut}});
    auto* s = openScreen<InscriptionsScreen>(QStringLiteral("/ecole_inscriptions"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 4);
    // Finds a card by the start of its subtitle. When none matches it returns "?" and not an empty
    // list, because an empty menu is the expected answer for "transferee" and a missing card would
    // otherwise pass.
    const auto menuOf = [&](const char* statut) {
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->cardAt(i).subtitle.startsWith(QStringLiteral("INS-") + QString::fromLatin1(statut))) return s->actionIds(i);
        return QStringList{QStringLiteral("?")};
    };
    // A menu never offers the status the enrolment already has, and a transferred one offers
    // nothing, not even deletion.
    EXPECT_EQ(menuOf("en_attente"), (QStringList{QStringLiteral("validee"), QStringLiteral("annulee"), QStringLiteral("delete")}));
    EXPECT_EQ(menuOf("validee"), (QStringList{QStringLiteral("annulee"), QStringLiteral("delete")}));
    EXPECT_EQ(menuOf("annulee"), (QStringList{QStringLiteral("validee"), QStringLiteral("delete")}));
    EXPECT_EQ(menuOf("transferee"), QStringList());

    // Validate the waiting one: marked "set_status", the list read again, green.
    for (int i = 0; i < s->visibleCount(); ++i) {
        // Just one card has this prefix, so the action fires once although the loop runs on. If no
        // card matched, the snack bar check below would fail.
        if (s->cardAt(i).subtitle.startsWith(QStringLiteral("INS-en_attente"))) {
            ASSERT_TRUE(s->triggerAction(i, QStringLiteral("validee")));
        }
    }
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Statut mis à jour"));
    EXPECT_EQ(sqlite::query(db(), "SELECT pending_action FROM student_enrollments WHERE sync_id = 'Sen_attente'").at(0)["pending_action"],
              "set_status");
    // The card still carries the number INS-en_attente, but its menu is now that of a validated
    // enrolment, which proves the list was read again after the write.
    EXPECT_EQ(menuOf("en_attente"), (QStringList{QStringLiteral("annulee"), QStringLiteral("delete")}));

    // A new enrolment: nothing chosen, then the picker and a class.
    click(s->addButton());
    QWidget* f = formWindow();
    ASSERT_TRUE(f);
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Sélectionnez un élève et une classe"));
    click(fieldLine(f, QStringLiteral("eleve")));
    // The picker opens over the form, so it is the last sheet in the list. The emptiness test must
    // come first, as last() may not be called on an empty list.
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty() && BottomSheet::openSheets().last()->objectName() == QLatin1String("studentPicker"); }));
    BottomSheet* picker = BottomSheet::openSheets().last();
    typeText(picker->findChild<QLineEdit*>(QStringLiteral("pickerSearch")), QStringLiteral("TSH"));
    auto* list = picker->findChild<QListWidget*>(QStringLiteral("pickerList"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Tshala\nEn attente · Non inscrit"));
    shot(s, QStringLiteral("Enrolments_picker"));
    // Calls the list's signal directly, which runs the picker's handler without needing a mouse
    // event at the right position.
    list->itemClicked(list->item(0));
    ASSERT_TRUE(waitUntil([&] { return fieldLine(f, QStringLiteral("eleve"))->text() == QLatin1String("Tshala"); }));
    choose(f, QStringLiteral("classe_id"), QString::number(classe));
    type(QStringLiteral("documents_fournis"), QStringLiteral("   "));
    shot(s, QStringLiteral("Enrolments_form"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    EXPECT_EQ(lastSnack(), QStringLiteral("Inscription enregistrée"));
    // The four seeded enrolments all have a sync id, so a null one singles out the row just
    // created.
    const Json e = sqlite::query(db(), "SELECT * FROM student_enrollments WHERE sync_id IS NULL").at(0);
    // Only a pupil and a class were chosen; the school year saved is the one of that class. The
    // documents typed as blanks become null.
    EXPECT_EQ(e["school_year_id"], year);
    EXPECT_TRUE(e["documents_fournis"].is_null());
    EXPECT_EQ(s->visibleCount(), 5);
}

// Opens the form directly on a screen that failed to load, to show that saving checks the session
// for itself and does not rely on the list having loaded.
TEST_F(EcoleScreenTest, TheEnrolmentFormWithoutTheScreensBranchWritesNothing) {
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    auto* s = openScreen<InscriptionsScreen>(QStringLiteral("/ecole_inscriptions"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    ASSERT_TRUE(s->addButton()->isVisible()) << "a writer still has the button";
    RecordFormSheet* form = s->openForm();
    ASSERT_TRUE(form);
    // Nothing can be chosen: the screen read no pupil and no class.
    EXPECT_EQ(fieldChoice(form->container(), QStringLiteral("classe_id"))->count(), 1);
    // Nothing is chosen either, yet the session message is expected and not the one asking for a
    // pupil and a class: the branch is checked before the choices.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_EQ(count("student_enrollments"), 0);
}

// The branch's enrolments, pupils and classes are read on a worker thread, the loading page shown
// meanwhile; closed during its read the screen takes nothing; a failed read is the error page's.
TEST_F(EcoleScreenTest, EnrolmentsAreReadOnTheWorker) {
    serverAway();
    const int64_t year = insert("school_years", {{"libelle", "2024-2025"}});
    const int64_t classe = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}, {"school_year_id", year}});
    const int64_t kabila = insert("students", {{"nom", "Kabila"}, {"succursale_id", 3}});
    // This pupil and the enrolment INS-2 belong to branch 4. They must appear neither in the list
    // nor among the form's pupils.
    const int64_t ailleurs = insert("students", {{"nom", "Ailleurs"}, {"succursale_id", 4}});
    insert("student_enrollments", {{"student_id", kabila}, {"school_class_id", classe}, {"school_year_id", year},
                                   {"statut", "validee"}, {"numero_inscription", "INS-1"}, {"date_inscription", "2025-01-01"},
                                   {"succursale_id", 3}, {"sync_id", "S1"}});
    insert("student_enrollments", {{"student_id", ailleurs}, {"school_class_id", classe}, {"statut", "validee"},
                                   {"numero_inscription", "INS-2"}, {"date_inscription", "2025-01-02"},
                                   {"succursale_id", 4}, {"sync_id", "S2"}});
    {
        // The gate holds the worker's read until released, which makes the loading state
        // observable. The block ends the gate's life before the screen is opened again for the
        // failing read.
        WorkerGate gate;
        auto* s = openHeldLoading<InscriptionsScreen>(*this, QStringLiteral("/ecole_inscriptions"));
        ASSERT_TRUE(s);
        // While the read is held nothing may have arrived yet; a pupil here would mean that the
        // lists were filled outside the worker.
        EXPECT_TRUE(s->lists().eleves.empty());
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        EXPECT_EQ(titles(s), QStringList{QStringLiteral("Kabila")});
        EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("INS-1 · 6e A · 2024-2025 · 2025-01-01"));
        ASSERT_EQ(s->lists().eleves.size(), 1u) << "the form's pupils came with the rows";
        EXPECT_EQ(s->lists().classes.size(), 1u);
        // Repeats the hold and closes the screen while its read is under way, so s must not be
        // used after this call.
        closeDuringItsRead(*this, gate, *s);
    }
    // With the table gone the next read fails in SQL. Only the start of the message is compared,
    // since the rest depends on the database's own wording.
    db().exec("DROP TABLE student_enrollments");
    auto* s = openScreen<InscriptionsScreen>(QStringLiteral("/ecole_inscriptions"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
    EXPECT_EQ(s->rowCount(), 0);
}

// ---- parents ------------------------------------------------------------------------------------

TEST_F(EcoleScreenTest, ParentsCountsDetailAndLinks) {
    serverAway();
    const int64_t parent = insert("school_parents", {{"nom_complet", "Mbuyi"}, {"telephone", "0810000000"}});
    insert("school_parents", {{"nom_complet", "Nsimba"}});
    const int64_t amani = insert("students", {{"nom", "Amani"}, {"succursale_id", 3}});
    insert("students", {{"nom", "Bora"}, {"succursale_id", 3}});
    // Pupil 777 does not exist. The link still counts as a child, and the sheet names it by its
    // id, so the parent's total and the sheet's list agree.
    insert("student_parents", {{"student_id", 777}, {"parent_id", parent}, {"relation", "mere"}, {"sync_id", "90"}});
    auto* s = openScreen<ParentsScreen>(QStringLiteral("/ecole_parents"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("0810000000 · 1 enfant lié"));
    // Zero takes the singular, as one does; the plural appears from two, which the card reaches
    // once a second child is linked.
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("0 enfant lié"));

    BottomSheet* sheet = s->openDetail(s->rows()[0].parent);
    auto* choice = sheet->findChild<QComboBox*>(QStringLiteral("linkStudent"));
    auto* relation = sheet->findChild<QComboBox*>(QStringLiteral("linkRelation"));
    auto* link = sheet->findChild<QPushButton*>(QStringLiteral("linkButton"));
    ASSERT_TRUE(choice && relation && link);
    // Linking stays disabled until a pupil is chosen, so the button cannot be pressed with nothing
    // to link.
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(choice->count(), 2);
    EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("Élève #777")));
    // Entries are selected by the id or key they hold as data, so the order and wording of the
    // lists may change without breaking the test.
    choice->setCurrentIndex(choice->findData(QVariant::fromValue(qlonglong(amani))));
    relation->setCurrentIndex(relation->findData(QStringLiteral("pere")));
    click(link);
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Enfant lié"));
    EXPECT_EQ(relation->currentData().toString(), QStringLiteral("pere")) << "the relation stays";
    // After linking, the pupil choice is cleared and falls from two entries to one, Bora, so the
    // same pupil cannot be linked twice. The relation is kept, ready for the next child.
    EXPECT_EQ(choice->currentIndex(), -1);
    EXPECT_EQ(choice->count(), 1) << "a linked pupil leaves the choice";
    EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("Père")));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("0810000000 · 2 enfants liés"));
    shot(s, QStringLiteral("Parents_detail"));

    // Unlinking the link never pushed deletes it.
    QList<QToolButton*> unlinks = sheet->findChildren<QToolButton*>(QStringLiteral("unlinkButton"));
    ASSERT_EQ(unlinks.size(), 2);
    // The last button belongs to the link just made, which has no sync id. Its row must vanish
    // altogether, while the link to pupil 777 remains and is seen again below.
    click(unlinks.last());
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Enfant délié"));
    EXPECT_EQ(sqlite::query(db(), "SELECT COUNT(*) AS n FROM student_parents WHERE student_id = ?", {amani}).at(0)["n"], 0);
    sheet->dismiss();

    // A non-administrator opens the sheet without "Lier un enfant".
    signInAs(QStringLiteral("manager"));
    s->reload();
    settle(s);
    // For this user the controls are missing from the sheet, not merely disabled, while the linked
    // children can still be read.
    BottomSheet* readOnly = s->openDetail(s->rows()[0].parent);
    EXPECT_FALSE(readOnly->findChild<QComboBox*>(QStringLiteral("linkStudent")));
    EXPECT_TRUE(readOnly->findChildren<QToolButton*>(QStringLiteral("unlinkButton")).isEmpty());
    EXPECT_FALSE(visibleTexts(readOnly).contains(QStringLiteral("Lier un enfant")));
    EXPECT_TRUE(visibleTexts(readOnly).contains(QStringLiteral("Élève #777")));
}

// ---- teachers and subjects ----------------------------------------------------------------------

TEST_F(EcoleScreenTest, TeachersStatusAndBranch) {
    serverAway();
    // The teacher belongs to branch 5 and the session has none, yet the card must be listed:
    // reading teachers does not depend on the branch.
    insert("teachers", {{"nom", "Ilunga"}, {"status", "inactif"}, {"succursale_id", 5}, {"matricule", "ENS-1"}});
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    auto* s = openScreen<EnseignantsScreen>(QStringLiteral("/ecole_enseignants"));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).badges.at(0).text, QStringLiteral("Inactif"));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("ENS-1"));

    click(s->addButton());
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(recordForm(formWindow())->editor(QStringLiteral("status")), nullptr) << "no status for a new teacher";
    type(QStringLiteral("nom"), QStringLiteral("Kasongo"));
    // The form opens without a branch, but a new teacher cannot be saved without one. The refusal
    // keeps the sheet open and the count stays at 1.
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    ASSERT_TRUE(formWindow()) << "the sheet stays open";
    RecordFormSheet::openForm()->close();
    EXPECT_EQ(count("teachers"), 1);

    // Editing works in the same session without a branch, because the existing row already has its
    // own; only creation needs the session's.
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("edit")));
    ASSERT_TRUE(fieldChoice(formWindow(), QStringLiteral("status")));
    choose(formWindow(), QStringLiteral("status"), QStringLiteral("actif"));
    saveForm(s);
    EXPECT_FALSE(formWindow());
    EXPECT_EQ(sqlite::query(db(), "SELECT status FROM teachers").at(0)["status"], "actif");
}

TEST_F(EcoleScreenTest, SubjectCodes) {
    serverAway();
    auto* s = openScreen<MatieresScreen>(QStringLiteral("/ecole_matieres"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune matière"));
    // Saves the same name twice, once with a blank code and once with "math": a blank code becomes
    // null, a real one keeps its case, and a repeated name is accepted.
    for (const char* code : {"  ", "math"}) {
        click(s->addButton());
        type(QStringLiteral("nom"), QStringLiteral("Mathématiques"));
        type(QStringLiteral("code"), QString::fromLatin1(code));
        saveForm(s);
    }
    const auto codes = sqlite::query(db(), "SELECT code FROM subjects ORDER BY id");
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_TRUE(codes[0]["code"].is_null());
    EXPECT_EQ(codes[1]["code"], "math");
    EXPECT_EQ(s->visibleCount(), 2);

    // An edit shows the stored name and code; a code cleared is stored as none.
    const int coded = s->cardAt(0).subtitle == QLatin1String("math") ? 0 : 1;
    ASSERT_TRUE(s->triggerAction(coded, QStringLiteral("edit")));
    ASSERT_TRUE(formWindow());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Mathématiques"));
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("code"))->text(), QStringLiteral("math"));
    type(QStringLiteral("nom"), QStringLiteral(" Algèbre "));
    type(QStringLiteral("code"), QString());
    saveForm(s);
    const auto edited = sqlite::query(db(), "SELECT nom, code FROM subjects ORDER BY id");
    // Index 1 is the second subject by id, the one that held the code. The name is trimmed, and
    // emptying the field replaces "math" with null instead of leaving the old code in place.
    EXPECT_EQ(edited[1]["nom"], "Algèbre");
    EXPECT_TRUE(edited[1]["code"].is_null());
}

// ---- a failed local write -----------------------------------------------------------------------

struct FailedWrite {
    // Selects both the screen to open and the branch of the test body to run, and also names the
    // generated test.
    const char* name;
    const char* what;  // the statement that fails
    // The table on which that statement fails; the same statement on other tables is not what the
    // case aims at.
    const char* table;
};

class FailedWriteTest : public EcoleScreenTest, public ::testing::WithParamInterface<FailedWrite> {};

// Makes one local write fail and checks that the user gets the error, that no message of success
// slips out beside it, and that forms and buttons can be used again.
TEST_P(FailedWriteTest, ShowsRedAndLeavesTheScreenUsable) {
    serverAway();
    const std::string name = GetParam().name;
    const int64_t year = insert("school_years", {{"libelle", "2024-2025"}});
    const int64_t classe = insert("school_classes", {{"nom", "6e A"}, {"succursale_id", 3}, {"school_year_id", year}});
    const int64_t pupil = insert("students", {{"nom", "Kabila"}, {"succursale_id", 3}});
    insert("student_enrollments", {{"student_id", pupil}, {"school_class_id", classe}, {"date_inscription", "2025-01-01"}, {"succursale_id", 3}});
    insert("school_parents", {{"nom_complet", "Mbuyi"}});
    insert("subjects", {{"nom", "Maths"}});
    // The failure is armed only after the seeding above, which itself inserts into tables such as
    // subjects that the cases make fail.
    failOn(GetParam().what, GetParam().table);
    ModuleListScreen* s = nullptr;
    if (name == "Save" || name == "Delete") s = openScreen<ModuleListScreen>(QStringLiteral("/ecole_matieres"));
    else if (name == "Activation") s = openScreen<ModuleListScreen>(QStringLiteral("/ecole_annees_scolaires"));
    else if (name == "Link") s = openScreen<ModuleListScreen>(QStringLiteral("/ecole_parents"));
    else s = openScreen<ModuleListScreen>(QStringLiteral("/ecole_inscriptions"));
    ASSERT_TRUE(s);
    // Forgets any earlier messages, so the checks at the end judge only those caused by the failed
    // write.
    SnackBar::clearRecent();

    if (name == "Save") {
        click(s->addButton());
        type(QStringLiteral("nom"), QStringLiteral("Chimie"));
        saveForm(s);
        ASSERT_TRUE(formWindow()) << "the sheet stays with what was typed";
        EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Chimie"));
        // A save button left busy would block a second attempt, even though the typed text is
        // still there.
        EXPECT_FALSE(RecordFormSheet::openForm()->saveButton()->isBusy());
    } else if (name == "Delete") {
        ASSERT_TRUE(s->triggerAction(0, QStringLiteral("delete")));
        answerDialog(QStringLiteral("Supprimer"));
    } else if (name == "Activation") {
        ASSERT_TRUE(s->triggerAction(0, QStringLiteral("activate")));
    } else if (name == "Status") {
        ASSERT_TRUE(s->triggerAction(0, QStringLiteral("validee")));
    } else if (name == "Enrolment") {
        auto* screen = qobject_cast<InscriptionsScreen*>(s);
        RecordFormSheet* form = screen->openForm();
        QLineEdit* box = fieldLine(form->container(), QStringLiteral("eleve"));
        click(box);
        ASSERT_TRUE(waitUntil([] { return BottomSheet::openSheets().last()->objectName() == QLatin1String("studentPicker"); }));
        auto* list = BottomSheet::openSheets().last()->findChild<QListWidget*>(QStringLiteral("pickerList"));
        list->itemClicked(list->item(0));
        // The field is empty until the picked pupil's name comes back from the picker; saving
        // sooner would be refused for a missing pupil and never reach the insert.
        ASSERT_TRUE(waitUntil([&] { return !box->text().isEmpty(); }));
        choose(form->container(), QStringLiteral("classe_id"), QString::number(classe));
        saveForm(s);
        ASSERT_TRUE(formWindow());
        EXPECT_FALSE(RecordFormSheet::openForm()->saveButton()->isBusy());
    } else if (name == "Link") {
        BottomSheet* sheet = qobject_cast<ParentsScreen*>(s)->openDetail(qobject_cast<ParentsScreen*>(s)->rows()[0].parent);
        auto* choice = sheet->findChild<QComboBox*>(QStringLiteral("linkStudent"));
        // Chooses the only pupil seeded, without which the link button would stay disabled and the
        // click would write nothing.
        choice->setCurrentIndex(0);
        auto* link = sheet->findChild<QPushButton*>(QStringLiteral("linkButton"));
        click(link);
        EXPECT_TRUE(link->isEnabled()) << "the busy flag is cleared";
    }
    settle(s);
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : "))) << lastSnack().toStdString();
    // The message must carry the cause itself after the general prefix, so the user learns why the
    // write failed and not merely that it did.
    EXPECT_TRUE(lastSnack().contains(QStringLiteral("disque plein"))) << lastSnack().toStdString();
    // Brand is the kind that confirms an activation, so both it and Success are ruled out: an
    // action must not announce its result before the write has gone through.
    EXPECT_FALSE(anySnackOf(SnackBarKind::Brand));
    EXPECT_FALSE(anySnackOf(SnackBarKind::Success));
}

// The names must match the strings compared in the test body. An unknown one would open the
// enrolments screen, run no action and fail at the check that some message was shown.
INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteTest,
                         ::testing::Values(FailedWrite{"Save", "INSERT", "subjects"}, FailedWrite{"Delete", "DELETE", "subjects"},
                                           FailedWrite{"Activation", "UPDATE", "school_years"},
                                           FailedWrite{"Status", "UPDATE", "student_enrollments"},
                                           FailedWrite{"Enrolment", "INSERT", "student_enrollments"},
                                           FailedWrite{"Link", "INSERT", "student_parents"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kesoru::test
