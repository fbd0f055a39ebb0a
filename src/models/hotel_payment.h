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
class RecordDeclaration;
}

namespace kesoru {

// A payment on a reservation as the server reports it. The table is a server mirror that nothing
// reads back into records, hence no fromMap.
struct HotelPayment {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> reservationSyncId;
    double amount = 0;
    QString paymentMethod = QStringLiteral("cash");
    QString currencyCode = QStringLiteral("USD");
    QString currencySymbol = QStringLiteral("$");
    DateTime paymentDate = Clock::now();
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<HotelPayment>& declared();
    static HotelPayment fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
