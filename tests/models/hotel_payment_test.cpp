/*
 * Checks how a hotel payment is read from the server and written as a database row. The server's
 * numeric ids become text sync ids, both for the payment and for its reservation, and absent
 * fields get defaults such as cash and US dollars. The row is compared with a literal text, which
 * fixes its key names, order and number format.
 */
#include "models/hotel_payment.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(HotelPayment, ServerReadWithDefaults) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const HotelPayment p = HotelPayment::fromJson(Json::parse(R"({"id":61,"reservation_id":500,"amount":"20.5","company_id":"3"})"));
    EXPECT_FALSE(p.id.has_value());
    EXPECT_EQ(p.syncId, QStringLiteral("61"));
    EXPECT_EQ(p.reservationSyncId, QStringLiteral("500"));
    EXPECT_EQ(p.amount, 20.5);
    EXPECT_EQ(p.paymentMethod, QStringLiteral("cash"));
    EXPECT_EQ(p.currencyCode, QStringLiteral("USD"));
    EXPECT_EQ(p.currencySymbol, QStringLiteral("$"));
    // No payment date was sent, so the pinned clock supplies it.
    EXPECT_EQ(p.paymentDate, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(p.companyId, 3);

    // Missing ids stay unset rather than turning into empty text.
    const HotelPayment bare = HotelPayment::fromJson(Json::parse("{}"));
    EXPECT_FALSE(bare.syncId.has_value());
    EXPECT_FALSE(bare.reservationSyncId.has_value());
}

TEST(HotelPayment, ServerReadFailures) {
    // The clock stands in only for an absent payment date; one that is present but unreadable, or
    // a number, throws.
    for (const char* payload : {R"({"payment_date":"hier"})", R"({"payment_date":1})", R"({"payment_method":1})",
                                R"({"currency_code":null,"currency_symbol":36})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(HotelPayment::fromJson(Json::parse(payload)), ConversionError);
    }
}

TEST(HotelPayment, RowKeysAndSqliteRoundTrip) {
    HotelPayment p = HotelPayment::fromJson(Json::parse(
        R"({"id":61,"reservation_id":"500","amount":40,"payment_method":"mpesa","currency_code":"CDF",)"
        R"("currency_symbol":"FC","payment_date":"2024-03-01 09:05:03","company_id":3})"));
    // A server read leaves the local id unset, so it is filled in by hand to appear in the row.
    p.id = 7;
    const Json row = p.toMap();
    // Two values change form on the way: the amount 40 is written as 40.0, and the date sent with
    // a space gets a "T" and milliseconds. The payload's reservation_id is stored as
    // reservation_sync_id.
    EXPECT_EQ(row.dump(), R"({"id":7,"sync_id":"61","reservation_sync_id":"500","amount":40.0,"payment_method":"mpesa",)"
                          R"("currency_code":"CDF","currency_symbol":"FC","payment_date":"2024-03-01T09:05:03.000",)"
                          R"("company_id":3})");
    EXPECT_EQ(test::sqliteRoundTrip(row).dump(), row.dump());
}
