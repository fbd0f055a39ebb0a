#include "services/database/restaurant_store.h"

#include "core/conversion_error.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/database/database_service.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kesoru {

namespace {
// The server's values: absent and null are the same; a number where a number is due, else the
// refresh fails rather than store a wrong amount.
Json asSent(const Json& object, const char* key) {
    const Json* v = lookup(object, key);
    return v ? *v : Json(nullptr);
}

Json orDefault(const Json& object, const char* key, const char* fallback) {
    const Json* v = lookup(object, key);
    return v ? *v : Json(fallback);
}

const Json* numberAt(const Json& object, const char* key) {
    const Json* v = lookup(object, key);
    if (v && !v->is_number()) throw ConversionError(key, std::string("nombre attendu, reçu ") + fields::kindName(*v));
    return v;
}

double realOr(const Json& object, const char* key, double fallback) {
    const Json* v = numberAt(object, key);
    return v ? v->get<double>() : fallback;
}

int64_t integerOr(const Json& object, const char* key, int64_t fallback) {
    const Json* v = numberAt(object, key);
    if (!v) return fallback;
    return v->is_number_integer() ? v->get<int64_t>() : truncateToInt(v->get<double>());
}

void requireObject(const Json& value, const char* what) {
    if (!value.is_object()) throw ConversionError(what, std::string("objet attendu, reçu ") + fields::kindName(value));
}

const Json& itemsOf(const Json& order) {
    static const Json none = Json::array();
    const Json* items = lookup(order, "items");
    if (!items) return none;
    if (!items->is_array())
        throw ConversionError("items", std::string("liste attendue, reçu ") + fields::kindName(*items));
    return *items;
}

Json orderRow(const Json& order, int64_t companyId) {
    Json row = Json::object();
    row["server_id"] = asSent(order, "id");
    for (const char* key : {"table_id", "table_numero", "serveur_id", "client_name", "client_phone", "kitchen_status",
                            "kitchen_status_updated_at", "created_at", "paid_at", "vente_id", "serveur_prenom",
                            "serveur_nom"})
        row[key] = asSent(order, key);
    row["total_amount"] = realOr(order, "total_amount", 0);
    row["currency_code"] = orDefault(order, "currency_code", "CDF");
    row["status"] = orDefault(order, "status", "pending");
    row["is_new_notification"] = integerOr(order, "is_new_notification", 0);
    row["company_id"] = companyId;
    return row;
}

// The line's columns but its order's local id, which is known only once the order is matched or stored.
Json itemRow(const Json& item) {
    requireObject(item, "items");
    return Json{
        {"product_id", asSent(item, "product_id")},
        {"product_name", asSent(item, "product_name")},
        {"quantity", integerOr(item, "quantity", 1)},
        {"price", realOr(item, "price", 0)},
        {"notes", asSent(item, "notes")},
        {"currency_code", orDefault(item, "currency_code", "CDF")},
    };
}

Json serveurRow(const Json& serveur, int64_t companyId) {
    requireObject(serveur, "serveurs");
    const Json* nom = lookup(serveur, "nom");
    const Json* prenom = lookup(serveur, "prenom");
    return Json{
        {"server_id", asSent(serveur, "id")},
        {"nom", nom ? *nom : asSent(serveur, "last_name")},
        {"prenom", prenom ? *prenom : asSent(serveur, "first_name")},
        {"code_serveur", asSent(serveur, "code_serveur")},
        {"user_id", asSent(serveur, "user_id")},
        {"succursale_id", asSent(serveur, "succursale_id")},
        {"status", orDefault(serveur, "status", "actif")},
        {"company_id", companyId},
    };
}

// Whether the stored row already holds each of the row's values, of the same kind (an integer
// stored where a real is sent is a change): the desk's mirrors come back unchanged tick after
// tick, and a row left alone is no write and no sync of the file.
bool storedAs(const Json& stored, const Json& row) {
    // A parsed reply holds its whole numbers unsigned, the file signed: one kind here.
    const auto kind = [](const Json& v) { return v.is_number_unsigned() ? Json::value_t::number_integer : v.type(); };
    for (auto it = row.begin(); it != row.end(); ++it) {
        const auto was = stored.find(it.key());
        if (was == stored.end() || kind(*was) != kind(it.value()) || *was != it.value()) return false;
    }
    return true;
}

Json tableRow(const Json& table, int64_t serverId, int64_t companyId) {
    Json row = Json::object();
    row["server_id"] = serverId;
    row["numero"] = asSent(table, "numero");
    row["nom"] = asSent(table, "nom");
    row["status"] = orDefault(table, "status", "libre");
    for (const char* key : {"serveur_id", "client_nom", "client_telephone", "occupation_debut", "succursale_id"})
        row[key] = asSent(table, key);
    row["company_id"] = companyId;
    return row;
}
} // namespace

