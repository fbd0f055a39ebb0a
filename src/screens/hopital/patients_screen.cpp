/*
 * Lists the session's patients as searchable cards and opens the form that registers or corrects
 * one. The constructor gives the base list its reader, card formatter and search key, then ties
 * the card actions and the add button to openForm and deletePatient. Saves and deletions go
 * through the view model's functions with a HospitalStore. Neither touches the rows on screen:
 * both rely on reload() to read the list again.
 */
#include "screens/hopital/patients_screen.h"

#include "screens/sector/form_of.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace vm = hopital;

PatientsScreen::PatientsScreen(QWidget* parent)
    : HopitalList<Patient>({.title = QStringLiteral("Patients"),
                              .objectName = QStringLiteral("PatientsScreen"),
                              .emptyText = QStringLiteral("Aucun patient"),
                              .addLabel = QStringLiteral("Nouveau patient"),
                              .search = true,
                              .searchHint = QStringLiteral("Rechercher un patient (nom, dossier, téléphone)..."),
                              .droit = &User::manageHopitalPatients},
                             parent) {
    // Twenty thousand patients and more: read on a worker thread while the loading page shows.
    setWorkerReader<std::vector<Patient>>(
        [](DatabaseService& db, const sector::Session& s) { return vm::chargerPatients(s, HospitalStore(db)); },
        [](std::vector<Patient> rows) { return rows; });
    setRefusals("patients", [](const Patient& r) { return r.id; });
    setFormatter([](const Patient& p) {
        CardView c;
        c.title = p.fullName();
        c.subtitle = vm::detailsPatient(p);
        c.avatar = vm::initiale(p.nom);
        c.iconColor = toneSolid(StatusTone::Danger);
        // Only the value 0 marks the card as waiting for synchronisation.
        c.pendingSync = p.isSynced == 0;
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    setSearchText(vm::clePatient);
    // Every card has its avatar (an initial, "?" without a name), as tall as a title and a line:
    // one height, with or without its subtitle.
    setHeightKind([](const Patient&) { return 0; });
    onAction(QStringLiteral("edit"), [this](const Patient& p) { openForm(p); });
    onAction(QStringLiteral("delete"), [this](const Patient& p) { deletePatient(p); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

// One form serves both cases: a patient given means a correction, std::nullopt a registration. The
// result is nullptr when the file could not be read, so a caller must test it before using the
// sheet.
RecordFormSheet* PatientsScreen::openForm(std::optional<Patient> patient) {
    // A card holds only what the list shows: the form starts from the whole file, read now.
    if (patient && patient->id) {
        std::optional<Patient> file;
        // The read runs inside sector::write, which returns false when it did not go through.
        // Stopping there keeps the form from opening on the card's partial row, whose unloaded
        // fields would look empty.
        if (!sector::write(this, [&] { file = HospitalStore().getPatient(*patient->id, patient->companyId); })) return nullptr;
        // If the store finds no such patient, the card's row is kept and fills the form instead.
        if (file) patient = std::move(file);
    }
    // p only supplies the starting values. `patient` stays optional because the title and the save
    // must still know whether a row existed.
    const Patient p = patient.value_or(Patient{});
    const auto v = [](const std::optional<QString>& t) { return t.value_or(QString()); };
    // Built at each call, since the choices for sex and blood group take in this patient's stored
    // values. The birth date is parsed and written out again, so the field starts in texteDate's
    // format. Nom and Téléphone each label two fields; only the keys tell the patient's from the
    // contact's.
    const FormOf<Patient> form{
        {"nom", QStringLiteral("Nom *")},
        {"postnom", QStringLiteral("Postnom")},
        {"prenom", QStringLiteral("Prénom")},
        {"sexe", QStringLiteral("Sexe"), {.choices = vm::avecValeurStockee(vm::sexes(), v(p.sexe))}},
        {"date_naissance", QStringLiteral("Date de naissance"), {},
         [](const Patient& r) { return Json(sector::texteDate(sector::lireDate(r.dateNaissance))); }},
        {"lieu_naissance", QStringLiteral("Lieu de naissance")},
        {"adresse", QStringLiteral("Adresse")},
        {"telephone", QStringLiteral("Téléphone")},
        {"groupe_sanguin", QStringLiteral("Groupe sanguin"),
         {.choices = vm::avecValeurStockee(vm::groupesSanguins(), v(p.groupeSanguin))}},
        {"allergies", QStringLiteral("Allergies")},
        {"antecedents", QStringLiteral("Antécédents médicaux")},
        {"contact_urgence_nom", QStringLiteral("Nom")},
        {"contact_urgence_telephone", QStringLiteral("Téléphone")},
        {"contact_urgence_relation", QStringLiteral("Relation"), {.hint = QStringLiteral("Ex: époux, fille...")}},
    };
    // The save runs after this method has returned, so it holds its own copy of `patient`. It
    // passes the row as it was and the row as typed, and reads the session at the moment of
    // saving.
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("person_add"),
         .title = patient ? QStringLiteral("Modifier le patient") : QStringLiteral("Nouveau patient"),
         .objectName = QStringLiteral("patientForm"),
         .heightFraction = 0.8},
        p, [this, patient](Patient typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerPatient(patient, typed, sector::lireSession(auth()), HospitalStore());
        });
    // Birth dates run from 1 January 1900 to today. The last function gives 1 January of the year
    // thirty years back: with today in 2025, that is 1 January 1995.
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_naissance"), QDate(1900, 1, 1), sector::aujourdhui(),
                                  [] { return QDate(sector::aujourdhui().year() - 30, 1, 1); });
    // The heading is attached to `antecedents`, the field just before the three contact fields. If
    // the fields are reordered, this key must follow.
    SectorForm::addNote(sheet, QStringLiteral("antecedents"), QStringLiteral("Contact d'urgence"), true);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void PatientsScreen::deletePatient(const Patient& p) {
    if (!p.id) return;
    // The id is copied because the callback may run once `p`, a reference to a row of the list, is
    // no longer valid.
    const int64_t id = *p.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce patient ?"), QStringLiteral("Patient supprimé"),
                             [id] { return vm::supprimerPatient(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
