/*
 * Checks the read side of a payment line, from a stored row and from a server payload. A row
 * brings its ids and cached names ready made, while for a payload the caller supplies the class,
 * fee and pupil ids and the pupil's name is joined from its parts. The payment date stays plain
 * text in both cases. Amounts may be text only when they come from the server, and other wrong
 * kinds throw ConversionError.
 */
#include "models/school_payment_line.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolPaymentLine, ReadsARow) {
    const SchoolPaymentLine l = SchoolPaymentLine::fromMap(Json::parse(R"({"id":5,"numero_recu":"REC-0031",
        "student_id":12,"student_nom_cache":"Kabongo Grâce","classe_id":9,"classe_nom_cache":"4e Scientifique",
        "fee_id":null,"fee_nom_cache":null,"montant":5000,"devise":"CDF","mode_paiement":"cash",
        "date_paiement":"2024-09-02 08:00:00","caissier_nom_cache":"Paul","statut":"annule","company_id":3})"));
    EXPECT_EQ(l.numeroRecu, QStringLiteral("REC-0031"));
    // The row holds the integer 5000, which is accepted and widened to a double; the same amount
    // as text is refused below.
    EXPECT_EQ(l.montant, 5000.0);
    EXPECT_FALSE(l.feeId.has_value());
    EXPECT_EQ(l.datePaiement, QStringLiteral("2024-09-02 08:00:00"));
    EXPECT_EQ(l.statut, QStringLiteral("annule"));

    // Only company_id is required. A line without a statut counts as "actif", and a missing date
    // or pupil name becomes an empty string.
    const SchoolPaymentLine bare = SchoolPaymentLine::fromMap(Json::parse(R"({"company_id":3})"));
    EXPECT_EQ(bare.statut, QStringLiteral("actif"));
    EXPECT_EQ(bare.datePaiement, QString());
    EXPECT_EQ(bare.studentNomCache, QString());

    for (const char* bad : {R"({})", R"({"company_id":3,"montant":"5000"})", R"({"company_id":3,"student_id":"12"})",
                            R"({"company_id":3,"statut":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolPaymentLine::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolPaymentLine, ServerPupilNameLeavesOutMissingParts) {
    // Null, missing and empty parts are skipped along with their separator. A part holding a
    // single space is not empty, so " " and "Grâce" join as that space, the separator and the
    // name, which makes two leading spaces.
    struct Case {
        const char* names;
        const char* expected;
    } cases[] = {
        {R"({"student_nom":"Kabongo","student_postnom":null,"student_prenom":"Grâce"})", "Kabongo Grâce"},
        {R"({"student_nom":"Kabongo","student_postnom":"","student_prenom":"Grâce"})", "Kabongo Grâce"},
        {R"({"student_nom":"Kabongo","student_postnom":"Mutombo","student_prenom":"Grâce"})", "Kabongo Mutombo Grâce"},
        {R"({"student_prenom":"Grâce"})", "Grâce"},
        {R"({"student_nom":" ","student_prenom":"Grâce"})", "  Grâce"},
        {R"({})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(SchoolPaymentLine::fromJson(Json::parse(c.names), std::nullopt, std::nullopt, std::nullopt)
                      .studentNomCache,
                  QString::fromUtf8(c.expected));
    }
}

TEST(SchoolPaymentLine, ServerEntry) {
    const Json payload = Json::parse(R"({"id":77,"numero_recu":"REC-0031","student_id":400,"classe_id":33,
        "school_fee_id":60,"classe_nom":"4e Scientifique","fee_nom":"Minerval","caissier_nom":"Paul",
        "montant":"5000","company_id":"3","date_paiement":"02/09/2024"})");
    // The ids go in as class, fee, then pupil. They differ from each other and from the payload's
    // 33, 60 and 400, so swapped arguments or a value taken from the payload would fail the checks
    // below.
    const SchoolPaymentLine l = SchoolPaymentLine::fromJson(payload, 9, 3, 12);
    // The payload's id of 77 is the server's, so it must not land in the local id.
    EXPECT_FALSE(l.id.has_value());
    EXPECT_EQ(l.classeId, 9);
    EXPECT_EQ(l.feeId, 3);
    EXPECT_EQ(l.studentId, 12);
    EXPECT_EQ(l.classeNomCache, QStringLiteral("4e Scientifique"));
    EXPECT_EQ(l.feeNomCache, QStringLiteral("Minerval"));
    EXPECT_EQ(l.caissierNomCache, QStringLiteral("Paul"));
    EXPECT_EQ(l.montant, 5000.0);
    EXPECT_EQ(l.companyId, 3);
    EXPECT_EQ(l.datePaiement, QStringLiteral("02/09/2024")); // the server's text, never parsed
    EXPECT_EQ(l.statut, QStringLiteral("actif"));
    EXPECT_EQ(l.devise, QStringLiteral("CDF"));

    const SchoolPaymentLine none = SchoolPaymentLine::fromJson(payload, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(none.classeId.has_value());
    EXPECT_FALSE(none.studentId.has_value());

    // All three ids are valid here, so each failure comes from the payload's own field.
    for (const char* bad : {R"({"montant":true})", R"({"company_id":3.5})", R"({"numero_recu":31})",
                            R"({"classe_nom":1})", R"({"fee_nom":1})", R"({"caissier_nom":1})",
                            R"({"date_paiement":20240902})", R"({"statut":1})", R"({"mode_paiement":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolPaymentLine::fromJson(Json::parse(bad), 9, 3, 12), ConversionError);
    }
}
