#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/product.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kesoru {

// The orders of the product lists; the index is the value.
enum class ProductSort { nameAsc, stockAsc, stockDesc, priceAsc, priceDesc };
QString toString(ProductSort sort);  // "ProductSort.nameAsc" …
QString sortLabel(ProductSort sort); // the sort menu's label: "Nom (A-Z)" …
void sortProducts(std::vector<Product>& products, ProductSort sort);
// Why a product named by a sale line, an unpushed stock movement or return line stays.
QString productInUseMessage();

// The window's shared list of the current company's products in the current branch. It loads
// from the local database, narrows by category and search, refreshes the local catalogue from
// the server's products endpoint, and carries out the catalogue's product writes. Listeners
// redraw on `changed`.
class ProductProvider : public QObject {
    Q_OBJECT
public:
    explicit ProductProvider(QObject* parent = nullptr);
    ~ProductProvider() override;

    // The window's instance, made on first use. Tests install a fresh one; null drops it.
    static ProductProvider& instance();
    static void setInstance(std::unique_ptr<ProductProvider> provider);

    // The period of the auto-sync; tests shorten it.
    static std::chrono::milliseconds autoSyncInterval();
    static void setAutoSyncInterval(std::chrono::milliseconds interval);
    static void resetAutoSyncInterval();

    const std::vector<Product>& products() const { return _products; }
    const std::vector<Product>& filteredProducts() const { return _filteredProducts; }
    bool isLoading() const { return _isLoading; }
    bool isSyncing() const { return _isSyncing; }
    // The last failure's text; empty when none.
    const QString& error() const { return _error; }
    const QString& searchQuery() const { return _searchQuery; }
    std::optional<int64_t> selectedCategoryId() const { return _selectedCategoryId; }
    std::optional<int64_t> companyId() const { return _companyId; }
    std::optional<int64_t> succursaleId() const { return _succursaleId; }
    ProductSort sortBy() const { return _sortBy; }
    bool isAutoSyncRunning() const;

    // Never throws: a failure is kept in error() and logged.
    void loadProducts();
    void setSortBy(ProductSort sort);
    void filterByCategory(std::optional<int64_t> categoryId);
    void search(const QString& text);

    // Never throws; failures land in error().
    QCoro::Task<void> syncFromWeb();
    void startAutoSync();
    void stopAutoSync();

    QCoro::Task<bool> addProduct(Product product);
    // Writes the columns `product` changes from `opened` (the copy its form opened), else from the
    // stored row: a stale copy never writes back stock or other columns the form left alone.
    QCoro::Task<bool> updateProduct(Product product, std::optional<Product> opened = std::nullopt);
    QCoro::Task<bool> deleteProduct(int64_t id);
    int cleanDuplicateProducts();

    void dispose();

    // Lenient readers of the server's fields.
    static double _toDouble(const Json& value);
    static int64_t _toInt(const Json& value);

signals:
    void changed();

private:
    std::vector<Product> _queryProducts(bool logDuplicates) const;
    void _applyFilters();
    void _finishWrite(bool ok);
    void _autoSyncTick();
    QCoro::Task<void> _syncBody(QString token, int64_t companyId);
    QCoro::Task<ServiceResult> _deleteProductOnServer(Product product);
    void _setLoading(bool loading);

    std::vector<Product> _products;
    std::vector<Product> _filteredProducts;
    bool _isLoading = true;
    bool _isSyncing = false;
    QString _error;
    QString _searchQuery;
    std::optional<int64_t> _selectedCategoryId;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    ProductSort _sortBy = ProductSort::nameAsc;
    QTimer* _autoSyncTimer = nullptr;
};

} // namespace kesoru
