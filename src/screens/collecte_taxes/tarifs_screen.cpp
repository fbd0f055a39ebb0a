#include "screens/collecte_taxes/tarifs_screen.h"

#include "screens/sector/sector_form.h"
#include "services/database/tax_store.h"
#include "documents/tax_thermal_ticket.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"


namespace kesoru {

namespace {

using sector::champ;

std::vector<TarifRow> lignes(const taxes::TarifsListe& l) {
    std::vector<TarifRow> rows;
    rows.reserve(l.tarifs.size() + l.file.size());
    for (const TaxTarif& t : l.tarifs)
        rows.push_back({t.taxTypeNomCache.value_or(taxes::nomType(l.types, t.taxTypeId)), t.periodicite, t.montant, t.devise});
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
        _loaded = taxes::chargerTarifs(sector::lireSession(auth()), TaxStore());
        return lignes(_loaded);
    });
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
    std::vector<RecordField> fields = {
        {QStringLiteral("type"), QStringLiteral("Type de taxe *"), RecordField::Kind::Choice, false, {}, types},
        {QStringLiteral("montant"), QStringLiteral("Montant *"), RecordField::Kind::Text, false, QStringLiteral("0")},
        {QStringLiteral("devise"), QStringLiteral("Devise"), RecordField::Kind::Choice, false, {},
         {{QStringLiteral("CDF"), QStringLiteral("CDF")}, {QStringLiteral("USD"), QStringLiteral("USD")}}},
        {QStringLiteral("periodicite"), QStringLiteral("Périodicité"), RecordField::Kind::Choice, false, {}, taxes::periodicites()},
    };
    fields[2].besidePrevious = true;
    const Json values = {{"type", types.front().first.toStdString()}, {"montant", ""}, {"devise", "CDF"}, {"periodicite", "unique"}};
    const std::vector<TaxType> loaded = _loaded.types;
    RecordFormSheet* sheet = SectorForm::open(
        this, {.icon = QStringLiteral("sell"), .title = QStringLiteral("Nouveau tarif"), .objectName = QStringLiteral("tarifForm"), .heightFraction = 0.55},
        fields, values, [this, loaded](Json v) -> QCoro::Task<FormErrors> {
            bool ok = false;
            const qlonglong id = champ(v, "type").toLongLong(&ok);
            const taxes::SaisieTarif saisie{ok ? std::optional<int64_t>(id) : std::nullopt, champ(v, "montant"),
                                            champ(v, "devise"), champ(v, "periodicite")};
            if (const std::optional<QString> refus = taxes::verifierTarif(saisie))
                co_return FormErrors{{saisie.typeId ? QStringLiteral("montant") : QStringLiteral("type"), *refus}};
            const std::optional<int64_t> companyId = auth().getCompanyId();
            if (!companyId) co_return FormErrors{{sector::kSessionKey, sector::kSessionInvalide}};
            taxes::enregistrerTarif(saisie, loaded, *companyId, TaxStore());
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
