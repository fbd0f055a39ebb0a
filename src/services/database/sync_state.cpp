/*
 * Keeps in-memory copies of rows taken by a push, and queries the local database for work the
 * server has not received. The copies sit in one map guarded by a mutex, while the queries keep
 * nothing between calls and read through the service's connection. For a product fetch, the set of
 * products with unpushed effects and the stock levels read beforehand both feed takesServerStock,
 * which decides whether the server's figure may replace the local one. The other queries sum the
 * pending effect on one product, or answer yes or no before a product or a company's data is
 * removed.
 */
#include "services/database/sync_state.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/stock_snapshot.h"

#include <SQLiteCpp/Statement.h>

namespace kesoru {

namespace {
// Accepts only a JSON integer: 7 gives 7, while "7", 7.0, null or a missing field give nothing, so
// the caller skips the row instead of filing it under a wrong key.
std::optional<int64_t> idOf(const Json& row) {
    const auto it = row.find("id");
    if (it == row.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}
} // namespace

// The lock covers the whole batch, so a concurrent find sees either none of its rows or all of
// them. Rows without a usable id are skipped silently, and find later returns nothing for them.
void PushedRows::remember(std::string_view table, const std::vector<Json>& rows) {
    std::lock_guard lock(_mutex);
    // try_emplace leaves an existing entry alone: if row 5 was stored with a price of 10 and is
    // listed again with 12, find still returns 10 until forget or clear is called.
    for (const Json& row : rows)
        if (const auto id = idOf(row)) _rows.try_emplace({std::string(table), *id}, row);
}

// Takes no lock here because remember takes it, and a std::mutex must not be locked twice by the
// same thread.
void PushedRows::rememberOne(std::string_view table, const Json& row) { remember(table, {row}); }

// Returns a copy made under the lock, so the caller can keep using it after another thread forgets
// or clears the entry.
std::optional<Json> PushedRows::find(std::string_view table, int64_t id) const {
    std::lock_guard lock(_mutex);
    // Ids are unique only within their table, so the table name is part of the key.
    const auto it = _rows.find(std::pair{std::string(table), id});
    if (it == _rows.end()) return std::nullopt;
    return it->second;
}

// Erasing an absent key does nothing, so this may be called for a row that was never remembered.
// Afterwards the next remember of the row stores its current version.
void PushedRows::forget(std::string_view table, int64_t id) {
    std::lock_guard lock(_mutex);
    _rows.erase(std::pair{std::string(table), id});
}

void PushedRows::clear() {
    std::lock_guard lock(_mutex);
    _rows.clear();
}

size_t PushedRows::size() const {
    std::lock_guard lock(_mutex);
    return _rows.size();
}

// Only a reference is kept, so the service must outlive this object.
SyncState::SyncState(DatabaseService& service) : _service(service) {}
SyncState::SyncState() : SyncState(DatabaseService::instance()) {}

// Merges the products touched by each kind of unpushed row; one that was both sold and returned
// appears once.
std::set<int64_t> SyncState::getProductIdsWithUnsyncedSales(int64_t companyId) const {
    // Each statement takes the company as its single parameter and must name its result column
    // product_id, hence the aliases, because the loop below reads it by that name.
    static const char* const kQueries[] = {
        "SELECT DISTINCT vd.product_id FROM vente_details vd JOIN ventes v ON v.id = vd.vente_id "
        "WHERE v.company_id = ? AND (v.sync_id IS NULL OR v.sync_id = '') AND v.cancelled = 0",
        "SELECT DISTINCT product_id FROM stock_movements WHERE company_id = ? AND is_synced = 0",
        "SELECT DISTINCT di.product_id FROM delivery_items di JOIN deliveries d ON d.id = di.delivery_id "
        "WHERE d.company_id = ? AND (d.sync_id IS NULL OR d.sync_id = '') AND di.product_id IS NOT NULL",
        // A return puts its lines back in stock and takes its exchange product out.
        "SELECT DISTINCT rd.produit_id AS product_id FROM retour_details rd JOIN retours_produits r ON r.id = rd.retour_id "
        "WHERE r.company_id = ? AND r.is_synced = 0",
        "SELECT DISTINCT nouveau_produit_id AS product_id FROM retours_produits "
        "WHERE company_id = ? AND is_synced = 0 AND nouveau_produit_id IS NOT NULL",
        // A counter-value exchange takes its new product out and puts the old one back.
        "SELECT DISTINCT nouveau_produit_id AS product_id FROM echanges_contrevaleur "
        "WHERE company_id = ? AND pending_action IS NOT NULL",
        "SELECT DISTINCT ancien_produit_id AS product_id FROM echanges_contrevaleur "
        "WHERE company_id = ? AND pending_action IS NOT NULL AND ancien_produit_id IS NOT NULL",
    };
    std::set<int64_t> ids;
    SQLite::Database& db = _service.database();
    // Values that are not integers are passed over, so a line without a product adds nothing.
    for (const char* sql : kQueries)
        for (const Json& row : sqlite::query(db, sql, {companyId}))
            if (row["product_id"].is_number_integer()) ids.insert(row["product_id"].get<int64_t>());
    return ids;
}

// A company without products gives an empty map, and a NULL stock is read as 0.
std::map<int64_t, double> productStocks(DatabaseService& service, int64_t companyId) {
    std::map<int64_t, double> stocks;
    SQLite::Statement stmt(service.database(), "SELECT id, stock FROM products WHERE company_id = ?");
    stmt.bind(1, static_cast<int64_t>(companyId));
    while (stmt.executeStep()) stocks.emplace(stmt.getColumn(0).getInt64(), stmt.getColumn(1).getDouble());
    return stocks;
}

// A product in `busy` keeps its local stock whatever the numbers say. Otherwise one missing from
// `stocksBefore` takes the server's figure, and a known one does so only if its stock has not
// moved: 10 before and 10 now gives true, 10 before and 8 now gives false.
bool takesServerStock(int64_t productId, double localStock, const std::set<int64_t>& busy,
                                 const std::map<int64_t, double>& stocksBefore) {
    if (busy.count(productId)) return false;
    const auto before = stocksBefore.find(productId);
    // The comparison is exact, with no tolerance, so the slightest difference counts as a local
    // change.
    return before == stocksBefore.end() || before->second == localStock;
}

// Adds up one signed sum per kind of row. With 3 units in unpushed sales, an unpushed movement of
// 10 that is not 'out' and 1 unit returned, the result is -3 + 10 + 1 = 8. COALESCE turns the NULL
// that SUM gives over no rows into 0.
double SyncState::pendingStockEffect(int64_t productId, int64_t companyId) const {
    // Each row the server will apply to the product's stock when it is pushed, signed as it moves
    // the stock; the same rows the fetch treats as unpushed.
    static const char* const kQueries[] = {
        "SELECT COALESCE(SUM(-vd.quantity), 0) FROM vente_details vd JOIN ventes v ON v.id = vd.vente_id "
        "WHERE vd.product_id = ?1 AND v.company_id = ?2 AND (v.sync_id IS NULL OR v.sync_id = '') AND v.cancelled = 0",
        "SELECT COALESCE(SUM(CASE WHEN movement_type = 'out' THEN -quantity ELSE quantity END), 0) FROM stock_movements "
        "WHERE product_id = ?1 AND company_id = ?2 AND is_synced = 0",
        "SELECT COALESCE(SUM(-di.quantity), 0) FROM delivery_items di JOIN deliveries d ON d.id = di.delivery_id "
        "WHERE di.product_id = ?1 AND d.company_id = ?2 AND (d.sync_id IS NULL OR d.sync_id = '')",
        "SELECT COALESCE(SUM(rd.quantite), 0) FROM retour_details rd JOIN retours_produits r ON r.id = rd.retour_id "
        "WHERE rd.produit_id = ?1 AND r.company_id = ?2 AND r.is_synced = 0",
        // The product a return gives in exchange, in the whole units its push sends.
        "SELECT COALESCE(SUM(-CAST(nouvelle_quantite AS INTEGER)), 0) FROM retours_produits "
        "WHERE nouveau_produit_id = ?1 AND company_id = ?2 AND is_synced = 0 AND type_operation = 'echange'",
        "SELECT COALESCE(SUM(-quantite_nouveau), 0) FROM echanges_contrevaleur "
        "WHERE nouveau_produit_id = ?1 AND company_id = ?2 AND pending_action IS NOT NULL",
        "SELECT COALESCE(SUM(quantite_ancien), 0) FROM echanges_contrevaleur "
        "WHERE ancien_produit_id = ?1 AND company_id = ?2 AND pending_action IS NOT NULL",
    };
    double effect = 0;
    SQLite::Database& db = _service.database();
    for (const char* sql : kQueries) {
        SQLite::Statement stmt(db, sql);
        // The product is ?1 and the company ?2 in every statement. Both are integers, so swapping
        // them would raise no error and just sum the wrong rows.
        stmt.bind(1, static_cast<int64_t>(productId));
        stmt.bind(2, static_cast<int64_t>(companyId));
        if (stmt.executeStep()) effect += stmt.getColumn(0).getDouble();
    }
    return effect;
}

// Any sale line counts, pushed or cancelled ones included, whereas the other kinds count only
// while they wait. For vouchers, an invalid payload is replaced by '{}' so that json_each finds no
// items instead of failing, and the cast to text lets an item id of 42 or "42" match a sync_id of
// '42'. A product without a server id cannot match a voucher.
bool SyncState::isProductInUse(int64_t productId, int64_t companyId) const {
    // ?1 the product, ?2 the company. Pending-action families wait with a pending_action; a
    // voucher names its products by server id inside the payload it will send.
    static const char* const kQueries[] = {
        "SELECT 1 FROM vente_details vd JOIN ventes v ON v.id = vd.vente_id "
        "WHERE vd.product_id = ?1 AND v.company_id = ?2 LIMIT 1",
        "SELECT 1 FROM stock_movements WHERE product_id = ?1 AND company_id = ?2 AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM retour_details rd JOIN retours_produits r ON r.id = rd.retour_id "
        "WHERE rd.produit_id = ?1 AND r.company_id = ?2 AND r.is_synced = 0 LIMIT 1",
        "SELECT 1 FROM delivery_items di JOIN deliveries d ON d.id = di.delivery_id "
        "WHERE di.product_id = ?1 AND d.company_id = ?2 AND d.pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM commande_details cd JOIN commandes c ON c.id = cd.commande_id "
        "WHERE cd.produit_id = ?1 AND c.company_id = ?2 AND c.pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM echanges_contrevaleur WHERE (ancien_produit_id = ?1 OR nouveau_produit_id = ?1) "
        "AND company_id = ?2 AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM retrait_bons b, products p, json_each(CASE WHEN json_valid(b.pending_create_payload) "
        "THEN b.pending_create_payload ELSE '{}' END, '$.items') item "
        "WHERE p.id = ?1 AND p.sync_id IS NOT NULL AND p.sync_id != '' AND b.company_id = ?2 "
        "AND b.pending_action IS NOT NULL AND CAST(json_extract(item.value, '$.id') AS TEXT) = p.sync_id LIMIT 1",
    };
    SQLite::Database& db = _service.database();
    // One matching row settles the answer, so the remaining statements are not run. The two values
    // fill ?1 and ?2 by position, even where a statement uses ?1 twice.
    for (const char* sql : kQueries)
        if (!sqlite::query(db, sql, {productId, companyId}).empty()) return true;
    return false;
}

// A row waiting only to be deleted counts too, since its pending_action is not NULL. Document
// lines are not looked at on their own: their parent row carries the state.
bool SyncState::hasUnpushedRows(int64_t companyId) const {
    // State-flag families wait with is_synced = 0 (a sale in conflict too); pending-action
    // families with a pending_action.
    static const char* const kQueries[] = {
        "SELECT 1 FROM products WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM categories WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM clients WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM ventes WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM stock_movements WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM retours_produits WHERE company_id = ? AND is_synced = 0 LIMIT 1",
        "SELECT 1 FROM production_recettes WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM production_mouvements WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM commandes WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM deliveries WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM retrait_bons WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
        "SELECT 1 FROM echanges_contrevaleur WHERE company_id = ? AND pending_action IS NOT NULL LIMIT 1",
    };
    SQLite::Database& db = _service.database();
    // Stops at the first table with a waiting row. A false result means every listed table was
    // checked, so a newly pushed table has to be added to the list or its waiting rows would go
    // unnoticed.
    for (const char* sql : kQueries)
        if (!sqlite::query(db, sql, {companyId}).empty()) return true;
    return false;
}

} // namespace kesoru
