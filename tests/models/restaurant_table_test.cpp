/*
 * Checks how a stored table row becomes a RestaurantTable through fromMap. One full row fixes the
 * field mapping, a table of small rows fixes the text conversions and defaults, and the last test
 * fixes which value kinds raise ConversionError.
 */
#include "models/restaurant_table.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(RestaurantTable, ReadsARow) {
    const RestaurantTable t = RestaurantTable::fromMap(Json::parse(R"({"id":2,"server_id":7,"numero":"T12",
        "nom":"Terrasse","status":"occupe","serveur_id":3,"client_nom":"Aline","client_telephone":"0810000000",
        "occupation_debut":"2024-05-01 12:00:00","succursale_id":4,"company_id":1})"));
    EXPECT_EQ(t.serverId, 7);
    EXPECT_EQ(t.numero, QStringLiteral("T12"));
    EXPECT_EQ(t.occupationDebut, QStringLiteral("2024-05-01 12:00:00"));
    EXPECT_EQ(t.succursaleId, 4);
    EXPECT_FALSE(t.isLibre());
}

TEST(RestaurantTable, NumberAndStatusAreTextForms) {
    // numero and status are read leniently: the number 12 becomes "12", and a missing or null
    // status becomes "libre". The number 0 becomes the text "0", not the default, so that table is
    // not free.
    struct Case {
        const char* row;
        const char* numero;
        const char* status;
        bool libre;
    } cases[] = {{R"({"numero":12})", "12", "libre", true},
                 {R"({})", "", "libre", true},
                 {R"({"numero":null,"status":null})", "", "libre", true},
                 {R"({"status":"reserve"})", "", "reserve", false},
                 {R"({"status":0})", "", "0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const RestaurantTable t = RestaurantTable::fromMap(Json::parse(c.row));
        EXPECT_EQ(t.numero, QString::fromUtf8(c.numero));
        EXPECT_EQ(t.status, QString::fromUtf8(c.status));
        EXPECT_EQ(t.isLibre(), c.libre);
    }
}

TEST(RestaurantTable, FailsOnWrongKinds) {
    // Unlike numero, these fields are strict. An id is refused as text ("7") and also as a real
    // (3.0), even though its value is whole.
    for (const char* row : {R"({"server_id":"7"})", R"({"nom":3})", R"({"serveur_id":3.0})", R"({"company_id":"1"})",
                            R"({"occupation_debut":1714560000})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(RestaurantTable::fromMap(Json::parse(row)), ConversionError);
    }
}
