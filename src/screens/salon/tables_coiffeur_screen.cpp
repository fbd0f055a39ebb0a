#include "screens/salon/tables_coiffeur_screen.h"

#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {

namespace cat = salon_catalogue;

CardView carteTable(const TableCoiffeur& t) {
    CardView c;
    c.title = t.numero;
    c.subtitle = t.nom.value_or(QString());
    c.icon = QStringLiteral("event_seat");
    c.pendingSync = t.pendingAction.has_value();
    c.actions = {{QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

TablesCoiffeurScreen::TablesCoiffeurScreen(QWidget* parent)
    : SalonList<TableCoiffeur>({.title = QStringLiteral("Tables coiffeur"),
                                .objectName = QStringLiteral("TablesCoiffeurScreen"),
                                .search = false,
                                .filterChips = false,
                                .emptyText = QStringLiteral("Aucune table enregistrée"),
                                .addLabel = QStringLiteral("Nouvelle table"),
                                .addOnError = true},
                               {&SyncService::syncTablesCoiffeurOnly}, true, parent) {
    setReader([](const coiffage::Session& s) {
        return SalonStore().getAllTablesCoiffeur(*s.succursaleId, *s.companyId);
    });
    setFormatter(carteTable);
    onAction(QStringLiteral("delete"), [this](const TableCoiffeur& t) { supprimer(t); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(); });
}

RecordFormSheet* TablesCoiffeurScreen::openForm() {
    const coiffage::Session s = coiffage::lireSession();
    if (!s.complete()) {
        SnackBar::error(this, cat::kAucuneSuccursale);
        return nullptr;
    }
    RecordFormSheet* sheet = salon_frame::openForm(
        this, QStringLiteral("Nouvelle table"), QStringLiteral("tableForm"),
        {{QStringLiteral("numero"), QStringLiteral("Numéro *"), RecordField::Kind::Text, false, QStringLiteral("Ex: 1, A1...")},
         {QStringLiteral("nom"), QStringLiteral("Nom"), RecordField::Kind::Text, false, QStringLiteral("Facultatif")}},
        Json{{"numero", ""}, {"nom", ""}}, [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; });
    // The form closes first: a refusal is told after, and what was typed is not kept.
    connect(sheet, &RecordFormSheet::saved, this, [this, s](const Json& v) {
        const QString numero = QString::fromStdString(v.value("numero", std::string()));
        const QString nom = QString::fromStdString(v.value("nom", std::string()));
        cat::Resultat r;
        if (!salon_frame::write(this, [&] { r = cat::ajouterTable(numero, nom, s, SalonStore()); })) return;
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

void TablesCoiffeurScreen::supprimer(const TableCoiffeur& t) {
    if (!t.id) return;
    const int64_t id = *t.id;
    salon_frame::confirmDelete(this, QStringLiteral("Supprimer cette table ?"), QStringLiteral("N° ") + t.numero, [this, id] {
        cat::Suppression done = cat::Suppression::Supprimee;
        if (!salon_frame::write(this, [&] { done = cat::supprimerTable(id, SalonStore()); })) return;
        editRows([id](std::vector<TableCoiffeur>& rows) {
            std::erase_if(rows, [id](const TableCoiffeur& r) { return r.id == id; });
        });
        SnackBar::success(this, QStringLiteral("Table supprimée"));
        if (done == cat::Suppression::Marquee) syncInBackground();
    });
}

} // namespace kesoru
