/*
 * Checks the conversions of a hospital stay, which links a patient, a service, a room, a bed and
 * optionally a doctor. A database row must hold every link except the doctor's, as integers. A
 * server read takes all five links as arguments and ignores those in the payload, but still reads
 * branch and company from it. Dates of entry and exit are handled as text, and a missing entry
 * date reads as empty.
 */
#include "models/hospitalisation.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Holds just the six required ids. The failure cases start from it and spoil one field at a time,
// so it has to stay readable on its own.
const char* kMinimalRow =
    R"({"patient_id":4,"service_id":1,"chambre_id":2,"lit_id":6,"succursale_id":2,"company_id":3})";
}

TEST(Hospitalisation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":3,"sync_id":"31","numero_hospitalisation":"HOSP-3","patient_id":4,"service_id":1,"chambre_id":2,)"
        R"("lit_id":6,"medecin_id":null,"motif":"Observation","date_entree":"2024-03-01","date_sortie":"2024-03-04",)"
        R"("statut":"sortie","succursale_id":2,"company_id":3,"is_synced":0,"pending_action":"update",)"
        R"("created_at":"2024-03-01T09:05:03.000"})");
    const Hospitalisation h = Hospitalisation::fromMap(row);
    EXPECT_EQ(h.toMap().dump(), row.dump());
    EXPECT_EQ(Hospitalisation::fromMap(test::sqliteRoundTrip(h.toMap())).toMap().dump(), row.dump());
}

TEST(Hospitalisation, RowDefaultsAndFailures) {
    const Hospitalisation h = Hospitalisation::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(h.statut, QStringLiteral("en_cours"));
    EXPECT_EQ(h.dateEntree, QString());
    EXPECT_FALSE(h.dateSortie.has_value());
    EXPECT_FALSE(h.medecinId.has_value());

    for (const char* key : {"patient_id", "service_id", "chambre_id", "lit_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        // The row is parsed afresh for each key; otherwise the damage done for one key would make
        // the next case throw for the wrong reason.
        Json row = Json::parse(kMinimalRow);
        row[key] = nullptr;
        EXPECT_THROW(Hospitalisation::fromMap(row), ConversionError);
        // The text "1" would be readable as a number, but a row link must already be an integer.
        row[key] = "1";
        EXPECT_THROW(Hospitalisation::fromMap(row), ConversionError);
    }
    for (const char* extra : {R"({"motif":1})", R"({"date_sortie":20240304})", R"({"created_at":"hier"})"}) {
        SCOPED_TRACE(extra);
        Json row = Json::parse(kMinimalRow);
        // The extra object is merged into the valid row, so its one field is the only possible
        // cause of the exception.
        row.update(Json::parse(extra));
        EXPECT_THROW(Hospitalisation::fromMap(row), ConversionError);
    }
}

TEST(Hospitalisation, ServerReadTakesTheLinksFromTheCallerInOrder) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Json payload = Json::parse(
        R"({"id":31,"patient_id":900,"service_id":901,"chambre_id":902,"lit_id":903,"medecin_id":904,)"
        R"("succursale_id":"2","company_id":3,"is_synced":0,"pending_action":"create","created_at":"2020-01-01"})");
    // The order is room, bed, doctor, patient, service. All five are plain integers, so the
    // compiler would not notice a swap; the distinct values 20, 60, 7, 40 and 10 make one show up
    // below.
    const Hospitalisation h = Hospitalisation::fromJson(payload, 20, 60, 7, 40, 10);
    EXPECT_EQ(h.chambreId, 20);
    EXPECT_EQ(h.litId, 60);
    EXPECT_EQ(h.medecinId, 7);
    EXPECT_EQ(h.patientId, 40);
    EXPECT_EQ(h.serviceId, 10);
    EXPECT_EQ(h.syncId, QStringLiteral("31"));
    EXPECT_FALSE(h.id.has_value());
    EXPECT_EQ(h.succursaleId, 2);
    EXPECT_EQ(h.isSynced, 1);
    EXPECT_FALSE(h.pendingAction.has_value());
    EXPECT_EQ(h.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(h.dateEntree, QString());
    EXPECT_FALSE(h.dateSortie.has_value());
    EXPECT_EQ(h.statut, QStringLiteral("en_cours"));
    // Without a doctor from the caller the field stays empty, even though the payload carries
    // medecin_id 904.
    EXPECT_FALSE(Hospitalisation::fromJson(payload, 20, 60, std::nullopt, 40, 10).medecinId.has_value());

    for (const char* bad : {R"({"motif":1})", R"({"date_entree":20240301})", R"({"succursale_id":2.0})",
                            R"({"statut":true})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Hospitalisation::fromJson(Json::parse(bad), 1, 1, std::nullopt, 1, 1), ConversionError);
    }
}
