/*
 * Checks the conversions of a tenant and the building of the displayed name. In a database row the
 * company is required and must be an integer, while null names and telephone read as empty text. A
 * server read is looser about the company, which falls to 0 when absent or unreadable as text. It
 * also replaces the sync state and creation date with its own.
 */
#include "models/locataire.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Locataire, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":2,"sync_id":"14","nom":"Mbuyi","prenom":"Élodie","telephone":"+243 81","email":null,)"
        R"("piece_identite":"passeport","num_piece":"OP123","adresse":"Gombe","photo":null,"company_id":3,)"
        R"("is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const Locataire l = Locataire::fromMap(row);
    EXPECT_EQ(l.toMap().dump(), row.dump());
    EXPECT_EQ(Locataire::fromMap(test::sqliteRoundTrip(l.toMap())).toMap().dump(), row.dump());
}

TEST(Locataire, RowNullNamesReadEmptyAndCompanyIsRequired) {
    const Locataire l = Locataire::fromMap(Json::parse(R"({"nom":null,"prenom":null,"telephone":null,"company_id":3})"));
    EXPECT_EQ(l.nom, QString());
    EXPECT_EQ(l.prenom, QString());
    EXPECT_EQ(l.telephone, QString());
    // A row without a sync flag counts as not yet synced, the opposite of a server read.
    EXPECT_EQ(l.isSynced, 0);

    // Each row after the first two has a valid company, so it fails on its own field: a numeric
    // name, a numeric email or a date that is not one.
    for (const char* row : {R"({})", R"({"company_id":"3"})", R"({"company_id":3,"nom":5})",
                            R"({"company_id":3,"email":1})", R"({"company_id":3,"created_at":"demain"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Locataire::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(Locataire, FullName) {
    struct Case {
        const char* prenom;
        const char* nom;
        const char* expected;
    } cases[] = {{"A", "B", "A B"}, {"", "B", "B"}, {"A", "", "A"}, {"", "", ""}, {" A ", "B ", "A  B"}}; // only the ends are trimmed
    // The first name comes first. In the last case " A " and "B " join to " A  B ", and trimming
    // the ends leaves "A  B" with both inner spaces.
    for (const Case& k : cases) {
        // The first operand has to be a std::string, because two C strings cannot be joined with
        // +.
        SCOPED_TRACE(std::string(k.prenom) + "|" + k.nom);
        Locataire l;
        l.prenom = QString::fromUtf8(k.prenom);
        l.nom = QString::fromUtf8(k.nom);
        EXPECT_EQ(l.nomComplet(), QString::fromUtf8(k.expected));
    }
}

TEST(Locataire, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Locataire l = Locataire::fromJson(
        Json::parse(R"({"id":14,"company_id":"12","is_synced":0,"pending_action":"delete","created_at":"2020-01-01"})"));
    EXPECT_EQ(l.syncId, QStringLiteral("14"));
    EXPECT_FALSE(l.id.has_value());
    EXPECT_EQ(l.companyId, 12);
    EXPECT_EQ(l.nom, QString());
    EXPECT_EQ(l.prenom, QString());
    EXPECT_EQ(l.telephone, QString());
    EXPECT_EQ(l.isSynced, 1);
    EXPECT_FALSE(l.pendingAction.has_value());
    EXPECT_EQ(l.createdAt, DateTime::local(2024, 5, 1, 8));

    // Text that is no number gives company 0 without an exception, so 0 can mean either an absent
    // or an unreadable company.
    EXPECT_EQ(Locataire::fromJson(Json::parse(R"({"company_id":"x"})")).companyId, 0);
    EXPECT_EQ(Locataire::fromJson(Json::parse("{}")).companyId, 0);
    // A wrong kind is not forgiven: the real 12.0 throws even though the text "12" is accepted
    // above.
    for (const char* payload : {R"({"company_id":12.0})", R"({"company_id":[1]})", R"({"telephone":81})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Locataire::fromJson(Json::parse(payload)), ConversionError);
    }
}
