/*
 * Checks a client's row form, JSON form and full name. Rows go through SQLite and must come back
 * with the same text, nulls included. Extra columns from joined queries are ignored without being
 * checked, while a wrong kind in one of the client's own columns fails with the name of that
 * column.
 */
#include "models/client.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// The creation time has six decimals, so the round trip shows that microseconds are kept. Line
// breaks in the literal do not matter, because both sides are compared after parsing and dumping.
constexpr const char* kRow = R"({"id":3,"first_name":"Chantal","last_name":"Mbuyi","email":null,
    "phone":"+243810000000","id_card":null,"address":"Av. Kasa-Vubu 12, Kinshasa","company_id":7,
    "created_at":"2024-05-01T14:03:07.120045","is_synced":0,"sync_id":null})";
} // namespace

TEST(Client, RowRoundTripsThroughSqliteKeepingNulls) {
    const Json row = Json::parse(kRow);
    const Client c = Client::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    const Json stored = test::sqliteRoundTrip(c.toMap());
    EXPECT_TRUE(stored["email"].is_null());
    EXPECT_EQ(Client::fromMap(stored).toMap().dump(), row.dump());
}

// The debt "x" would not read as a number, yet nothing fails because that column is not looked at.
// The missing creation time comes from the fixed clock, and with no microseconds it is written
// with three decimals.
TEST(Client, AggregateColumnsAreDroppedAndDefaultsApply) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 10, 30));
    const Client c = Client::fromMap(Json::parse(R"({"id":3,"company_id":7,"total_reservations":2,
        "total_ventes":15000.0,"dette_cdf":"x","dette_usd":null,"updated_at":"2024-06-01"})"));
    EXPECT_EQ(c.toMap().dump(),
              Json::parse(R"({"id":3,"first_name":"","last_name":"","email":null,"phone":"","id_card":null,
                 "address":null,"company_id":7,"created_at":"2024-05-01T10:30:00.000","is_synced":0,"sync_id":null})")
                  .dump());
}

// Catches the exception by hand because the test needs the key it names, which EXPECT_THROW does
// not give access to.
TEST(Client, RowFailures) {
    struct Case {
        const char* row;
        const char* key;
    } cases[] = {
        {R"({"first_name":"A"})", "company_id"},
        {R"({"company_id":"7"})", "company_id"},
        {R"({"company_id":7.0})", "company_id"},
        {R"({"company_id":7,"created_at":"01/05/2024"})", "created_at"},
        {R"({"company_id":7,"phone":243810000000})", "phone"},
        {R"({"company_id":7,"email":false})", "email"},
        {R"({"company_id":7,"is_synced":1.0})", "is_synced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        try {
            Client::fromMap(Json::parse(c.row));
            // Without this, a row that is wrongly accepted would pass unnoticed, since the catch
            // block would not run.
            ADD_FAILURE() << "no failure";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.key(), c.key);
        }
    }
}

// Until there is a sync id, the JSON id is the local number 3. Afterwards it is the text "120", so
// its kind changes as well. The creation time and sync flag are left out.
TEST(Client, JsonFormUsesTheServerIdOnceSynced) {
    Client c = Client::fromMap(Json::parse(kRow));
    EXPECT_EQ(c.toJson().dump(),
              Json::parse(R"({"id":3,"first_name":"Chantal","last_name":"Mbuyi","email":null,"phone":"+243810000000",
                 "id_card":null,"address":"Av. Kasa-Vubu 12, Kinshasa","company_id":7,"sync_id":null})")
                  .dump());
    c.syncId = QStringLiteral("120");
    EXPECT_EQ(c.toJson()["id"].dump(), R"("120")");
    EXPECT_EQ(c.toJson()["sync_id"].dump(), R"("120")");
}

// The blank stays even when one part is empty, so the result is not trimmed: two empty names give
// a single blank.
TEST(Client, FullNameAlwaysJoinsWithOneBlank) {
    struct Case {
        const char* first;
        const char* last;
        const char* full;
    } cases[] = {{"Chantal", "Mbuyi", "Chantal Mbuyi"}, {"Chantal", "", "Chantal "}, {"", "Mbuyi", " Mbuyi"},
                 {"", "", " "}, {"Hélène", "Ngoy", "Hélène Ngoy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        Client client;
        client.firstName = QString::fromUtf8(c.first);
        client.lastName = QString::fromUtf8(c.last);
        EXPECT_EQ(client.fullName().toStdString(), c.full);
    }
}
