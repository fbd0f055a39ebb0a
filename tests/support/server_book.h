#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "support/fake_server.h"

#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kesoru::test {

// The records a server keeps of the operations it arbitrates (services performed, payouts,
// rental reservations and their payments, waiters' orders, backups), each numbered and dated by
// the server itself, and the routes that answer from them: an operation posted is stored with the
// server's own id, date and figures; a list or a detail asked is read from the store, never
// from the request. Faults are put on the routes with `FakeServer::fault`.
class ServerBook {
public:
    // The server whose routes the serve… calls install (made in the fixture's SetUp).
    void attach(FakeServer& server) { _server = &server; }

    // "coiffage.php" (nouveau_service; the list, get_service) and "revenu_coiffure.php"
    // (payer_coiffeur; get_paiements, get_paiement), for branch `succursale` of company 1.
    void serveSalon(int64_t succursale);
    // "location_reservations.php": create, encaisser_solde; the list, get_reservation.
    void serveRental(int64_t succursale);
    // "mobile_caisse_restaurant.php": save_order; orders=1 (tables and waiters empty).
    void serveRestaurantOrders();
    // "company_settings.php": reset_scope and reset_by_succursale, each with a backup first; the
    // settings with their backups.
    void serveCompanySettings();

    std::vector<Json> records(const std::string& family) const;
    size_t count(const std::string& family) const { return records(family).size(); }
    void add(const std::string& family, Json record); // a record made before the test (its id set here)

    // The server's date form: "2025-03-07 10:00:00".
    static std::string serverDate();

private:
    int64_t _store(const std::string& family, Json record);
    FakeReply _list(const std::string& family) const;
    FakeReply _detail(const std::string& family, const QString& id) const;

    FakeServer* _server = nullptr;
    mutable std::mutex _mutex;
    std::map<std::string, std::vector<Json>> _rows;
    int64_t _nextId = 500;
};

// --- the routes, inline: the book is test support shared by the layers' executables.

inline std::string ServerBook::serverDate() {
    const DateTime now = Clock::now();
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(now.year(), 4, 10, QLatin1Char('0'))
        .arg(now.month(), 2, 10, QLatin1Char('0'))
        .arg(now.day(), 2, 10, QLatin1Char('0'))
        .arg(now.hour(), 2, 10, QLatin1Char('0'))
        .arg(now.minute(), 2, 10, QLatin1Char('0'))
        .arg(now.second(), 2, 10, QLatin1Char('0'))
        .toStdString();
}

inline std::vector<Json> ServerBook::records(const std::string& family) const {
    std::lock_guard lock(_mutex);
    const auto it = _rows.find(family);
    return it == _rows.end() ? std::vector<Json>{} : it->second;
}

inline void ServerBook::add(const std::string& family, Json record) { _store(family, std::move(record)); }

inline int64_t ServerBook::_store(const std::string& family, Json record) {
    std::lock_guard lock(_mutex);
    const int64_t id = _nextId++;
    record["id"] = id;
    if (!record.contains("created_at")) record["created_at"] = serverDate();
    _rows[family].push_back(std::move(record));
    return id;
}

inline FakeReply ServerBook::_list(const std::string& family) const {
    Json list = Json::array();
    for (const Json& r : records(family)) list.push_back(r);
    return FakeReply::json({{"success", true}, {"data", list}});
}

inline FakeReply ServerBook::_detail(const std::string& family, const QString& id) const {
    for (const Json& r : records(family))
        if (std::to_string(r["id"].get<int64_t>()) == id.toStdString()) return FakeReply::json({{"success", true}, {"data", r}});
    return FakeReply::json({{"success", false}, {"message", "Introuvable"}});
}

