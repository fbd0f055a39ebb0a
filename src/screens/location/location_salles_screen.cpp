#include "screens/location/location_salles_screen.h"

#include "services/database/rental_store.h"
#include "services/sync/sync_service.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {
namespace vm = location;
} // namespace

LocationSallesScreen::LocationSallesScreen(QWidget* parent)
    : LocationCatalogue<LocationSalle>({.title = QStringLiteral("Salles location"),
                                        .objectName = QStringLiteral("LocationSallesScreen"),
                                        .emptyText = QStringLiteral("Aucune salle de fête enregistrée"),
                                        .addLabel = QStringLiteral("Nouvelle salle"),
                                        .sync = &SyncService::syncLocationSallesOnly,
                                        .light = true},
                                       parent) {
    setReader([this] {
        const sector::Session id = location_frame::ids(auth());
        if (!id.companyId || !id.succursaleId) return rows();
        const RentalStore store;
        std::vector<LocationSalle> salles = store.getAllLocationSalles(*id.succursaleId, *id.companyId);
        _categories = store.getAllLocationCategories(*id.companyId);
        return salles;
    });
    setRefusals("location_salles", [](const LocationSalle& r) { return r.id; });
    setFormatter([](const LocationSalle& s) {
        CardView c;
        c.title = s.nom;
        const vm::Statut etat = vm::etat(s.etat);
        c.badges = {{etat.label, etat.ton}};
        c.icon = QStringLiteral("meeting_room");
        c.lines = {vm::ligneSalle(s), vm::prixSalle(s)};
        if (const auto caution = vm::cautionTexte(s.caution, s.devise)) c.lines << *caution;
        if (s.pendingAction) {
            c.pendingSync = true;
            c.lines << QStringLiteral("☁ ") + vm::kEnAttente;
        }
        c.buttons = {{.id = QStringLiteral("edit"), .label = QStringLiteral("Modifier"), .hint = QStringLiteral("Modifier")},
                     {.id = QStringLiteral("delete"), .label = QStringLiteral("Supprimer"), .hint = QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("edit"), [this](const LocationSalle& s) { _ouvrirFormulaire(s); });
    onAction(QStringLiteral("delete"), [this](const LocationSalle& s) { _supprimer(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _ouvrirFormulaire(); });
}

RecordFormSheet* LocationSallesScreen::_ouvrirFormulaire(std::optional<LocationSalle> salle) {
    const sector::Session id = location_frame::ids(auth());
    if (!id.companyId || !id.succursaleId) {
        SnackBar::error(this, vm::kAucuneSuccursale);
        return nullptr;
    }
    const vm::SaisieSalle s = vm::saisieDe(salle);
    const std::vector<RecordField> fields = {
        {QStringLiteral("nom"), QStringLiteral("Nom *")},
        {.key = QStringLiteral("categorie"), .label = QStringLiteral("Catégorie"), .kind = RecordField::Kind::Choice,
         .choices = location_frame::choixCategories(_categories)},
        {QStringLiteral("capacite"), QStringLiteral("Capacité (personnes)")},
        {QStringLiteral("prix"), QStringLiteral("Prix / jour *")},
        {.key = QStringLiteral("devise"), .label = QStringLiteral("Devise"), .kind = RecordField::Kind::Choice,
         .choices = vm::devisesCatalogue(), .besidePrevious = true},
        {QStringLiteral("prix6h"), QStringLiteral("Prix / 6h")},
        {.key = QStringLiteral("prixSoiree"), .label = QStringLiteral("Prix / soirée"), .besidePrevious = true},
        {QStringLiteral("caution"), QStringLiteral("Caution")},
        {.key = QStringLiteral("etat"), .label = QStringLiteral("État"), .kind = RecordField::Kind::Choice,
         .choices = vm::etats()},
        {QStringLiteral("code"), QStringLiteral("Code")},
        {.key = QStringLiteral("equipements"), .label = QStringLiteral("Équipements inclus"),
         .hint = QStringLiteral("Sono, chaises, projecteur...")},
        {QStringLiteral("description"), QStringLiteral("Description"), RecordField::Kind::MultiLine},
    };
    const Json values = {{"nom", s.nom.toStdString()},
                         {"categorie", s.categorieId ? QString::number(*s.categorieId).toStdString() : std::string()},
                         {"capacite", s.capacite.toStdString()},
                         {"prix", s.prix.toStdString()},
                         {"devise", s.devise.toStdString()},
                         {"prix6h", s.prix6h.toStdString()},
                         {"prixSoiree", s.prixSoiree.toStdString()},
                         {"caution", s.caution.toStdString()},
                         {"etat", s.etat.toStdString()},
                         {"code", s.code.toStdString()},
                         {"equipements", s.equipements.toStdString()},
                         {"description", s.description.toStdString()}};
    const int64_t company = *id.companyId;
    const int64_t branch = *id.succursaleId;
    return RecordFormSheet::open(
        this,
        {.title = salle ? QStringLiteral("Modifier la salle") : QStringLiteral("Nouvelle salle"),
         .objectName = QStringLiteral("salleForm"),
         .light = true},
        fields, values, [this, salle, company, branch](Json in) -> QCoro::Task<FormErrors> {
            vm::SaisieSalle saisie;
            saisie.nom = sector::champ(in, "nom");
            saisie.categorieId = location_frame::categorieChoisie(sector::champ(in, "categorie"));
            saisie.capacite = sector::champ(in, "capacite");
            saisie.prix = sector::champ(in, "prix");
            saisie.devise = sector::champ(in, "devise");
            saisie.prix6h = sector::champ(in, "prix6h");
            saisie.prixSoiree = sector::champ(in, "prixSoiree");
            saisie.caution = sector::champ(in, "caution");
            saisie.etat = sector::champ(in, "etat");
            saisie.code = sector::champ(in, "code");
            saisie.equipements = sector::champ(in, "equipements");
            saisie.description = sector::champ(in, "description");
            vm::Enregistrement e;
            editRows([&](std::vector<LocationSalle>& rows) {
                e = vm::enregistrerSalle(salle, saisie, _categories, branch, company, rows, RentalStore());
            });
            location_frame::annoncer(this, e);
            if (!e.refuse) syncInBackground();
            co_return FormErrors{};
        });
}

void LocationSallesScreen::_supprimer(const LocationSalle& salle) {
    sector::confirmDelete(this, QStringLiteral("Supprimer cette salle ?"),
                               QStringLiteral("\"") + salle.nom + QStringLiteral("\""), [this, salle] {
                                   bool marque = false;
                                   if (!sector::write(this, [&] { marque = vm::supprimerSalle(salle, RentalStore()); }))
                                       return;
                                   editRows([&](std::vector<LocationSalle>& rows) {
                                       std::erase_if(rows, [&](const LocationSalle& r) { return r.id == salle.id; });
                                   });
                                   SnackBar::success(this, QStringLiteral("Salle supprimée"));
                                   if (marque) syncInBackground();
                               });
}

} // namespace kesoru
