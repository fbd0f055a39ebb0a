#pragma once

#include "models/delivery.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// Deliveries ("livraisons.php"): every pending action of a delivery, one at a time, and the
// server's deliveries of the last 30 days.
class DeliveriesSync {
public:
    static QCoro::Task<void> _syncDeliveriesToServer();
    // Never raises. With `clearOnFailure` an unreadable server version clears the pending columns.
    static QCoro::Task<void> _fetchSingleDeliveryIntoLocal(Delivery d, QString token, bool clearOnFailure = true);
    static QCoro::Task<void> _fetchDeliveriesFromServer(FetchArgs args);

    // How the fetch finds deliveries whose create had no answer.
    static const Reconciler& reconciler();

private:
    // The request of the delivery's pending action; an action the server never needs is settled here.
    static Prepared _request(const Delivery& d, int64_t companyId);
    static QCoro::Task<Outcome> _readReply(Delivery d, Reply reply);
};

} // namespace kesoru::sync
