/*
 * Lists the services with their details and opens the form that adds or edits one. It follows a
 * read, edit, reload cycle: the reader fills the cards, the form or the deletion changes the store
 * through the view model, and reload() reads the rows again. The session is looked up at each load
 * and each save, not kept by the screen.
 */
#include "screens/hopital/services_screen.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace vm = hopital;

// No search option is set here, so no search key is registered below either.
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
        // A service has no person's initial to show, so its card carries a fixed icon in place of
        // an avatar.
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

// std::nullopt opens an empty form for a new service; a row opens it for editing, filled from the
// list's copy without another read.
RecordFormSheet* HopitalServicesScreen::openForm(std::optional<HopitalService> service) {
    const HopitalService s = service.value_or(HopitalService{});
    // The price field is told whether a stored service is being edited, as a default-constructed
    // price would otherwise look like a stored one. The currency is laid out beside the previous
    // field, so it must stay directly after the price.
    const FormOf<HopitalService> form{
        {"nom", QStringLiteral("Nom *"), {.hint = QStringLiteral("Ex: Chirurgie, Curetage...")}},
        {"description", QStringLiteral("Description")},
        hopital_frame::champPrix("prix", QStringLiteral("Prix"), service.has_value(), &HopitalService::prix),
        {"devise", QStringLiteral("Devise"), {.choices = vm::avecValeurStockee(vm::devises(), s.devise), .besidePrevious = true}},
    };
    // The save keeps its own copy of `service`, the row before editing, and hands it over with the
    // typed one.
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("local_hospital"),
         .title = service ? QStringLiteral("Modifier le service") : QStringLiteral("Nouveau service"),
         .objectName = QStringLiteral("serviceForm"),
         .heightFraction = 0.55},
        s, [this, service](HopitalService typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerService(service, typed, sector::lireSession(auth()), HospitalStore());
        });
    // The sheet does not change the list itself: without this connection a saved service would not
    // appear until the next load.
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalServicesScreen::deleteService(const HopitalService& s) {
    if (!s.id) return;
    // The callback keeps the id alone, so it does not depend on the lifetime of the card's row.
    const int64_t id = *s.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce service ?"), QStringLiteral("Service supprimé"),
                             [id] { return vm::supprimerService(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
