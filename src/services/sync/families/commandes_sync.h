#pragma once

#include "models/commande.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// Customer orders ("commandes.php"): every pending action of an order, one order at a time, and
// the server's orders of the last 60 days.
class CommandesSync {
public:
    static QCoro::Task<void> _syncCommandesToServer();
    // Never raises: when the server's version cannot be read, only the pending columns are cleared.
    static QCoro::Task<void> _fetchSingleCommandeIntoLocal(Commande c, QString token);
    static QCoro::Task<void> _fetchCommandesFromServer(FetchArgs args);

    // How the fetch finds orders whose create had no answer.
    static const Reconciler& reconciler();

private:
    // The request of the order's pending action; an action the server never needs is settled here.
    static Prepared _request(const Commande& c, int64_t companyId);
    static QCoro::Task<Outcome> _readReply(Commande c, Reply reply);
};

} // namespace kesoru::sync
