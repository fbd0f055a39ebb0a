#pragma once

#include "core/http.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <atomic>
#include <chrono>

namespace kesoru {

// One endpoint file of the server reached with the session token in the bearer header (sent
// even without a token, with nothing after "Bearer "), form bodies and a whole-request limit.
// Every call answers a ServiceResult, whatever the status; nothing here logs a body.
class BearerEndpoint {
public:
    explicit BearerEndpoint(QString endpointFile);

    QCoro::Task<ServiceResult> get() const;
    QCoro::Task<ServiceResult> postForm(http::FormFields fields) const;

    // Tests shorten the 30 s limit of every bearer endpoint.
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();

private:
    QString _endpoint;
};

} // namespace kesoru
