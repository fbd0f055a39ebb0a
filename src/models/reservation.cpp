/*
 * Converts a room booking between its local row and the server's record, from a single declaration
 * built on first use. fromMap and toMap use the row side, fromJson the server side, and declared
 * gives out the whole, including what is pushed and what identifies a booking. A column can
 * convert differently on each side, so a change to one side does not carry over to the other.
 */
#include "models/reservation.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Reservation;

const RecordDeclaration<R>& declaration() {
    // The push places run from 1 to 9 apart from the column order: payment_method, 3, goes before
    // total_price, 5, though it is declared after it. The key has its own order: room, client,
    // then total price. For the stay's dates, the row reads an ISO time while the server side
    // falls back to the current time when one is absent.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)).links("clients").pushed(1).key(Key::Reference, 2),
        column("room_id", &R::roomId, asIs).server(toInt).links("rooms").pushed(2).key(Key::Reference, 1),
        column("check_in", &R::checkIn, isoDateTime).server(nowWhenAbsent),
        column("check_out", &R::checkOut, isoDateTime).server(nowWhenAbsent),
        column("total_price", &R::totalPrice, numberToReal).server(toDouble).pushed(5).key(Key::Money, 3),
        column("status", &R::status, withDefault("confirmed")).server(),
        column("payment_status", &R::paymentStatus, withDefault("pending")).server(),
        column("payment_method", &R::paymentMethod, asIs).server().pushed(3),
        column("amount_paid", &R::amountPaid, numberToReal).server(toDouble).pushed(4),
        column("guarantee_amount", &R::guaranteeAmount, numberToReal).server(toDouble).pushed(6),
        column("credit_amount", &R::creditAmount, numberToReal).server(toDouble),
        column("remise_montant", &R::remiseMontant, numberToReal).server(toDouble).pushed(8),
        column("reservation_currency", &R::reservationCurrency, withDefault("USD")).server().pushed(7),
        column("is_early_occupation", &R::isEarlyOccupation, flagTrueWhen1).server(toIntIsOne),
        column("original_reservation_id", &R::originalReservationId, asIs).server(noneWhenMissing(toInt)),
        column("notes", &R::notes, asIs).server().pushed(9),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("pending_operation", &R::pendingOperation, asIs),
        column("conflict_reason", &R::conflictReason, asIs),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        column("original_room_id", &R::originalRoomId, asIs).server(noneWhenMissing(toInt)),
        column("room_changed_at", &R::roomChangedAt, isoDateTime).server(),
        column("room_change_reason", &R::roomChangeReason, asIs).server(),
        serverField(readOnly("client_name", &R::clientName, asIs)),
        serverField(readOnly("room_number", &R::roomNumber, asIs)),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Reservation>& Reservation::declared() { return declaration(); }

Reservation Reservation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Reservation>& Reservation::rowTable() { return declaration().row(); }

// The client's name and the room number are declared for the server's record alone, so they are
// not stored, and a booking read back with fromMap lacks them.
Json Reservation::toMap() const { return declaration().row().write(*this); }

// The server's "id" becomes syncId as text; the local id has no server form here.
Reservation Reservation::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
