#pragma once

// A fetched list looked at away from the user-interface thread, before its merge: the items that
// would write nothing (the row of their server id as the item has it, with no local change) are
// set apart, and the merge the user-interface thread runs then takes only the others. A list of
// thousands of products the server did not change costs that thread none of its reading, building
// or comparing.
//
// The look runs on a reader's connection (worker_read.h) with the rows it read there; the merge
// after it reads again, inside its transaction, the rows the remaining items may touch, so a row
// changed meanwhile is judged as it stands then. A row set apart is not written at all: a change
// made to it meanwhile stays, as the merge would have kept it.

#include "services/sync/merge_fetched.h"

#include <QString>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace kesoru::sync {

// The items of a list still to merge, by their place in it, in list order.
struct ItemsAt {
    const Json* list = nullptr;
    std::vector<size_t> at;

    size_t size() const { return at.size(); }
    const Json& operator[](size_t n) const { return (*list)[at[n]]; }
};

// The items themselves, for what needs them all at once (the rows in doubt).
inline Json wholeList(const ItemsAt& items) {
    Json out = Json::array();
    for (size_t i : items.at) out.push_back((*items.list)[i]);
    return out;
}

struct SettledItems {
    // The items the merge still takes.
    std::vector<size_t> open;
    // How many were found as stored: the merge counts them among the rows it matched.
    size_t settled = 0;
};

// The items of `items` that the merge under `rule` would leave as stored, against `local` (the
// family's rows as the merge is given them). Set apart only when sure: an item whose server id a
// local row holds, named once in the list, whose row has no local change and whose record writes
// no compared column anew. Everything else stays open: new items, rows with a change pending (it
// may be pushed by the time of the write), an item the family fails to read (the merge ends there,
// as it would have), a server id named twice. A family that writes child rows for every item
// (`afterWrite`) leaves them all open.
template <class Row, class Items = Json>
SettledItems settledItems(const Items& items, const std::vector<Row>& local, const MergeRule<Row>& rule) {
    SettledItems out;
    const size_t n = items.size();
    if (rule.afterWrite) {
        for (size_t i = 0; i < n; ++i) out.open.push_back(i);
        return out;
    }
    const auto hasId = [](const std::optional<QString>& id) { return id && !id->isEmpty(); };
    const auto pending = [&rule](const Row& row) { return rule.holdsChange ? rule.holdsChange(row) : holdsLocalChange(row); };
    std::unordered_map<QString, size_t> byServerId;
    byServerId.reserve(local.size());
    for (size_t i = 0; i < local.size(); ++i)
        if (hasId(local[i].syncId)) byServerId.try_emplace(*local[i].syncId, i);
    std::vector<std::optional<QString>> ids(n);
    std::unordered_map<QString, int> named;
    named.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Json& item = items[i];
        if (item.is_object() && (ids[i] = recordId(item))) ++named[*ids[i]];
    }
    for (size_t i = 0; i < n; ++i) {
        const auto found = ids[i] ? byServerId.find(*ids[i]) : byServerId.end();
        bool settled = found != byServerId.end() && named[*ids[i]] == 1;
        if (settled) {
            const Row& mine = local[found->second];
            if (rule.insertOnly) {
                settled = true;
            } else if (pending(mine)) {
                settled = false;
            } else {
                try {
                    Row record = rule.build(items[i]);
                    record.syncId = *ids[i];
                    merge_detail::overRow(mine, record, rule);
                    settled = rule.comparesDeclaredColumns
                                  ? merge_detail::sameColumns(mine, record, rule.ignoredInComparison)
                                  : merge_detail::sameRow(mine.toMap(), record.toMap(), rule.ignoredInComparison);
                } catch (...) {
                    settled = false;
                }
            }
        }
        if (settled) ++out.settled;
        else out.open.push_back(i);
    }
    return out;
}

} // namespace kesoru::sync
