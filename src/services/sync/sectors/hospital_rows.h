#pragma once

#include "core/json.h"
#include "core/readers.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/sector_frame.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <optional>
#include <string_view>
#include <utility>

namespace kesoru::sync::hospital {

// What the hospital families (registry, care, billing) share beside the sector frame.

inline Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }

// A server id as a body sends it: the number its text reads as, null when it reads as none.
inline Json numberOrNull(const std::optional<QString>& syncId) {
    const std::optional<int64_t> n = serverIdOf(syncId);
    return n ? Json(*n) : Json(nullptr);
}

// A reference to another hospital (or commerce) row, as a body needs it: a row stored here that
// the server does not know yet holds the reference back; a row we do not have sends none.
struct Link {
    bool found = false;
    std::optional<QString> serverId;
    // As a parent reference waits: the row is here and its id reads as no server id.
    bool waits() const { return SectorFrame::ParentRef{found, serverIdOf(serverId)}.waits(); }
    // The number sent for it: none when the row is not here, null when its id is no number.
    std::optional<Json> sent() const {
        if (!found) return std::nullopt;
        return numberOrNull(serverId);
    }
};
Link link(std::string_view table, std::optional<int64_t> localId, int64_t companyId);

// Every hospital push works for the current branch: without one nothing goes.
template <class Row>
QCoro::Task<void> pushInBranch(PushDeclaration<Row> decl) {
    if (SectorFrame::currentBranch() == 0) co_return;
    auto run = push(std::move(decl));
    co_await run;
}

// A fetched row belongs to the company of the call, and to the branch of the call when the item
// names none.
template <class Row>
void scopeOf(Row& r, const Json& item, const FetchArgs& args) {
    r.companyId = args.companyId;
    const Json* branch = lookup(item, "succursale_id");
    if (!branch || branch->is_null()) r.succursaleId = args.succursaleId.value_or(0);
}

// A fetch of the current branch's rows under `data`, reconciled before it is merged.
inline SectorFetch branchFetch(QString endpoint, QString failurePrefix, const Reconciler& reconciler,
                               std::function<void(const Json& data, const FetchArgs& args)> merge) {
    SectorFetch f;
    f.endpoint = std::move(endpoint);
    f.failurePrefix = std::move(failurePrefix);
    f.branchScoped = true;
    f.reconciler = &reconciler;
    f.merge = std::move(merge);
    return f;
}

// The first of `rows` (the branch's services, beds) whose local id is `id`: its server id.
template <class Row>
std::optional<QString> serverIdAmong(const std::vector<Row>& rows, int64_t id) {
    for (const Row& r : rows)
        if (r.id == id) return hasServerId(r.syncId) ? r.syncId : std::nullopt;
    return std::nullopt;
}

// A sync-id map of the current branch, built at its first use in a push: after the parents' pushes.
struct LazyMap {
    SyncIdMap (*build)(int64_t succursaleId, int64_t companyId);
    std::shared_ptr<std::optional<SyncIdMap>> map = std::make_shared<std::optional<SyncIdMap>>();
    QString server(int64_t localId, int64_t companyId) const {
        if (!*map) *map = build(SectorFrame::currentBranch(), companyId);
        return (*map)->server(localId);
    }
};

// The server id an accepted create's reply gives, `data` (an object, or null) read into `data`.
inline std::optional<QString> createdId(const Reply& reply, Json& data) {
    data = reply.data();
    if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
    return SectorFrame::idOf(data);
}

inline void requireObject(const Json& item) {
    if (!item.is_object()) throw std::runtime_error("élément de la liste qui n'est pas un objet");
}

// A list of a reply's `data` object: absent or null counts as empty, as does a null `data`.
inline Json listIn(const Json& data, const char* key) {
    if (data.is_null()) return Json::array();
    if (!data.is_object()) throw std::runtime_error("data n'est pas un objet");
    const Json* list = lookup(data, key);
    if (!list || list->is_null()) return Json::array();
    if (!list->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return *list;
}

// The branch's lists of an endpoint whose `data` is an object, read whole before anything is
// merged; none for a status other than 200.
inline QCoro::Task<std::optional<std::vector<Json>>> readLists(QString endpoint, FetchArgs args,
                                                               std::vector<const char*> keys) {
    auto read = SectorFrame::readList(endpoint, args, true);
    const std::optional<Reply> reply = co_await read;
    if (!reply) co_return std::nullopt;
    const Json data = reply->data();
    std::vector<Json> lists;
    for (const char* key : keys) lists.push_back(listIn(data, key));
    co_return lists;
}

} // namespace kesoru::sync::hospital
