#pragma once

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

// Equipment and hall rental. The catalogue (categories "location_categories.php", halls
// "location_salles.php", equipment "location_materiel.php") is pushed row by row, halls and
// equipment after their categories, and merged back by server id, then by exact name. The
// operations (reservations and payments "location_reservations.php", returns
// "location_retours.php") are made on the server and only mirrored, upserted by server id.
class RentalSync {
public:
    static QCoro::Task<void> _syncLocationCategoriesToServer();
    static QCoro::Task<void> _syncLocationSallesToServer();
    static QCoro::Task<void> _syncLocationMaterielToServer();

    static QCoro::Task<void> _fetchLocationCategoriesFromServer(FetchArgs args);
    // Nothing without a branch.
    static QCoro::Task<void> _fetchLocationSallesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchLocationMaterielFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchLocationReservationsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchLocationRetoursFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchLocationPaymentsFromServer(FetchArgs args);

    static const Reconciler& categoriesReconciler();
    static const Reconciler& sallesReconciler();
    static const Reconciler& materielReconciler();
};

} // namespace kesoru::sync
