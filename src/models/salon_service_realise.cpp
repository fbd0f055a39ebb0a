/*
 * Moves a salon service between its local row, the server's payload and the C++ record by means of
 * one column list. fromMap and toMap use the row side of that list, fromJson uses its server side,
 * and declared() and rowTable() lend the same list to other code. The related ids come straight
 * from the payload, so fromJson needs nothing else from its caller.
 */
#include "models/salon_service_realise.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using S = SalonServiceRealise;

// The server sends the cashier's names apart; a cashier without either has no name.
std::optional<QString> cashierName(const Json& payload) {
    const QString name = joinedNames(payload, "caissier_prenom", "caissier_nom");
    // The field is optional, so none keeps an unnamed cashier apart from a blank text.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

// The ids that may be absent go through noneWhenMissing, which keeps "no chair" apart from id 0;
// succursale_id and company_id fill plain integers and have no such state.
const RecordDeclaration<S>& declaration() {
    static const RecordDeclaration<S> declared{
        column("id", &S::id, asIs).role(Role::LocalId),
        column("sync_id", &S::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero", &S::numero, withDefault("")).server(),
        column("table_id", &S::tableId, asIs).server(noneWhenMissing(toInt)),
        column("table_numero", &S::tableNumero, withDefault("")).server(),
        column("coiffeur_id", &S::coiffeurId, asIs).server(noneWhenMissing(toInt)).form(FieldKind::Choice),
        column("coiffeur_nom", &S::coiffeurNom, withDefault("")).server(),
        column("service_id", &S::serviceId, asIs).server(noneWhenMissing(toInt)).form(FieldKind::Choice),
        column("service_nom", &S::serviceNom, withDefault("")).server(),
        column("client_nom", &S::clientNom, asIs).server().form(),
        column("prix", &S::prix, toDouble).server(),
        column("remise", &S::remise, toDouble).server().form(),
        column("devise", &S::devise, withDefault("CDF")).server(),
        column("part_coiffeur", &S::partCoiffeur, toDouble).server(),
        column("part_proprietaire", &S::partProprietaire, toDouble).server(),
        column("mode_paiement", &S::modePaiement, withDefault("cash")).server().form(FieldKind::Choice),
        column("caissier_nom", &S::caissierNom, asIs).serverFrom(cashierName),
        column("succursale_id", &S::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &S::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &S::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("created_at", &S::createdAt, nowWhenAbsent).server(nowWhenMissingOrMalformed),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SalonServiceRealise>& SalonServiceRealise::declared() { return declaration(); }

SalonServiceRealise SalonServiceRealise::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SalonServiceRealise>& SalonServiceRealise::rowTable() { return declaration().row(); }

// The payload's id lands in syncId as text: a server id of 42 becomes "42". The local id has no
// server source.
SalonServiceRealise SalonServiceRealise::fromJson(const Json& json) { return declaration().server().read(json); }

// The result has the row's shape, not the payload's: the server's id sits under sync_id, and id is
// the local one.
Json SalonServiceRealise::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
