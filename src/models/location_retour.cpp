/*
 * Carries the server's record of a rental return into a local row and back. fromJson reads the
 * payload through the server side of the column list, then toMap and fromMap use its row side. The
 * reservation is referenced by its number, not by an id.
 */
#include "models/location_retour.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = LocationRetour;

// The client's two names, or "Client" for a walk-in client who gave none.
QString clientName(const Json& payload) {
    const QString name = joinedNames(payload, "first_name", "last_name");
    // The unnamed namespace keeps this function private to its source file, so another file may
    // define the same name without a link error.
    return name.isEmpty() ? QStringLiteral("Client") : name;
}

const RecordDeclaration<R>& declaration() {
    // Neither scope column is read from the payload: succursale_id and company_id both get 0, so a
    // caller that needs the real branch and company must set them after fromJson. created_at
    // tolerates a missing or malformed server value by taking the current time, so it is not proof
    // of when the return took place.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_retour", &R::numeroRetour, withDefault("")).server(),
        column("numero_reservation", &R::numeroReservation, withDefault("")).server(),
        column("client_nom", &R::clientNom, withDefault("")).serverFrom(clientName),
        column("montant_frais_supplementaires", &R::montantFraisSupplementaires, toDouble).server(),
        column("montant_caution_remboursee", &R::montantCautionRemboursee, toDouble).server(),
        column("montant_ajoute_solde", &R::montantAjouteSolde, toDouble).server(),
        column("devise", &R::devise, withDefault("CDF")).server(),
        column("succursale_id", &R::succursaleId, asIs).server(notRead<int64_t>(0)).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(notRead<int64_t>(0)).role(Role::Scope),
        column("created_at", &R::createdAt, nowWhenAbsent).server(nowWhenMissingOrMalformed),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<LocationRetour>& LocationRetour::declared() { return declaration(); }

LocationRetour LocationRetour::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationRetour>& LocationRetour::rowTable() { return declaration().row(); }

LocationRetour LocationRetour::fromJson(const Json& json) { return declaration().server().read(json); }

Json LocationRetour::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
