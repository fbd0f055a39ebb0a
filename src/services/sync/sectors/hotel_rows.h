#pragma once

#include "core/json.h"
#include "core/log.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/sector_frame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kesoru::sync::hotel {

// What the hotel and lettings families share beside the sector frame.

// Server id → local id of the first row that carries it, for a fetch's translations.
template <class R>
std::unordered_map<QString, int64_t> firstIds(const std::vector<R>& rows) {
    std::unordered_map<QString, int64_t> out;
    for (const R& r : rows)
        if (r.id && hasServerId(r.syncId)) out.try_emplace(*r.syncId, *r.id);
    return out;
}

// The local id of the row a fetched item names under `key`, none when it is absent or not held here.
inline std::optional<int64_t> localOf(const std::unordered_map<QString, int64_t>& ids, const Json& item,
                                      std::string_view key) {
    const std::optional<QString> server = SectorFrame::idOf(item, key);
    if (!server) return std::nullopt;
    const auto found = ids.find(*server);
    if (found == ids.end()) return std::nullopt;
    return found->second;
}

// The push of a family whose rows are created, then changed through named operations, and leave the
// queue in conflict when the server refuses them (reservations, lease contracts). Rows carry
// `pendingAction` ("create", "update"), `pendingOperation` and `syncId`.
template <class Row>
struct ConflictPush {
    Family family;
    std::string_view table;
    QString endpoint;
    QString label;            // "réservation": "  ⚠️ Conflit réservation <name>: …"
    std::string idKey;        // the server id of an operation
    QString defaultOperation; // of an update that names none
    std::function<std::vector<Row>(int64_t companyId)> pending;
    std::function<QString(const Row&)> name;
    // The create's request, or the line of a row that waits for its references.
    std::function<Prepared(const Row&, int64_t companyId)> create;
    // An operation's body after `action` and the id key.
    std::function<Json(const Row&, const QString& operation)> operationFields;
    std::function<void(int64_t id, const QString& serverId)> mark;
    std::function<void(int64_t id, const QString& reason)> markConflict;
    std::function<void(int64_t id)> clearConflict;
};

template <class Row>
PushDeclaration<Row> conflictDeclaration(const ConflictPush<Row>& p) {
    const auto creates = [](const Row& r) { return r.pendingAction == QStringLiteral("create"); };
    const auto operation = [p](const Row& r) { return r.pendingOperation.value_or(p.defaultOperation); };
    PushDeclaration<Row> decl;
    decl.family = p.family;
    decl.table = p.table;
    decl.oneAtATime = true;
    decl.pending = p.pending;
    decl.rowId = [](const Row& r) { return r.id; };
    decl.isCreate = creates;
    decl.name = p.name;
    decl.request = [p, creates, operation](const Row& r, int64_t companyId) {
        if (creates(r)) return p.create(r, companyId);
        // Any other action is no one's here: the row is left as it is.
        if (r.pendingAction != QStringLiteral("update")) return Prepared::wait(QString());
        if (!hasServerId(r.syncId)) {
            // Back every run until the server knows the row; an old refusal says nothing of it.
            p.clearConflict(*r.id);
            return Prepared::wait(QString());
        }
        const QString op = operation(r);
        Json body = Json::object();
        body["action"] = toStd(op);
        body[p.idKey] = toStd(*r.syncId);
        const Json fields = p.operationFields(r, op);
        for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
        return Prepared::send(SectorFrame::writeCall(p.endpoint, std::move(body)));
    };
    decl.read = [p, creates, operation](const Row& r, const Reply& reply, int64_t) {
        const bool create = creates(r);
        if (!reply.success()) {
            const QString reason = reply.field("message") ? reply.message() : QStringLiteral("Conflit de synchronisation");
            p.markConflict(*r.id, reason);
            const QString what = create ? p.label : operation(r) + QLatin1Char(' ') + p.label;
            log(QStringLiteral("  ⚠️ Conflit %1 %2: %3").arg(what, p.name(r), reason));
            return Outcome::refused;
        }
        if (!create) {
            p.mark(*r.id, *r.syncId);
            return Outcome::accepted;
        }
        const Json data = reply.data();
        if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
        const std::optional<QString> serverId = SectorFrame::idOf(data);
        // Stored there under an id we were not told: the fetch finds it before it goes again.
        if (!serverId) return Outcome::unknown;
        p.mark(*r.id, *serverId);
        return Outcome::accepted;
    };
    decl.failureLine = [p](const Row& r, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync %1 %2: %3").arg(p.label, p.name(r), why);
    };
    return decl;
}

// A reference a create sends: the parent's server id; none when the parent is held here but the
// server does not know it yet (the row waits); `otherwise` when no such parent is held here (a
// fetched row keeps the server's id of a parent it could not translate).
struct SentRef {
    bool waits = false;
    Json value;
};
inline SentRef sentRef(std::string_view table, std::optional<int64_t> localId, int64_t companyId, Json otherwise) {
    const SectorFrame::ParentRef ref = SectorFrame::parentRef(table, localId, companyId);
    if (ref.waits()) return {true, Json()};
    if (ref.serverId) return {false, Json(*ref.serverId)};
    return {false, std::move(otherwise)};
}

} // namespace kesoru::sync::hotel