namespace server_book_detail {
// A number the request carried as text or number, as the server stores it (a whole number).
inline int64_t whole(const Json& v) {
    if (v.is_number()) return v.get<int64_t>();
    if (v.is_string()) return std::stoll(v.get<std::string>());
    return 0;
}
inline double real(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
// Whole amounts go out as integers, as the server writes them.
inline Json amount(double v) {
    if (v == double(int64_t(v))) return int64_t(v);
    return v;
}
} // namespace server_book_detail

inline void ServerBook::serveSalon(int64_t succursale) {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("coiffage.php"), [this, succursale](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "nouveau_service" || b["coiffeur_id"].is_null())
            return FakeReply::json({{"success", false}, {"message", "Coiffeur introuvable"}});
        const double remise = real(b["remise"]);
        const double prix = 15000 - remise;
        const int64_t id = _store("services",
                                  {{"numero", "SRV-0001"}, {"table_id", whole(b["table_id"])}, {"table_numero", "4"},
                                   {"coiffeur_id", whole(b["coiffeur_id"])}, {"coiffeur_nom", "Awa"},
                                   {"service_id", whole(b["service_id"])}, {"service_nom", "Tresses"},
                                   {"client_nom", b["client_nom"]}, {"prix", amount(prix)}, {"remise", amount(remise)},
                                   {"devise", "CDF"}, {"part_coiffeur", amount(prix * 0.4)},
                                   {"part_proprietaire", amount(prix * 0.6)}, {"mode_paiement", b["mode_paiement"]},
                                   {"succursale_id", succursale}, {"company_id", 1}});
        return FakeReply::json({{"success", true}, {"message", "Service enregistré"}, {"data", {{"id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("coiffage.php"), [this](const RecordedRequest& r) {
        if (const auto id = r.queryValue(QStringLiteral("get_service"))) return _detail("services", *id);
        return _list("services");
    });
    _server->on(QStringLiteral("POST"), QStringLiteral("revenu_coiffure.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "payer_coiffeur")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const int64_t id = _store("paiements", {{"coiffeur_id", whole(b["coiffeur_id"])}, {"coiffeur_nom", "Awa"},
                                                {"total_prestations", 4000}, {"montant_paye", amount(real(b["montant"]))},
                                                {"devise", b["devise"]}, {"mode_paiement", b["mode_paiement"]}});
        return FakeReply::json({{"success", true}, {"message", "Paiement enregistré"}, {"data", {{"id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("revenu_coiffure.php"), [this](const RecordedRequest& r) {
        if (const auto id = r.queryValue(QStringLiteral("get_paiement"))) return _detail("paiements", *id);
        return _list("paiements");
    });
}

inline void ServerBook::serveRental(int64_t succursale) {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("location_reservations.php"), [this, succursale](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        const std::string action = b.value("action", std::string());
        if (action == "create") {
            const double avance = real(b["avance_montant"]);
            int64_t id = 0;
            {
                Json rec = {{"numero_reservation", "RES-0001"}, {"client_id", whole(b["client_id"])},
                            {"first_name", b["new_client_name"]}, {"last_name", ""}, {"phone", b["new_client_phone"]},
                            {"date_sortie", b["date_sortie"]}, {"date_retour", b["date_retour"]},
                            {"montant_total", 300000}, {"caution_totale", amount(real(b["caution_montant"]))},
                            {"montant_paye", amount(avance)}, {"caution_remboursee", 0}, {"statut", "confirmee"},
                            {"devise", b["devise"]}, {"succursale_id", succursale}, {"company_id", 1}};
                id = _store("reservations", std::move(rec));
            }
            return FakeReply::json({{"success", true},
                                    {"message", "Réservation créée"},
                                    {"data", {{"id", id}, {"numero_reservation", "RES-0001"}}}});
        }
        if (action == "encaisser_solde") {
            const int64_t id = whole(b["reservation_id"]);
            const double montant = real(b["montant"]);
            {
                std::lock_guard lock(_mutex);
                for (Json& rec : _rows["reservations"])
                    if (rec["id"].get<int64_t>() == id)
                        rec["montant_paye"] = amount(real(rec["montant_paye"]) + montant);
            }
            _store("payments", {{"reservation_id", id}, {"montant", amount(montant)}, {"type", "solde"}});
            return FakeReply::json({{"success", true}, {"message", "Solde encaissé"}});
        }
        return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("location_reservations.php"), [this](const RecordedRequest& r) {
        if (const auto id = r.queryValue(QStringLiteral("get_reservation"))) return _detail("reservations", *id);
        if (r.queryValue(QStringLiteral("get_payments"))) return _list("payments");
        return _list("reservations");
    });
}

inline void ServerBook::serveRestaurantOrders() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("mobile_caisse_restaurant.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "save_order")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        Json items = Json::array();
        double total = 0;
        for (const Json& it : b["items"]) {
            items.push_back({{"product_id", whole(it["product_id"])}, {"product_name", it["product_name"]},
                             {"price", amount(real(it["price"]))}, {"quantity", whole(it["quantity"])}, {"notes", it["notes"]}});
            total += real(it["price"]) * double(whole(it["quantity"]));
        }
        if (b.contains("order_id")) {
            const int64_t id = whole(b["order_id"]);
            std::lock_guard lock(_mutex);
            for (Json& o : _rows["orders"]) {
                if (o["id"].get<int64_t>() != id) continue;
                if (o["status"] != "pending") return FakeReply::json({{"success", false}, {"message", "Commande déjà payée"}});
                o["items"] = items;
                o["total_amount"] = amount(total);
                return FakeReply::json({{"success", true}, {"message", "Commande mise à jour"}, {"data", {{"order_id", id}}}});
            }
            return FakeReply::json({{"success", false}, {"message", "Commande introuvable"}});
        }
        const int64_t id = _store("orders", {{"table_id", whole(b["table_id"])}, {"client_name", b["client_name"]},
                                             {"total_amount", amount(total)}, {"currency_code", "CDF"},
                                             {"status", "pending"}, {"items", items}});
        return FakeReply::json({{"success", true}, {"message", "Commande enregistrée"}, {"data", {{"order_id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), [this](const RecordedRequest& r) {
        if (r.queryValue(QStringLiteral("orders"))) return _list("orders");
        return FakeReply::json({{"success", true}, {"data", Json::array()}});
    });
}

inline void ServerBook::serveCompanySettings() {
    _server->on(QStringLiteral("POST"), QStringLiteral("company_settings.php"), [this](const RecordedRequest& r) {
        const QString action = r.formValue(QStringLiteral("action")).value_or(QString());
        if (action != QLatin1String("reset_scope") && action != QLatin1String("reset_by_succursale"))
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        if (r.formValue(QStringLiteral("password")) != QStringLiteral("secret"))
            return FakeReply::json({{"success", false}, {"message", "Mot de passe incorrect"}});
        _store("backups", {{"label", "Avant réinitialisation"}, {"type", action.toStdString()}, {"username", "admin"}});
        _store("resets", {{"action", action.toStdString()},
                          {"type", r.formValue(QStringLiteral("type")).value_or(QString()).toStdString()}});
        return FakeReply::json({{"success", true}, {"message", "Réinitialisation effectuée"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("company_settings.php"), [this](const RecordedRequest&) {
        Json backups = Json::array();
        for (const Json& b : records("backups")) backups.insert(backups.begin(), b); // newest first
        return FakeReply::json({{"success", true},
                                {"is_admin", true},
                                {"data", {{"company_name", "Kesoru SARL"}, {"usd_rate", 2800}}},
                                {"currencies", Json::array()},
                                {"succursales", Json::array({{{"id", 3}, {"nom", "Centre"}}})},
                                {"backups", backups}});
    });
}

} // namespace kesoru::test
