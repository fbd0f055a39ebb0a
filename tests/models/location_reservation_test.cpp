/*
 * Checks the conversions of a rental reservation, the name shown for its client and its status
 * getters. Both dates are required whether it is read from a row or from the server, and the row
 * stores them as days without a time. A server payload names the client's fields differently from
 * the row, so the tests check which key each value comes from. Unlike the dates of the rental, an
 * unreadable creation date is replaced by the clock's time.
 */
#include "models/location_reservation.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// The rental dates are plain days while created_at has milliseconds, so the round trip covers both
// ways of writing a date.
const char* kFullRow =
    R"({"id":1,"sync_id":"300","numero_reservation":"RES-0042","client_id":15,"client_nom":"Jean Mbala",)"
    R"("client_telephone":"+243810000000","date_sortie":"2024-06-10","date_retour":"2024-06-12",)"
    R"("montant_total":250000.0,"caution_totale":50000.0,"montant_paye":100000.0,"caution_remboursee":0.0,)"
    R"("statut":"en_cours","notes":null,"devise":"CDF","succursale_id":2,"company_id":1,"created_by":null,)"
    R"("created_at":"2024-06-01T08:00:00.500"})";

// Builds a payload that already has the required dates, so a test can vary the rest. The extra
// text is pasted in before the closing brace, so it must be empty or start with a comma.
Json payloadWith(const std::string& extra) {
    return Json::parse(R"({"id":300,"date_sortie":"2024-06-10T15:30:00","date_retour":"2024-06-12")" + extra + "}");
}
} // namespace

TEST(LocationReservation, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(kFullRow);
    const LocationReservation r = LocationReservation::fromMap(row);
    EXPECT_EQ(r.toMap().dump(), row.dump());
    EXPECT_EQ(LocationReservation::fromMap(test::sqliteRoundTrip(r.toMap())).toMap().dump(), row.dump());
}

TEST(LocationReservation, OutDayIsStoredAsADateAndReadsBackAsMidnight) {
    const LocationReservation r = LocationReservation::fromJson(payloadWith(""));
    // The object keeps the time of day until it is written; the row then holds only "2024-06-10".
    EXPECT_EQ(r.dateSortie, DateTime::local(2024, 6, 10, 15, 30));
    const Json row = r.toMap();
    EXPECT_EQ(row["date_sortie"], "2024-06-10");
    EXPECT_EQ(row["date_retour"], "2024-06-12");

    const LocationReservation back = LocationReservation::fromMap(test::sqliteRoundTrip(row));
    // The time 15:30 is lost for good after storage, so a reservation read from the server and the
    // same one read from the database differ in this field.
    EXPECT_EQ(back.dateSortie, DateTime::local(2024, 6, 10));
    // The day must come back as local midnight; read as UTC it would be another moment wherever
    // the local offset is not zero.
    EXPECT_FALSE(back.dateSortie.isUtc());
    EXPECT_EQ(back.dateRetour, DateTime::local(2024, 6, 12));
}

TEST(LocationReservation, DatesAreRequired) {
    for (const char* dates : {R"("date_retour":"2024-06-12")", R"("date_sortie":"2024-06-10")",
                              R"("date_sortie":null,"date_retour":"2024-06-12")",
                              R"("date_sortie":"10/06/2024","date_retour":"2024-06-12")",
                              R"("date_sortie":20240610,"date_retour":"2024-06-12")"}) {
        SCOPED_TRACE(dates);
        // Branch and company are supplied so that only the dates can make the row fail.
        const std::string row = std::string(R"({"succursale_id":2,"company_id":1,)") + dates + "}";
        EXPECT_THROW(LocationReservation::fromMap(Json::parse(row)), ConversionError);
        EXPECT_THROW(LocationReservation::fromJson(Json::parse(std::string("{") + dates + "}")), ConversionError);
    }
}

TEST(LocationReservation, ServerClientNameComesFromTheTwoNames) {
    struct Case {
        const char* names;
        const char* expected;
    } cases[] = {
        {R"(,"first_name":"Jean","last_name":"Mbala")", "Jean Mbala"},
        {R"(,"first_name":"Jean")", "Jean"},
        {R"(,"first_name":null,"last_name":"Mbala")", "Mbala"},
        {R"(,"first_name":"  ","last_name":" ")", "Client"},
        {R"(,"client_nom":"Ancien nom")", "Client"},
        {"", "Client"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(LocationReservation::fromJson(payloadWith(c.names)).clientNom, QString::fromUtf8(c.expected));
    }
}

TEST(LocationReservation, ServerEntryReadsEachValueFromItsOwnKey) {
    const test::FixedClock clock(DateTime::local(2024, 6, 1, 9, 0));
    const LocationReservation r = LocationReservation::fromJson(payloadWith(
        R"(,"phone":"0810000000","client_telephone":"autre","client_id":"15","montant_total":"250000",
            "caution_totale":null,"succursale_id":"2","company_id":1,"created_by":null,"created_at":"pas une date")"));
    EXPECT_EQ(r.syncId, QStringLiteral("300"));
    EXPECT_FALSE(r.id.has_value());
    // The telephone comes from "phone"; the client_telephone key, which the row uses, is present
    // with another value to show that it is ignored.
    EXPECT_EQ(r.clientTelephone, QStringLiteral("0810000000"));
    EXPECT_EQ(r.clientId, 15);
    EXPECT_EQ(r.montantTotal, 250000.0);
    // A null deposit reads as 0.0 rather than throwing.
    EXPECT_EQ(r.cautionTotale, 0.0);
    EXPECT_EQ(r.succursaleId, 2);
    EXPECT_FALSE(r.createdBy.has_value());
    EXPECT_EQ(r.statut, QStringLiteral("confirmee"));
    EXPECT_EQ(r.devise, QStringLiteral("CDF"));
    EXPECT_EQ(r.createdAt, Clock::now());

    // A readable creation date from the server is kept, so the clock is only a fallback. The form
    // with a space between day and time is accepted too.
    EXPECT_EQ(LocationReservation::fromJson(payloadWith(R"(,"created_at":"2024-05-30 10:00:00")")).createdAt,
              DateTime::local(2024, 5, 30, 10));
    // Each case adds one value of the wrong kind to a valid payload. The numeric created_at
    // throws, while unreadable text under the same key fell back to the clock above.
    for (const char* bad : {R"(,"created_at":12)", R"(,"phone":810000000)", R"(,"statut":1)", R"(,"notes":false)",
                            R"(,"numero_reservation":42)", R"(,"devise":2)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationReservation::fromJson(payloadWith(bad)), ConversionError);
    }
}

TEST(LocationReservation, StatusGetters) {
    struct Case {
        const char* statut;
        bool peutEtreAnnulee;
        bool estAnnulee;
    } cases[] = {{"en_attente", true, false}, {"confirmee", true, false}, {"en_cours", false, false},
                 {"retournee", false, false}, {"annulee", false, true},   {"Confirmee", false, false}};
    // Only a pending or confirmed reservation can be cancelled; one that is under way, returned or
    // already cancelled cannot. The match is exact, so "Confirmee" with a capital counts as
    // neither cancellable nor cancelled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statut);
        LocationReservation r;
        r.statut = QString::fromUtf8(c.statut);
        EXPECT_EQ(r.peutEtreAnnulee(), c.peutEtreAnnulee);
        EXPECT_EQ(r.estAnnulee(), c.estAnnulee);
    }
    // With no status in the payload the default is "confirmee", so a fresh server entry can be
    // cancelled.
    EXPECT_TRUE(LocationReservation::fromJson(payloadWith("")).peutEtreAnnulee());
}
