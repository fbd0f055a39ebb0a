/*
 * Keeps the kitchen's queue of orders and moves an order to its next step. The timer and the
 * realtime events both lead to _poll, which syncs with the server and rereads the local store;
 * _refresh does the same after an action, through _charger. Each order has its own
 * ServerOperation, so a request for one does not hold up another. The coroutines check a QPointer
 * after waiting, before they touch members, because the object may be gone by then.
 */
#include "viewmodels/cuisine.h"

#include "services/auth_service.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "services/sync/sync_service.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <atomic>

namespace kesoru::restaurant {

namespace {
constexpr std::chrono::milliseconds kTick{3000};
// Shared by all instances and read only by demarrer, so a new interval applies from the next
// start, not to a running timer.
std::atomic<std::chrono::milliseconds::rep> gTickMs{kTick.count()};

int rang(const RestaurantOrder& o) { return o.kitchenStatus == kEnPreparation ? 0 : 1; }
} // namespace

std::vector<RestaurantOrder> listeCuisine(std::vector<RestaurantOrder> orders) {
    std::erase_if(orders, [](const RestaurantOrder& o) {
        return o.kitchenStatus != kEnPreparation && o.kitchenStatus != kPretAServir;
    });
    // Orders in preparation come first, then by oldest update within each status. Preparation at
    // 10:05 and 10:02 with a ready order at 10:00 gives 10:02, 10:05, 10:00. Times are compared as
    // text, so they need one sortable format; a missing one sorts first, and ties keep the store's
    // order.
    std::stable_sort(orders.begin(), orders.end(), [](const RestaurantOrder& a, const RestaurantOrder& b) {
        if (rang(a) != rang(b)) return rang(a) < rang(b);
        return a.kitchenStatusUpdatedAt.value_or(QString()) < b.kitchenStatusUpdatedAt.value_or(QString());
    });
    return orders;
}

QString formatHeure(const std::optional<QString>& text) {
    const std::optional<QDateTime> dt = lireDateHeure(text);
    return dt ? dt->toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--");
}

QString dateHistorique(const std::optional<QString>& createdAt, QDate today) {
    const std::optional<QDateTime> dt = lireDateHeure(createdAt);
    // A missing or unreadable date shows as `today`, which the caller supplies.
    return (dt ? dt->date() : today).toString(QStringLiteral("dd/MM/yyyy"));
}

QString libelleCuisine(const std::optional<QString>& s) {
    if (s == kEnPreparation) return QStringLiteral("🍳 En préparation");
    if (s == kPretAServir) return QStringLiteral("🔔 Prêt à servir");
    if (s == kServi) return QStringLiteral("🍽️ Servi");
    // An unknown status is shown as it is stored, a missing one as an empty text.
    return s.value_or(QString());
}

QString tonCuisine(const std::optional<QString>& s) {
    if (s == kPretAServir) return QStringLiteral("teal");
    if (s == kServi) return QStringLiteral("grey");
    return QStringLiteral("deeporange");
}

QString ligneCuisine(const RestaurantOrderItem& item) {
    const QString name = item.productName && !item.productName->isEmpty() ? *item.productName : QStringLiteral("Produit");
    return QString::number(item.quantity) + QStringLiteral("x ") + name;
}

// Any day of 2025 gives 1 January 2023.
QDate premierJourPeriode(QDate today) { return QDate(today.year() - 2, 1, 1); }

QString nomFichierRapportCuisine(QDate from, QDate to) {
    return QStringLiteral("rapport_cuisine_") + from.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') +
           to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

// ---- the queue

Cuisine::Cuisine(QObject* parent) : QObject(parent) {
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    connect(&_timer, &QTimer::timeout, this, [this] { (void)_poll(); });
}

Cuisine::~Cuisine() { arreter(); }

void Cuisine::setTickInterval(std::chrono::milliseconds interval) { gTickMs = interval.count(); }
void Cuisine::resetTickInterval() { gTickMs = kTick.count(); }

void Cuisine::demarrer() {
    _timer.start(std::chrono::milliseconds(gTickMs.load()));
    // A second call restarts the timer but must not connect again, or each event would poll twice.
    if (!_realtime)
        _realtime = connect(&RealtimeService::instance(), &RealtimeService::eventReceived, this,
                            [this](const QString&) { (void)_poll(); });
}

void Cuisine::arreter() {
    // Stops new polls only; one already waiting for its sync still finishes and updates the list.
    _timer.stop();
    disconnect(_realtime);
    _realtime = {};
}

std::vector<RestaurantOrder> Cuisine::_fetchKitchenOrders() const {
    if (!_companyId) return {};
    return listeCuisine(RestaurantStore().getKitchenOrders(*_companyId));
}

void Cuisine::_charger() {
    _loading = true;
    emit changed();
    // Clears the flag on every way out, even when the store read throws. Were it left set, _poll
    // would return at once from then on.
    struct Fin {
        Cuisine* self;
        ~Fin() {
            self->_loading = false;
            emit self->changed();
        }
    } fin{this};
    _companyId = AuthService::instance().getCompanyId();
    if (_companyId) (void)RealtimeService::instance().ensureConnected(*_companyId);
    _orders = _fetchKitchenOrders();
}

QCoro::Task<void> Cuisine::_poll() {
    if (_loading || !AuthService::instance().getCompanyId()) co_return;
    QPointer<Cuisine> self(this);
    try {
        auto syncing = SyncService::syncCaisseRestaurantOnly();
        co_await syncing;
    } catch (const std::exception&) {
        co_return;
    }
    // Checked again because a load may have begun during the wait.
    if (!self || _loading) co_return;
    try {
        _orders = _fetchKitchenOrders();
    } catch (const std::exception&) {
        co_return; // the list keeps what it showed
    }
    emit changed();
}

QCoro::Task<void> Cuisine::_refresh() {
    QPointer<Cuisine> self(this);
    try {
        auto syncing = SyncService::syncCaisseRestaurantOnly();
        // Unlike in _poll, a failed sync does not end here: the local store is reread anyway.
        co_await syncing;
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    _charger();
}

ServerOperation* Cuisine::operation(int64_t orderServerId) {
    // The reference is to the map's own slot, so the operation created below is kept for later
    // presses on the same order. Qt's parent link gives its ownership to this object.
    ServerOperation*& op = _operations[orderServerId];
    if (!op) {
        op = new ServerOperation(this);
        connect(op, &ServerOperation::busyChanged, this, &Cuisine::changed);
        connect(op, &ServerOperation::verifying, this,
                [this] { emit message(ServerOperation::verifyingText(), StatusTone::Warning); });
    }
    return op;
}

bool Cuisine::enCours(int64_t serverId) const {
    // Uses find rather than operation(), so that asking does not create an entry.
    const auto it = _operations.find(serverId);
    return it != _operations.end() && it->second->isBusy();
}

QCoro::Task<void> Cuisine::_changerStatut(RestaurantOrder order, QString action) {
    if (!order.serverId) co_return;
    const int64_t id = *order.serverId;
    const bool servir = action == QLatin1String("mark_served");
    // Taken at the press, so the read-back looks in the same company even if the member changes
    // meanwhile.
    const int64_t companyId = _companyId.value_or(0);
    QPointer<Cuisine> self(this);
    ServerOperation::Send send = [action, id](ReadBackSession session) {
        return sendWithToken(session, [action, id](QString token) {
            return RestaurantService::caisseAction(std::move(token), RestaurantService::kitchenStepBody(action, id));
        });
    };
    // Served follows ready: an order found served was made ready too.
    ServerOperation::Verify verify = [companyId, id, servir] {
        // For "mark_served", an order found still ready means the step was not recorded.
        return relireCommande(companyId, id, [servir](const RestaurantOrder& o) {
            return o.kitchenStatus == kServi || (!servir && o.kitchenStatus == kPretAServir);
        });
    };
    // A second press while the request runs, or before a lost reply is settled, would move the
    // order twice.
    QCoro::Task<OperationResult> sending = operation(id)->run(kConnexionRequiseAction, std::move(send), std::move(verify), action);
    const OperationResult r = co_await sending;
    if (!self) co_return;
    // Success says nothing: the card moves.
    if (const auto annonce = annonceDe(r, QString())) emit message(annonce->first, annonce->second);
    using Kind = OperationResult::Kind;
    // Even a step not recorded or not verified reloads the queue, since the list shown may no
    // longer match the server. Other outcomes leave it as it is.
    if (r.kind == Kind::Accepted || r.kind == Kind::Recorded || r.kind == Kind::NotRecorded || r.kind == Kind::Unverified) {
        auto refreshing = _refresh();
        co_await refreshing;
    }
}

} // namespace kesoru::restaurant
