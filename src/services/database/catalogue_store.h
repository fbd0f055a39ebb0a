#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/category.h"
#include "models/product.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// A product's `category_id` holds the local id of its category when the product was made here, and
// the category's server id (its `sync_id`) when it came from the server. Both lead to the category:
// a local id first, else the category whose server id it is. Every read that groups or filters
// products by category goes through this rule.
// The SQL expression of the local category id of the product row `productAlias` (the id as stored when this till holds no such category).
std::string localCategoryIdSql(const std::string& productAlias);
// The same rule over categories already read.
std::optional<int64_t> localCategoryId(std::optional<int64_t> categoryId, const std::vector<Category>& categories);

// The optional filters of the product list.
struct ProductFilter {
    std::optional<int64_t> categoryId = {};   // applied when at least 1
    std::optional<QString> search = {};       // name or barcode LIKE %search%, applied when not empty
    std::optional<int64_t> succursaleId = {}; // applied when at least 1
    bool withCompanyWide = false;             // with a branch: products of no branch come too

    // What a branch offers: its own products and the company's of no branch, which every branch
    // sells and uses. No branch (or none above 0): every product.
    static ProductFilter offeredIn(std::optional<int64_t> succursaleId);
};

// Products, categories, stock movements and the stock-batch cache. Stock changes never touch a
// product's synchronisation state; every write that changes prices or stock recomputes the
// product's stock value, unit profit and margin.
class CatalogueStore {
public:
    explicit CatalogueStore(DatabaseService& service);
    CatalogueStore();

    using ProductQuery = ProductFilter;

    // --- Products
    std::vector<Product> getAllProducts(int64_t companyId, const ProductQuery& query = {}) const;
    // The company's products that hold one of these server ids or, with `withoutServerId`, none at
    // all (the rows a merge of the items of these ids may write), in getAllProducts's order.
    std::vector<Product> getProductsHoldingServerIds(int64_t companyId, const std::vector<QString>& serverIds,
                                                     bool withoutServerId = true) const;
    // The names of the company's products of these local ids, by id.
    std::unordered_map<int64_t, QString> getProductNames(int64_t companyId, const std::vector<int64_t>& ids) const;
    std::optional<Product> getProduct(int64_t id, int64_t companyId) const;
    std::optional<Product> getProductByBarcode(const QString& barcode, int64_t companyId) const;
    std::optional<Product> getProductByBarcodeAndSuccursale(const QString& barcode, int64_t companyId,
                                                            int64_t succursaleId) const;
    int64_t insertProduct(const Product& product) const;
    int updateProduct(const Product& product) const;
    // The given columns of the row map alone, then the figures derived from prices and stock; rows
    // changed.
    int updateProductColumns(int64_t id, int64_t companyId, const Json& columns) const;
    int deleteProduct(int64_t id, int64_t companyId) const;
    void updateProductStockValue(int64_t id) const;
    void updateProductStock(int64_t id, double stock) const;
    // stock - quantity in one statement, for a product that is not a service; no floor at 0.
    void removeSoldStock(int64_t id, double quantity) const;
    void increaseStock(int64_t id, double quantity) const;
    // False, writing nothing, when the product is unknown or the stock would fall below 0.
    bool decreaseStock(int64_t id, double quantity) const;
    int64_t getProductCountByCategory(int64_t categoryId, int64_t companyId) const;
    std::vector<Product> getUnsynchronizedProducts(int64_t companyId) const;
    void markProductAsSynced(int64_t id, const QString& serverId) const;

    // --- Categories
    std::vector<Category> getAllCategories(int64_t companyId) const;
    // Every category column and `product_count`, the company's products in it.
    std::vector<Json> getAllCategoriesWithCount(int64_t companyId) const;
    int64_t insertCategory(const Category& category) const;
    int updateCategory(const Category& category) const;
    int deleteCategory(int64_t id, int64_t companyId) const;
    std::vector<Category> getUnsynchronizedCategories(int64_t companyId) const;
    // Changes nothing when the row belongs to another company.
    void markCategoryAsSynced(int64_t id, int64_t companyId, const QString& serverId) const;

    // --- Stock movements (raw row maps) and batches
    int64_t insertStockMovement(const Json& row) const;
    // Newest first; without a start, the 500 newest.
    std::vector<Json> getStockMovements(int64_t companyId, std::optional<DateTime> dateDebut = {},
                                        std::optional<DateTime> dateFin = {}) const;
    // Oldest first, no limit.
    std::vector<Json> getStockMovementsForProduct(int64_t productId, int64_t companyId,
                                                  std::optional<DateTime> start = {},
                                                  std::optional<DateTime> end = {}) const;
    void deleteStockMovementsByReference(const QString& reference, int64_t companyId) const;
    std::vector<Json> getUnsyncedStockMovements(int64_t companyId) const;
    void markStockMovementSynced(int64_t id, const QString& serverId) const;
    std::vector<Json> getSyncedStockMovements(int64_t companyId) const;
    void updateStockMovement(int64_t id, const Json& row) const;
    // The whole cache replaced in one transaction; a failure keeps the previous batches.
    void replaceStockBatches(const std::vector<Json>& rows) const;

private:
    std::optional<Product> _getProductByIdLocal(int64_t id) const;

    DatabaseService& _service;
    FamilyStore _products;
    FamilyStore _categories;
    FamilyStore _movements;
    FamilyStore _batches;
};

} // namespace kesoru
