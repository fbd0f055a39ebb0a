/*
 * Checks a chair record read from a table row, where both succursale_id and company_id are
 * required, and from a server entry, where ids are converted loosely but texts are not. The row is
 * also passed through SQLite to show that it comes back unchanged.
 */
#include "models/table_coiffeur.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TableCoiffeur, RowRoundTripAndDefaults) {
    const Json row = Json::parse(R"({"id":1,"sync_id":"5","numero":"3","nom":"Près de la fenêtre","succursale_id":3,
        "company_id":1,"is_synced":0,"pending_action":"create","created_at":"2024-03-01T09:05:03.000"})");
    const TableCoiffeur t = TableCoiffeur::fromMap(row);
    EXPECT_EQ(t.toMap().dump(), row.dump());
    EXPECT_EQ(TableCoiffeur::fromMap(test::sqliteRoundTrip(t.toMap())).toMap().dump(), row.dump());

    // A row without numero reads as empty text, while the number 3 in its place is refused below.
    EXPECT_EQ(TableCoiffeur::fromMap(Json::parse(R"({"succursale_id":3,"company_id":1})")).numero, QString());
    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":3,"company_id":1,"numero":3})",
                            R"({"succursale_id":3,"company_id":1,"nom":3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TableCoiffeur::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(TableCoiffeur, ServerChairNumberMustBeText) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    const TableCoiffeur t =
        TableCoiffeur::fromJson(Json::parse(R"({"id":5,"numero":"A3","succursale_id":"3","company_id":1.7})"));
    EXPECT_EQ(t.syncId, QStringLiteral("5"));
    EXPECT_EQ(t.numero, QStringLiteral("A3"));
    // The ids are converted: the text "3" becomes 3, and 1.7 loses its fraction and becomes 1.
    EXPECT_EQ(t.succursaleId, 3);
    EXPECT_EQ(t.companyId, 1);
    EXPECT_EQ(t.isSynced, 1);
    EXPECT_EQ(t.createdAt, Clock::now());
    // Neither id is given here, which the row reader would refuse.
    EXPECT_EQ(TableCoiffeur::fromJson(Json::parse(R"({"numero":null})")).numero, QString());

    for (const char* bad : {R"({"numero":3})", R"({"nom":7})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TableCoiffeur::fromJson(Json::parse(bad)), ConversionError);
    }
}
