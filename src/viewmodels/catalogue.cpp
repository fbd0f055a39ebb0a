/*
 * Turns product records into the texts and flags that the catalogue screens show, and turns the
 * product form's text back into a product to save. Most functions depend only on their arguments;
 * resetCatalogue, companyBarcodes and loadStockAlerts also read the session or the local database.
 * An edit goes from ProductForm::fromProduct through validateProductForm to productFromForm, which
 * marks its result as not yet synced. The cards and the counter bar then show such a product as
 * pending.
 */
#include "viewmodels/catalogue.h"

#include "core/clock.h"
#include "core/http.h"
#include "core/log.h"
#include "core/random.h"
#include "providers/product_provider.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/sync_state.h"
#include "utils/money_format.h"

#include <algorithm>

namespace kesoru {

namespace {
// An absent text and an empty one count the same, so neither adds a tag or a part of the sub-line.
bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }
// Id 1 alone means dollars; every other id, unknown ones included, is labelled FC.
QString currencyLabel(int64_t currencyId) { return currencyId == 1 ? QStringLiteral("USD") : QStringLiteral("FC"); }
// Text made only of blanks becomes none, so an optional column is left absent instead of holding
// an empty string.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}
} // namespace

// ---- product cards --------------------------------------------------------------------------

ProductCardView productCardView(const Product& p) {
    ProductCardView v;
    v.name = p.name;
    v.nature = p.nature;
    v.pending = p.isSynced == 0;
    QStringList sub;
    if (hasText(p.barcode)) sub << *p.barcode;
    if (p.isConsommable()) sub << QStringLiteral("Consommable");
    v.subLine = sub.join(QStringLiteral(" · "));
    const QString currency = currencyLabel(p.currencyId);
    // Expiry is tested before "expiring soon", so a card carries at most one of these two tags.
    if (p.expiryDate) {
        if (p.isExpired()) v.tags.push_back({ProductTagKind::expired, QStringLiteral("Expiré")});
        else if (p.isExpiringSoon()) v.tags.push_back({ProductTagKind::expiringSoon, QStringLiteral("Expire bientôt")});
    }
    if (hasText(p.emplacement)) v.tags.push_back({ProductTagKind::location, *p.emplacement});
    if (p.wholesalePrice > 0)
        v.tags.push_back({ProductTagKind::wholesale,
                          QStringLiteral("Gros: ") + money::fixe(p.wholesalePrice, 0) + QLatin1Char(' ') + currency});
    if (p.tvaRate > 0) v.tags.push_back({ProductTagKind::tva, QStringLiteral("TVA ") + money::fixe(p.tvaRate, 0) + QLatin1Char('%')});
    v.price = money::fixe(p.sellingPrice, 0) + QLatin1Char(' ') + currency;
    v.dollars = p.currencyId == 1;
    // A service keeps no stock text and its level stays at the default, so it never shows as out
    // or low.
    if (p.nature != QStringLiteral("service")) {
        v.stock = QStringLiteral("Stock: ") + Product::formatQuantity(p.stock);
        // The test for out comes first: with an alert level of 5, a stock of 0 is out, 5 is low
        // and 5.5 is ok. With an alert level of 0 nothing is ever low.
        v.level = p.stock <= 0 ? StockLevel::out : p.stock <= p.minStockAlert ? StockLevel::low : StockLevel::ok;
    }
    return v;
}

// The total follows the search when there is one. The pending count is taken over the whole loaded
// list, so searching does not hide products that still wait to be pushed.
CatalogueCounter catalogueCounter(const ProductProvider& provider) {
    const auto& loaded = provider.products();
    const size_t n = provider.searchQuery().isEmpty() ? loaded.size() : provider.filteredProducts().size();
    const auto c = std::count_if(loaded.begin(), loaded.end(), [](const Product& p) { return p.isConsommable(); });
    const auto u = std::count_if(loaded.begin(), loaded.end(), [](const Product& p) { return p.isSynced == 0; });
    CatalogueCounter counter;
    counter.total = c == 0 ? QStringLiteral("Total: %1 produit(s)").arg(n)
                           : QStringLiteral("%1 produit(s) dont %2 consommable(s)").arg(n).arg(c);
    if (u > 0) counter.pending = QStringLiteral("%1 à synchroniser").arg(u);
    return counter;
}

