/*
 * Checks how a sale and its lines convert between memory and two outside shapes: the local table
 * row, through fromMap and toMap, and the server's JSON, through fromJson and toJson. Row reading
 * is strict about kinds apart from a few fields, while server reading turns unusable numbers into
 * zero or nothing and fails on wrong text, dates or lists of lines. Results are often compared as
 * dumped text, because an integer 0 and a double 0.0 compare equal as JSON values but print
 * differently. The failure tests share expectFailureOn, which checks the key that a
 * ConversionError names.
 */
#include "models/vente.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

// A full `ventes` row in column order, every kind as the table stores it.
constexpr const char* kSaleRow = R"({"id":12,"numero_vente":"VENTE202405010003","client_id":null,
    "date_vente":"2024-05-01T14:03:07.120045","total_ht":2000.0,"remise_type":"fixed","remise_value":100.0,
    "remise_montant":100.0,"total_apres_remise":1900.0,"tva":304.0,"total_ttc":2204.0,"payment_method":"mpesa",
    "payment_currency":"USD","payment_status":"partial","montant_paye":1000.0,"monnaie":0.0,"montant_du":1204.0,
    "statut":"completed","notes":null,"created_by":3,"company_id":7,"benefice_total":600.0,"cancelled":1,
    "succursale_id":2,"fidelite_points_used":0,"fidelite_points_earned":4,"fidelite_discount":0.0,
    "fidelite_points_balance":null,"created_at":"2024-05-01T14:03:07.000","is_synced":0,"sync_id":null,
    "conflict_reason":"Stock insuffisant"})";

// The amounts agree with one another: 2.5 × 800 is 2000, 16 % of that is 320, and the two make
// 2320; the profit is 2.5 × (800 − 500) = 750. The dollar price is 2/7 written to full double
// precision, so a round trip that drops digits is caught.
constexpr const char* kLineRow = R"({"id":5,"vente_id":12,"product_id":4,"quantity":2.5,"unit_price":800.0,
    "total_price":2320.0,"purchase_price":500.0,"benefice":750.0,"unit_price_usd":0.2857142857142857,
    "tva_amount":320.0,"tva_rate":16.0,"product_name":null})";

// Parsing and dumping the expected literal removes its line breaks and spacing, so it can be
// compared as text with a converted object's dump.
std::string dumped(const char* jsonText) { return Json::parse(jsonText).dump(); }

// Passes only when convert throws a ConversionError naming the given key. A convert that returns
// is recorded as a failure, and an exception of another type is not caught here, so it reaches
// GoogleTest and fails the test as well.
template <class F>
void expectFailureOn(const char* key, F&& convert) {
    try {
        convert();
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.key(), key);
    }
}

} // namespace

TEST(Vente, RowReadsAndWritesEveryColumnInOrder) {
    // The two dates differ in precision, six fraction digits in date_vente and three in
    // created_at, and the text comparison below requires each to be written back as it was read.
    const Json row = Json::parse(kSaleRow);
    const Vente v = Vente::fromMap(row);
    EXPECT_TRUE(v.cancelled);
    // A table row holds no lines, so details stays unset, which is different from an empty list.
    EXPECT_FALSE(v.details);
    EXPECT_EQ(v.toMap().dump(), row.dump());
    EXPECT_EQ(v.toMap().size(), 32u);
}

// SQLite stores values by its own storage classes, so nulls, integers, reals and text must each
// come back as a kind that the strict row reader still accepts.
TEST(Vente, SurvivesARealSqliteTableAndJsonText) {
    const Vente v = Vente::fromMap(Json::parse(kSaleRow));
    const Json stored = test::sqliteRoundTrip(v.toMap());
    EXPECT_TRUE(stored["notes"].is_null());
    EXPECT_EQ(Vente::fromMap(stored).toMap().dump(), v.toMap().dump());
    // The sales export writes the row as JSON text and reads it back.
    EXPECT_EQ(Vente::fromMap(Json::parse(v.toMap().dump())).toMap().dump(), v.toMap().dump());
}

