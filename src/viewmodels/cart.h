#pragma once

#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

// One product of a cart: prices in francs and in the product's own currency, and the most that
// may be taken (the stock listed; a service is not held to it).
struct CartLine {
    int64_t productId = 0;
    QString name;
    double priceFc = 0;
    double priceOriginal = 0;
    QString currency = QStringLiteral("CDF");
    double cap = 0;
    double quantite = 1;
    QString nature = QStringLiteral("product"); // a "service" line holds no stock: never capped

    bool isService() const { return nature == QLatin1String("service"); }

    double totalFc() const { return priceFc * quantite; }
    double totalOriginal() const { return priceOriginal * quantite; }
};

// A product as a picker lists it and a cart takes it: typed, read once from the store's row.
struct CartProduct {
    int64_t id = 0;
    QString name;
    double stock = 0;
    double priceFc = 0;
    double priceOriginal = 0;
    QString currency = QStringLiteral("CDF");
    QString nature = QStringLiteral("product");

    bool isService() const { return nature == QLatin1String("service"); }
    // From a product display map ("id", "name", "stock", "price_fc", "price_original", "currency_code", "nature").
    static CartProduct fromMap(const Json& product);
};

// A cart of the order and delivery forms: one line per product, in the order added; quantities
// never go above a line's cap. Fed with the product display maps of the list screens.
class Cart {
public:
    static constexpr double kUncapped = 999999;

    const std::vector<CartLine>& lines() const { return _lines; }
    bool isEmpty() const { return _lines.empty(); }
    int size() const { return int(_lines.size()); }
    bool contains(int64_t productId) const { return _find(productId) != nullptr; }
    const CartLine* line(int64_t productId) const { return _find(productId); }

    // A tap on a listed product: a new line of 1, or one more while the stock allows. False when
    // nothing changed (no id, out of stock, stock reached).
    bool add(const Json& product);
    bool add(const CartProduct& product);
    // A line of `quantite` (a new line, or the line's quantity replaced), within the stock when
    // `capped`. False when nothing changed.
    bool set(const CartProduct& product, double quantite, bool capped = true);
    // A line as given (an edited order's lines); replaces the product's line in place.
    void put(CartLine line);
    bool plus(int64_t productId);
    // Below 1 the line goes.
    void minus(int64_t productId);
    // The smaller of `quantite` and the cap.
    void setQuantity(int64_t productId, double quantite);
    void remove(int64_t productId);
    void clear() { _lines.clear(); }

    double total() const;         // francs
    double totalOriginal() const; // each line in its own currency, added up
    // The currency every line shares; none when empty or mixed.
    std::optional<QString> devise() const;
    // "Total : 20 $" with a shared currency, else the francs: whole numbers.
    QString totalLine() const;

private:
    CartLine* _find(int64_t productId);
    const CartLine* _find(int64_t productId) const;

    std::vector<CartLine> _lines;
};

} // namespace kesoru
