/*
 * Checks a tax type read from the cached row, which must carry its id and company, and from a
 * server payload, whose company is passed in by the caller. Wrong kinds fail in both.
 */
#include "models/tax_type.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TaxType, RowAndServerReads) {
    const TaxType row = TaxType::fromMap(Json::parse(R"({"id":4,"nom":"Taxe marché","champ_extra_label":"Emplacement","company_id":3})"));
    EXPECT_EQ(row.id, 4);
    EXPECT_EQ(row.champExtraLabel, QStringLiteral("Emplacement"));

    // The argument 3 must win over the payload's 99, and a missing nom becomes empty text while a
    // missing label stays unset.
    const TaxType server = TaxType::fromJson(Json::parse(R"({"id":4,"company_id":99})"), 3);
    EXPECT_EQ(server.nom, QString());
    EXPECT_FALSE(server.champExtraLabel.has_value());
    EXPECT_EQ(server.companyId, 3);
}

TEST(TaxType, Failures) {
    for (const char* row : {R"({"nom":"T","company_id":3})", R"({"id":4})", R"({"id":4,"company_id":"3"})",
                            R"({"id":4,"company_id":3,"champ_extra_label":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(TaxType::fromMap(Json::parse(row)), ConversionError);
    }
    for (const char* payload : {R"({"id":"4"})", R"({})", R"({"id":4,"nom":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(TaxType::fromJson(Json::parse(payload), 3), ConversionError);
    }
}
