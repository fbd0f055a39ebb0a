/*
 * Checks how a rental contract moves between table rows, server payloads and the object. fromMap
 * is strict about amounts and ids and keeps the local pending state, so that toMap can write the
 * same row again. fromJson accepts numeric text, fills missing dates from the clock and drops the
 * pending state. In both, an unreadable termination date counts as none, while an unreadable start
 * date throws.
 */
#include "models/contrat_location.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Carries the six keys a row must have; the tests erase or override one key at a time, so a
// failure points to that key.
const char* kMinimalRow =
    R"({"locataire_id":2,"room_id":5,"date_debut":"2024-01-01","date_fin":"2024-12-31","created_by":1,"company_id":3})";
}

TEST(ContratLocation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":8,"sync_id":"40","locataire_id":2,"room_id":5,"numero_contrat":"CTR-001",)"
        R"("date_debut":"2024-01-01T00:00:00.000","date_fin":"2024-12-31T00:00:00.000","loyer_mensuel":300.0,)"
        R"("caution":600.0,"devise":"CDF","type_contrat":"appartement","conditions":null,"statut":"resilie",)"
        R"("date_resiliation":"2024-06-30T00:00:00.000","motif_resiliation":"Départ","created_by":1,"company_id":3,)"
        R"("is_synced":0,"pending_action":"update","pending_operation":"resilier","conflict_reason":null,)"
        R"("created_at":"2024-01-01T10:00:00.000","date_resiliation_pending":"2024-06-30T00:00:00.000",)"
        R"("motif_resiliation_pending":"Départ"})");
    const ContratLocation c = ContratLocation::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    EXPECT_EQ(ContratLocation::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());
}

TEST(ContratLocation, RowDefaults) {
    const ContratLocation c = ContratLocation::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(c.statut, QStringLiteral("actif"));
    EXPECT_EQ(c.devise, QStringLiteral("USD"));
    EXPECT_EQ(c.typeContrat, QStringLiteral("chambre"));
    EXPECT_EQ(c.numeroContrat, QString());
    EXPECT_FALSE(c.dateResiliation.has_value());
    // toMap writes null for an absent value instead of leaving the key out, so a row keeps its
    // full set of columns.
    EXPECT_TRUE(c.toMap()["date_resiliation_pending"].is_null());
}

TEST(ContratLocation, BadTerminationDateIsNoneButBadStartFails) {
    Json row = Json::parse(kMinimalRow);
    // The same unreadable text is tried in three places: both termination dates are optional and
    // become empty, but date_debut is required and has no fallback in a row.
    row["date_resiliation"] = "fin juin";
    row["date_resiliation_pending"] = "fin juin";
    const ContratLocation c = ContratLocation::fromMap(row);
    EXPECT_FALSE(c.dateResiliation.has_value());
    EXPECT_FALSE(c.dateResiliationPending.has_value());

    row = Json::parse(kMinimalRow);
    row["date_debut"] = "fin juin";
    EXPECT_THROW(ContratLocation::fromMap(row), ConversionError);
}

TEST(ContratLocation, RowFailures) {
    for (const char* key : {"locataire_id", "room_id", "date_debut", "date_fin", "created_by", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = Json::parse(kMinimalRow);
        row.erase(key);
        EXPECT_THROW(ContratLocation::fromMap(row), ConversionError);
    }
    // value is JSON source, so the quoted 300 parses to a string and 20240630 to an integer. A
    // rent in quotes throws here, yet is accepted from the server.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"loyer_mensuel", R"("300")"}, {"caution", R"("1")"}, {"date_resiliation", "20240630"},
                 {"statut", "1"}, {"is_synced", "1.0"}, {"room_id", R"("5")"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        Json row = Json::parse(kMinimalRow);
        row[k.key] = Json::parse(k.value);
        EXPECT_THROW(ContratLocation::fromMap(row), ConversionError);
    }
}

TEST(ContratLocation, ServerReadClearsLocalStateAndDefaultsDatesToNow) {
    // The payload has no start or end date, so both take this instant, and so does createdAt in
    // place of the 2020 date that was sent.
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const ContratLocation c = ContratLocation::fromJson(Json::parse(
        R"({"id":40,"locataire_id":"2","room_id":5,"loyer_mensuel":"300","caution":null,"date_resiliation":"n/a",)"
        R"("created_by":1,"company_id":"3","room_number":"A2","is_synced":0,"pending_action":"update",)"
        R"("pending_operation":"resilier","conflict_reason":"refus","date_resiliation_pending":"2024-06-30",)"
        R"("motif_resiliation_pending":"Départ","created_at":"2020-01-01"})"));
    EXPECT_EQ(c.syncId, QStringLiteral("40"));
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.locataireId, 2);
    EXPECT_EQ(c.loyerMensuel, 300.0);
    EXPECT_EQ(c.caution, 0.0);
    EXPECT_EQ(c.companyId, 3);
    EXPECT_EQ(c.dateDebut, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(c.dateFin, DateTime::local(2024, 5, 1, 8));
    EXPECT_FALSE(c.dateResiliation.has_value());
    EXPECT_EQ(c.isSynced, 1);
    // Pending and conflict values are dropped even when the payload carries them; otherwise a
    // server copy would look like a contract with local changes still to send.
    EXPECT_FALSE(c.pendingAction.has_value());
    EXPECT_FALSE(c.pendingOperation.has_value());
    EXPECT_FALSE(c.conflictReason.has_value());
    EXPECT_FALSE(c.dateResiliationPending.has_value());
    EXPECT_FALSE(c.motifResiliationPending.has_value());
    EXPECT_EQ(c.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(c.roomNumber, QStringLiteral("A2"));
    // The room number lives on the object only; writing it to the row would add a key that is not
    // among the columns of the round trip test.
    EXPECT_FALSE(c.toMap().contains("room_number"));

    // A date_debut that is present but unreadable throws; the fallback to the clock covers only a
    // missing one. Likewise date_resiliation may hold bad text, but not a number.
    for (const char* payload : {R"({"room_number":12})", R"({"date_debut":"01/01/2024"})", R"({"conditions":1})",
                                R"({"date_resiliation":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(ContratLocation::fromJson(Json::parse(payload)), ConversionError);
    }
}
