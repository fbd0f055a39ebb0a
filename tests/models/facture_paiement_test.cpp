/*
 * Checks reading and writing of payments made on an invoice. The main rule is about currency: a
 * local row keeps its own, but a payment from the server takes the currency of the invoice handed
 * in by the caller, whatever the payload says. The invoice id also comes from the caller, while
 * the branch and the company are read from the payload.
 */
#include "models/facture_paiement.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(FacturePaiement, RowRoundTripKeepsKeysKindsAndOrder) {
    // The payment date is plain text with no time part and must come back as "2024-03-02", unlike
    // created_at, which is written with milliseconds.
    const Json row = Json::parse(
        R"({"id":40,"sync_id":"401","facture_id":12,"montant":20.0,"devise":"USD","mode_paiement":"orange_money",)"
        R"("date_paiement":"2024-03-02","succursale_id":2,"company_id":3,"is_synced":0,"pending_action":"create",)"
        R"("created_at":"2024-03-02T10:00:00.000"})");
    const FacturePaiement p = FacturePaiement::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(FacturePaiement::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
}

TEST(FacturePaiement, RowDefaultsAndFailures) {
    const FacturePaiement p =
        FacturePaiement::fromMap(Json::parse(R"({"facture_id":12,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(p.devise, QStringLiteral("CDF"));
    EXPECT_EQ(p.modePaiement, QStringLiteral("cash"));
    // A missing payment date stays empty; the current day is not filled in.
    EXPECT_EQ(p.datePaiement, QString());
    // The first two rows lack the invoice and the branch in turn. The other two are complete but
    // hold an amount in quotes and a date written as a number, which a row does not convert.
    for (const char* row : {R"({"succursale_id":2,"company_id":3})", R"({"facture_id":12,"company_id":3})",
                            R"({"facture_id":12,"succursale_id":2,"company_id":3,"montant":"20"})",
                            R"({"facture_id":12,"succursale_id":2,"company_id":3,"date_paiement":20240302})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(FacturePaiement::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(FacturePaiement, ServerPaymentTakesItsInvoiceCurrency) {
    const Json payload = Json::parse(R"({"id":401,"facture_id":900,"montant":"20","devise":"USD","date_paiement":"2024-03-02",)"
                                     R"("succursale_id":"2","company_id":3})");
    // The payload says USD in all three cases. With a CDF invoice the result is CDF, and with no
    // invoice currency it is also CDF, so the payload's USD is not used even as a fallback.
    struct Case {
        std::optional<QString> invoiceCurrency;
        QString expected;
    } cases[] = {{QStringLiteral("CDF"), QStringLiteral("CDF")},
                 {QStringLiteral("USD"), QStringLiteral("USD")},
                 {std::nullopt, QStringLiteral("CDF")}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected.toStdString());
        EXPECT_EQ(FacturePaiement::fromJson(payload, k.invoiceCurrency, 12).devise, k.expected);
    }
    // a payload currency of the wrong kind is not even looked at
    EXPECT_EQ(FacturePaiement::fromJson(Json::parse(R"({"devise":5})"), QStringLiteral("USD"), 12).devise,
              QStringLiteral("USD"));
}

TEST(FacturePaiement, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The second argument is the invoice's currency and the third the local invoice id. The 12
    // replaces the payload's 900.
    const FacturePaiement p = FacturePaiement::fromJson(Json::parse(
        R"({"id":401,"facture_id":900,"montant":"20.5","date_paiement":"2024-03-02","succursale_id":"2","company_id":3,)"
        R"("is_synced":0,"pending_action":"create","created_at":"2020-01-01"})"), QStringLiteral("CDF"), 12);
    EXPECT_EQ(p.factureId, 12);
    EXPECT_EQ(p.syncId, QStringLiteral("401"));
    EXPECT_FALSE(p.id.has_value());
    EXPECT_EQ(p.montant, 20.5);
    EXPECT_EQ(p.datePaiement, QStringLiteral("2024-03-02"));
    // The payload has no payment method, so the same default as for a row applies.
    EXPECT_EQ(p.modePaiement, QStringLiteral("cash"));
    // The branch arrives as text and is converted to a whole number; 2.0 is refused in the
    // failures below.
    EXPECT_EQ(p.succursaleId, 2);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_FALSE(p.pendingAction.has_value());
    EXPECT_EQ(p.createdAt, DateTime::local(2024, 5, 1, 8));

    // Each payload has a single bad value. A boolean is accepted neither as an amount nor as a
    // company id, even where digits in quotes would be.
    for (const char* payload : {R"({"mode_paiement":1})", R"({"montant":true})", R"({"succursale_id":2.0})",
                                R"({"company_id":false})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(FacturePaiement::fromJson(Json::parse(payload), std::nullopt, 12), ConversionError);
    }
}
