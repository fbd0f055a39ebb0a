#pragma once

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

// The salon. Stylists ("coiffeurs.php"), services ("services_coiffure.php") and chairs
// ("tables_coiffeur.php", created and deleted only) are pushed row by row and merged back by
// server id, then by name or chair number. Services performed ("coiffage.php") and payouts to
// stylists ("revenu_coiffure.php") are made on the server and only mirrored, upserted by server id.
class SalonSync {
public:
    static QCoro::Task<void> _syncCoiffeursToServer();
    static QCoro::Task<void> _syncServicesCoiffureToServer();
    static QCoro::Task<void> _syncTablesCoiffeurToServer();

    // Nothing without a branch.
    static QCoro::Task<void> _fetchCoiffeursFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchServicesCoiffureFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchTablesCoiffeurFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchSalonServicesRealisesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchSalonPaiementsCoiffeursFromServer(FetchArgs args); // the company is not sent

    static const Reconciler& coiffeursReconciler();
    static const Reconciler& servicesReconciler();
    static const Reconciler& tablesReconciler();
};

} // namespace kesoru::sync
