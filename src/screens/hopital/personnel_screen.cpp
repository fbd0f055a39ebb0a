#include "screens/hopital/personnel_screen.h"

#include "screens/sector/sector_form.h"
#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace vm = hopital;

HopitalPersonnelScreen::HopitalPersonnelScreen(QWidget* parent)
    : HopitalList<HopitalPersonnel>({.title = QStringLiteral("Personnel"),
                                       .objectName = QStringLiteral("HopitalPersonnelScreen"),
                                       .emptyText = QStringLiteral("Aucun membre du personnel"),
                                       .addLabel = QStringLiteral("Ajouter"),
                                       .search = true,
                                       .searchHint = QStringLiteral("Rechercher (nom, matricule)...")},
                                      parent) {
    setReader([this] { return vm::chargerPersonnel(sector::lireSession(auth()), HospitalStore()); });
    setRefusals("hopital_personnel", [](const HopitalPersonnel& r) { return r.id; });
    setFormatter([](const HopitalPersonnel& m) {
        CardView c;
        c.title = m.fullName();
        c.subtitle = vm::detailsPersonnel(m);
        c.avatar = vm::initiale(m.nom);
        c.iconColor = toneSolid(StatusTone::Danger);
        c.pendingSync = m.isSynced == 0;
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    setSearchText(vm::clePersonnel);
    onAction(QStringLiteral("edit"), [this](const HopitalPersonnel& m) { openForm(m); });
    onAction(QStringLiteral("delete"), [this](const HopitalPersonnel& m) { deletePersonnel(m); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* HopitalPersonnelScreen::openForm(std::optional<HopitalPersonnel> personnel) {
    const HopitalPersonnel m = personnel.value_or(HopitalPersonnel{});
    const auto v = [](const std::optional<QString>& t) { return t.value_or(QString()); };
    const std::vector<RecordField> fields = {
        {QStringLiteral("nom"), QStringLiteral("Nom *"), RecordField::Kind::Text},
        {QStringLiteral("prenom"), QStringLiteral("Prénom"), RecordField::Kind::Text},
        {QStringLiteral("fonction"), QStringLiteral("Fonction"), RecordField::Kind::Choice, false, {},
         vm::avecValeurStockee(vm::fonctions(), m.fonction)},
        {QStringLiteral("telephone"), QStringLiteral("Téléphone"), RecordField::Kind::Text},
        {QStringLiteral("email"), QStringLiteral("Email"), RecordField::Kind::Text},
        {QStringLiteral("status"), QStringLiteral("Statut"), RecordField::Kind::Choice, false, {},
         vm::avecValeurStockee(vm::statutsPersonnel(), m.status)},
    };
    const Json values = {{"nom", m.nom},          {"prenom", v(m.prenom)}, {"fonction", m.fonction},
                         {"telephone", v(m.telephone)}, {"email", v(m.email)},   {"status", m.status}};
    RecordFormSheet* sheet = SectorForm::open(
        this,
        {.icon = QStringLiteral("badge"),
         .title = personnel ? QStringLiteral("Modifier") : QStringLiteral("Nouveau membre du personnel"),
         .objectName = QStringLiteral("personnelForm"),
         .heightFraction = 0.65},
        fields, values, [this, personnel](Json in) -> QCoro::Task<FormErrors> {
            const vm::SaisiePersonnel s{sector::champ(in, "nom"),       sector::champ(in, "prenom"),
                                        sector::champ(in, "fonction"),  sector::champ(in, "telephone"),
                                        sector::champ(in, "email"),     sector::champ(in, "status")};
            co_return vm::enregistrerPersonnel(personnel, s, sector::lireSession(auth()), HospitalStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalPersonnelScreen::deletePersonnel(const HopitalPersonnel& m) {
    if (!m.id) return;
    const int64_t id = *m.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce membre du personnel ?"),
                             QStringLiteral("Membre du personnel supprimé"),
                             [id] { return vm::supprimerPersonnel(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
