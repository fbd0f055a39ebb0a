#pragma once

#include "support/fake_server.h"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace kesoru::test {

// A server written apart from the application: it stores what the create endpoints receive,
// lists it back, applies stock like the real one (the product's stock on a create or update, sales
// and movements on top), refuses a barcode it holds, and — when told to — answers a create whose
// `client_uuid` it already knows with the record it stored first.
class StandInServer {
public:
    StandInServer(FakeServer& server, bool honoursKeys) : _honoursKeys(honoursKeys) {
        server.on(QStringLiteral("POST"), QStringLiteral("products.php"), [this](const RecordedRequest& r) { return _product(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("clients.php"), [this](const RecordedRequest& r) { return _client(r); });
        server.on(QStringLiteral("PUT"), QStringLiteral("clients.php"), [this](const RecordedRequest& r) { return _client(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("ventes.php"), [this](const RecordedRequest& r) { return _vente(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                  [this](const RecordedRequest& r) { return _movement(r); });
        for (const char* endpoint : {"products.php", "clients.php", "ventes.php"})
            server.on(QStringLiteral("GET"), QString::fromLatin1(endpoint), [this, endpoint](const RecordedRequest&) {
                std::lock_guard lock(_mutex);
                return FakeReply::json({{"success", true}, {"data", _list(endpoint)}});
            });
        server.on(QStringLiteral("GET"), QStringLiteral("stock_movements.php"), [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"movements", _list("stock_movements.php")}, {"batches", Json::array()}});
        });
    }

    // A record already there (its id is given back).
    int64_t seed(const std::string& endpoint, Json record) {
        std::lock_guard lock(_mutex);
        return _store(endpoint, std::move(record));
    }
    std::vector<Json> records(const std::string& endpoint) const {
        std::lock_guard lock(_mutex);
        const auto it = _tables.find(endpoint);
        return it == _tables.end() ? std::vector<Json>{} : it->second;
    }
    double stock(int64_t productId) const {
        for (const Json& p : records("products.php"))
            if (p["id"] == productId) return p["stock"].get<double>();
        return -1;
    }
    // The day and time the server stamps its movements with.
    std::string now = "2025-03-07 10:00:00";

private:
    Json _list(const std::string& endpoint) const {
        const auto it = _tables.find(endpoint);
        Json list = Json::array();
        if (it == _tables.end()) return list;
        for (Json r : it->second) {
            if (!_honoursKeys) r.erase("client_uuid");
            list.push_back(std::move(r));
        }
        return list;
    }
    int64_t _store(const std::string& endpoint, Json record) {
        auto& rows = _tables[endpoint];
        const int64_t id = int64_t(rows.size()) + 1;
        record["id"] = id;
        rows.push_back(std::move(record));
        return id;
    }
    const Json* _known(const std::string& endpoint, const std::string& uuid) const {
        if (!_honoursKeys || uuid.empty()) return nullptr;
        const auto it = _tables.find(endpoint);
        if (it == _tables.end()) return nullptr;
        for (const Json& r : it->second)
            if (r.value("client_uuid", "") == uuid) return &r;
        return nullptr;
    }
    Json* _byId(const std::string& endpoint, int64_t id) {
        for (Json& r : _tables[endpoint])
            if (r["id"] == id) return &r;
        return nullptr;
    }
    static double number(const Json& v) {
        if (v.is_number()) return v.get<double>();
        if (v.is_string()) return std::stod(v.get<std::string>());
        return 0;
    }
    void _moveStock(int64_t productId, double change) {
        if (Json* p = _byId("products.php", productId)) (*p)["stock"] = (*p)["stock"].get<double>() + change;
    }

    FakeReply _product(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (b.value("action", "") == "update") {
            Json* p = _byId("products.php", std::stoll(b["id"].get<std::string>()));
            if (!p) return FakeReply::json({{"success", false}, {"message", "Produit introuvable"}});
            (*p)["name"] = b["name"];
            (*p)["stock"] = number(b["stock"]);
            return FakeReply::json({{"success", true}, {"data", {{"id", (*p)["id"]}}}});
        }
        if (const Json* first = _known("products.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"data", {{"id", (*first)["id"]}}}});
        const Json barcode = b.value("barcode", Json());
        if (barcode.is_string() && !barcode.get<std::string>().empty())
            for (const Json& p : _tables["products.php"])
                if (p["barcode"] == barcode)
                    return FakeReply::json({{"success", false}, {"message", "Ce code-barres est déjà utilisé par un autre produit"}});
        Json record = {{"name", b["name"]},   {"price", number(b["price"])}, {"selling_price", number(b["selling_price"])},
                       {"barcode", barcode},  {"stock", number(b["stock"])}, {"company_id", 1},
                       {"client_uuid", b.value("client_uuid", "")}};
        const int64_t id = _store("products.php", std::move(record));
        return FakeReply::json({{"success", true}, {"data", {{"id", id}}}});
    }

    FakeReply _client(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (r.method == QLatin1String("PUT")) return FakeReply::json({{"success", true}, {"id", b["id"]}});
        if (const Json* first = _known("clients.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}});
        Json record = {{"first_name", b["first_name"]}, {"last_name", b["last_name"]}, {"phone", b["phone"]},
                       {"company_id", 1}, {"client_uuid", b.value("client_uuid", "")}};
        const int64_t id = _store("clients.php", std::move(record));
        return FakeReply::json({{"success", true}, {"id", id}});
    }

    FakeReply _vente(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (const Json* first = _known("ventes.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}, {"numero_vente", (*first)["numero_vente"]}});
        for (const Json& line : b["details"]) _moveStock(line["product_id"].get<int64_t>(), -number(line["quantity"]));
        Json record = b;
        record.erase("action");
        // Listed back to the second, as the server's database keeps it.
        record["date_vente"] = b["date_vente"].get<std::string>().substr(0, 19);
        const int64_t id = _store("ventes.php", std::move(record));
        return FakeReply::json({{"success", true}, {"id", id}, {"numero_vente", b["numero_vente"]}});
    }

    FakeReply _movement(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const std::string uuid = r.formValue(QStringLiteral("client_uuid")).value_or(QString()).toStdString();
        if (const Json* first = _known("stock_movements.php", uuid))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}});
        const bool in = r.formValue(QStringLiteral("action")) == QStringLiteral("in");
        const int64_t product = r.formValue(QStringLiteral("product_id"))->toLongLong();
        const double quantity = r.formValue(QStringLiteral("quantity"))->toDouble();
        _moveStock(product, in ? quantity : -quantity);
        Json record = {{"product_id", product}, {"movement_type", in ? "in" : "out"}, {"quantity", quantity},
                       {"unit_price", 0},       {"total_price", 0},                  {"created_at", now},
                       {"client_uuid", uuid}};
        const int64_t id = _store("stock_movements.php", std::move(record));
        return FakeReply::json({{"success", true}, {"id", id}});
    }

    const bool _honoursKeys;
    mutable std::mutex _mutex;
    std::map<std::string, std::vector<Json>> _tables;
};

} // namespace kesoru::test
