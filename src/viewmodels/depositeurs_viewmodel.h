#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/depositeur.h"
#include "models/user.h"
#include "services/depositeur_service.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/server_operation.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kesoru {

// The consignors without their widgets: access, figures, the creation form's checks.
class DepositeursViewModel {
public:
    // Administrators only: no permission flag opens the consignors.
    static bool hasAccess(const std::optional<User>& user);

    struct Figures {
        int total = 0;
        int actifs = 0;   // status exactly "actif"
        int inactifs = 0;
    };
    static Figures figures(const std::vector<Depositeur>& depositeurs);

    static std::vector<Depositeur> lireListe(const ServiceResult& result);
    // The server's message, else `fallback` ("Erreur inconnue" for the list, "Erreur" for writes).
    static QString message(const ServiceResult& result, const QString& fallback);

    // The creation form's values (keys as the fields': "nom", …, "mot_de_passe", "status").
    static DepositeurService::Creation depuisFormulaire(const Json& values);
    // The form as typed → as sent: every field trimmed but the password.
    static DepositeurService::Creation normaliser(const DepositeurService::Creation& typed);
    // Keys "nom", "prenom", "email", "mot_de_passe"; empty when it may be sent.
    static FormErrors verifier(const DepositeurService::Creation& typed);

    static QString confirmationDesactivation(const Depositeur& d);

    // Creates the consignor (as sent) through `op`; no probe, the request tells. A lost reply is
    // settled by the consignors read back: one not among `connus` (ids at the press) with the same
    // e-mail, the login the server keeps unique, means it was created.
    static QCoro::Task<OperationResult> creer(ServerOperation& op, DepositeurService::Creation depositeur,
                                              std::set<int64_t> connus);
    // Activates (`activer`) or deactivates consignor `id` through `op`; no probe, the request
    // tells. A lost reply is settled by the consignors read back: this one in the status asked
    // means it was done; not in the list, nothing tells.
    static QCoro::Task<OperationResult> changerStatut(ServerOperation& op, int64_t id, bool activer);
};

} // namespace kesoru
