#pragma once

// The one way a fetched list is written into its table: every family's merge is this rule with
// its own reading of an item and, where it has one, its own rule for a row it keeps in step.

#include "core/json.h"
#include "services/database/family_store.h"
#include "services/database/transaction.h"
#include "services/sync/reconciler.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru::sync {

template <class Row>
struct MergeRule {
    FamilyStore store;
    // The row an item is written as (its server id and local id are set by the merge).
    std::function<Row(const Json& item)> build{};
    // A row made here that has neither a server id nor a pending action takes the item of its
    // natural key (the family's reconciler); none: only server ids match.
    const Reconciler* byKey = nullptr;
    // A family's own rule for a local row the item updates (stock in flight): what of `mine` the
    // written record keeps. The row's local creation date is always kept.
    std::function<void(const Row& mine, Row& record)> keep{};
    // An item that is no object fails the whole reply (throws), or is passed over.
    bool strictItems = true;
};

// The items into `local` (the family's rows of the scope, pending deletions included), in one
// transaction through one writer: an item without id is skipped; its server id matches the first
// local row holding it, else (`byKey`) a free local row of its natural key, taken once per reply;
// a matched row with a pending action keeps its local values; others are updated, or inserted and
// matched by later items. Returns the local id each written item's server id went to. Any throw
// rolls it all back.
template <class Row>
std::unordered_map<QString, int64_t> mergeFetched(const Json& items, std::vector<Row> local, const MergeRule<Row>& rule) {
    const auto hasId = [](const std::optional<QString>& id) { return id && !id->isEmpty(); };
    std::unordered_map<QString, size_t> byServerId;
    for (size_t i = 0; i < local.size(); ++i)
        if (hasId(local[i].syncId)) byServerId.try_emplace(*local[i].syncId, i);
    std::unordered_map<QString, std::vector<size_t>> free; // by natural key, in list order
    if (rule.byKey)
        for (size_t i = 0; i < local.size(); ++i)
            if (!hasId(local[i].syncId) && !local[i].pendingAction && local[i].id)
                if (const std::optional<QString> key = rowKey(*rule.byKey, *local[i].id)) free[*key].push_back(i);

    std::unordered_map<QString, int64_t> written;
    FamilyStore::Writer rows = rule.store.writer();
    TransactionScope transaction(rule.store.db());
    for (size_t n = 0; n < items.size(); ++n) {
        const Json& item = items[n];
        if (!item.is_object()) {
            if (rule.strictItems) throw std::runtime_error("élément de la liste qui n'est pas un objet");
            continue;
        }
        const std::optional<QString> id = recordId(item);
        if (!id) continue;
        auto found = byServerId.find(*id);
        if (found == byServerId.end() && !free.empty()) {
            for (const QString& key : recordKeys(*rule.byKey, item)) {
                const auto mine = free.find(key);
                if (mine == free.end() || mine->second.empty()) continue;
                found = byServerId.emplace(*id, mine->second.front()).first;
                mine->second.erase(mine->second.begin());
                break;
            }
        }
        if (found != byServerId.end() && local[found->second].pendingAction) continue;
        Row record = rule.build(item);
        record.syncId = *id;
        if (found == byServerId.end()) {
            record.id = rows.insert(record.toMap());
            written[*id] = *record.id;
            local.push_back(std::move(record));
            byServerId.emplace(*id, local.size() - 1);
            continue;
        }
        Row& mine = local[found->second];
        record.id = mine.id;
        record.createdAt = mine.createdAt; // the server's copy does not say when it was made here
        if (rule.keep) rule.keep(mine, record);
        rows.updateById(*record.id, record.toMap(), record.companyId);
        written[*id] = *record.id;
        mine = std::move(record);
    }
    transaction.commit();
    return written;
}

} // namespace kesoru::sync
