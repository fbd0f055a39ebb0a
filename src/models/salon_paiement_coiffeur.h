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

// Mirror of a payout to a stylist; its table has no branch and no company.
struct SalonPaiementCoiffeur {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<int64_t> coiffeurId; // the stylist's server id
    QString coiffeurNom;
    double totalPrestations = 0; // owed to the stylist when paid
    double montantPaye = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    std::optional<QString> caissierNom;
    std::optional<int64_t> createdBy;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<SalonPaiementCoiffeur>& declared();
    static SalonPaiementCoiffeur fromMap(const Json& map);
    static const fields::FieldTable<SalonPaiementCoiffeur>& rowTable(); // the columns fromMap reads
    static SalonPaiementCoiffeur fromJson(const Json& json);
    Json toMap() const;

    // Still owed right after this payout, never below 0.
    double reste() const;
};

} // namespace kesoru
