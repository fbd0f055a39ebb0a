#pragma once

#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

struct Reconciler;

// Lettings of the hotel's rooms by the month: tenants ("locataires.php"), lease contracts
// ("contrats_location.php", created, then edited or terminated through named operations, in
// conflict when refused) and rent payments ("paiements_loyer.php": created here with their own
// client key, or fetched; never updated). All of the company.
class LettingsSync {
public:
    static QCoro::Task<void> _syncLocatairesToServer();
    static QCoro::Task<void> _syncContratsLocationToServer();
    static QCoro::Task<void> _syncPaiementsLoyerToServer();

    static QCoro::Task<void> _fetchLocatairesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchContratsLocationFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchPaiementsLoyerFromServer(FetchArgs args);

    // Inserts the payments not held yet (by server id, then by client key, within the company), in
    // one transaction; the number inserted.
    static int mergePaiementsLoyer(const Json& data, const FetchArgs& args);

    static const Reconciler& locatairesReconciler();
    static const Reconciler& contratsReconciler();
    static const Reconciler& paiementsReconciler();
};

void registerLettingsFamilies(); // tenants, lease contracts, rent payments

} // namespace kesoru::sync
