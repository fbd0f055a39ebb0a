#pragma once

#include "core/http.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace kesoru {

// Client of the bakery's cumulative-purchase rebates ("cumul_clients.php"). The server keeps the
// cumuls and computes every payment; nothing is stored locally. Each call goes to the server and
// with the token of the session it is given: a press hands its own, a plain list the one of now.
class CumulClientsService {
public:
    // `clients`, `historique` and `pourcentage_defaut` come in `reply`.
    static QCoro::Task<ServiceResult> list(sync::CallSession session = sync::CallSession::current());
    // `montant_paye` and `client_nom` come in `reply`.
    static QCoro::Task<ServiceResult> payer(int64_t clientId, double pourcentage, sync::CallSession session);

    // The form of a payment: client_id, then the percentage in its shortest form (15 → "15.0").
    static http::FormFields payerForm(int64_t clientId, double pourcentage);
};

} // namespace kesoru