TEST(Vente, RowDefaultsAndCancelledFlag) {
    // The closing brace is left off on purpose: each case's extra text either closes the object or
    // adds a cancelled field and then closes it.
    const char* base = R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1,"company_id":1)";
    // In a row, cancelled is true only for a number equal to 1: both 1 and 1.0 count, while a
    // missing field, null, 0 and the text "1" do not. The server reader differs and accepts the
    // text.
    struct Case {
        const char* extra;
        bool cancelled;
    } cases[] = {{"}", false}, {R"(,"cancelled":0})", false}, {R"(,"cancelled":null})", false},
                 {R"(,"cancelled":1})", true}, {R"(,"cancelled":1.0})", true}, {R"(,"cancelled":"1"})", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const Vente v = Vente::fromMap(Json::parse(std::string(base) + c.extra));
        EXPECT_EQ(v.cancelled, c.cancelled);
        // Whatever kind was read, the flag is written back as the integer 1 or 0, not as true,
        // false or 1.0.
        EXPECT_EQ(v.toMap()["cancelled"].dump(), c.cancelled ? "1" : "0");
        EXPECT_EQ(v.remiseType.toStdString(), "percentage");
        EXPECT_EQ(v.paymentMethod.toStdString(), "cash");
        EXPECT_EQ(v.paymentCurrency.toStdString(), "CDF");
        EXPECT_EQ(v.paymentStatus.toStdString(), "paid");
        EXPECT_EQ(v.statut.toStdString(), "completed");
        EXPECT_EQ(v.isSynced, 0);
        // A date without a time is read as midnight local time.
        EXPECT_EQ(v.dateVente, DateTime::local(2024, 5, 1));
    }
}

TEST(Vente, RowFailures) {
    // The first four rows each drop one required field. The others hold a value of the wrong kind:
    // an amount given as text is refused, and created_by refuses 1.0 although the cancelled flag
    // accepts it.
    struct Case {
        const char* row;
        const char* key;
    } cases[] = {
        {R"({"date_vente":"2024-05-01","created_by":1,"company_id":1})", "numero_vente"},
        {R"({"numero_vente":"V1","created_by":1,"company_id":1})", "date_vente"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","company_id":1})", "created_by"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1})", "company_id"},
        {R"({"numero_vente":"V1","date_vente":"01/05/2024","created_by":1,"company_id":1})", "date_vente"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1,"company_id":1,"created_at":"x"})",
         "created_at"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1,"company_id":1,"total_ttc":"2320"})",
         "total_ttc"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1.0,"company_id":1})", "created_by"},
        {R"({"numero_vente":"V1","date_vente":"2024-05-01","created_by":1,"company_id":1,"is_synced":"1"})",
         "is_synced"},
        {R"({"numero_vente":7,"date_vente":"2024-05-01","created_by":1,"company_id":1})", "numero_vente"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        expectFailureOn(c.key, [&] { Vente::fromMap(Json::parse(c.row)); });
    }
}

