/*
 * Checks reading and writing of single invoice lines. A local row must name its invoice and
 * company itself, whereas fromJson receives both from the caller and leaves the payload's values
 * aside. Amounts are read strictly from rows and may come as text from the server.
 */
#include "models/facture_ligne.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(FactureLigne, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":30,"sync_id":"301","facture_id":12,"type":"medicament","libelle":"Paracétamol","montant":2500.0,)"
        R"("company_id":3,"is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const FactureLigne l = FactureLigne::fromMap(row);
    EXPECT_EQ(l.toMap().dump(), row.dump());
    // The amount is written as 2500.0, so this also fails if the table turns it into an integer
    // and the reader does not restore its kind.
    EXPECT_EQ(FactureLigne::fromMap(test::sqliteRoundTrip(l.toMap())).toMap().dump(), row.dump());
}

TEST(FactureLigne, RowDefaultsAndFailures) {
    // The invoice and the company are enough for a valid row; the type, label and amount have
    // defaults.
    const FactureLigne l = FactureLigne::fromMap(Json::parse(R"({"facture_id":12,"company_id":3})"));
    EXPECT_EQ(l.type, QStringLiteral("autre"));
    EXPECT_EQ(l.libelle, QString());
    EXPECT_EQ(l.montant, 0.0);
    // The first two rows each lack one required id. The last two are complete but have the wrong
    // kind: an amount in quotes and a number as the type.
    for (const char* row : {R"({"company_id":3})", R"({"facture_id":12})", R"({"facture_id":12,"company_id":3,"montant":"1"})",
                            R"({"facture_id":12,"company_id":3,"type":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(FactureLigne::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(FactureLigne, ServerReadTakesCompanyAndInvoiceFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The company is passed before the invoice. The results 3 and 12 differ from the payload's 99
    // and 900, which shows where they come from.
    const FactureLigne l = FactureLigne::fromJson(Json::parse(
        R"({"id":301,"facture_id":900,"company_id":99,"type":"chambre","libelle":"3 nuits","montant":"75000",)"
        R"("is_synced":0,"pending_action":"create","created_at":"2020-01-01"})"), 3, 12);
    EXPECT_EQ(l.companyId, 3);
    EXPECT_EQ(l.factureId, 12);
    EXPECT_EQ(l.syncId, QStringLiteral("301"));
    EXPECT_FALSE(l.id.has_value());
    EXPECT_EQ(l.montant, 75000.0);
    // The line counts as synchronised despite the payload's is_synced 0, and its pending action
    // and 2020 date are dropped too.
    EXPECT_EQ(l.isSynced, 1);
    EXPECT_FALSE(l.pendingAction.has_value());
    EXPECT_EQ(l.createdAt, DateTime::local(2024, 5, 1, 8));
    // the payload's company is ignored even when it has a kind no reader accepts
    EXPECT_EQ(FactureLigne::fromJson(Json::parse(R"({"company_id":9.5})"), 3, 12).companyId, 3);

    // The amount accepts "75000" in quotes, but an object cannot be read as a number and throws.
    for (const char* payload : {R"({"type":1})", R"({"libelle":false})", R"({"montant":{}})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(FactureLigne::fromJson(Json::parse(payload), 3, 12), ConversionError);
    }
}