RestaurantStore::RestaurantStore(DatabaseService& service)
    : _service(service), _orders(service, "restaurant_orders", SyncKind::NotPushed),
      _items(service, "restaurant_order_items", SyncKind::NotPushed),
      _serveurs(service, "serveurs", SyncKind::NotPushed), _tables(service, "restaurant_tables", SyncKind::NotPushed) {}

RestaurantStore::RestaurantStore() : RestaurantStore(DatabaseService::instance()) {}

void RestaurantStore::cacheRestaurantOrders(const std::vector<Json>& orders, int64_t companyId) const {
    // Every row is built before anything is compared or written: a value of the wrong kind fails
    // the refresh whole.
    struct Order {
        Json row;
        std::vector<Json> lines;
    };
    std::vector<Order> sent;
    sent.reserve(orders.size());
    for (const Json& order : orders) {
        requireObject(order, "orders");
        Order o{orderRow(order, companyId), {}};
        for (const Json& item : itemsOf(order)) o.lines.push_back(itemRow(item));
        sent.push_back(std::move(o));
    }

    // The mirror as it stands, orders and lines in local id order (the order they were written).
    std::vector<Order> stored;
    std::unordered_map<int64_t, size_t> storedAt; // local id → index in `stored`
    for (Json& row : _orders.list(companyId, {.orderBy = "id"})) {
        storedAt.emplace(row.at("id").get<int64_t>(), stored.size());
        stored.push_back({std::move(row), {}});
    }
    if (!stored.empty())
        _eachItem(companyId, {}, "*", [&](sqlite::RowCells& cells) {
            const Json& line = cells.asMap();
            const Json* orderId = lookup(line, "order_id");
            if (!orderId || !orderId->is_number_integer()) return;
            if (const auto it = storedAt.find(orderId->get<int64_t>()); it != storedAt.end())
                stored[it->second].lines.push_back(line);
        });

    // Each sent order takes the stored order of its server id (the n-th listing of an id the n-th
    // stored row of it), so it keeps its local id and only what changed is written: the desk and
    // the kitchen refresh every few seconds and the orders mostly come back as they were.
    std::map<Json, std::deque<size_t>> storedByServerId;
    for (size_t i = 0; i < stored.size(); ++i) storedByServerId[asSent(stored[i].row, "server_id")].push_back(i);

    std::vector<std::pair<int64_t, const Json*>> orderUpdates, lineUpdates, lineInserts; // local id (of the order for an insert)
    std::vector<const Order*> orderInserts;
    std::vector<int64_t> lineDeletes;
    std::vector<bool> kept(stored.size(), false);
    for (const Order& o : sent) {
        std::deque<size_t>& candidates = storedByServerId[o.row.at("server_id")];
        if (candidates.empty()) {
            orderInserts.push_back(&o);
            continue;
        }
        const Order& was = stored[candidates.front()];
        kept[candidates.front()] = true;
        candidates.pop_front();
        const int64_t orderId = was.row.at("id").get<int64_t>();
        if (!storedAs(was.row, o.row)) orderUpdates.emplace_back(orderId, &o.row);
        // Lines are matched by position, so they keep reading in the server's order.
        for (size_t l = 0; l < o.lines.size(); ++l) {
            if (l >= was.lines.size()) lineInserts.emplace_back(orderId, &o.lines[l]);
            else if (!storedAs(was.lines[l], o.lines[l]))
                lineUpdates.emplace_back(was.lines[l].at("id").get<int64_t>(), &o.lines[l]);
        }
        for (size_t l = o.lines.size(); l < was.lines.size(); ++l) lineDeletes.push_back(was.lines[l].at("id").get<int64_t>());
    }
    std::vector<int64_t> orderDeletes;
    for (size_t i = 0; i < stored.size(); ++i)
        if (!kept[i]) orderDeletes.push_back(stored[i].row.at("id").get<int64_t>());

    // An unchanged refresh opens no transaction: no write and no sync of the file.
    if (orderUpdates.empty() && orderInserts.empty() && orderDeletes.empty() && lineUpdates.empty() &&
        lineInserts.empty() && lineDeletes.empty())
        return;
    _service.runInTransaction([&] {
        FamilyStore::Writer orderWriter = _orders.writer();
        FamilyStore::Writer lineWriter = _items.writer();
        // The lines go with their orders, or they would stay behind.
        for (const int64_t id : orderDeletes) {
            _items.deleteWhere("order_id = ?", {id});
            _orders.deleteById(id);
        }
        for (const int64_t id : lineDeletes) _items.deleteById(id);
        for (const auto& [id, row] : orderUpdates) orderWriter.updateById(id, *row);
        for (const auto& [id, row] : lineUpdates) lineWriter.updateById(id, *row);
        Json line;
        const auto insertLine = [&](int64_t orderId, const Json& sentLine) {
            line = sentLine;
            line["order_id"] = orderId;
            lineWriter.insert(line);
        };
        for (const auto& [orderId, row] : lineInserts) insertLine(orderId, *row);
        for (const Order* o : orderInserts) {
            const int64_t orderId = orderWriter.insert(o->row);
            for (const Json& sentLine : o->lines) insertLine(orderId, sentLine);
        }
    });
}

