#pragma once

#include "core/http.h"
#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <chrono>
#include <cstdint>

namespace kesoru {

namespace sync {
struct CallSession;
}

// Transfers of stock between branches live on the server only ("transferts_stock.php", the
// session token in the query). Every call answers a ServiceResult with the screens' own failure
// texts and never throws; `reply` holds the whole reply object on success.
class TransfertsService {
public:
    // The transfers of the period and the company's branches (`reply`'s "data" and
    // "succursales"). No token: "Session invalide, reconnectez-vous.".
    static QCoro::Task<ServiceResult> list(QDate from, QDate to);
    // The same on the server and with the token of `session` (a read-back asks with its press's).
    static QCoro::Task<ServiceResult> list(QDate from, QDate to, sync::CallSession session);
    // "validate" or "cancel"; the transfer's id goes back as the server gave it. The reply is read
    // whatever its status: its `message`, else "Opération réussie" or "Erreur".
    static QCoro::Task<ServiceResult> action(QString action, Json transfertId);
    // The products of a branch with their stock there.
    static QCoro::Task<ServiceResult> productsFor(int64_t succursaleId);
    // The reply is read whatever its status: its `message`, else "Erreur".
    static QCoro::Task<ServiceResult> create(Json body);

    static Json actionBody(const QString& action, const Json& transfertId);

    // Without a session token no call is sent: the list says so, the other calls stay silent.
    static bool hasToken();

    // Tests shorten the 30 s (list, products) and 20 s (actions, creation) limits.
    static void setTimeouts(std::chrono::milliseconds list, std::chrono::milliseconds action);
    static void resetTimeouts();
};

} // namespace kesoru
