#include "models/location_retour.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = LocationRetour;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_retour", &R::numeroRetour, withDefault("")),
        col("numero_reservation", &R::numeroReservation, withDefault("")),
        col("client_nom", &R::clientNom, withDefault("")),
        col("montant_frais_supplementaires", &R::montantFraisSupplementaires, toDouble),
        col("montant_caution_remboursee", &R::montantCautionRemboursee, toDouble),
        col("montant_ajoute_solde", &R::montantAjouteSolde, toDouble),
        col("devise", &R::devise, withDefault("CDF")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

// The client's two names, or "Client" for a walk-in client who gave none.
QString clientName(const Json& payload) {
    const QString name = joinedNames(payload, "first_name", "last_name");
    return name.isEmpty() ? QStringLiteral("Client") : name;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("numero_retour", &R::numeroRetour, withDefault("")),
        readOnly("numero_reservation", &R::numeroReservation, withDefault("")),
        {"client_nom", [](R& r, const Json& payload) { r.clientNom = clientName(payload); }, {}},
        readOnly("montant_frais_supplementaires", &R::montantFraisSupplementaires, toDouble),
        readOnly("montant_caution_remboursee", &R::montantCautionRemboursee, toDouble),
        readOnly("montant_ajoute_solde", &R::montantAjouteSolde, toDouble),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("succursale_id", &R::succursaleId, notRead<int64_t>(0)),
        readOnly("company_id", &R::companyId, notRead<int64_t>(0)),
        readOnly("created_at", &R::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}
} // namespace

LocationRetour LocationRetour::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationRetour>& LocationRetour::rowTable() { return rowFields(); }

LocationRetour LocationRetour::fromJson(const Json& json) { return serverFields().read(json); }

Json LocationRetour::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
