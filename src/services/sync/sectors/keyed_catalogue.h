#pragma once

// What the rental and salon families share: a catalogue merged by server id and then by a natural
// key, the read of a server-made list that only an accepted reply fills, and the entry points that
// work on the user's own branch.

#include "core/json.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/sync/family.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kesoru::sync {

// The frame's merge, after each item no local row knows by its server id has taken, by its natural
// key (`itemKey`, a text equal to `rowKey` exactly), the first local row that has neither a server
// id nor a pending action. A row is taken once per reply; a row holding another server id is never
// re-keyed: the item is then inserted beside it.
template <class Row>
void mergeByKey(const Json& items, std::vector<Row> local, std::string_view table,
                const std::function<QString(const Row&)>& rowKey, const char* itemKey,
                const std::function<Row(const Json& item)>& build) {
    std::unordered_set<QString> known;
    std::unordered_map<QString, std::vector<size_t>> free; // by key, in list order
    for (size_t i = 0; i < local.size(); ++i) {
        if (SectorFrame::hasServerId(local[i].syncId)) known.insert(*local[i].syncId);
        else if (!local[i].pendingAction) free[rowKey(local[i])].push_back(i);
    }
    for (const Json& item : items) {
        if (!item.is_object()) continue; // the merge fails the whole reply
        const std::optional<QString> id = SectorFrame::idOf(item);
        if (!id || !known.insert(*id).second) continue;
        const Json* key = lookup(item, itemKey);
        if (!key || !key->is_string()) continue;
        const auto found = free.find(toQString(key->get<std::string>()));
        if (found == free.end() || found->second.empty()) continue;
        local[found->second.front()].syncId = *id;
        found->second.erase(found->second.begin());
    }
    SectorFrame::merge<Row>(items, std::move(local), table, build);
}

// A family's push run to its end (a value the caller may drop).
template <class Row>
QCoro::Task<void> pushDeclared(PushDeclaration<Row> decl) {
    auto run = push(std::move(decl));
    co_await run;
}

// The branch a fetched catalogue row is stored under: the item's own, else the fetch's.
int64_t itemBranch(const Json& item, const FetchArgs& args);

// A list the server makes: GET `endpoint` with the token then `query`, in that order. The reply's
// `data` (absent or null: empty) when the status is 200 and `success` the boolean true; none for
// any other status or refusal. A transport failure, a body that is not an object, or a `data` that
// is not a list throws.
QCoro::Task<std::optional<Json>> readAccepted(QString endpoint, QString token, http::QueryItems query);

// The window of a history asked whole: 2000-01-01 to today.
void addWholeHistory(http::QueryItems& query);

// Only the server's records with an id: one without could never be matched again.
template <class Record>
std::vector<Record> withServerId(const Json& list, const std::function<Record(const Json&)>& read) {
    std::vector<Record> records;
    records.reserve(list.size());
    for (const Json& item : list) {
        if (!item.is_object()) throw std::runtime_error("élément de la liste qui n'est pas un objet");
        Record r = read(item);
        if (SectorFrame::hasServerId(r.syncId)) records.push_back(std::move(r));
    }
    return records;
}

// The fetch's branch as the first query item.
http::QueryItems branchQuery(const FetchArgs& args);

// Records of a server-made list go under the branch and company of the call.
template <class Record>
void inScope(std::vector<Record>& records, const FetchArgs& args) {
    for (Record& r : records) {
        r.succursaleId = args.succursaleId.value_or(0);
        r.companyId = args.companyId;
    }
}

// The mirror of a server-made list (nothing without a branch): the accepted list read whole — an
// unreadable item writes nothing —, its records with a server id handed to `upsert`; any failure
// is logged with `failurePrefix`.
template <class Record>
QCoro::Task<void> mirror(QString endpoint, http::QueryItems query, QString failurePrefix, FetchArgs args,
                         std::function<void(std::vector<Record>&, const FetchArgs&)> upsert) {
    try {
        if (args.succursaleId.value_or(0) == 0) co_return;
        auto read = readAccepted(endpoint, args.token, query);
        const std::optional<Json> list = co_await read;
        if (!list) co_return;
        std::vector<Record> records = withServerId<Record>(*list, [](const Json& item) { return Record::fromJson(item); });
        upsert(records, args);
    } catch (const std::exception& e) {
        log(failurePrefix + errorText(e));
    }
}

// An entry on the user's own branch (the one stored at login): nothing at all without it, else the
// start line, the pushes, the fetches with that branch, the end line.
struct OwnBranchEntry {
    QString start, end, errorPrefix;
    std::vector<Family> pushes, fetches;
};
QCoro::Task<SyncResult> runOwnBranchEntry(OwnBranchEntry entry);

} // namespace kesoru::sync
