/*
 * Checks reading and writing of imaging exams from local rows and from server payloads. The price
 * is optional, and an unknown price must stay distinct from a price of zero on both routes. In
 * fromJson the doctor and the patient come from the caller, and the ids found in the payload are
 * not used.
 */
#include "models/examen_imagerie.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(ExamenImagerie, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":5,"sync_id":"51","numero_examen":"IMG-5","patient_id":4,"medecin_id":null,"type_examen":"Radio thorax",)"
        R"("prix":null,"devise":"CDF","date_demande":"2024-03-01","statut":"realise","rapport":"RAS",)"
        R"("date_resultat":"2024-03-02","facture_id":null,"succursale_id":2,"company_id":3,"is_synced":0,)"
        R"("pending_action":"create","created_at":"2024-03-01T09:05:03.000"})");
    const ExamenImagerie e = ExamenImagerie::fromMap(row);
    // A null price must stay empty; a default of 0.0 would change the row when it is written back.
    EXPECT_FALSE(e.prix.has_value());
    EXPECT_EQ(e.toMap().dump(), row.dump());
    EXPECT_EQ(ExamenImagerie::fromMap(test::sqliteRoundTrip(e.toMap())).toMap().dump(), row.dump());
}

TEST(ExamenImagerie, RowDefaultsAndFailures) {
    const ExamenImagerie e = ExamenImagerie::fromMap(Json::parse(R"({"patient_id":4,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(e.statut, QStringLiteral("demande"));
    EXPECT_EQ(e.devise, QStringLiteral("CDF"));
    // In Qt a null string equals an empty one, so this check accepts either.
    EXPECT_EQ(e.typeExamen, QString());
    // The first row lacks the patient, the second has a price in quotes and the third has a number
    // as the report. A price in quotes is refused only here: the server reader converts it.
    for (const char* row : {R"({"succursale_id":2,"company_id":3})", R"({"patient_id":4,"succursale_id":2,"company_id":3,"prix":"1"})",
                            R"({"patient_id":4,"succursale_id":2,"company_id":3,"rapport":2})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(ExamenImagerie::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(ExamenImagerie, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The doctor is passed first, then the patient. The payload's 901 and 900 are ignored, so the
    // doctor stays empty and the patient is 4.
    const ExamenImagerie e = ExamenImagerie::fromJson(Json::parse(
        R"({"id":51,"numero_examen":"IMG-5","type_examen":"Echo","prix":"15000","rapport":"RAS","facture_id":3,)"
        R"("patient_id":900,"medecin_id":901,"succursale_id":2,"company_id":"3","is_synced":0})"), std::nullopt, 4);
    EXPECT_EQ(e.numeroExamen, QStringLiteral("IMG-5"));
    EXPECT_EQ(e.typeExamen, QStringLiteral("Echo"));
    EXPECT_EQ(e.prix, 15000.0);
    EXPECT_EQ(e.rapport, QStringLiteral("RAS"));
    // The payload has invoice 3, yet the field stays empty: fromJson takes no invoice argument and
    // does not copy the server's number.
    EXPECT_FALSE(e.factureId.has_value());
    EXPECT_FALSE(e.medecinId.has_value());
    EXPECT_EQ(e.patientId, 4);
    EXPECT_EQ(e.companyId, 3);
    EXPECT_EQ(e.isSynced, 1);
    EXPECT_EQ(e.createdAt, DateTime::local(2024, 5, 1, 8));
    // Text that is not a number gives no price at all and not 0.0.
    EXPECT_FALSE(ExamenImagerie::fromJson(Json::parse(R"({"prix":"quinze"})"), std::nullopt, 4).prix.has_value());

    // A list as the price throws, although unreadable text does not. The company id 3.0 is a
    // floating-point number and is refused, while "3" in quotes is accepted above.
    for (const char* payload : {R"({"rapport":1})", R"({"prix":[1]})", R"({"company_id":3.0})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(ExamenImagerie::fromJson(Json::parse(payload), std::nullopt, 4), ConversionError);
    }
}