// A single failure switches to the two-part text and sets the partial flag; otherwise only the
// number deleted is told.
DeletionSummary deletionSummary(int deleted, int failed) {
    if (failed > 0)
        return {QStringLiteral("✅ %1 supprimé(s), ❌ %2 déjà utilisé(s) dans une vente").arg(deleted).arg(failed), true};
    // The plural starts at 2, and the one argument fills both %2 marks: 2 gives "2 produits
    // supprimés", 1 gives "1 produit supprimé".
    const QString s = deleted >= 2 ? QStringLiteral("s") : QString();
    return {QStringLiteral("✅ %1 produit%2 supprimé%2").arg(deleted).arg(s), false};
}

// ---- maintenance ---------------------------------------------------------------------------

QCoro::Task<CatalogueReset> resetCatalogue(ProductProvider& provider, bool online) {
    const std::optional<int64_t> companyId = AuthService::sessionInfo().companyId;
    if (!companyId) co_return CatalogueReset::noCompany;
    // This test must stay ahead of the wipe: clearing the company's data first would drop local
    // changes the server has not received.
    if (SyncState(DatabaseService::instance()).hasUnpushedRows(*companyId)) {
        log(QStringLiteral("⚠️ Réinitialisation refusée: données non synchronisées"));
        co_return CatalogueReset::blocked;
    }
    CompanyStore(DatabaseService::instance()).clearCompanyData(*companyId);
    if (online) {
        auto pull = provider.syncFromWeb();
        co_await pull;
        co_return CatalogueReset::doneOnline;
    }
    // The provider still holds the old products in memory, so its list is read again from the
    // emptied database.
    auto reload = provider.reloadProducts();
    co_await reload;
    co_return CatalogueReset::doneOffline;
}

