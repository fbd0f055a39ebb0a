/*
 * Covers SchoolClass as a row and as a server payload. The server reader takes the school year,
 * section, option and branch ids as arguments, in that order, because the payload's own ids are
 * the server's and not the local ones. The company still comes from the payload.
 */
#include "models/school_class.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolClass, RowRoundTripAndFailures) {
    // The two null columns must be written back as null, since the dumped text has to match key
    // for key.
    const Json row = Json::parse(R"({"id":9,"sync_id":"33","nom":"4e Scientifique","school_year_id":1,"section_id":2,
        "option_id":null,"capacite":null,"succursale_id":4,"company_id":3,"is_synced":0,"pending_action":"create",
        "created_at":"2024-08-20T10:00:00.000"})");
    const SchoolClass c = SchoolClass::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    EXPECT_EQ(SchoolClass::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());

    // The first two rows each lack a required id, branch then company; the rest add one optional
    // field of the wrong kind.
    for (const char* bad : {R"({"company_id":3})", R"({"succursale_id":4})",
                            R"({"succursale_id":4,"company_id":3,"capacite":"40"})",
                            R"({"succursale_id":4,"company_id":3,"school_year_id":1.0})",
                            R"({"succursale_id":4,"company_id":3,"option_id":"2"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolClass::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolClass, ServerCapacityIsNoneWhenUnstatedOrUnreadable) {
    struct Case {
        const char* value;
        // Unreadable text gives none, not 0, so a capacity that could not be read does not look
        // like a class with no places.
        std::optional<int64_t> capacite;
    } cases[] = {{R"("40")", 40}, {"40", 40}, {R"("forty")", std::nullopt}, {"null", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json payload = Json::parse(std::string(R"({"capacite":)") + c.value + "}");
        EXPECT_EQ(SchoolClass::fromJson(payload, 1, 2, 3, 4).capacite, c.capacite);
    }
    EXPECT_FALSE(SchoolClass::fromJson(Json::parse("{}"), 1, 2, 3, 4).capacite.has_value());
    // Numeric text passes, but a real or a boolean throws, for the capacity and the company alike.
    for (const char* bad : {R"({"capacite":40.5})", R"({"capacite":false})", R"({"company_id":1.0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolClass::fromJson(Json::parse(bad), 1, 2, 3, 4), ConversionError);
    }
}

TEST(SchoolClass, ServerUsesTheCallersIdsNotThePayloads) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    // The ids from 801 to 804 are decoys: if one turned up in the result, the reader would have
    // used the payload instead of its arguments.
    const Json payload = Json::parse(R"({"id":33,"nom":"4e Scientifique","school_year_id":801,"section_id":802,
        "option_id":803,"succursale_id":804,"company_id":"3"})");
    const SchoolClass c = SchoolClass::fromJson(payload, 1, 2, std::nullopt, 4);
    EXPECT_EQ(c.schoolYearId, 1);
    EXPECT_EQ(c.sectionId, 2);
    // An option the caller leaves out stays none, although the payload has 803.
    EXPECT_FALSE(c.optionId.has_value());
    EXPECT_EQ(c.succursaleId, 4);
    // The company is not an argument; it is read from the payload, where it is the text "3".
    EXPECT_EQ(c.companyId, 3);
    EXPECT_EQ(c.syncId, QStringLiteral("33"));
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_EQ(c.createdAt, Clock::now());

    // The same payload with other arguments: empty ones are not filled from the payload, and 7 is
    // taken as given.
    const SchoolClass none = SchoolClass::fromJson(payload, std::nullopt, std::nullopt, 7, 4);
    EXPECT_FALSE(none.schoolYearId.has_value());
    EXPECT_FALSE(none.sectionId.has_value());
    EXPECT_EQ(none.optionId, 7);
}
