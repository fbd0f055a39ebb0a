/*
 * Tests Patient as a stored row, as a server payload and as a display name. Rows need a branch and
 * a company as real integers; the server reader also takes them as text and falls back to 0 for
 * null or unreadable text. The link to a client is supplied by the caller of fromJson, not by the
 * payload. Text fields are strict on both paths.
 */
#include "models/patient.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Patient, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":15,"sync_id":"300","numero_dossier":"PAT-0001","nom":"Kabila","postnom":"Mwamba","prenom":"Joël",)"
        R"("sexe":"M","date_naissance":"1990-04-12","lieu_naissance":"Lubumbashi","adresse":null,"telephone":"0810000000",)"
        R"("contact_urgence_nom":"Marie","contact_urgence_telephone":"0820000000","contact_urgence_relation":"soeur",)"
        R"("groupe_sanguin":"O+","allergies":null,"antecedents":"asthme","client_id":null,"succursale_id":2,)"
        R"("company_id":3,"is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const Patient p = Patient::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    // Both passes compare with the same original text, so the accented name and the null columns
    // must also survive storage in SQLite.
    EXPECT_EQ(Patient::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
}

TEST(Patient, RowDefaultsAndFailures) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Patient p = Patient::fromMap(Json::parse(R"({"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(p.nom, QString());
    EXPECT_EQ(p.isSynced, 0);
    EXPECT_EQ(p.createdAt, DateTime::local(2024, 5, 1, 8));

    // A required id that is null fails just like a missing one, and the text "2" is not accepted
    // in a row. The last rows have valid ids and one wrong column: a numeric phone, a client id as
    // text, an unsupported date format.
    for (const char* row : {R"({"company_id":3})", R"({"succursale_id":2})", R"({"succursale_id":null,"company_id":3})",
                            R"({"succursale_id":"2","company_id":3})", R"({"succursale_id":2,"company_id":3,"telephone":810})",
                            R"({"succursale_id":2,"company_id":3,"client_id":"4"})",
                            R"({"succursale_id":2,"company_id":3,"created_at":"12/03/2024"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Patient::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(Patient, FullNameJoinsTheNonEmptyParts) {
    struct Case {
        const char* nom;
        std::optional<const char*> postnom;
        std::optional<const char*> prenom;
        const char* expected;
    } cases[] = {
        {"Kabila", "Mwamba", "Joël", "Kabila Mwamba Joël"},
        {"Kabila", "", "Joël", "Kabila Joël"},
        {"", std::nullopt, "Joël", "Joël"},
        {"Kabila", std::nullopt, std::nullopt, "Kabila"},
        {"", std::nullopt, std::nullopt, ""},
        {"Kabila", " ", "Joël", "Kabila   Joël"}, // a part of blanks stays in
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected);
        Patient p;
        p.nom = QString::fromUtf8(k.nom);
        // Left unset when the case has none, so an absent part and an empty one are tested
        // separately.
        if (k.postnom) p.postnom = QString::fromUtf8(*k.postnom);
        if (k.prenom) p.prenom = QString::fromUtf8(*k.prenom);
        EXPECT_EQ(p.fullName(), QString::fromUtf8(k.expected));
    }
}

TEST(Patient, ServerReadTakesTheClientFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Json payload = Json::parse(
        R"({"id":42,"nom":"Kabila","client_id":999,"succursale_id":"7","company_id":3,"is_synced":0,)"
        R"("pending_action":"update","created_at":"2020-01-01T00:00:00"})");
    // The caller's 5 replaces client_id 999. The payload's created_at from 2020 is ignored in
    // favour of the clock, and its sync state is replaced by synced with nothing pending.
    const Patient p = Patient::fromJson(payload, 5);
    EXPECT_EQ(p.syncId, QStringLiteral("42"));
    EXPECT_FALSE(p.id.has_value());
    EXPECT_EQ(p.clientId, 5);
    EXPECT_EQ(p.succursaleId, 7);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_FALSE(p.pendingAction.has_value());
    EXPECT_EQ(p.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(p.toMap()["client_id"].dump(), "5");

    // With no client from the caller the link is null, even though the same payload still carries
    // 999.
    const Patient unlinked = Patient::fromJson(payload, std::nullopt);
    EXPECT_TRUE(unlinked.toMap()["client_id"].is_null());
    EXPECT_FALSE(Patient::fromJson(Json::parse("{}"), std::nullopt).syncId.has_value());
}

TEST(Patient, ServerBranchAndCompanyTakeIntegersOrWholeNumberText) {
    struct Case {
        const char* value;
        int64_t expected;
    } cases[] = {{"7", 7}, {R"("7")", 7}, {R"(" 7 ")", 7}, {R"("7.0")", 0}, {R"("abc")", 0}, {"null", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // The value is inserted as raw JSON, so the quotes in a case decide whether it is a number
        // or a text.
        const Json payload = Json::parse(std::string(R"({"succursale_id":)") + k.value + R"(,"company_id":)" + k.value + "}");
        const Patient p = Patient::fromJson(payload, std::nullopt);
        EXPECT_EQ(p.succursaleId, k.expected);
        EXPECT_EQ(p.companyId, k.expected);
    }
    // A JSON number with a decimal part throws, even 7.0, while the text "7.0" above falls back to
    // 0. Booleans and wrong kinds in text fields throw too.
    for (const char* payload : {R"({"succursale_id":7.0})", R"({"company_id":3.0})", R"({"company_id":true})",
                                R"({"telephone":810})", R"({"nom":1})", R"({"groupe_sanguin":["O+"]})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Patient::fromJson(Json::parse(payload), std::nullopt), ConversionError);
    }
}
