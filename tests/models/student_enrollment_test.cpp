/*
 * Covers an enrollment's row form and its server form. A row must hold the pupil, class, branch
 * and company ids, while the school year may be null. For a server entry the caller passes the
 * class, year, pupil and branch ids, and only the company id is taken from the payload. New
 * records with no statut start as "en_attente" from either source.
 */
#include "models/student_enrollment.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(StudentEnrollment, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":2,"sync_id":"500","numero_inscription":"INS-0002","student_id":12,
        "school_class_id":9,"school_year_id":null,"date_inscription":"2024-09-02","documents_fournis":"Bulletin",
        "statut":"validee","succursale_id":4,"company_id":3,"is_synced":0,"pending_action":"set_status",
        "created_at":"2024-09-02T08:00:00.000"})");
    const StudentEnrollment e = StudentEnrollment::fromMap(row);
    EXPECT_EQ(e.toMap().dump(), row.dump());
    EXPECT_EQ(StudentEnrollment::fromMap(test::sqliteRoundTrip(e.toMap())).toMap().dump(), row.dump());

    const StudentEnrollment bare = StudentEnrollment::fromMap(
        Json::parse(R"({"student_id":12,"school_class_id":9,"succursale_id":4,"company_id":3})"));
    // With only the four required ids present, the status gets its default, the date is an empty
    // string and the row counts as not synced.
    EXPECT_EQ(bare.statut, QStringLiteral("en_attente"));
    EXPECT_EQ(bare.dateInscription, QString());
    EXPECT_EQ(bare.isSynced, 0);

    const char* base = R"({"student_id":12,"school_class_id":9,"succursale_id":4,"company_id":3})";
    // Removes one required id at a time from a row that is otherwise valid, so each failure can
    // only come from that id.
    for (const char* key : {"student_id", "school_class_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        Json r = Json::parse(base);
        r.erase(key);
        EXPECT_THROW(StudentEnrollment::fromMap(r), ConversionError);
    }
    // Each patch is merged over the valid base, which leaves one wrong value as the sole cause of
    // the exception. A school year may be missing but not given as text.
    for (const char* patch : {R"({"school_year_id":"1"})", R"({"statut":1})", R"({"date_inscription":20240902})"}) {
        SCOPED_TRACE(patch);
        Json r = Json::parse(base);
        r.update(Json::parse(patch));
        EXPECT_THROW(StudentEnrollment::fromMap(r), ConversionError);
    }
}

TEST(StudentEnrollment, ServerUsesTheCallersIds) {
    const test::FixedClock clock(DateTime::local(2024, 9, 2, 8, 0));
    const Json payload = Json::parse(R"({"id":500,"student_id":400,"school_class_id":33,"school_year_id":8,
        "succursale_id":99,"company_id":"3","statut":"transferee"})");
    // The arguments are class, year, pupil and branch. The payload's own 33, 8, 400 and 99 must
    // all be ignored; the empty year shows that its 8 is not used even as a fallback.
    const StudentEnrollment e = StudentEnrollment::fromJson(payload, 9, std::nullopt, 12, 4);
    EXPECT_EQ(e.schoolClassId, 9);
    EXPECT_FALSE(e.schoolYearId.has_value());
    EXPECT_EQ(e.studentId, 12);
    EXPECT_EQ(e.succursaleId, 4);
    EXPECT_EQ(e.companyId, 3);
    EXPECT_EQ(e.statut, QStringLiteral("transferee"));
    EXPECT_EQ(e.syncId, QStringLiteral("500"));
    EXPECT_EQ(e.isSynced, 1);
    EXPECT_EQ(e.createdAt, Clock::now());
    EXPECT_EQ(StudentEnrollment::fromJson(payload, 9, 1, 12, 4).schoolYearId, 1);

    const StudentEnrollment bare = StudentEnrollment::fromJson(Json::parse("{}"), 9, 1, 12, 4);
    EXPECT_EQ(bare.statut, QStringLiteral("en_attente"));
    // An absent company reads as 0 from the server, whereas a row without one throws.
    EXPECT_EQ(bare.companyId, 0);
    EXPECT_EQ(bare.dateInscription, QString());

    for (const char* bad : {R"({"statut":2})", R"({"numero_inscription":2})", R"({"documents_fournis":true})",
                            R"({"company_id":3.5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StudentEnrollment::fromJson(Json::parse(bad), 9, 1, 12, 4), ConversionError);
    }
}
