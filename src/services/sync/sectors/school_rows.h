#pragma once

#include "core/json.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/sector_frame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru::sync::school {

// What the school families of pupils and money share beside the sector frame.

template <class R>
bool isDelete(const R& r) {
    return r.pendingAction == QStringLiteral("delete");
}

// Local id → server id of the rows that have one, read once for a push's look-ups.
template <class R>
std::unordered_map<int64_t, QString> serverIds(const std::vector<R>& rows) {
    std::unordered_map<int64_t, QString> out;
    for (const R& r : rows)
        if (r.id && hasServerId(r.syncId)) out.try_emplace(*r.id, *r.syncId);
    return out;
}

inline std::optional<QString> found(const std::unordered_map<int64_t, QString>& ids, std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    const auto it = ids.find(*id);
    if (it == ids.end()) return std::nullopt;
    return it->second;
}

// The deletion of a family whose server action and id key are its own ("unlink_child" with
// "link_id"): a row the server never had goes at once.
template <class R>
Prepared deleteRequest(const R& r, const QString& endpoint, const char* action, const char* idKey,
                       const std::function<void(int64_t)>& deleteLocal) {
    if (!hasServerId(r.syncId)) {
        deleteLocal(*r.id);
        return Prepared::done();
    }
    Json body = Json::object();
    body["action"] = action;
    body[idKey] = toStd(*r.syncId);
    return Prepared::send(SectorFrame::writeCall(endpoint, std::move(body)));
}

// The items of a fetched list whose references all resolve here (`keep`); anything that is not an
// object stays, for the merge to refuse.
inline Json itemsWhere(const Json& items, const std::function<bool(const Json&)>& keep) {
    Json out = Json::array();
    for (const Json& item : items)
        if (!item.is_object() || keep(item)) out.push_back(item);
    return out;
}


} // namespace kesoru::sync::school
