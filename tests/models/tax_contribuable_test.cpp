/*
 * Checks a taxpayer record read from the cached row and from a server payload. Both readers insist
 * on an integer id and numeric balances. They differ in where the branch and company come from:
 * the row must carry them, while the server reader takes them as arguments.
 */
#include "models/tax_contribuable.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TaxContribuable, ReadsTheCachedRow) {
    const TaxContribuable c = TaxContribuable::fromMap(Json::parse(
        R"({"id":501,"nom":"Boutique Lumière","numero_identification":null,"telephone":"0990000000","activite":"commerce",)"
        R"("solde_cdf":1500,"solde_usd":2.5,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(c.id, 501);
    EXPECT_EQ(c.nom, QStringLiteral("Boutique Lumière"));
    EXPECT_FALSE(c.numeroIdentification.has_value());
    // The integer 1500 is accepted for a balance and widened to a double.
    EXPECT_EQ(c.soldeCdf, 1500.0);
    EXPECT_EQ(c.soldeUsd, 2.5);
    EXPECT_EQ(c.succursaleId, 2);
    EXPECT_EQ(c.companyId, 3);

    for (const char* row : {R"({"succursale_id":2,"company_id":3})", R"({"id":"501","succursale_id":2,"company_id":3})",
                            R"({"id":501,"company_id":3})", R"({"id":501,"succursale_id":2})",
                            R"({"id":501,"succursale_id":2,"company_id":3,"solde_cdf":"1500"})",
                            R"({"id":501,"succursale_id":2,"company_id":3,"nom":7})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(TaxContribuable::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(TaxContribuable, ServerReadTakesBranchAndCompanyFromTheCaller) {
    // The payload names branch 99 and company 98 so that the test can tell them from the arguments
    // 2 and 3, which must win.
    const TaxContribuable c = TaxContribuable::fromJson(
        Json::parse(R"({"id":501,"solde_cdf":1500,"solde_usd":0.5,"succursale_id":99,"company_id":98})"), 2, 3);
    EXPECT_EQ(c.id, 501);
    EXPECT_EQ(c.nom, QString());
    EXPECT_EQ(c.soldeCdf, 1500.0);
    EXPECT_EQ(c.succursaleId, 2);
    EXPECT_EQ(c.companyId, 3);

    // The balances are the server's own figures: a numeric text is refused, not parsed.
    for (const char* payload : {R"({"id":501,"solde_cdf":"1500"})", R"({"id":501,"solde_usd":"0"})", R"({"id":"501"})",
                                R"({"nom":"X"})", R"({"id":501.0})", R"({"id":501,"telephone":99})"}) {
        // The id is stricter than a balance: 501.0 is refused even though it has no fraction, and
        // so is a payload without an id.
        SCOPED_TRACE(payload);
        EXPECT_THROW(TaxContribuable::fromJson(Json::parse(payload), 2, 3), ConversionError);
    }
}
