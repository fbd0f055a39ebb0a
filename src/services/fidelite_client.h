#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kesoru {

// What the loyalty query of one client gave.
struct FideliteConsultation {
    enum class Outcome {
        accepted, // status 200 and `success` true, with a usable shape
        refused,  // the server answered, but not with an acceptance
        failed    // no reply, not JSON, or a "regles" / "points_available" of the wrong type
    };
    Outcome outcome = Outcome::failed;
    std::optional<Json> regles; // the rules object, when the reply has one
    std::optional<Json> client; // the client's loyalty account, when the reply has one
    QString error;              // why it failed, for a log line
};

// The loyalty endpoint "fidelite.php": the company's rules and a client's points, and the
// enrolment of a client. The client identifier is the server's.
class FideliteClient {
public:
    // GET with "token" and "client_id".
    static QCoro::Task<FideliteConsultation> consulterClient(QString token, int64_t clientServeurId);
    // POST {"action": "enroll", "client_id": …}; true when the reply's `success` is true, whatever
    // its status.
    static QCoro::Task<bool> inscrireClient(QString token, int64_t clientServeurId);

    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();
};

} // namespace kesoru
