#include "models/reservation.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Reservation;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("client_id", &R::clientId, asIs),
        col("room_id", &R::roomId, asIs),
        col("check_in", &R::checkIn, isoDateTime),
        col("check_out", &R::checkOut, isoDateTime),
        col("total_price", &R::totalPrice, numberToReal),
        col("status", &R::status, withDefault("confirmed")),
        col("payment_status", &R::paymentStatus, withDefault("pending")),
        col("payment_method", &R::paymentMethod, asIs),
        col("amount_paid", &R::amountPaid, numberToReal),
        col("guarantee_amount", &R::guaranteeAmount, numberToReal),
        col("credit_amount", &R::creditAmount, numberToReal),
        col("remise_montant", &R::remiseMontant, numberToReal),
        col("reservation_currency", &R::reservationCurrency, withDefault("USD")),
        col("is_early_occupation", &R::isEarlyOccupation, flagTrueWhen1),
        col("original_reservation_id", &R::originalReservationId, asIs),
        col("notes", &R::notes, asIs),
        col("created_by", &R::createdBy, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("pending_operation", &R::pendingOperation, asIs),
        col("conflict_reason", &R::conflictReason, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
        col("original_room_id", &R::originalRoomId, asIs),
        col("room_changed_at", &R::roomChangedAt, isoDateTime),
        col("room_change_reason", &R::roomChangeReason, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("client_id", &R::clientId, noneWhenMissing(toInt)),
        readOnly("room_id", &R::roomId, toInt),
        readOnly("check_in", &R::checkIn, nowWhenAbsent),
        readOnly("check_out", &R::checkOut, nowWhenAbsent),
        readOnly("total_price", &R::totalPrice, toDouble),
        readOnly("status", &R::status, withDefault("confirmed")),
        readOnly("payment_status", &R::paymentStatus, withDefault("pending")),
        readOnly("payment_method", &R::paymentMethod, asIs),
        readOnly("amount_paid", &R::amountPaid, toDouble),
        readOnly("guarantee_amount", &R::guaranteeAmount, toDouble),
        readOnly("credit_amount", &R::creditAmount, toDouble),
        readOnly("remise_montant", &R::remiseMontant, toDouble),
        readOnly("reservation_currency", &R::reservationCurrency, withDefault("USD")),
        readOnly("is_early_occupation", &R::isEarlyOccupation, toIntIsOne),
        readOnly("original_reservation_id", &R::originalReservationId, noneWhenMissing(toInt)),
        readOnly("notes", &R::notes, asIs),
        readOnly("created_by", &R::createdBy, toInt),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
        readOnly("original_room_id", &R::originalRoomId, noneWhenMissing(toInt)),
        readOnly("room_changed_at", &R::roomChangedAt, isoDateTime),
        readOnly("room_change_reason", &R::roomChangeReason, asIs),
        readOnly("client_name", &R::clientName, asIs),
        readOnly("room_number", &R::roomNumber, asIs),
    };
    return table;
}
} // namespace

Reservation Reservation::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Reservation>& Reservation::rowTable() { return rowFields(); }

Json Reservation::toMap() const { return rowFields().write(*this); }

Reservation Reservation::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
