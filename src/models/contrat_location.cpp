#include "models/contrat_location.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = ContratLocation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("locataire_id", &R::locataireId, asIs),
        col("room_id", &R::roomId, asIs),
        col("numero_contrat", &R::numeroContrat, withDefault("")),
        col("date_debut", &R::dateDebut, isoDateTime),
        col("date_fin", &R::dateFin, isoDateTime),
        col("loyer_mensuel", &R::loyerMensuel, numberToReal),
        col("caution", &R::caution, numberToReal),
        col("devise", &R::devise, withDefault("USD")),
        col("type_contrat", &R::typeContrat, withDefault("chambre")),
        col("conditions", &R::conditions, asIs),
        col("statut", &R::statut, withDefault("actif")),
        col("date_resiliation", &R::dateResiliation, lenientDateTime),
        col("motif_resiliation", &R::motifResiliation, asIs),
        col("created_by", &R::createdBy, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("pending_operation", &R::pendingOperation, asIs),
        col("conflict_reason", &R::conflictReason, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
        col("date_resiliation_pending", &R::dateResiliationPending, lenientDateTime),
        col("motif_resiliation_pending", &R::motifResiliationPending, asIs),
    };
    return table;
}

// The pending members stay none, so merging a server contract clears a local conflict.
const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("locataire_id", &R::locataireId, toInt),
        readOnly("room_id", &R::roomId, toInt),
        readOnly("numero_contrat", &R::numeroContrat, withDefault("")),
        readOnly("date_debut", &R::dateDebut, nowWhenAbsent),
        readOnly("date_fin", &R::dateFin, nowWhenAbsent),
        readOnly("loyer_mensuel", &R::loyerMensuel, toDouble),
        readOnly("caution", &R::caution, toDouble),
        readOnly("devise", &R::devise, withDefault("USD")),
        readOnly("type_contrat", &R::typeContrat, withDefault("chambre")),
        readOnly("conditions", &R::conditions, asIs),
        readOnly("statut", &R::statut, withDefault("actif")),
        readOnly("date_resiliation", &R::dateResiliation, lenientDateTime),
        readOnly("motif_resiliation", &R::motifResiliation, asIs),
        readOnly("created_by", &R::createdBy, toInt),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
        readOnly("room_number", &R::roomNumber, asIs),
    };
    return table;
}
} // namespace

ContratLocation ContratLocation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<ContratLocation>& ContratLocation::rowTable() { return rowFields(); }

Json ContratLocation::toMap() const { return rowFields().write(*this); }

ContratLocation ContratLocation::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
