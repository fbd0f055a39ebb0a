/*
 * Checks reading and writing of consultation vouchers, from local rows and from server payloads,
 * and the number shown for them. A voucher has a purchase date and an optional date of use, both
 * handled as text. Rows refuse an amount in quotes, while the server reader parses it and gives
 * zero for text that is not wholly a number. The patient of a server voucher is supplied by the
 * caller.
 */
#include "models/fiche_consultation.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(FicheConsultation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":15,"sync_id":"120","numero_fiche":"FC-0001","patient_id":4,"montant":5000.0,"devise":"USD",)"
        R"("mode_paiement":"airtel_money","statut":"utilisee","date_achat":"2024-03-01","date_utilisation":"2024-03-02",)"
        R"("succursale_id":2,"company_id":3,"is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const FicheConsultation f = FicheConsultation::fromMap(row);
    EXPECT_EQ(f.toMap().dump(), row.dump());
    // Covers a synchronised voucher with a null pending action, so the null must survive the table
    // and not come back as an empty string.
    EXPECT_EQ(FicheConsultation::fromMap(test::sqliteRoundTrip(f.toMap())).toMap().dump(), row.dump());
}

TEST(FicheConsultation, RowDefaultsAndFailures) {
    // The amount is the integer 5000, which the record turns into a floating-point value; it is
    // written back as 5000.0 below.
    const FicheConsultation f =
        FicheConsultation::fromMap(Json::parse(R"({"patient_id":4,"montant":5000,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(f.devise, QStringLiteral("CDF"));
    EXPECT_EQ(f.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(f.statut, QStringLiteral("payee"));
    EXPECT_EQ(f.dateAchat, QString());
    // A voucher with no date of use keeps the field unset, while a missing purchase date becomes
    // an empty string.
    EXPECT_FALSE(f.dateUtilisation.has_value());
    EXPECT_EQ(f.toMap()["montant"].dump(), "5000.0");

    const Json base = Json::parse(R"({"patient_id":4,"succursale_id":2,"company_id":3})");
    for (const char* key : {"patient_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = base;
        // Sets the key to null and leaves it in place: a required id that is present but null must
        // fail like a missing one.
        row[key] = nullptr;
        EXPECT_THROW(FicheConsultation::fromMap(row), ConversionError);
    }
    // The date 2024-13-45 has the right shape but an impossible month and day, and it throws
    // instead of being rolled over or replaced by the current time. The patient id "4" in quotes
    // is refused in a row.
    for (const char* extra : {R"({"montant":"5000"})", R"({"date_achat":20240301})", R"({"patient_id":"4"})",
                              R"({"created_at":"2024-13-45"})"}) {
        SCOPED_TRACE(extra);
        Json row = base;
        row.update(Json::parse(extra));
        EXPECT_THROW(FicheConsultation::fromMap(row), ConversionError);
    }
}

TEST(FicheConsultation, DisplayNumber) {
    // The id is used only when no number is set: id 15 gives "FICHE-15", and no id leaves the bare
    // prefix. An empty number still counts as set, so the result is empty.
    struct Case {
        std::optional<QString> numero;
        std::optional<int64_t> id;
        QString expected;
    } cases[] = {{QStringLiteral("FC-0001"), 15, QStringLiteral("FC-0001")},
                 {std::nullopt, 15, QStringLiteral("FICHE-15")},
                 {std::nullopt, std::nullopt, QStringLiteral("FICHE-")},
                 {QString(), 15, QString()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected.toStdString());
        FicheConsultation f;
        f.numeroFiche = k.numero;
        f.id = k.id;
        EXPECT_EQ(f.numeroAffiche(), k.expected);
    }
}

TEST(FicheConsultation, ServerReadTakesThePatientFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // The caller's patient 4 replaces 999. The server's id 120 becomes the syncId text, and the
    // amount and the company are converted from text.
    const FicheConsultation f = FicheConsultation::fromJson(Json::parse(
        R"({"id":120,"patient_id":999,"montant":"5000","succursale_id":2,"company_id":"3","is_synced":0,)"
        R"("pending_action":"create","created_at":"2020-01-01"})"), 4);
    EXPECT_EQ(f.patientId, 4);
    EXPECT_EQ(f.syncId, QStringLiteral("120"));
    EXPECT_FALSE(f.id.has_value());
    EXPECT_EQ(f.montant, 5000.0);
    EXPECT_EQ(f.companyId, 3);
    // The payload's own flag, pending action and creation date are not carried over, so a voucher
    // just received does not look as if it still had to be sent.
    EXPECT_EQ(f.isSynced, 1);
    EXPECT_FALSE(f.pendingAction.has_value());
    EXPECT_EQ(f.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(f.statut, QStringLiteral("payee"));

    // The whole text must be a number. The inner space in "5 000" and the trailing letter in
    // "5000x" make the amount 0.0; the leading digits are not kept. An absent amount also gives
    // 0.0.
    struct Case {
        const char* payload;
        double expected;
    } cases[] = {{R"({"montant":5000})", 5000.0}, {R"({})", 0.0}, {R"({"montant":"5 000"})", 0.0},
                 {R"({"montant":"5000x"})", 0.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(FicheConsultation::fromJson(Json::parse(k.payload), 4).montant, k.expected);
    }
    // An amount of true throws, although bad text gives zero. The purchase date must be text, and
    // the company id must not be a floating-point number even when it is whole.
    for (const char* payload : {R"({"company_id":3.0})", R"({"montant":true})", R"({"numero_fiche":12})",
                                R"({"date_achat":20240301})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(FicheConsultation::fromJson(Json::parse(payload), 4), ConversionError);
    }
}
