#include "models/fiche_consultation.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FicheConsultation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_fiche", &R::numeroFiche, asIs),
        col("patient_id", &R::patientId, asIs),
        col("montant", &R::montant, numberToReal),
        col("devise", &R::devise, withDefault("CDF")),
        col("mode_paiement", &R::modePaiement, withDefault("cash")),
        col("statut", &R::statut, withDefault("payee")),
        col("date_achat", &R::dateAchat, withDefault("")),
        col("date_utilisation", &R::dateUtilisation, asIs),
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
        readOnly("numero_fiche", &R::numeroFiche, asIs),
        readOnly("montant", &R::montant, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("mode_paiement", &R::modePaiement, withDefault("cash")),
        readOnly("statut", &R::statut, withDefault("payee")),
        readOnly("date_achat", &R::dateAchat, withDefault("")),
        readOnly("date_utilisation", &R::dateUtilisation, asIs),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

FicheConsultation FicheConsultation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<FicheConsultation>& FicheConsultation::rowTable() { return rowFields(); }

Json FicheConsultation::toMap() const { return rowFields().write(*this); }

FicheConsultation FicheConsultation::fromJson(const Json& json, int64_t patientId) {
    FicheConsultation f = serverFields().read(json);
    f.patientId = patientId;
    return f;
}

QString FicheConsultation::numeroAffiche() const {
    if (numeroFiche) return *numeroFiche;
    return QStringLiteral("FICHE-") + (id ? QString::number(*id) : QString());
}

} // namespace kesoru
