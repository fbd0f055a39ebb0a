/*
 * Checks that the amounts of a fee due are carried through without being recalculated. Rows are
 * read with fromMap, written with toMap and also passed through SQLite, and the three amounts must
 * come out as they went in. Pupil, fee and company ids are required, and amounts must be numbers.
 */
#include "models/student_fee_due.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(StudentFeeDue, AmountsSurviveTheRoundTripUnchanged) {
    const Json row = Json::parse(R"({"id":7,"sync_id":"700","student_id":12,"school_fee_id":3,"reste":70.0,
        "devise":"USD","montant_du":100.0,"montant_paye":30.0,"classe_id":9,"company_id":3,"is_synced":1,
        "pending_action":null,"created_at":"2024-09-02T08:00:00.000"})");
    const StudentFeeDue d = StudentFeeDue::fromMap(row);
    EXPECT_EQ(d.toMap().dump(), row.dump());
    const StudentFeeDue back = StudentFeeDue::fromMap(test::sqliteRoundTrip(d.toMap()));
    EXPECT_EQ(back.montantDu, 100.0);
    EXPECT_EQ(back.montantPaye, 30.0);
    EXPECT_EQ(back.reste, 70.0);
    EXPECT_EQ(back.toMap().dump(), row.dump());

    // reste is the writers' business: a disagreeing row is kept as stored, and integers read as reals.
    const StudentFeeDue odd = StudentFeeDue::fromMap(Json::parse(
        R"({"student_id":12,"school_fee_id":3,"company_id":3,"montant_du":100,"montant_paye":30,"reste":-5})"));
    // 100 less 30 would be 70, but the stored -5 is kept, so a reader of this field cannot assume
    // that the three amounts agree.
    EXPECT_EQ(odd.reste, -5.0);
    EXPECT_EQ(odd.toMap()["montant_du"].dump(), "100.0");
}

TEST(StudentFeeDue, RowDefaultsAndFailures) {
    const test::FixedClock clock(DateTime::local(2024, 9, 2, 8, 0));
    const char* base = R"({"student_id":12,"school_fee_id":3,"company_id":3})";
    const StudentFeeDue d = StudentFeeDue::fromMap(Json::parse(base));
    EXPECT_EQ(d.isSynced, 0);
    EXPECT_EQ(d.devise, QStringLiteral("CDF"));
    EXPECT_EQ(d.reste, 0.0);
    EXPECT_FALSE(d.classeId.has_value());
    EXPECT_EQ(d.createdAt, Clock::now());

    // The ids are set to null here, not removed: a required id that is present but null fails as
    // well.
    for (const char* key : {"student_id", "school_fee_id", "company_id"}) {
        SCOPED_TRACE(key);
        Json r = Json::parse(base);
        r[key] = nullptr;
        EXPECT_THROW(StudentFeeDue::fromMap(r), ConversionError);
    }
    // The patches overlay a valid base one at a time. An amount may be an integer or a real but
    // not text, while classe_id must be an integer, so even 9.0 is refused.
    for (const char* patch : {R"({"reste":"70"})", R"({"montant_du":true})", R"({"montant_paye":"30"})",
                              R"({"classe_id":9.0})", R"({"devise":2})", R"({"created_at":"02/09/2024"})"}) {
        SCOPED_TRACE(patch);
        Json r = Json::parse(base);
        r.update(Json::parse(patch));
        EXPECT_THROW(StudentFeeDue::fromMap(r), ConversionError);
    }
}
