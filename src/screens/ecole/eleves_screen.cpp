#include "screens/ecole/eleves_screen.h"

#include "screens/sector/sector_form.h"
#include "services/database/school_store.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteEleve(const Student& e) {
    CardView c;
    c.title = e.fullName();
    c.subtitle = vm::detailsEleve(e);
    c.avatar = vm::avatarEleve(e);
    c.pendingSync = e.isSynced == 0;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

RecordField texte(const char* key, const char* label) {
    return {QString::fromLatin1(key), QString::fromUtf8(label), RecordField::Kind::Text};
}

} // namespace

ElevesScreen::ElevesScreen(QWidget* parent)
    : SectorList<Student>({.title = QStringLiteral("Élèves"),
                                .objectName = QStringLiteral("ElevesScreen"),
                                .emptyText = QStringLiteral("Aucun élève"),
                                .noMatchText = QStringLiteral("Aucun résultat"),
                                .addLabel = QStringLiteral("Nouvel élève"),
                                .search = true,
                                .searchHint = QStringLiteral("Rechercher un élève (nom, matricule)..."),
                                .sync = &SyncService::syncStudentsOnly,
                                .mayWrite = vm::peutGererEleves},
                               parent) {
    setReader([this] {
        vm::Eleves read = vm::chargerEleves(vm::lireSession(auth()), SchoolStore());
        std::vector<Student> rows = read.eleves;
        _loaded = std::move(read);
        return rows;
    });
    setRefusals("students", [](const Student& r) { return r.id; });
    setFormatter(carteEleve);
    setSearchText([](const Student& e) { return vm::cleEleve(e); });
    onAction(QStringLiteral("edit"), [this](const Student& e) { openForm(e); });
    onAction(QStringLiteral("delete"), [this](const Student& e) { _deleteStudent(e); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* ElevesScreen::openForm(std::optional<Student> student) {
    const bool edit = student.has_value();
    const Student e = student.value_or(Student{});
    std::vector<RecordField> fields = {
        texte("nom", "Nom *"),
        texte("postnom", "Postnom"),
        texte("prenom", "Prénom"),
        {QStringLiteral("sexe"), QStringLiteral("Sexe"), RecordField::Kind::Choice, false, {},
         {{QStringLiteral("M"), QStringLiteral("Masculin")}, {QStringLiteral("F"), QStringLiteral("Féminin")}}},
        texte("date_naissance", "Date de naissance"),
        texte("lieu_naissance", "Lieu de naissance"),
        texte("adresse", "Adresse"),
    };
    if (!edit) {
        std::vector<std::pair<QString, QString>> classes = {{QString(), QStringLiteral("-- Pas de classe pour l'instant --")}};
        for (const SchoolClass& c : _loaded.classes) classes.emplace_back(vm::texteId(c.id), c.nom);
        fields.push_back({QStringLiteral("classe_id"), QStringLiteral("Classe (optionnel)"), RecordField::Kind::Choice, false,
                          {}, classes});
    }
    for (const RecordField& f : {texte("pere_nom", "Nom du père"), texte("mere_nom", "Nom de la mère"),
                                 texte("tuteur_nom", "Nom du tuteur"), texte("telephone_contact", "Téléphone de contact"),
                                 texte("numero_id_national", "N° ID national"), texte("numero_permanent", "N° Permanent")})
        fields.push_back(f);
    const auto v = [](const std::optional<QString>& t) { return t.value_or(QString()); };
    const Json values = {{"nom", e.nom},
                         {"postnom", v(e.postnom)},
                         {"prenom", v(e.prenom)},
                         {"sexe", e.sexe},
                         {"date_naissance", vm::texteDate(vm::lireDate(e.dateNaissance))},
                         {"lieu_naissance", v(e.lieuNaissance)},
                         {"adresse", v(e.adresse)},
                         {"classe_id", QString()},
                         {"pere_nom", v(e.pereNom)},
                         {"mere_nom", v(e.mereNom)},
                         {"tuteur_nom", v(e.tuteurNom)},
                         {"telephone_contact", v(e.telephoneContact)},
                         {"numero_id_national", v(e.numeroIdNational)},
                         {"numero_permanent", v(e.numeroPermanent)}};
    const std::optional<int64_t> id = e.id;
    const std::vector<SchoolClass> classes = _loaded.classes;
    RecordFormSheet* sheet = SectorForm::open(
        this,
        {.icon = QStringLiteral("person_add"),
         .title = edit ? QStringLiteral("Modifier l'élève") : QStringLiteral("Nouvel élève"),
         .objectName = QStringLiteral("studentForm"),
         .heightFraction = 0.9},
        fields, values, [this, id, classes](Json in) -> QCoro::Task<FormErrors> {
            vm::SaisieEleve s;
            s.nom = vm::champ(in, "nom");
            s.postnom = vm::champ(in, "postnom");
            s.prenom = vm::champ(in, "prenom");
            s.sexe = vm::champ(in, "sexe");
            s.dateNaissance = vm::champ(in, "date_naissance");
            s.lieuNaissance = vm::champ(in, "lieu_naissance");
            s.adresse = vm::champ(in, "adresse");
            s.classeId = vm::idChoisi(vm::champ(in, "classe_id"));
            s.pereNom = vm::champ(in, "pere_nom");
            s.mereNom = vm::champ(in, "mere_nom");
            s.tuteurNom = vm::champ(in, "tuteur_nom");
            s.telephoneContact = vm::champ(in, "telephone_contact");
            s.numeroIdNational = vm::champ(in, "numero_id_national");
            s.numeroPermanent = vm::champ(in, "numero_permanent");
            co_return vm::enregistrerEleve(id, s, classes, vm::lireSession(auth()), SchoolStore());
        });
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_naissance"), QDate(1990, 1, 1), vm::aujourdhui(),
                                  [] { return QDate(vm::aujourdhui().year() - 10, 1, 1); });
    if (!edit)
        SectorForm::addNote(sheet, QStringLiteral("classe_id"),
                                QStringLiteral("Enregistrer l'élève avec une classe crée directement son inscription."));
    SectorForm::addNote(sheet, edit ? QStringLiteral("adresse") : QStringLiteral("classe_id"),
                            QStringLiteral("Informations familiales"), true);
    SectorForm::addNote(sheet, QStringLiteral("telephone_contact"), QStringLiteral("Identifiants officiels (bulletin)"),
                            true);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void ElevesScreen::_deleteStudent(const Student& s) {
    if (!s.id) return;
    const int64_t id = *s.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cet élève ?"),
                               QStringLiteral("Le serveur refusera si cet élève a des inscriptions associées."), [this, id] {
                                   if (sector::remove(this, [id] { return vm::supprimerEleve(id, SchoolStore()); },
                                                           vm::kEleveAvecPaiements, QStringLiteral("Élève supprimé")))
                                       reload();
                               });
}

} // namespace kesoru
