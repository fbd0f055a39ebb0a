#pragma once

#include "core/json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
// (or clear) are separate steps with the user free to edit in between; the mark compares the row
// with what was pushed so that such an edit stays queued instead of being declared accepted.
// Owned by the DatabaseService: one set of snapshots per database connection.
//
// A snapshot is kept until the row is marked or cleared. A later listing of the same row (a screen
// counting what is pending, or a second push) never replaces it: the push in flight sent the older
// version, and a mark measured against a newer one would settle an edit the server never saw.
class PushedRows {
public:
    // Each row with an integer id, unless a snapshot of it is still waiting for its mark.
    void remember(std::string_view table, const std::vector<Json>& rows);
    void rememberOne(std::string_view table, const Json& row);
    // The row as it was pushed; none when no push took it.
    std::optional<Json> find(std::string_view table, int64_t id) const;
    // Called once the mark or clear is written.
    void forget(std::string_view table, int64_t id);
    // Drops every snapshot. For the start of a synchronisation run, while no push is in flight: a
    // push that failed leaves its snapshots behind, and they would hold back the marks of later
    // pushes of the same rows (each such row would be pushed once more).
    void clear();
    size_t size() const;

private:
    mutable std::mutex _mutex;
    std::map<std::pair<std::string, int64_t>, Json, std::less<>> _rows;
};

// Reads that cross families for the synchronisation.
class SyncState {
public:
    explicit SyncState(DatabaseService& service);
    SyncState();

    // Products whose local stock carries effects the server has not heard of yet: lines of the
    // company's sales without a server id and not cancelled, unpushed stock movements, and lines of
    // deliveries without a server id, and lines and exchange products of unpushed returns. The
    // product fetch keeps the local stock of these.
    std::set<int64_t> getProductIdsWithUnsyncedSales(int64_t companyId) const;

    // What the product's unpushed sale lines, stock movements, delivery lines and return lines
    // will change in its stock on the server once they are pushed (negative: they take stock out).
    double pendingStockEffect(int64_t productId, int64_t companyId) const;

    // A product that a sale line, or an unpushed stock movement, return line, delivery line, order
    // line, exchange or voucher names: deleting it would leave those rows pointing at nothing, or
    // unpushable.
    bool isProductInUse(int64_t productId, int64_t companyId) const;
    // Some row of the company waits to be pushed (products, categories, clients, sales pending or
    // in conflict, stock movements, returns, recipes and runs, orders, deliveries, vouchers,
    // exchanges): wiping the company's local data would lose it.
    bool hasUnpushedRows(int64_t companyId) const;

private:
    DatabaseService& _service;
};

} // namespace kesoru
