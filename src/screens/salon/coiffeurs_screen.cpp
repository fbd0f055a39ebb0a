/*
 * Lists the branch's stylists and uses one form for adding and editing them. Cards are read from
 * SalonStore; their actions come back by key, "edit" to openForm and "delete" to supprimer, while
 * the add button calls openForm with no stylist. Both writes go to the store through
 * salon_catalogue functions, and a stylist with a pending action is marked on its card.
 */
#include "screens/salon/coiffeurs_screen.h"

#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"

namespace kesoru {

namespace {

namespace cat = salon_catalogue;

// The phone line is left out when null or empty. pendingAction drives both the text line and the
// pendingSync flag, so the two agree. The action keys must match those registered with onAction.
CardView carteCoiffeur(const Coiffeur& k) {
    CardView c;
    c.title = k.nom;
    c.avatar = k.nom.left(1).toUpper();
    c.badges = {cat::estActif(k.status) ? CardBadge{QStringLiteral("Actif"), StatusTone::Success}
                                        : CardBadge{QStringLiteral("Inactif"), StatusTone::Neutral}};
    if (k.telephone && !k.telephone->isEmpty()) c.lines << *k.telephone;
    c.lines << QStringLiteral("Commission par défaut : ") + cat::entier(k.pourcentageDefaut) + QStringLiteral("%");
    if (k.pendingAction) c.lines << QStringLiteral("en attente de sync");
    c.pendingSync = k.pendingAction.has_value();
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

const std::vector<std::pair<QString, QString>> kStatuts = {{QStringLiteral("actif"), QStringLiteral("Actif")},
                                                           {QStringLiteral("inactif"), QStringLiteral("Inactif")}};

} // namespace

CoiffeursScreen::CoiffeursScreen(QWidget* parent)
    : SalonCatalogueList<Coiffeur>({.title = QStringLiteral("Coiffeurs"),
                                    .objectName = QStringLiteral("CoiffeursScreen"),
                                    .search = false,
                                    .filterChips = false,
                                    .emptyText = QStringLiteral("Aucun coiffeur enregistré"),
                                    .addLabel = QStringLiteral("Nouveau coiffeur"),
                                    .addOnError = true},
                                   salon_frame::inTurn({&SyncService::syncCoiffeursOnly}, true), parent) {
    setReader([](const sector::Session& s) { return SalonStore().getAllCoiffeurs(*s.succursaleId, *s.companyId); });
    setRefusals("coiffeurs", [](const Coiffeur& r) { return r.id; });
    setFormatter(carteCoiffeur);
    onAction(QStringLiteral("edit"), [this](const Coiffeur& k) { openForm(k); });
    onAction(QStringLiteral("delete"), [this](const Coiffeur& k) { supprimer(k); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* CoiffeursScreen::openForm(std::optional<Coiffeur> coiffeur) {
    // Built at the first call and shared by later ones, so it must hold nothing about one stylist.
    // The values come from the record passed to openCatalogueForm, a nouveauCoiffeur() when
    // adding.
    static const FormOf<Coiffeur> form{
        {"nom", QStringLiteral("Nom *")},
        {"telephone", QStringLiteral("Téléphone")},
        sector::champNombre("pourcentage_defaut", QStringLiteral("% commission par défaut"),
                                 {.key = QStringLiteral("pourcentage")}, &Coiffeur::pourcentageDefaut),
        {"status", QStringLiteral("Statut"), {.choices = kStatuts}},
    };
    // The original is captured by value beside the typed record: enregistrerCoiffeur receives none
    // when adding, and when editing the stylist as it was when the form opened.
    return openCatalogueForm(coiffeur ? QStringLiteral("Modifier le coiffeur") : QStringLiteral("Nouveau coiffeur"),
                             QStringLiteral("coiffeurForm"), form, coiffeur.value_or(cat::nouveauCoiffeur()),
                             [coiffeur](const Coiffeur& typed, const sector::Session& s) {
                                 return cat::enregistrerCoiffeur(coiffeur, typed, s, SalonStore());
                             });
}

// The store is made inside the callback, so only if deleteCard goes on to call it.
void CoiffeursScreen::supprimer(const Coiffeur& k) {
    deleteCard(k, QStringLiteral("Supprimer ce coiffeur ?"), QStringLiteral("\"") + k.nom + QStringLiteral("\""),
               QStringLiteral("Coiffeur supprimé"),
               [](int64_t id) { return cat::supprimerCoiffeur(id, SalonStore()); });
}

} // namespace kesoru
