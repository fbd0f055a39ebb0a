/*
 * Lists the rental articles of the user's branch and lets the user add, edit or delete them. The
 * reader loads the articles and, in the same pass, the company's categories into _categories,
 * which the form later uses for its choices and its save. Changes go to the local RentalStore and
 * to the rows in memory through editRows, without asking for a reload. A background
 * synchronisation follows only when there is something to send.
 */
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
        // Articles belong to a branch, so both ids are needed. With either missing, the rows
        // already held are returned and _categories is left alone.
        if (!id.companyId || !id.succursaleId) return rows();
        const RentalStore store;
        // The branch comes before the company. Both ids have the same type, so swapping them would
        // compile and query the wrong rows.
        std::vector<LocationMateriel> items = store.getAllLocationMateriel(*id.succursaleId, *id.companyId);
        // Loaded after the articles: if that first read throws, the categories of the last good
        // load remain.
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
        // cautionTexte may return nothing, and the card then has no deposit line at all.
        if (const auto caution = vm::cautionTexte(m.caution, m.devise)) c.lines << *caution;
        // A row with an unsent change gets both the pending mark and a line of text saying so.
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

// Opens the form for a given article, or for a new one without an argument. The result is nullptr,
// with an error shown, when the session lacks a company or a branch, so a caller must test it.
RecordFormSheet* LocationMaterielScreen::_ouvrirFormulaire(std::optional<LocationMateriel> item) {
    const sector::Session id = location_frame::ids(auth());
    if (!id.companyId || !id.succursaleId) {
        SnackBar::error(this, vm::kAucuneSuccursale);
        return nullptr;
    }
    using M = LocationMateriel;
    // Each field names its column first; `.key` gives the control another name where the two
    // differ, as with `quantite` for `quantite_totale`. The category choices are those of the last
    // load. An article stored with an empty currency shows CDF, and one with an empty state shows
    // disponible.
    const FormOf<M> form{
        {"nom", QStringLiteral("Nom *")},
        location_frame::champCategorie<M>(_categories),
        sector::champNombre("quantite_totale", QStringLiteral("Quantité totale *"), {.key = QStringLiteral("quantite")},
                                    &M::quantiteTotale),
        sector::champNombre("prix_jour", QStringLiteral("Prix / jour *"), {.key = QStringLiteral("prix")}, &M::prixJour),
        location_frame::champChoix("devise", QStringLiteral("Devise"), {.choices = vm::devisesCatalogue(), .besidePrevious = true},
                                   &M::devise, QStringLiteral("CDF")),
        sector::champNombre("caution", QStringLiteral("Caution"), {}, &M::caution),
        location_frame::champChoix("etat", QStringLiteral("État"), {.choices = vm::etats()}, &M::etat,
                                   QStringLiteral("disponible")),
        {"code_barre", QStringLiteral("Code"), {.key = QStringLiteral("code")}},
        {"description", QStringLiteral("Description")},
    };
    // The default quantity is set on this copy only. `item` stays empty for a new article, which
    // is how the save tells it from an edit.
    M shown = item.value_or(M{});
    if (!item) shown.quantiteTotale = 1; // a new article starts at one piece
    // Both ids are fixed when the form opens, so the article is saved under the branch it was
    // started in, even if the session changes meanwhile.
    const int64_t company = *id.companyId;
    const int64_t branch = *id.succursaleId;
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = item ? QStringLiteral("Modifier l'article") : QStringLiteral("Nouvel article"),
         .objectName = QStringLiteral("materielForm")},
        form.fields(), form.values(shown), form.saving([this, item, company, branch](M saisie) -> QCoro::Task<FormErrors> {
            vm::Enregistrement e;
            // enregistrerMateriel receives the list's rows as well as the store, so the screen can
            // follow the save without a new read. `e` is declared outside to carry the outcome to
            // the lines below.
            editRows([&](std::vector<M>& rows) {
                e = vm::enregistrerMateriel(item, saisie, _categories, branch, company, rows, RentalStore());
            });
            location_frame::annoncer(this, e);
            // A refused save changed nothing that the server should hear of.
            if (!e.refuse) syncInBackground();
            co_return FormErrors{};
        }));
    return sheet;
}

// Asks first, then deletes from the store and, only if that went through, from the screen. The
// callback works on its own copy of the article.
void LocationMaterielScreen::_supprimer(const LocationMateriel& item) {
    sector::confirmDelete(this, QStringLiteral("Supprimer cet article ?"),
                               QStringLiteral("\"") + item.nom + QStringLiteral("\""), [this, item] {
                                   // Tells whether the deletion left something for the server. It
                                   // starts as false and is set inside the write, so it counts
                                   // only once sector::write has returned true.
                                   bool marque = false;
                                   if (!sector::write(this, [&] { marque = vm::supprimerMateriel(item, RentalStore()); }))
                                       return;
                                   editRows([&](std::vector<LocationMateriel>& rows) {
                                       // The row is found by its local id, not by its position,
                                       // which may have changed while the question was open.
                                       std::erase_if(rows, [&](const LocationMateriel& r) { return r.id == item.id; });
                                   });
                                   SnackBar::success(this, QStringLiteral("Article supprimé"));
                                   // A row the server never had is gone for good: nobody to tell.
                                   if (marque) syncInBackground();
                               });
}

} // namespace kesoru
