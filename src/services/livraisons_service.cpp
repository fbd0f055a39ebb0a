/*
 * Posts a delivery's payment or the settlement of its debt as a JSON action, and returns the
 * ServiceResult untouched. Both calls share one atomic time limit, read when the request is made,
 * so a new value does not alter a request under way.
 */
#include "services/livraisons_service.h"

#include "core/json.h"

#include <atomic>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kDefaultTimeout{30000};
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kDefaultTimeout.count()};
const QString kEndpoint = QStringLiteral("livraisons.php");
} // namespace

std::chrono::milliseconds LivraisonsService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void LivraisonsService::setTimeout(std::chrono::milliseconds timeout) { gTimeoutMs = timeout.count(); }
void LivraisonsService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

QCoro::Task<ServiceResult> LivraisonsService::confirmPayment(sync::CallSession session, QString deliveryId, QString method,
                                                             double amountPaid, QString currency, QString status,
                                                             QString remiseType, double remiseValue) {
    Json body = Json::object();
    body["action"] = "confirm_payment";
    body["delivery_id"] = deliveryId.toStdString();
    body["payment_method"] = method.toStdString();
    // The amount means nothing without "payment_currency" next to it: 20 may be twenty of any
    // currency, so the two must change together.
    body["amount_paid"] = amountPaid;
    body["payment_currency"] = currency.toStdString();
    body["payment_status"] = status.toStdString();
    body["remise_type"] = remiseType.toStdString();
    // Sent along with "remise_type" even when there is no discount; nothing is left out or checked
    // here.
    body["remise_value"] = remiseValue;
    QCoro::Task<ServiceResult> sending = postEndpointAction(kEndpoint, session, std::move(body), timeout());
    co_return co_await sending;
}

QCoro::Task<ServiceResult> LivraisonsService::settleDebt(sync::CallSession session, QString deliveryId, QString method,
                                                         double amountFc) {
    Json body = Json::object();
    body["action"] = "settle_debt";
    body["delivery_id"] = deliveryId.toStdString();
    body["payment_method"] = method.toStdString();
    // Same field name as in confirmPayment, but no currency goes with it: the amount must already
    // be in francs.
    body["amount_paid"] = amountFc;
    QCoro::Task<ServiceResult> sending = postEndpointAction(kEndpoint, session, std::move(body), timeout());
    co_return co_await sending;
}

} // namespace kesoru
