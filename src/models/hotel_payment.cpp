/*
 * Turns a server payload into a hotel payment and the payment into a row to store. Data flows one
 * way, from fromJson to toMap, so the columns are declared with writtenColumn, which takes no
 * conversion for reading a row.
 */
#include "models/hotel_payment.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HotelPayment;

const RecordDeclaration<R>& declaration() {
    // Two payload keys are renamed on the way in: "id" feeds sync_id and "reservation_id" feeds
    // reservation_sync_id. The cash, USD and $ defaults match the header's member initialisers and
    // should change with them.
    static const RecordDeclaration<R> declared{
        writtenColumn("id", &R::id).role(Role::LocalId),
        writtenColumn("sync_id", &R::syncId).server("id", textForm).role(Role::ServerId),
        writtenColumn("reservation_sync_id", &R::reservationSyncId).server("reservation_id", textForm),
        writtenColumn("amount", &R::amount).server(toDouble),
        writtenColumn("payment_method", &R::paymentMethod).server(withDefault("cash")),
        writtenColumn("currency_code", &R::currencyCode).server(withDefault("USD")),
        writtenColumn("currency_symbol", &R::currencySymbol).server(withDefault("$")),
        writtenColumn("payment_date", &R::paymentDate).server(nowWhenAbsent),
        writtenColumn("company_id", &R::companyId).server(toInt).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<HotelPayment>& HotelPayment::declared() { return declaration(); }

HotelPayment HotelPayment::fromJson(const Json& json) { return declaration().server().read(json); }

Json HotelPayment::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
