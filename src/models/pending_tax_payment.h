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

// A tax payment collected offline, queued until the server accepts its batch.
struct PendingTaxPayment {
    std::optional<int64_t> id; // fixes the push order
    QString localBatchId;      // "TAX-" and the microseconds
    QString nom;               // the server finds or creates the taxpayer from it
    int64_t taxTypeId = 0;
    std::optional<QString> taxTypeNomCache;
    std::optional<QString> champExtraValeur;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<PendingTaxPayment>& declared();
    static PendingTaxPayment fromMap(const Json& map);
    static const fields::FieldTable<PendingTaxPayment>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
