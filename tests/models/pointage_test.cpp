/*
 * Tests Pointage, a clock-in or clock-out record, from rows and from server payloads. A row must
 * state its type and date, and an unreadable date throws. A server payload may omit both and is
 * then taken as an arrival at the current time. Tests that depend on defaults freeze the clock at
 * kNow before reading.
 */
#include "models/pointage.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 7, 58, 12);
}

TEST(Pointage, RowSurvivesARealSqliteTableUnchanged) {
    // The two rows are opposites: a synced exit with an employee and user_id 0, then an unsynced
    // entry with a user and no employee or id. Together they cover the null and filled forms of
    // the optional columns.
    for (const char* text : {
             R"({"id":1,"sync_id":"88","user_id":0,"employe_id":12,"company_id":3,"succursale_id":4,"type":"sortie",)"
             R"("methode":"visage","date_pointage":"2024-06-01T17:02:09.500","is_synced":1,"pending_action":null,)"
             R"("created_at":"2024-06-01T17:02:09.501"})",
             R"({"id":null,"sync_id":null,"user_id":7,"employe_id":null,"company_id":3,"succursale_id":4,)"
             R"("type":"entree","methode":"empreinte","date_pointage":"2024-06-01T07:58:12.000","is_synced":0,)"
             R"("pending_action":"create","created_at":"2024-06-01T07:58:12.000"})",
         }) {
        SCOPED_TRACE(text);
        const Json row = Json::parse(text);
        const Json written = Pointage::fromMap(row).toMap();
        EXPECT_EQ(written.dump(), row.dump());
        // Reads back what toMap produced, not the original text, so this step tests the stored
        // form itself.
        EXPECT_EQ(Pointage::fromMap(test::sqliteRoundTrip(written)).toMap().dump(), row.dump());
    }
}

TEST(Pointage, RowWithoutMethodeIsAFingerprintPunch) {
    test::FixedClock clock(kNow);
    // The date uses a space instead of "T" and has no fraction. It is accepted, and toMap writes
    // it in the standard form with "T" and .000.
    const Pointage p = Pointage::fromMap(
        Json::parse(R"({"company_id":3,"succursale_id":4,"type":"entree","date_pointage":"2024-06-01 07:58:12"})"));
    EXPECT_EQ(p.methode, "empreinte");
    // A missing user reads as 0, while a missing employee reads as none.
    EXPECT_EQ(p.userId, 0);
    EXPECT_FALSE(p.employeId);
    EXPECT_EQ(p.createdAt, kNow);
    EXPECT_EQ(p.toMap()["methode"], "empreinte");
    EXPECT_EQ(p.toMap()["date_pointage"], "2024-06-01T07:58:12.000");
}

TEST(Pointage, RowFailsWithoutRequiredKeysOrOnWrongKinds) {
    const char* const base = R"("company_id":3,"succursale_id":4,"type":"entree","date_pointage":"2024-06-01")";
    // Proves that the base row is valid before the failures are tried. Otherwise the rows below
    // could throw for a reason other than the one they are meant to show.
    ASSERT_NO_THROW(Pointage::fromMap(Json::parse(std::string("{") + base + "}")));
    // The first four rows each drop one of the required keys. The others have all four and one bad
    // value: a day-first date, a numeric type, an employee id as text, an unreadable created_at.
    for (const char* row : {
             R"({"succursale_id":4,"type":"entree","date_pointage":"2024-06-01"})",
             R"({"company_id":3,"type":"entree","date_pointage":"2024-06-01"})",
             R"({"company_id":3,"succursale_id":4,"date_pointage":"2024-06-01"})",
             R"({"company_id":3,"succursale_id":4,"type":"entree"})",
             R"({"company_id":3,"succursale_id":4,"type":"entree","date_pointage":"01/06/2024"})",
             R"({"company_id":3,"succursale_id":4,"type":1,"date_pointage":"2024-06-01"})",
             R"({"company_id":3,"succursale_id":4,"type":"entree","date_pointage":"2024-06-01","employe_id":"7"})",
             R"({"company_id":3,"succursale_id":4,"type":"entree","date_pointage":"2024-06-01","created_at":"hier"})",
         }) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Pointage::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(Pointage, ServerPunchDefaultsToAnArrivalNow) {
    test::FixedClock clock(kNow);
    // No type, method or date is given, so the defaults apply. The created_at from 2020 and
    // is_synced 0 are present but ignored: the record is dated now and counts as synced.
    const Pointage p = Pointage::fromJson(Json::parse(
        R"({"id":9,"company_id":"3","succursale_id":4,"user_id":"5","is_synced":0,"created_at":"2020-01-01"})"));
    EXPECT_EQ(p.type, "entree");
    EXPECT_EQ(p.methode, "empreinte");
    EXPECT_EQ(p.datePointage, kNow);
    EXPECT_FALSE(p.employeId);
    EXPECT_EQ(p.syncId, QStringLiteral("9"));
    EXPECT_FALSE(p.id);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_FALSE(p.pendingAction);
    EXPECT_EQ(p.createdAt, kNow);
    EXPECT_EQ(p.companyId, 3);
    EXPECT_EQ(p.userId, 5);
}

TEST(Pointage, ServerEmployeIdIsLenient) {
    const struct {
        const char* value;
        std::optional<int64_t> expected;
    } cases[] = {{R"("7")", 7}, {R"("x")", 0}, {"7.9", 7}, {"null", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Pointage::fromJson(Json::parse(std::string(R"({"employe_id":)") + c.value + "}")).employeId,
                  c.expected);
    }
}

TEST(Pointage, ServerFailsOnNonTextTypeOrMethodeAndBadDates) {
    // The defaults apply to missing values, not to wrong ones: "demain" throws instead of falling
    // back to the current time.
    for (const char* payload : {R"({"type":1})", R"({"methode":true})", R"({"date_pointage":"demain"})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Pointage::fromJson(Json::parse(payload)), ConversionError);
    }
}
