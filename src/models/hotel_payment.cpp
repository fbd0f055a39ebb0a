#include "models/hotel_payment.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HotelPayment;

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("reservation_id", &R::reservationSyncId, textForm),
        readOnly("amount", &R::amount, toDouble),
        readOnly("payment_method", &R::paymentMethod, withDefault("cash")),
        readOnly("currency_code", &R::currencyCode, withDefault("USD")),
        readOnly("currency_symbol", &R::currencySymbol, withDefault("$")),
        readOnly("payment_date", &R::paymentDate, nowWhenAbsent),
        readOnly("company_id", &R::companyId, toInt),
    };
    return table;
}

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        writeOnly("id", &R::id),
        writeOnly("sync_id", &R::syncId),
        writeOnly("reservation_sync_id", &R::reservationSyncId),
        writeOnly("amount", &R::amount),
        writeOnly("payment_method", &R::paymentMethod),
        writeOnly("currency_code", &R::currencyCode),
        writeOnly("currency_symbol", &R::currencySymbol),
        writeOnly("payment_date", &R::paymentDate),
        writeOnly("company_id", &R::companyId),
    };
    return table;
}
} // namespace

HotelPayment HotelPayment::fromJson(const Json& json) { return serverFields().read(json); }

Json HotelPayment::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
