/*
 * Checks a remittance record read from the cached row and from a server payload. Both require an
 * integer id. The row must also carry its company, while the server reader receives it as an
 * argument. Period dates are kept as text.
 */
#include "models/tax_reversement.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TaxReversement, ReadsTheCachedRow) {
    const TaxReversement r = TaxReversement::fromMap(Json::parse(
        R"({"id":9,"agent_nom_cache":"Agent K","date_debut":"2024-03-01","date_fin":"2024-03-31",)"
        R"("montant_attendu":10000,"montant_reverse":9500.5,"devise":"CDF","ecart":-499.5,"company_id":3})"));
    EXPECT_EQ(r.agentNomCache, QStringLiteral("Agent K"));
    EXPECT_EQ(r.montantAttendu, 10000.0);
    // The difference is signed: 9500.5 minus 10000 is -499.5, so a shortfall is negative.
    EXPECT_EQ(r.ecart, -499.5);

    for (const char* row : {R"({"company_id":3})", R"({"id":9})", R"({"id":9,"company_id":3,"ecart":"0"})",
                            R"({"id":9,"company_id":3,"date_debut":20240301})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(TaxReversement::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(TaxReversement, ServerRead) {
    const TaxReversement r = TaxReversement::fromJson(Json::parse(
        R"({"id":9,"agent_nom":"Agent K","agent_nom_cache":"ignoré","date_debut":"01/03/2024","date_fin":"2024-03-31 23:59",)"
        R"("montant_attendu":10000,"montant_reverse":10000,"company_id":99})"), 3);
    // The name comes from agent_nom, and the agent_nom_cache key in the same payload is ignored.
    EXPECT_EQ(r.agentNomCache, QStringLiteral("Agent K"));
    EXPECT_EQ(r.dateDebut, QStringLiteral("01/03/2024")); // the server's text, never parsed
    EXPECT_EQ(r.dateFin, QStringLiteral("2024-03-31 23:59"));
    // No ecart is sent and both amounts are 10000, so 0.0 is expected.
    EXPECT_EQ(r.ecart, 0.0);
    EXPECT_EQ(r.devise, QStringLiteral("CDF"));
    // The argument 3 wins over the payload's 99.
    EXPECT_EQ(r.companyId, 3);
    EXPECT_EQ(TaxReversement::fromJson(Json::parse(R"({"id":9})"), 3).agentNomCache, QString());

    for (const char* payload : {R"({"id":"9"})", R"({})", R"({"id":9,"montant_attendu":"10000"})",
                                R"({"id":9,"agent_nom":5})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(TaxReversement::fromJson(Json::parse(payload), 3), ConversionError);
    }
}
