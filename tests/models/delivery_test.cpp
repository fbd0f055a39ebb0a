/*
 * Checks deliveries and their lines as they pass between SQLite rows, server payloads and objects.
 * A delivery row carries no lines, so items stays empty after fromMap, while fromJson reads nested
 * lines along with the delivery. The row readers want real JSON numbers for prices and totals; the
 * server reader also takes numeric text. Server data comes out marked as synced, with pending
 * values cleared, and a wrong kind ends in ConversionError for both types.
 */
#include "models/delivery.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Clock value for the tests that expect a missing date to be filled with the current time.
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);

// Describes a confirmation that is still pending: 20000 less 10 percent is the 18000 in
// pending_confirm_amount_paid, while montant_paye and montant_du still show nothing paid. This way
// the pending columns and the settled ones hold different values, and swapping them would show.
const char* const kFullRow =
    R"({"id":3,"sync_id":"77","numero_livraison":"LIVX202406010002","client_id":14,"client_name":"Marie Kabila",)"
    R"("client_phone":null,"livreur_nom":"Patrick","date_livraison":"2024-06-01T08:30:00.000","total_ttc":20000.0,)"
    R"("statut":"pending","montant_paye":0.0,"monnaie":0.0,"payment_method":null,"payment_currency":"CDF",)"
    R"("confirmed_by":null,"date_confirmation":null,"created_by":2,"company_id":3,"is_synced":0,)"
    R"("pending_action":"confirm_payment","pending_confirm_payment_method":"cash","pending_confirm_amount_paid":18000.0,)"
    R"("pending_confirm_payment_status":"paid","pending_confirm_remise_type":"percentage",)"
    R"("pending_confirm_remise_value":10.0,"pending_settle_amount":null,"pending_settle_method":null,)"
    R"("created_at":"2024-06-01T08:30:00.000","remise_type":"percentage","remise_value":0.0,"remise_montant":0.0,)"
    R"("payment_status":"pending","montant_du":20000.0})";

// Leaves out the optional columns, so the defaults test sees every fallback and the failure test
// can add one bad value to a row that reads well.
const char* const kMinimalRow =
    R"({"numero_livraison":"LIVX202406010001","date_livraison":"2024-06-01T08:00:00.000","created_by":1,"company_id":3})";

// Parses base anew on each call, so a value set for one case does not reach the next. A nullptr
// argument becomes a JSON null under the key, which is not the same as removing the key.
Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(Delivery, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(kFullRow);
    const Delivery d = Delivery::fromMap(row);
    EXPECT_EQ(d.toMap().dump(), row.dump()); // the 33 columns, in order; no items
    EXPECT_FALSE(d.items);

    Delivery confirmed = d;
    // Microseconds must not be cut to milliseconds: 120045 has to come back as .120045, whereas
    // the zero fraction in the full row prints as .000.
    confirmed.dateConfirmation = DateTime::local(2024, 6, 2, 16, 45, 0, 120045);
    confirmed.confirmedBy = 5;
    const Delivery back = Delivery::fromMap(test::sqliteRoundTrip(confirmed.toMap()));
    EXPECT_EQ(back.toMap().dump(), confirmed.toMap().dump());
    EXPECT_EQ(back.toMap()["date_confirmation"], "2024-06-02T16:45:00.120045");
    // A null amount must stay absent after storage and not turn into 0.0, which would be an
    // amount.
    EXPECT_FALSE(back.pendingSettleAmount);
    EXPECT_EQ(back.pendingConfirmAmountPaid, 18000.0);
}

TEST(Delivery, RowDefaults) {
    test::FixedClock clock(kNow);
    const Delivery d = Delivery::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(d.statut, "pending");
    EXPECT_EQ(d.paymentCurrency, "CDF");
    EXPECT_EQ(d.remiseType, "percentage");
    EXPECT_EQ(d.paymentStatus, "pending");
    EXPECT_EQ(d.totalTtc, 0.0);
    EXPECT_FALSE(d.dateConfirmation);
    EXPECT_FALSE(d.pendingConfirmAmountPaid);
    EXPECT_EQ(d.createdAt, kNow);
    EXPECT_EQ(d.isSynced, 0);
    // Unreadable text leaves the delivery without a confirmation date, while a number under the
    // same key throws.
    EXPECT_FALSE(Delivery::fromMap(withKey(kMinimalRow, "date_confirmation", "pas une date")).dateConfirmation);
}

