#pragma once

#include "core/json.h"
#include "models/restaurant_order.h"
#include "viewmodels/caisse_restaurant.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The kitchen: the mirrored orders it prepares and has made ready, kept current by the restaurant
// synchronisation, and the two steps it asks of the server; its history and report of a period.
namespace kesoru::restaurant {

// The orders in preparation, then those ready, each rank by `kitchen_status_updated_at` as
// text (none first); every other kitchen status is left out.
std::vector<RestaurantOrder> listeCuisine(std::vector<RestaurantOrder> orders);

// "HH:mm" of an ISO date-time, "--:--" when missing or unreadable.
QString formatHeure(const std::optional<QString>& text);
// The card's date on the history: the short date of `created_at`, today's when unreadable.
QString dateHistorique(const std::optional<QString>& createdAt, QDate today);

// "🍳 En préparation", "🔔 Prêt à servir", "🍽️ Servi"; any other value as it is.
QString libelleCuisine(const std::optional<QString>& kitchenStatus);
// The card's tone name: "deeporange" in preparation (and unknown), "teal" ready, "grey" served.
QString tonCuisine(const std::optional<QString>& kitchenStatus);

// "2 x Poulet" ("Produit" without a name).
QString ligneCuisine(const RestaurantOrderItem& item);

// The kitchen's period picker: 1 January two years back to today.
QDate premierJourPeriode(QDate today);
// "rapport_cuisine_2025-03-01_2025-03-07.pdf".
QString nomFichierRapportCuisine(QDate from, QDate to);

inline const QString kAucuneCommandePeriode = QStringLiteral("Aucune commande cuisine sur cette période");

class Cuisine : public QObject {
    Q_OBJECT
public:
    explicit Cuisine(QObject* parent = nullptr);
    ~Cuisine() override;

    // The 3-second tick and the realtime listener, from the screen's first show to its close.
    void demarrer();
    void arreter();
    static void setTickInterval(std::chrono::milliseconds interval);
    static void resetTickInterval();

    // The kitchen list from the mirror; a failing read reaches the caller.
    void _charger();
    std::vector<RestaurantOrder> _fetchKitchenOrders() const;
    // One silent tick: the restaurant synchronisation, then the mirror read again.
    QCoro::Task<void> _poll();
    // Synchronise, then a full load.
    QCoro::Task<void> _refresh();
    // "mark_ready" or "mark_served" for one order; one request per order at a time, a lost reply
    // settled by the orders read back (the order's kitchen status).
    QCoro::Task<void> _changerStatut(RestaurantOrder order, QString action);
    // The steps of one order, made on first use.
    ServerOperation* operation(int64_t orderServerId);

    bool loading() const { return _loading; }
    bool ticking() const { return _timer.isActive() || bool(_realtime); }
    bool enCours(int64_t serverId) const;
    std::optional<int64_t> companyId() const { return _companyId; }
    const std::vector<RestaurantOrder>& orders() const { return _orders; }

signals:
    void changed();
    void message(const QString& text, kesoru::StatusTone ton);

private:
    bool _loading = true;
    std::optional<int64_t> _companyId;
    std::vector<RestaurantOrder> _orders;
    std::map<int64_t, ServerOperation*> _operations; // by order, children of the kitchen
    QTimer _timer;
    QMetaObject::Connection _realtime;
};

} // namespace kesoru::restaurant
