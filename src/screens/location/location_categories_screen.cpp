/*
 * Lists the company's rental categories and lets the user add, rename or delete them. Each change
 * is written to the local RentalStore first, then applied to the rows in memory through editRows,
 * so no reload is requested here. A background synchronisation follows a change that went through;
 * a refused save starts none.
 */
#include "screens/location/location_categories_screen.h"

#include "services/database/rental_store.h"
#include "services/sync/sync_service.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {
namespace vm = location;
} // namespace

LocationCategoriesScreen::LocationCategoriesScreen(QWidget* parent)
    : LocationCatalogue<LocationCategorie>({.title = QStringLiteral("Catégories location"),
                                            .objectName = QStringLiteral("LocationCategoriesScreen"),
                                            .emptyText = QStringLiteral("Aucune catégorie"),
                                            .addLabel = QStringLiteral("Nouvelle catégorie"),
                                            .sync = &SyncService::syncLocationCategoriesOnly,
                                            .light = true},
                                           parent) {
    setReader([this] {
        // Categories are the company's: no branch is needed.
        const std::optional<int64_t> company = auth().getCompanyId();
        // LocationCatalogue's wrapper has just set the empty text, which asks for a branch when
        // the session has none. Setting it again here, after the wrapper, puts back the plain
        // text, since a branch does not matter for categories.
        setEmptyTexts(QStringLiteral("Aucune catégorie"), QStringLiteral("Aucun résultat"));
        // Without a company there is nothing to query, so the rows already held are given back and
        // the list stays as it was.
        if (!company) return rows();
        return RentalStore().getAllLocationCategories(*company);
    });
    setRefusals("location_categories", [](const LocationCategorie& r) { return r.id; });
    setFormatter([](const LocationCategorie& c) {
        CardView card;
        card.title = c.nom;
        card.icon = QStringLiteral("category");
        card.lines = {vm::ligneCategorie(c)};
        // A pending action means the local change has not reached the server yet. Such a card also
        // takes the warning colour; the others keep the card's default.
        card.pendingSync = c.pendingAction.has_value();
        if (c.pendingAction) card.iconColor = toneSolid(StatusTone::Warning);
        card.buttons = {{.id = QStringLiteral("edit"), .label = QStringLiteral("Modifier"), .hint = QStringLiteral("Modifier")},
                        {.id = QStringLiteral("delete"), .label = QStringLiteral("Supprimer"), .hint = QStringLiteral("Supprimer")}};
        return card;
    });
    onAction(QStringLiteral("edit"), [this](const LocationCategorie& c) { _ouvrirFormulaire(c); });
    onAction(QStringLiteral("delete"), [this](const LocationCategorie& c) { _supprimer(c); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _ouvrirFormulaire(); });
}

// A category given is renamed; without one, the default argument, a new one is created. Both go
// through the same save.
RecordFormSheet* LocationCategoriesScreen::_ouvrirFormulaire(std::optional<LocationCategorie> categorie) {
    // Static, so built once: its single field depends on neither the screen nor the category. A
    // choice list taken from the session or the row could not be added here without dropping
    // `static`.
    static const FormOf<LocationCategorie> form{
        {"nom", QStringLiteral("Nom"), {.hint = QStringLiteral("Ex: Mobilier, Sonorisation, Salles...")}}};
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = categorie ? QStringLiteral("Modifier la catégorie") : QStringLiteral("Nouvelle catégorie"),
         .objectName = QStringLiteral("categorieForm"),
         .heightFraction = 0.35,
         .cancelLabel = QStringLiteral("Annuler"),
         .light = true},
        form.fields(), form.values(categorie.value_or(LocationCategorie{})),
        form.saving([this, categorie](LocationCategorie saisie) -> QCoro::Task<FormErrors> {
            // The company is read when the user saves, not when the form opens.
            const std::optional<int64_t> company = auth().getCompanyId();
            if (!company) co_return FormErrors{};
            vm::Enregistrement e;
            // The rows are passed along so that enregistrerCategorie can work on the list and the
            // store together. The result is kept in `e`, outside the callback, because the message
            // and the synchronisation below depend on it.
            editRows([&](std::vector<LocationCategorie>& rows) {
                e = vm::enregistrerCategorie(categorie, saisie.nom, *company, rows, RentalStore());
            });
            location_frame::annoncer(this, e);
            if (!e.refuse) syncInBackground();
            // Success and refusal are both told by the snack bar, so no error is attached to a
            // field.
            co_return FormErrors{};
        }));
    // The form has one field, so it gets the focus at once; the test covers a sheet that returns
    // no editor for it.
    if (QWidget* field = sheet->form()->editor(QStringLiteral("nom"))) field->setFocus();
    return sheet;
}

// Nothing happens until the user confirms. The callback holds a copy of the category, because the
// reference may be gone by then.
void LocationCategoriesScreen::_supprimer(const LocationCategorie& categorie) {
    sector::confirmDelete(
        this, QStringLiteral("Supprimer cette catégorie ?"),
        QStringLiteral("\"") + categorie.nom + QStringLiteral("\" — les articles/salles liés ne seront plus classés."),
        [this, categorie] {
            // The store comes first: if the write fails, the row stays on screen and neither the
            // success message nor the synchronisation follows.
            if (!sector::write(this, [&] { vm::supprimerCategorie(categorie, RentalStore()); })) return;
            editRows([&](std::vector<LocationCategorie>& rows) {
                std::erase_if(rows, [&](const LocationCategorie& r) { return r.id == categorie.id; });
            });
            SnackBar::success(this, QStringLiteral("Catégorie supprimée"));
            syncInBackground();
        });
}

} // namespace kesoru
