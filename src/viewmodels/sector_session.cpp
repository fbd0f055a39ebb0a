/*
 * Reads the company and branch ids from the authentication service into a Session, and throws
 * SessionInvalide for callers that cannot work without them.
 */
#include "viewmodels/sector_session.h"

#include "services/auth_service.h"

namespace kesoru::sector {

Session lireSession(const AuthService& auth) { return {auth.getCompanyId(), auth.getCurrentSuccursale().id}; }

Session lireSession() { return lireSession(AuthService::instance()); }

int64_t societe(const Session& s) {
    if (!s.companyId) throw SessionInvalide();
    return *s.companyId;
}

std::pair<int64_t, int64_t> societeEtSuccursale(const Session& s) {
    if (!s.companyId || !s.succursaleId) throw SessionInvalide();
    return {*s.companyId, *s.succursaleId};
}

// An absent user stops the test before isAdmin is reached.
bool estAdministrateur(const std::optional<User>& user) { return user && user->isAdmin(); }

} // namespace kesoru::sector
