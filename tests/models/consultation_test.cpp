/*
 * Checks the two ways a consultation is read. fromMap takes a local row, demands its four integer
 * links and refuses numbers as vital signs; fromJson takes a server payload plus the local card,
 * doctor and patient ids, which replace those in the payload. Both report a wrong kind by throwing
 * ConversionError, and toMap must give a row back with the same text.
 */
#include "models/consultation.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Consultation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":9,"sync_id":"77","numero_consultation":"CONS-9","patient_id":4,"medecin_id":null,"fiche_id":15,)"
        R"("motif":"Fièvre","observations":null,"poids":"70","taille":"175","tension":"12/8","temperature":"38.5",)"
        R"("pouls":"72","diagnostic":"Paludisme","prescription":"Coartem","examens_demandes":"GE","traitement":null,)"
        R"("date_consultation":"2024-03-01","date_suivi":null,"succursale_id":2,"company_id":3,"is_synced":0,)"
        R"("pending_action":"create","created_at":"2024-03-01T09:05:03.000"})");
    const Consultation c = Consultation::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    // The second pass goes through SQLite, so nulls, accented text and the integer or text kind of
    // each column must survive storage too.
    EXPECT_EQ(Consultation::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());
}

TEST(Consultation, RowFailures) {
    // Holds just the keys a row can't lack; erasing any one of them makes the read throw.
    const Json base = Json::parse(R"({"patient_id":4,"fiche_id":15,"succursale_id":2,"company_id":3})");
    // A missing consultation date reads as an empty string, not as today.
    EXPECT_EQ(Consultation::fromMap(base).dateConsultation, QString());
    for (const char* key : {"patient_id", "fiche_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = base;
        row.erase(key);
        EXPECT_THROW(Consultation::fromMap(row), ConversionError);
    }
    // A pulse of 72 is refused here, though the server reader turns the same number into text.
    for (const char* extra : {R"({"poids":70})", R"({"pouls":72})", R"({"medecin_id":"3"})", R"({"created_at":"hier"})"}) {
        SCOPED_TRACE(extra);
        Json row = base;
        row.update(Json::parse(extra));
        EXPECT_THROW(Consultation::fromMap(row), ConversionError);
    }
}

TEST(Consultation, ServerReadTakesCardDoctorAndPatientFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const Json payload = Json::parse(
        R"({"id":77,"patient_id":900,"medecin_id":901,"fiche_id":902,"pouls":72,"tension":"12/8",)"
        R"("succursale_id":"2","company_id":3,"is_synced":0,"pending_action":"create","created_at":"2020-01-01"})");
    // The arguments go card, doctor, patient: 15, 6 and 4 win over 902, 901 and 900 in the
    // payload.
    const Consultation c = Consultation::fromJson(payload, 15, 6, 4);
    EXPECT_EQ(c.ficheId, 15);
    EXPECT_EQ(c.medecinId, 6);
    EXPECT_EQ(c.patientId, 4);
    EXPECT_EQ(c.pouls, QStringLiteral("72"));
    EXPECT_EQ(c.tension, QStringLiteral("12/8"));
    EXPECT_EQ(c.syncId, QStringLiteral("77"));
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.succursaleId, 2);
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction.has_value());
    EXPECT_EQ(c.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(c.dateConsultation, QString());
    EXPECT_FALSE(c.dateSuivi.has_value());

    // Passing no doctor leaves the field empty, even though the payload carries medecin_id 901.
    EXPECT_FALSE(Consultation::fromJson(payload, 15, std::nullopt, 4).medecinId.has_value());
    EXPECT_EQ(Consultation::fromJson(Json::parse(R"({"pouls":"80"})"), 1, std::nullopt, 1).pouls, QStringLiteral("80"));
    EXPECT_FALSE(Consultation::fromJson(Json::parse("{}"), 1, std::nullopt, 1).pouls.has_value());
}

TEST(Consultation, ServerVitalSignsOtherThanPulseMustBeText) {
    // An id sent as text is accepted from the server, as succursale_id "2" shows, but 3.0 is not
    // an integer and throws.
    for (const char* payload : {R"({"poids":70})", R"({"taille":175})", R"({"tension":12})", R"({"temperature":38.5})",
                                R"({"diagnostic":1})", R"({"date_consultation":20240301})", R"({"company_id":3.0})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Consultation::fromJson(Json::parse(payload), 1, std::nullopt, 1), ConversionError);
    }
}
