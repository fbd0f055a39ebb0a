#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kesoru {

// The screen's direct calls to "retrait_client.php", beside the vouchers push and fetch.
// A status change and a creation are read whatever the status: refused with the server's text
// ("Erreur" when it gave none); failed on no reply, the time limit or a body that is not a JSON
// object, and the caller keeps the change locally for the synchronisation to send.
class RetraitClientService {
public:
    static QCoro::Task<ServiceResult> updateStatus(QString token, QString bonId, QString status);
    // The body goes as the very bytes given, so a request kept for later is sent unchanged.
    static QCoro::Task<ServiceResult> createBon(QString token, QByteArray body);
    // The payment, read as every server-first action is.
    static QCoro::Task<ServiceResult> confirmPayment(QString token, Json body);

    struct Timeouts {
        std::chrono::milliseconds status{15000};
        std::chrono::milliseconds write{20000}; // creation and payment
    };
    static Timeouts timeouts();
    static void setTimeouts(Timeouts timeouts); // tests
    static void resetTimeouts();
};

} // namespace kesoru