TEST(Delivery, RowAmountsMustBeNumbersUnlikeOrders) {
    // An integer is a valid amount, so the throws in the table come from the kind of value and not
    // from the column.
    ASSERT_NO_THROW(Delivery::fromMap(withKey(kMinimalRow, "total_ttc", 1500)));
    // Covers text and booleans as amounts, null in required keys, and ids or flags that are not
    // JSON integers: confirmed_by 5.0 fails although its value is whole.
    const std::pair<const char*, Json> cases[] = {
        {"total_ttc", "1500"},      {"montant_paye", "0"},        {"monnaie", true},
        {"remise_value", "10"},     {"remise_montant", "0.0"},    {"montant_du", "20000"},
        {"numero_livraison", nullptr}, {"date_livraison", nullptr}, {"date_livraison", "2024-06-01 8h"},
        {"created_by", "1"},        {"company_id", nullptr},      {"confirmed_by", 5.0},
        {"date_confirmation", 20240602}, {"livreur_nom", 3},      {"is_synced", 1.0},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(Delivery::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

TEST(Delivery, ServerDeliveryWithLines) {
    test::FixedClock clock(kNow);
    // Numbers and numeric text are mixed on purpose, since both must be accepted. The sync flag,
    // pending values and 2020 creation date are there to be overridden.
    const Delivery d = Delivery::fromJson(Json::parse(R"({
        "id":77, "first_name":"Marie", "client_name":"ignored", "client_phone":null, "client_phone_saved":"+243",
        "total_ttc":"20000", "statut":"confirmed", "confirmed_by":"5", "date_confirmation":"2024-06-02 16:45:00",
        "created_by":2, "company_id":"3", "remise_value":"10", "is_synced":0, "pending_action":"create",
        "pending_settle_amount":5, "created_at":"2020-01-01",
        "items":[{"id":4,"product_id":"61","product_name":"Ciment","quantity":"2","unit_price_original":10,
                  "unit_price_fc":28000,"total_price_fc":"56000","currency_code":"USD","item_type":"service"},
                 {"product_id":62,"quantity":1}]})"));
    EXPECT_EQ(d.syncId, QStringLiteral("77"));
    EXPECT_FALSE(d.id);
    // first_name wins over client_name, and client_phone_saved steps in because client_phone is
    // null.
    EXPECT_EQ(d.clientName, QStringLiteral("Marie"));
    EXPECT_EQ(d.clientPhone, QStringLiteral("+243"));
    EXPECT_EQ(d.dateLivraison, kNow);
    EXPECT_EQ(d.totalTtc, 20000.0);
    // The payload has no payment_status, so the value of statut is used.
    EXPECT_EQ(d.paymentStatus, "confirmed");
    EXPECT_TRUE(d.isConfirmed());
    EXPECT_EQ(d.confirmedBy, 5);
    EXPECT_EQ(d.dateConfirmation, DateTime::local(2024, 6, 2, 16, 45, 0));
    EXPECT_EQ(d.companyId, 3);
    EXPECT_EQ(d.remiseValue, 10.0);
    EXPECT_EQ(d.isSynced, 1);
    EXPECT_FALSE(d.pendingAction);
    EXPECT_FALSE(d.pendingSettleAmount);
    EXPECT_EQ(d.createdAt, kNow);
    ASSERT_TRUE(d.items);
    ASSERT_EQ(d.items->size(), 2u);
    const DeliveryItem& service = (*d.items)[0];
    EXPECT_EQ(service.id, 4);
    EXPECT_EQ(service.productId, 61);
    // The line keeps its own id from the payload, but no delivery_id was sent and none is filled
    // in from the parent.
    EXPECT_FALSE(service.deliveryId);
    EXPECT_EQ(service.quantity, 2.0);
    EXPECT_EQ(service.totalPriceFc, 56000.0);
    EXPECT_EQ(service.currencyCode, "USD");
    EXPECT_EQ(service.itemType, "service"); // a service line must not come back as stock
    const DeliveryItem& plain = (*d.items)[1];
    EXPECT_FALSE(plain.id);
    EXPECT_EQ(plain.itemType, "product");
    EXPECT_EQ(plain.currencyCode, "CDF");
}

TEST(Delivery, ServerPaymentStatusAndConfirmationDate) {
    // A payment_status that is set wins; when it is null or missing, statut is used, and then
    // pending. So null with a confirmed statut gives confirmed, and an empty payload gives
    // pending. For the date, unreadable text gives none, while a time ending in Z is accepted.
    const struct {
        const char* payload;
        const char* status;
        bool hasConfirmation;
    } cases[] = {
        {R"({"payment_status":"partial","statut":"confirmed"})", "partial", false},
        {R"({"payment_status":null,"statut":"confirmed"})", "confirmed", false},
        {R"({})", "pending", false},
        {R"({"date_confirmation":"hier soir"})", "pending", false},
        {R"({"date_confirmation":"2024-06-02T16:45:00Z"})", "pending", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const Delivery d = Delivery::fromJson(Json::parse(c.payload));
        EXPECT_EQ(d.paymentStatus, c.status);
        EXPECT_EQ(d.dateConfirmation.has_value(), c.hasConfirmation);
    }
    // Two empty names leave the client name absent instead of giving an empty string.
    EXPECT_FALSE(Delivery::fromJson(Json::parse(R"({"first_name":"","last_name":""})")).clientName);
}

TEST(Delivery, ServerFailsOnBadDatesTextKindsAndLines) {
    // Unlike the confirmation date, an unreadable date_livraison throws. One bad line is enough to
    // fail the whole delivery: items must be a list, each entry an object, and its text fields
    // real text.
    for (const char* payload : {
             R"({"date_livraison":"01/06/2024"})",
             R"({"date_confirmation":20240602})",
             R"({"livreur_nom":1})",
             R"({"payment_status":1})",
             R"({"payment_currency":false})",
             R"({"remise_type":0})",
             R"({"items":"[]"})",
             R"({"items":[[1]]})",
             R"({"items":[{"product_name":5}]})",
             R"({"items":[{"item_type":2}]})",
         }) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Delivery::fromJson(Json::parse(payload)), ConversionError);
    }
}

// Case and trailing spaces count, so "confirmed " is not confirmed.
TEST(Delivery, IsConfirmedIsExact) {
    const std::pair<const char*, bool> cases[] = {
        {"confirmed", true}, {"Confirmed", false}, {"confirmed ", false}, {"pending", false}};
    for (const auto& [statut, expected] : cases) {
        Delivery d;
        d.statut = QString::fromUtf8(statut);
        EXPECT_EQ(d.isConfirmed(), expected) << statut;
    }
}

TEST(DeliveryItem, RowSurvivesARealSqliteTableAndKeepsItsType) {
    const Json row = Json::parse(
        R"({"id":1,"delivery_id":3,"product_id":61,"product_name":"Coupe","quantity":2.0,"unit_price_original":5.0,)"
        R"("unit_price_fc":14000.0,"total_price_fc":28000.0,"currency_code":"USD","item_type":"service"})");
    const DeliveryItem item = DeliveryItem::fromMap(row);
    EXPECT_EQ(item.toMap().dump(), row.dump());
    EXPECT_EQ(DeliveryItem::fromMap(test::sqliteRoundTrip(item.toMap())).toMap().dump(), row.dump());

    // quantity may be text, but the prices may not. An integer price is accepted and written back
    // as a floating number, so 500 dumps as 500.0.
    const DeliveryItem bare = DeliveryItem::fromMap(Json::parse(R"({"quantity":"3","unit_price_fc":500})"));
    EXPECT_EQ(bare.quantity, 3.0);
    EXPECT_EQ(bare.itemType, "product");
    EXPECT_EQ(bare.currencyCode, "CDF");
    EXPECT_EQ(bare.toMap()["unit_price_fc"].dump(), "500.0");
}

TEST(DeliveryItem, RowFailsOnTextPricesAndNonIntegerIds) {
    // Ids must be JSON integers: 3.0 is refused like "1", even though it has no fraction.
    for (const char* row : {R"({"unit_price_original":"10"})", R"({"unit_price_fc":"500"})",
                            R"({"total_price_fc":true})", R"({"id":"1"})", R"({"delivery_id":3.0})",
                            R"({"product_id":"61"})", R"({"item_type":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(DeliveryItem::fromMap(Json::parse(row)), ConversionError);
    }
}
