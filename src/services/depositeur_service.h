#pragma once

#include "core/http.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>

namespace kesoru {

// Client of the consignors' endpoint ("depositeurs.php"). Consignors live on the server only. Each
// call goes with the token of the session it is given: a press hands its own, a plain list the
// one of now.
class DepositeurService {
public:
    // The values of the creation form, as sent (the screen trims all but the password).
    struct Creation {
        QString nom;
        QString prenom;
        QString email;
        QString telephone;
        QString motDePasse;
        QString code;
        QString status = QStringLiteral("actif");
    };

    // The consignors in `data`.
    static QCoro::Task<ServiceResult> list(sync::CallSession session = sync::CallSession::current());
    static QCoro::Task<ServiceResult> create(Creation depositeur, sync::CallSession session);
    static QCoro::Task<ServiceResult> activate(int64_t id, sync::CallSession session);
    static QCoro::Task<ServiceResult> deactivate(int64_t id, sync::CallSession session);

    // action=create, nom, prenom, email, telephone, mot_de_passe, code, status, in this order.
    static http::FormFields createForm(const Creation& depositeur);

private:
    static QCoro::Task<ServiceResult> _postForm(http::FormFields fields, const sync::CallSession& session);
};

} // namespace kesoru