QString resetMessage(CatalogueReset outcome) {
    switch (outcome) {
    case CatalogueReset::noCompany: return {};
    case CatalogueReset::blocked:
        return QStringLiteral("⚠️ Réinitialisation impossible : des données ne sont pas encore synchronisées");
    case CatalogueReset::doneOnline: return QStringLiteral("✅ Réinitialisation et synchronisation complète");
    case CatalogueReset::doneOffline: return QStringLiteral("✅ Réinitialisation terminée (hors ligne)");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new outcome is added.
    return {};
}

QString duplicatesMessage(int deleted) {
    if (deleted <= 0) return QStringLiteral("✅ Aucun doublon trouvé");
    return QStringLiteral("✅ %1 doublons supprimés").arg(deleted);
}

// ---- product form --------------------------------------------------------------------------

QString decimalText(double value) { return http::formatReal(value); }

// None tells "not a number" apart from a typed 0, and leaves the choice of a fallback to the
// caller.
std::optional<double> readNumber(const QString& text) { return money::lireMontant(text); }

ProductForm ProductForm::fromProduct(const Product& p) {
    ProductForm f;
    f.id = p.id;
    f.syncId = p.syncId;
    f.companyId = p.companyId;
    f.imageUrl = p.imageUrl;
    f.name = p.name;
    f.barcode = p.barcode.value_or(QString());
    f.purchasePrice = decimalText(p.purchasePrice);
    f.sellingPrice = decimalText(p.sellingPrice);
    f.wholesalePrice = decimalText(p.wholesalePrice);
    f.emplacement = p.emplacement.value_or(QString());
    f.stock = Product::formatQuantity(p.stock);
    f.minStock = Product::formatQuantity(p.minStockAlert);
    f.tva = decimalText(p.tvaRate);
    f.description = p.description.value_or(QString());
    f.nature = p.nature;
    f.categoryId = p.categoryId;
    f.expiryDate = p.expiryDate;
    f.currencyId = p.currencyId;
    // Keeps the untouched product beside the editable texts, as the base against which changes are
    // found.
    f.opened = p;
    return f;
}

// Each key is a column name; an empty result means that no field was refused.
FormErrors validateProductForm(const ProductForm& form) {
    FormErrors errors;
    if (form.name.trimmed().isEmpty()) errors[QStringLiteral("name")] = QStringLiteral("Champ requis");
    if (form.sellingPrice.isEmpty()) errors[QStringLiteral("selling_price")] = QStringLiteral("Champ requis");
    return errors;
}

Product productFromForm(const ProductForm& form, int64_t companyId, int64_t succursaleId, const DateTime& now) {
    Product p;
    p.id = form.id;
    p.name = form.name.trimmed();
    p.categoryId = form.categoryId;
    // Amounts and the tax rate fall back to 0 when their text is empty or does not read as a
    // number.
    p.sellingPrice = readNumber(form.sellingPrice).value_or(0);
    p.price = p.sellingPrice;
    p.purchasePrice = readNumber(form.purchasePrice).value_or(0);
    p.wholesalePrice = readNumber(form.wholesalePrice).value_or(0);
    p.tvaRate = readNumber(form.tva).value_or(0);
    // A service has neither stock nor alert level, whatever the hidden or leftover texts of those
    // fields say.
    const bool service = form.nature == QStringLiteral("service");
    p.stock = service ? 0 : readNumber(form.stock).value_or(0);
    // An unreadable alert level becomes 5, not 0, so a product saved without one still raises a
    // low stock alert.
    p.minStockAlert = service ? 0 : readNumber(form.minStock).value_or(5);
    p.profit = p.sellingPrice - p.purchasePrice;
    // The margin is a percentage of the purchase price: bought at 1000 and sold at 1500, the
    // profit is 500 and the margin 50. Without a purchase price it is 0, which avoids a division
    // by zero.
    p.profitMargin = p.purchasePrice > 0 ? p.profit / p.purchasePrice * 100 : 0;
    p.stockValue = 0;
    p.loyaltyPoints = 0;
    p.currencyId = form.currencyId;
    p.companyId = companyId;
    p.succursaleId = succursaleId;
    // Unlike the description and the location, an empty barcode stays an empty string here.
    p.barcode = form.barcode.trimmed();
    p.nature = form.nature;
    p.expiryDate = form.expiryDate;
    p.description = trimmedOrNone(form.description);
    p.emplacement = trimmedOrNone(form.emplacement);
    p.createdAt = now;
    p.updatedAt = now;
    p.isSynced = 0;
    return p;
}

// Draws whole codes until one is free, so it ends only if `taken` leaves some code unused. A code
// may begin with 0 and must therefore be kept as text.
QString generateLocalBarcode(const std::unordered_set<QString>& taken) {
    for (;;) {
        QString code;
        code.reserve(13);
        for (int i = 0; i < 13; ++i) code += QChar(u'0' + int(Random::nextBelow(10)));
        if (!taken.count(code)) return code;
    }
}

// No branch filter is passed, so a code used in another branch counts as taken too.
std::unordered_set<QString> companyBarcodes(int64_t companyId) {
    std::unordered_set<QString> out;
    for (const Product& p : CatalogueStore(DatabaseService::instance()).getAllProducts(companyId))
        if (p.barcode) out.insert(*p.barcode);
    return out;
}

QString productSavedMessage(bool edit, bool synced) {
    const QString head = edit ? QStringLiteral("✅ Produit modifié ") : QStringLiteral("✅ Produit ajouté ");
    return head + (synced ? QStringLiteral("et synchronisé") : QStringLiteral("(sera synchronisé dès le retour de connexion)"));
}

// ---- stock alerts --------------------------------------------------------------------------

StockAlerts stockAlerts(const std::vector<Product>& products) {
    StockAlerts a;
    for (const Product& p : products) {
        // Services are left out of both lists, even if they carry an expiry date.
        if (p.nature == QStringLiteral("service")) continue;
        if (p.stock <= p.minStockAlert) a.lowStock.push_back(p);
        // One product may enter both lists. The test for a date also protects the sort below,
        // which dereferences expiryDate without checking it.
        if (p.expiryDate && (p.isExpired() || p.isExpiringSoon())) a.expiring.push_back(p);
    }
    // The sort is stable, so products with equal stock keep the order in which they came.
    std::stable_sort(a.lowStock.begin(), a.lowStock.end(), [](const Product& x, const Product& y) { return x.stock < y.stock; });
    std::stable_sort(a.expiring.begin(), a.expiring.end(),
                     [](const Product& x, const Product& y) { return *x.expiryDate < *y.expiryDate; });
    return a;
}

StockAlerts loadStockAlerts() {
    const SessionInfo session = AuthService::sessionInfo();
    // Without a company in the session there is nothing to read, and both lists come back empty.
    if (!session.companyId) return {};
    ProductFilter filter;
    filter.succursaleId = session.succursaleId;
    return stockAlerts(CatalogueStore(DatabaseService::instance()).getAllProducts(*session.companyId, filter));
}

QString lowStockText(const Product& p) {
    if (p.stock <= 0) return QStringLiteral("Rupture");
    // The plural starts strictly above 1, so 0.5 and 1 take "restant" while 1.5 takes "restants".
    return Product::formatQuantity(p.stock) + QStringLiteral(" restant") + (p.stock > 1 ? QStringLiteral("s") : QString());
}

QString shortDate(const DateTime& d) { return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()); }

} // namespace kesoru
