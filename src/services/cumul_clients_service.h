#pragma once

#include "core/http.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace kesoru {

namespace sync {
struct CallSession;
}

// Client of the bakery's cumulative-purchase rebates ("cumul_clients.php"). The server keeps the
// cumuls and computes every payment; nothing is stored locally.
class CumulClientsService {
public:
    // `clients`, `historique` and `pourcentage_defaut` come in `reply`.
    static QCoro::Task<ServiceResult> list();
    // The same on the server and with the token of `session` (a read-back asks with its press's).
    static QCoro::Task<ServiceResult> list(sync::CallSession session);
    // `montant_paye` and `client_nom` come in `reply`.
    static QCoro::Task<ServiceResult> payer(int64_t clientId, double pourcentage);

    // The form of a payment: client_id, then the percentage in its shortest form (15 → "15.0").
    static http::FormFields payerForm(int64_t clientId, double pourcentage);
};

} // namespace kesoru
