#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// Mirror of one money movement of a rental reservation.
struct LocationPayment {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<int64_t> reservationId; // the reservation's server id
    QString numeroReservation;
    double montant = 0;
    // "avance", "solde", "caution_encaissee", "caution_remboursee", "frais_supplementaires"
    QString type = QStringLiteral("avance");
    QString modePaiement = QStringLiteral("cash");
    QString devise = QStringLiteral("CDF");
    int64_t createdBy = 0;
    int64_t succursaleId = 0; // 0 from the server: the fetch sets its own branch
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<LocationPayment>& declared();
    static LocationPayment fromMap(const Json& map);
    static const fields::FieldTable<LocationPayment>& rowTable(); // the columns fromMap reads
    static LocationPayment fromJson(const Json& json);
    Json toMap() const;

    // Money leaving the till.
    bool isSortie() const;
    // New money in the till. A fee settled from the deposit ("frais_supplementaires") was received
    // with the deposit: it moves no money, in or out.
    bool isEntree() const;
};

} // namespace kesoru
