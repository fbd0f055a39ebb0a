/*
 * Carries a product between its stored row, the record's declaration and a JSON body, and derives
 * its display text and expiry state. One declaration, built on first use, serves fromMap, toMap,
 * rowTable and declared, so reading and writing a row cannot drift apart. toJson stands outside it
 * and names its keys by hand, so a new column must be added there separately. The remaining
 * methods only compute from the members, the expiry tests also reading Clock::now().
 */
#include "models/product.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

#include <charconv>
#include <cmath>

namespace kesoru {
using namespace fields;

namespace {
using R = Product;

const RecordDeclaration<R>& declaration() {
    // The push places run from 1 to 17 without a gap or a repeat and do not follow the column
    // order: selling_price is 4 though it is declared after stock, which is 8. A new pushed column
    // needs a place of its own.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        // The push sends the reals as decimal text, in the body's order (the place given).
        // Known by its barcode, else by its name and price beside an empty barcode (a record with
        // one is another's); the server may write the price only as "selling_price".
        column("name", &R::name, withDefault("")).pushed(1).key({.kind = Key::Text, .set = 1, .place = 1}),
        column("category_id", &R::categoryId, asIs).pushed(2),
        column("price", &R::price, numberToReal)
            .pushedAs(decimalText, 3)
            .key({.kind = Key::Money, .set = 1, .place = 2, .otherwise = "selling_price"}),
        column("stock", &R::stock, numberToReal).pushedAs(decimalText, 8),
        column("min_stock_alert", &R::minStockAlert, numberToRealOr(5)).pushedAs(decimalText, 9),
        column("description", &R::description, asIs).pushed(16),
        column("created_at", &R::createdAt, nowWhenAbsent),
        column("updated_at", &R::updatedAt, nowWhenAbsent),
        column("currency_id", &R::currencyId, withDefault<int64_t>(1)).pushed(17),
        column("company_id", &R::companyId, withDefault<int64_t>(0)).role(Role::Scope).pushed(14),
        column("purchase_price", &R::purchasePrice, numberToReal).pushedAs(decimalText, 5),
        column("selling_price", &R::sellingPrice, numberToReal).pushedAs(decimalText, 4),
        column("tva_rate", &R::tvaRate, numberToReal).pushedAs(decimalText, 12),
        column("stock_value", &R::stockValue, numberToReal),
        column("barcode", &R::barcode, asIs).pushed(10).requiredKey(Key::Text).key({.kind = Key::Text, .set = 1}),
        column("nature", &R::nature, withDefault("product")).pushed(11),
        column("loyalty_points", &R::loyaltyPoints, withDefault<int64_t>(0)),
        column("profit", &R::profit, numberToReal),
        column("profit_margin", &R::profitMargin, numberToReal),
        column("succursale_id", &R::succursaleId, asIs).role(Role::Scope).pushed(15),
        column("expiry_date", &R::expiryDate, lenientDateTime, Write::DateOnly).pushed(13),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).role(Role::SyncState),
        column("sync_id", &R::syncId, asIs).role(Role::ServerId),
        column("wholesale_price", &R::wholesalePrice, numberToReal).pushedAs(decimalText, 6),
        column("emplacement", &R::emplacement, asIs).pushed(7),
        column("image_url", &R::imageUrl, asIs),
    };
    return declared;
}

// The largest double has 309 digits before the point, so with a sign, a point and four decimals
// the text takes at most 315 of the 400 characters. The result code is not looked at, so keep
// `decimals` small. Infinities and NaN come out as words without a point.
QString fixed(double v, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// Four decimals, the last rounded half away from zero. A double lies exactly halfway between two
// four-decimal values only when it is an odd multiple of 1/32; correct rounding would then go to even,
// so step one unit outward first.
QString fourDecimalsHalfAway(double v) {
    // 0.03125 * 32 is 1, so it moves up a hair and prints 0.0313 instead of 0.0312; -0.03125 gives
    // -0.0313. 0.0625 * 32 is 2, remainder 0, and it stays as it is. An infinity leaves a NaN
    // remainder, which fails the comparison.
    if (std::fmod(std::fabs(v) * 32, 2.0) == 1.0) v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);
    return fixed(v, 4);
}
} // namespace

const fields::RecordDeclaration<Product>& Product::declared() { return declaration(); }

Product Product::fromMap(const Json& map) {
    // With Unread, createdAt starts value-initialised and updatedAt copies it. Another member left
    // without a column would keep its initialiser from the struct.
    Product p{Unread{}};
    declaration().row().read(map, p);
    return p;
}

const fields::FieldTable<Product>& Product::rowTable() { return declaration().row(); }

Json Product::toMap() const { return declaration().row().write(*this); }

Json Product::toJson() const {
    Json j = Json::object();
    // The server's id wins when there is one, and local_id carries the local id beside it: with id
    // 12 and syncId "845", "id" comes from "845" and "local_id" from 12.
    j["id"] = syncId ? valueOf(syncId) : valueOf(id);
    j["local_id"] = valueOf(id);
    j["name"] = valueOf(name);
    j["category_id"] = valueOf(categoryId);
    j["price"] = valueOf(sellingPrice); // the server prices from the selling price alone
    j["selling_price"] = valueOf(sellingPrice);
    j["purchase_price"] = valueOf(purchasePrice);
    j["stock"] = valueOf(stock);
    j["min_stock_alert"] = valueOf(minStockAlert);
    j["barcode"] = valueOf(barcode);
    j["nature"] = valueOf(nature);
    j["tva_rate"] = valueOf(tvaRate);
    j["expiry_date"] = dateOnlyOf(expiryDate);
    j["company_id"] = valueOf(companyId);
    j["succursale_id"] = valueOf(succursaleId);
    j["description"] = valueOf(description);
    j["currency_id"] = valueOf(currencyId);
    j["wholesale_price"] = valueOf(wholesalePrice);
    j["emplacement"] = valueOf(emplacement);
    return j;
}

QString Product::formatQuantity(double quantity) {
    if (quantity == 0) return QStringLiteral("0"); // -0.0 too
    if (std::isfinite(quantity) && std::trunc(quantity) == quantity) return fixed(quantity, 0);
    QString text = fourDecimalsHalfAway(quantity);
    // The trimming below relies on a point being there: it stops the loop before the digits of the
    // whole part.
    if (!text.contains(QLatin1Char('.'))) return text; // not finite
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // 9.99999 rounds to "10.0000", is cut to "10." and ends as "10"; 2.5 goes from "2.5000" to
    // "2.5" and has no point to drop.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString Product::formattedPrice() const {
    // std::round takes halves away from zero, so 2.5 shows as 3, where fixed alone would round to
    // the even 2. Any currency id other than 1 is shown as FC.
    return fixed(std::round(sellingPrice), 0) + (currencyId == 1 ? QStringLiteral(" $") : QStringLiteral(" FC"));
}

// A product without an expiry date never expires, and one whose expiry equals the current instant
// has not expired yet.
bool Product::isExpired() const { return expiryDate && *expiryDate < Clock::now(); }

bool Product::isExpiringSoon() const {
    if (!expiryDate) return false;
    constexpr int64_t kUsPerDay = 86400000000;
    const DateTime now = Clock::now();
    // An expiry 30 days and 23 hours ahead gives 30 and still counts as soon; exactly 31 days
    // gives 31 and does not.
    const int64_t days = (*expiryDate - now) / kUsPerDay; // truncates toward zero
    if (days > 30) return false;
    // A date 12 hours past also truncates to 0 days and gets through the limit above, so expired
    // products have to be excluded here.
    return !(*expiryDate < now);
}

} // namespace kesoru
