/*
 * Checks how a laboratory analysis is read from a local row and from a server payload, and how it
 * is written back. Rows are strict about value kinds and must survive a trip through SQLite
 * unchanged. Server payloads are looser about numbers, but their links, sync state and creation
 * time are not taken over: the caller supplies the doctor and the patient, and the clock supplies
 * the time.
 */
#include "models/analyse_labo.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Holds the three ids alone; the tests parse it afresh and add or overwrite keys.
const char* kMinimalRow = R"({"patient_id":4,"succursale_id":2,"company_id":3})";
}

// Comparing the dumped text also catches a changed key order, a lost null, or 12000.0 turned into
// 12000.
TEST(AnalyseLabo, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":5,"sync_id":"50","numero_analyse":"LAB-5","patient_id":4,"medecin_id":6,"type_analyse":"NFS",)"
        R"("prix":12000.0,"devise":"USD","date_demande":"2024-03-01","statut":"analyse","resultat":"Normal",)"
        R"("date_resultat":"2024-03-02","facture_id":9,"succursale_id":2,"company_id":3,"is_synced":1,)"
        R"("pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const AnalyseLabo a = AnalyseLabo::fromMap(row);
    EXPECT_EQ(a.toMap().dump(), row.dump());
    EXPECT_EQ(AnalyseLabo::fromMap(test::sqliteRoundTrip(a.toMap())).toMap().dump(), row.dump());
}

// A null price stays empty and does not become 0. A whole number is accepted but written back as a
// real, so 7000 becomes 7000.0.
TEST(AnalyseLabo, RowDefaultsNullPriceAndFailures) {
    Json row = Json::parse(kMinimalRow);
    row["prix"] = nullptr;
    const AnalyseLabo a = AnalyseLabo::fromMap(row);
    EXPECT_EQ(a.statut, QStringLiteral("demande"));
    EXPECT_EQ(a.devise, QStringLiteral("CDF"));
    EXPECT_EQ(a.typeAnalyse, QString());
    EXPECT_FALSE(a.prix.has_value());
    const Json m = a.toMap();
    for (const char* key : {"id", "medecin_id", "prix", "facture_id"}) {
        // Makes sure that the column is written as null and not simply dropped.
        ASSERT_TRUE(m.contains(key)) << key;
        EXPECT_TRUE(m[key].is_null()) << key;
    }
    row["prix"] = 7000;
    EXPECT_EQ(AnalyseLabo::fromMap(row).toMap()["prix"].dump(), "7000.0");

    for (const char* extra : {R"({"prix":"12000"})", R"({"patient_id":null})", R"({"company_id":"3"})",
                              R"({"resultat":1})", R"({"facture_id":"9"})"}) {
        SCOPED_TRACE(extra);
        Json bad = Json::parse(kMinimalRow);
        // Overwrites or adds one key, so each row has a single wrong value.
        bad.update(Json::parse(extra));
        EXPECT_THROW(AnalyseLabo::fromMap(bad), ConversionError);
    }
}

// Outer blanks are tolerated, so " 12000 " gives 12000, but an inner blank or a trailing letter
// gives no price. Unreadable text is not an error here, whereas a boolean is. A row differs: there
// even "12000" as text fails.
TEST(AnalyseLabo, ServerPriceIsNoneUnlessItReadsAsANumber) {
    struct Case {
        const char* payload;
        std::optional<double> expected;
    } cases[] = {{"{}", std::nullopt},
                 {R"({"prix":null})", std::nullopt},
                 {R"({"prix":"12000"})", 12000.0},
                 {R"({"prix":" 12000 "})", 12000.0},
                 {R"({"prix":"12 000"})", std::nullopt},
                 {R"({"prix":"12000F"})", std::nullopt},
                 {R"({"prix":8000})", 8000.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(AnalyseLabo::fromJson(Json::parse(k.payload), std::nullopt, 1).prix, k.expected);
    }
    for (const char* payload : {R"({"prix":true})", R"({"resultat":5})", R"({"succursale_id":2.0})",
                                R"({"type_analyse":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(AnalyseLabo::fromJson(Json::parse(payload), std::nullopt, 1), ConversionError);
    }
}

// The arguments after the payload are the doctor (6) and then the patient (4); they win over 901
// and 900. The server's id 50 becomes the sync id and the local id stays empty. The invoice link
// is dropped, and the entry counts as synced although the payload says 0.
TEST(AnalyseLabo, ServerReadTakesTheLinksFromTheCallerAndNeverTheInvoice) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const AnalyseLabo a = AnalyseLabo::fromJson(Json::parse(
        R"({"id":50,"patient_id":900,"medecin_id":901,"facture_id":902,"succursale_id":"2","company_id":3,)"
        R"("is_synced":0,"pending_action":"update","created_at":"2020-01-01"})"), 6, 4);
    EXPECT_EQ(a.medecinId, 6);
    EXPECT_EQ(a.patientId, 4);
    EXPECT_FALSE(a.factureId.has_value());
    EXPECT_TRUE(a.toMap()["facture_id"].is_null());
    EXPECT_EQ(a.syncId, QStringLiteral("50"));
    EXPECT_FALSE(a.id.has_value());
    EXPECT_EQ(a.succursaleId, 2);
    EXPECT_EQ(a.isSynced, 1);
    EXPECT_FALSE(a.pendingAction.has_value());
    EXPECT_EQ(a.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(a.statut, QStringLiteral("demande"));
}
