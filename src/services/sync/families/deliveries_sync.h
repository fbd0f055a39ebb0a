#pragma once

#include "models/delivery.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// Deliveries ("livraisons.php"): every pending action of a delivery, one at a time, and the
// server's deliveries of the last 30 days.
class DeliveriesSync {
public:
    static QCoro::Task<void> _syncDeliveriesToServer();
    static QCoro::Task<void> _pushDelivery(Delivery d, QString token, int64_t companyId);
    static QCoro::Task<void> _pushDeliveryConfirmPayment(Delivery d, QString token);
    static QCoro::Task<void> _pushDeliverySettle(Delivery d, QString token);
    static QCoro::Task<void> _pushDeliveryDelete(Delivery d, QString token);
    // Never raises. With `clearOnFailure` an unreadable server version clears the pending columns.
    static QCoro::Task<void> _fetchSingleDeliveryIntoLocal(Delivery d, QString token, bool clearOnFailure = true);
    static QCoro::Task<void> _fetchDeliveriesFromServer(FetchArgs args);
};

} // namespace kesoru::sync
