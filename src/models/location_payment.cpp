#include "models/location_payment.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using P = LocationPayment;

const FieldTable<P>& rowFields() {
    static const FieldTable<P> table{
        col("id", &P::id, asIs),
        col("sync_id", &P::syncId, asIs),
        col("reservation_id", &P::reservationId, asIs),
        col("numero_reservation", &P::numeroReservation, withDefault("")),
        col("montant", &P::montant, toDouble),
        col("type", &P::type, withDefault("avance")),
        col("mode_paiement", &P::modePaiement, withDefault("cash")),
        col("devise", &P::devise, withDefault("CDF")),
        col("created_by", &P::createdBy, withDefault<int64_t>(0)),
        col("succursale_id", &P::succursaleId, asIs),
        col("company_id", &P::companyId, asIs),
        col("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<P>& serverFields() {
    static const FieldTable<P> table{
        readOnly("id", &P::syncId, textForm),
        readOnly("reservation_id", &P::reservationId, noneWhenMissing(toInt)),
        readOnly("numero_reservation", &P::numeroReservation, withDefault("")),
        readOnly("montant", &P::montant, toDouble),
        readOnly("type", &P::type, withDefault("avance")),
        readOnly("mode_paiement", &P::modePaiement, withDefault("cash")),
        readOnly("devise", &P::devise, withDefault("CDF")),
        readOnly("created_by", &P::createdBy, toInt),
        readOnly("succursale_id", &P::succursaleId, notRead<int64_t>(0)),
        readOnly("company_id", &P::companyId, toInt),
        readOnly("created_at", &P::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}
} // namespace

LocationPayment LocationPayment::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationPayment>& LocationPayment::rowTable() { return rowFields(); }

LocationPayment LocationPayment::fromJson(const Json& json) { return serverFields().read(json); }

Json LocationPayment::toMap() const { return rowFields().write(*this); }

bool LocationPayment::isSortie() const { return type == QLatin1String("caution_remboursee"); }

bool LocationPayment::isEntree() const { return !isSortie() && type != QLatin1String("frais_supplementaires"); }

} // namespace kesoru
