#include "models/location_reservation.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = LocationReservation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_reservation", &R::numeroReservation, withDefault("")),
        col("client_id", &R::clientId, asIs),
        col("client_nom", &R::clientNom, withDefault("")),
        col("client_telephone", &R::clientTelephone, asIs),
        col("date_sortie", &R::dateSortie, isoDateTime, Write::DateOnly),
        col("date_retour", &R::dateRetour, isoDateTime, Write::DateOnly),
        col("montant_total", &R::montantTotal, toDouble),
        col("caution_totale", &R::cautionTotale, toDouble),
        col("montant_paye", &R::montantPaye, toDouble),
        col("caution_remboursee", &R::cautionRemboursee, toDouble),
        col("statut", &R::statut, withDefault("confirmee")),
        col("notes", &R::notes, asIs),
        col("devise", &R::devise, withDefault("CDF")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("created_by", &R::createdBy, asIs),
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
        readOnly("numero_reservation", &R::numeroReservation, withDefault("")),
        readOnly("client_id", &R::clientId, noneWhenMissing(toInt)),
        {"client_nom", [](R& r, const Json& payload) { r.clientNom = clientName(payload); }, {}},
        readOnly("phone", &R::clientTelephone, asIs),
        readOnly("date_sortie", &R::dateSortie, isoDateTime),
        readOnly("date_retour", &R::dateRetour, isoDateTime),
        readOnly("montant_total", &R::montantTotal, toDouble),
        readOnly("caution_totale", &R::cautionTotale, toDouble),
        readOnly("montant_paye", &R::montantPaye, toDouble),
        readOnly("caution_remboursee", &R::cautionRemboursee, toDouble),
        readOnly("statut", &R::statut, withDefault("confirmee")),
        readOnly("notes", &R::notes, asIs),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("succursale_id", &R::succursaleId, toInt),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("created_by", &R::createdBy, noneWhenMissing(toInt)),
        readOnly("created_at", &R::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}
} // namespace

LocationReservation LocationReservation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationReservation>& LocationReservation::rowTable() { return rowFields(); }

LocationReservation LocationReservation::fromJson(const Json& json) { return serverFields().read(json); }

Json LocationReservation::toMap() const { return rowFields().write(*this); }

bool LocationReservation::peutEtreAnnulee() const {
    return statut == QLatin1String("en_attente") || statut == QLatin1String("confirmee");
}

bool LocationReservation::estAnnulee() const { return statut == QLatin1String("annulee"); }

} // namespace kesoru
