#pragma once

#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

// The restaurant's table service lives on the server ("mobile_caisse_restaurant.php"): each fetch
// hands the server's whole list (an accepted reply only) to the store, which replaces the
// company's mirror of tables, waiters or orders with their lines. Nothing is ever pushed.
class RestaurantSync {
public:
    static QCoro::Task<void> _fetchRestaurantTablesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchServeursFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchRestaurantOrdersFromServer(FetchArgs args);
};

} // namespace kesoru::sync
