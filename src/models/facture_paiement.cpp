#include "models/facture_paiement.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FacturePaiement;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("facture_id", &R::factureId, asIs),
        col("montant", &R::montant, numberToReal),
        col("devise", &R::devise, withDefault("CDF")),
        col("mode_paiement", &R::modePaiement, withDefault("cash")),
        col("date_paiement", &R::datePaiement, withDefault("")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

// The payload's devise is ignored: a payment is in its invoice's currency.
const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("montant", &R::montant, numberOrNumericTextToReal),
        readOnly("mode_paiement", &R::modePaiement, withDefault("cash")),
        readOnly("date_paiement", &R::datePaiement, withDefault("")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

FacturePaiement FacturePaiement::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<FacturePaiement>& FacturePaiement::rowTable() { return rowFields(); }

Json FacturePaiement::toMap() const { return rowFields().write(*this); }

FacturePaiement FacturePaiement::fromJson(const Json& json, const std::optional<QString>& devise,
                                          int64_t factureId) {
    FacturePaiement p = serverFields().read(json);
    p.devise = devise.value_or(QStringLiteral("CDF"));
    p.factureId = factureId;
    return p;
}

} // namespace kesoru
