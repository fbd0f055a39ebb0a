#pragma once

#include "models/client.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <utility>

namespace kesoru::sync {

// The company's customers. Every request carries the token twice (query and bearer header); a
// client the server already has is sent with PUT.
class ClientsSync {
public:
    static QCoro::Task<void> _syncClientsToServer();
    static QCoro::Task<void> _fetchClientsFromServer(FetchArgs args);

    static Json clientBody(const Client& client);
    // The fetched clients into the company's (one transaction): by server id, else by phone (or
    // names) among the clients the server does not know yet; a client with a change to push keeps
    // it. Returns (added, updated).
    static std::pair<int, int> mergeClients(const Json& list, int64_t companyId);
    // How the fetch finds clients whose create had no answer.
    static const Reconciler& reconciler();
};

} // namespace kesoru::sync
