/*
 * Decides whether the server may hold a row from three sources, stopping at the first that says
 * yes.
 */
#include "services/database/known_to_server.h"

#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/sync_keys.h"

namespace kesoru {

bool isKnownToServer(DatabaseService& service, const FamilyStore& rows, int64_t id) {
    if (service.pushedRows().find(rows.tableName(), id)) return true;
    if (SyncKeys(service).unknownOutcomes(rows.tableName()).count(id)) return true;
    const std::optional<Json> row = rows.findById(id);
    // Past the first two checks, a missing row or an empty sync_id means no.
    if (!row) return false;
    const auto it = row->find("sync_id");
    return it != row->end() && it->is_string() && !it->get<std::string>().empty();
}

} // namespace kesoru
