/*
 * Lists the branch's chairs from SalonStore, adds new ones through a short form and deletes them
 * from their card. The constructor connects the reader, the formatter and the actions, and the
 * catalogue base carries out the form, the confirmation, the local write and the sync that may
 * follow. There is no editing here: openForm takes no chair and always starts from an empty one.
 */
#include "screens/salon/tables_coiffeur_screen.h"

#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"

namespace kesoru {

namespace {

namespace cat = salon_catalogue;

CardView carteTable(const TableCoiffeur& t) {
    CardView c;
    c.title = t.numero;
    // The name is optional; without one the subtitle is empty and the number alone identifies the
    // chair.
    c.subtitle = t.nom.value_or(QString());
    c.icon = QStringLiteral("event_seat");
    c.pendingSync = t.pendingAction.has_value();
    c.actions = {{QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

TablesCoiffeurScreen::TablesCoiffeurScreen(QWidget* parent)
    : SalonCatalogueList<TableCoiffeur>({.title = QStringLiteral("Tables coiffeur"),
                                         .objectName = QStringLiteral("TablesCoiffeurScreen"),
                                         .search = false,
                                         .filterChips = false,
                                         .emptyText = QStringLiteral("Aucune table enregistrée"),
                                         .addLabel = QStringLiteral("Nouvelle table"),
                                         .addOnError = true},
                                        salon_frame::inTurn({&SyncService::syncTablesCoiffeurOnly}, true), parent) {
    // Expects a session with both ids set, since neither is checked before being dereferenced.
    setReader([](const sector::Session& s) {
        return SalonStore().getAllTablesCoiffeur(*s.succursaleId, *s.companyId);
    });
    setRefusals("tables_coiffeur", [](const TableCoiffeur& r) { return r.id; });
    setFormatter(carteTable);
    onAction(QStringLiteral("delete"), [this](const TableCoiffeur& t) { supprimer(t); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(); });
}

RecordFormSheet* TablesCoiffeurScreen::openForm() {
    static const FormOf<TableCoiffeur> form{
        {"numero", QStringLiteral("Numéro *"), {.hint = QStringLiteral("Ex: 1, A1...")}},
        {"nom", QStringLiteral("Nom"), {.hint = QStringLiteral("Facultatif")}},
    };
    // Returns null when the session is incomplete, so a caller must test the sheet before using
    // it.
    return openCatalogueForm(QStringLiteral("Nouvelle table"), QStringLiteral("tableForm"), form, TableCoiffeur{},
                             [](const TableCoiffeur& typed, const sector::Session& s) {
                                 return cat::ajouterTable(typed, s, SalonStore());
                             });
}

void TablesCoiffeurScreen::supprimer(const TableCoiffeur& t) {
    // The question shows the number rather than the name, as the name may be absent.
    deleteCard(t, QStringLiteral("Supprimer cette table ?"), QStringLiteral("N° ") + t.numero,
               QStringLiteral("Table supprimée"), [](int64_t id) { return cat::supprimerTable(id, SalonStore()); });
}

} // namespace kesoru
