/*
 * Keeps the lines of a cart in memory, with at most one per product id: additions look the product
 * up first and replace or grow its line. Products arrive as display maps or typed values, are
 * checked against the stock, then become lines carrying their own prices, currency and cap. Later
 * changes go by product id and rely on that stored cap, not on a fresh stock reading. The totals
 * are recomputed from the lines at each call, so nothing has to be refreshed after a change.
 */
#include "viewmodels/cart.h"

#include "core/stock_tolerance.h"
#include "utils/money_format.h"
#include "viewmodels/commandes_viewmodel.h"

#include <algorithm>

namespace kesoru {

using commandes::asId;
using commandes::asNum;
using commandes::asText;

CartLine* Cart::_find(int64_t productId) {
    for (CartLine& l : _lines)
        if (l.productId == productId) return &l;
    return nullptr;
}

const CartLine* Cart::_find(int64_t productId) const { return const_cast<Cart*>(this)->_find(productId); }

CartProduct CartProduct::fromMap(const Json& product) {
    // A missing key, or a product that is not an object, reads as a null value. A map without an
    // id thus ends with id 0, which add and set refuse.
    const auto value = [&](const char* key) { return product.is_object() && product.contains(key) ? product[key] : Json(); };
    CartProduct p;
    p.id = asId(value("id")).value_or(0);
    p.name = asText(value("name"));
    p.stock = asNum(value("stock"));
    p.priceFc = asNum(value("price_fc"));
    p.priceOriginal = asNum(value("price_original"));
    p.currency = asText(value("currency_code"));
    if (p.currency.isEmpty()) p.currency = QStringLiteral("CDF");
    p.nature = asText(value("nature"));
    if (p.nature.isEmpty()) p.nature = QStringLiteral("product");
    return p;
}

bool Cart::add(const Json& product) { return add(CartProduct::fromMap(product)); }

namespace {
CartLine lineOf(const CartProduct& p, double quantite, bool capped) {
    CartLine line;
    line.productId = p.id;
    line.name = p.name;
    line.priceFc = p.priceFc;
    line.priceOriginal = p.priceOriginal;
    line.currency = p.currency;
    // The cap is fixed when the line is built; plus and setQuantity later compare with it without
    // seeing the product again.
    line.cap = p.isService() || !capped ? Cart::kUncapped : p.stock;
    line.nature = p.nature;
    line.quantite = quantite;
    return line;
}
} // namespace

bool Cart::add(const CartProduct& product) {
    if (product.id <= 0) return false;
    if (!product.isService() && stockEpuise(product.stock)) return false;
    if (CartLine* existing = _find(product.id)) {
        // The stock tested is that of the product just passed in, for the quantity after the tap:
        // a line of 2 asks whether 3 are covered.
        if (!product.isService() && !stockSuffit(product.stock, existing->quantite + 1)) return false;
        existing->quantite += 1;
        return true;
    }
    _lines.push_back(lineOf(product, 1, true));
    return true;
}

bool Cart::set(const CartProduct& product, double quantite, bool capped) {
    // Written as a negation so that a NaN quantity is refused along with zero and negatives.
    if (product.id <= 0 || !(quantite > 0)) return false;
    if (capped && !product.isService() && !stockSuffit(product.stock, quantite)) return false;
    put(lineOf(product, quantite, capped));
    return true;
}

void Cart::put(CartLine line) {
    // Assigning over the existing line keeps its place in the order; a push would create a second
    // line for the same product.
    if (CartLine* existing = _find(line.productId)) *existing = std::move(line);
    else _lines.push_back(std::move(line));
}

bool Cart::plus(int64_t productId) {
    CartLine* l = _find(productId);
    if (!l) return false;
    if (l->isService()) {
        l->quantite += 1;
        return true;
    }
    if (l->quantite >= l->cap) return false;
    // The last step may be partial: with a cap of 2.5, a quantity of 2 becomes 2.5, not 3.
    l->quantite = std::min(l->quantite + 1, std::max(l->cap, l->quantite));
    return true;
}

void Cart::minus(int64_t productId) {
    CartLine* l = _find(productId);
    if (!l) return;
    // The test is on the quantity before the step: 2 becomes 1, and 1 removes the line.
    if (l->quantite > 1) l->quantite -= 1;
    else remove(productId);
}

void Cart::setQuantity(int64_t productId, double quantite) {
    if (CartLine* l = _find(productId)) l->quantite = l->isService() ? quantite : std::min(quantite, l->cap);
}

void Cart::remove(int64_t productId) {
    _lines.erase(std::remove_if(_lines.begin(), _lines.end(), [&](const CartLine& l) { return l.productId == productId; }),
                 _lines.end());
}

double Cart::total() const {
    double t = 0;
    for (const CartLine& l : _lines) t += l.totalFc();
    return t;
}

double Cart::totalOriginal() const {
    double t = 0;
    for (const CartLine& l : _lines) t += l.totalOriginal();
    return t;
}

std::optional<QString> Cart::devise() const {
    if (_lines.empty()) return std::nullopt;
    const QString first = _lines.front().currency;
    for (const CartLine& l : _lines)
        if (l.currency != first) return std::nullopt;
    return first;
}

QString Cart::totalLine() const {
    // Amounts of different currencies cannot be added, so a mixed cart falls back on the franc
    // prices. An empty cart has no shared currency either and shows a franc total of zero.
    const std::optional<QString> shared = devise();
    if (shared)
        return QStringLiteral("Total : ") + money::fixe(totalOriginal(), 0) + QLatin1Char(' ') +
               (*shared == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("FC"));
    return QStringLiteral("Total : ") + money::fixe(total(), 0) + QStringLiteral(" FC");
}

} // namespace kesoru
