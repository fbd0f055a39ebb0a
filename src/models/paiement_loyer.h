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

// One month of rent paid on a contract.
struct PaiementLoyer {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString clientUuid;
    int64_t contratId = 0;
    DateTime mois = Clock::now(); // only its year and month count
    double montant = 0;
    QString devise = QStringLiteral("USD");
    double montantFc = 0;
    double tauxChange = 0;
    QString modePaiement = QStringLiteral("cash");
    std::optional<QString> reference;
    std::optional<QString> notes;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime datePaiement = Clock::now();
    // Sent by the server only; not part of the row.
    std::optional<QString> nomLocataire;
    std::optional<QString> roomNumber;
    std::optional<QString> numeroContrat;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<PaiementLoyer>& declared();
    static PaiementLoyer fromMap(const Json& map);
    static const fields::FieldTable<PaiementLoyer>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static PaiementLoyer fromJson(const Json& json);

    // A new idempotency key: the time in microseconds in hexadecimal, "-", 8 random hexadecimal digits.
    static QString generateClientUuid();
};

} // namespace kesoru
