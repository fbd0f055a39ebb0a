#include "screens/hopital/services_screen.h"

#include "screens/sector/sector_form.h"
#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace vm = hopital;

HopitalServicesScreen::HopitalServicesScreen(QWidget* parent)
    : HopitalList<HopitalService>({.title = QStringLiteral("Services"),
                                     .objectName = QStringLiteral("HopitalServicesScreen"),
                                     .emptyText = QStringLiteral("Aucun service"),
                                     .addLabel = QStringLiteral("Nouveau service")},
                                    parent) {
    setReader([this] { return vm::chargerServices(sector::lireSession(auth()), HospitalStore()); });
    setRefusals("hopital_services", [](const HopitalService& r) { return r.id; });
    setFormatter([](const HopitalService& s) {
        CardView c;
        c.title = s.nom;
        c.subtitle = vm::detailsService(s);
        c.icon = QStringLiteral("local_hospital");
        c.iconColor = toneSolid(StatusTone::Danger);
        c.pendingSync = s.isSynced == 0;
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("edit"), [this](const HopitalService& s) { openForm(s); });
    onAction(QStringLiteral("delete"), [this](const HopitalService& s) { deleteService(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* HopitalServicesScreen::openForm(std::optional<HopitalService> service) {
    const HopitalService s = service.value_or(HopitalService{});
    const std::vector<RecordField> fields = {
        {QStringLiteral("nom"), QStringLiteral("Nom *"), RecordField::Kind::Text, false, QStringLiteral("Ex: Chirurgie, Curetage...")},
        {QStringLiteral("description"), QStringLiteral("Description"), RecordField::Kind::MultiLine},
        // Read by the viewmodel: what is not a number is 0, never refused.
        {QStringLiteral("prix"), QStringLiteral("Prix"), RecordField::Kind::Text},
        {.key = QStringLiteral("devise"),
         .label = QStringLiteral("Devise"),
         .kind = RecordField::Kind::Choice,
         .choices = vm::avecValeurStockee(vm::devises(), s.devise),
         .besidePrevious = true},
    };
    const Json values = {{"nom", s.nom},
                         {"description", s.description.value_or(QString())},
                         {"prix", service ? QString::number(s.prix, 'f', 2) : QString()},
                         {"devise", s.devise}};
    RecordFormSheet* sheet = SectorForm::open(
        this,
        {.icon = QStringLiteral("local_hospital"),
         .title = service ? QStringLiteral("Modifier le service") : QStringLiteral("Nouveau service"),
         .objectName = QStringLiteral("serviceForm"),
         .heightFraction = 0.55},
        fields, values, [this, service](Json in) -> QCoro::Task<FormErrors> {
            const vm::SaisieService saisie{sector::champ(in, "nom"), sector::champ(in, "description"),
                                           sector::champ(in, "prix"), sector::champ(in, "devise")};
            co_return vm::enregistrerService(service, saisie, sector::lireSession(auth()), HospitalStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalServicesScreen::deleteService(const HopitalService& s) {
    if (!s.id) return;
    const int64_t id = *s.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce service ?"), QStringLiteral("Service supprimé"),
                             [id] { return vm::supprimerService(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
