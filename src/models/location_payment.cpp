/*
 * Mirrors rental payments from the server into local rows and back into records, then classifies
 * each one by its type. The conversions share one column list; the classification looks only at
 * the type text, not at the sign of montant.
 */
#include "models/location_payment.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using P = LocationPayment;

const RecordDeclaration<P>& declaration() {
    // The branch is not read from the payload: succursale_id gets 0, so the caller has to set it
    // after fromJson. reservation_id holds the server's id and must not be matched against local
    // row ids.
    static const RecordDeclaration<P> declared{
        column("id", &P::id, asIs).role(Role::LocalId),
        column("sync_id", &P::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("reservation_id", &P::reservationId, asIs).server(noneWhenMissing(toInt)),
        column("numero_reservation", &P::numeroReservation, withDefault("")).server(),
        column("montant", &P::montant, toDouble).server().form(),
        column("type", &P::type, withDefault("avance")).server(),
        column("mode_paiement", &P::modePaiement, withDefault("cash")).server().form(FieldKind::Choice),
        column("devise", &P::devise, withDefault("CDF")).server(),
        column("created_by", &P::createdBy, withDefault<int64_t>(0)).server(toInt),
        column("succursale_id", &P::succursaleId, asIs).server(notRead<int64_t>(0)).role(Role::Scope),
        column("company_id", &P::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_at", &P::createdAt, nowWhenAbsent).server(nowWhenMissingOrMalformed),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<LocationPayment>& LocationPayment::declared() { return declaration(); }

LocationPayment LocationPayment::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationPayment>& LocationPayment::rowTable() { return declaration().row(); }

LocationPayment LocationPayment::fromJson(const Json& json) { return declaration().server().read(json); }

Json LocationPayment::toMap() const { return declaration().row().write(*this); }

bool LocationPayment::isSortie() const { return type == QLatin1String("caution_remboursee"); }

// Both tests can be false, so !isEntree() does not mean money went out. "avance" gives entree,
// "caution_remboursee" gives sortie, and "frais_supplementaires" gives neither. A type outside the
// listed ones counts as entree, so a new kind of outflow must be added to isSortie().
bool LocationPayment::isEntree() const { return !isSortie() && type != QLatin1String("frais_supplementaires"); }

} // namespace kesoru
