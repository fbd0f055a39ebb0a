/*
 * Lists the hair services of the current branch from SalonStore and lets the user add, edit and
 * delete them. The constructor wires the reader, the card formatter and the actions, while
 * openForm serves both creation and editing, told apart by an empty or a filled optional. Saves
 * and deletions go through salon_catalogue, and the base class then updates the list and starts
 * the sync where one is due. The two percentage fields of the form are tied together, so typing in
 * one rewrites the other.
 */
#include "screens/salon/services_coiffure_screen.h"

#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace kesoru {

namespace {

namespace cat = salon_catalogue;

CardView carteService(const ServiceCoiffure& s) {
    CardView c;
    c.title = s.nom;
    c.icon = QStringLiteral("content_cut");
    c.badges = {cat::estActif(s.status) ? CardBadge{QStringLiteral("Actif"), StatusTone::Success}
                                        : CardBadge{QStringLiteral("Inactif"), StatusTone::Neutral}};
    // A missing category and an empty one are treated alike: the card gets no subtitle.
    if (s.categorie && !s.categorie->isEmpty()) c.subtitle = *s.categorie;
    c.lines << QStringLiteral("Coiffeur ") + cat::entier(s.pourcentageCoiffeur) + QStringLiteral("% · Propriétaire ") +
                   cat::entier(s.pourcentageProprietaire) + QStringLiteral("%");
    if (s.pendingAction) c.lines << QStringLiteral("en attente de sync");
    // Any currency other than exactly "USD" is shown as FC, so a new currency needs its own case
    // here.
    c.amount = cat::entier(s.prix) + (s.devise == QLatin1String("USD") ? QStringLiteral(" USD") : QStringLiteral(" FC"));
    c.pendingSync = s.pendingAction.has_value();
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

// Each pair is the stored value, then the label shown: "CDF" is what the record holds, "FC" what
// the user reads.
const std::vector<std::pair<QString, QString>> kDevises = {{QStringLiteral("CDF"), QStringLiteral("FC")},
                                                           {QStringLiteral("USD"), QStringLiteral("USD")}};
const std::vector<std::pair<QString, QString>> kStatuts = {{QStringLiteral("actif"), QStringLiteral("Actif")},
                                                           {QStringLiteral("inactif"), QStringLiteral("Inactif")}};

// Typing one percentage sets the other to its complement; the field set so does not answer back.
void lierPourcentages(RecordForm* form, const QString& from, const QString& to) {
    auto* source = qobject_cast<QLineEdit*>(form->editor(from));
    auto* target = qobject_cast<QLineEdit*>(form->editor(to));
    // The cast gives null when the editor is missing or is not a line edit; the two fields then
    // stay independent.
    if (!source || !target) return;
    // Qt emits textEdited for typing but not for setText, which is what keeps two fields linked
    // both ways from setting each other in a loop. The blocker below also silences textChanged on
    // the target.
    QObject::connect(source, &QLineEdit::textEdited, target, [target](const QString& typed) {
        if (const std::optional<QString> other = cat::complement(typed)) {
            const QSignalBlocker quiet(target);
            target->setText(*other);
        }
    });
}

} // namespace

ServicesCoiffureScreen::ServicesCoiffureScreen(QWidget* parent)
    : SalonCatalogueList<ServiceCoiffure>({.title = QStringLiteral("Services coiffure"),
                                           .objectName = QStringLiteral("ServicesCoiffureScreen"),
                                           .search = false,
                                           .filterChips = false,
                                           .emptyText = QStringLiteral("Aucun service enregistré"),
                                           .addLabel = QStringLiteral("Nouveau service"),
                                           .addOnError = true},
                                          salon_frame::inTurn({&SyncService::syncServicesCoiffureOnly}, true), parent) {
    // Both ids are dereferenced unchecked, so the reader must run only with a session that has a
    // branch and a company.
    setReader([](const sector::Session& s) {
        return SalonStore().getAllServicesCoiffure(*s.succursaleId, *s.companyId);
    });
    setRefusals("services_coiffure", [](const ServiceCoiffure& r) { return r.id; });
    setFormatter(carteService);
    onAction(QStringLiteral("edit"), [this](const ServiceCoiffure& s) { openForm(s); });
    onAction(QStringLiteral("delete"), [this](const ServiceCoiffure& s) { supprimer(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* ServicesCoiffureScreen::openForm(std::optional<ServiceCoiffure> service) {
    using S = ServiceCoiffure;
    // Built at the first call and shared by all later ones, so nothing in it may depend on the
    // service being edited.
    static const FormOf<S> form{
        {"nom", QStringLiteral("Nom *")},
        {"categorie", QStringLiteral("Catégorie"), {.hint = QStringLiteral("Coiffure, soin...")}},
        sector::champNombre("prix", QStringLiteral("Prix *"), {}, &S::prix, true),
        {"devise", QStringLiteral("Devise"), {.choices = kDevises, .besidePrevious = true}},
        sector::champNombre("pourcentage_coiffeur", QStringLiteral("% coiffeur"), {}, &S::pourcentageCoiffeur),
        sector::champNombre("pourcentage_proprietaire", QStringLiteral("% propriétaire"), {.besidePrevious = true},
                                 &S::pourcentageProprietaire),
        {"status", QStringLiteral("Statut"), {.choices = kStatuts}},
    };
    RecordFormSheet* sheet = openCatalogueForm(
        service ? QStringLiteral("Modifier le service") : QStringLiteral("Nouveau service"), QStringLiteral("serviceForm"),
        form, service.value_or(cat::nouveauService()), [service](const S& typed, const sector::Session& s) {
            return cat::enregistrerService(service, typed, s, SalonStore());
        });
    // Null means the session was incomplete and the user has already been told, so there are no
    // editors to link.
    if (!sheet) return nullptr;
    lierPourcentages(sheet->form(), QStringLiteral("pourcentage_coiffeur"), QStringLiteral("pourcentage_proprietaire"));
    lierPourcentages(sheet->form(), QStringLiteral("pourcentage_proprietaire"), QStringLiteral("pourcentage_coiffeur"));
    return sheet;
}

void ServicesCoiffureScreen::supprimer(const ServiceCoiffure& sv) {
    deleteCard(sv, QStringLiteral("Supprimer ce service ?"), QStringLiteral("\"") + sv.nom + QStringLiteral("\""),
               QStringLiteral("Service supprimé"), [](int64_t id) { return cat::supprimerService(id, SalonStore()); });
}

} // namespace kesoru
