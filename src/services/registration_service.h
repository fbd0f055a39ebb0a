#pragma once

#include "core/http.h"
#include "models/register_request.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// The sign-up of a new company on the server, which then opens the session exactly as a
// sign-in does. `register` is a keyword in C++: the operation is `registerAccount`.
class RegistrationService {
public:
    explicit RegistrationService(QString endpointsBaseUrl);
    RegistrationService(); // the configured endpoints address

    // Never throws: every failure is `success` false with its message; `data` is the server's
    // reply on success. The password is trimmed before anything uses it.
    QCoro::Task<ServiceResult> registerAccount(RegisterRequest request) const;

    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();

private:
    static QCoro::Task<ServiceResult> _register(QString baseUrl, RegisterRequest request);

    QString _baseUrl;
};

} // namespace kesoru
