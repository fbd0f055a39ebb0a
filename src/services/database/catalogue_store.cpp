/*
 * Reads and writes products, categories, stock movements and stock batches through four
 * FamilyStore members, one per table, and uses direct SQL where SQLite must compute a value from
 * the row itself. Writes of product columns run in a transaction that ends by recomputing the
 * derived figures, while stock writes set the stock and those figures in a single UPDATE. The rule
 * linking a product to its category exists twice, as an SQL expression and as a C++ function, and
 * a change to one must be made to the other. The calls that mark a row as synced record the server
 * id it received.
 */
#include "services/database/catalogue_store.h"

#include "core/clock.h"
#include "core/sqlite_helpers.h"
#include "core/stock_tolerance.h"
#include "services/database/database_service.h"

#include <sqlite3.h>

#include <algorithm>

namespace kesoru {

namespace {
// The figures kept from a product's prices and stock. SET expressions read the row as it was, so
// a statement that also writes the stock passes its new value as `stock`.
std::string derivedFigures(const std::string& stock) {
    // The argument is pasted into the SQL, so it must be a column, a placeholder or a
    // parenthesised expression, never user text. With a selling price of 150.0, a purchase price
    // of 100.0 and a stock of 4, the value is 600, the profit 50 and the margin 50 percent. A
    // purchase price of 0 or NULL gives a margin of 0.
    return "stock_value = selling_price * " + stock +
        ", profit = selling_price - purchase_price, "
        "profit_margin = CASE WHEN purchase_price > 0 THEN ((selling_price - purchase_price) / purchase_price) * 100 "
        "ELSE 0 END";
}

constexpr int64_t kJournalLimit = 500;

Json nowText() { return Clock::now().toIsoString(); }
} // namespace

ProductFilter ProductFilter::offeredIn(std::optional<int64_t> succursaleId) {
    ProductFilter f;
    if (succursaleId && *succursaleId > 0) f.succursaleId = succursaleId;
    // Has no effect when the branch was left out above, since getAllProducts reads it only while
    // adding the branch condition.
    f.withCompanyWide = true;
    return f;
}

// Three attempts in order. For a stored id of 12: category 12 of the product's company if there is
// one; else, say, category 3 whose sync_id is '12', the lowest local id winning among several;
// else 12 itself. A NULL category stays NULL. The alias is pasted into the text and must not be k,
// which the subqueries use for themselves.
std::string localCategoryIdSql(const std::string& productAlias) {
    const std::string id = productAlias + ".category_id";
    const std::string company = productAlias + ".company_id";
    // sync_id is text: compared with the integer column it is read as a number. A category this
    // till does not hold keeps the id as stored (so a filter by that id still finds it).
    return "COALESCE((SELECT k.id FROM categories k WHERE k.id = " + id + " AND k.company_id = " + company +
           "), (SELECT k.id FROM categories k WHERE k.sync_id = " + id + " AND k.company_id = " + company +
           " ORDER BY k.id LIMIT 1), " + id + ")";
}

// No company is compared here, unlike in the SQL form, so the list must hold the categories of the
// product's company alone.
std::optional<int64_t> localCategoryId(std::optional<int64_t> categoryId, const std::vector<Category>& categories) {
    if (!categoryId) return std::nullopt;
    std::optional<int64_t> byServerId;
    for (const Category& c : categories) {
        // A local id wins wherever it stands in the list, so a server id match is only remembered
        // and the loop goes on. For 12, a list with category 3 (server id 12) followed by category
        // 12 gives 12; without the latter it gives 3.
        if (c.id == categoryId) return c.id;
        if (!byServerId && c.syncId && c.syncId->toLongLong() == *categoryId && c.id) byServerId = c.id;
    }
    // As the SQL form reads it: a category this till does not hold keeps the id as stored.
    return byServerId ? byServerId : categoryId;
}

// The service is kept by reference and must outlive this store.
CatalogueStore::CatalogueStore(DatabaseService& service)
    : _service(service), _products(service, "products", SyncKind::StateFlag),
      _categories(service, "categories", SyncKind::StateFlag),
      _movements(service, "stock_movements", SyncKind::StateFlag),
      _batches(service, "stock_batches", SyncKind::StateFlag) {}

CatalogueStore::CatalogueStore() : CatalogueStore(DatabaseService::instance()) {}

// --- Products

std::vector<Product> CatalogueStore::getAllProducts(int64_t companyId, const ProductQuery& query) const {
    FamilyStore::Filter f{.orderBy = "name ASC"};
    // Joins conditions with AND and appends one value for each. A condition with two placeholders
    // needs its second value pushed by hand right after, before another condition is added.
    const auto add = [&](const char* condition, Json value) {
        if (!f.where.empty()) f.where += " AND ";
        f.where += condition;
        f.values.push_back(std::move(value));
    };
    // Compares the resolved category rather than the stored column, so products that carry the
    // category's server id are found by its local id too. It is static because the text is the
    // same for each call.
    static const std::string inCategory = localCategoryIdSql("products") + " = ?";
    if (query.categoryId && *query.categoryId >= 1) add(inCategory.c_str(), *query.categoryId);
    if (query.succursaleId && *query.succursaleId >= 1)
        add(query.withCompanyWide ? "(succursale_id = ? OR succursale_id IS NULL)" : "succursale_id = ?",
            *query.succursaleId);
    if (query.search && !query.search->isEmpty()) {
        const Json pattern = "%" + query.search->toStdString() + "%";
        add("(name LIKE ? OR barcode LIKE ?)", pattern);
        // The second placeholder of the condition above, for the barcode.
        f.values.push_back(pattern);
    }
    return _products.listAs<Product>(companyId, f);
}

std::vector<Product> CatalogueStore::getProductsHoldingServerIds(int64_t companyId,
                                                                const std::vector<QString>& serverIds,
                                                                bool withoutServerId) const {
    // The ids are kept as JSON strings so that json_each returns text, like the sync_id column
    // they are compared with. An empty list matches no id, which leaves only the products without
    // a server id, or none when those are not asked for.
    Json ids = Json::array();
    for (const QString& id : serverIds) ids.push_back(id.toStdString());
    // The ids travel as one bound JSON array: one statement whatever their number.
    return _products.listAs<Product>(
        companyId, {.where = withoutServerId ? "(sync_id IN (SELECT value FROM json_each(?)) OR sync_id IS NULL OR sync_id = '')"
                                             : "sync_id IN (SELECT value FROM json_each(?))",
                    .values = {ids.dump()},
                    .orderBy = "name ASC"});
}

std::unordered_map<int64_t, QString> CatalogueStore::getProductNames(int64_t companyId,
                                                                   const std::vector<int64_t>& ids) const {
    // An id that is unknown or belongs to another company has no entry, so callers must expect
    // gaps.
    std::unordered_map<int64_t, QString> out;
    if (ids.empty()) return out;
    // The ids travel as one bound JSON array: one statement whatever their number.
    auto stmt = _products.listStatement(
        companyId, {.where = "id IN (SELECT value FROM json_each(?))", .values = {Json(ids).dump()}}, {"id", "name"});
    while (stmt->step()) {
        sqlite3_stmt* row = stmt->handle();
        // The column numbers follow the list passed above: 0 is the id, 1 the name. The text is
        // fetched before its length, as SQLite asks, so that the byte count is that of the UTF-8
        // form. The pointer lasts only until the next step, hence the copy into a QString.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        out.emplace(sqlite3_column_int64(row, 0), QString::fromUtf8(text, sqlite3_column_bytes(row, 1)));
    }
    return out;
}

std::optional<Product> CatalogueStore::getProduct(int64_t id, int64_t companyId) const {
    return recordOf<Product>(_products.findById(id, companyId));
}

// Looks up by id without a company, for the stock methods, which receive no company either.
std::optional<Product> CatalogueStore::_getProductByIdLocal(int64_t id) const {
    return recordOf<Product>(_products.findById(id));
}

// No order is set, so when several branches share a barcode the caller cannot choose which product
// comes back; the form that takes a branch can.
std::optional<Product> CatalogueStore::getProductByBarcode(const QString& barcode, int64_t companyId) const {
    return recordOf<Product>(
        _products.findFirst({.where = "barcode = ? AND company_id = ?", .values = {barcode, companyId}}));
}

// The branch must match exactly: a product of no branch has a NULL succursale_id and is not found
// here.
std::optional<Product> CatalogueStore::getProductByBarcodeAndSuccursale(const QString& barcode, int64_t companyId,
                                                                        int64_t succursaleId) const {
    return recordOf<Product>(_products.findFirst({.where = "barcode = ? AND company_id = ? AND succursale_id = ?",
                                                  .values = {barcode, companyId, succursaleId}}));
}

int64_t CatalogueStore::insertProduct(const Product& product) const {
    return _service.runInTransaction([&] {
        const int64_t id = _products.insert(product.toMap());
        // Replaces the figures that came with the map by ones computed from the stored prices and
        // stock. The shared transaction keeps the row from being seen between the two writes.
        updateProductStockValue(id);
        return id;
    });
}

int CatalogueStore::updateProduct(const Product& product) const {
    // Without an id there is no row to update, and the caller sees 0 rows changed.
    if (!product.id) return 0;
    return _service.runInTransaction([&] {
        const int changed = _products.updateById(*product.id, product.toMap(), product.companyId);
        // Runs even when no row changed. It goes by id alone but computes from the row's own
        // columns, so a product of another company keeps its prices and stock.
        updateProductStockValue(*product.id);
        return changed;
    });
}

int CatalogueStore::updateProductColumns(int64_t id, int64_t companyId, const Json& columns) const {
    return _service.runInTransaction([&] {
        const int changed = _products.updateById(id, columns, companyId);
        // The map may hold a single price, so the figures are computed from the whole stored row
        // after the update, not from the map.
        updateProductStockValue(id);
        return changed;
    });
}

int CatalogueStore::deleteProduct(int64_t id, int64_t companyId) const { return _products.deleteById(id, companyId); }

void CatalogueStore::updateProductStockValue(int64_t id) const {
    sqlite::exec(_service.database(), "UPDATE products SET " + derivedFigures("stock") + " WHERE id = ?", {id});
}

// ?1 stands in the text both as the new stock and inside the figures, and is bound once. The stock
// is written as given, with no floor and no test for services.
void CatalogueStore::updateProductStock(int64_t id, double stock) const {
    // One statement: the stock and the figures derived from it are never seen apart.
    sqlite::exec(_service.database(), "UPDATE products SET stock = ?1, " + derivedFigures("?1") + " WHERE id = ?2",
                 {stock, id});
}

// Both SET expressions read the old row: with a stock of 10, a price of 20.0 and 3 sold, the stock
// becomes 7 and its value 140. The parentheses around the difference matter, as without them the
// value would be 20 * 10 - 3 = 197. Selling 12 from 10 leaves -2.
void CatalogueStore::removeSoldStock(int64_t id, double quantity) const {
    // Applied to the stock as it stands when the statement runs, so a change written since the
    // caller read the product is kept; services hold no stock.
    sqlite::exec(_service.database(),
                 "UPDATE products SET stock = stock - ?1, " + derivedFigures("(stock - ?1)") +
                     " WHERE id = ?2 AND (nature IS NULL OR nature != 'service')",
                 {quantity, id});
}

void CatalogueStore::increaseStock(int64_t id, double quantity) const {
    _service.runInTransaction([&] {
        // The read and the write share a transaction, so the quantity is added to the stock just
        // read. An unknown product is passed over without a word to the caller.
        if (const auto p = _getProductByIdLocal(id)) updateProductStock(id, p->stock + quantity);
    });
}

// The strict counterpart of removeSoldStock: it refuses when the stock is too small, and makes no
// exception for services. If the tolerance accepts taking 3 from 2.9999999, the stock is written
// as 0.
bool CatalogueStore::decreaseStock(int64_t id, double quantity) const {
    return _service.runInTransaction([&] {
        const auto p = _getProductByIdLocal(id);
        if (!p) return false;
        if (!stockSuffit(p->stock, quantity)) return false;
        // What the tolerance lets through leaves nothing, not a trace below zero.
        updateProductStock(id, std::max(0.0, p->stock - quantity));
        return true;
    });
}

int64_t CatalogueStore::getProductCountByCategory(int64_t categoryId, int64_t companyId) const {
    // The company is part of the condition because count() is given none apart. The values follow
    // the order of the text, category first, and the category is a local id, as the stored one is
    // resolved before the comparison.
    static const std::string where = localCategoryIdSql("products") + " = ? AND company_id = ?";
    return _products.count({.where = where, .values = {categoryId, companyId}});
}

std::vector<Product> CatalogueStore::getUnsynchronizedProducts(int64_t companyId) const {
    return recordsOf<Product>(_products.unsynced(companyId));
}

void CatalogueStore::markProductAsSynced(int64_t id, const QString& serverId) const {
    _products.markSynced(id, {.serverId = serverId});
}

// --- Categories

std::vector<Category> CatalogueStore::getAllCategories(int64_t companyId) const {
    return _categories.listAs<Category>(companyId, {.orderBy = "name ASC"});
}

// COUNT(x.cat) skips the NULL that the LEFT JOIN leaves for an empty category, giving 0 where
// COUNT(*) would give 1. A product without a category, or with one not found locally, joins no row
// and is counted nowhere.
std::vector<Json> CatalogueStore::getAllCategoriesWithCount(int64_t companyId) const {
    // Each product's category is found once, then counted per category.
    static const std::string sql = "WITH x AS MATERIALIZED (SELECT " + localCategoryIdSql("p") +
                                   " AS cat FROM products p WHERE p.company_id = ?) "
                                   "SELECT c.*, COUNT(x.cat) as product_count FROM categories c "
                                   "LEFT JOIN x ON x.cat = c.id WHERE c.company_id = ? GROUP BY c.id ORDER BY c.name ASC";
    // Bound twice: for the products of the inner table, then for the categories.
    return sqlite::query(_service.database(), sql, {companyId, companyId});
}

int64_t CatalogueStore::insertCategory(const Category& category) const {
    Json row = category.toMap();
    // Both stamps replace whatever the map held, while updateCategory sets only updated_at.
    row["created_at"] = nowText();
    row["updated_at"] = nowText();
    return _categories.insert(row);
}

int CatalogueStore::updateCategory(const Category& category) const {
    if (!category.id) return 0;
    Json row = category.toMap();
    row["updated_at"] = nowText();
    return _categories.updateById(*category.id, row, category.companyId);
}

int CatalogueStore::deleteCategory(int64_t id, int64_t companyId) const {
    return _categories.deleteById(id, companyId);
}

std::vector<Category> CatalogueStore::getUnsynchronizedCategories(int64_t companyId) const {
    return recordsOf<Category>(_categories.unsynced(companyId, "name ASC"));
}

void CatalogueStore::markCategoryAsSynced(int64_t id, int64_t companyId, const QString& serverId) const {
    // The company goes along with the id, so that the mark and the new updated_at reach the row
    // only if it belongs to that company.
    _categories.markSynced(id, {.serverId = serverId, .set = {{"updated_at", nowText()}}, .companyId = companyId});
}

// --- Stock movements and batches

int64_t CatalogueStore::insertStockMovement(const Json& row) const { return _movements.insert(row); }

std::vector<Json> CatalogueStore::getStockMovements(int64_t companyId, std::optional<DateTime> dateDebut,
                                                    std::optional<DateTime> dateFin) const {
    FamilyStore::Filter f{.orderBy = "created_at DESC"};
    if (dateDebut) {
        f.where = "created_at >= ?";
        f.values.emplace_back(dateDebut->toIsoString());
    }
    if (dateFin) {
        if (!f.where.empty()) f.where += " AND ";
        f.where += "created_at <= ?";
        f.values.emplace_back(dateFin->toIsoString());
    }
    // The limit hangs on the start alone: an end without a start gives the 500 newest movements up
    // to that end, while a start, however old, brings everything since.
    if (!dateDebut) f.limit = kJournalLimit;
    return _movements.list(companyId, f);
}

std::vector<Json> CatalogueStore::getStockMovementsForProduct(int64_t productId, int64_t companyId,
                                                              std::optional<DateTime> start,
                                                              std::optional<DateTime> end) const {
    // The product condition is always present, so the optional ones below can begin with AND
    // without testing for an empty text, unlike in getStockMovements.
    FamilyStore::Filter f{.where = "product_id = ?", .values = {productId}, .orderBy = "created_at ASC"};
    if (start) {
        f.where += " AND created_at >= ?";
        f.values.emplace_back(start->toIsoString());
    }
    if (end) {
        f.where += " AND created_at <= ?";
        f.values.emplace_back(end->toIsoString());
    }
    return _movements.list(companyId, f);
}

void CatalogueStore::deleteStockMovementsByReference(const QString& reference, int64_t companyId) const {
    // The condition tests neither the product nor the sync state: every movement of the company
    // that carries the reference is concerned.
    _movements.deleteWhere("reference = ? AND company_id = ?", {reference, companyId});
}

std::vector<Json> CatalogueStore::getUnsyncedStockMovements(int64_t companyId) const {
    return _movements.unsynced(companyId);
}

void CatalogueStore::markStockMovementSynced(int64_t id, const QString& serverId) const {
    _movements.markSynced(id, {.serverId = serverId});
}

std::vector<Json> CatalogueStore::getSyncedStockMovements(int64_t companyId) const {
    // Chosen by the presence of a server id, not by the sync state.
    return _movements.list(companyId, {.where = "sync_id IS NOT NULL"});
}

// No company is passed with the id, so the caller must already know that the movement is the right
// one.
void CatalogueStore::updateStockMovement(int64_t id, const Json& row) const { _movements.updateById(id, row); }

// No company is passed: the list stands for the whole table, and a batch left out of it is gone
// afterwards.
void CatalogueStore::replaceStockBatches(const std::vector<Json>& rows) const { _batches.replaceAll(rows); }

} // namespace kesoru
