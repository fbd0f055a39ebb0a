#include "models/locataire.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Locataire;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("nom", &R::nom, withDefault("")),
        col("prenom", &R::prenom, withDefault("")),
        col("telephone", &R::telephone, withDefault("")),
        col("email", &R::email, asIs),
        col("piece_identite", &R::pieceIdentite, asIs),
        col("num_piece", &R::numPiece, asIs),
        col("adresse", &R::adresse, asIs),
        col("photo", &R::photo, asIs),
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
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("prenom", &R::prenom, withDefault("")),
        readOnly("telephone", &R::telephone, withDefault("")),
        readOnly("email", &R::email, asIs),
        readOnly("piece_identite", &R::pieceIdentite, asIs),
        readOnly("num_piece", &R::numPiece, asIs),
        readOnly("adresse", &R::adresse, asIs),
        readOnly("photo", &R::photo, asIs),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Locataire Locataire::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Locataire>& Locataire::rowTable() { return rowFields(); }

Json Locataire::toMap() const { return rowFields().write(*this); }

Locataire Locataire::fromJson(const Json& json) { return serverFields().read(json); }

QString Locataire::nomComplet() const { return (prenom + u' ' + nom).trimmed(); }

} // namespace kesoru
