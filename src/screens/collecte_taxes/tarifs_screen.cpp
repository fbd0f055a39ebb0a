/*
 * Shows a company's tax tariffs as cards and queues new ones typed in a form. Each read stores its
 * result in `_loaded` and flattens it into rows, and the form takes its tax types from that same
 * `_loaded`, so it opens only once a read has brought at least one type. A saved tariff goes to
 * the local store; the sheet's `saved` signal then reloads the list and starts a synchronisation.
 */
#include "screens/collecte_taxes/tarifs_screen.h"

#include "services/database/tax_store.h"
#include "documents/tax_thermal_ticket.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"


namespace kesoru {

namespace {

std::vector<TarifRow> lignes(const taxes::TarifsListe& l) {
    std::vector<TarifRow> rows;
    rows.reserve(l.tarifs.size() + l.file.size());
    // The name cached on the tariff wins; the list of types is the fallback.
    for (const TaxTarif& t : l.tarifs)
        rows.push_back({t.taxTypeNomCache.value_or(taxes::nomType(l.types, t.taxTypeId)), t.periodicite, t.montant, t.devise});
    // Only queued rows set `enAttente` and carry an id. Both loops must fill the fields in the
    // order TarifRow declares them.
    for (const PendingTaxTarif& t : l.file)
        rows.push_back({t.taxTypeNomCache.value_or(taxes::nomType(l.types, t.taxTypeId)), t.periodicite, t.montant,
                        t.devise, true, t.id});
    return rows;
}

} // namespace

TarifsScreen::TarifsScreen(QWidget* parent)
    : TaxesList<TarifRow>({.title = QStringLiteral("Tarifs"),
                             .objectName = QStringLiteral("TarifsScreen"),
                             .emptyText = QStringLiteral("Aucun tarif configuré"),
                             .addLabel = QStringLiteral("Nouveau tarif")},
                            parent) {
    setReader([this] {
        // Assigned before the rows are built, as `lignes` reads the types from it and
        // `openAddForm` needs them later.
        _loaded = taxes::chargerTarifs(sector::lireSession(auth()), TaxStore());
        return lignes(_loaded);
    });
    // The server's rows give no id here, as only queued ones have a row in this table.
    setRefusals("pending_tax_tarifs", [](const TarifRow& r) { return r.fileId; });
    setFormatter([](const TarifRow& r) {
        CardView c;
        c.title = r.titre;
        c.subtitle = taxes::libellePeriodicite(r.periodicite);
        c.trailing = texteMontantTaxe(r.montant, r.devise);
        if (r.enAttente) {
            c.subtitle += QStringLiteral(" · en attente de synchronisation");
            c.icon = QStringLiteral("cloud_off");
            c.iconColor = toneSolid(StatusTone::Warning);
            c.trailingTone = StatusTone::Warning;
        } else {
            c.icon = QStringLiteral("sell");
        }
        return c;
    });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openAddForm(); });
}

RecordFormSheet* TarifsScreen::openAddForm() {
    if (_loaded.types.empty()) {
        SnackBar::warning(this, taxes::kConfigurezType);
        return nullptr;
    }
    std::vector<std::pair<QString, QString>> types;
    for (const TaxType& t : _loaded.types) types.push_back({QString::number(t.id), t.nom});
    const FormOf<PendingTaxTarif> form{
        taxes_frame::champId<PendingTaxTarif>("tax_type_id", QStringLiteral("Type de taxe *"), QStringLiteral("type"),
                                              std::move(types), &PendingTaxTarif::taxTypeId),
        taxes_frame::champMontant<PendingTaxTarif>("montant", QStringLiteral("Montant *")),
        {"devise", QStringLiteral("Devise"), {.choices = taxes_frame::devises(), .besidePrevious = true}},
        {"periodicite", QStringLiteral("Périodicité"), {.choices = taxes::periodicites()}},
    };
    PendingTaxTarif nouveau;
    // Preselects the first type; `front()` relies on the empty check above.
    nouveau.taxTypeId = _loaded.types.front().id;
    // The save handler keeps its own copy, because a reload while the sheet is open replaces
    // `_loaded`.
    const std::vector<TaxType> loaded = _loaded.types;
    RecordFormSheet* sheet = form.open(
        this, {.icon = QStringLiteral("sell"), .title = QStringLiteral("Nouveau tarif"), .objectName = QStringLiteral("tarifForm"), .heightFraction = 0.55},
        nouveau, [this, loaded](PendingTaxTarif typed) -> QCoro::Task<FormErrors> {
            // The refusal goes under the field at fault: with type 3 chosen and an unreadable
            // amount (held as 0) it lands on "montant", with type 0 on "type".
            if (const std::optional<QString> refus = taxes::verifierTarif(typed))
                co_return FormErrors{{typed.taxTypeId != 0 ? QStringLiteral("montant") : QStringLiteral("type"), *refus}};
            // Read when saving, not when the form opens, so a session lost meanwhile queues
            // nothing.
            const std::optional<int64_t> companyId = auth().getCompanyId();
            if (!companyId) co_return FormErrors{{sector::kSessionKey, sector::kSessionInvalide}};
            taxes::enregistrerTarif(typed, loaded, *companyId, TaxStore());
            co_return FormErrors{};
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] {
        reload();
        SnackBar::success(this, taxes::kTarifEnregistre);
        taxes_frame::syncAfterWrite(this);
    });
    return sheet;
}

} // namespace kesoru
