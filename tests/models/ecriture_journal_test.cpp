/*
 * Checks that a journal entry keeps its content between JSON rows, a real SQLite table and the
 * EcritureJournal type, and that server payloads are turned into local entries. The debit and
 * credit accounts come from the row in fromMap but from the caller in fromJson. Comparisons use
 * dumped text, so key order and number kinds count as well as values. A fixed clock makes the
 * times filled in by default predictable.
 */
#include "models/ecriture_journal.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);
// These four keys are the ones fromMap cannot do without: the failure table sets each of them to
// null in turn and expects an exception.
const char* const kMinimalRow =
    R"({"date_ecriture":"2024-06-01T00:00:00.000","compte_debit_id":1,"compte_credit_id":2,"company_id":3})";

Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(EcritureJournal, RowSurvivesARealSqliteTableUnchanged) {
    // The first row has its optional columns filled, apart from pending_action. The second uses
    // null for the ids and the author but empty strings for the texts, so the two kinds of
    // emptiness must stay distinct in the output.
    for (const char* text : {
             R"({"id":5,"sync_id":"61","numero_piece":"PC-001","date_ecriture":"2024-06-01T00:00:00.000",)"
             R"("libelle":"Achat de farine","compte_debit_id":1,"compte_credit_id":2,"montant":150000.0,)"
             R"("created_by":2,"company_id":3,"is_synced":1,"pending_action":null,"created_at":"2024-06-01T10:00:00.000"})",
             R"({"id":null,"sync_id":null,"numero_piece":"","date_ecriture":"2024-06-01T00:00:00.000","libelle":"",)"
             R"("compte_debit_id":1,"compte_credit_id":2,"montant":0.5,"created_by":null,"company_id":3,)"
             R"("is_synced":0,"pending_action":"create","created_at":"2024-06-01T10:00:00.000"})",
         }) {
        SCOPED_TRACE(text);
        const Json row = Json::parse(text);
        const EcritureJournal e = EcritureJournal::fromMap(row);
        EXPECT_EQ(e.toMap().dump(), row.dump()); // the 13 columns, in order
        EXPECT_EQ(EcritureJournal::fromMap(test::sqliteRoundTrip(e.toMap())).toMap().dump(), row.dump());
    }
}

TEST(EcritureJournal, RowReadingAndFailures) {
    test::FixedClock clock(kNow);
    // A creation time that cannot be parsed is replaced by the clock's time. The same kind of text
    // in date_ecriture throws, as the table below shows.
    const EcritureJournal e = EcritureJournal::fromMap(withKey(kMinimalRow, "created_at", "pas une date"));
    EXPECT_EQ(e.createdAt, kNow);
    EXPECT_EQ(e.isSynced, 0);
    EXPECT_EQ(e.montant, 0.0);
    EXPECT_FALSE(e.createdBy);
    // The amount is the exception to strict row reading: "1500" in quotes becomes 1500.0, whereas
    // the account id "1" in quotes is refused.
    EXPECT_EQ(EcritureJournal::fromMap(withKey(kMinimalRow, "montant", "1500")).montant, 1500.0);

    // For created_by, 2.0 fails because it is a floating-point number in JSON, even though its
    // value is whole. For created_at, the number 5 fails on its kind, while unreadable text would
    // have been accepted.
    const std::pair<const char*, Json> cases[] = {
        {"date_ecriture", nullptr},  {"date_ecriture", "01/06/2024"}, {"compte_debit_id", nullptr},
        {"compte_credit_id", nullptr}, {"company_id", nullptr},       {"compte_debit_id", "1"},
        {"created_by", 2.0},         {"libelle", 5},                  {"created_at", 5},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(EcritureJournal::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

TEST(EcritureJournal, ServerEntryTakesTheCallersAccounts) {
    test::FixedClock clock(kNow);
    // The last two arguments are the debit and then the credit account. They replace 501 and 502
    // from the payload, so swapping them would reverse the entry.
    const EcritureJournal e = EcritureJournal::fromJson(
        Json::parse(R"({"id":61,"compte_debit_id":501,"compte_credit_id":502,"montant":"150000","company_id":"3",)"
                    R"("is_synced":0,"pending_action":"create","created_at":"2020-01-01T00:00:00.000"})"),
        11, 12);
    EXPECT_EQ(e.compteDebitId, 11);
    EXPECT_EQ(e.compteCreditId, 12);
    EXPECT_EQ(e.syncId, QStringLiteral("61"));
    EXPECT_FALSE(e.id);
    // No author in the payload leaves createdBy empty and not zero. When the key is there as text,
    // "4" is converted to 4, as checked further down.
    EXPECT_FALSE(e.createdBy);
    EXPECT_EQ(e.dateEcriture, kNow);
    EXPECT_EQ(e.montant, 150000.0);
    EXPECT_EQ(e.companyId, 3);
    // The payload's own is_synced, pending_action and created_at are all overridden: the entry is
    // marked as synchronised, has nothing pending and is dated by the clock.
    EXPECT_EQ(e.isSynced, 1);
    EXPECT_FALSE(e.pendingAction);
    EXPECT_EQ(e.createdAt, kNow);
    EXPECT_EQ(EcritureJournal::fromJson(Json::parse(R"({"created_by":"4"})"), 1, 2).createdBy, 4);

    // Text fields refuse numbers, and a date that is present must be readable text. Only an absent
    // date falls back to the clock.
    for (const char* payload : {R"({"libelle":5})", R"({"numero_piece":1})", R"({"date_ecriture":"hier"})",
                                R"({"date_ecriture":20240601})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(EcritureJournal::fromJson(Json::parse(payload), 1, 2), ConversionError);
    }
}

TEST(EcritureJournal, BuiltInCodeDefaults) {
    test::FixedClock clock(kNow);
    // Members are named in declaration order, as the language requires. Those left out, among them
    // createdAt, are filled by their defaults when this object is built, hence the clock being
    // fixed on the line before.
    const EcritureJournal e{.numeroPiece = QStringLiteral("PC-002"),
                            .dateEcriture = DateTime::local(2024, 6, 1),
                            .libelle = QStringLiteral("Vente comptant"),
                            .compteDebitId = 1,
                            .compteCreditId = 2,
                            .montant = 1000,
                            .createdBy = std::nullopt,
                            .companyId = 3};
    EXPECT_FALSE(e.id);
    EXPECT_FALSE(e.syncId);
    EXPECT_FALSE(e.pendingAction);
    EXPECT_EQ(e.isSynced, 0);
    EXPECT_EQ(e.createdAt, kNow);
}
