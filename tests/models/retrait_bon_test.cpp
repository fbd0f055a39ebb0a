/*
 * Pins down the two ways a RetraitBon is built: fromMap for local rows, which is strict about most
 * columns but forgiving about the stored item lines, and fromJson for server payloads, which
 * converts numeric text but is strict about the lines. Rows go out through toMap, with the lines
 * packed into one JSON text column, and are read back directly or after a pass through SQLite.
 * Tests that depend on a default creation time install a fixed clock before reading.
 */
#include "models/retrait_bon.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);

// Builds the smallest row that fromMap accepts, since company_id is required. Whatever a test then
// observes comes from the items value alone.
Json voucherRow(const Json& items) {
    Json row = Json::parse(R"({"company_id":3})");
    row["items"] = items;
    return row;
}

RetraitBonItem line(const char* name, double quantity, double unitPrice, double totalPrice) {
    return {QString::fromUtf8(name), quantity, unitPrice, totalPrice};
}
} // namespace

// The column holds text, not a JSON array, so a voucher without lines writes the two characters
// "[]". Whole amounts still get a decimal part: quantity 2 is written as 2.0.
TEST(RetraitBon, LinesAreWrittenAsCompactJsonWithReals) {
    RetraitBon b;
    EXPECT_EQ(b.toMap()["items"], "[]");
    b.items = {line("Pain", 2, 500, 1000)};
    EXPECT_EQ(b.toMap()["items"], R"([{"product_name":"Pain","quantity":2.0,"unit_price":500.0,"total_price":1000.0}])");
}

TEST(RetraitBon, DamagedStoredLinesReadAsNoLines) {
    // Most of these are JSON strings whose content is then parsed, while 5 and the last entry are
    // not text at all. One bad element discards the whole list: the valid "Pain" line followed by
    // 2 yields no lines, not one.
    for (const Json& items : {Json("[]"), Json(""), Json(nullptr), Json(R"({"a":1})"), Json("[1]"),
                              Json("pas du json"), Json(R"([{"product_name":"Pain"},2])"), Json(R"([{"a":1})"),
                              Json(5), Json::parse("[]")}) {
        SCOPED_TRACE(items.dump());
        RetraitBon b;
        // The voucher is declared outside the macro so that it can still be inspected afterwards.
        // The assertion stops the test on a throw, because an unreadable items column must not
        // make the rest of the voucher unreadable.
        ASSERT_NO_THROW(b = RetraitBon::fromMap(voucherRow(items)));
        EXPECT_TRUE(b.items.empty());
    }
    EXPECT_TRUE(RetraitBon::fromMap(Json::parse(R"({"company_id":3})")).items.empty());
}

TEST(RetraitBon, StoredLinesReadInOrder) {
    // The two raw literals join into one string, so items arrives as text, the way the column
    // stores it. Inside a line the fields are lenient: the text "1" is a valid quantity and the
    // number 12 a valid product name.
    const RetraitBon b = RetraitBon::fromMap(voucherRow(
        R"([{"product_name":"Pain","quantity":2,"unit_price":500,"total_price":1000},)"
        R"({"name":"Croissant","quantity":"1","unit_price":500.0,"total_price":500.0},{"product_name":12}])"));
    // Must stop the test on failure, since the checks below index up to items[2].
    ASSERT_EQ(b.items.size(), 3u);
    EXPECT_EQ(b.items[0].productName, "Pain");
    EXPECT_EQ(b.items[0].quantity, 2.0);
    EXPECT_EQ(b.items[1].productName, "Produit"); // `name` is a server spelling only
    EXPECT_EQ(b.items[1].quantity, 1.0);
    EXPECT_EQ(b.items[2].productName, "12");
    // 1000 + 500 + 0: the third line has no total_price and adds nothing.
    EXPECT_EQ(b.total(), 1500.0);
}

