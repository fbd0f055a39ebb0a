/*
 * Converts an imaging exam between the local row, the server's JSON and the struct, using two
 * separate field tables. The row table serves both reading and writing, while the server table is
 * declared read-only and covers fewer members. Links to the patient and the doctor are local ids,
 * so fromJson() takes them from its caller after the payload has been read. A new column has to be
 * added to each table that should carry it.
 */
#include "models/examen_imagerie.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = ExamenImagerie;

// One table drives fromMap() and toMap(), so a column is written under the same name it is read
// from.
const FieldTable<R>& rowFields() {
    // prix is wrapped in noneWhenMissing because an exam may have no price, which must stay
    // distinct from a price of 0.
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_examen", &R::numeroExamen, asIs),
        col("patient_id", &R::patientId, asIs),
        col("medecin_id", &R::medecinId, asIs),
        col("type_examen", &R::typeExamen, withDefault("")),
        col("prix", &R::prix, noneWhenMissing(numberToReal)),
        col("devise", &R::devise, withDefault("CDF")),
        col("date_demande", &R::dateDemande, withDefault("")),
        col("statut", &R::statut, withDefault("demande")),
        col("rapport", &R::rapport, asIs),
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
    // The payload's "id" fills syncId; the local id has no entry here. patient_id and medecin_id
    // are left out too, since their payload values would be server ids. is_synced is given 1 here,
    // against a default of 0 in the row table.
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("numero_examen", &R::numeroExamen, asIs),
        readOnly("type_examen", &R::typeExamen, withDefault("")),
        readOnly("prix", &R::prix, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("date_demande", &R::dateDemande, withDefault("")),
        readOnly("statut", &R::statut, withDefault("demande")),
        readOnly("rapport", &R::rapport, asIs),
        readOnly("date_resultat", &R::dateResultat, asIs),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

ExamenImagerie ExamenImagerie::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<ExamenImagerie>& ExamenImagerie::rowTable() { return rowFields(); }

Json ExamenImagerie::toMap() const { return rowFields().write(*this); }

// An absent medecinId leaves the exam without a doctor, while patientId is mandatory. Mind the
// argument order: a plain int64_t converts to the optional, so swapped ids would still compile.
ExamenImagerie ExamenImagerie::fromJson(const Json& json, std::optional<int64_t> medecinId, int64_t patientId) {
    ExamenImagerie r = serverFields().read(json);
    r.medecinId = medecinId;
    r.patientId = patientId;
    return r;
}

} // namespace kesoru
