#include "models/consultation.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Consultation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_consultation", &R::numeroConsultation, asIs),
        col("patient_id", &R::patientId, asIs),
        col("medecin_id", &R::medecinId, asIs),
        col("fiche_id", &R::ficheId, asIs),
        col("motif", &R::motif, asIs),
        col("observations", &R::observations, asIs),
        col("poids", &R::poids, asIs),
        col("taille", &R::taille, asIs),
        col("tension", &R::tension, asIs),
        col("temperature", &R::temperature, asIs),
        col("pouls", &R::pouls, asIs),
        col("diagnostic", &R::diagnostic, asIs),
        col("prescription", &R::prescription, asIs),
        col("examens_demandes", &R::examensDemandes, asIs),
        col("traitement", &R::traitement, asIs),
        col("date_consultation", &R::dateConsultation, withDefault("")),
        col("date_suivi", &R::dateSuivi, asIs),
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
        readOnly("numero_consultation", &R::numeroConsultation, asIs),
        readOnly("motif", &R::motif, asIs),
        readOnly("observations", &R::observations, asIs),
        readOnly("poids", &R::poids, asIs),
        readOnly("taille", &R::taille, asIs),
        readOnly("tension", &R::tension, asIs),
        readOnly("temperature", &R::temperature, asIs),
        // The server sends the pulse as a number at times; the column is text.
        readOnly("pouls", &R::pouls, textForm),
        readOnly("diagnostic", &R::diagnostic, asIs),
        readOnly("prescription", &R::prescription, asIs),
        readOnly("examens_demandes", &R::examensDemandes, asIs),
        readOnly("traitement", &R::traitement, asIs),
        readOnly("date_consultation", &R::dateConsultation, withDefault("")),
        readOnly("date_suivi", &R::dateSuivi, asIs),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Consultation Consultation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Consultation>& Consultation::rowTable() { return rowFields(); }

Json Consultation::toMap() const { return rowFields().write(*this); }

Consultation Consultation::fromJson(const Json& json, int64_t ficheId, std::optional<int64_t> medecinId,
                                    int64_t patientId) {
    Consultation c = serverFields().read(json);
    c.ficheId = ficheId;
    c.medecinId = medecinId;
    c.patientId = patientId;
    return c;
}

} // namespace kesoru
