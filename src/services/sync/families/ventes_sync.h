#pragma once

#include "core/json.h"
#include "models/vente.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace kesoru::sync {

// Sales: pushed while `is_synced` is 0 and no conflict holds them, fetched back through the one
// merge: the server's copy wins on a matched sale, a refused one too, unless the sale holds a
// change still to push.
class VentesSync {
public:
    static QCoro::Task<void> _syncVentesToServer();
    static QCoro::Task<void> _fetchVentesFromServer(FetchArgs args);
    // One server sale stored (inserted or updated with its lines) in its own transaction; the local
    // id, none when the record has no id. Every failure reaches the caller.
    static std::optional<int64_t> insertVenteFromServerData(const Json& record, int64_t companyId);

    // The push body, key order as the server reads it; none while a line's product or the client
    // has no server id (the server would read a local id as one of its own), or while the sale's
    // own stored id reads as no number.
    static std::optional<Json> venteBody(const Vente& vente, int64_t companyId);

    // The merge of a sales reply already read, in one transaction: all of it or nothing.
    // Returns {added, updated}.
    static std::pair<int, int> mergeVentes(const Json& serverVentes, int64_t companyId);

    // How the fetch finds sales whose create had no answer.
    static const Reconciler& reconciler();

private:
    static Outcome _readVenteReply(const Vente& vente, const Reply& reply);
};

} // namespace kesoru::sync
