#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kesoru {

// What the branch sheet sends: `id` none for a new branch.
struct SuccursaleInput {
    std::optional<int64_t> id;
    int64_t secteurId = 0;
    QString nom;
    QString code;
    QString adresse;
    QString telephone;
    QString email;
    QString responsable;
    QString status;
};

// Branch administration on the server ("succursales.php", the session token in the query, 15 s).
// Every call answers a ServiceResult with the screen's own texts and never throws; each goes to
// the server and with the token of the session it is given (a press hands its own), and without a
// token in it nothing is sent and the answer is "Session invalide, reconnectez-vous.".
class SuccursaleAdminService {
public:
    // The company's branches (`reply`'s "all_succursales") and sectors ("secteurs"). Only status
    // 200 is read: another gives "Erreur serveur (N)", a refusal its `message` or "Erreur
    // inconnue", no readable reply "Connexion internet requise pour gérer les succursales.".
    static QCoro::Task<ServiceResult> list(sync::CallSession session = sync::CallSession::current());
    // The save, delete and make-current replies are read whatever their status: `message`, else
    // "Erreur" on a refusal; no readable reply gives "Erreur réseau : " and why.
    static QCoro::Task<ServiceResult> save(SuccursaleInput input, sync::CallSession session);
    static QCoro::Task<ServiceResult> remove(QString id, sync::CallSession session);
    static QCoro::Task<ServiceResult> makeCurrent(int64_t succursaleId, sync::CallSession session);

    static bool hasToken(); // in the session of now (the screen's own list)
    static QString noSessionMessage(); // "Session invalide, reconnectez-vous."
    // The body of a save, keys in the order the server reads them.
    static Json saveBody(const SuccursaleInput& input);

    // Tests shorten the 15 s limit.
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();
};

} // namespace kesoru
