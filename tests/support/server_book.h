/*
 * Plays the server's side of the operations a test sends. The serve calls put handlers on a
 * FakeServer; a handler checks the request against stored rows, changes or appends rows, and
 * answers with JSON, a refusal being success false with a message. Rows sit in one map from family
 * name to records, behind one mutex and one id counter, so a test seeds them with add and amend,
 * drives the client, then looks at them with records and count. Call attach before a serve call,
 * and keep the book at the same address while the server can call it, since the handlers hold its
 * pointer.
 */
#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "support/fake_server.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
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
    // "location_reservations.php": create, encaisser_solde, annuler (the reservation "annulee",
    // kept in "cancellations"); the list, get_reservation.
    void serveRental(int64_t succursale);
    // "location_retours.php": process_retour of a reservation of "rental_actives" still "en_cours"
    // (kept in "retours", numbered "RT-" + its id and dated by the server; the reservation is then
    // "terminee"); the active reservations, a reservation's lines (get_reservation), a return
    // (get_retour) and the returns list.
    void serveReturns();
    // "mobile_caisse_restaurant.php": save_order; on an order of "orders", pay_order (a pending one
    // paid once: its sale numbered by the server, kept in "order_payments", the order given its
    // `vente_id`), send_kitchen (once, kept in "kitchen_sendings"), mark_ready and mark_served (each
    // from the step before only, kept in "kitchen_steps"); free_table on a table of "tables" (kept in
    // "table_frees"); the lists orders=1, serveurs=1 and tables=1.
    void serveRestaurantOrders();
    // "serveurs.php": create (kept in "serveurs", numbered and given a code by the server, any
    // e-mail taken) and delete (kept in "serveur_deletions"); the list is serveRestaurantOrders'
    // serveurs=1 (no e-mail in it).
    void serveWaiters();
    // "tables_restaurant.php": create (kept in "tables", free, any number taken); the list is
    // serveRestaurantOrders' tables=1.
    void serveTables();
    // "company_settings.php": the company's record ("company") changed by update_info,
    // update_conversion and update_invoice (each kept in "settings_updates"), update_logo (the
    // server's own address, kept in "logo_uploads") and delete_logo ("logo_removals");
    // reset_scope and reset_by_succursale (kept in "resets"), restore_backup and
    // restore_by_succursale ("restores"), each with a backup first; the settings with their backups.
    void serveCompanySettings();

    // "client_debt_reward.php" (pay_debt, spread over the client's unpaid sales from the oldest,
    // each payment kept in "debt_payments"; generer_recompense, a percentage of the client's
    // purchases of the period, kept in "rewards") and "ventes.php" (the list of the book's "ventes").
    void serveClientDebts();

    // "fidelite.php": enroll (one account per client, its card numbered by the server, kept in
    // "loyalty_accounts"), adjust_points on an account (its points moved, the transaction kept in
    // "loyalty_adjustments"), the look-up of one client's account, a client's history (its
    // adjustments, newest first) and the members' list.
    void serveLoyalty();

    // "depositeurs.php" (bearer, form): create (the e-mail unique, a code and a depot given by the
    // server, kept in "depositeurs"), activate and deactivate (the status set, each change kept in
    // "consignor_status_changes") and the list.
    void serveConsignors();

    // "cumul_clients.php" (bearer, form): a rebate paid on a client's pending cumul (the client of
    // "bakery_clients" back to 0, the payment kept in "rebates") and the list of both.
    void serveRebates();

    // "livraisons.php" (JSON): confirm_payment and settle_debt on a delivery of "deliveries" (its
    // figures moved by the server, each payment kept in "delivery_payments"), the list and
    // get_delivery.
    void serveDeliveries();

    // "retrait_client.php" (JSON): confirm_payment of a voucher of "vouchers" (paid once, the
    // payment kept in "voucher_payments") and the list.
    void serveVouchers();

    // "products.php": the list of "products" (GET), update_image (multipart: the product's
    // `image_url` is the server's own address, the upload kept in "photos") and delete_image (the
    // address cleared, kept in "photo_removals"); "stock_movements.php": the inventory action, each
    // counted product's stock set (kept in "stock_adjustments").
    void serveProducts();

    // "transferts_stock.php" (JSON): create (numbered and dated by the server, pending, kept in
    // "transferts") and validate / cancel of a pending one (kept in "transfer_actions"); the list of
    // a period with the branches of "branches", and the products of a branch (products_for_succursale).
    void serveTransfers();
    // "users.php" (form, bearer): add (any e-mail taken, as a server that does not refuse a second
    // account would: kept in "users", numbered by the server), update (kept in "user_updates"),
    // delete (kept in "user_deletions") and activate / deactivate (a change of status kept in
    // "user_status_changes"); the list (GET).
    void serveUsers();
    // "succursales.php" (JSON): add (kept in "branches", numbered by the server), update (kept in
    // "branch_updates"), delete
    // (kept in "branch_deletions") and the switch of the active branch (kept in
    // "branch_switches"); the list ("all_succursales", with one sector, "commerce", and the active
    // branch as "current": the last switched to, else the first listed).
    void serveBranches();
    // "commandes.php": update_statut (an order of "commandes" marked delivered, kept in
    // "order_deliveries"), the list and get_commande.
    void serveOrders();
    // "employes.php": a face enrolment posted as a form (the employee of "employes" given the
    // embedding text and a photo the server names, each upload kept in "face_uploads"); the list (GET).
    void serveEmployees();

    // Gives copies in the order the rows were stored; changing them doesn't change the book.
    std::vector<Json> records(const std::string& family) const;
    size_t count(const std::string& family) const { return records(family).size(); }
    void add(const std::string& family, Json record); // a record made before the test (its id set here)
    void amend(const std::string& family, const Json& fields); // each record of the family given `fields`

    // The server's date form: "2025-03-07 10:00:00".
    static std::string serverDate();

private:
    // Takes the lock itself, so a handler must have released it before storing. Returns the id
    // given to the row.
    int64_t _store(const std::string& family, Json record);
    // The same, the record numbered by the server: `key` (when given) is `prefix` + its id.
    int64_t _storeNumbered(const std::string& family, Json record, const char* key, const std::string& prefix);
    // The same with the book's lock held by the caller.
    int64_t _storeLocked(const std::string& family, Json record);
    // The restaurant's actions on one of its orders or tables.
    FakeReply _restaurantAction(const Json& body);
    // Both readers go through records, which locks, so neither may be called with the lock held.
    FakeReply _list(const std::string& family) const;
    FakeReply _detail(const std::string& family, const QString& id) const;
    // A reward on the client's purchases of the period (kept in "rewards"); no read of it exists.
    FakeReply _reward(const Json& body);

    // Not owned, and null until attach. The serve calls use it directly, and some handlers read
    // its base address when they build a file's URL.
    FakeServer* _server = nullptr;
    // Guards the rows and the id counter. It is not recursive: code that holds it must not call
    // records, count, add, amend, _store or _storeNumbered, which lock it again. That is why many
    // handlers change a row in an inner block and store the trace after it.
    mutable std::mutex _mutex;
    // Indexing with a new name creates an empty family. Adding a family doesn't move the others,
    // so a reference to one family's rows stays good while a row is pushed to another.
    std::map<std::string, std::vector<Json>> _rows;
    // One counter for the whole book, so ids don't repeat across families: if the first order gets
    // 500, a payment stored next gets 501.
    int64_t _nextId = 500;
};

// --- the routes, inline: the book is test support shared by the layers' executables.

inline std::string ServerBook::serverDate() {
    // Reads the application's Clock, so a clock set by the test also dates the server's rows. Zero
    // padding gives a fixed width, which lets other handlers compare dates as plain text:
    // "2025-03-07" sorts before "2025-03-10".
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
    // A family nobody has stored to gives an empty list, and asking for it doesn't create it.
    return it == _rows.end() ? std::vector<Json>{} : it->second;
}

// An id in `record` is overwritten by the book's next one, while a `created_at` in it is kept.
// Read the id back with records when a request has to name this row.
inline void ServerBook::add(const std::string& family, Json record) { _store(family, std::move(record)); }

inline void ServerBook::amend(const std::string& family, const Json& fields) {
    std::lock_guard lock(_mutex);
    // Merges at the top level: a key in `fields` replaces or adds that key, and keys it doesn't
    // name stay. A family with no rows stays empty, so amend comes after add.
    for (Json& r : _rows[family])
        for (auto it = fields.begin(); it != fields.end(); ++it) r[it.key()] = *it;
}

inline int64_t ServerBook::_store(const std::string& family, Json record) {
    // The null key leaves the row without a server number; it still gets its id and date.
    return _storeNumbered(family, std::move(record), nullptr, {});
}

inline int64_t ServerBook::_storeNumbered(const std::string& family, Json record, const char* key, const std::string& prefix) {
    std::lock_guard lock(_mutex);
    // The id is taken and the row pushed under the same lock, so rows of a family lie in the order
    // of their ids.
    const int64_t id = _nextId++;
    record["id"] = id;
    // With the prefix "RT-" and id 500 the field becomes "RT-500". A caller can rebuild the number
    // from the returned id, with no second look at the store.
    if (key) record[key] = prefix + std::to_string(id);
    // A date given by the test is kept, so a seeded row can lie in the past.
    if (!record.contains("created_at")) record["created_at"] = serverDate();
    _rows[family].push_back(std::move(record));
    return id;
}

