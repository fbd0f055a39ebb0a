#include "models/retour_detail.h"

#include "core/record_declaration.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(RetourDetail, RowRoundTripKeepsKeysKindsAndOrder) {
    for (const char* text :
         {R"({"id":5,"retour_id":2,"produit_id":9,"quantite":1.5,"prix_unitaire":1000.0,"total_rembourse":1500.0,"motif_detail":"défectueux"})",
          R"({"id":6,"retour_id":2,"produit_id":8,"quantite":2.0,"prix_unitaire":0.0,"total_rembourse":0.0,"motif_detail":null})"}) {
        SCOPED_TRACE(text);
        const Json row = Json::parse(text);
        const RetourDetail d = RetourDetail::fromMap(row);
        EXPECT_EQ(d.toMap().dump(), row.dump());
        EXPECT_EQ(RetourDetail::fromMap(test::sqliteRoundTrip(d.toMap())).toMap().dump(), row.dump());
    }
}

// A fetched return's line as the fetch stores it, the product and the return being the sync's;
// a line of a return as its push lists it: the product, then whole units.
TEST(RetourDetail, ServerLineAndPushedLine) {
    const RetourDetail fetched = RetourDetail::fromJson(Json::parse(
        R"({"id":77,"retour_id":40,"produit_id":55,"quantite":2.9,"prix_unitaire":"1000","total_rembourse":2000,"motif_detail":3})"));
    EXPECT_EQ(fetched.toMap().dump(),
              Json::parse(R"({"id":null,"retour_id":0,"produit_id":0,"quantite":2.0,"prix_unitaire":1000.0,)"
                          R"("total_rembourse":2000.0,"motif_detail":"3"})")
                  .dump());
    EXPECT_FALSE(RetourDetail::fromJson(Json::object()).motifDetail.has_value());

    RetourDetail line;
    line.produitId = 9;
    line.quantite = 1.9;
    EXPECT_EQ(RetourDetail::declared().pushedValues(line).dump(), R"({"id":9,"quantite":1})");
}
