/*
 * Checks a payment line read from the cached row and from the server's history. The row reader
 * demands an integer company_id and a numeric amount. The server reader accepts numeric text for
 * both, drops the server's id and fills the cached names from keys without the _cache suffix. The
 * payment date stays plain text in both.
 */
#include "models/tax_payment_line.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(TaxPaymentLine, ReadsTheCachedRow) {
    const TaxPaymentLine l = TaxPaymentLine::fromMap(Json::parse(
        R"({"id":3,"numero_recu":"REC-1","qr_token":"ab12","contribuable_nom_cache":"Boutique","tax_type_nom_cache":"Marché",)"
        R"("champ_extra_valeur":"A-12","montant":500,"devise":"USD","mode_paiement":"mpesa",)"
        R"("date_paiement":"2024-05-01 14:03:07","agent_nom_cache":null,"statut":"annule","company_id":3})"));
    EXPECT_EQ(l.id, 3);
    EXPECT_EQ(l.montant, 500.0);
    // The text is kept exactly, with its space and without a fraction, since it is not turned into
    // a DateTime.
    EXPECT_EQ(l.datePaiement, QStringLiteral("2024-05-01 14:03:07"));
    EXPECT_FALSE(l.agentNomCache.has_value());
    EXPECT_EQ(l.statut, QStringLiteral("annule"));

    // rows are written without id, so a row without one reads
    const TaxPaymentLine bare = TaxPaymentLine::fromMap(Json::parse(R"({"company_id":3})"));
    EXPECT_FALSE(bare.id.has_value());
    EXPECT_EQ(bare.qrToken, QString());
    EXPECT_EQ(bare.statut, QStringLiteral("actif"));

    for (const char* row : {R"({})", R"({"company_id":"3"})", R"({"id":"3","company_id":3})",
                            R"({"company_id":3,"montant":"500"})", R"({"company_id":3,"qr_token":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(TaxPaymentLine::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(TaxPaymentLine, ServerHistoryLine) {
    const TaxPaymentLine l = TaxPaymentLine::fromJson(Json::parse(
        R"({"id":777,"numero_recu":"REC-1","contribuable_nom":"Boutique","tax_type_nom":"Marché","agent_nom":"Agent K",)"
        R"("montant":"500","date_paiement":"2024-05-01T14:03:07+01:00","company_id":"7"})"));
    // The server's 777 is not carried over, so the line has no id even though the payload has one.
    EXPECT_FALSE(l.id.has_value());
    EXPECT_EQ(l.qrToken, QString()); // empty, never none
    EXPECT_EQ(l.contribuableNomCache, QStringLiteral("Boutique"));
    EXPECT_EQ(l.taxTypeNomCache, QStringLiteral("Marché"));
    EXPECT_EQ(l.agentNomCache, QStringLiteral("Agent K"));
    // The text "500" is parsed here, while the row reader refuses the same text.
    EXPECT_EQ(l.montant, 500.0);
    EXPECT_EQ(l.datePaiement, QStringLiteral("2024-05-01T14:03:07+01:00"));
    EXPECT_EQ(l.statut, QStringLiteral("actif"));
    EXPECT_EQ(l.devise, QStringLiteral("CDF"));
    EXPECT_EQ(l.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(l.companyId, 7);

    // A missing company gives 0 instead of failing, unlike in a row.
    EXPECT_EQ(TaxPaymentLine::fromJson(Json::parse("{}")).companyId, 0);
    // The column's own key is ignored in a server payload, so the name stays empty.
    EXPECT_EQ(TaxPaymentLine::fromJson(Json::parse(R"({"contribuable_nom_cache":"x"})")).contribuableNomCache, QString());
    for (const char* payload : {R"({"company_id":7.0})", R"({"qr_token":5})", R"({"date_paiement":20240501})",
                                R"({"montant":true})", R"({"agent_nom":1})"}) {
        // Reading text as a number does not make the reader lenient in general: "7" is a valid
        // company_id, but 7.0 is refused, as is true for an amount.
        SCOPED_TRACE(payload);
        EXPECT_THROW(TaxPaymentLine::fromJson(Json::parse(payload)), ConversionError);
    }
}
