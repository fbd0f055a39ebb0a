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

// Mirror of a reservation made by the server.
struct LocationReservation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroReservation;
    std::optional<int64_t> clientId; // the client's server id
    QString clientNom;
    std::optional<QString> clientTelephone;
    DateTime dateSortie; // stored as a date alone
    DateTime dateRetour; // stored as a date alone
    double montantTotal = 0;
    double cautionTotale = 0;
    double montantPaye = 0;
    double cautionRemboursee = 0;
    QString statut = QStringLiteral("confirmee"); // "en_attente", "confirmee", "en_cours", "retournee", "annulee"
    std::optional<QString> notes;
    QString devise = QStringLiteral("CDF");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<LocationReservation>& declared();
    static LocationReservation fromMap(const Json& map);
    static const fields::FieldTable<LocationReservation>& rowTable(); // the columns fromMap reads
    static LocationReservation fromJson(const Json& json);
    Json toMap() const;

    bool peutEtreAnnulee() const;
    bool estAnnulee() const;
};

} // namespace kesoru