TEST(Vente, ServerSaleIsReadLeniently) {
    // The JSON below has neither date_vente nor created_at, so both take the current time; the
    // clock must be fixed before fromJson runs.
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 10, 30));
    const Vente v = Vente::fromJson(Json::parse(R"({"id":57,"numero_vente":"V-57","client_id":"9",
        "total_ht":"2000.5","tva":320,"total_ttc":null,"created_by":"3","company_id":7.9,"succursale_id":null,
        "fidelite_points_balance":"12","fidelite_points_used":"x","conflict_reason":"ignoré","notes":"à livrer"})"));
    EXPECT_EQ(v.id, 57);
    // The server's id fills two fields, the numeric id and, as text, the sync id.
    EXPECT_EQ(v.syncId->toStdString(), "57");
    EXPECT_EQ(v.clientId, 9);
    EXPECT_EQ(v.totalHt, 2000.5);
    EXPECT_EQ(v.tva, 320.0);
    EXPECT_EQ(v.totalTtc, 0.0);
    EXPECT_EQ(v.createdBy, 3);
    // A fractional number loses its fraction rather than being rounded: 7.9 gives 7.
    EXPECT_EQ(v.companyId, 7);
    EXPECT_FALSE(v.succursaleId);
    EXPECT_EQ(v.fidelitePointsBalance, 12);
    // Text that is not a number gives 0 for a plain count, while a null in an optional field such
    // as succursale_id leaves it unset.
    EXPECT_EQ(v.fidelitePointsUsed, 0);
    // The JSON carries a conflict_reason, but the server reader ignores it.
    EXPECT_FALSE(v.conflictReason);
    EXPECT_EQ(v.notes->toStdString(), "à livrer");
    EXPECT_EQ(v.isSynced, 1);
    EXPECT_EQ(v.dateVente, DateTime::local(2024, 5, 1, 10, 30));
    EXPECT_EQ(v.createdAt, DateTime::local(2024, 5, 1, 10, 30));
    EXPECT_FALSE(v.details);
    EXPECT_TRUE(v.toJson()["details"].is_null());
}

TEST(Vente, ServerIdentifiersSyncStateAndCancellation) {
    // A non-null id supplies the sync id; otherwise sync_id does, and the numeric id stays unset.
    // The sale counts as synced unless the server says 0. For cancelled, "1" counts and 1.7 is cut
    // to 1, but the JSON boolean true is not read as a number and gives false.
    struct Case {
        const char* json;
        std::optional<int64_t> id;
        std::optional<std::string> syncId;
        int64_t isSynced;
        bool cancelled;
    } cases[] = {
        {R"({"id":57})", 57, "57", 1, false},
        {R"({"id":"57"})", 57, "57", 1, false},
        {R"({"sync_id":"88"})", std::nullopt, "88", 1, false},
        {R"({"id":null,"sync_id":"88"})", std::nullopt, "88", 1, false},
        {R"({})", std::nullopt, std::nullopt, 1, false},
        {R"({"is_synced":"0"})", std::nullopt, std::nullopt, 0, false},
        {R"({"is_synced":0})", std::nullopt, std::nullopt, 0, false},
        {R"({"cancelled":"1"})", std::nullopt, std::nullopt, 1, true},
        {R"({"cancelled":1.7})", std::nullopt, std::nullopt, 1, true},
        {R"({"cancelled":true})", std::nullopt, std::nullopt, 1, false},
        {R"({"cancelled":"0"})", std::nullopt, std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Vente v = Vente::fromJson(Json::parse(c.json));
        EXPECT_EQ(v.id, c.id);
        EXPECT_EQ(v.syncId ? std::optional(v.syncId->toStdString()) : std::nullopt, c.syncId);
        EXPECT_EQ(v.isSynced, c.isSynced);
        EXPECT_EQ(v.cancelled, c.cancelled);
    }
}

TEST(Vente, ServerSaleBringsItsLines) {
    const Vente v = Vente::fromJson(Json::parse(R"({"id":57,"details":[
        {"id":"1","vente_id":57,"product_id":"4","quantity":"2","unit_price":"1000","tva_amount":320,"tva_rate":16,
         "product_name":"Pain"},
        {"product_id":5}]})"));
    // The checks after this one dereference the list and index into it, so the test has to stop
    // here if the lines are missing.
    ASSERT_TRUE(v.details);
    ASSERT_EQ(v.details->size(), 2u);
    const VenteDetail& first = v.details->at(0);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.productId, 4);
    EXPECT_EQ(first.quantity, 2.0);
    EXPECT_EQ(first.unitPrice, 1000.0);
    EXPECT_EQ(first.tvaRate, 16.0);
    // The second line names only its product. Its amounts become 0.0, its id and name null, and
    // vente_id becomes the integer 0: the sale's own id, 57, is not copied into its lines.
    EXPECT_EQ(v.details->at(1).toMap().dump(),
              dumped(R"({"id":null,"vente_id":0,"product_id":5,"quantity":0.0,"unit_price":0.0,"total_price":0.0,
                 "purchase_price":0.0,"benefice":0.0,"unit_price_usd":0.0,"tva_amount":0.0,"tva_rate":0.0,
                 "product_name":null})"));

    // An empty list from the server stays a list and is written as [], while a missing one is
    // written as null.
    const Vente empty = Vente::fromJson(Json::parse(R"({"details":[]})"));
    ASSERT_TRUE(empty.details);
    EXPECT_TRUE(empty.details->empty());
    EXPECT_EQ(empty.toJson()["details"].dump(), "[]");
}

