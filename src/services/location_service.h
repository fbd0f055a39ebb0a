#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kesoru {

// The rental screens' direct calls: reservations on "location_reservations.php", returns on
// "location_retours.php". Every call carries the session token in the query and is read whatever
// its status; searches and details wait 15 s, operations 30 s.
class LocationService {
public:
    // --- location_reservations.php
    // GET token, search_items (as typed), succursale_id, date_sortie, date_retour (yyyy-MM-dd).
    static QCoro::Task<ServiceResult> searchItems(QString token, QString text, int64_t succursaleId, QDate sortie,
                                                  QDate retour);
    // POST the creation body as built by the reservation form ({"action":"create", ...}).
    static QCoro::Task<ServiceResult> create(QString token, Json body);
    // GET token, get_reservation.
    static QCoro::Task<ServiceResult> getReservation(QString token, QString reservationId);
    // {"action":"annuler","reservation_id"}.
    static QCoro::Task<ServiceResult> annuler(QString token, QString reservationId);
    // {"action":"encaisser_solde","reservation_id","montant","mode"}.
    static QCoro::Task<ServiceResult> encaisserSolde(QString token, QString reservationId, double montant,
                                                     QString mode);

    // --- location_retours.php
    // GET token, reservations_actives=1, succursale_id.
    static QCoro::Task<ServiceResult> reservationsActives(QString token, int64_t succursaleId);
    // GET token, get_reservation: the reserved lines and the deposit received.
    static QCoro::Task<ServiceResult> getReservationRetour(QString token, QString reservationId);
    // POST the return body ({"action":"process_retour", ...}).
    static QCoro::Task<ServiceResult> processRetour(QString token, Json body);
    // GET token, get_retour.
    static QCoro::Task<ServiceResult> getRetour(QString token, QString retourId);

    // A detail as the receipts print it: the reply's `data` when accepted and an object.
    static std::optional<Json> detailOf(const ServiceResult& reply);

    // Tests shorten the limits; every limit is scaled by the same factor.
    static std::chrono::milliseconds readTimeout();      // 15 s
    static std::chrono::milliseconds operationTimeout(); // 30 s
    static void setTimeoutScale(double scale);
    static void resetTimeouts();
};

} // namespace kesoru
