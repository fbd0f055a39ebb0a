#pragma once

// What the rental and salon families share: a catalogue merged by server id and then by a natural
// key, the read of a server-made list that only an accepted reply fills, and the entry points that
// work on the user's own branch.

#include "core/json.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/sync/family.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"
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

// The frame's merge where a row made here may still lack its server id: an item no local row knows
// by its server id takes the first local row of its natural key (the family's reconciler) and
// branch that has neither a server id nor a pending action, when no claim holds the record.
template <class Row>
void mergeByKey(const Json& items, std::vector<Row> local, std::string_view table, const Reconciler& key,
                const std::function<Row(const Json& item)>& build) {
    mergeFetched<Row>(items, std::move(local),
                      {.store = FamilyStore(SyncService::_db(), table, SyncKind::StateFlag), .build = build, .byKey = &key});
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
        if (hasServerId(r.syncId)) records.push_back(std::move(r));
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