TEST(RetraitBon, RowSurvivesARealSqliteTable) {
    // The keys stand in the order toMap writes them, and reals carry their decimal part, because
    // the comparison below is on dumped text. Reordering a column or turning 1000.0 into 1000
    // would fail it.
    const Json row = Json::parse(
        R"({"id":2,"sync_id":"40","numero_bon":"BRX202406010001","client_id":null,"client_name":"Client",)"
        R"("client_phone":"+243","items":"[{\"product_name\":\"Pain\",\"quantity\":2.0,\"unit_price\":500.0,\"total_price\":1000.0}]",)"
        R"("date_retrait_prevue":"2025-05-05","notes":null,"statut":"pret","paiement_effectue":1,"montant_paye":1000.0,)"
        R"("payment_method":"mpesa","payment_currency":"CDF","a_rupture":0,"vente_id":null,"succursale_id":4,)"
        R"("company_id":3,"created_by":2,"created_at":"2024-06-01T09:00:00.000","is_synced":0,)"
        R"("pending_action":"create","pending_create_payload":"{\"numero_bon\":\"BRX202406010001\"}",)"
        R"("pending_status":null,"pending_payment_method":null,"pending_payment_currency":null,)"
        R"("pending_payment_amount":null})");
    const RetraitBon b = RetraitBon::fromMap(row);
    EXPECT_EQ(b.toMap().dump(), row.dump()); // the 27 columns, in order
    // Repeats the check through a real table, where column types could change the kind of a value,
    // for example an integer coming back for a real.
    const RetraitBon back = RetraitBon::fromMap(test::sqliteRoundTrip(b.toMap()));
    EXPECT_EQ(back.toMap().dump(), row.dump());
    EXPECT_FALSE(back.pendingPaymentAmount);
    EXPECT_EQ(back.dateRetraitPrevue, DateTime::local(2025, 5, 5));
}

// The time of day is dropped on writing: 14:30 on 5 May is stored as "2025-05-05" and reads back
// as midnight. A voucher with no planned date keeps the key with a null value.
TEST(RetraitBon, PlannedDateIsStoredAsTheDateAlone) {
    RetraitBon b;
    b.dateRetraitPrevue = DateTime::local(2025, 5, 5, 14, 30);
    EXPECT_EQ(b.toMap()["date_retrait_prevue"], "2025-05-05");
    EXPECT_EQ(RetraitBon::fromMap(test::sqliteRoundTrip(b.toMap())).dateRetraitPrevue, DateTime::local(2025, 5, 5));
    b.dateRetraitPrevue.reset();
    EXPECT_TRUE(b.toMap()["date_retrait_prevue"].is_null());
}

TEST(RetraitBon, RowDefaults) {
    test::FixedClock clock(kNow);
    // An unreadable planned date is tolerated and becomes none, whereas an unreadable created_at
    // makes the row fail, as the next test shows. Here created_at is missing, so it takes the
    // fixed clock's time.
    const RetraitBon b = RetraitBon::fromMap(Json::parse(R"({"company_id":3,"date_retrait_prevue":"bientôt"})"));
    EXPECT_EQ(b.statut, "en_attente");
    EXPECT_FALSE(b.isAnnule());
    EXPECT_FALSE(b.isRetire());
    EXPECT_EQ(b.numeroBon, "");
    EXPECT_EQ(b.clientName, "");
    EXPECT_EQ(b.createdAt, kNow);
    EXPECT_FALSE(b.dateRetraitPrevue);
    EXPECT_EQ(b.total(), 0.0);
}

TEST(RetraitBon, RowFailsOnMissingCompanyAndWrongKinds) {
    // Except for the empty row, each entry keeps a company_id and changes one thing. Flags must be
    // integers, so both 1.0 and "0" fail. The planned date must be text here, although a server
    // payload may give it as the number 20250505.
    for (const char* row : {
             R"({})",
             R"({"company_id":"3"})",
             R"({"company_id":3,"paiement_effectue":1.0})",
             R"({"company_id":3,"a_rupture":"0"})",
             R"({"company_id":3,"client_name":4})",
             R"({"company_id":3,"date_retrait_prevue":20250505})",
             R"({"company_id":3,"created_at":"hier"})",
             R"({"company_id":3,"is_synced":"1"})",
         }) {
        SCOPED_TRACE(row);
        EXPECT_THROW(RetraitBon::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(RetraitBon, ServerVoucher) {
    test::FixedClock clock(kNow);
    // The payload mixes kinds on purpose: ids, flags and amounts arrive as text or reals, and
    // several fields compete for the same value. It also carries is_synced and pending_action,
    // which belong to the local side and must not be taken over.
    const RetraitBon b = RetraitBon::fromJson(Json::parse(R"({
        "id":40, "numero_bon":"BR-0040", "client_id":"14", "first_name":" Marie", "last_name":"Kabila ",
        "client_phone_actuel":"+243111", "client_phone":"+243000", "date_retrait_prevue":20250505,
        "paiement_effectue":"1", "montant_paye":"1000", "a_rupture":1.0, "company_id":"3", "created_by":null,
        "date_creation":"2024-05-30 08:00:00", "created_at":"2024-05-31T08:00:00.000", "is_synced":0,
        "pending_action":"create",
        "items":[{"name":"Pain","quantity":"2","unit_price":500,"total_price":1000},
                 {"product_name":null,"total_price":"250.5"}]})"));
    // The server's id becomes the sync id as text, and the local id stays empty.
    EXPECT_EQ(b.syncId, QStringLiteral("40"));
    EXPECT_FALSE(b.id);
    EXPECT_EQ(b.clientId, 14);
    // First and last name are joined and the outer spaces trimmed: " Marie" and "Kabila " give
    // "Marie Kabila".
    EXPECT_EQ(b.clientName, "Marie Kabila");
    // client_phone_actuel wins over client_phone when both are present.
    EXPECT_EQ(b.clientPhone, QStringLiteral("+243111"));
    EXPECT_EQ(b.dateRetraitPrevue, DateTime::local(2025, 5, 5));
    EXPECT_EQ(b.paiementEffectue, 1);
    EXPECT_EQ(b.aRupture, 1);
    EXPECT_EQ(b.companyId, 3);
    EXPECT_FALSE(b.createdBy);
    // date_creation wins over created_at, which is a day later in this payload.
    EXPECT_EQ(b.createdAt, DateTime::local(2024, 5, 30, 8, 0, 0));
    // A voucher read from the server counts as synced whatever the payload says; it sent 0.
    EXPECT_EQ(b.isSynced, 1);
    EXPECT_FALSE(b.pendingAction);
    ASSERT_EQ(b.items.size(), 2u);
    EXPECT_EQ(b.items[0].productName, "Pain");
    EXPECT_EQ(b.items[0].quantity, 2.0);
    // A null product name gets the default, while the first line was named through `name`, a
    // spelling that stored lines do not accept.
    EXPECT_EQ(b.items[1].productName, "Produit");
    // 1000 + 250.5, the second amount having arrived as text.
    EXPECT_EQ(b.total(), 1250.5);
}

TEST(RetraitBon, ServerCreationTimeAndNames) {
    test::FixedClock clock(kNow);
    // A null date_creation falls back to created_at, but an unreadable one does not: it goes
    // straight to the clock, even with a valid created_at beside it. A blank first_name counts as
    // no name, so client_name is used.
    const struct {
        const char* payload;
        DateTime createdAt;
        const char* clientName;
    } cases[] = {
        {R"({"date_creation":null,"created_at":"2024-05-31","client_name":12345})", DateTime::local(2024, 5, 31), "12345"},
        {R"({"date_creation":"n'importe","created_at":"2024-05-31"})", kNow, ""},
        {R"({"first_name":" ","client_name":"Paul"})", kNow, "Paul"},
        {R"({})", kNow, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const RetraitBon b = RetraitBon::fromJson(Json::parse(c.payload));
        EXPECT_EQ(b.createdAt, c.createdAt);
        EXPECT_EQ(b.clientName, QString::fromUtf8(c.clientName));
        EXPECT_TRUE(b.items.empty());
        EXPECT_FALSE(b.dateRetraitPrevue);
    }
    EXPECT_FALSE(RetraitBon::fromJson(Json::parse(R"({"date_retrait_prevue":"la semaine prochaine"})")).dateRetraitPrevue);
}

TEST(RetraitBon, ServerFailsOnBadLinesAndTextKinds) {
    // Bad lines throw here, where the same damage in a stored row would read as no lines. Text
    // fields refuse numbers and booleans, unlike client_name, which accepts 12345.
    for (const char* payload : {R"({"items":{"name":"Pain"}})", R"({"items":["Pain"]})", R"({"numero_bon":40})",
                                R"({"statut":1})", R"({"client_phone_actuel":243})", R"({"notes":[]})",
                                R"({"payment_method":true})", R"({"payment_currency":2})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(RetraitBon::fromJson(Json::parse(payload)), ConversionError);
    }
}

TEST(RetraitBon, StatusGettersAreExact) {
    // The comparison is case-sensitive, so "Annule" is neither cancelled nor withdrawn.
    const struct {
        const char* statut;
        bool annule, retire;
    } cases[] = {{"annule", true, false}, {"retire", false, true}, {"Annule", false, false}, {"pret", false, false}};
    for (const auto& c : cases) {
        RetraitBon b;
        b.statut = QString::fromUtf8(c.statut);
        EXPECT_EQ(b.isAnnule(), c.annule) << c.statut;
        EXPECT_EQ(b.isRetire(), c.retire) << c.statut;
    }
}
