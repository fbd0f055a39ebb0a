/*
 * Exercises the reading and writing of a service with its price and its two percentage shares.
 * Rows must name a branch and a company, and they round-trip with reals kept as reals. The server
 * reader accepts the price, the shares and the creator's id as text. Neither reader fills in a
 * missing share from the other one.
 */
#include "models/service_coiffure.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(ServiceCoiffure, RowRoundTripAndMissingSharesReadZero) {
    const Json row = Json::parse(R"({"id":2,"sync_id":"17","nom":"Tresses","categorie":"Coiffure","prix":15000.0,
        "devise":"CDF","pourcentage_coiffeur":60.0,"pourcentage_proprietaire":40.0,"status":"actif","succursale_id":3,
        "company_id":1,"created_by":null,"is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const ServiceCoiffure s = ServiceCoiffure::fromMap(row);
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(ServiceCoiffure::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());

    const ServiceCoiffure bare = ServiceCoiffure::fromMap(Json::parse(R"({"succursale_id":3,"company_id":1})"));
    EXPECT_EQ(bare.pourcentageCoiffeur, 0.0); // the 50/50 default belongs to the table and the form
    EXPECT_EQ(bare.pourcentageProprietaire, 0.0);
    EXPECT_EQ(bare.devise, QStringLiteral("CDF"));

    // The first row lacks succursale_id and the second has a number where text is expected; either
    // one stops the read.
    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":3,"company_id":1,"categorie":4})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ServiceCoiffure::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(ServiceCoiffure, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    const ServiceCoiffure s = ServiceCoiffure::fromJson(Json::parse(
        R"({"id":"17","prix":"15000","pourcentage_coiffeur":"60","succursale_id":3,"company_id":1,"created_by":"5"})"));
    EXPECT_EQ(s.syncId, QStringLiteral("17"));
    EXPECT_EQ(s.prix, 15000.0);
    EXPECT_EQ(s.pourcentageCoiffeur, 60.0);
    // Only the 60 is sent, and the other share reads 0.0; it is not worked out as 100 minus 60.
    EXPECT_EQ(s.pourcentageProprietaire, 0.0);
    EXPECT_EQ(s.createdBy, 5);
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_EQ(s.createdAt, Clock::now());
    // A wrong kind fails here even for columns that have a default, since defaults stand in for
    // absent values only.
    for (const char* bad : {R"({"categorie":1})", R"({"devise":false})", R"({"status":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ServiceCoiffure::fromJson(Json::parse(bad)), ConversionError);
    }
}
