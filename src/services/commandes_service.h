#pragma once

#include "core/http.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// The direct order calls of the orders screen ("commandes.php"), beside the orders push.
class CommandesService {
public:
    // Asks the server to mark the order delivered: it takes the stock out and creates the
    // delivery. The message is the text to show as it stands: accepted, the server's ("Commande
    // livrée" without one); refused, its message ("Erreur"); failed, "Erreur : " and why. It goes to
    // the server and with the token of `session`, the press's.
    static QCoro::Task<ServiceResult> marquerLivree(sync::CallSession session, QString syncId);

    static std::chrono::milliseconds timeout(); // 30 s
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();
};

} // namespace kesoru
