#pragma once

#include "models/commande.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// Customer orders ("commandes.php"): every pending action of an order, one order at a time, and
// the server's orders of the last 60 days.
class CommandesSync {
public:
    static QCoro::Task<void> _syncCommandesToServer();
    static QCoro::Task<void> _pushCommande(Commande c, QString token, int64_t companyId);
    static QCoro::Task<void> _pushCommandeStatut(Commande c, QString token);
    static QCoro::Task<void> _pushCommandeSettle(Commande c, QString token);
    static QCoro::Task<void> _pushCommandeCancel(Commande c, QString token);
    // Never raises: when the server's version cannot be read, only the pending columns are cleared.
    static QCoro::Task<void> _fetchSingleCommandeIntoLocal(Commande c, QString token);
    static QCoro::Task<void> _fetchCommandesFromServer(FetchArgs args);
};

} // namespace kesoru::sync
