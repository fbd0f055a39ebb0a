#include "models/ecriture_journal.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<EcritureJournal>& rowFields() {
    using E = EcritureJournal;
    static const FieldTable<E> table{
        col("id", &E::id, asIs),
        col("sync_id", &E::syncId, asIs),
        col("numero_piece", &E::numeroPiece, withDefault("")),
        col("date_ecriture", &E::dateEcriture, isoDateTime),
        col("libelle", &E::libelle, withDefault("")),
        col("compte_debit_id", &E::compteDebitId, asIs),
        col("compte_credit_id", &E::compteCreditId, asIs),
        col("montant", &E::montant, toDouble),
        col("created_by", &E::createdBy, asIs),
        col("company_id", &E::companyId, asIs),
        col("is_synced", &E::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &E::pendingAction, asIs),
        col("created_at", &E::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}

const FieldTable<EcritureJournal>& serverFields() {
    using E = EcritureJournal;
    static const FieldTable<E> table{
        readOnly("id", &E::syncId, textForm),
        readOnly("numero_piece", &E::numeroPiece, withDefault("")),
        readOnly("date_ecriture", &E::dateEcriture, nowWhenAbsent),
        readOnly("libelle", &E::libelle, withDefault("")),
        readOnly("montant", &E::montant, toDouble),
        readOnly("created_by", &E::createdBy, noneWhenMissing(toInt)),
        readOnly("company_id", &E::companyId, toInt),
        readOnly("is_synced", &E::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &E::createdAt, notReadNow),
    };
    return table;
}
} // namespace

EcritureJournal EcritureJournal::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<EcritureJournal>& EcritureJournal::rowTable() { return rowFields(); }

EcritureJournal EcritureJournal::fromJson(const Json& json, int64_t compteDebitId, int64_t compteCreditId) {
    EcritureJournal e = serverFields().read(json);
    e.compteDebitId = compteDebitId;
    e.compteCreditId = compteCreditId;
    return e;
}

Json EcritureJournal::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