TEST(Vente, ServerFailures) {
    // Text fields accept only text, so a numeric sync_id fails although a numeric id is read. A
    // details value that is not a list, or an entry that is not an object, is reported under
    // details; a bad field inside a line is reported under that field's own key.
    struct Case {
        const char* json;
        const char* key;
    } cases[] = {
        {R"({"numero_vente":57})", "numero_vente"},
        {R"({"remise_type":1})", "remise_type"},
        {R"({"payment_method":true})", "payment_method"},
        {R"({"payment_currency":2})", "payment_currency"},
        {R"({"payment_status":0})", "payment_status"},
        {R"({"statut":[]})", "statut"},
        {R"({"notes":5})", "notes"},
        {R"({"sync_id":88})", "sync_id"},
        {R"({"date_vente":"01/05/2024"})", "date_vente"},
        {R"({"created_at":20240501})", "created_at"},
        {R"({"details":{}})", "details"},
        {R"({"details":[5]})", "details"},
        {R"({"details":[{"product_name":3}]})", "product_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        expectFailureOn(c.key, [&] { Vente::fromJson(Json::parse(c.json)); });
    }
}

TEST(Vente, JsonFormCarriesTheLinesAndNoLocalBookkeeping) {
    Vente v = Vente::fromMap(Json::parse(kSaleRow));
    // The row reader leaves details unset, so the line is attached by hand before the JSON form is
    // written.
    v.details = std::vector{VenteDetail::fromMap(Json::parse(kLineRow))};
    EXPECT_EQ(v.toJson().dump(),
              dumped(R"({"id":12,"numero_vente":"VENTE202405010003","client_id":null,
        "date_vente":"2024-05-01T14:03:07.120045","total_ht":2000.0,"remise_type":"fixed","remise_value":100.0,
        "remise_montant":100.0,"total_apres_remise":1900.0,"tva":304.0,"total_ttc":2204.0,"payment_method":"mpesa",
        "payment_currency":"USD","payment_status":"partial","montant_paye":1000.0,"monnaie":0.0,"montant_du":1204.0,
        "statut":"completed","notes":null,"created_by":3,"company_id":7,"benefice_total":600.0,"succursale_id":2,
        "fidelite_points_used":0,"fidelite_points_earned":4,"fidelite_discount":0.0,"fidelite_points_balance":null,
        "details":[{"id":5,"vente_id":12,"product_id":4,"quantity":2.5,"unit_price":800.0,"total_price":2320.0,
        "purchase_price":500.0,"benefice":750.0,"unit_price_usd":0.2857142857142857,"tva_amount":320.0,
        "tva_rate":16.0,"product_name":null}]})"));
    // The row's 32 columns lose cancelled, created_at, is_synced, sync_id and conflict_reason and
    // gain details: 32 − 5 + 1 = 28.
    EXPECT_EQ(v.toJson().size(), 28u);
}

TEST(Vente, HasConflict) {
    Vente v;
    EXPECT_FALSE(v.hasConflict());
    // The reason is now set but holds an empty string, which does not count as a conflict; only a
    // reason with text does.
    v.conflictReason = QString();
    EXPECT_FALSE(v.hasConflict());
    v.conflictReason = QStringLiteral("Stock insuffisant");
    EXPECT_TRUE(v.hasConflict());
}

TEST(Vente, BuiltInCodeDefaults) {
    // createdAt is taken from the clock when the sale is constructed, so the fixed clock has to
    // come first.
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 10, 30));
    const Vente v;
    EXPECT_FALSE(v.cancelled);
    EXPECT_EQ(v.fidelitePointsUsed, 0);
    EXPECT_EQ(v.fidelitePointsEarned, 0);
    EXPECT_EQ(v.fideliteDiscount, 0.0);
    // A sale built in code starts unsynced, whereas one read from the server starts at 1.
    EXPECT_EQ(v.isSynced, 0);
    EXPECT_EQ(v.createdAt, DateTime::local(2024, 5, 1, 10, 30));
}

