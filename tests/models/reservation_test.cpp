/*
 * Checks how a Reservation is read from a local row and from a server payload, and how it is
 * written back to a row. fromMap() requires five keys and throws ConversionError on ids, amounts,
 * dates and texts of the wrong kind. fromJson() converts numeric text, fills missing dates with
 * the current time and resets the sync and pending state. The client name and room number are read
 * from the payload, but toMap() leaves them out.
 */
#include "models/reservation.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const char* kFullRow =
    R"({"id":1,"sync_id":"500","client_id":9,"room_id":4,"check_in":"2024-03-01T14:00:00.000",)"
    R"("check_out":"2024-03-03T11:00:00.000","total_price":120.0,"status":"checked_in","payment_status":"partial",)"
    R"("payment_method":"cash","amount_paid":60.0,"guarantee_amount":20.0,"credit_amount":60.0,"remise_montant":5.5,)"
    R"("reservation_currency":"CDF","is_early_occupation":1,"original_reservation_id":null,"notes":"Vue mer",)"
    R"("created_by":2,"company_id":3,"is_synced":0,"pending_action":"create","pending_operation":"occupy_now",)"
    R"("conflict_reason":null,"created_at":"2024-02-28T10:00:00.250","original_room_id":3,)"
    R"("room_changed_at":"2024-03-02T08:30:00.000Z","room_change_reason":"Fuite"})";

const char* kMinimalRow =
    R"({"room_id":4,"check_in":"2024-03-01","check_out":"2024-03-02","created_by":2,"company_id":3})";
} // namespace

TEST(Reservation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(kFullRow);
    const Reservation r = Reservation::fromMap(row);
    // Of the dates in the row, only room_changed_at ends in Z. That mark has to survive reading
    // and writing, or the text would name a different moment wherever local time is not UTC.
    EXPECT_TRUE(r.roomChangedAt->isUtc());
    EXPECT_EQ(r.toMap().dump(), row.dump());

    const Json stored = test::sqliteRoundTrip(r.toMap());
    EXPECT_EQ(Reservation::fromMap(stored).toMap().dump(), row.dump());
}

// The row holds just the required keys, so the remaining values are fallbacks. A check_in without
// a time is read as local midnight.
TEST(Reservation, RowDefaults) {
    const Reservation r = Reservation::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(r.status, QStringLiteral("confirmed"));
    EXPECT_EQ(r.paymentStatus, QStringLiteral("pending"));
    EXPECT_EQ(r.reservationCurrency, QStringLiteral("USD"));
    EXPECT_EQ(r.checkIn, DateTime::local(2024, 3, 1));
    EXPECT_EQ(r.amountPaid, 0.0);
    EXPECT_FALSE(r.isEarlyOccupation);
    EXPECT_FALSE(r.roomChangedAt.has_value());
    EXPECT_FALSE(r.clientName.has_value());
}

TEST(Reservation, RowFailures) {
    const Json base = Json::parse(kMinimalRow);
    // Each required key is tried absent and then null, and both throw: null is not replaced by a
    // default. Every pass starts from a fresh copy of the base row, so one key at a time is at
    // fault.
    for (const char* key : {"room_id", "check_in", "check_out", "created_by", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = base;
        row.erase(key);
        EXPECT_THROW(Reservation::fromMap(row), ConversionError);
        row[key] = nullptr;
        EXPECT_THROW(Reservation::fromMap(row), ConversionError);
    }
    // The values are JSON source, so "120" with its quotes is text and throws, though the server
    // read accepts an amount given that way. room_changed_at may be absent, but when present it
    // must be a readable date.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"total_price", R"("120")"}, {"amount_paid", R"("1")"}, {"remise_montant", "true"},
                 {"check_in", R"("01/03/2024")"}, {"room_changed_at", R"("bientôt")"}, {"room_changed_at", "5"},
                 {"client_id", R"("9")"}, {"notes", "3"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        Json row = base;
        row[k.key] = Json::parse(k.value);
        EXPECT_THROW(Reservation::fromMap(row), ConversionError);
    }
}

// This flag doesn't throw on a wrong kind: the text "1" simply reads as false in a row, while the
// server read below takes it as true.
TEST(Reservation, RowEarlyOccupationFlag) {
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"1", true}, {"0", false}, {"null", false}, {R"("1")", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        Json row = Json::parse(kMinimalRow);
        row["is_early_occupation"] = Json::parse(k.value);
        EXPECT_EQ(Reservation::fromMap(row).isEarlyOccupation, k.expected);
    }
    EXPECT_FALSE(Reservation::fromMap(Json::parse(kMinimalRow)).isEarlyOccupation);
}

TEST(Reservation, ServerReadIsLenientAndKeepsDisplayFieldsOffTheRow) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Reservation r = Reservation::fromJson(Json::parse(
        R"({"id":500,"client_id":"9","room_id":"4","total_price":"120.5","amount_paid":60,"is_early_occupation":"1",)"
        R"("created_by":"2","company_id":3,"client_name":"Awa","room_number":"12","is_synced":0,)"
        R"("pending_action":"update","pending_operation":"checkout","conflict_reason":"x","created_at":"2020-01-01"})"));
    EXPECT_EQ(r.syncId, QStringLiteral("500"));
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.clientId, 9);
    EXPECT_EQ(r.roomId, 4);
    EXPECT_EQ(r.totalPrice, 120.5);
    EXPECT_EQ(r.amountPaid, 60.0);
    EXPECT_TRUE(r.isEarlyOccupation);
    EXPECT_EQ(r.createdBy, 2);
    EXPECT_EQ(r.checkIn, DateTime::local(2024, 5, 1, 8)); // absent: the time of reading
    EXPECT_EQ(r.checkOut, DateTime::local(2024, 5, 1, 8));
    // What the payload says about sync state is discarded: is_synced 0 reads as 1, and the pending
    // and conflict fields come out empty. Its created_at of 2020-01-01 also gives way to the time
    // of reading.
    EXPECT_EQ(r.isSynced, 1);
    EXPECT_FALSE(r.pendingAction.has_value());
    EXPECT_FALSE(r.pendingOperation.has_value());
    EXPECT_FALSE(r.conflictReason.has_value());
    EXPECT_EQ(r.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_FALSE(r.originalRoomId.has_value());
    EXPECT_EQ(r.clientName, QStringLiteral("Awa"));
    EXPECT_EQ(r.roomNumber, QStringLiteral("12"));

    // contains() looks for the key itself, so writing client_name with a null value would fail as
    // well.
    const Json m = r.toMap();
    EXPECT_FALSE(m.contains("client_name"));
    EXPECT_FALSE(m.contains("room_number"));
}

// The server read is lenient about numbers given as text, not the reverse: a number in a text
// field throws. A missing check_in takes the current time, but an unreadable one is not replaced
// and throws.
TEST(Reservation, ServerReadFailures) {
    for (const char* payload : {R"({"room_number":12})", R"({"client_name":5})", R"({"check_in":"01/03/2024"})",
                                R"({"check_in":20240301})", R"({"room_changed_at":"hier"})", R"({"status":1})",
                                R"({"payment_method":2})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Reservation::fromJson(Json::parse(payload)), ConversionError);
    }
}
