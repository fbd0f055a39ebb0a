#pragma once

#include "core/http.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>

namespace kesoru {

namespace sync {
struct CallSession;
}

// Client of the consignors' endpoint ("depositeurs.php"). Consignors live on the server only.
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
    static QCoro::Task<ServiceResult> list();
    // The same on the server and with the token of `session` (a read-back asks with its press's).
    static QCoro::Task<ServiceResult> list(sync::CallSession session);
    static QCoro::Task<ServiceResult> create(Creation depositeur);
    static QCoro::Task<ServiceResult> activate(int64_t id);
    static QCoro::Task<ServiceResult> deactivate(int64_t id);

    // action=create, nom, prenom, email, telephone, mot_de_passe, code, status, in this order.
    static http::FormFields createForm(const Creation& depositeur);

private:
    static QCoro::Task<ServiceResult> _postForm(http::FormFields fields);
};

} // namespace kesoru
