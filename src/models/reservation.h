#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// A booking or occupation of a hotel room; every amount is in reservationCurrency.
struct Reservation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<int64_t> clientId;
    int64_t roomId = 0;
    DateTime checkIn = Clock::now();
    DateTime checkOut = Clock::now();
    double totalPrice = 0;
    QString status = QStringLiteral("confirmed");
    QString paymentStatus = QStringLiteral("pending");
    std::optional<QString> paymentMethod;
    double amountPaid = 0;
    double guaranteeAmount = 0;
    double creditAmount = 0;
    double remiseMontant = 0;
    QString reservationCurrency = QStringLiteral("USD");
    bool isEarlyOccupation = false;
    std::optional<int64_t> originalReservationId;
    std::optional<QString> notes;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    std::optional<QString> pendingOperation;
    std::optional<QString> conflictReason;
    DateTime createdAt = Clock::now();
    std::optional<int64_t> originalRoomId;
    std::optional<DateTime> roomChangedAt;
    std::optional<QString> roomChangeReason;
    // Sent by the server only; not part of the row.
    std::optional<QString> clientName;
    std::optional<QString> roomNumber;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Reservation>& declared();
    static Reservation fromMap(const Json& map);
    static const fields::FieldTable<Reservation>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static Reservation fromJson(const Json& json);
};

} // namespace kesoru
