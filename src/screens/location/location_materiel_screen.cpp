#include "screens/location/location_materiel_screen.h"

#include "services/database/rental_store.h"
#include "services/sync/sync_service.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {
namespace vm = location;
} // namespace

LocationMaterielScreen::LocationMaterielScreen(QWidget* parent)
    : LocationCatalogue<LocationMateriel>({.title = QStringLiteral("Matériels location"),
                                           .objectName = QStringLiteral("LocationMaterielScreen"),
                                           .emptyText = QStringLiteral("Aucun article enregistré"),
                                           .addLabel = QStringLiteral("Nouvel article"),
                                           .sync = &SyncService::syncLocationMaterielOnly},
                                          parent) {
    setReader([this] {
        const sector::Session id = location_frame::ids(auth());
        if (!id.companyId || !id.succursaleId) return rows();
        const RentalStore store;
        std::vector<LocationMateriel> items = store.getAllLocationMateriel(*id.succursaleId, *id.companyId);
        _categories = store.getAllLocationCategories(*id.companyId);
        return items;
    });
    setRefusals("location_materiel", [](const LocationMateriel& r) { return r.id; });
    setFormatter([](const LocationMateriel& m) {
        CardView c;
        c.title = m.nom;
        const vm::Statut etat = vm::etat(m.etat);
        c.badges = {{etat.label, etat.ton}};
        c.icon = QStringLiteral("chair");
        c.lines = {vm::ligneMateriel(m), vm::prixMateriel(m)};
        if (const auto caution = vm::cautionTexte(m.caution, m.devise)) c.lines << *caution;
        if (m.pendingAction) {
            c.pendingSync = true;
            c.lines << QStringLiteral("☁ ") + vm::kEnAttente;
        }
        c.buttons = {{.id = QStringLiteral("edit"), .label = QStringLiteral("Modifier"), .hint = QStringLiteral("Modifier")},
                     {.id = QStringLiteral("delete"), .label = QStringLiteral("Supprimer"), .hint = QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("edit"), [this](const LocationMateriel& m) { _ouvrirFormulaire(m); });
    onAction(QStringLiteral("delete"), [this](const LocationMateriel& m) { _supprimer(m); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _ouvrirFormulaire(); });
}

RecordFormSheet* LocationMaterielScreen::_ouvrirFormulaire(std::optional<LocationMateriel> item) {
    const sector::Session id = location_frame::ids(auth());
    if (!id.companyId || !id.succursaleId) {
        SnackBar::error(this, vm::kAucuneSuccursale);
        return nullptr;
    }
    const vm::SaisieMateriel s = vm::saisieDe(item);
    const std::vector<RecordField> fields = {
        {QStringLiteral("nom"), QStringLiteral("Nom *")},
        {.key = QStringLiteral("categorie"), .label = QStringLiteral("Catégorie"), .kind = RecordField::Kind::Choice,
         .choices = location_frame::choixCategories(_categories)},
        {QStringLiteral("quantite"), QStringLiteral("Quantité totale *")},
        {QStringLiteral("prix"), QStringLiteral("Prix / jour *")},
        {.key = QStringLiteral("devise"), .label = QStringLiteral("Devise"), .kind = RecordField::Kind::Choice,
         .choices = vm::devisesCatalogue(), .besidePrevious = true},
        {QStringLiteral("caution"), QStringLiteral("Caution")},
        {.key = QStringLiteral("etat"), .label = QStringLiteral("État"), .kind = RecordField::Kind::Choice,
         .choices = vm::etats()},
        {QStringLiteral("code"), QStringLiteral("Code")},
        {QStringLiteral("description"), QStringLiteral("Description"), RecordField::Kind::MultiLine},
    };
    const Json values = {{"nom", s.nom.toStdString()},
                         {"categorie", s.categorieId ? QString::number(*s.categorieId).toStdString() : std::string()},
                         {"quantite", s.quantite.toStdString()},
                         {"prix", s.prix.toStdString()},
                         {"devise", s.devise.toStdString()},
                         {"caution", s.caution.toStdString()},
                         {"etat", s.etat.toStdString()},
                         {"code", s.code.toStdString()},
                         {"description", s.description.toStdString()}};
    const int64_t company = *id.companyId;
    const int64_t branch = *id.succursaleId;
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = item ? QStringLiteral("Modifier l'article") : QStringLiteral("Nouvel article"),
         .objectName = QStringLiteral("materielForm")},
        fields, values, [this, item, company, branch](Json in) -> QCoro::Task<FormErrors> {
            vm::SaisieMateriel saisie;
            saisie.nom = sector::champ(in, "nom");
            saisie.categorieId = location_frame::categorieChoisie(sector::champ(in, "categorie"));
            saisie.quantite = sector::champ(in, "quantite");
            saisie.prix = sector::champ(in, "prix");
            saisie.devise = sector::champ(in, "devise");
            saisie.caution = sector::champ(in, "caution");
            saisie.etat = sector::champ(in, "etat");
            saisie.code = sector::champ(in, "code");
            saisie.description = sector::champ(in, "description");
            vm::Enregistrement e;
            editRows([&](std::vector<LocationMateriel>& rows) {
                e = vm::enregistrerMateriel(item, saisie, _categories, branch, company, rows, RentalStore());
            });
            location_frame::annoncer(this, e);
            if (!e.refuse) syncInBackground();
            co_return FormErrors{};
        });
    return sheet;
}

void LocationMaterielScreen::_supprimer(const LocationMateriel& item) {
    sector::confirmDelete(this, QStringLiteral("Supprimer cet article ?"),
                               QStringLiteral("\"") + item.nom + QStringLiteral("\""), [this, item] {
                                   bool marque = false;
                                   if (!sector::write(this, [&] { marque = vm::supprimerMateriel(item, RentalStore()); }))
                                       return;
                                   editRows([&](std::vector<LocationMateriel>& rows) {
                                       std::erase_if(rows, [&](const LocationMateriel& r) { return r.id == item.id; });
                                   });
                                   SnackBar::success(this, QStringLiteral("Article supprimé"));
                                   // A row the server never had is gone for good: nobody to tell.
                                   if (marque) syncInBackground();
                               });
}

} // namespace kesoru