// For handlers that check a row and store its trace under one lock. The push may move the rows of
// `family`, so a caller must not go on using a reference into that same family.
inline int64_t ServerBook::_storeLocked(const std::string& family, Json record) {
    const int64_t id = _nextId++;
    record["id"] = id;
    if (!record.contains("created_at")) record["created_at"] = serverDate();
    _rows[family].push_back(std::move(record));
    return id;
}

inline FakeReply ServerBook::_list(const std::string& family) const {
    Json list = Json::array();
    // Works on copies, so the lock is already free while the reply is built.
    for (const Json& r : records(family)) list.push_back(r);
    return FakeReply::json({{"success", true}, {"data", list}});
}

inline FakeReply ServerBook::_detail(const std::string& family, const QString& id) const {
    // Ids are compared as text: "500" finds row 500, but "0500" does not.
    for (const Json& r : records(family))
        if (std::to_string(r["id"].get<int64_t>()) == id.toStdString()) return FakeReply::json({{"success", true}, {"data", r}});
    // An unknown id is still answered, as a refusal the client can read, rather than with an empty
    // success.
    return FakeReply::json({{"success", false}, {"message", "Introuvable"}});
}

namespace server_book_detail {
// A number the request carried as text or number, as the server stores it (a whole number).
inline int64_t whole(const Json& v) {
    // A fraction is cut off: 2.7 becomes 2.
    if (v.is_number()) return v.get<int64_t>();
    // Text has to start with a number: "12" gives 12, while an empty or wordy text makes
    // std::stoll throw. Handlers that pass a form field here rely on the field being sent.
    if (v.is_string()) return std::stoll(v.get<std::string>());
    // Null, which is also what an absent key gives, counts as 0. No row made by the book has that
    // id, so a lookup with it finds nothing.
    return 0;
}
// Unlike whole, this doesn't read text: an amount sent as "1500" counts as 0, so a client that
// quotes its figures shows up in the stored row.
inline double real(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
// Whole amounts go out as integers, as the server writes them.
inline Json amount(double v) {
    // 1500.0 is stored as the integer 1500, and 1500.5 stays a decimal. Clients thus meet both
    // number types in the same field and have to read either.
    if (v == double(int64_t(v))) return int64_t(v);
    return v;
}
} // namespace server_book_detail

inline void ServerBook::serveSalon(int64_t succursale) {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("coiffage.php"), [this, succursale](const RecordedRequest& r) {
        // A copy that can be changed, because indexing it with a missing key then yields null. A
        // missing body becomes an empty object and fails the action check below.
        Json b = r.json.value_or(Json::object());
        // One refusal covers a wrong action and a missing hairdresser.
        if (b.value("action", std::string()) != "nouveau_service" || b["coiffeur_id"].is_null())
            return FakeReply::json({{"success", false}, {"message", "Coiffeur introuvable"}});
        const double remise = real(b["remise"]);
        // The price is the server's fixed 15000 less the discount sent; a price in the request is
        // not looked at. A discount of 1000 gives 14000, shared as 5600 for the hairdresser (0.4)
        // and 8400 for the owner (0.6).
        const double prix = 15000 - remise;
        // The visible number and the names are constants, so two services differ by id. A test
        // with several of them has to tell them apart that way.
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
        // The query key chooses the reply: with get_service one row is looked up, otherwise the
        // whole family is sent.
        if (const auto id = r.queryValue(QStringLiteral("get_service"))) return _detail("services", *id);
        return _list("services");
    });
    _server->on(QStringLiteral("POST"), QStringLiteral("revenu_coiffure.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "payer_coiffeur")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // The amount paid comes from the request, while the total of services is a fixed 4000.
        // Comparing the two tells a client that shows the server's figure from one that repeats
        // its own.
        const int64_t id = _store("paiements", {{"coiffeur_id", whole(b["coiffeur_id"])}, {"coiffeur_nom", "Awa"},
                                                {"total_prestations", 4000}, {"montant_paye", amount(real(b["montant"]))},
                                                {"devise", b["devise"]}, {"mode_paiement", b["mode_paiement"]}});
        return FakeReply::json({{"success", true}, {"message", "Paiement enregistré"}, {"data", {{"id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("revenu_coiffure.php"), [this](const RecordedRequest& r) {
        // Reads the same rows the payment above was stored in, so a payment shows up here as soon
        // as its reply is sent.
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
            // The advance becomes the first paid amount of the new reservation. Sent as text it
            // counts as 0, since real reads numbers only.
            const double avance = real(b["avance_montant"]);
            int64_t id = 0;
            {
                // The total is the server's fixed 300000, whatever the client worked out, and the
                // reservation starts as "confirmee". The number is the same for each reservation,
                // so the id is what the later actions go by.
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
                // Locked in a block of its own, because _store below takes the same mutex. The
                // balance adds to what is already paid: an advance of 100000 and then 200000 bring
                // the reservation to 300000.
                std::lock_guard lock(_mutex);
                for (Json& rec : _rows["reservations"])
                    if (rec["id"].get<int64_t>() == id)
                        rec["montant_paye"] = amount(real(rec["montant_paye"]) + montant);
            }
            // The payment is also kept as a row of its own, so a test can count the payments as
            // well as read the new total; a request sent twice leaves two rows.
            _store("payments", {{"reservation_id", id}, {"montant", amount(montant)}, {"type", "solde"}});
            return FakeReply::json({{"success", true}, {"message", "Solde encaissé"}});
        }
        if (action == "annuler") {
            const int64_t id = whole(b["reservation_id"]);
            bool found = false;
            {
                std::lock_guard lock(_mutex);
                for (Json& rec : _rows["reservations"]) {
                    if (rec["id"].get<int64_t>() != id) continue;
                    // A second cancellation is refused before anything is written, so a repeated
                    // request leaves one row in "cancellations". Returning here also releases the
                    // lock.
                    if (rec["statut"] == "annulee")
                        return FakeReply::json({{"success", false}, {"message", "Réservation déjà annulée"}});
                    rec["statut"] = "annulee";
                    // Carries the result out of the locked block, as the trace can be stored only
                    // after it.
                    found = true;
                }
            }
            // Checked before the store, so an unknown reservation leaves no trace.
            if (!found) return FakeReply::json({{"success", false}, {"message", "Réservation introuvable"}});
            _store("cancellations", {{"reservation_id", id}});
            return FakeReply::json({{"success", true}, {"message", "Réservation annulée"}});
        }
        return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("location_reservations.php"), [this](const RecordedRequest& r) {
        if (const auto id = r.queryValue(QStringLiteral("get_reservation"))) return _detail("reservations", *id);
        // Sends the whole payments family; the value given with get_payments doesn't filter it.
        if (r.queryValue(QStringLiteral("get_payments"))) return _list("payments");
        return _list("reservations");
    });
}

inline void ServerBook::serveReturns() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("location_retours.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "process_retour")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // The id is that of a "rental_actives" row, which the test adds beforehand; reservations
        // created through serveRental are in another family and aren't found here.
        const int64_t reservation = whole(b["reservation_id"]);
        // Stays null unless the loop finds an active row. The row is copied so that its deposit
        // and names can still be read once the lock is released.
        Json found;
        {
            std::lock_guard lock(_mutex);
            for (Json& a : _rows["rental_actives"]) {
                if (a["id"].get<int64_t>() != reservation) continue;
                // Only a rental still under way can be returned. The state is changed under the
                // same lock as this check, so of two requests for one reservation the second is
                // refused.
                if (a["statut"] != "en_cours") return FakeReply::json({{"success", false}, {"message", "Réservation déjà retournée"}});
                a["statut"] = "terminee";
                found = a;
            }
        }
        if (found.is_null()) return FakeReply::json({{"success", false}, {"message", "Réservation introuvable"}});
        double frais = 0;
        // A body without lines adds no fees, as looping over null does nothing. Each line that is
        // sent must carry its fee key, because a constant JSON object can't be indexed with a key
        // it lacks.
        for (const Json& l : b["lignes"]) frais += real(l["frais_supplementaires"]);
        // The deposit comes from the server's row, not from the request. With 50000 held, fees of
        // 20000 give 30000 back and nothing to add; fees of 70000 give nothing back and add 20000.
        // The two max calls keep both figures at zero or above.
        const double caution = real(found["caution_percue"]);
        const int64_t id = _storeNumbered("retours",
                                          {{"reservation_id", reservation}, {"numero_reservation", found["numero_reservation"]},
                                           {"first_name", found["first_name"]}, {"last_name", found["last_name"]},
                                           {"montant_frais_supplementaires", amount(frais)},
                                           {"montant_caution_remboursee", amount(std::max(0.0, caution - frais))},
                                           {"montant_ajoute_solde", amount(std::max(0.0, frais - caution))},
                                           {"devise", found["devise"]}},
                                          "numero_retour", "RT-");
        // The same prefix and id that _storeNumbered used, so the reply and the stored row agree:
        // id 500 gives "RT-500" in both.
        const std::string numero = "RT-" + std::to_string(id);
        return FakeReply::json({{"success", true}, {"data", {{"id", id}, {"numero_retour", numero}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("location_retours.php"), [this](const RecordedRequest& r) {
        if (r.queryValue(QStringLiteral("reservations_actives"))) {
            Json list = Json::array();
            // Filtered by state at each call, so a reservation leaves this list as soon as its
            // return is accepted, while its row stays available to get_reservation.
            for (const Json& a : records("rental_actives"))
                if (a["statut"] == "en_cours") list.push_back(a);
            return FakeReply::json({{"success", true}, {"data", list}});
        }
        // Here the detail comes from "rental_actives", so it keeps the lines the test gave that
        // row, also after the return.
        if (const auto id = r.queryValue(QStringLiteral("get_reservation"))) return _detail("rental_actives", *id);
        if (const auto id = r.queryValue(QStringLiteral("get_retour"))) return _detail("retours", *id);
        return _list("retours");
    });
}

inline FakeReply ServerBook::_restaurantAction(const Json& b) {
    using namespace server_book_detail;
    // The body is constant here, so optional keys are read with a default; indexing a missing key
    // is allowed only on an object that can change.
    const std::string action = b.value("action", std::string());
    const auto refused = [](const char* message) { return FakeReply::json({{"success", false}, {"message", message}}); };
    // Held to the end of the method, so checking a state and changing it are one step: two
    // pay_order requests can't both see a pending order. Everything stored below must therefore go
    // through _storeLocked.
    std::lock_guard lock(_mutex);
    // Handled before the order is looked up, because this action names a table and carries no
    // order.
    if (action == "free_table") {
        for (Json& t : _rows["tables"]) {
            if (t["id"].get<int64_t>() != whole(b.value("table_id", Json()))) continue;
            // The table is set free whatever its state was, so freeing it twice succeeds and
            // leaves two rows in "table_frees".
            t["status"] = "libre";
            _storeLocked("table_frees", {{"table_id", t["id"]}});
            return FakeReply::json({{"success", true}, {"message", "Table libérée"}});
        }
        return refused("Table introuvable");
    }
    // Points into the "orders" rows. It stays valid to the end because the rows pushed below go to
    // other families; storing an order in this method would break it.
    Json* order = nullptr;
    for (Json& o : _rows["orders"])
        if (o["id"].get<int64_t>() == whole(b.value("commande_id", Json()))) order = &o;
    // Comes before the action is checked, so an unknown action on an unknown order is answered
    // with this message.
    if (!order) return refused("Commande introuvable");
    // An order that was never sent has no kitchen status, or a null one; both become an empty
    // text, which the send_kitchen check below looks for.
    const std::string kitchen = order->value("kitchen_status", Json()).is_string() ? (*order)["kitchen_status"].get<std::string>() : "";
    // Moves the order on and records the step. It expects the caller to have checked the step
    // before, and to hold the lock.
    const auto step = [&](const char* to) {
        (*order)["kitchen_status"] = to;
        (*order)["kitchen_status_updated_at"] = serverDate();
        // The first step has a family of its own, so a test can count sendings to the kitchen
        // apart from the later steps.
        _storeLocked(action == "send_kitchen" ? "kitchen_sendings" : "kitchen_steps",
                     {{"commande_id", (*order)["id"]}, {"kitchen_status", to}});
        return FakeReply::json({{"success", true}, {"message", "Statut mis à jour"}});
    };
    // The kitchen states run from none to "en_preparation", "pret_a_servir" and "servi", and each
    // action accepts just the state before its own. Sending twice is refused because the status is
    // no longer empty, and so is sending an order already paid.
    if (action == "send_kitchen") return kitchen.empty() && (*order)["status"] == "pending" ? step("en_preparation") : refused("Commande déjà envoyée en cuisine");
    // Looks at the kitchen state alone, so an order paid while it is being prepared can still be
    // marked ready.
    if (action == "mark_ready") return kitchen == "en_preparation" ? step("pret_a_servir") : refused("Commande pas en préparation");
    // An order still "en_preparation" is refused: it has to pass through mark_ready first.
    if (action == "mark_served") return kitchen == "pret_a_servir" ? step("servi") : refused("Commande pas prête à servir");
    if (action != "pay_order") return refused("Action inconnue");
    // A repeated payment is refused before anything is written, so an order has at most one row in
    // "order_payments".
    if ((*order)["status"] != "pending") return refused("Commande déjà payée");
    const Json total = (*order)["total_amount"];
    // The id of the payment row also serves as the sale's id: if it is 512, the order gets 512 as
    // `vente_id` and the sale is numbered "VENTE-512". The row keeps the amount handed over as the
    // client sent it.
    const int64_t venteId = _storeLocked("order_payments", {{"commande_id", (*order)["id"]},
                                                            {"montant_recu", amount(real(b.value("montant_recu", Json())))},
                                                            {"devise_paiement", b.value("devise_paiement", Json())},
                                                            {"payment_method", b.value("payment_method", Json())}});
    (*order)["status"] = "paid";
    (*order)["paid_at"] = serverDate();
    (*order)["vente_id"] = venteId;
    // The sale counts the order's total as paid, not the cash received: 20000 handed over for an
    // order of 18000 gives 18000 here. The total was set by save_order, so the payment request
    // can't change it.
    const Json vente = {{"id", venteId}, {"numero_vente", "VENTE-" + std::to_string(venteId)}, {"date_vente", serverDate()},
                        {"total_ht", total}, {"total_ttc", total}, {"montant_paye", total}, {"payment_status", "paid"},
                        {"payment_method", b.value("payment_method", Json())}, {"company_id", 1}, {"details", Json::array()}};
    return FakeReply::json({{"success", true}, {"message", "Commande payée"},
                            {"data", {{"vente", vente}, {"updated_stocks", Json::array()}}}});
}

inline void ServerBook::serveRestaurantOrders() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("mobile_caisse_restaurant.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        // Passed on before a lock is taken, since _restaurantAction locks for itself.
        if (b.value("action", std::string()) != "save_order") return _restaurantAction(b);
        Json items = Json::array();
        double total = 0;
        // Items have to carry their five keys, as they are read through a constant reference.
        for (const Json& it : b["items"]) {
            items.push_back({{"product_id", whole(it["product_id"])}, {"product_name", it["product_name"]},
                             {"price", amount(real(it["price"]))}, {"quantity", whole(it["quantity"])}, {"notes", it["notes"]}});
            // The total is worked out here and a total in the request is ignored: 2 at 5000 and 1
            // at 3000 make 13000. A price sent as text counts as 0, while a quantity is read
            // either way.
            total += real(it["price"]) * double(whole(it["quantity"]));
        }
        // The presence of `order_id` decides between changing an order and making a new one. This
        // branch returns on each path, so it never goes on to store a second order.
        if (b.contains("order_id")) {
            const int64_t id = whole(b["order_id"]);
            std::lock_guard lock(_mutex);
            for (Json& o : _rows["orders"]) {
                if (o["id"].get<int64_t>() != id) continue;
                // A paid order is closed: its items and total stay as they were when the sale was
                // made.
                if (o["status"] != "pending") return FakeReply::json({{"success", false}, {"message", "Commande déjà payée"}});
                // The items are replaced, not merged, so the client has to send the full list each
                // time. The table, the client's name and the kitchen state of the order are left
                // alone.
                o["items"] = items;
                o["total_amount"] = amount(total);
                return FakeReply::json({{"success", true}, {"message", "Commande mise à jour"}, {"data", {{"order_id", id}}}});
            }
            return FakeReply::json({{"success", false}, {"message", "Commande introuvable"}});
        }
        // A new order has no kitchen status, which is how send_kitchen knows it hasn't been sent
        // yet. It starts as "pending", the state both paying and editing ask for.
        const int64_t id = _store("orders", {{"table_id", whole(b["table_id"])}, {"client_name", b["client_name"]},
                                             {"total_amount", amount(total)}, {"currency_code", "CDF"},
                                             {"status", "pending"}, {"items", items}});
        return FakeReply::json({{"success", true}, {"message", "Commande enregistrée"}, {"data", {{"order_id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), [this](const RecordedRequest& r) {
        if (r.queryValue(QStringLiteral("orders"))) return _list("orders");
        if (r.queryValue(QStringLiteral("tables"))) return _list("tables");
        if (r.queryValue(QStringLiteral("serveurs"))) {
            Json list = Json::array();
            // Taken by value, because the e-mail is erased from it: the stored waiter keeps its
            // e-mail for the test to check.
            for (Json w : records("serveurs")) {
                w.erase("email");
                list.push_back(std::move(w));
            }
            return FakeReply::json({{"success", true}, {"data", list}});
        }
        // A question this route doesn't know gets an empty success, not a refusal.
        return FakeReply::json({{"success", true}, {"data", Json::array()}});
    });
}

inline void ServerBook::serveTables() {
    // Installs the cash desk routes too, since tables are read back through its tables=1 list.
    // Both work on the "tables" family, so a table created here can be freed there.
    serveRestaurantOrders();
    _server->on(QStringLiteral("POST"), QStringLiteral("tables_restaurant.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        if (b.value("action", std::string()) != "create")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // The id comes from the book and isn't in the reply, so a client finds it by reading the
        // list again.
        _store("tables", {{"numero", b["numero"]}, {"nom", b["nom"]}, {"status", "libre"}});
        return FakeReply::json({{"success", true}, {"message", "Table créée"}});
    });
}

inline void ServerBook::serveWaiters() {
    using namespace server_book_detail;
    // The waiters' list is answered by the restaurant route, so it is installed along with this
    // one.
    serveRestaurantOrders();
    _server->on(QStringLiteral("POST"), QStringLiteral("serveurs.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        const std::string action = b.value("action", std::string());
        if (action == "create") {
            // The count of waiters is read while the arguments are built, before _storeNumbered
            // takes the lock; reading it inside would lock twice. The first waiter gets user id
            // 9000 and, with id 500, the code "S500".
            const int64_t id = _storeNumbered("serveurs",
                                              {{"prenom", b["prenom"]}, {"nom", b["nom"]}, {"email", b["email"]}, {"status", "actif"},
                                               {"user_id", 9000 + int64_t(records("serveurs").size())}},
                                              "code_serveur", "S");
            // Rebuilt from the returned id, so the reply carries the code the row was stored with.
            const std::string code = "S" + std::to_string(id);
            return FakeReply::json({{"success", true}, {"message", "Serveur créé"}, {"data", {{"code_serveur", code}}}});
        }
        if (action != "delete") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // Reached for a deletion only, the other actions having returned above.
        const int64_t id = whole(b["serveur_id"]);
        std::lock_guard lock(_mutex);
        std::vector<Json>& rows = _rows["serveurs"];
        // remove_if moves the rows to keep to the front and returns where the leftovers start. The
        // end means nothing matched, and then no row has moved.
        const auto gone = std::remove_if(rows.begin(), rows.end(), [id](const Json& w) { return w["id"].get<int64_t>() == id; });
        if (gone == rows.end()) return FakeReply::json({{"success", false}, {"message", "Serveur introuvable"}});
        rows.erase(gone, rows.end());
        // Written out by hand because the lock is held and _store would take it again. Taking
        // `_nextId` here keeps the trace in the same run of ids as the rest.
        _rows["serveur_deletions"].push_back({{"id", _nextId++}, {"serveur_id", id}, {"created_at", serverDate()}});
        return FakeReply::json({{"success", true}, {"message", "Serveur supprimé"}});
    });
}

inline void ServerBook::serveClientDebts() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), [this](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        // The reward shares the endpoint but works on its own, so it leaves before the payment is
        // read.
        if (b.value("action", std::string()) == "generer_recompense") return _reward(b);
        if (b.value("action", std::string()) != "pay_debt")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const int64_t client = whole(b["client_id"]);
        const std::string devise = b.value("payment_currency", std::string("CDF"));
        // `left` is what is still to hand out, `applied` what the sales have taken, and `reste`
        // what they still owe afterwards.
        double left = real(b["amount"]), applied = 0, reste = 0;
        {
            std::lock_guard lock(_mutex);
            // "Oldest" means first stored: the dates aren't compared, so a test has to add its
            // sales from the oldest to the newest.
            for (Json& v : _rows["ventes"]) {
                // Sales in another currency are passed over, with no conversion; their debt is
                // neither paid nor counted in the rest.
                if (whole(v["client_id"]) != client || v["payment_currency"] != devise) continue;
                // With 5000 paid on debts of 3000 and then 4000, the first sale takes 3000 and the
                // second the remaining 2000, so 5000 is applied and 2000 is still owed. Once
                // `left` is 0, the loop goes on just to add up the rest.
                const double due = real(v["total_ttc"]) - real(v["montant_paye"]);
                // A sale paid beyond its total has a debt below zero; the clamp makes its part 0,
                // so its paid amount doesn't shrink.
                const double part = std::min(left, std::max(0.0, due));
                v["montant_paye"] = amount(real(v["montant_paye"]) + part);
                applied += part;
                left -= part;
                reste += due - part;
            }
        }
        // Nothing was owed in that currency, or nothing was sent: refused, with no payment kept.
        if (applied <= 0) return FakeReply::json({{"success", false}, {"message", "Aucune dette à payer"}});
        // Keeps what the sales took, not what was sent: 10000 on a debt of 7000 is recorded as
        // 7000.
        _store("debt_payments", {{"client_id", client}, {"montant", amount(applied)}, {"devise", devise},
                                 {"mode", b["payment_method"]}});
        return FakeReply::json(
            {{"success", true}, {"data", {{"montant_applique", amount(applied)}, {"reste_a_payer", amount(reste)}}}});
    });
    // Lists the rows the payment changed, so the new paid amounts are what a client reads next.
    _server->on(QStringLiteral("GET"), QStringLiteral("ventes.php"), [this](const RecordedRequest&) { return _list("ventes"); });
}

inline FakeReply ServerBook::_reward(const Json& b) {
    using namespace server_book_detail;
    // The body can't be changed here, so the client, the two dates and the percentage must be
    // present in the request.
    const int64_t client = whole(b["client_id"]);
    const std::string devise = b.value("devise", std::string("CDF"));
    // The time added to the end keeps the whole last day in: a sale at "2025-03-31 18:00:00" sorts
    // before "2025-03-31 23:59:59" but after the bare date. The start needs no time, since a bare
    // date sorts before the same date with an hour.
    const std::string from = b.value("date_debut", std::string()), to = b.value("date_fin", std::string()) + " 23:59:59";
    double total = 0;
    for (const Json& v : records("ventes")) {
        const std::string day = v.value("date_vente", std::string());
        // Counts sales in the asked currency by their full total, paid or not.
        if (whole(v["client_id"]) == client && v["payment_currency"] == devise && day >= from && day <= to)
            total += real(v["total_ttc"]);
    }
    if (total <= 0) return FakeReply::json({{"success", false}, {"message", "Aucun achat sur la période"}});
    const double pourcentage = real(b["pourcentage"]);
    // Rounded to a whole amount: 12345 of purchases at 5 percent give 617.25, kept as 617. The
    // total and the reward are the server's figures, and just the percentage and the period come
    // from the request.
    Json reward = {{"client_id", client}, {"date_debut", b["date_debut"]}, {"date_fin", b["date_fin"]}, {"devise", devise},
                   {"pourcentage", amount(pourcentage)}, {"total_achats", amount(total)},
                   {"montant_recompense", amount(std::round(total * pourcentage / 100))}};
    const int64_t id = _store("rewards", reward);
    // _store numbered its own copy, so the id is added here for the reply.
    reward["id"] = id;
    return FakeReply::json({{"success", true}, {"message", "Récompense générée"}, {"data", reward}});
}

inline void ServerBook::serveLoyalty() {
    using namespace server_book_detail;
    // Gives a copy of the account, or null for a client not enrolled. It locks through records, so
    // call it with the lock free. The handlers capture it by value because it is a local that ends
    // with this method. The stored client id has to be a number, as a text "7" doesn't equal 7.
    const auto accountOf = [this](int64_t client) -> Json {
        for (const Json& a : records("loyalty_accounts"))
            if (a["client_id"] == client) return a;
        return nullptr;
    };
    _server->on(QStringLiteral("POST"), QStringLiteral("fidelite.php"), [this, accountOf](const RecordedRequest& r) {
        Json b = r.json.value_or(Json::object());
        const std::string action = b.value("action", std::string());
        const int64_t client = whole(b["client_id"]);
        if (action == "adjust_points") {
            // The points are a signed change, not a new balance: -50 on 120 leaves 70. No lower
            // limit is applied.
            const int64_t points = whole(b["points"]);
            {
                std::lock_guard lock(_mutex);
                bool found = false;
                for (Json& a : _rows["loyalty_accounts"]) {
                    if (a["client_id"] != client) continue;
                    a["points_available"] = whole(a["points_available"]) + points;
                    found = true;
                }
                // Returns before the adjustment is stored, so the history holds just changes that
                // reached an account.
                if (!found) return FakeReply::json({{"success", false}, {"message", "Client non inscrit"}});
            }
            _store("loyalty_adjustments", {{"client_id", client}, {"points", points}, {"type", "ajustement"},
                                           {"description", b.value("description", std::string())}});
            return FakeReply::json({{"success", true}, {"message", "Points ajustés"}});
        }
        if (action != "enroll") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // One account per client: a second enrolment is refused and the first card stays.
        if (!accountOf(client).is_null()) return FakeReply::json({{"success", false}, {"message", "Client déjà inscrit"}});
        // Stored without its card first, because the card number is made from the id.
        const int64_t id = _store("loyalty_accounts", {{"client_id", client}, {"points_available", 0}});
        // The id is added to 100000, so row 500 gets the card "FID-100500" rather than a bare
        // prefix and id.
        const std::string card = "FID-" + std::to_string(100000 + id);
        {
            std::lock_guard lock(_mutex);
            // The row is looked up again by id, since _store returns no reference to it.
            for (Json& a : _rows["loyalty_accounts"])
                if (a["id"] == id) a["card_number"] = card;
        }
        return FakeReply::json({{"success", true}, {"message", "Client inscrit"}, {"card_number", card}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("fidelite.php"), [this, accountOf](const RecordedRequest& r) {
        // Members are sent under "clients", not under "data" as _list does, so the loop builds the
        // reply itself.
        if (r.queryValue(QStringLiteral("list"))) {
            Json members = Json::array();
            for (const Json& a : records("loyalty_accounts")) members.push_back(a);
            return FakeReply::json({{"success", true}, {"clients", members}});
        }
        const std::optional<QString> client = r.queryValue(QStringLiteral("client_id"));
        // Without a client there is nothing to look up; the reply is an empty success.
        if (!client) return FakeReply::json({{"success", true}, {"data", Json::array()}});
        if (r.queryValue(QStringLiteral("history"))) {
            // Newest first, as the server lists them.
            Json transactions = Json::array();
            // Each match is put in front, which turns the stored order around: adjustments 501
            // then 502 come out as 502, 501.
            for (const Json& t : records("loyalty_adjustments"))
                if (t["client_id"] == client->toLongLong()) transactions.insert(transactions.begin(), t);
            return FakeReply::json({{"success", true}, {"transactions", transactions}});
        }
        // The company's programme beside the account, as the point of sale reads it.
        const Json regles = {{"is_active", true}, {"points_per_unit", 1}, {"points_required_for_reward", 100},
                             {"reward_amount", 1}, {"reward_currency", "usd"}, {"usd_rate", 2800}};
        // A client without an account still gets success, with null as "client"; that null is what
        // tells it apart from a member. The rules are constants, sent either way.
        return FakeReply::json({{"success", true}, {"regles", regles}, {"client", accountOf(client->toLongLong())}});
    });
}

inline void ServerBook::serveConsignors() {
    _server->on(QStringLiteral("POST"), QStringLiteral("depositeurs.php"), [this](const RecordedRequest& r) {
        // An absent field reads as an empty text, so the comparisons below need no check for
        // presence.
        const auto field = [&](const char* key) { return r.formValue(QString::fromLatin1(key)).value_or(QString()).toStdString(); };
        if (field("action") == "activate" || field("action") == "deactivate") {
            // The leading "0" lets an absent id read as 0 instead of making std::stoll throw; "12"
            // becomes "012", which is still 12 in base ten.
            const int64_t id = std::stoll("0" + field("id"));
            const std::string status = field("action") == "activate" ? "actif" : "inactif";
            bool found = false;
            {
                // Released before the change is stored, as _store takes the same lock.
                std::lock_guard lock(_mutex);
                for (Json& d : _rows["depositeurs"])
                    if (d["id"] == id) {
                        d["status"] = status;
                        found = true;
                    }
            }
            if (!found) return FakeReply::json({{"success", false}, {"message", "Dépositeur introuvable"}});
            // A row is kept for each accepted request, also when the status was already the one
            // asked for.
            _store("consignor_status_changes", {{"depositeur_id", id}, {"status", status}});
            return FakeReply::json({{"success", true}, {"message", "Statut mis à jour"}});
        }
        if (field("action") != "create") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // E-mails are compared exactly as text, so capitals make a difference, and two consignors
        // without an e-mail also collide on the empty text. A consignor added by a test needs an
        // "email" key for this comparison.
        for (const Json& d : records("depositeurs"))
            if (d["email"] == field("email")) return FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}});
        // The depot's name is made from the family name and the status is taken as sent. The code
        // has to wait until the id is known.
        const int64_t id = _store("depositeurs", {{"nom", field("nom")}, {"prenom", field("prenom")}, {"email", field("email")},
                                                  {"telephone", field("telephone")}, {"status", field("status")},
                                                  {"succursale_nom", "Dépôt " + field("nom")}});
        {
            std::lock_guard lock(_mutex);
            // Sets the code from the id: row 500 becomes "DEP-500". The reply gives just the id,
            // so a client reads the code from the list.
            for (Json& d : _rows["depositeurs"])
                if (d["id"] == id) d["code"] = "DEP-" + std::to_string(id);
        }
        return FakeReply::json({{"success", true}, {"message", "Dépositeur créé"}, {"data", {{"id", id}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("depositeurs.php"), [this](const RecordedRequest&) { return _list("depositeurs"); });
}

inline void ServerBook::serveRebates() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("cumul_clients.php"), [this](const RecordedRequest& r) {
        // An absent or unreadable id becomes 0, which leads to the "Client introuvable" refusal.
        const int64_t client = r.formValue(QStringLiteral("client_id")).value_or(QString()).toLongLong();
        const double pourcentage = r.formValue(QStringLiteral("pourcentage")).value_or(QString()).toDouble();
        // Stays null unless a client matched, and is filled under the lock for use after it.
        Json paid;
        {
            std::lock_guard lock(_mutex);
            for (Json& c : _rows["bakery_clients"]) {
                if (c["id"] != client) continue;
                // Refusing an empty cumul is what stops a second payment, because the first one
                // sets it to 0.
                if (real(c["cumul"]) <= 0) return FakeReply::json({{"success", false}, {"message", "Cumul déjà payé"}});
                // Built before the cumul is cleared, as it reads it: 45000 of purchases at 20
                // percent give 9000. The purchases come from the server's row, the percentage from
                // the request.
                paid = {{"client_id", client}, {"first_name", c["first_name"]}, {"last_name", c["last_name"]},
                        {"total_achats", c["cumul"]}, {"pourcentage", amount(pourcentage)},
                        {"montant_paye", amount(std::round(real(c["cumul"]) * pourcentage / 100))}};
                // The rebate settles the whole cumul, whatever the percentage was.
                c["cumul"] = 0;
            }
        }
        if (paid.is_null()) return FakeReply::json({{"success", false}, {"message", "Client introuvable"}});
        _store("rebates", paid);
        return FakeReply::json({{"success", true}, {"montant_paye", paid["montant_paye"]}, {"client_nom", paid["first_name"]}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"), [this](const RecordedRequest&) {
        Json clients = Json::array(), historique = Json::array();
        for (const Json& c : records("bakery_clients")) clients.push_back(c);
        for (const Json& p : records("rebates")) historique.push_back(p);
        // The default percentage is a fixed 20 and doesn't follow the company's
        // `pourcentage_cumul_defaut`. Paid clients stay in the list, with a cumul of 0.
        return FakeReply::json({{"success", true}, {"pourcentage_defaut", 20}, {"clients", clients}, {"historique", historique}});
    });
}

inline void ServerBook::serveCompanySettings() {
    using namespace server_book_detail;
    // The handlers take the first "company" row without checking, so one has to exist. A row added
    // by the test before this call is kept as it is; one added afterwards would come second and
    // not be used.
    if (records("company").empty()) add("company", {{"company_name", "Kesoru SARL"}, {"usd_rate", 2800}});
    _server->on(QStringLiteral("POST"), QStringLiteral("company_settings.php"), [this](const RecordedRequest& r) {
        const QString action = r.formValue(QStringLiteral("action")).value_or(QString());
        const auto field = [&r](const char* key) { return r.formValue(QString::fromLatin1(key)).value_or(QString()).toStdString(); };
        // Text that is absent or no number becomes 0, so a forgotten rate shows up in the record
        // as 0.
        const auto number = [&field](const char* key) { return amount(QString::fromStdString(field(key)).toDouble()); };
        // The company's record changed in place, the change kept in `family`.
        const auto change = [this, &action](const std::string& family, const std::function<void(Json&)>& apply) {
            {
                std::lock_guard lock(_mutex);
                // `apply` runs with the lock held, so it may only touch the record it is given; a
                // call to records or _store from inside would lock again.
                apply(_rows["company"].front());
            }
            // Keeps the action's name and not the values, which are read from the company's
            // record.
            _store(family, {{"action", action.toStdString()}});
            return FakeReply::json({{"success", true}, {"message", "Paramètres mis à jour"}});
        };
        if (action == QLatin1String("update_info"))
            return change("settings_updates", [&](Json& c) {
                // The listed keys are all written, so a field the client leaves out is emptied
                // rather than kept.
                for (const char* key : {"company_name", "business_type", "email", "phone", "address", "tax_number", "website",
                                        "rccm", "id_nat"})
                    c[key] = field(key);
                // The currency must be sent as digits: this conversion throws on an empty text,
                // unlike the one used for the percentage below.
                c["currency_id"] = whole(Json(field("currency_id")));
                c["pourcentage_cumul_defaut"] = number("pourcentage_cumul_defaut");
            });
        if (action == QLatin1String("update_conversion"))
            return change("settings_updates", [&](Json& c) { c["usd_rate"] = number("usd_rate"); });
        if (action == QLatin1String("update_invoice"))
            return change("settings_updates", [&](Json& c) {
                for (const char* key : {"invoice_footer", "invoice_prefix", "invoice_terms"}) c[key] = field(key);
            });
        if (action == QLatin1String("update_logo")) {
            // The upload is known by its form field, so a file sent under another name is refused
            // like a missing one.
            if (r.files.isEmpty() || r.files.first().fieldName != QLatin1String("logo"))
                return FakeReply::json({{"success", false}, {"message", "Aucun fichier"}});
            // Takes the next id as the file's number. Storing the change then moves the counter
            // on, so a second logo gets another address and a client can't take it for the first.
            const std::string url = (_server->baseUrl() + QStringLiteral("uploads/logo_%1.png").arg(_nextId)).toStdString();
            return change("logo_uploads", [&](Json& c) { c["logo_url"] = url; });
        }
        if (action == QLatin1String("delete_logo")) {
            // An absent address and a null one both count as no logo, so deleting twice is refused
            // the second time.
            if (records("company").front().value("logo_url", Json()).is_null())
                return FakeReply::json({{"success", false}, {"message", "Aucun logo"}});
            // Set to null rather than erased, so the client still receives the key.
            return change("logo_removals", [](Json& c) { c["logo_url"] = nullptr; });
        }
        // Decides which trace is kept and how the backup is labelled.
        const bool restore = action == QLatin1String("restore_backup") || action == QLatin1String("restore_by_succursale");
        if (!restore && action != QLatin1String("reset_scope") && action != QLatin1String("reset_by_succursale"))
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // Checked before anything is stored, so a wrong password leaves no backup and no trace.
        if (r.formValue(QStringLiteral("password")) != QStringLiteral("secret"))
            return FakeReply::json({{"success", false}, {"message", "Mot de passe incorrect"}});
        // Only the restore of one branch brings a file; restore_backup names an existing backup by
        // its id.
        if (action == QLatin1String("restore_by_succursale") &&
            (r.files.isEmpty() || r.files.first().fieldName != QLatin1String("restore_file")))
            return FakeReply::json({{"success", false}, {"message", "Aucun fichier"}});
        // Stored before the operation, so its id is the lower of the two. Each accepted reset or
        // restore therefore adds a line to the list of backups.
        _store("backups", {{"label", restore ? "Avant restauration" : "Avant réinitialisation"}, {"type", action.toStdString()},
                           {"username", "admin"}});
        if (restore) {
            _store("restores", {{"action", action.toStdString()}, {"backup_id", field("backup_id")}, {"succursale_id", field("succursale_id")}});
            return FakeReply::json({{"success", true}, {"message", "Restauration effectuée"}});
        }
        // Only the request is kept: no family is emptied, so a test checks what was asked for, not
        // missing rows.
        _store("resets", {{"action", action.toStdString()}, {"type", field("type")}, {"succursale_id", field("succursale_id")}});
        return FakeReply::json({{"success", true}, {"message", "Réinitialisation effectuée"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("company_settings.php"), [this](const RecordedRequest&) {
        Json backups = Json::array();
        for (const Json& b : records("backups")) backups.insert(backups.begin(), b); // newest first
        // Administrator rights, the empty currency list and the one branch are constants; the
        // company and its backups come from the store.
        return FakeReply::json({{"success", true},
                                {"is_admin", true},
                                {"data", records("company").front()},
                                {"currencies", Json::array()},
                                {"succursales", Json::array({{{"id", 3}, {"nom", "Centre"}}})},
                                {"backups", backups}});
    });
}

inline void ServerBook::serveDeliveries() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("livraisons.php"), [this](const RecordedRequest& r) {
        // A body that isn't an object is refused first, as reading keys with a default throws on
        // other JSON types.
        if (!r.json || !r.json->is_object()) return FakeReply::json({{"success", false}, {"message", "Requête invalide"}});
        const Json& body = *r.json;
        const std::string action = body.value("action", "");
        const int64_t id = whole(body.value("delivery_id", Json()));
        // Read as a number only, so an amount sent as text counts as 0.
        const double paid = real(body.value("amount_paid", Json()));
        Json payment;
        // Carries the new debt out of the locked block for the reply.
        Json du;
        {
            std::lock_guard lock(_mutex);
            for (Json& d : _rows["deliveries"]) {
                if (d["id"] != id) continue;
                const double total = real(d["total_ttc"]);
                if (action == "confirm_payment") {
                    // A delivery is confirmed once. What remains due is paid through settle_debt,
                    // which doesn't look at this state.
                    if (d["statut"] == "confirmed") return FakeReply::json({{"success", false}, {"message", "Livraison déjà confirmée"}});
                    const std::string status = body.value("payment_status", "paid");
                    // On credit nothing is taken, even if an amount came along. Otherwise the
                    // amount is capped at the total: 25000 on 20000 takes 20000 and leaves 0 due,
                    // and 15000 leaves 5000 due.
                    const double taken = status == "credit" ? 0 : std::min(paid, total);
                    d["statut"] = "confirmed";
                    // Kept as the client sent it here, without comparing it to the amount;
                    // settle_debt works it out from the figures.
                    d["payment_status"] = status;
                    d["montant_paye"] = amount(taken);
                    d["montant_du"] = amount(total - taken);
                } else if (action == "settle_debt") {
                    const double owed = real(d["montant_du"]);
                    if (owed <= 0) return FakeReply::json({{"success", false}, {"message", "Aucune dette à régler"}});
                    // Capped at the debt, so it can't fall below zero. With 5000 owed, paying 3000
                    // leaves 2000 and the status "partial"; paying 6000 takes 5000 and gives
                    // "paid".
                    const double taken = std::min(paid, owed);
                    d["montant_paye"] = amount(real(d["montant_paye"]) + taken);
                    d["montant_du"] = amount(owed - taken);
                    d["payment_status"] = owed - taken > 0 ? "partial" : "paid";
                } else {
                    return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
                }
                du = d["montant_du"];
                // Records the amount the client sent, before the cap, so it can be higher than
                // what the delivery took.
                payment = {{"delivery_id", id}, {"action", action}, {"montant", amount(paid)}};
            }
        }
        // Null means that no row matched, as refusals inside the loop have already returned.
        if (payment.is_null()) return FakeReply::json({{"success", false}, {"message", "Livraison introuvable"}});
        _store("delivery_payments", payment);
        return FakeReply::json({{"success", true}, {"message", "Paiement enregistré"}, {"data", {{"montant_du", du}}}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("livraisons.php"), [this](const RecordedRequest& r) {
        if (const auto id = r.queryValue(QStringLiteral("get_delivery"))) return _detail("deliveries", *id);
        return _list("deliveries");
    });
}

inline void ServerBook::serveVouchers() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("retrait_client.php"), [this](const RecordedRequest& r) {
        // This route knows one action, so a missing body, another JSON type and another action
        // share the same refusal. The order of the tests matters: the action is read only once the
        // body is known to be an object.
        if (!r.json || !r.json->is_object() || r.json->value("action", "") != "confirm_payment")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const Json& body = *r.json;
        const int64_t id = whole(body.value("bon_id", Json()));
        Json payment;
        {
            std::lock_guard lock(_mutex);
            // The voucher as this server holds it: its own state decides, and the payment is kept
            // in its own form (a whole amount as an integer).
            for (Json& voucher : _rows["vouchers"]) {
                if (voucher["id"] != id) continue;
                // Read through whole, so a flag seeded as 1 or "1" counts as paid, and an absent
                // one as unpaid.
                if (whole(voucher["paiement_effectue"]) == 1)
                    return FakeReply::json({{"success", false}, {"message", "Bon déjà payé"}});
                voucher["paiement_effectue"] = 1;
                voucher["statut"] = "retire";
                // Takes the amount sent without comparing it to the voucher's own value.
                voucher["montant_paye"] = amount(real(body.value("amount_paid", Json())));
                voucher["payment_method"] = body.value("payment_method", "cash");
                voucher["payment_currency"] = body.value("payment_currency", "CDF");
                // Copied from the voucher just written, so both rows hold the same figure in the
                // same number type.
                payment = {{"bon_id", id}, {"montant", voucher["montant_paye"]}};
            }
        }
        if (payment.is_null()) return FakeReply::json({{"success", false}, {"message", "Bon introuvable"}});
        _store("voucher_payments", payment);
        return FakeReply::json({{"success", true}, {"message", "Paiement confirmé"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("retrait_client.php"), [this](const RecordedRequest&) { return _list("vouchers"); });
}

inline void ServerBook::serveProducts() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("GET"), QStringLiteral("products.php"), [this](const RecordedRequest&) { return _list("products"); });
    _server->on(QStringLiteral("POST"), QStringLiteral("products.php"), [this](const RecordedRequest& r) {
        const std::string action = r.formValue(QStringLiteral("action")).value_or(QString()).toStdString();
        // An absent id becomes 0 and ends in the "Produit introuvable" refusal.
        const int64_t id = r.formValue(QStringLiteral("id")).value_or(QStringLiteral("0")).toLongLong();
        // Empty until a product has matched, so it serves both as the name of the trace's family
        // and as the sign that the product was found.
        std::string family;
        Json url;
        {
            std::lock_guard lock(_mutex);
            for (Json& p : _rows["products"]) {
                if (p["id"] != id) continue;
                if (action == "update_image") {
                    if (r.files.isEmpty()) return FakeReply::json({{"success", false}, {"message", "Aucune image"}});
                    // Made from the product's id and the next free id: product 500 with 507 next
                    // gets "produit_500_507.jpg". The trace stored below uses up that id, so a new
                    // photo of the same product gets a new address.
                    url = _server->baseUrl().toStdString() + "uploads/produit_" + std::to_string(id) + "_" +
                          std::to_string(_nextId) + ".jpg";
                    family = "photos";
                } else if (action == "delete_image") {
                    // `url` is left null, which is how the shared assignment below clears the
                    // product's address.
                    family = "photo_removals";
                } else {
                    return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
                }
                p["image_url"] = url;
            }
        }
        if (family.empty()) return FakeReply::json({{"success", false}, {"message", "Produit introuvable"}});
        _store(family, {{"product_id", id}, {"image_url", url}});
        if (family == "photos") return FakeReply::json({{"success", true}, {"message", "Image mise à jour"}, {"image_url", url}});
        return FakeReply::json({{"success", true}, {"message", "Image supprimée"}});
    });
    _server->on(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), [this](const RecordedRequest& r) {
        // The inventory is the one stock action answered here; others are refused with nothing
        // changed.
        if (r.formValue(QStringLiteral("action")) != QStringLiteral("inventaire"))
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        // The counts travel as JSON text inside a form field. An absent field counts as an empty
        // list, and text that isn't JSON makes the parser throw.
        const Json counts = Json::parse(r.formValue(QStringLiteral("comptages")).value_or(QStringLiteral("[]")).toStdString());
        Json made = Json::array();
        {
            std::lock_guard lock(_mutex);
            // A count whose product isn't in the book is passed over without a message, so the
            // reply's adjustments can be fewer than the counts sent.
            for (const Json& c : counts)
                for (Json& p : _rows["products"]) {
                    if (p["id"] != whole(c["product_id"])) continue;
                    // Noted before the stock is overwritten, so the old figure is still there: a
                    // stock of 10 counted as 8 gives 10 as "ancien" and 8 as "compte". The count
                    // replaces the stock; it isn't added to it.
                    made.push_back({{"product_id", p["id"]}, {"ancien", p["stock"]}, {"compte", amount(real(c["quantite"]))}});
                    p["stock"] = amount(real(c["quantite"]));
                }
        }
        // Stored after the lock is released, one row for each adjustment. `made` itself goes into
        // the reply and so has no ids.
        for (const Json& m : made) _store("stock_adjustments", m);
        return FakeReply::json({{"success", true}, {"message", "Inventaire validé"}, {"ajustements", made}});
    });
}

inline void ServerBook::serveOrders() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("commandes.php"), [this](const RecordedRequest& r) {
        // The action is read only after the body is known to exist; both failures get the same
        // refusal.
        if (!r.json || r.json->value("action", "") != "update_statut")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const int64_t id = whole(r.json->value("commande_id", Json()));
        bool found = false;
        {
            std::lock_guard lock(_mutex);
            for (Json& c : _rows["commandes"]) {
                if (c["id"] != id) continue;
                // A delivered order can't be delivered again, so a request sent twice leaves one
                // row in "order_deliveries". An order without this key counts as not delivered.
                if (c["statut_livraison"] == "livre") return FakeReply::json({{"success", false}, {"message", "Commande déjà livrée"}});
                c["statut_livraison"] = "livre";
                found = true;
            }
        }
        if (!found) return FakeReply::json({{"success", false}, {"message", "Commande introuvable"}});
        _store("order_deliveries", {{"commande_id", id}});
        return FakeReply::json({{"success", true}, {"message", "Commande livrée"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("commandes.php"), [this](const RecordedRequest& r) {
        // The list and the detail read the row the update changed, so a delivered order shows its
        // new state in both.
        if (const auto id = r.queryValue(QStringLiteral("get_commande"))) return _detail("commandes", *id);
        return _list("commandes");
    });
}

inline void ServerBook::serveTransfers() {
    using namespace server_book_detail;
    // Shared by the two routes below and needed only while they are being installed.
    const QString endpoint = QStringLiteral("transferts_stock.php");
    _server->on(QStringLiteral("POST"), endpoint, [this](const RecordedRequest& r) {
        if (!r.json || !r.json->is_object()) return FakeReply::json({{"success", false}, {"message", "Requête invalide"}});
        const Json& body = *r.json;
        const std::string action = body.value("action", "");
        if (action == "create") {
            Json details = Json::array();
            double total = 0;
            // Keys missing from an item become 0 or an empty text instead of failing, so a badly
            // formed item is visible in the stored transfer.
            for (const Json& item : body.value("items", Json::array())) {
                details.push_back({{"product_id", whole(item.value("id", Json()))},
                                   {"product_name", item.value("name", "")},
                                   {"quantite", amount(real(item.value("quantity", Json())))}});
                // Adds up quantities across products: 3 of one and 2.5 of another give 5.5.
                total += real(item.value("quantity", Json()));
            }
            // Starts as "en_attente", the one state that validate and cancel accept. With id 500
            // it is numbered "TR-500"; the reply carries just the id.
            const int64_t id = _storeNumbered("transferts",
                                              {{"statut", "en_attente"},
                                               {"date_transfert", serverDate()},
                                               {"source_succursale_id", whole(body.value("source_succursale_id", Json()))},
                                               {"dest_succursale_id", whole(body.value("dest_succursale_id", Json()))},
                                               {"motif", body.value("motif", "")},
                                               {"details", details},
                                               {"total_quantite", amount(total)}},
                                              "numero_transfert", "TR-");
            return FakeReply::json({{"success", true}, {"message", "Transfert créé"}, {"transfert_id", id}});
        }
        if (action != "validate" && action != "cancel")
            return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const int64_t id = whole(body.value("transfert_id", Json()));
        bool found = false;
        {
            std::lock_guard lock(_mutex);
            for (Json& t : _rows["transferts"]) {
                if (t["id"] != id) continue;
                // A transfer is settled once: validating a cancelled one, or the reverse, is
                // refused as well as a plain repeat.
                if (t["statut"] != "en_attente")
                    return FakeReply::json({{"success", false}, {"message", "Transfert déjà traité"}});
                // Only the state changes. No product's stock is moved between the branches, so a
                // test must not expect the quantities to follow.
                t["statut"] = action == "validate" ? "valide" : "annule";
                found = true;
            }
        }
        if (!found) return FakeReply::json({{"success", false}, {"message", "Transfert introuvable"}});
        _store("transfer_actions", {{"transfert_id", id}, {"action", action}});
        return FakeReply::json({{"success", true}, {"message", action == "validate" ? "Transfert validé" : "Transfert annulé"}});
    });
    _server->on(QStringLiteral("GET"), endpoint, [this](const RecordedRequest& r) {
        if (const auto branch = r.queryValue(QStringLiteral("products_for_succursale"))) {
            Json products = Json::array();
            // A product with no branch counts as branch 0, so it is left out when an actual branch
            // is asked for. The query's value is text, so both sides are compared as text.
            for (const Json& p : records("products"))
                if (std::to_string(whole(p.value("succursale_id", Json()))) == branch->toStdString()) products.push_back(p);
            return FakeReply::json({{"success", true}, {"data", products}});
        }
        // The period's transfers, newest first, each with its branches' names.
        const std::string from = r.queryValue(QStringLiteral("date_from")).value_or(QString()).toStdString();
        const std::string to = r.queryValue(QStringLiteral("date_to")).value_or(QString()).toStdString();
        const std::vector<Json> branches = records("branches");
        // An id without a branch gives an empty name, so a transfer whose branch was deleted is
        // still listed.
        const auto nameOf = [&branches](const Json& id) {
            for (const Json& b : branches)
                if (b["id"] == id) return b.value("nom", "");
            return std::string();
        };
        Json list = Json::array();
        // Taken by value: the branch names are added to the copy, and the stored transfer keeps
        // just the ids, so a renamed branch shows its new name.
        for (Json t : records("transferts")) {
            // Cut to the date, "2025-03-07 10:00:00" giving "2025-03-07", so both ends of the
            // period are included. Without the cut, a transfer made on the last day would sort
            // after it.
            const std::string day = t["date_transfert"].get<std::string>().substr(0, 10);
            // An empty bound sets no limit on its side.
            if ((!from.empty() && day < from) || (!to.empty() && day > to)) continue;
            t["source_nom"] = nameOf(t["source_succursale_id"]);
            t["dest_nom"] = nameOf(t["dest_succursale_id"]);
            list.insert(list.begin(), t);
        }
        Json named = Json::array();
        // The branches are cut down to id and name, enough for a client to choose from.
        for (const Json& b : branches) named.push_back({{"id", b["id"]}, {"nom", b.value("nom", "")}});
        return FakeReply::json({{"success", true}, {"data", list}, {"succursales", named}});
    });
}

inline void ServerBook::serveUsers() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("users.php"), [this](const RecordedRequest& r) {
        const auto field = [&r](const char* key) { return r.formValue(QString::fromLatin1(key)).value_or(QString()).toStdString(); };
        const std::string action = field("action");
        if (action == "add") {
            // The user name is the text before the "@" of the e-mail; without one, the whole text
            // is kept. The status is "active" whatever the form says.
            const int64_t id = _store("users", {{"email", field("email")}, {"first_name", field("first_name")},
                                                {"last_name", field("last_name")}, {"phone", field("phone")},
                                                {"role", field("role")}, {"status", "active"},
                                                {"username", field("email").substr(0, field("email").find('@'))}});
            return FakeReply::json({{"success", true}, {"message", "Utilisateur créé"}, {"user_id", id}});
        }
        // Read after "add", which has no user id to send: this conversion throws on an empty text,
        // so the other actions must carry one.
        const int64_t id = whole(Json(field("user_id")));
        if (action == "delete") {
            std::lock_guard lock(_mutex);
            std::vector<Json>& rows = _rows["users"];
            const auto gone = std::remove_if(rows.begin(), rows.end(), [id](const Json& u) { return u["id"] == id; });
            // The end of the list means that nobody matched; it returns before the erase and
            // before a trace is kept.
            if (gone == rows.end()) return FakeReply::json({{"success", false}, {"message", "Utilisateur introuvable"}});
            rows.erase(gone, rows.end());
            // Pushed directly, since the lock is held. The row removed is gone from "users", so
            // this is what remains of it.
            _rows["user_deletions"].push_back({{"id", _nextId++}, {"user_id", id}, {"created_at", serverDate()}});
            return FakeReply::json({{"success", true}, {"message", "Utilisateur supprimé"}});
        }
        if (action == "activate" || action == "deactivate") {
            const std::string status = action == "activate" ? "active" : "inactive";
            std::lock_guard lock(_mutex);
            // The status and its trace are written under one lock, so a test can't see the one
            // without the other.
            for (Json& u : _rows["users"]) {
                if (u["id"] != id) continue;
                u["status"] = status;
                _rows["user_status_changes"].push_back({{"id", _nextId++}, {"user_id", id}, {"status", status}, {"created_at", serverDate()}});
                return FakeReply::json({{"success", true}, {"message", action == "activate" ? "Utilisateur activé" : "Utilisateur désactivé"}});
            }
            return FakeReply::json({{"success", false}, {"message", "Utilisateur introuvable"}});
        }
        if (action != "update") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        bool found = false;
        {
            std::lock_guard lock(_mutex);
            for (Json& u : _rows["users"]) {
                if (u["id"] != id) continue;
                // The six fields are all overwritten: one left out of the form becomes empty, so a
                // client has to send the full record. The user name isn't among them and stays as
                // it was made, even if the e-mail changes.
                for (const char* key : {"email", "first_name", "last_name", "phone", "role", "status"}) u[key] = field(key);
                found = true;
            }
        }
        if (!found) return FakeReply::json({{"success", false}, {"message", "Utilisateur introuvable"}});
        _store("user_updates", {{"user_id", id}});
        return FakeReply::json({{"success", true}, {"message", "Utilisateur mis à jour"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("users.php"), [this](const RecordedRequest&) { return _list("users"); });
}

inline void ServerBook::serveBranches() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("succursales.php"), [this](const RecordedRequest& r) {
        if (!r.json || !r.json->is_object()) return FakeReply::json({{"success", false}, {"message", "Requête invalide"}});
        const Json& body = *r.json;
        // Built before the action is known, and used by "add" and "update"; for a switch it is
        // simply dropped.
        Json branch = Json::object();
        for (const char* key : {"nom", "code", "adresse", "telephone", "email", "responsable", "status"})
            branch[key] = body.value(key, "");
        branch["secteur_id"] = whole(body.value("secteur_id", Json()));
        const std::string action = body.value("action", "");
        // A switch is known by the lack of an action together with a branch id; an empty body has
        // neither and ends as an unknown action.
        if (action.empty() && body.contains("succursale_id")) {
            const int64_t id = whole(body["succursale_id"]);
            std::lock_guard lock(_mutex);
            // Only a known branch can become active, so a refused switch leaves the current one in
            // place.
            for (const Json& b : _rows["branches"])
                if (b["id"] == id) {
                    // The branch itself isn't marked. The list works out the active one from the
                    // last row of this family, so these rows are state as well as a trace.
                    _rows["branch_switches"].push_back({{"id", _nextId++}, {"succursale_id", id}, {"created_at", serverDate()}});
                    return FakeReply::json({{"success", true}, {"message", "Succursale active"}});
                }
            return FakeReply::json({{"success", false}, {"message", "Succursale introuvable"}});
        }
        if (action == "add") {
            // The reply gives no id; a client finds the new branch by reading the list again.
            _store("branches", branch);
            return FakeReply::json({{"success", true}, {"message", "Succursale ajoutée"}});
        }
        if (action != "update") return FakeReply::json({{"success", false}, {"message", "Action inconnue"}});
        const int64_t id = whole(body.value("id", Json()));
        {
            std::lock_guard lock(_mutex);
            for (Json& b : _rows["branches"])
                if (b["id"] == id) {
                    // The new record replaces the whole row, so the id and the creation date are
                    // carried over first; without them the branch couldn't be found again. Fields
                    // the client leaves out become empty.
                    branch["id"] = id;
                    branch["created_at"] = b["created_at"];
                    b = branch;
                    _rows["branch_updates"].push_back({{"id", _nextId++}, {"succursale_id", id}, {"created_at", serverDate()}});
                    return FakeReply::json({{"success", true}, {"message", "Succursale mise à jour"}});
                }
        }
        return FakeReply::json({{"success", false}, {"message", "Succursale introuvable"}});
    });
    _server->on(QStringLiteral("DELETE"), QStringLiteral("succursales.php"), [this](const RecordedRequest& r) {
        // A deletion carries its id in the query and not in a body. An absent or unreadable one
        // becomes 0 and finds nothing.
        const int64_t id = r.queryValue(QStringLiteral("id")).value_or(QString()).toLongLong();
        std::lock_guard lock(_mutex);
        std::vector<Json>& rows = _rows["branches"];
        const auto gone = std::remove_if(rows.begin(), rows.end(), [id](const Json& b) { return b["id"] == id; });
        if (gone == rows.end()) return FakeReply::json({{"success", false}, {"message", "Succursale introuvable"}});
        rows.erase(gone, rows.end());
        // The trace is pushed with the lock held; `rows` refers to another family, so it isn't
        // disturbed.
        _rows["branch_deletions"].push_back({{"id", _nextId++}, {"succursale_id", id}, {"created_at", serverDate()}});
        return FakeReply::json({{"success", true}, {"message", "Succursale supprimée"}});
    });
    _server->on(QStringLiteral("GET"), QStringLiteral("succursales.php"), [this](const RecordedRequest&) {
        Json list = Json::array();
        for (const Json& b : records("branches")) list.push_back(b);
        Json reply = {{"success", true}, {"all_succursales", list}, {"secteurs", Json::array({{{"id", 1}, {"nom", "commerce"}}})}};
        // The active branch: the last one switched to, else the first listed.
        const std::vector<Json> switches = records("branch_switches");
        // After a switch, "current" holds the id alone; by default it holds the id and the name of
        // the first branch. With no switch and no branch the key is absent, so a client has to
        // cope with all three forms.
        if (!switches.empty()) reply["current"] = {{"succursale_id", switches.back()["succursale_id"]}};
        else if (!list.empty()) reply["current"] = {{"succursale_id", list.front()["id"]}, {"nom", list.front()["nom"]}};
        return FakeReply::json(reply);
    });
}

inline void ServerBook::serveEmployees() {
    using namespace server_book_detail;
    _server->on(QStringLiteral("POST"), QStringLiteral("employes.php"), [this](const RecordedRequest& r) {
        const std::string embedding = r.formValue(QStringLiteral("embedding")).value_or(QString()).toStdString();
        // The "0" stands in for a field that isn't sent; one sent empty would make the conversion
        // throw.
        const int64_t id = whole(Json(r.formValue(QStringLiteral("employe_id")).value_or(QStringLiteral("0")).toStdString()));
        // Refused before the employee is looked up, so a form without the embedding gets this
        // message even for an unknown employee.
        if (embedding.empty()) return FakeReply::json({{"success", false}, {"message", "Empreinte manquante"}});
        // Held until the reply is made, so the upload below is stored with _storeLocked.
        std::lock_guard lock(_mutex);
        for (Json& e : _rows["employes"]) {
            if (e["id"] != id) continue;
            // The last number counts the uploads of all employees, not just this one: the first
            // upload, for employee 500, gives "visage_500_1.jpg", and the next one ends in 2
            // whoever it is for. A new enrolment thus always changes the photo's path.
            const std::string photo =
                "uploads/employes/visage_" + std::to_string(id) + "_" + std::to_string(_rows["face_uploads"].size() + 1) + ".jpg";
            // The text is kept exactly as sent, without reading it, and replaces an earlier one;
            // "face_uploads" keeps the photo's path but not the text.
            e["face_embedding"] = embedding;
            e["photo"] = photo;
            _storeLocked("face_uploads", {{"employe_id", id}, {"photo", photo}});
            return FakeReply::json({{"success", true}, {"message", "Visage enregistré"}, {"data", {{"photo", photo}}}});
        }
        return FakeReply::json({{"success", false}, {"message", "Employé introuvable"}});
    });
    // The list sends the employees with their embedding text and photo path, so a client can read
    // back what it enrolled.
    _server->on(QStringLiteral("GET"), QStringLiteral("employes.php"), [this](const RecordedRequest&) { return _list("employes"); });
}

} // namespace kesoru::test
