/*
 * Checks reading and writing of patient invoices, the number shown to the user and the payment
 * state worked out from two amounts. Rows need a patient, a branch and a company, and refuse
 * amounts given as text. Server payloads may carry amounts as text, and their patient is replaced
 * by the caller's. The display number and the payment state are pure results: one depends on
 * numeroFacture and id, the other on the two amounts passed in.
 */
#include "models/facture_patient.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(FacturePatient, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":12,"sync_id":"88","numero_facture":"FACT-2024-0012","patient_id":4,"devise":"USD",)"
        R"("montant_total":100.5,"montant_assurance":40.0,"montant_patient":60.5,"montant_paye":20.0,)"
        R"("assureur":"SONAS","statut":"partiel","date_facture":"2024-03-01","succursale_id":2,"company_id":3,)"
        R"("is_synced":0,"pending_action":"create","created_at":"2024-03-01T09:05:03.000"})");
    const FacturePatient f = FacturePatient::fromMap(row);
    EXPECT_EQ(f.toMap().dump(), row.dump());
    EXPECT_EQ(FacturePatient::fromMap(test::sqliteRoundTrip(f.toMap())).toMap().dump(), row.dump());
}

TEST(FacturePatient, RowDefaultsAndFailures) {
    const FacturePatient f = FacturePatient::fromMap(Json::parse(R"({"patient_id":4,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(f.statut, QStringLiteral("impayee"));
    EXPECT_EQ(f.devise, QStringLiteral("CDF"));
    EXPECT_EQ(f.dateFacture, QString());
    EXPECT_EQ(f.montantTotal, 0.0);
    // A missing amount is written as 0.0 and not 0, so the column keeps its floating-point kind
    // even for default values.
    EXPECT_EQ(f.toMap()["montant_paye"].dump(), "0.0");

    // The same content was read without error at the start of this test, so any exception below
    // comes from the key removed or added.
    const Json base = Json::parse(R"({"patient_id":4,"succursale_id":2,"company_id":3})");
    for (const char* key : {"patient_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        // Works on a copy, because the loop has to start again from the complete row for each key.
        Json row = base;
        row.erase(key);
        EXPECT_THROW(FacturePatient::fromMap(row), ConversionError);
    }
    // Amounts refuse both text and booleans. An unreadable created_at throws here as well and is
    // not replaced by the current time.
    for (const char* extra : {R"({"montant_total":"100"})", R"({"montant_paye":true})", R"({"statut":1})",
                              R"({"date_facture":20240301})", R"({"created_at":"2024/03/01"})"}) {
        SCOPED_TRACE(extra);
        Json row = base;
        // Merges the extra key into the copy, replacing a key of the same name if there is one.
        row.update(Json::parse(extra));
        EXPECT_THROW(FacturePatient::fromMap(row), ConversionError);
    }
}

TEST(FacturePatient, DisplayNumber) {
    // The stored number wins when it is set. Without it the result is "FACT-" followed by the id,
    // so id 12 gives "FACT-12" and a record without an id gives just the prefix. A number that is
    // set but empty is returned as it is, with no fallback to the id.
    struct Case {
        std::optional<QString> numero;
        std::optional<int64_t> id;
        QString expected;
    } cases[] = {{QStringLiteral("F-0012"), 12, QStringLiteral("F-0012")},
                 {std::nullopt, 12, QStringLiteral("FACT-12")},
                 {std::nullopt, std::nullopt, QStringLiteral("FACT-")},
                 {QString(), 12, QString()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected.toStdString());
        FacturePatient f;
        f.numeroFacture = k.numero;
        f.id = k.id;
        EXPECT_EQ(f.numeroAffiche(), k.expected);
    }
}

TEST(FacturePatient, PaymentState) {
    // Nothing paid, or a negative amount, is tested first: 0 of 0 is "impayee" although nothing is
    // owed. After that, paying at least the patient's share gives "payee", so 60 of 60, 75 of 60
    // and 10 of 0 all count as paid. What remains, such as 59.99 of 60, is "partiel"; there is no
    // rounding tolerance.
    struct Case {
        double paye;
        double patient;
        const char* expected;
    } cases[] = {{0, 60, "impayee"},   {-5, 60, "impayee"}, {0, 0, "impayee"},  {20, 60, "partiel"},
                 {59.99, 60, "partiel"}, {60, 60, "payee"},  {75, 60, "payee"},  {10, 0, "payee"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.paye) + " / " + std::to_string(k.patient));
        EXPECT_EQ(FacturePatient::statutPour(k.paye, k.patient), QString::fromLatin1(k.expected));
    }
}

TEST(FacturePatient, ServerReadTakesThePatientFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The second argument is the local patient id, which replaces the payload's 900. Amounts come
    // in three forms: digits in quotes, a plain integer and text that is not a number.
    const FacturePatient f = FacturePatient::fromJson(Json::parse(
        R"({"id":88,"patient_id":900,"montant_total":"25000.5","montant_assurance":5000,"montant_patient":"abc",)"
        R"("date_facture":"2024-03-01","succursale_id":"3","company_id":3,"is_synced":0,"pending_action":"create",)"
        R"("created_at":"2020-01-01"})"), 4);
    EXPECT_EQ(f.patientId, 4);
    EXPECT_EQ(f.syncId, QStringLiteral("88"));
    EXPECT_FALSE(f.id.has_value());
    // A missing invoice number stays unset and not empty, which is what lets the display number
    // fall back to the id.
    EXPECT_FALSE(f.numeroFacture.has_value());
    EXPECT_EQ(f.montantTotal, 25000.5);
    EXPECT_EQ(f.montantAssurance, 5000.0);
    // The text "abc" gives 0.0 without an exception. The next check gets 0.0 because the key is
    // absent.
    EXPECT_EQ(f.montantPatient, 0.0);
    EXPECT_EQ(f.montantPaye, 0.0);
    EXPECT_EQ(f.dateFacture, QStringLiteral("2024-03-01"));
    EXPECT_EQ(f.succursaleId, 3);
    EXPECT_EQ(f.isSynced, 1);
    EXPECT_FALSE(f.pendingAction.has_value());
    EXPECT_EQ(f.createdAt, DateTime::local(2024, 5, 1, 8));

    // A boolean amount throws, unlike unreadable text. Ids refuse 3.0 and lists, and text fields
    // refuse numbers, including an invoice number sent as 12.
    for (const char* payload : {R"({"montant_total":true})", R"({"montant_paye":false})", R"({"succursale_id":3.0})",
                                R"({"company_id":[3]})", R"({"assureur":1})", R"({"numero_facture":12})",
                                R"({"statut":0})", R"({"devise":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(FacturePatient::fromJson(Json::parse(payload), 4), ConversionError);
    }
}
