#pragma once

#include "core/json.h"
#include "models/restaurant_order.h"
#include "services/database/family_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kesoru {

class DatabaseService;

// The workstation's mirror of the server's restaurant: orders with their lines, waiters and tables.
// Written only by the refreshes (every few seconds while the restaurant screens are open), read as
// row maps. Each refresh is all or nothing: a value of the wrong kind in the server data, or a
// database error, keeps the previous mirror and reaches the caller.
class RestaurantStore {
public:
    explicit RestaurantStore(DatabaseService& service);
    RestaurantStore();

    // Brings the company's orders and their lines in line with the server's order objects: an
    // order the server still lists keeps its local id (and its lines theirs, matched by position)
    // and only the values that changed are written; one it no longer lists goes with its lines.
    // A refresh that changes nothing writes nothing.
    void cacheRestaurantOrders(const std::vector<Json>& orders, int64_t companyId) const;
    // Replaces the company's waiters.
    void cacheServeurs(const std::vector<Json>& serveurs, int64_t companyId) const;
    // Brings the company's tables in line with the server's list: a table the server still lists
    // keeps its local id, one it no longer lists is removed. A table without an id is skipped,
    // since no later refresh could match or remove it; an id that is not an integer fails it all.
    void cacheRestaurantTables(const std::vector<Json>& tables, int64_t companyId) const;

    // Latest first, each with its line rows under "items" (read in two statements whatever the
    // number of orders).
    std::vector<Json> getAllRestaurantOrders(int64_t companyId) const;
    std::vector<Json> getAllServeurs(int64_t companyId) const;
    // Numeric table numbers in numeric order, then by text.
    std::vector<Json> getAllRestaurantTables(int64_t companyId) const;
    // Frees the table (by local id) after a direct sale, until the next refresh brings the
    // server's state; the client's name and phone stay.
    void updateRestaurantTableStatusLocal(int64_t id) const;
    // The orders with their lines, latest first, read straight into records in two statements
    // whatever their number (the desk reads them every tick).
    std::vector<RestaurantOrder> getOrders(int64_t companyId) const;
    // The same for the orders in the kitchen ("en_preparation", "pret_a_servir").
    std::vector<RestaurantOrder> getKitchenOrders(int64_t companyId) const;

private:
    // The orders that `where` keeps (every order when empty) with their lines, latest first.
    std::vector<RestaurantOrder> _ordersAs(int64_t companyId, const std::string& where) const;
    // The lines of the company's orders that `where` keeps (every order when empty), in one
    // statement in line order: `columns` read, each row handed to `take`.
    void _eachItem(int64_t companyId, const std::string& where, const std::string& columns,
                   const std::function<void(sqlite::RowCells&)>& take) const;

    DatabaseService& _service;
    FamilyStore _orders;
    FamilyStore _items;
    FamilyStore _serveurs;
    FamilyStore _tables;
};

} // namespace kesoru
