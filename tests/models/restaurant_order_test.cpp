/*
 * Checks how RestaurantOrder::fromMap() reads an order with its nested lines, and how two helpers
 * derive the kitchen flag and the waiter's full name. Amounts, quantities, status and currency are
 * converted leniently, while ids, names and notes must have the right kind. A line that can't be
 * read makes the whole order fail instead of being skipped.
 */
#include "models/restaurant_order.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(RestaurantOrder, ReadsARowWithItsLines) {
    const RestaurantOrder o = RestaurantOrder::fromMap(Json::parse(R"({"id":4,"server_id":120,"table_id":7,
        "table_numero":"12","serveur_id":3,"client_name":"Aline","client_phone":null,"total_amount":"18500",
        "currency_code":"USD","status":"paid","kitchen_status":"servi","kitchen_status_updated_at":"2024-05-01 12:30:00",
        "created_at":"2024-05-01 12:00:00","paid_at":null,"company_id":1,"vente_id":55,"is_new_notification":"1",
        "serveur_prenom":"Jo","serveur_nom":"Kasongo","items":[
            {"id":9,"order_id":4,"product_id":11,"product_name":"Poulet braisé","quantity":2,"price":"1500",
             "notes":"Bien cuit","currency_code":"USD"},
            {"product_id":12,"product_name":"Fanta","quantity":1,"price":1000}]})"));
    EXPECT_EQ(o.serverId, 120);
    EXPECT_EQ(o.tableId, 7);
    EXPECT_EQ(o.totalAmount, 18500.0);
    EXPECT_EQ(o.currencyCode, QStringLiteral("USD"));
    EXPECT_EQ(o.kitchenStatusUpdatedAt, QStringLiteral("2024-05-01 12:30:00")); // kept as text
    EXPECT_EQ(o.isNewNotification, 1);
    EXPECT_EQ(o.serveurFullName(), QStringLiteral("Jo Kasongo"));
    // ASSERT ends the test if the count is wrong, since indexing past the end of a shorter list
    // would be undefined.
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_EQ(o.items[0].productName, QStringLiteral("Poulet braisé"));
    EXPECT_EQ(o.items[0].price, 1500.0);
    EXPECT_EQ(o.items[0].notes, QStringLiteral("Bien cuit"));
    EXPECT_EQ(o.items[1].productId, 12);
    // The second line names no currency and falls back to CDF, not to the USD of its order.
    EXPECT_EQ(o.items[1].currencyCode, QStringLiteral("CDF"));
}

// A number in status or currency_code is taken as its text, 1 becoming "1", where kitchen_status
// would throw. Missing and null both give the default, and items may be missing, null or empty
// with the same result.
TEST(RestaurantOrder, DefaultsAndTextForms) {
    struct Case {
        const char* row;
        const char* currency;
        const char* status;
    } cases[] = {{R"({})", "CDF", "pending"},
                 {R"({"currency_code":null,"status":null})", "CDF", "pending"},
                 {R"({"status":1,"currency_code":2})", "2", "1"},
                 {R"({"status":"cancelled","currency_code":"USD"})", "USD", "cancelled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const RestaurantOrder o = RestaurantOrder::fromMap(Json::parse(c.row));
        EXPECT_EQ(o.currencyCode, QString::fromUtf8(c.currency));
        EXPECT_EQ(o.status, QString::fromUtf8(c.status));
        EXPECT_TRUE(o.items.empty());
    }
    EXPECT_TRUE(RestaurantOrder::fromMap(Json::parse(R"({"items":null})")).items.empty());
    EXPECT_TRUE(RestaurantOrder::fromMap(Json::parse(R"({"items":[]})")).items.empty());
}

// A quantity is a whole number: the number 3.9 is cut to 3, but the text "2.5" is not whole-number
// text and gives 0, not 2. Unreadable price text gives 0.0.
TEST(RestaurantOrder, LineQuantityAndPriceAreLenient) {
    struct Case {
        const char* line;
        int64_t quantity;
        double price;
    } cases[] = {{R"({"quantity":"2","price":"1500"})", 2, 1500.0},
                 {R"({"quantity":"2.5","price":"abc"})", 0, 0.0},
                 {R"({"quantity":3.9,"price":2})", 3, 2.0},
                 {R"({})", 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RestaurantOrderItem i = RestaurantOrderItem::fromMap(Json::parse(c.line));
        EXPECT_EQ(i.quantity, c.quantity);
        EXPECT_EQ(i.price, c.price);
    }
}

// In the first two rows a valid line comes before the bad one, so a good start doesn't save the
// order. items must be a list: a lone object or the text "[]" throws, although null is accepted as
// empty.
TEST(RestaurantOrder, OneBadLineFailsTheWholeOrder) {
    for (const char* row : {R"({"items":[{"product_id":1},{"product_name":5}]})", R"({"items":[{"product_id":1},3]})",
                            R"({"items":{"product_id":1}})", R"({"items":"[]"})", R"({"server_id":"120"})",
                            R"({"table_numero":12})", R"({"kitchen_status":1})", R"({"created_at":1714560000})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(RestaurantOrder::fromMap(Json::parse(row)), ConversionError);
    }
    for (const char* line : {R"({"product_id":"11"})", R"({"notes":1})", R"({"product_name":false})"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(RestaurantOrderItem::fromMap(Json::parse(line)), ConversionError);
    }
}

// A missing status and an empty one both mean not sent. A single space counts as sent, so the text
// is not trimmed before the check.
TEST(RestaurantOrder, SentToKitchenAndWaiterName) {
    struct Case {
        std::optional<QString> kitchenStatus;
        bool sent;
    } cases[] = {{std::nullopt, false},
                 {QString(), false},
                 {QStringLiteral(" "), true},
                 {QStringLiteral("en_preparation"), true},
                 {QStringLiteral("pret_a_servir"), true},
                 {QStringLiteral("servi"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kitchenStatus.value_or(QStringLiteral("<none>")).toStdString());
        RestaurantOrder o;
        o.kitchenStatus = c.kitchenStatus;
        EXPECT_EQ(o.sentToKitchen(), c.sent);
    }

    // One order is reused through the steps, so serveurNom must be reset before the first name is
    // tried alone. A single name comes out without a stray space, and no name gives an empty
    // string.
    RestaurantOrder o;
    EXPECT_EQ(o.serveurFullName(), QString());
    o.serveurNom = QStringLiteral("Kasongo");
    EXPECT_EQ(o.serveurFullName(), QStringLiteral("Kasongo"));
    o.serveurNom.reset();
    o.serveurPrenom = QStringLiteral("Jo");
    EXPECT_EQ(o.serveurFullName(), QStringLiteral("Jo"));
}
