#pragma once

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kesoru {

class DatabaseService;

// How a family decides which of its rows the server has not accepted yet.
enum class SyncKind {
    StateFlag,     // is_synced = 0
    PendingAction, // pending_action IS NOT NULL
    NotPushed,     // document lines and server caches: never pushed on their own
};

// Soft deletes hide a row from the lists at once, long before the server has removed it.
inline constexpr std::string_view kNotPendingDelete = "(pending_action IS NULL OR pending_action != 'delete')";
inline constexpr std::string_view kPendingDeleteAction = "delete";

// The rows a push took from the database, as they stood when it took them. A push and its mark
// are separate steps with the user free to edit in between; the mark compares the row with what
// was pushed so that such an edit stays queued instead of being declared accepted by the server.
// Process-wide, keyed by database file and table: stores are short-lived objects.
class PushedRows {
public:
    // Replaces what was remembered for the company's rows of that table.
    static void remember(const std::string& dbFile, std::string_view table, int64_t companyId,
                         const std::vector<Json>& rows);
    // One row pushed outside a listing (a targeted push that read it itself).
    static void rememberOne(const std::string& dbFile, std::string_view table, const Json& row);
    // The row as it was pushed, forgotten by the call; none when no push took it.
    static std::optional<Json> take(const std::string& dbFile, std::string_view table, int64_t id);
    static void forgetFile(const std::string& dbFile);
};

// Reads that cross families for the synchronisation.
class SyncState {
public:
    explicit SyncState(DatabaseService& service);
    SyncState();

    // Products whose local stock carries effects the server has not heard of yet: lines of the
    // company's sales without a server id and not cancelled, unpushed stock movements, and lines of
    // deliveries without a server id. The product fetch keeps the local stock of these.
    std::set<int64_t> getProductIdsWithUnsyncedSales(int64_t companyId) const;

private:
    DatabaseService& _service;
};

} // namespace kesoru
