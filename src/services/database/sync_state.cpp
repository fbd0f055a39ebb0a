#include "services/database/sync_state.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

#include <map>
#include <mutex>

namespace kesoru {

namespace {
struct Pushed {
    std::optional<int64_t> companyId;
    Json row;
};

struct Registry {
    std::mutex mutex;
    // (file, table) -> id -> row as pushed
    std::map<std::pair<std::string, std::string>, std::map<int64_t, Pushed>> rows;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::optional<int64_t> idOf(const Json& row) {
    const auto it = row.find("id");
    if (it == row.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}
} // namespace

void PushedRows::remember(const std::string& dbFile, std::string_view table, int64_t companyId,
                          const std::vector<Json>& rows) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& byId = r.rows[{dbFile, std::string(table)}];
    std::erase_if(byId, [&](const auto& entry) { return entry.second.companyId == companyId; });
    for (const Json& row : rows)
        if (const auto id = idOf(row)) byId[*id] = Pushed{companyId, row};
}

void PushedRows::rememberOne(const std::string& dbFile, std::string_view table, const Json& row) {
    const auto id = idOf(row);
    if (!id) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.rows[{dbFile, std::string(table)}][*id] = Pushed{std::nullopt, row};
}

std::optional<Json> PushedRows::take(const std::string& dbFile, std::string_view table, int64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto table_ = r.rows.find({dbFile, std::string(table)});
    if (table_ == r.rows.end()) return std::nullopt;
    const auto it = table_->second.find(id);
    if (it == table_->second.end()) return std::nullopt;
    Json row = std::move(it->second.row);
    table_->second.erase(it);
    return row;
}

void PushedRows::forgetFile(const std::string& dbFile) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.rows, [&](const auto& entry) { return entry.first.first == dbFile; });
}

SyncState::SyncState(DatabaseService& service) : _service(service) {}
SyncState::SyncState() : SyncState(DatabaseService::instance()) {}

std::set<int64_t> SyncState::getProductIdsWithUnsyncedSales(int64_t companyId) const {
    static const char* const kQueries[] = {
        "SELECT DISTINCT vd.product_id FROM vente_details vd JOIN ventes v ON v.id = vd.vente_id "
        "WHERE v.company_id = ? AND (v.sync_id IS NULL OR v.sync_id = '') AND v.cancelled = 0",
        "SELECT DISTINCT product_id FROM stock_movements WHERE company_id = ? AND is_synced = 0",
        "SELECT DISTINCT di.product_id FROM delivery_items di JOIN deliveries d ON d.id = di.delivery_id "
        "WHERE d.company_id = ? AND (d.sync_id IS NULL OR d.sync_id = '') AND di.product_id IS NOT NULL",
    };
    std::set<int64_t> ids;
    SQLite::Database& db = _service.database();
    for (const char* sql : kQueries)
        for (const Json& row : sqlite::query(db, sql, {companyId}))
            if (row["product_id"].is_number_integer()) ids.insert(row["product_id"].get<int64_t>());
    return ids;
}

} // namespace kesoru
