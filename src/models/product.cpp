#include "models/product.h"

#include "core/fields.h"

#include <charconv>
#include <cmath>

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Product>& rowFields() {
    static const FieldTable<Product> table{
        col("id", &Product::id, asIs),
        col("name", &Product::name, withDefault("")),
        col("category_id", &Product::categoryId, asIs),
        col("price", &Product::price, numberToReal),
        col("stock", &Product::stock, numberToReal),
        col("min_stock_alert", &Product::minStockAlert, numberToRealOr(5)),
        col("description", &Product::description, asIs),
        col("created_at", &Product::createdAt, nowWhenAbsent),
        col("updated_at", &Product::updatedAt, nowWhenAbsent),
        col("currency_id", &Product::currencyId, withDefault<int64_t>(1)),
        col("company_id", &Product::companyId, withDefault<int64_t>(0)),
        col("purchase_price", &Product::purchasePrice, numberToReal),
        col("selling_price", &Product::sellingPrice, numberToReal),
        col("tva_rate", &Product::tvaRate, numberToReal),
        col("stock_value", &Product::stockValue, numberToReal),
        col("barcode", &Product::barcode, asIs),
        col("nature", &Product::nature, withDefault("product")),
        col("loyalty_points", &Product::loyaltyPoints, withDefault<int64_t>(0)),
        col("profit", &Product::profit, numberToReal),
        col("profit_margin", &Product::profitMargin, numberToReal),
        col("succursale_id", &Product::succursaleId, asIs),
        col("expiry_date", &Product::expiryDate, lenientDateTime, Write::DateOnly),
        col("is_synced", &Product::isSynced, withDefault<int64_t>(0)),
        col("sync_id", &Product::syncId, asIs),
        col("wholesale_price", &Product::wholesalePrice, numberToReal),
        col("emplacement", &Product::emplacement, asIs),
        col("image_url", &Product::imageUrl, asIs),
    };
    return table;
}

QString fixed(double v, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// Four decimals, the last rounded half away from zero. A double lies exactly halfway between two
// four-decimal values only when it is an odd multiple of 1/32; correct rounding would then go to even,
// so step one unit outward first.
QString fourDecimalsHalfAway(double v) {
    if (std::fmod(std::fabs(v) * 32, 2.0) == 1.0) v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);
    return fixed(v, 4);
}
} // namespace

Product Product::fromMap(const Json& map) {
    Product p{Unread{}};
    rowFields().read(map, p);
    return p;
}

const fields::FieldTable<Product>& Product::rowTable() { return rowFields(); }

Json Product::toMap() const { return rowFields().write(*this); }

Json Product::toJson() const {
    Json j = Json::object();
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
    if (!text.contains(QLatin1Char('.'))) return text; // not finite
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString Product::formattedPrice() const {
    return fixed(std::round(sellingPrice), 0) + (currencyId == 1 ? QStringLiteral(" $") : QStringLiteral(" FC"));
}

bool Product::isExpired() const { return expiryDate && *expiryDate < Clock::now(); }

bool Product::isExpiringSoon() const {
    if (!expiryDate) return false;
    constexpr int64_t kUsPerDay = 86400000000;
    const DateTime now = Clock::now();
    const int64_t days = (*expiryDate - now) / kUsPerDay; // truncates toward zero
    if (days > 30) return false;
    return !(*expiryDate < now);
}

} // namespace kesoru
