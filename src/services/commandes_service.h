#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// How the server answered a request on an order.
struct CommandeServerOutcome {
    enum class Kind { Accepted, Refused, Failed };
    Kind kind = Kind::Failed;
    QString message; // the text to show as it stands
};

// The direct order calls of the orders screen ("commandes.php"), beside the orders push.
class CommandesService {
public:
    // Asks the server to mark the order delivered: it takes the stock out and creates the
    // delivery. Accepted shows the server's message ("Commande livrée" without one); refused its
    // message ("Erreur"); no reply, the time limit or a body that is not JSON "Erreur : " and why.
    static QCoro::Task<CommandeServerOutcome> marquerLivree(QString token, QString syncId);

    static std::chrono::milliseconds timeout(); // 30 s
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();
};

} // namespace kesoru
