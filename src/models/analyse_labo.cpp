#include "models/analyse_labo.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = AnalyseLabo;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_analyse", &R::numeroAnalyse, asIs),
        col("patient_id", &R::patientId, asIs),
        col("medecin_id", &R::medecinId, asIs),
        col("type_analyse", &R::typeAnalyse, withDefault("")),
        col("prix", &R::prix, noneWhenMissing(numberToReal)),
        col("devise", &R::devise, withDefault("CDF")),
        col("date_demande", &R::dateDemande, withDefault("")),
        col("statut", &R::statut, withDefault("demande")),
        col("resultat", &R::resultat, asIs),
        col("date_resultat", &R::dateResultat, asIs),
        col("facture_id", &R::factureId, asIs),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

// facture_id is never taken from the server: invoices link to local rows only.
const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("numero_analyse", &R::numeroAnalyse, asIs),
        readOnly("type_analyse", &R::typeAnalyse, withDefault("")),
        readOnly("prix", &R::prix, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("date_demande", &R::dateDemande, withDefault("")),
        readOnly("statut", &R::statut, withDefault("demande")),
        readOnly("resultat", &R::resultat, asIs),
        readOnly("date_resultat", &R::dateResultat, asIs),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

AnalyseLabo AnalyseLabo::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<AnalyseLabo>& AnalyseLabo::rowTable() { return rowFields(); }

Json AnalyseLabo::toMap() const { return rowFields().write(*this); }

AnalyseLabo AnalyseLabo::fromJson(const Json& json, std::optional<int64_t> medecinId, int64_t patientId) {
    AnalyseLabo r = serverFields().read(json);
    r.medecinId = medecinId;
    r.patientId = patientId;
    return r;
}

} // namespace kesoru
