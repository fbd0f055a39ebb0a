#include "services/location_service.h"

#include <atomic>

namespace kesoru {

namespace {
const QString kReservations = QStringLiteral("location_reservations.php");
const QString kRetours = QStringLiteral("location_retours.php");
constexpr std::chrono::milliseconds kRead{15000};
constexpr std::chrono::milliseconds kOperation{30000};
std::atomic<double> gScale{1.0};

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(std::max<int64_t>(1, int64_t(double(limit.count()) * gScale.load())));
}

QString dateSent(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
} // namespace

std::chrono::milliseconds LocationService::readTimeout() { return scaled(kRead); }
std::chrono::milliseconds LocationService::operationTimeout() { return scaled(kOperation); }
void LocationService::setTimeoutScale(double scale) { gScale = scale; }
void LocationService::resetTimeouts() { gScale = 1.0; }

QCoro::Task<EndpointActionReply> LocationService::searchItems(QString token, QString text, int64_t succursaleId,
                                                              QDate sortie, QDate retour) {
    const http::QueryItems query = {{QStringLiteral("token"), token},
                                    {QStringLiteral("search_items"), text},
                                    {QStringLiteral("succursale_id"), QString::number(succursaleId)},
                                    {QStringLiteral("date_sortie"), dateSent(sortie)},
                                    {QStringLiteral("date_retour"), dateSent(retour)}};
    QCoro::Task<EndpointActionReply> asking = getEndpointQuery(kReservations, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<EndpointActionReply> LocationService::create(QString token, Json body) {
    QCoro::Task<EndpointActionReply> sending = postEndpointAction(kReservations, token, std::move(body), operationTimeout());
    co_return co_await sending;
}

QCoro::Task<EndpointActionReply> LocationService::getReservation(QString token, QString reservationId) {
    const http::QueryItems query = {{QStringLiteral("token"), token}, {QStringLiteral("get_reservation"), reservationId}};
    QCoro::Task<EndpointActionReply> asking = getEndpointQuery(kReservations, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<EndpointActionReply> LocationService::annuler(QString token, QString reservationId) {
    Json body = Json::object();
    body["action"] = "annuler";
    body["reservation_id"] = reservationId.toStdString();
    QCoro::Task<EndpointActionReply> sending = postEndpointAction(kReservations, token, std::move(body), operationTimeout());
    co_return co_await sending;
}

QCoro::Task<EndpointActionReply> LocationService::encaisserSolde(QString token, QString reservationId, double montant,
                                                                 QString mode) {
    Json body = Json::object();
    body["action"] = "encaisser_solde";
    body["reservation_id"] = reservationId.toStdString();
    body["montant"] = montant;
    body["mode"] = mode.toStdString();
    QCoro::Task<EndpointActionReply> sending = postEndpointAction(kReservations, token, std::move(body), operationTimeout());
    co_return co_await sending;
}

QCoro::Task<EndpointActionReply> LocationService::reservationsActives(QString token, int64_t succursaleId) {
    const http::QueryItems query = {{QStringLiteral("token"), token},
                                    {QStringLiteral("reservations_actives"), QStringLiteral("1")},
                                    {QStringLiteral("succursale_id"), QString::number(succursaleId)}};
    QCoro::Task<EndpointActionReply> asking = getEndpointQuery(kRetours, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<EndpointActionReply> LocationService::getReservationRetour(QString token, QString reservationId) {
    const http::QueryItems query = {{QStringLiteral("token"), token}, {QStringLiteral("get_reservation"), reservationId}};
    QCoro::Task<EndpointActionReply> asking = getEndpointQuery(kRetours, query, readTimeout());
    co_return co_await asking;
}

QCoro::Task<EndpointActionReply> LocationService::processRetour(QString token, Json body) {
    QCoro::Task<EndpointActionReply> sending = postEndpointAction(kRetours, token, std::move(body), operationTimeout());
    co_return co_await sending;
}

QCoro::Task<EndpointActionReply> LocationService::getRetour(QString token, QString retourId) {
    const http::QueryItems query = {{QStringLiteral("token"), token}, {QStringLiteral("get_retour"), retourId}};
    QCoro::Task<EndpointActionReply> asking = getEndpointQuery(kRetours, query, readTimeout());
    co_return co_await asking;
}

std::optional<Json> LocationService::detailOf(const EndpointActionReply& reply) {
    if (reply.kind != EndpointActionReply::Kind::Accepted || !reply.data.is_object()) return std::nullopt;
    return reply.data;
}

} // namespace kesoru
