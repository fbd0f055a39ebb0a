/*
 * Lets the user end a conflict between a local row and server records that may be the same one.
 * conflictCandidates lists the choices kept with the row, settleConflictWith adopts one of them,
 * and resendConflicted drops them so the row is sent as new. Adoption needs the table's
 * Reconciler, so rememberForSettlement must have been called for that table first.
 */
#include "services/sync/conflict_settlement.h"

#include "core/json.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/conflict_mark.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/sync_service.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <map>
#include <string>

namespace kesoru::sync {

namespace {

SQLite::Database& database() { return SyncService::_db().database(); }

std::string textOf(const QString& s) { return s.toStdString(); }

// The map is created at first use, so it exists whenever a caller registers. The transparent
// comparator allows a lookup by string_view without building a string.
std::map<std::string, Reconciler, std::less<>>& knownReconcilers() {
    static std::map<std::string, Reconciler, std::less<>> known;
    return known;
}

// The candidates kept with a row's conflict, as the reconciler found them.
Json keptCandidates(std::string_view table, int64_t rowId) {
    const auto rows = sqlite::query(database(),
                                    "SELECT conflict FROM sync_row_keys WHERE table_name = ? AND row_id = ? AND conflict IS NOT NULL",
                                    {std::string(table), rowId});
    // No stored conflict, one that is not text and one that cannot be read all give an empty
    // array, so callers can loop without checking.
    if (rows.empty() || !rows.front()["conflict"].is_string()) return Json::array();
    return conflictMarkCandidates(toQString(rows.front()["conflict"].get<std::string>())).value_or(Json::array());
}

bool heldByARow(std::string_view table, const QString& serverId) {
    // Must come first: the query below reads sync_id, and the table name is joined into its text
    // because SQL cannot bind a name.
    if (!keepsServerIds(table)) return false;
    return !sqlite::query(database(), "SELECT 1 AS x FROM " + std::string(table) + " WHERE sync_id = ? LIMIT 1",
                          {textOf(serverId)})
                .empty();
}

} // namespace

std::vector<Candidate> conflictCandidates(std::string_view table, int64_t rowId) {
    std::vector<Candidate> out;
    for (const Json& c : keptCandidates(table, rowId)) {
        const Json id = c.is_object() ? c.value("id", Json()) : Json();
        const Json at = c.is_object() ? c.value("stored_at", Json()) : Json();
        // A candidate without a text id is dropped, as it could not be chosen; one without a
        // stored time stays, with an empty time.
        if (!id.is_string()) continue;
        out.push_back({toQString(id.get<std::string>()), at.is_string() ? toQString(at.get<std::string>()) : QString()});
    }
    return out;
}

// All checks come before the first write, so any answer but settled leaves the row as it was. With
// candidates "41" and "57", choosing "99" gives notCandidate, and choosing "41" when another row
// holds it gives claimed.
Settlement settleConflictWith(std::string_view table, int64_t rowId, const QString& serverId) {
    const Json kept = keptCandidates(table, rowId);
    const auto chosen = std::find_if(kept.begin(), kept.end(), [&](const Json& c) {
        // Compared as JSON text, so a candidate whose id is the number 41 does not match "41".
        return c.is_object() && c.value("id", Json()) == Json(textOf(serverId));
    });
    if (serverId.isEmpty() || chosen == kept.end()) return Settlement::notCandidate;
    // Another row took it since (its own push, a fetch, the user's settlement of another conflict).
    if (claims::isClaimed(table, serverId) || heldByARow(table, serverId)) return Settlement::claimed;
    const auto known = knownReconcilers().find(table);
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (known == knownReconcilers().end() || !companyId) return Settlement::notReadYet;
    const Reconciler& r = known->second;
    const SyncKeys bookkeeping(SyncService::_db());
    const QString uuid = bookkeeping.keyFor(table, rowId);
    const Json record = chosen->value("record", Json::object());
    // Claim, adoption and settling share one transaction, so that a failure midway does not leave
    // a row adopted with its conflict still open.
    SyncService::_db().runInTransaction([&] {
        claims::claim(table, serverId, rowKey(r, rowId).value_or(QString()), uuid);
        r.adopt(rowId, serverId, record, *companyId);
        bookkeeping.settle(table, rowId);
    });
    return Settlement::settled;
}

bool resendConflicted(std::string_view table, int64_t rowId) {
    const SyncKeys bookkeeping(SyncService::_db());
    // Without a conflict nothing is changed, and the row keeps its first attempt.
    if (!bookkeeping.conflictOf(table, rowId)) return false;
    SyncService::_db().runInTransaction([&] {
        bookkeeping.settle(table, rowId);
        // Its next send is its first attempt: records stored before it are not its candidates, and
        // who sends it then is its sender.
        bookkeeping.clearFirstAttempt(table, rowId);
    });
    return true;
}

void rememberForSettlement(const Reconciler& reconciler) {
    // Keeps a copy under the table's name; registering the same table again replaces the earlier
    // one.
    knownReconcilers().insert_or_assign(std::string(reconciler.table), reconciler);
}

} // namespace kesoru::sync
