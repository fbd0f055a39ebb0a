/*
 * Sets up a restaurant cash desk over a test database and a fake HTTP server, and lets tests
 * script both sides. mirror() gives the local store and the server the same tables, orders and
 * waiters; serverHas() then changes the server alone, and a tick or an action makes the desk meet
 * the difference. load() builds the view model and records its messages and invoice openings in
 * vectors that the tests read. The scripted replies are read and replaced under one mutex.
 */
#pragma once

#include "services/sync/sync_fixture.h"
#include "support/fake_push_server.h"
#include "support/product_seed.h"

#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/restaurant_store.h"
#include "services/push_channel_client.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "viewmodels/caisse_restaurant.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <mutex>
#include <vector>

namespace kesoru::test {

inline const QString kCaisseEndpoint = QStringLiteral("mobile_caisse_restaurant.php");

// A signed-in cashier of company 1 (rate 2800) whose server holds the restaurant the tests
// script: its GET answers the mirrors from `serverTables`/`serverOrders`, its POST the actions.
class CaisseTest : public SyncTest {
public:
    void SetUp() override {
        SyncTest::SetUp();
        RealtimeService::resetForTests();
        restaurant::CaisseRestaurant::setPushTimings({std::chrono::milliseconds(3000), std::chrono::milliseconds(20)});
        RestaurantService::setTimeouts(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
        CompanyStore(service).upsertCompany({{"id", 1}, {"company_name", "Chez Nous"}, {"usd_rate", 2800.0}});
        // The handler reads the lists when a request arrives, so a test can change the server
        // between two ticks. A GET with none of the three query names gets an empty list, not an
        // error.
        server->on(QStringLiteral("GET"), kCaisseEndpoint, [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            Json list = Json::array();
            if (r.queryValue(QStringLiteral("tables"))) list = serverTables;
            else if (r.queryValue(QStringLiteral("orders"))) list = serverOrders;
            else if (r.queryValue(QStringLiteral("serveurs"))) list = serverServeurs;
            return FakeReply::json({{"success", true}, {"data", list}});
        });
        server->on(QStringLiteral("POST"), kCaisseEndpoint, [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return actionReply;
        });
        server->reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                      FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    void TearDown() override {
        // The desk goes first and its leftover work is drained after it. The static timings are
        // reset last, so that work does not see them change while it runs.
        vm.reset();
        // A sale's background push outlives the desk: its requests end before the next case.
        waitFor([] { return restaurant::CaisseRestaurant::pushesEnCours() == 0; }, 10000);
        settle();
        RealtimeService::resetForTests();
        restaurant::CaisseRestaurant::resetPushTimings();
        restaurant::CaisseRestaurant::resetTickInterval();
        RestaurantService::resetTimeouts();
        SyncTest::TearDown();
    }

    // Events are processed at least once, even when no sync is running yet, so work already queued
    // gets a chance to start. The result is false when a sync is still running at the timeout.
    static bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        QElapsedTimer t;
        t.start();
        do QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (SyncService::isSyncInProgress() && t.elapsed() < timeout.count());
        return !SyncService::isSyncInProgress();
    }
    static bool waitFor(const std::function<bool()>& pred, int ms = 5000) { return FakePushServer::waitFor(pred, ms); }

    static Json tableJson(int64_t id, const std::string& numero, const char* status = "libre", const char* nom = nullptr) {
        Json t = {{"id", id}, {"numero", numero}, {"status", status}};
        if (nom) t["nom"] = nom;
        return t;
    }
    static Json orderJson(int64_t id, int64_t tableId, const char* kitchen, const char* created,
                          const char* status = "pending", Json numero = "4") {
        return {{"id", id},          {"table_id", tableId},   {"table_numero", numero}, {"total_amount", 12500},
                {"currency_code", "CDF"}, {"status", status}, {"kitchen_status", kitchen}, {"created_at", created},
                {"serveur_prenom", "Jean"}, {"serveur_nom", "Mbala"}, {"items", Json::array()}};
    }
    // Gives both sides the same state for company 1, so a test starts with nothing to reconcile.
    // The local writes come first because the lists are then moved into the server's members.
    void mirror(Json tables, Json orders, Json serveurs = Json::array()) {
        RestaurantStore store(service);
        store.cacheRestaurantTables(std::vector<Json>(tables.begin(), tables.end()), 1);
        store.cacheRestaurantOrders(std::vector<Json>(orders.begin(), orders.end()), 1);
        store.cacheServeurs(std::vector<Json>(serveurs.begin(), serveurs.end()), 1);
        std::lock_guard lock(mutex);
        serverTables = std::move(tables);
        serverOrders = std::move(orders);
        serverServeurs = std::move(serveurs);
    }
    // Changes only what the server will answer; the desk keeps its old orders until it next reads
    // them.
    void serverHas(Json orders) {
        std::lock_guard lock(mutex);
        serverOrders = std::move(orders);
    }
    void answerActions(FakeReply reply) {
        std::lock_guard lock(mutex);
        actionReply = std::move(reply);
    }
    int64_t addProduct(const ProductSeed& p) { return CatalogueStore(service).insertProduct(p.product()); }
    // Only the ping fails. The other endpoints still answer, so a request sent in spite of being
    // offline would be recorded and a test can prove there was none.
    void offline() { server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503)); }

