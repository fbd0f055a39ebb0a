#include "screens/hopital/patients_screen.h"

#include "core/record_declaration.h"
#include "screens/sector/sector_form.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace {

namespace vm = hopital;

// A field of the patient's form, of the kind his record declares.
RecordField texte(const char* key, const char* label) {
    return {QString::fromLatin1(key), QString::fromUtf8(label), Patient::declared().formKind(key).value_or(FieldKind::Text)};
}

} // namespace

PatientsScreen::PatientsScreen(QWidget* parent)
    : HopitalList<Patient>({.title = QStringLiteral("Patients"),
                              .objectName = QStringLiteral("PatientsScreen"),
                              .emptyText = QStringLiteral("Aucun patient"),
                              .addLabel = QStringLiteral("Nouveau patient"),
                              .search = true,
                              .searchHint = QStringLiteral("Rechercher un patient (nom, dossier, téléphone)..."),
                              .droit = &User::manageHopitalPatients},
                             parent) {
    setReader([this] { return vm::chargerPatients(sector::lireSession(auth()), HospitalStore()); });
    setRefusals("patients", [](const Patient& r) { return r.id; });
    setFormatter([](const Patient& p) {
        CardView c;
        c.title = p.fullName();
        c.subtitle = vm::detailsPatient(p);
        c.avatar = vm::initiale(p.nom);
        c.iconColor = toneSolid(StatusTone::Danger);
        c.pendingSync = p.isSynced == 0;
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    setSearchText(vm::clePatient);
    onAction(QStringLiteral("edit"), [this](const Patient& p) { openForm(p); });
    onAction(QStringLiteral("delete"), [this](const Patient& p) { deletePatient(p); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* PatientsScreen::openForm(std::optional<Patient> patient) {
    const Patient p = patient.value_or(Patient{});
    const auto v = [](const std::optional<QString>& t) { return t.value_or(QString()); };
    const std::vector<RecordField> fields = {
        texte("nom", "Nom *"),
        texte("postnom", "Postnom"),
        texte("prenom", "Prénom"),
        {.key = QStringLiteral("sexe"), .label = QStringLiteral("Sexe"), .kind = *Patient::declared().formKind("sexe"),
         .choices = vm::avecValeurStockee(vm::sexes(), v(p.sexe))},
        texte("date_naissance", "Date de naissance"),
        texte("lieu_naissance", "Lieu de naissance"),
        texte("adresse", "Adresse"),
        texte("telephone", "Téléphone"),
        {.key = QStringLiteral("groupe_sanguin"), .label = QStringLiteral("Groupe sanguin"),
         .kind = *Patient::declared().formKind("groupe_sanguin"),
         .choices = vm::avecValeurStockee(vm::groupesSanguins(), v(p.groupeSanguin))},
        texte("allergies", "Allergies"),
        texte("antecedents", "Antécédents médicaux"),
        texte("contact_urgence_nom", "Nom"),
        texte("contact_urgence_telephone", "Téléphone"),
        {.key = QStringLiteral("contact_urgence_relation"), .label = QStringLiteral("Relation"),
         .kind = *Patient::declared().formKind("contact_urgence_relation"), .hint = QStringLiteral("Ex: époux, fille...")},
    };
    // The record's values, an empty text for none; the birth day as the form shows it.
    Json values = Patient::declared().valuesOf(p, Patient::declared().formColumns());
    for (Json& value : values)
        if (value.is_null()) value = "";
    values["date_naissance"] = sector::texteDate(sector::lireDate(p.dateNaissance));
    RecordFormSheet* sheet = SectorForm::open(
        this,
        {.icon = QStringLiteral("person_add"),
         .title = patient ? QStringLiteral("Modifier le patient") : QStringLiteral("Nouveau patient"),
         .objectName = QStringLiteral("patientForm"),
         .heightFraction = 0.8},
        fields, values, [this, patient](Json in) -> QCoro::Task<FormErrors> {
            vm::SaisiePatient s;
            s.nom = sector::champ(in, "nom");
            s.postnom = sector::champ(in, "postnom");
            s.prenom = sector::champ(in, "prenom");
            s.sexe = sector::champ(in, "sexe");
            s.dateNaissance = sector::champ(in, "date_naissance");
            s.lieuNaissance = sector::champ(in, "lieu_naissance");
            s.adresse = sector::champ(in, "adresse");
            s.telephone = sector::champ(in, "telephone");
            s.groupeSanguin = sector::champ(in, "groupe_sanguin");
            s.allergies = sector::champ(in, "allergies");
            s.antecedents = sector::champ(in, "antecedents");
            s.urgenceNom = sector::champ(in, "contact_urgence_nom");
            s.urgenceTelephone = sector::champ(in, "contact_urgence_telephone");
            s.urgenceRelation = sector::champ(in, "contact_urgence_relation");
            co_return vm::enregistrerPatient(patient, s, sector::lireSession(auth()), HospitalStore());
        });
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_naissance"), QDate(1900, 1, 1), sector::aujourdhui(),
                                  [] { return QDate(sector::aujourdhui().year() - 30, 1, 1); });
    SectorForm::addNote(sheet, QStringLiteral("antecedents"), QStringLiteral("Contact d'urgence"), true);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void PatientsScreen::deletePatient(const Patient& p) {
    if (!p.id) return;
    const int64_t id = *p.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce patient ?"), QStringLiteral("Patient supprimé"),
                             [id] { return vm::supprimerPatient(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
