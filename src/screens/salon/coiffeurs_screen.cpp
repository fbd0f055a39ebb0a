#include "screens/salon/coiffeurs_screen.h"

#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {

namespace cat = salon_catalogue;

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
    : SalonList<Coiffeur>({.title = QStringLiteral("Coiffeurs"),
                           .objectName = QStringLiteral("CoiffeursScreen"),
                           .search = false,
                           .filterChips = false,
                           .emptyText = QStringLiteral("Aucun coiffeur enregistré"),
                           .addLabel = QStringLiteral("Nouveau coiffeur"),
                           .addOnError = true},
                          {&SyncService::syncCoiffeursOnly}, true, parent) {
    setReader([](const coiffage::Session& s) { return SalonStore().getAllCoiffeurs(*s.succursaleId, *s.companyId); });
    setFormatter(carteCoiffeur);
    onAction(QStringLiteral("edit"), [this](const Coiffeur& k) { openForm(k); });
    onAction(QStringLiteral("delete"), [this](const Coiffeur& k) { supprimer(k); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* CoiffeursScreen::openForm(std::optional<Coiffeur> coiffeur) {
    const coiffage::Session s = coiffage::lireSession();
    if (!s.complete()) {
        SnackBar::error(this, cat::kAucuneSuccursale);
        return nullptr;
    }
    RecordFormSheet* sheet = salon_frame::openForm(
        this, coiffeur ? QStringLiteral("Modifier le coiffeur") : QStringLiteral("Nouveau coiffeur"),
        QStringLiteral("coiffeurForm"),
        {{QStringLiteral("nom"), QStringLiteral("Nom *")},
         {QStringLiteral("telephone"), QStringLiteral("Téléphone")},
         {QStringLiteral("pourcentage"), QStringLiteral("% commission par défaut")},
         {QStringLiteral("status"), QStringLiteral("Statut"), RecordField::Kind::Choice, false, {}, kStatuts}},
        cat::valeursCoiffeur(coiffeur), [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; });
    connect(sheet, &RecordFormSheet::saved, this, [this, s, coiffeur](const Json& v) {
        cat::Resultat r;
        if (!salon_frame::write(this, [&] { r = cat::enregistrerCoiffeur(coiffeur, cat::saisieCoiffeur(v), s, SalonStore()); }))
            return;
        if (!r.ok) {
            SnackBar::error(this, r.message);
            return;
        }
        refreshInPlace();
        SnackBar::success(this, r.message);
        syncInBackground();
    });
    return sheet;
}

void CoiffeursScreen::supprimer(const Coiffeur& k) {
    if (!k.id) return;
    const int64_t id = *k.id;
    salon_frame::confirmDelete(this, QStringLiteral("Supprimer ce coiffeur ?"), QStringLiteral("\"") + k.nom + QStringLiteral("\""),
                               [this, id] {
                                   cat::Suppression done = cat::Suppression::Supprimee;
                                   if (!salon_frame::write(this, [&] { done = cat::supprimerCoiffeur(id, SalonStore()); }))
                                       return;
                                   editRows([id](std::vector<Coiffeur>& rows) {
                                       std::erase_if(rows, [id](const Coiffeur& r) { return r.id == id; });
                                   });
                                   SnackBar::success(this, QStringLiteral("Coiffeur supprimé"));
                                   if (done == cat::Suppression::Marquee) syncInBackground();
                               });
}

} // namespace kesoru