void RestaurantStore::cacheServeurs(const std::vector<Json>& serveurs, int64_t companyId) const {
    std::vector<Json> rows;
    rows.reserve(serveurs.size());
    for (const Json& serveur : serveurs) rows.push_back(serveurRow(serveur, companyId));
    // The same list in the same order is left as stored (only the local ids would change).
    const std::vector<Json> stored = _serveurs.list(companyId, {.orderBy = "id"});
    if (stored.size() == rows.size() &&
        std::equal(stored.begin(), stored.end(), rows.begin(), [](const Json& was, const Json& row) { return storedAs(was, row); }))
        return;
    _serveurs.replaceAll(rows, {.where = "company_id = ?", .values = {companyId}});
}

void RestaurantStore::cacheRestaurantTables(const std::vector<Json>& tables, int64_t companyId) const {
    _service.runInTransaction([&] {
        std::map<int64_t, int64_t> localIdOf; // server id → local id
        std::unordered_map<int64_t, Json> storedRow; // local id → the row as it stands
        for (Json& row : _tables.list(companyId, {.where = "server_id IS NOT NULL"})) {
            const int64_t localId = row.at("id").get<int64_t>();
            localIdOf.emplace(row.at("server_id").get<int64_t>(), localId);
            storedRow.emplace(localId, std::move(row));
        }
        const std::map<int64_t, int64_t> known = localIdOf;

        std::set<int64_t> seen;
        for (const Json& table : tables) {
            requireObject(table, "tables");
            const Json* id = lookup(table, "id");
            // A server id of another kind is a reply we cannot read: the tables stay as they were.
            if (id && !id->is_number_integer()) throw std::runtime_error("id de table qui n'est pas un entier");
            if (!id) {
                const Json* numero = lookup(table, "numero");
                log(QStringLiteral("⚠️ Table restaurant sans id serveur ignorée (numéro %1)")
                        .arg(numero ? fields::textFormOf(*numero) : QStringLiteral("?")));
                continue;
            }
            const int64_t serverId = id->get<int64_t>();
            const Json row = tableRow(table, serverId, companyId);
            if (const auto found = localIdOf.find(serverId); found != localIdOf.end()) {
                Json& was = storedRow[found->second]; // none for a row this refresh made
                if (!storedAs(was, row)) {
                    _tables.updateById(found->second, row);
                    was = row;
                }
            }
            // A server id listed twice updates the row its first listing made.
            else localIdOf.emplace(serverId, _tables.insert(row));
            seen.insert(serverId);
        }

        for (const auto& [serverId, localId] : known)
            if (!seen.count(serverId)) _tables.deleteById(localId);
    });
}

