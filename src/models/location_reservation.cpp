/*
 * Brings server reservations into records, stores them as rows and reads them back, all from one
 * column list. Two payload fields do not map by name: the client's name is assembled from two keys
 * and the telephone comes from "phone". The cancellation queries depend on statut alone and change
 * nothing.
 */
#include "models/location_reservation.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = LocationReservation;

// The client's two names, or "Client" for a walk-in client who gave none.
QString clientName(const Json& payload) {
    const QString name = joinedNames(payload, "first_name", "last_name");
    // Makes clientNom non-empty for a record read from the server. The row default stays "", so a
    // stored row without a name does not get "Client" here.
    return name.isEmpty() ? QStringLiteral("Client") : name;
}

const RecordDeclaration<R>& declaration() {
    // Write::DateOnly drops the time when a row is written: a dateSortie at 14:30 keeps its day
    // but loses 14:30 after toMap and fromMap. Do not compare a fresh record with a stored one by
    // exact time. client_nom uses serverFrom because its function needs the whole payload, not one
    // value.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_reservation", &R::numeroReservation, withDefault("")).server(),
        column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)),
        column("client_nom", &R::clientNom, withDefault("")).serverFrom(clientName),
        column("client_telephone", &R::clientTelephone, asIs).server("phone", asIs),
        column("date_sortie", &R::dateSortie, isoDateTime, Write::DateOnly).server(),
        column("date_retour", &R::dateRetour, isoDateTime, Write::DateOnly).server(),
        column("montant_total", &R::montantTotal, toDouble).server(),
        column("caution_totale", &R::cautionTotale, toDouble).server(),
        column("montant_paye", &R::montantPaye, toDouble).server(),
        column("caution_remboursee", &R::cautionRemboursee, toDouble).server(),
        column("statut", &R::statut, withDefault("confirmee")).server(),
        column("notes", &R::notes, asIs).server().form(FieldKind::MultiLine),
        column("devise", &R::devise, withDefault("CDF")).server(),
        column("succursale_id", &R::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &R::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("created_at", &R::createdAt, nowWhenAbsent).server(nowWhenMissingOrMalformed),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<LocationReservation>& LocationReservation::declared() { return declaration(); }

LocationReservation LocationReservation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationReservation>& LocationReservation::rowTable() { return declaration().row(); }

LocationReservation LocationReservation::fromJson(const Json& json) { return declaration().server().read(json); }

Json LocationReservation::toMap() const { return declaration().row().write(*this); }

bool LocationReservation::peutEtreAnnulee() const {
    // Only these two states allow cancelling. "en_cours", "retournee", "annulee" and any unknown
    // text give false, so a new state is not cancellable until it is added here.
    return statut == QLatin1String("en_attente") || statut == QLatin1String("confirmee");
}

bool LocationReservation::estAnnulee() const { return statut == QLatin1String("annulee"); }

} // namespace kesoru
