#pragma once

#include "core/http.h"
#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>

namespace kesoru {

// Client of the server's branch endpoint ("succursales.php"), the session token in the query.
class SuccursaleService {
public:
    // The company's branch list. Accepted only on status 200 with `success` true; `reply` then
    // holds `data` and `current` as the server sent them. Any other answer is refused, its
    // message the server's or "Erreur serveur (N)"; no answer fails with "Erreur réseau: …".
    static QCoro::Task<ServiceResult> fetchSuccursales(QString endpointsBaseUrl, QString token, int64_t companyId);
    // Tells the server the session's new branch. Refused on 403 or `success` false; any other
    // answer below 400 is taken as accepted; 400 and above fail with "Erreur serveur (N)".
    static QCoro::Task<ServiceResult> changeSuccursale(QString endpointsBaseUrl, QString token, int64_t succursaleId);

    static std::chrono::milliseconds timeout(); // 15 s
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();
};

} // namespace kesoru
