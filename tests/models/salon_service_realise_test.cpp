/*
 * Tests a performed salon service as a local row and as a server entry. Rows need a branch and a
 * company and reject wrong kinds; server entries convert ids and amounts, join the cashier's two
 * names and fall back to the clock for an unusable time. The server tests mostly send one or a few
 * fields, since fromJson accepts an entry with nearly everything missing.
 */
#include "models/salon_service_realise.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SalonServiceRealise, RowRoundTripAndFailures) {
    // Keys are in toMap's order and created_at keeps its microseconds, so the text comparison also
    // catches a reordered column or a shortened time.
    const Json row = Json::parse(R"({"id":3,"sync_id":"900","numero":"SRV-0012","table_id":5,"table_numero":"3",
        "coiffeur_id":42,"coiffeur_nom":"Mamie","service_id":17,"service_nom":"Tresses","client_nom":null,
        "prix":9000.0,"remise":1000.0,"devise":"CDF","part_coiffeur":5400.0,"part_proprietaire":3600.0,
        "mode_paiement":"airtel_money","caissier_nom":"Paul","succursale_id":3,"company_id":1,"created_by":2,
        "created_at":"2024-05-01T14:03:07.120045"})");
    const SalonServiceRealise s = SalonServiceRealise::fromMap(row);
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(SalonServiceRealise::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());

    // The first two rows each lack one of the two required ids. The others have both, so the
    // failure comes from the added field. An unreadable date fails here, while the server reader
    // replaces it.
    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":3})",
                            R"({"succursale_id":3,"company_id":1,"coiffeur_id":"42"})",
                            R"({"succursale_id":3,"company_id":1,"caissier_nom":1})",
                            R"({"succursale_id":3,"company_id":1,"created_at":"pas une date"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SalonServiceRealise::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SalonServiceRealise, ServerIdentifiersAreLenientButNoneWhenMissing) {
    struct Case {
        const char* value;
        // Only null and a missing key mean no id. Unreadable text gives 0, which is a value, and
        // 12.9 is truncated to 12, not rounded to 13.
        std::optional<int64_t> expected;
    } cases[] = {{R"("12")", 12}, {"12", 12}, {R"("abc")", 0}, {"12.9", 12}, {"null", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The same literal goes into all three ids, which must follow one rule; the quotes inside
        // the literal decide whether it arrives as text or as a number.
        const std::string v = c.value;
        const SalonServiceRealise s = SalonServiceRealise::fromJson(
            Json::parse(R"({"coiffeur_id":)" + v + R"(,"table_id":)" + v + R"(,"service_id":)" + v + "}"));
        EXPECT_EQ(s.coiffeurId, c.expected);
        EXPECT_EQ(s.tableId, c.expected);
        EXPECT_EQ(s.serviceId, c.expected);
    }
    EXPECT_FALSE(SalonServiceRealise::fromJson(Json::parse("{}")).coiffeurId.has_value());
}

TEST(SalonServiceRealise, ServerCashierNameJoinsBothNames) {
    struct Case {
        const char* names;
        // A single name stands alone without a stray space. When nothing but blanks is left after
        // joining, as with null and " ", the result is none, not an empty string.
        std::optional<QString> expected;
    } cases[] = {
        {R"({"caissier_prenom":"Paul"})", QStringLiteral("Paul")},
        {R"({"caissier_nom":"Kabila"})", QStringLiteral("Kabila")},
        {R"({"caissier_prenom":"Paul","caissier_nom":"Kabila"})", QStringLiteral("Paul Kabila")},
        {R"({"caissier_prenom":null,"caissier_nom":" "})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(SalonServiceRealise::fromJson(Json::parse(c.names)).caissierNom, c.expected);
    }
}

TEST(SalonServiceRealise, ServerEntryKeepsItsTimeUnlessMalformed) {
    // Freezes the time so that the fallbacks below can be compared with Clock::now().
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    const SalonServiceRealise s = SalonServiceRealise::fromJson(Json::parse(R"({"id":900,"numero":"SRV-0012",
        "prix":"9000","remise":1000,"part_coiffeur":"x","succursale_id":"3","company_id":1,"created_by":"2",
        "created_at":"2024-04-30 10:15:00"})"));
    EXPECT_EQ(s.syncId, QStringLiteral("900"));
    EXPECT_EQ(s.prix, 9000.0);
    // An unreadable share becomes 0.0 and does not reject the entry.
    EXPECT_EQ(s.partCoiffeur, 0.0);
    EXPECT_EQ(s.succursaleId, 3);
    EXPECT_EQ(s.createdBy, 2);
    EXPECT_EQ(s.modePaiement, QStringLiteral("cash"));
    // A readable time is kept, here with a space between date and time.
    EXPECT_EQ(s.createdAt, DateTime::local(2024, 4, 30, 10, 15));
    // Unreadable text and null both take the current time.
    EXPECT_EQ(SalonServiceRealise::fromJson(Json::parse(R"({"created_at":"pas une date"})")).createdAt,
              Clock::now());
    EXPECT_EQ(SalonServiceRealise::fromJson(Json::parse(R"({"created_at":null})")).createdAt, Clock::now());

    // Text fields are not converted from numbers or booleans. The last entry shows the limit of
    // the date fallback: a number throws, even one that looks like a date.
    for (const char* bad : {R"({"numero":1})", R"({"table_numero":3})", R"({"coiffeur_nom":true})",
                            R"({"service_nom":1})", R"({"client_nom":1})", R"({"mode_paiement":1})",
                            R"({"created_at":20240430})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SalonServiceRealise::fromJson(Json::parse(bad)), ConversionError);
    }
}
