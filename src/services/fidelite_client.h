#pragma once

#include "core/json.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kesoru {

namespace sync {
struct Reply;
}

// What the loyalty query of one client gave, as the point of sale reads it.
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

// The members' list as the loyalty screen reads it, whatever the HTTP status.
struct FideliteListe {
    enum class Outcome {
        accepted, // `success` true and `clients` an array
        refused,  // a JSON object without `success` true
        failed    // no reply, time-out, not an object, or `clients` not an array
    };
    Outcome outcome = Outcome::failed;
    Json clients = Json::array();
    QString message; // the reply's "message", for a refusal
};

// The enrolment's answer: `success` true, and the new card's number.
struct FideliteInscription {
    bool success = false;
    QString cardNumber;
    bool answered = false; // a JSON object came back: false when the server may not have read it
    int status = 0;
    QString message; // the reply's "message", for a refusal
};

// The loyalty endpoint "fidelite.php": the members' list, one client's account (and the company's
// rules), a client's history, enrolment and point adjustment. The token goes in the query; the
// client identifier is always the server's. A press's calls go to the server and with the token of
// the session it hands them (its own); the screens' plain reads with the token they hold.
class FideliteClient {
public:
    // GET with "token" and "client_id": the reply as it came, for callers with their own reading.
    static QCoro::Task<sync::Reply> rechercherClient(sync::CallSession session, int64_t clientServeurId);
    // The same look-up, read by the point of sale (status 200 and a usable shape).
    static QCoro::Task<FideliteConsultation> consulterClient(QString token, int64_t clientServeurId);
    // The look-up as the customers screen reads it, whatever the status: the account when
    // `success` is true and `client` an object; none otherwise (not enrolled, refused, failed).
    static QCoro::Task<std::optional<Json>> compteClient(QString token, int64_t clientServeurId);
    // POST {"action": "enroll", "client_id": …}.
    static QCoro::Task<FideliteInscription> inscrireClient(sync::CallSession session, int64_t clientServeurId);
    // GET with "token" and "list" = "1".
    static QCoro::Task<FideliteListe> liste(QString token);
    // GET with "token", "history" = "1" and "client_id": the transactions, an empty list on any failure.
    static QCoro::Task<Json> historique(QString token, int64_t clientServeurId);
    // The same, none on any failure (a read-back must tell a failed read from an empty history).
    static QCoro::Task<std::optional<Json>> lireHistorique(sync::CallSession session, int64_t clientServeurId);
    // POST {"action": "adjust_points", "client_id", "points", "description"}; true only for `success` true.
    static QCoro::Task<bool> ajusterPoints(QString token, int64_t clientServeurId, int64_t points, QString description);
    // The same POST, the reply as it came (an operation the server arbitrates reads it itself).
    static QCoro::Task<sync::Reply> envoyerAjustement(sync::CallSession session, int64_t clientServeurId, int64_t points,
                                                      QString description);

    // The per-client calls' limit (10 s); the list waits half as long again (15 s).
    static std::chrono::milliseconds timeout();
    static std::chrono::milliseconds listTimeout();
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();
};

} // namespace kesoru
