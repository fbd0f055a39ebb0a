#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <chrono>
#include <cstdint>

namespace kesoru {

// Transfers of stock between branches live on the server only ("transferts_stock.php", the
// session token in the query). Every call answers a ServiceResult with the screens' own failure
// texts and never throws; `reply` holds the whole reply object on success. Each call goes to the
// server and with the token of the session it is given (a press hands its own); without a token in
// it nothing is sent.
class TransfertsService {
public:
    // The transfers of the period and the company's branches (`reply`'s "data" and
    // "succursales"). No token: "Session invalide, reconnectez-vous.".
    static QCoro::Task<ServiceResult> list(QDate from, QDate to, sync::CallSession session = sync::CallSession::current());
    // "validate" or "cancel"; the transfer's id goes back as the server gave it. The reply is read
    // whatever its status: its `message`, else "Opération réussie" or "Erreur".
    static QCoro::Task<ServiceResult> action(QString action, Json transfertId, sync::CallSession session);
    // The products of a branch with their stock there.
    static QCoro::Task<ServiceResult> productsFor(int64_t succursaleId, sync::CallSession session);
    // The reply is read whatever its status: its `message`, else "Erreur".
    static QCoro::Task<ServiceResult> create(Json body, sync::CallSession session);

    static Json actionBody(const QString& action, const Json& transfertId);

    // Without a session token no call is sent: the list says so, the other calls stay silent.
    static bool hasToken(); // in the session of now (the screen's own reads)

    // Tests shorten the 30 s (list, products) and 20 s (actions, creation) limits.
    static void setTimeouts(std::chrono::milliseconds list, std::chrono::milliseconds action);
    static void resetTimeouts();
};

} // namespace kesoru