    // Signals are connected before _charger() so that messages sent while loading are kept. A
    // second call replaces the view model but leaves messages and factures as they are; a test
    // that needs a fresh start clears them itself.
    restaurant::CaisseRestaurant& load() {
        vm = std::make_unique<restaurant::CaisseRestaurant>();
        QObject::connect(vm.get(), &restaurant::CaisseRestaurant::message, vm.get(),
                         [this](const QString& text, StatusTone ton) { messages.push_back({text, ton}); });
        QObject::connect(vm.get(), &restaurant::CaisseRestaurant::ouvrirFacture, vm.get(),
                         [this](int64_t id) { factures.push_back(id); });
        vm->_charger();
        return *vm;
    }
    // Runs one poll directly, without waiting for the timer, then lets any sync it started finish.
    void tick() {
        runTask(vm->_pollCommandesServeurs());
        settle();
    }
    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& m : messages) out.push_back(m.first);
        return out;
    }
    QString lastText() const { return messages.empty() ? QString() : messages.back().first; }
    // Throws on an unknown number, so a wrong setup fails the test at once.
    const RestaurantTable& tableNumero(const QString& numero) const {
        for (const RestaurantTable& t : vm->tables())
            if (t.numero == numero) return t;
        throw std::runtime_error("no table");
    }
    const RestaurantOrder& orderOf(int64_t serverId) const {
        for (const RestaurantOrder& o : vm->orders())
            if (o.serverId == serverId) return o;
        throw std::runtime_error("no order");
    }
    Json lastActionBody() const {
        const auto last = server->last(kCaisseEndpoint);
        return last ? Json::parse(last->body.toStdString()) : Json();
    }
    // The desk's reads go to the same endpoint, so only POST requests count as actions.
    std::vector<Json> actionBodies() const {
        std::vector<Json> out;
        for (const RecordedRequest& r : server->requests(kCaisseEndpoint))
            if (r.method == QLatin1String("POST")) out.push_back(Json::parse(r.body.toStdString()));
        return out;
    }

    std::mutex mutex;
    Json serverTables = Json::array();
    Json serverOrders = Json::array();
    Json serverServeurs = Json::array();
    FakeReply actionReply = FakeReply::json({{"success", true}});
    std::unique_ptr<restaurant::CaisseRestaurant> vm;
    std::vector<std::pair<QString, StatusTone>> messages;
    std::vector<int64_t> factures;
};

} // namespace kesoru::test
