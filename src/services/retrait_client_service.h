#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kesoru {

// How the vouchers endpoint answered. Unreachable covers no reply, the time limit and a body that
// is not a JSON object: the caller keeps the change locally for the synchronisation to send.
struct RetraitServerOutcome {
    enum class Kind { Accepted, Refused, Unreachable };
    Kind kind = Kind::Unreachable;
    QString message; // a refusal's text ("Erreur" when the server gave none)
    Json data;       // an acceptance's `data`
    int status = 0;  // the reply's HTTP status
    bool reasoned = false; // the refusal came with the server's own text

    bool accepted() const { return kind == Kind::Accepted; }
    bool refused() const { return kind == Kind::Refused; }
    bool unreachable() const { return kind == Kind::Unreachable; }
};

// The screen's direct calls to "retrait_client.php", beside the vouchers push and fetch.
class RetraitClientService {
public:
    static QCoro::Task<RetraitServerOutcome> updateStatus(QString token, QString bonId, QString status);
    // The body goes as the very bytes given, so a request kept for later is sent unchanged.
    static QCoro::Task<RetraitServerOutcome> createBon(QString token, QByteArray body);
    // The payment, read as every server-first action is.
    static QCoro::Task<EndpointActionReply> confirmPayment(QString token, Json body);

    struct Timeouts {
        std::chrono::milliseconds status{15000};
        std::chrono::milliseconds write{20000}; // creation and payment
    };
    static Timeouts timeouts();
    static void setTimeouts(Timeouts timeouts); // tests
    static void resetTimeouts();
};

} // namespace kesoru
