#include "models/facture_patient.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FacturePatient;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_facture", &R::numeroFacture, asIs),
        col("patient_id", &R::patientId, asIs),
        col("devise", &R::devise, withDefault("CDF")),
        col("montant_total", &R::montantTotal, numberToReal),
        col("montant_assurance", &R::montantAssurance, numberToReal),
        col("montant_patient", &R::montantPatient, numberToReal),
        col("montant_paye", &R::montantPaye, numberToReal),
        col("assureur", &R::assureur, asIs),
        col("statut", &R::statut, withDefault("impayee")),
        col("date_facture", &R::dateFacture, withDefault("")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("numero_facture", &R::numeroFacture, asIs),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("montant_total", &R::montantTotal, numberOrNumericTextToReal),
        readOnly("montant_assurance", &R::montantAssurance, numberOrNumericTextToReal),
        readOnly("montant_patient", &R::montantPatient, numberOrNumericTextToReal),
        readOnly("montant_paye", &R::montantPaye, numberOrNumericTextToReal),
        readOnly("assureur", &R::assureur, asIs),
        readOnly("statut", &R::statut, withDefault("impayee")),
        readOnly("date_facture", &R::dateFacture, withDefault("")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

FacturePatient FacturePatient::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<FacturePatient>& FacturePatient::rowTable() { return rowFields(); }

Json FacturePatient::toMap() const { return rowFields().write(*this); }

FacturePatient FacturePatient::fromJson(const Json& json, int64_t patientId) {
    FacturePatient f = serverFields().read(json);
    f.patientId = patientId;
    return f;
}

QString FacturePatient::numeroAffiche() const {
    if (numeroFacture) return *numeroFacture;
    return QStringLiteral("FACT-") + (id ? QString::number(*id) : QString());
}

QString FacturePatient::statutPour(double montantPaye, double montantPatient) {
    // Nothing paid stays unpaid, even when the insurer covers the whole invoice.
    if (!(montantPaye > 0)) return QStringLiteral("impayee");
    // Sums of cents in doubles land a hair under their total (0.1 + 0.2 paid as 0.30).
    return montantPaye >= montantPatient - 0.005 ? QStringLiteral("payee") : QStringLiteral("partiel");
}

} // namespace kesoru
