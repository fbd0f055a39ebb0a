#include "models/hospitalisation.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Hospitalisation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_hospitalisation", &R::numeroHospitalisation, asIs),
        col("patient_id", &R::patientId, asIs),
        col("service_id", &R::serviceId, asIs),
        col("chambre_id", &R::chambreId, asIs),
        col("lit_id", &R::litId, asIs),
        col("medecin_id", &R::medecinId, asIs),
        col("motif", &R::motif, asIs),
        col("date_entree", &R::dateEntree, withDefault("")),
        col("date_sortie", &R::dateSortie, asIs),
        col("statut", &R::statut, withDefault("en_cours")),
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
        readOnly("numero_hospitalisation", &R::numeroHospitalisation, asIs),
        readOnly("motif", &R::motif, asIs),
        readOnly("date_entree", &R::dateEntree, withDefault("")),
        readOnly("date_sortie", &R::dateSortie, asIs),
        readOnly("statut", &R::statut, withDefault("en_cours")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Hospitalisation Hospitalisation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Hospitalisation>& Hospitalisation::rowTable() { return rowFields(); }

Json Hospitalisation::toMap() const { return rowFields().write(*this); }

Hospitalisation Hospitalisation::fromJson(const Json& json, int64_t chambreId, int64_t litId,
                                          std::optional<int64_t> medecinId, int64_t patientId,
                                          int64_t serviceId) {
    Hospitalisation h = serverFields().read(json);
    h.chambreId = chambreId;
    h.litId = litId;
    h.medecinId = medecinId;
    h.patientId = patientId;
    h.serviceId = serviceId;
    return h;
}

} // namespace kesoru
