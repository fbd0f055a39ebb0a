/*
 * Answers the sync's requests from tables held in memory, one per endpoint name, so a test can
 * push, fetch and then inspect what a server would hold. The constructor registers a handler for
 * each method and endpoint; a create checks its key first, then moves stock or prices its lines
 * where the endpoint does so, and ends in _store. Lists and single documents are read from the
 * same tables. Each handler takes the mutex once and the private helpers rely on it being held, so
 * a handler must not call seed, records, stock or statusChanges, which lock it themselves.
 */
#pragma once

#include "support/fake_server.h"
#include "support/server_records.h"

#include <QString>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace kesoru::test {

// A server written apart from the application: it stores what the create endpoints receive,
// lists it back, applies stock like the real one (the product's stock on a create or update, sales,
// movements and delivery lines on top), refuses a barcode it holds, numbers and dates the documents
// itself and prices their lines from its own products, records payments on its documents, and —
// when told to — answers a create or a payment whose `client_uuid` it already knows with what it
// did the first time.
class StandInServer {
public:
    // The handlers capture `this`, so the object has to outlive every request the fake server
    // still answers. The mutex member already keeps it from being copied or moved.
    StandInServer(FakeServer& server, bool honoursKeys) : _honoursKeys(honoursKeys) {
        server.on(QStringLiteral("POST"), QStringLiteral("products.php"), [this](const RecordedRequest& r) { return _product(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("clients.php"), [this](const RecordedRequest& r) { return _client(r); });
        // Same handler as the create: _client tells the two apart by the method, while products
        // are updated by a POST with an "update" action.
        server.on(QStringLiteral("PUT"), QStringLiteral("clients.php"), [this](const RecordedRequest& r) { return _client(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("ventes.php"), [this](const RecordedRequest& r) { return _vente(r); });
        // The one endpoint here whose handler reads form fields rather than a JSON body.
        server.on(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                  [this](const RecordedRequest& r) { return _movement(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("commandes.php"), [this](const RecordedRequest& r) { return _commande(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("livraisons.php"), [this](const RecordedRequest& r) { return _livraison(r); });
        server.on(QStringLiteral("POST"), QStringLiteral("retrait_client.php"),
                  [this](const RecordedRequest& r) { return _retrait(r); });
        // `endpoint` is captured as a pointer, which is fine because it points to a string literal
        // that lives as long as the program.
        for (const char* endpoint :
             {"products.php", "clients.php", "ventes.php", "commandes.php", "livraisons.php", "retrait_client.php"})
            server.on(QStringLiteral("GET"), QString::fromLatin1(endpoint), [this, endpoint](const RecordedRequest& r) {
                // Held until the reply is built, since `found` points into the table itself.
                std::lock_guard lock(_mutex);
                // One document read back by its id.
                for (const char* single : {"get_commande", "get_delivery"})
                    if (const auto id = r.queryValue(QString::fromLatin1(single))) {
                        const Json* found = _byId(endpoint, id->toLongLong());
                        // An id that is not stored gives success false with null data, not an
                        // empty object.
                        return FakeReply::json({{"success", found != nullptr}, {"data", found ? *found : Json()}});
                    }
                return FakeReply::json({{"success", true}, {"data", _list(endpoint)}});
            });
        // Registered apart from the loop because movements are listed under "movements", beside an
        // empty "batches", and not under "data".
        server.on(QStringLiteral("GET"), QStringLiteral("stock_movements.php"), [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"movements", _list("stock_movements.php")}, {"batches", Json::array()}});
        });
    }

    // A record already there (its id is given back).
    int64_t seed(const std::string& endpoint, Json record) {
        // Goes through _store like a create, so any id in the record is replaced, but no stock
        // moves and no key or barcode is checked.
        std::lock_guard lock(_mutex);
        return _store(endpoint, std::move(record));
    }
    // Returns copies, so a test can go through them without holding the lock. Unlike _list, it
    // leaves client_uuid in place even when keys are not honoured. An endpoint never written to
    // gives an empty vector.
    std::vector<Json> records(const std::string& endpoint) const {
        std::lock_guard lock(_mutex);
        const auto it = _tables.find(endpoint);
        return it == _tables.end() ? std::vector<Json>{} : it->second;
    }
    // Takes no lock of its own because records() does. Returns -1 when no product has that id.
    double stock(int64_t productId) const {
        for (const Json& p : records("products.php"))
            if (p["id"] == productId) return p["stock"].get<double>();
        return -1;
    }
    // The status changes the server applied to a document of `endpoint`.
    int statusChanges(const std::string& endpoint) const {
        // Only changes applied by _status are counted: a refused repeat is not, nor is a status
        // set along with a payment.
        std::lock_guard lock(_mutex);
        const auto it = _statusChanges.find(endpoint);
        return it == _statusChanges.end() ? 0 : it->second;
    }
    // The day and time the server stamps its movements with.
    std::string now = "2025-03-07 10:00:00";

private:
    Json _list(const std::string& endpoint) const {
        const auto it = _tables.find(endpoint);
        // Created as an array so that an empty table is sent as [] and not as null.
        Json list = Json::array();
        if (it == _tables.end()) return list;
        // Iterates by value on purpose: the key is erased from the copy and stays in the stored
        // record.
        for (Json r : it->second) {
            // A server that does not honour keys does not list them either, so the application
            // cannot recognise its own record by client_uuid.
            if (!_honoursKeys) r.erase("client_uuid");
            list.push_back(std::move(r));
        }
        return list;
    }
    // Kept as the server keeps it: whole amounts as integers, its own date form and stamp.
    int64_t _store(const std::string& endpoint, Json record) {
        // Creates the table on first use. The caller must hold the mutex.
        auto& rows = _tables[endpoint];
        // Ids run 1, 2, 3 in order of arrival. Size plus one stays unique only because no record
        // is ever removed.
        const int64_t id = int64_t(rows.size()) + 1;
        record = ServerRecords::serverForm(record);
        record["id"] = id;
        // A stamp given by the handler or by a seeded record is kept; only a missing one is filled
        // in.
        if (!record.contains("created_at")) record["created_at"] = ServerRecords::now();
        // May move the whole vector, so a pointer got from _known or _byId must not be used after
        // this call.
        rows.push_back(std::move(record));
        return id;
    }
    // Finds the record an earlier create with this key left. An empty key never matches: records
    // created without one are stored with an empty client_uuid, and they would all pass for each
    // other.
    const Json* _known(const std::string& endpoint, const std::string& uuid) const {
        if (!_honoursKeys || uuid.empty()) return nullptr;
        const auto it = _tables.find(endpoint);
        if (it == _tables.end()) return nullptr;
        for (const Json& r : it->second)
            if (r.value("client_uuid", "") == uuid) return &r;
        return nullptr;
    }
    // Returns a pointer into the table, through which payments, statuses and stock are changed in
    // place.
    Json* _byId(const std::string& endpoint, int64_t id) {
        for (Json& r : _tables[endpoint])
            if (r["id"] == id) return &r;
        return nullptr;
    }
    // Amounts and ids may arrive as numbers or as text, so 12.5 and "12.5" both give 12.5. Null
    // and other types count as 0, while text that does not start with a number makes std::stod
    // throw.
    static double number(const Json& v) {
        if (v.is_number()) return v.get<double>();
        if (v.is_string()) return std::stod(v.get<std::string>());
        return 0;
    }
    // The change is signed: from a stock of 10, a change of -3 leaves 7. A product that is not
    // stored is skipped.
    void _moveStock(int64_t productId, double change) {
        if (Json* p = _byId("products.php", productId)) (*p)["stock"] = (*p)["stock"].get<double>() + change;
    }

    FakeReply _product(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        // An update carries its id as text. It sets the stock to the value sent instead of adding
        // to it, and of the other fields only the name is taken over.
        if (b.value("action", "") == "update") {
            Json* p = _byId("products.php", std::stoll(b["id"].get<std::string>()));
            if (!p) return FakeReply::json({{"success", false}, {"message", "Produit introuvable"}});
            (*p)["name"] = b["name"];
            (*p)["stock"] = number(b["stock"]);
            return FakeReply::json({{"success", true}, {"data", {{"id", (*p)["id"]}}}});
        }
        // Must come before the barcode check: a create sent again carries the barcode its first
        // attempt stored, and would be refused as a duplicate of itself.
        if (const Json* first = _known("products.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"data", {{"id", (*first)["id"]}}}});
        const Json barcode = b.value("barcode", Json());
        // Products without a barcode do not clash with one another, so null and empty values skip
        // the search.
        if (barcode.is_string() && !barcode.get<std::string>().empty())
            for (const Json& p : _tables["products.php"])
                if (p["barcode"] == barcode)
                    return FakeReply::json({{"success", false}, {"message", "Ce code-barres est déjà utilisé par un autre produit"}});
        // Prices and stock are turned into numbers here because stock() and _moveStock read the
        // stock as a number.
        Json record = {{"name", b["name"]},   {"price", number(b["price"])}, {"selling_price", number(b["selling_price"])},
                       {"barcode", barcode},  {"stock", number(b["stock"])}, {"company_id", 1},
                       {"client_uuid", b.value("client_uuid", "")}};
        const int64_t id = _store("products.php", std::move(record));
        return FakeReply::json({{"success", true}, {"data", {{"id", id}}}});
    }

    FakeReply _client(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        // An update is only acknowledged with the id it came with; the stored client stays as it
        // was.
        if (r.method == QLatin1String("PUT")) return FakeReply::json({{"success", true}, {"id", b["id"]}});
        if (const Json* first = _known("clients.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}});
        Json record = {{"first_name", b["first_name"]}, {"last_name", b["last_name"]}, {"phone", b["phone"]},
                       {"company_id", 1}, {"client_uuid", b.value("client_uuid", "")}};
        const int64_t id = _store("clients.php", std::move(record));
        // Clients, sales and movements give their id at the top level of the reply, whereas
        // products and the other documents put it under "data".
        return FakeReply::json({{"success", true}, {"id", id}});
    }

    FakeReply _vente(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        // Checked before any stock is touched, otherwise a sale sent twice would take its
        // quantities twice.
        if (const Json* first = _known("ventes.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}, {"numero_vente", (*first)["numero_vente"]}});
        // Each line takes its quantity out of stock: a line of 2 is a change of -2.
        for (const Json& line : b["details"]) _moveStock(line["product_id"].get<int64_t>(), -number(line["quantity"]));
        // The sale is kept as received, lines and client_uuid included, apart from the action and
        // the number.
        Json record = b;
        record.erase("action");
        // Numbered by the server itself, whatever number the desk gave.
        const std::string numero = numbered("VTE-2025", _tables["ventes.php"].size() + 1, 5);
        // The first sale is VTE-2025-00001, padded to five digits where the other documents use
        // four.
        record["numero_vente"] = numero;
        const int64_t id = _store("ventes.php", std::move(record));
        return FakeReply::json({{"success", true}, {"id", id}, {"numero_vente", numero}});
    }

    FakeReply _movement(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        // A form without the key gives an empty string, which _known never matches.
        const std::string uuid = r.formValue(QStringLiteral("client_uuid")).value_or(QString()).toStdString();
        if (const Json* first = _known("stock_movements.php", uuid))
            return FakeReply::json({{"success", true}, {"id", (*first)["id"]}});
        // Anything other than "in" is taken as a movement out.
        const bool in = r.formValue(QStringLiteral("action")) == QStringLiteral("in");
        // Product and quantity are read without a fallback, so the form must hold both fields.
        const int64_t product = r.formValue(QStringLiteral("product_id"))->toLongLong();
        const double quantity = r.formValue(QStringLiteral("quantity"))->toDouble();
        _moveStock(product, in ? quantity : -quantity);
        // Stamped with `now`, which _store keeps, so a test decides the time its movements show.
        Json record = {{"product_id", product}, {"movement_type", in ? "in" : "out"}, {"quantity", quantity},
                       {"unit_price", 0},       {"total_price", 0},                  {"created_at", now},
                       {"client_uuid", uuid}};
        const int64_t id = _store("stock_movements.php", std::move(record));
        return FakeReply::json({{"success", true}, {"id", id}});
    }

    // The selling price the server holds itself, or 0 for a product it does not have. Orders and
    // withdrawals are priced with it whatever price the application sent.
    double _price(const Json& productId) {
        const Json* p = _byId("products.php", static_cast<int64_t>(number(productId)));
        return p ? number((*p)["selling_price"]) : 0;
    }
    // Pads with zeros to `width`: prefix CMD and 12 give CMD-0012. A longer number is not cut, so
    // 12345 gives CMD-12345.
    static std::string numbered(const char* prefix, size_t n, int width = 4) {
        char text[32];
        std::snprintf(text, sizeof text, "%s-%0*zu", prefix, width, n);
        return text;
    }
    // A document action other than a create or a payment: applied to nothing, answered yes.
    static FakeReply done() { return FakeReply::json({{"success", true}, {"data", Json::object()}}); }

    // A payment on a stored document, listed in its `payments` and added to its paid amount; a
    // key already met is answered without paying again, when keys are honoured.
    FakeReply _payment(const std::string& endpoint, const Json& b, const char* idKey, const char* amountKey,
                       const Json& set = Json::object()) {
        // `idKey` and `amountKey` exist because each endpoint names these fields differently. The
        // caller already holds the mutex.
        Json* doc = _byId(endpoint, static_cast<int64_t>(number(b[idKey])));
        if (!doc) return FakeReply::json({{"success", false}, {"message", "Document introuvable"}});
        const std::string uuid = b.value("client_uuid", "");
        // Created before the search below, so a first payment has an empty list to look through.
        if (!doc->contains("payments")) (*doc)["payments"] = Json::array();
        // Keys are compared within this document only, and a repeat returns before the amount or
        // the `set` fields are touched.
        for (const Json& p : (*doc)["payments"])
            if (_honoursKeys && !uuid.empty() && p["client_uuid"] == uuid) return done();
        // Added to what was paid so far, with a missing or null amount counting as 0: 100 paid and
        // 50 more make 150.
        const double amount = number(b[amountKey]);
        (*doc)["payments"].push_back({{"amount", amount}, {"client_uuid", uuid}});
        (*doc)["montant_paye"] = ServerRecords::serverForm(Json(number(doc->value("montant_paye", Json(0))) + amount));
        // Extra fields that go with an accepted payment, such as the delivery's "confirmed"
        // status.
        for (auto it = set.begin(); it != set.end(); ++it) (*doc)[it.key()] = it.value();
        return done();
    }

    // A status change of a stored document, applied once: asked again for the state it holds, the
    // server refuses it with its "already" message.
    FakeReply _status(const std::string& endpoint, const Json& b, const char* idKey, const char* field, const char* valueKey) {
        Json* doc = _byId(endpoint, static_cast<int64_t>(number(b[idKey])));
        if (!doc) return FakeReply::json({{"success", false}, {"message", "Document introuvable"}});
        // A field the document does not have reads as null, so a first status is applied and not
        // mistaken for a repeat.
        if (doc->value(field, Json()) == b[valueKey])
            return FakeReply::json({{"success", false}, {"message", "Le document est déjà à ce statut"}});
        (*doc)[field] = b[valueKey];
        // Reached only by a change that was applied, which lets a test see whether the same one
        // went through twice.
        ++_statusChanges[endpoint];
        return done();
    }

    FakeReply _commande(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (b.value("action", "") == "settle_debt") return _payment("commandes.php", b, "commande_id", "montant_regle");
        if (b.value("action", "") == "update_statut")
            return _status("commandes.php", b, "commande_id", "statut_livraison", "nouveau_statut");
        // Only a create goes on from here; other actions are acknowledged and change nothing.
        if (b.value("action", "") != "create") return done();
        // Gives back the number as well as the id, so the answer to a repeat matches that of the
        // first create.
        if (const Json* first = _known("commandes.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"data", {{"id", (*first)["id"]}, {"numero_commande", (*first)["numero_commande"]}}}});
        Json items = Json::array();
        // Starts at minus the discount and the lines are added to it: a discount of 10 and two
        // items at 30 give 50.
        double total = -number(b["remise_montant"]);
        // Orders are priced but take nothing out of stock; sales, movements and deliveries do
        // that.
        for (const Json& p : b["produits"]) {
            const double price = _price(p["id"]), quantity = number(p["quantite"]);
            items.push_back({{"produit_id", p["id"]}, {"quantite", quantity}, {"prix_unitaire", price}, {"total_ligne", price * quantity}});
            total += price * quantity;
        }
        Json record = {{"numero_commande", numbered("CMD", _tables["commandes.php"].size() + 1)},
                       {"client_id", b["client_id"]}, {"client_name", b["new_client_name"]}, {"date_commande", now},
                       {"statut_livraison", b["statut_livraison"]}, {"total_ttc", total}, {"montant_paye", b["montant_paye"]},
                       {"company_id", 1}, {"items", items}, {"client_uuid", b.value("client_uuid", "")}};
        // Read before the record is moved into _store, after which it can no longer be used.
        const std::string numero = record["numero_commande"];
        const int64_t id = _store("commandes.php", std::move(record));
        return FakeReply::json({{"success", true}, {"data", {{"id", id}, {"numero_commande", numero}}}});
    }

    FakeReply _livraison(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (b.value("action", "") == "settle_debt") return _payment("livraisons.php", b, "delivery_id", "amount_paid");
        // Same fields as settling a debt, but this one also confirms the delivery.
        if (b.value("action", "") == "confirm_payment")
            return _payment("livraisons.php", b, "delivery_id", "amount_paid", {{"statut", "confirmed"}});
        if (b.value("action", "") != "create") return done();
        if (const Json* first = _known("livraisons.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"data", {{"id", (*first)["id"]}}}});
        Json items = Json::array();
        double total = 0;
        for (const Json& line : b["items"]) {
            // Unlike orders, deliveries are priced from the line itself, by its price_fc.
            const double price = number(line["price_fc"]), quantity = number(line["quantity"]);
            // A service has no stock to take from, so only the other lines move it.
            if (line.value("type", "product") != "service") _moveStock(static_cast<int64_t>(number(line["id"])), -quantity);
            items.push_back({{"product_id", line["id"]}, {"quantity", quantity}, {"unit_price_fc", price},
                             {"total_price_fc", price * quantity}, {"item_type", line["type"]}});
            total += price * quantity;
        }
        Json record = {{"numero_livraison", numbered("LIV", _tables["livraisons.php"].size() + 1)},
                       {"client_id", b["client_id"]}, {"client_name", b["client_name"]}, {"date_livraison", now},
                       {"total_ttc", total}, {"statut", "pending"}, {"company_id", 1}, {"items", items},
                       {"client_uuid", b.value("client_uuid", "")}};
        const int64_t id = _store("livraisons.php", std::move(record));
        // The reply holds the id alone; the delivery's number is seen only by reading the delivery
        // back.
        return FakeReply::json({{"success", true}, {"data", {{"id", id}}}});
    }

    FakeReply _retrait(const RecordedRequest& r) {
        std::lock_guard lock(_mutex);
        const Json& b = *r.json;
        if (b.value("action", "") == "confirm_payment")
            return _payment("retrait_client.php", b, "bon_id", "amount_paid", {{"paiement_effectue", 1}});
        // Here the new value comes in "status" while the document keeps it in "statut", hence the
        // separate field and value names _status takes.
        if (b.value("action", "") == "update_status") return _status("retrait_client.php", b, "bon_id", "statut", "status");
        if (b.value("action", "") != "create_bon") return done();
        // This endpoint names the id retrait_id, in the first answer and in a repeat alike.
        if (const Json* first = _known("retrait_client.php", b.value("client_uuid", "")))
            return FakeReply::json({{"success", true}, {"data", {{"retrait_id", (*first)["id"]}, {"numero_bon", (*first)["numero_bon"]}}}});
        Json items = Json::array();
        for (const Json& line : b["items"]) {
            // Priced from the server's own product, and the stock is left alone.
            const double price = _price(line["id"]), quantity = number(line["quantity"]);
            items.push_back({{"product_name", line["name"]}, {"quantity", quantity}, {"unit_price", price},
                             {"total_price", price * quantity}});
        }
        // The client is optional here: without one the record keeps a null id and an empty name.
        Json record = {{"numero_bon", numbered("BR", _tables["retrait_client.php"].size() + 1)},
                       {"client_id", b.value("client_id", Json())}, {"client_name", b.value("client_name", "")},
                       {"created_at", now}, {"statut", "en_attente"}, {"company_id", 1}, {"items", items},
                       {"client_uuid", b.value("client_uuid", "")}};
        const std::string numero = record["numero_bon"];
        const int64_t id = _store("retrait_client.php", std::move(record));
        return FakeReply::json({{"success", true}, {"data", {{"retrait_id", id}, {"numero_bon", numero}}}});
    }

    // Fixed at construction, so one instance behaves the same way for the whole test.
    const bool _honoursKeys;
    // Guards both maps below. It is mutable so that the const readers can lock it.
    mutable std::mutex _mutex;
    // Keyed by endpoint name, such as "clients.php". The record with id n sits at index n - 1.
    std::map<std::string, std::vector<Json>> _tables;
    std::map<std::string, int> _statusChanges;
};

} // namespace kesoru::test
