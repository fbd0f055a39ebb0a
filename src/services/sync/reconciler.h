#pragma once

// How a row whose create had no answer is found among the server's records: one rule for every
// family. A family declares its natural key (typed parts, scope included) beside its push; the
// rule keeps claims for good, so a server record settles one row at most, ever.

#include "core/json.h"
#include "core/key_kind.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kesoru::sync {

// How a part of a key is compared: the one kind a record's column declares.
using fields::Key;

struct KeyPart {
    Key kind;
    std::string field;     // the server record's field
    bool required = false; // a key whose required part is empty here is not this row's (a barcode)
    std::string otherwise{}; // the record's field read when `field` is absent
    // The record's value when it is no field of its own (the total of its lines); `field` names it.
    std::function<Json(const Json& record)> read{};
    // Who sent the row, for a record the server names by the user whose session sent it: the row
    // does not hold it, and its SQL reads the other parts, in order. A record that names nobody is
    // not told apart by it.
    std::function<Json(std::string_view table, int64_t rowId)> sender{};
};

// One way a row and a record are the same. `rowSql` reads the row's values of `parts`, in order,
// for the row's id ("?"); a row without a line, or with an empty required part, cannot use it.
// A row in doubt tries every key it fills, in order (its number, then its day and total).
// Empty parts are equal on both sides (no phone here, none there).
struct NaturalKey {
    std::vector<KeyPart> parts{};
    std::string rowSql{};
    // Gives a row for the row's id ("?") while a row it links to has no server id: the server names
    // that link by an id we cannot know, so the row cannot be told apart from another's record.
    std::string linkAwaitedSql{};
};

// The server's clock and ours may differ: a record stored up to this long before the row's first
// attempt may still be the row's. A record dated by its day alone ("2025-03-07") may be when that
// day is not before the day of the first attempt less this margin.
inline constexpr std::chrono::minutes kClockSkewMargin{10};

struct Reconciler {
    std::string_view table;
    // Tried in order: a row uses the first key it can fill (a barcode, else the name and price).
    std::vector<NaturalKey> keys{};
    // The record's field that says when the server stored it (empty: the record is not dated).
    std::string storedAt{};
    // The record's server id; its number where the server keeps numbers as ids (receipts).
    std::string idField = "id";
    // The row takes the record: its server id, or the queue row leaves. Nothing of it is sent again.
    std::function<void(int64_t rowId, const QString& serverId, const Json& record, int64_t companyId)> adopt{};
};

// A fetched record's server id as text (`field`: where it is), none when absent or empty.
std::optional<QString> recordId(const Json& record, std::string_view field = "id");
// The record's key texts, one per key of the reconciler it fills, to compare with rowKey's.
std::vector<QString> recordKeys(const Reconciler& reconciler, const Json& record);

// A value of a key part in the one form both sides are compared in; empty for none.
QString keyValue(Key kind, const Json& value);
// The row's key text, none when it can use no key (or is gone).
std::optional<QString> rowKey(const Reconciler& reconciler, int64_t rowId);

// Called by a fetch with the server's records before it merges them. Each row whose create had no
// answer takes the one unclaimed record of its key (or of its `client_uuid`), stored no earlier
// than its first attempt less the margin; with none it goes again; with several it waits as a
// conflict the user sees. Accepted pushes whose reply named no record claim theirs first. Marks
// the table as looked at for this run.
void reconcileFetched(const Reconciler& reconciler, const Json& records, int64_t companyId);

// Whether reconcileFetched reads the records for the table now: a row whose create is in doubt,
// or an accepted push whose claim still waits for its record. Else it only marks the table.
bool waitsOnRecords(const Reconciler& reconciler);
// What reconcileFetched does for a table whose records nothing waits on: the table is marked as
// looked at by this fetch (a push after it may reconcile) and its conflicts can be settled.
void markLookedAt(const Reconciler& reconciler);

// While a row's create is in doubt, the fetched records it may be (its `client_uuid`'s, or the
// unclaimed ones of its key since its first attempt) are not counted beside it: true for each such
// record, by position. A fetch that shows figures skips them until the row is settled.
std::vector<bool> heldInDoubt(const Reconciler& reconciler, const Json& records);
// The records without those (a list none of whose records is held is given back as it came).
Json withoutHeld(const Reconciler& reconciler, Json records);

// The lasting claims.
namespace claims {
// A record of `table` is one of our rows for good.
void claim(std::string_view table, const QString& serverId, const QString& rowKey, const QString& clientUuid);
// An accepted push whose reply named no record: the next fetch gives it the first record of its key.
void claimByKey(std::string_view table, const QString& rowKey, const QString& clientUuid, const QString& attemptedAt);
bool isClaimed(std::string_view table, const QString& serverId);
// The server ids of `table` that are ours for good: claimed, or held by a row of the table.
std::unordered_set<QString> claimedIn(std::string_view table);
} // namespace claims

// Whether the table keeps the server's id of its rows (a queue's rows leave once accepted).
bool keepsServerIds(std::string_view table);

// The text a screen shows on a row several server records could be.
QString conflictMessage();
// The text a screen shows on a row in doubt that no key can name yet: a row it links to is not on
// the server. It waits, neither settled nor sent again, until that row is.
QString linkAwaitedMessage();
// Whether the row can use none of its keys because a row it links to has no server id yet.
bool awaitsLink(const Reconciler& reconciler, int64_t rowId);

// A date-time of a key, in the one form both sides are compared in, cut to `length` characters
// (19: to the second, 10: the day); a text that is no date stays as it is.
QString keyDate(const QString& text, int length);

} // namespace kesoru::sync