TEST(VenteDetail, RowRoundTripsThroughSqliteAndJsonText) {
    const Json row = Json::parse(kLineRow);
    const VenteDetail d = VenteDetail::fromMap(row);
    EXPECT_EQ(d.toMap().dump(), row.dump());
    // A line has the same fields in both forms, unlike a sale, whose JSON leaves local columns
    // out.
    EXPECT_EQ(d.toJson().dump(), row.dump());
    EXPECT_EQ(VenteDetail::fromMap(test::sqliteRoundTrip(d.toMap())).toMap().dump(), row.dump());
    EXPECT_EQ(VenteDetail::fromMap(Json::parse(d.toMap().dump())).toMap().dump(), row.dump());
}

// Of the amounts tried here, only quantity accepts text in a row: "2.5" is read as 2.5 and "deux"
// as 0. An integer is accepted where a double is stored, so 800 gives 800.0, but ids given as text
// are refused.
TEST(VenteDetail, RowQuantityIsLenientOtherAmountsAreNot) {
    EXPECT_EQ(VenteDetail::fromMap(Json::parse(R"({"vente_id":1,"product_id":2,"quantity":"2.5"})")).quantity, 2.5);
    EXPECT_EQ(VenteDetail::fromMap(Json::parse(R"({"vente_id":1,"product_id":2,"quantity":"deux"})")).quantity, 0.0);
    EXPECT_EQ(VenteDetail::fromMap(Json::parse(R"({"vente_id":1,"product_id":2,"unit_price":800})")).unitPrice, 800.0);
    struct Case {
        const char* row;
        const char* key;
    } cases[] = {
        {R"({"vente_id":1,"product_id":2,"unit_price":"2.5"})", "unit_price"},
        {R"({"vente_id":1,"product_id":2,"tva_amount":"320"})", "tva_amount"},
        {R"({"product_id":2})", "vente_id"},
        {R"({"vente_id":1})", "product_id"},
        {R"({"vente_id":1,"product_id":"2"})", "product_id"},
        {R"({"vente_id":1,"product_id":2,"product_name":5})", "product_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        expectFailureOn(c.key, [&] { VenteDetail::fromMap(Json::parse(c.row)); });
    }
}

TEST(VenteDetail, ServerLineFailsOnlyOnANonTextName) {
    // Numbers of a wrong kind, here a boolean, a list, an object and unreadable text, become 0
    // instead of failing the line, so one bad number does not lose a whole sale. Numeric text such
    // as "16" is still read.
    const VenteDetail d = VenteDetail::fromJson(Json::parse(R"({"vente_id":true,"product_id":[1],"quantity":"x",
                                                                 "unit_price":{},"tva_rate":"16"})"));
    EXPECT_EQ(d.venteId, 0);
    EXPECT_EQ(d.productId, 0);
    EXPECT_EQ(d.quantity, 0.0);
    EXPECT_EQ(d.unitPrice, 0.0);
    EXPECT_EQ(d.tvaRate, 16.0);
    EXPECT_FALSE(d.id);
    expectFailureOn("product_name", [] { VenteDetail::fromJson(Json::parse(R"({"product_name":12})")); });
}
