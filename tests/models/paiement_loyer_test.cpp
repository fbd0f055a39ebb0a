/*
 * Exercises PaiementLoyer as a stored row, as a server payload and as the source of client keys.
 * Row reading demands four keys and exact kinds, whereas the server reader fills gaps with
 * defaults and marks the record as synced. Key generation combines the clock with the Random seam,
 * so the tests fix one or both to make the result predictable. Several tests rely on a FixedClock
 * that must exist before the read, because defaults take the current time.
 */
#include "models/paiement_loyer.h"

#include "core/random.h"
#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace kesoru;

namespace {
// Holds just the four required keys. Tests remove one or add a bad one, so the row itself must
// stay valid or the failure checks would pass for the wrong reason.
const char* kMinimalRow = R"({"contrat_id":8,"mois":"2024-03-01","created_by":1,"company_id":3})";
}

TEST(PaiementLoyer, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":3,"sync_id":"90","client_uuid":"18e0f3a2b4c5d-0a1b2c3d","contrat_id":8,"mois":"2024-03-01T00:00:00.000",)"
        R"("montant":300.0,"devise":"CDF","montant_fc":840000.0,"taux_change":2800.0,"mode_paiement":"mpesa",)"
        R"("reference":"TX1","notes":null,"created_by":1,"company_id":3,"is_synced":0,"pending_action":"create",)"
        R"("date_paiement":"2024-03-02T10:15:00.500"})");
    const PaiementLoyer p = PaiementLoyer::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(PaiementLoyer::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
}

TEST(PaiementLoyer, RowDefaultsAndFailures) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const PaiementLoyer p = PaiementLoyer::fromMap(Json::parse(kMinimalRow));
    // A row without client_uuid gets an empty key; reading does not generate one.
    EXPECT_EQ(p.clientUuid, QString());
    EXPECT_EQ(p.devise, QStringLiteral("USD"));
    EXPECT_EQ(p.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(p.datePaiement, DateTime::local(2024, 5, 1, 8));
    EXPECT_FALSE(p.nomLocataire.has_value());

    for (const char* key : {"contrat_id", "mois", "created_by", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = Json::parse(kMinimalRow);
        row.erase(key);
        EXPECT_THROW(PaiementLoyer::fromMap(row), ConversionError);
    }
    for (const char* extra : {R"("montant":"300")", R"("montant_fc":"1")", R"("date_paiement":"hier")",
                              R"("client_uuid":5)", R"("mois":"mars")"}) {
        SCOPED_TRACE(extra);
        Json row = Json::parse(kMinimalRow);
        // update adds the extra key or replaces an existing one, as with "mois", which turns from
        // a valid date into the unreadable "mars".
        row.update(Json::parse(std::string("{") + extra + "}"));
        EXPECT_THROW(PaiementLoyer::fromMap(row), ConversionError);
    }
}

TEST(PaiementLoyer, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The server's id becomes the text syncId and the local id stays empty, since the two number
    // spaces are separate. is_synced 0 and pending_action "create" in the payload are ignored: the
    // result is synced with nothing pending. With no mois or date_paiement, both fall back to the
    // clock.
    const PaiementLoyer p = PaiementLoyer::fromJson(Json::parse(
        R"({"id":90,"contrat_id":"8","montant":"300.5","taux_change":2800,"created_by":1,"company_id":"3",)"
        R"("room_number":"A2","numero_contrat":"CTR-001","is_synced":0,"pending_action":"create"})"));
    EXPECT_EQ(p.syncId, QStringLiteral("90"));
    EXPECT_FALSE(p.id.has_value());
    EXPECT_EQ(p.clientUuid, QString());
    EXPECT_EQ(p.contratId, 8);
    EXPECT_EQ(p.montant, 300.5);
    EXPECT_EQ(p.tauxChange, 2800.0);
    EXPECT_EQ(p.companyId, 3);
    EXPECT_EQ(p.mois, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(p.datePaiement, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_FALSE(p.pendingAction.has_value());
    EXPECT_EQ(p.roomNumber, QStringLiteral("A2"));
    EXPECT_EQ(p.numeroContrat, QStringLiteral("CTR-001"));
    const Json m = p.toMap();
    // Room, contract number and tenant names come with the server payload for display, and must
    // not reach the map written to the table.
    for (const char* key : {"room_number", "numero_contrat", "nom", "prenom"}) EXPECT_FALSE(m.contains(key)) << key;

    for (const char* payload : {R"({"room_number":12})", R"({"numero_contrat":1})", R"({"mois":"mars"})",
                                R"({"client_uuid":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(PaiementLoyer::fromJson(Json::parse(payload)), ConversionError);
    }
}

// The name is built when both parts are non-null, so a lone part gives none, not half a name. An
// empty first name still counts as present, which is why "" and "B" give " B" with its leading
// space.
TEST(PaiementLoyer, ServerTenantNameNeedsBothParts) {
    struct Case {
        const char* payload;
        std::optional<QString> expected;
    } cases[] = {{R"({"prenom":"A","nom":"B"})", QStringLiteral("A B")},
                 {R"({"prenom":"A"})", std::nullopt},
                 {R"({"nom":"B"})", std::nullopt},
                 {R"({"prenom":null,"nom":"B"})", std::nullopt},
                 {R"({"prenom":"","nom":"B"})", QStringLiteral(" B")}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(PaiementLoyer::fromJson(Json::parse(k.payload)).nomLocataire, k.expected);
    }
}

TEST(PaiementLoyer, ClientUuidsAreDistinctAndWellFormed) {
    // The first group is microseconds since the epoch in hexadecimal. Current values lie between
    // 16^12 and 16^13, hence 13 digits without padding. The second group is the 8-digit random
    // part.
    const QRegularExpression shape(QStringLiteral("^[0-9a-f]{13}-[0-9a-f]{8}$"));
    std::set<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString key = PaiementLoyer::generateClientUuid();
        ASSERT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
        // insert returns false for a key already in the set, so the loop stops at the first
        // repeat. ASSERT is used here to avoid thousands of follow-up failures.
        ASSERT_TRUE(seen.insert(key).second) << "repeated " << key.toStdString();
    }
}

// With the clock frozen the 200 keys share one time prefix, so any difference must come from the
// random part. This is the case of several payments created in the same microsecond.
TEST(PaiementLoyer, ClientUuidRandomPartDiffersWithinOneMicrosecond) {
    const DateTime at = DateTime::local(2024, 5, 1, 14, 3, 7, 120045);
    test::FixedClock clock(at);
    const QString prefix = QString::number(at.microsecondsSinceEpoch(), 16) + u'-';
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString key = PaiementLoyer::generateClientUuid();
        ASSERT_TRUE(key.startsWith(prefix)) << key.toStdString();
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(PaiementLoyer, ClientUuidDrawsFromTheRandomSeam) {
    test::FixedClock clock(DateTime::local(2024, 5, 1));
    // Seeding twice with the same value must replay the same two keys in the same order, which
    // holds only if the clock is frozen too and the random part is drawn from Random.
    Random::seed(1234);
    const QString first = PaiementLoyer::generateClientUuid();
    const QString second = PaiementLoyer::generateClientUuid();
    Random::seed(1234);
    EXPECT_EQ(PaiementLoyer::generateClientUuid(), first);
    EXPECT_EQ(PaiementLoyer::generateClientUuid(), second);
    EXPECT_NE(first, second);
    // Random is shared state, so it is reseeded from entropy to keep later tests from inheriting
    // this fixed sequence.
    Random::reseedFromEntropy();
}
