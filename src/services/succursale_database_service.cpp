/*
 * Stores branches in the local table succursales and reads a company's back, converting with toMap
 * on the way in and fromMap on the way out. Both constructors keep a reference, so the database
 * must outlive the service.
 */
#include "services/succursale_database_service.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

namespace kesoru {

SuccursaleDatabaseService::SuccursaleDatabaseService() : _database(DatabaseService::instance()) {}

SuccursaleDatabaseService::SuccursaleDatabaseService(DatabaseService& database) : _database(database) {}

void SuccursaleDatabaseService::upsertFromServer(const Succursale& succursale) {
    // The columns are the record's own row keys, never the server's.
    sqlite::insertRow(_database.database(), "succursales", succursale.toMap(), "INSERT OR REPLACE");
}

std::vector<Succursale> SuccursaleDatabaseService::getSuccursales(int64_t companyId) {
    // The company id is bound to the placeholder. A company without branches gives an empty list.
    const auto rows = sqlite::query(_database.database(),
                                    "SELECT * FROM succursales WHERE company_id = ? ORDER BY nom ASC", {Json(companyId)});
    std::vector<Succursale> list;
    list.reserve(rows.size());
    for (const Json& row : rows) list.push_back(Succursale::fromMap(row));
    return list;
}

} // namespace kesoru
