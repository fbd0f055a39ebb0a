/*
 * Carries the rental screens' requests to two endpoints, one for reservations and one for returns.
 * Reads pass through getEndpointQuery, those by id by way of lireParId, and changes pass through
 * operation, which posts a JSON body. Each public method prepares its query or body, awaits the
 * helper and returns the ServiceResult as it came. The two time limits are fixed values multiplied
 * by one shared atomic factor, applied when a request is made.
 */
#include "services/location_service.h"

#include <atomic>

namespace kesoru {

namespace {
const QString kReservations = QStringLiteral("location_reservations.php");
const QString kRetours = QStringLiteral("location_retours.php");
constexpr std::chrono::milliseconds kRead{15000};
constexpr std::chrono::milliseconds kOperation{30000};
std::atomic<double> gScale{1.0};

// The product is cut to whole milliseconds and kept at 1 or more: with a scale of 0.01, 15000
// becomes 150; with 0.00001 it would be 0.15, cut to 0, and the floor makes it 1. A zero or
// negative scale also ends at 1.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(std::max<int64_t>(1, int64_t(double(limit.count()) * gScale.load())));
}

// The pattern is fixed, so the user's locale does not change what is sent. An invalid date gives
// an empty text, and the query then carries an empty value.
QString dateSent(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// One record asked by its id: `token` and `key`=`id` on the endpoint. The screens show its
// failure as it reads.
QCoro::Task<ServiceResult> lireParId(QString endpoint, QString token, QString key, QString id) {
    // The key is the name of the query item, not a value: "get_retour" with id 17 asks for
    // get_retour=17. It therefore chooses which record the endpoint looks up.
    const http::QueryItems query = {{QStringLiteral("token"), token}, {key, id}};
    const QString network = QStringLiteral("Erreur réseau : ");
    // The same prefix fills both parts of the wording, so the two kinds of failure it covers start
    // alike.
    const http::FailureWording wording{network, network};
    QCoro::Task<ServiceResult> asking = getEndpointQuery(endpoint, query, LocationService::readTimeout(), wording);
    co_return co_await asking;
}

// Shared by the methods that change something, so they get the longer limit; the body must already
// name its action.
QCoro::Task<ServiceResult> operation(QString endpoint, QString token, Json body) {
    QCoro::Task<ServiceResult> sending =
        postEndpointAction(endpoint, token, std::move(body), LocationService::operationTimeout());
    co_return co_await sending;
}

// The part common to cancelling and to cashing the balance; encaisserSolde then adds its own
// fields to the object.
Json actionReservation(const char* action, const QString& reservationId) {
    Json body = Json::object();
    body["action"] = action;
    body["reservation_id"] = reservationId.toStdString();
    return body;
}
} // namespace

std::chrono::milliseconds LocationService::readTimeout() { return scaled(kRead); }
std::chrono::milliseconds LocationService::operationTimeout() { return scaled(kOperation); }
void LocationService::setTimeoutScale(double scale) { gScale = scale; }
void LocationService::resetTimeouts() { gScale = 1.0; }

QCoro::Task<ServiceResult> LocationService::searchItems(QString token, QString text, int64_t succursaleId,
                                                        QDate sortie, QDate retour) {
    // The typed text is passed on without trimming or a minimum length, so a caller that wants
    // either must do it first.
    const http::QueryItems query = {{QStringLiteral("token"), token},
                                    {QStringLiteral("search_items"), text},
                                    {QStringLiteral("succursale_id"), QString::number(succursaleId)},
                                    {QStringLiteral("date_sortie"), dateSent(sortie)},
                                    {QStringLiteral("date_retour"), dateSent(retour)}};
    // No wording is given here, unlike in lireParId, so failures keep the default texts of
    // getEndpointQuery.
    QCoro::Task<ServiceResult> asking = getEndpointQuery(kReservations, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<ServiceResult> LocationService::create(QString token, Json body) {
    // Nothing is added to the form's body: an "action" missing there is missing from the request
    // too.
    QCoro::Task<ServiceResult> sending = operation(kReservations, token, std::move(body));
    co_return co_await sending;
}

QCoro::Task<ServiceResult> LocationService::getReservation(QString token, QString reservationId) {
    QCoro::Task<ServiceResult> asking = lireParId(kReservations, token, QStringLiteral("get_reservation"), reservationId);
    co_return co_await asking;
}

QCoro::Task<ServiceResult> LocationService::annuler(QString token, QString reservationId) {
    Json body = actionReservation("annuler", reservationId);
    QCoro::Task<ServiceResult> sending = operation(kReservations, token, std::move(body));
    co_return co_await sending;
}

QCoro::Task<ServiceResult> LocationService::encaisserSolde(QString token, QString reservationId, double montant,
                                                           QString mode) {
    Json body = actionReservation("encaisser_solde", reservationId);
    // The amount is sent as a plain number without a currency, and is not compared with the
    // balance due.
    body["montant"] = montant;
    body["mode"] = mode.toStdString();
    QCoro::Task<ServiceResult> sending = operation(kReservations, token, std::move(body));
    co_return co_await sending;
}

QCoro::Task<ServiceResult> LocationService::reservationsActives(QString token, int64_t succursaleId) {
    const http::QueryItems query = {{QStringLiteral("token"), token},
                                    {QStringLiteral("reservations_actives"), QStringLiteral("1")},
                                    {QStringLiteral("succursale_id"), QString::number(succursaleId)}};
    QCoro::Task<ServiceResult> asking = getEndpointQuery(kRetours, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<ServiceResult> LocationService::getReservationRetour(QString token, QString reservationId) {
    // Same key as getReservation but on the returns endpoint; swapping the two constants would
    // still compile and would ask the other endpoint.
    QCoro::Task<ServiceResult> asking = lireParId(kRetours, token, QStringLiteral("get_reservation"), reservationId);
    co_return co_await asking;
}

QCoro::Task<ServiceResult> LocationService::processRetour(QString token, Json body) {
    QCoro::Task<ServiceResult> sending = operation(kRetours, token, std::move(body));
    co_return co_await sending;
}

QCoro::Task<ServiceResult> LocationService::getRetour(QString token, QString retourId) {
    QCoro::Task<ServiceResult> asking = lireParId(kRetours, token, QStringLiteral("get_retour"), retourId);
    co_return co_await asking;
}

std::optional<Json> LocationService::detailOf(const ServiceResult& reply) {
    // Both tests are needed: an accepted reply may carry an array or no data at all, and callers
    // expect to look up fields by name.
    if (reply.kind() != ServiceResult::Kind::Accepted || !reply.data.is_object()) return std::nullopt;
    return reply.data;
}

} // namespace kesoru
