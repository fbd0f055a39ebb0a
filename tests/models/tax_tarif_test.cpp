/*
 * Checks a tariff read from the cached row and from a server payload. Both require integer id and
 * tax_type_id and fall back to the same currency and period. They differ over the amount, which
 * the server may send as text, and over the company, which the server reader takes as an argument.
 */
#include "models/tax_tarif.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TaxTarif, ReadsTheCachedRow) {
    const TaxTarif t = TaxTarif::fromMap(Json::parse(
        R"({"id":7,"tax_type_id":4,"tax_type_nom_cache":"Taxe marché","montant":500,"devise":"USD",)"
        R"("periodicite":"mensuelle","company_id":3})"));
    EXPECT_EQ(t.taxTypeId, 4);
    EXPECT_EQ(t.taxTypeNomCache, QStringLiteral("Taxe marché"));
    EXPECT_EQ(t.montant, 500.0);
    EXPECT_EQ(t.periodicite, QStringLiteral("mensuelle"));

    // The three ids are enough for a row; currency and period take their defaults.
    const TaxTarif bare = TaxTarif::fromMap(Json::parse(R"({"id":7,"tax_type_id":4,"company_id":3})"));
    EXPECT_EQ(bare.devise, QStringLiteral("CDF"));
    EXPECT_EQ(bare.periodicite, QStringLiteral("unique"));
    for (const char* row : {R"({"id":7,"company_id":3})", R"({"id":7,"tax_type_id":"4","company_id":3})",
                            R"({"id":7,"tax_type_id":4,"company_id":3,"montant":"500"})", R"({"tax_type_id":4,"company_id":3})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(TaxTarif::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(TaxTarif, ServerAmountAcceptsNumericText) {
    struct Case {
        // Raw JSON and not a plain value: the case with inner quotes is a text, the one without is
        // a number.
        const char* montant;
        double expected;
    } cases[] = {{R"("1500")", 1500.0}, {R"("mille")", 0.0}, {"1500", 1500.0}, {"12.5", 12.5}, {"null", 0.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.montant);
        // The case text is spliced in as it stands, so the second case yields
        // {"id":7,"tax_type_id":4,"montant":"mille"}.
        const Json payload = Json::parse(std::string(R"({"id":7,"tax_type_id":4,"montant":)") + k.montant + "}");
        // Text that is not a number gives 0.0 without an error, just as null does.
        EXPECT_EQ(TaxTarif::fromJson(payload, 3).montant, k.expected);
    }
}

TEST(TaxTarif, ServerReadDefaultsAndNameCache) {
    const TaxTarif t = TaxTarif::fromJson(
        Json::parse(R"({"id":7,"tax_type_id":4,"tax_type_nom":"Taxe marché","tax_type_nom_cache":"ignoré","company_id":99})"), 3);
    EXPECT_EQ(t.taxTypeNomCache, QStringLiteral("Taxe marché"));
    EXPECT_EQ(t.devise, QStringLiteral("CDF"));
    EXPECT_EQ(t.periodicite, QStringLiteral("unique"));
    EXPECT_EQ(t.companyId, 3);
    // no fallback to the column's own key
    EXPECT_FALSE(TaxTarif::fromJson(Json::parse(R"({"id":7,"tax_type_id":4,"tax_type_nom_cache":"x"})"), 3)
                     .taxTypeNomCache.has_value());

    for (const char* payload : {R"({"id":"7","tax_type_id":4})", R"({"id":7})", R"({"id":7,"tax_type_id":"4"})",
                                R"({"id":7,"tax_type_id":4,"montant":true})", R"({"id":7,"tax_type_id":4,"periodicite":1})"}) {
        // The leniency covers numeric text for the amount only: true is still refused there, and
        // "4" is refused as a tax_type_id.
        SCOPED_TRACE(payload);
        EXPECT_THROW(TaxTarif::fromJson(Json::parse(payload), 3), ConversionError);
    }
}
