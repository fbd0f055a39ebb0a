#pragma once

#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// The deliveries screen's direct calls to "livraisons.php", beside the deliveries push, each to the
// server and with the token of the session its press hands it.
class LivraisonsService {
public:
    // {"action":"confirm_payment", "delivery_id", "payment_method", "amount_paid" (in the payment
    // currency), "payment_currency", "payment_status", "remise_type", "remise_value"}.
    static QCoro::Task<ServiceResult> confirmPayment(sync::CallSession session, QString deliveryId, QString method,
                                                     double amountPaid, QString currency, QString status,
                                                     QString remiseType, double remiseValue);
    // {"action":"settle_debt", "delivery_id", "payment_method", "amount_paid" (francs)}.
    static QCoro::Task<ServiceResult> settleDebt(sync::CallSession session, QString deliveryId, QString method, double amountFc);

    static std::chrono::milliseconds timeout(); // 30 s
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();
};

} // namespace kesoru
