/*
 * Mirrors a restaurant's tables, waiters and orders from one server endpoint into the local store,
 * and reads the kitchen history on request without storing it. The three fetches differ only in a
 * query flag, a log label and a store method; all of them go through refresh, which makes the
 * call, checks the reply and writes the list. syncCaisseRestaurantOnly runs them together with the
 * products, while fetchCuisineHistorique takes its own path through readHistory and returns the
 * orders to its caller.
 */
#include "services/sync/sectors/restaurant_sync.h"

#include "core/log.h"
#include "models/restaurant_order.h"
#include "services/auth_service.h"
#include "services/database/restaurant_store.h"
#include "services/sync/call_session.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <array>
#include <exception>
#include <stdexcept>

namespace kesoru::sync {

namespace {

const QString kCaisse = QStringLiteral("mobile_caisse_restaurant.php");

// Built anew at each use from the service's database, so no store object is held across a
// co_await.
RestaurantStore store() { return RestaurantStore(SyncService::_db()); }

using Cache = void (RestaurantStore::*)(const std::vector<Json>&, int64_t) const;

// One element that is not an object throws before the store is called, so a mirror is never
// replaced by part of a list. An empty list gives an empty vector, which is a valid result.
std::vector<Json> objectsOf(const Json& list) {
    std::vector<Json> out;
    out.reserve(list.size());
    for (const Json& item : list) {
        if (!item.is_object()) throw std::runtime_error("élément de la liste qui n'est pas un objet");
        out.push_back(item);
    }
    return out;
}

// One mirror: only an accepted reply replaces it, even with an empty list; a refusal or another
// status leaves it, a failure is logged and leaves it too.
QCoro::Task<void> refresh(QString flag, QString label, Cache cache, FetchArgs args) {
    try {
        Call call;
        call.endpoint = kCaisse;
        call.token = TokenPlacement::Query;
        call.tokenValue = args.token;
        call.addQuery(flag, QStringLiteral("1"));
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        // No reply at all is thrown so that it reaches the log; a reply with a status other than
        // 200 ends quietly on the next line.
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) co_return;
        if (!reply.json) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        // Past the JSON check, a body that is no object or reports no success is a refusal, not a
        // failure: it ends without a log line.
        if (!reply.isObject() || !reply.success()) co_return;
        (store().*cache)(objectsOf(SectorFrame::listOf(reply, "data")), args.companyId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération %1: %2").arg(label, errorText(e)));
    }
}

} // namespace

QCoro::Task<void> RestaurantSync::_fetchRestaurantTablesFromServer(FetchArgs args) {
    // Not a coroutine itself: it returns refresh's task, and args moves into that coroutine.
    return refresh(QStringLiteral("tables"), QStringLiteral("tables restaurant"), &RestaurantStore::cacheRestaurantTables,
                   std::move(args));
}
QCoro::Task<void> RestaurantSync::_fetchServeursFromServer(FetchArgs args) {
    return refresh(QStringLiteral("serveurs"), QStringLiteral("serveurs"), &RestaurantStore::cacheServeurs,
                   std::move(args));
}
QCoro::Task<void> RestaurantSync::_fetchRestaurantOrdersFromServer(FetchArgs args) {
    return refresh(QStringLiteral("orders"), QStringLiteral("commandes restaurant"),
                   &RestaurantStore::cacheRestaurantOrders, std::move(args));
}

void registerRestaurantFamilies() {
    registerFamily(Family::restaurantTables, {.name = QStringLiteral("tables restaurant"),
                                              .push = {},
                                              .fetch = &RestaurantSync::_fetchRestaurantTablesFromServer});
    registerFamily(Family::serveurs,
                   {.name = QStringLiteral("serveurs"), .push = {}, .fetch = &RestaurantSync::_fetchServeursFromServer});
    registerFamily(Family::restaurantOrders, {.name = QStringLiteral("commandes restaurant"),
                                              .push = {},
                                              .fetch = &RestaurantSync::_fetchRestaurantOrdersFromServer});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

namespace {

// The three mirrors and the products, all in flight together; each logs its own failure.
QCoro::Task<SyncResult> caisseBody() {
    // Read once, so the four fetches work with the same session values even if the session changes
    // while they run.
    const sync::FetchArgs args = SectorFrame::sessionArgs();
    std::vector<QCoro::Task<void>> running;
    static constexpr std::array kFetches{Family::restaurantTables, Family::serveurs, Family::restaurantOrders,
                                         Family::products};
    for (Family family : kFetches) running.push_back(sync::fetchFamily(family, args));
    std::exception_ptr first;
    // Each task is awaited even after one has thrown, so none is left running when this ends. If
    // the waiters' and the products' fetches both throw, the waiters' exception is kept, as it
    // comes first in kFetches.
    for (auto& task : running) {
        try {
            co_await task;
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // Rethrown only after the loop, so success is returned only when no task threw.
    if (first) std::rethrow_exception(first);
    co_return SyncResult::success;
}

QCoro::Task<std::optional<std::vector<RestaurantOrder>>> readHistory(QString token, QString from, QString to) {
    // Under the limit of the other restaurant reads: a server that never answers fails as they do.
    sync::Call call = sync::tokenCall(QStringLiteral("mobile_caisse_restaurant.php"), token, sync::timeouts().standard);
    call.addQuery(QStringLiteral("cuisine_historique"), QStringLiteral("1"));
    call.addQuery(QStringLiteral("date_from"), from);
    call.addQuery(QStringLiteral("date_to"), to);
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    // The body decides, whatever the status.
    if (!reply.json) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    // A refusal gives nullopt, while an accepted reply without orders gives an empty vector;
    // callers can tell the two apart.
    if (!reply.isObject() || !reply.success()) co_return std::nullopt;
    const Json list = SectorFrame::listOf(reply, "data");
    std::vector<RestaurantOrder> orders;
    orders.reserve(list.size());
    for (const Json& item : list) {
        // One bad element gives up the whole history instead of returning a shortened one.
        if (!item.is_object()) throw std::runtime_error("élément de la liste qui n'est pas un objet");
        orders.push_back(RestaurantOrder::fromMap(item));
    }
    co_return orders;
}

} // namespace

QCoro::Task<SyncResult> SyncService::syncCaisseRestaurantOnly() {
    return SectorFrame::runEntry({QString(), QString(), QStringLiteral("❌ Erreur sync caisse restaurant: ")},
                                 [] { return caisseBody(); });
}

QCoro::Task<std::optional<std::vector<RestaurantOrder>>> SyncService::fetchCuisineHistorique(DateTime firstDay,
                                                                                             DateTime lastDay) {
    try {
        const std::optional<QString> token = _authService().getToken();
        // Without a token nothing is sent, and the caller gets the same nullopt as after a refusal
        // or a failure.
        if (!token) co_return std::nullopt;
        auto read = readHistory(*token, _formatDate(firstDay), _formatDate(lastDay));
        // Awaited inside the try, which is what lets the catch below see an exception thrown by
        // readHistory.
        co_return co_await read;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération historique cuisine: ") + sync::errorText(e));
    }
    co_return std::nullopt;
}

} // namespace kesoru