void RestaurantStore::_eachItem(int64_t companyId, const std::string& where, const std::string& columns,
                                const std::function<void(sqlite::RowCells&)>& take) const {
    auto stmt = _service.statements().take(
        "SELECT " + columns +
        " FROM restaurant_order_items WHERE order_id IN (SELECT id FROM restaurant_orders WHERE company_id = ?" +
        (where.empty() ? std::string() : " AND " + where) + ") ORDER BY id");
    stmt->bind(1, companyId);
    sqlite::RowCells cells(*stmt);
    while (stmt->step()) {
        cells.next();
        take(cells);
    }
}

std::vector<Json> RestaurantStore::getAllRestaurantOrders(int64_t companyId) const {
    std::vector<Json> orders = _orders.list(companyId, {.orderBy = "created_at DESC"});
    if (orders.empty()) return orders;
    // Two statements whatever the number of orders: the desk reads them every tick.
    std::unordered_map<int64_t, Json*> byId;
    for (Json& order : orders) {
        order["items"] = Json::array();
        if (const Json* id = lookup(order, "id"); id && id->is_number_integer()) byId.emplace(id->get<int64_t>(), &order);
    }
    _eachItem(companyId, {}, "*", [&](sqlite::RowCells& cells) {
        const Json& line = cells.asMap();
        const Json* orderId = lookup(line, "order_id");
        if (!orderId || !orderId->is_number_integer()) return;
        if (const auto it = byId.find(orderId->get<int64_t>()); it != byId.end()) (*it->second)["items"].push_back(line);
    });
    return orders;
}

std::vector<Json> RestaurantStore::getAllServeurs(int64_t companyId) const { return _serveurs.list(companyId); }

std::vector<Json> RestaurantStore::getAllRestaurantTables(int64_t companyId) const {
    return _tables.list(companyId, {.orderBy = "CAST(numero AS INTEGER), numero"});
}

void RestaurantStore::updateRestaurantTableStatusLocal(int64_t id) const {
    _tables.updateById(id, {{"status", "libre"}, {"serveur_id", nullptr}, {"occupation_debut", nullptr}});
}

std::vector<RestaurantOrder> RestaurantStore::getOrders(int64_t companyId) const { return _ordersAs(companyId, {}); }

std::vector<RestaurantOrder> RestaurantStore::getKitchenOrders(int64_t companyId) const {
    return _ordersAs(companyId, "kitchen_status IN ('en_preparation', 'pret_a_servir')");
}

std::vector<RestaurantOrder> RestaurantStore::_ordersAs(int64_t companyId, const std::string& where) const {
    std::vector<RestaurantOrder> orders =
        _orders.listAs<RestaurantOrder>(companyId, {.where = where, .orderBy = "created_at DESC"});
    if (orders.empty()) return orders;
    std::unordered_map<int64_t, RestaurantOrder*> byId;
    for (RestaurantOrder& order : orders)
        if (order.id) byId.emplace(*order.id, &order);
    const auto& itemTable = RestaurantOrderItem::rowTable();
    std::optional<fields::FieldTable<RestaurantOrderItem>::ReadPlan> plan;
    _eachItem(companyId, where, "order_id, " + _items.columnList(itemTable.readKeys()), [&](sqlite::RowCells& cells) {
        if (!plan) plan = itemTable.columnPlan(cells.names());
        const Json* orderId = cells.at(0);
        if (!orderId || !orderId->is_number_integer()) return;
        if (const auto it = byId.find(orderId->get<int64_t>()); it != byId.end())
            it->second->items.push_back(itemTable.readCells(*plan, cells));
    });
    return orders;
}

} // namespace kesoru
