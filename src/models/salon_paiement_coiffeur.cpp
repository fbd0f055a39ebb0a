/*
 * Converts stylist payouts between the local row, the server's record and the struct through one
 * column list, and works out what remains owed after a payout. No column is declared as pushed;
 * two are marked for the form, the amount paid and the payment method.
 */
#include "models/salon_paiement_coiffeur.h"

#include "core/record_declaration.h"

#include <algorithm>

namespace kesoru {
using namespace fields;

namespace {
using P = SalonPaiementCoiffeur;

// The server sends the cashier's names apart; a cashier without either has no name.
std::optional<QString> cashierName(const Json& payload) {
    // The payload's caissier_nom is the last name alone, while the column of the same name holds
    // the joined name. That is why the column is filled from the whole payload and not from its
    // own key. An empty result becomes none, so it isn't stored as a blank name.
    const QString name = joinedNames(payload, "caissier_prenom", "caissier_nom");
    if (name.isEmpty()) return std::nullopt;
    return name;
}

// The stylist and the creator stay none when the server leaves them out, instead of becoming id 0.
// A missing or malformed creation date from the server becomes the current time.
const RecordDeclaration<P>& declaration() {
    static const RecordDeclaration<P> declared{
        column("id", &P::id, asIs).role(Role::LocalId),
        column("sync_id", &P::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("coiffeur_id", &P::coiffeurId, asIs).server(noneWhenMissing(toInt)),
        column("coiffeur_nom", &P::coiffeurNom, withDefault("")).server(),
        column("total_prestations", &P::totalPrestations, toDouble).server(),
        column("montant_paye", &P::montantPaye, toDouble).server().form(),
        column("devise", &P::devise, withDefault("CDF")).server(),
        column("mode_paiement", &P::modePaiement, withDefault("cash")).server().form(FieldKind::Choice),
        column("caissier_nom", &P::caissierNom, asIs).serverFrom(cashierName),
        column("created_by", &P::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("created_at", &P::createdAt, nowWhenAbsent).server(nowWhenMissingOrMalformed),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SalonPaiementCoiffeur>& SalonPaiementCoiffeur::declared() { return declaration(); }

SalonPaiementCoiffeur SalonPaiementCoiffeur::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SalonPaiementCoiffeur>& SalonPaiementCoiffeur::rowTable() { return declaration().row(); }

SalonPaiementCoiffeur SalonPaiementCoiffeur::fromJson(const Json& json) { return declaration().server().read(json); }

Json SalonPaiementCoiffeur::toMap() const { return declaration().row().write(*this); }

// With 120 owed, a payout of 100 leaves 20; a payout of 150 gives 0, not -30, so an overpayment
// doesn't show here.
double SalonPaiementCoiffeur::reste() const { return std::max(0.0, totalPrestations - montantPaye); }

} // namespace kesoru
