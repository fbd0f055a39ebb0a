#include "models/salon_paiement_coiffeur.h"

#include "core/fields.h"

#include <algorithm>

namespace kesoru {
using namespace fields;

namespace {
using P = SalonPaiementCoiffeur;

const FieldTable<P>& rowFields() {
    static const FieldTable<P> table{
        col("id", &P::id, asIs),
        col("sync_id", &P::syncId, asIs),
        col("coiffeur_id", &P::coiffeurId, asIs),
        col("coiffeur_nom", &P::coiffeurNom, withDefault("")),
        col("total_prestations", &P::totalPrestations, toDouble),
        col("montant_paye", &P::montantPaye, toDouble),
        col("devise", &P::devise, withDefault("CDF")),
        col("mode_paiement", &P::modePaiement, withDefault("cash")),
        col("caissier_nom", &P::caissierNom, asIs),
        col("created_by", &P::createdBy, asIs),
        col("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}

// The server sends the cashier's names apart; a cashier without either has no name.
std::optional<QString> cashierName(const Json& payload) {
    const QString name = joinedNames(payload, "caissier_prenom", "caissier_nom");
    if (name.isEmpty()) return std::nullopt;
    return name;
}

const FieldTable<P>& serverFields() {
    static const FieldTable<P> table{
        readOnly("id", &P::syncId, textForm),
        readOnly("coiffeur_id", &P::coiffeurId, noneWhenMissing(toInt)),
        readOnly("coiffeur_nom", &P::coiffeurNom, withDefault("")),
        readOnly("total_prestations", &P::totalPrestations, toDouble),
        readOnly("montant_paye", &P::montantPaye, toDouble),
        readOnly("devise", &P::devise, withDefault("CDF")),
        readOnly("mode_paiement", &P::modePaiement, withDefault("cash")),
        {"caissier_nom", [](P& p, const Json& payload) { p.caissierNom = cashierName(payload); }, {}},
        readOnly("created_by", &P::createdBy, noneWhenMissing(toInt)),
        readOnly("created_at", &P::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}
} // namespace

SalonPaiementCoiffeur SalonPaiementCoiffeur::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SalonPaiementCoiffeur>& SalonPaiementCoiffeur::rowTable() { return rowFields(); }

SalonPaiementCoiffeur SalonPaiementCoiffeur::fromJson(const Json& json) { return serverFields().read(json); }

Json SalonPaiementCoiffeur::toMap() const { return rowFields().write(*this); }

double SalonPaiementCoiffeur::reste() const { return std::max(0.0, totalPrestations - montantPaye); }

} // namespace kesoru
