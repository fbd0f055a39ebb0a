#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>

namespace kesoru {

// What the server made of a branch call.
struct SuccursaleCallResult {
    enum class Outcome {
        Accepted, // the server did what was asked
        Refused,  // it answered no (a status or `success` false)
        Failed,   // no usable answer: network, time-out, server error
    };
    Outcome outcome = Outcome::Failed;
    QString message; // the server's reason when refused, why it failed otherwise
    Json reply;      // the reply object, when one was read

    bool accepted() const { return outcome == Outcome::Accepted; }
    bool refused() const { return outcome == Outcome::Refused; }
};

// Client of the server's branch endpoint ("succursales.php"), the session token in the query.
class SuccursaleService {
public:
    // The company's branch list. Accepted only on status 200 with `success` true; `reply` then
    // holds `data` and `current` as the server sent them.
    static QCoro::Task<SuccursaleCallResult> fetchSuccursales(QString endpointsBaseUrl, QString token, int64_t companyId);
    // Tells the server the session's new branch. Refused on 403 or `success` false; any other
    // answer the server gives is taken as accepted.
    static QCoro::Task<SuccursaleCallResult> changeSuccursale(QString endpointsBaseUrl, QString token, int64_t succursaleId);

    static std::chrono::milliseconds timeout(); // 15 s
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();
};

} // namespace kesoru
