#include "models/salon_service_realise.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using S = SalonServiceRealise;

const FieldTable<S>& rowFields() {
    static const FieldTable<S> table{
        col("id", &S::id, asIs),
        col("sync_id", &S::syncId, asIs),
        col("numero", &S::numero, withDefault("")),
        col("table_id", &S::tableId, asIs),
        col("table_numero", &S::tableNumero, withDefault("")),
        col("coiffeur_id", &S::coiffeurId, asIs),
        col("coiffeur_nom", &S::coiffeurNom, withDefault("")),
        col("service_id", &S::serviceId, asIs),
        col("service_nom", &S::serviceNom, withDefault("")),
        col("client_nom", &S::clientNom, asIs),
        col("prix", &S::prix, toDouble),
        col("remise", &S::remise, toDouble),
        col("devise", &S::devise, withDefault("CDF")),
        col("part_coiffeur", &S::partCoiffeur, toDouble),
        col("part_proprietaire", &S::partProprietaire, toDouble),
        col("mode_paiement", &S::modePaiement, withDefault("cash")),
        col("caissier_nom", &S::caissierNom, asIs),
        col("succursale_id", &S::succursaleId, asIs),
        col("company_id", &S::companyId, asIs),
        col("created_by", &S::createdBy, asIs),
        col("created_at", &S::createdAt, nowWhenAbsent),
    };
    return table;
}

// The server sends the cashier's names apart; a cashier without either has no name.
std::optional<QString> cashierName(const Json& payload) {
    const QString name = joinedNames(payload, "caissier_prenom", "caissier_nom");
    if (name.isEmpty()) return std::nullopt;
    return name;
}

const FieldTable<S>& serverFields() {
    static const FieldTable<S> table{
        readOnly("id", &S::syncId, textForm),
        readOnly("numero", &S::numero, withDefault("")),
        readOnly("table_id", &S::tableId, noneWhenMissing(toInt)),
        readOnly("table_numero", &S::tableNumero, withDefault("")),
        readOnly("coiffeur_id", &S::coiffeurId, noneWhenMissing(toInt)),
        readOnly("coiffeur_nom", &S::coiffeurNom, withDefault("")),
        readOnly("service_id", &S::serviceId, noneWhenMissing(toInt)),
        readOnly("service_nom", &S::serviceNom, withDefault("")),
        readOnly("client_nom", &S::clientNom, asIs),
        readOnly("prix", &S::prix, toDouble),
        readOnly("remise", &S::remise, toDouble),
        readOnly("devise", &S::devise, withDefault("CDF")),
        readOnly("part_coiffeur", &S::partCoiffeur, toDouble),
        readOnly("part_proprietaire", &S::partProprietaire, toDouble),
        readOnly("mode_paiement", &S::modePaiement, withDefault("cash")),
        {"caissier_nom", [](S& s, const Json& payload) { s.caissierNom = cashierName(payload); }, {}},
        readOnly("succursale_id", &S::succursaleId, toInt),
        readOnly("company_id", &S::companyId, toInt),
        readOnly("created_by", &S::createdBy, noneWhenMissing(toInt)),
        readOnly("created_at", &S::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}
} // namespace

SalonServiceRealise SalonServiceRealise::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SalonServiceRealise>& SalonServiceRealise::rowTable() { return rowFields(); }

SalonServiceRealise SalonServiceRealise::fromJson(const Json& json) { return serverFields().read(json); }

Json SalonServiceRealise::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
