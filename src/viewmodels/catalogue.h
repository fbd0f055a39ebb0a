#pragma once

#include "core/date_time.h"
#include "models/product.h"
#include "viewmodels/form_errors.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kesoru {

class ProductProvider;

// ---- product cards --------------------------------------------------------------------------

enum class StockLevel { out, low, ok }; // red, orange, green
enum class ProductTagKind { expired, expiringSoon, location, wholesale, tva };

struct ProductTag {
    ProductTagKind kind;
    QString text;
};

// What one catalogue card shows, the same in the narrow and the wide form.
struct ProductCardView {
    QString name;
    QString nature;       // "product", "service", "consommable"
    bool pending = false; // not pushed yet
    QString subLine;      // barcode · "Consommable"; empty: no line
    std::vector<ProductTag> tags;
    QString price;        // "1235 FC", "5 USD"
    bool dollars = false;
    std::optional<QString> stock; // "Stock: 2.5"; none for a service
    StockLevel level = StockLevel::ok;
};

ProductCardView productCardView(const Product& product);

// The counter bar: the left text and, when some wait to be pushed, the orange right text.
struct CatalogueCounter {
    QString total;
    std::optional<QString> pending;
};
CatalogueCounter catalogueCounter(const ProductProvider& provider);

// "✅ 1 produit supprimé", "✅ 2 supprimé(s), ❌ 1 déjà utilisé(s) dans une vente" …
struct DeletionSummary {
    QString text;
    bool partial = false; // orange, else green
};
DeletionSummary deletionSummary(int deleted, int failed);

// ---- maintenance ---------------------------------------------------------------------------

enum class CatalogueReset { noCompany, blocked, doneOnline, doneOffline };

// Wipes the company's local commerce data, unless some row still waits to be pushed, then pulls
// the products again (online) or reloads the emptied list (offline).
QCoro::Task<CatalogueReset> resetCatalogue(ProductProvider& provider, bool online);
QString resetMessage(CatalogueReset outcome); // empty for noCompany
QString duplicatesMessage(int deleted);

// ---- product form --------------------------------------------------------------------------

// The form's values as the user sees them.
struct ProductForm {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<int64_t> companyId;
    std::optional<QString> imageUrl;
    QString name, barcode, purchasePrice, sellingPrice, wholesalePrice, emplacement, stock, minStock, tva,
        description;
    QString nature = QStringLiteral("product");
    std::optional<int64_t> categoryId;
    std::optional<DateTime> expiryDate;
    int64_t currencyId = 2;
    // The product as the form opened it: a save writes only what the form changed from it.
    std::optional<Product> opened;

    static ProductForm fromProduct(const Product& product);
    bool isEdit() const { return id.has_value(); }
};

// A real written with at least one decimal: 1500 → "1500.0", 2.5 → "2.5".
QString decimalText(double value);
// A number field's text, "," read as the decimal point; none when it does not read.
std::optional<double> readNumber(const QString& text);

// Column → message: "name" and "selling_price" must hold something other than blanks.
FormErrors validateProductForm(const ProductForm& form);

// The whole record the form saves (before the barcode is drawn when it is empty).
Product productFromForm(const ProductForm& form, int64_t companyId, int64_t succursaleId, const DateTime& now);

// 13 random digits that none of `taken` is.
QString generateLocalBarcode(const std::unordered_set<QString>& taken);
// Every barcode of the company's products, every branch.
std::unordered_set<QString> companyBarcodes(int64_t companyId);

// "✅ Produit ajouté et synchronisé", or the offline text.
QString productSavedMessage(bool edit, bool synced);

// ---- stock alerts --------------------------------------------------------------------------

struct StockAlerts {
    std::vector<Product> lowStock; // stock ascending
    std::vector<Product> expiring; // expiry date ascending
};
StockAlerts stockAlerts(const std::vector<Product>& products);
// The branch's whole list, whatever the catalogue's search or category.
StockAlerts loadStockAlerts();
// "Rupture", "1 restant", "1.5 restants".
QString lowStockText(const Product& product);
// "5/3/2025".
QString shortDate(const DateTime& date);

} // namespace kesoru
