#pragma once

#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

struct Reconciler;

// The hotel: room categories ("room_categories.php"), rooms with their prices ("rooms.php") and
// reservations with the payments recorded on them ("mobile_reception.php"), all of the company.
// Rows wait in the push while `pending_action` is set; a refused reservation leaves the queue in
// conflict. A fetch replaces the prices of each room and the payments of each reservation it writes.
class HotelSync {
public:
    static QCoro::Task<void> _syncRoomCategoriesToServer();
    static QCoro::Task<void> _syncRoomsToServer();
    static QCoro::Task<void> _syncReservationsToServer();

    static QCoro::Task<void> _fetchRoomCategoriesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchRoomsFromServer(FetchArgs args);
    // The window from 30 days before now to 90 days after.
    static QCoro::Task<void> _fetchReservationsFromServer(FetchArgs args);

    // The merges of a fetched list, in one transaction each (what the fetches run once read).
    static void mergeRooms(const Json& data, const FetchArgs& args);
    static void mergeReservations(const Json& data, const FetchArgs& args);

    static const Reconciler& categoriesReconciler();
    static const Reconciler& roomsReconciler();
    static const Reconciler& reservationsReconciler();
};

void registerHotelFamilies(); // room categories, rooms, reservations

} // namespace kesoru::sync
