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

// A tariff created offline, queued until the server accepts its batch.
struct PendingTaxTarif {
    std::optional<int64_t> id; // fixes the push order
    QString localBatchId;      // "TARIF-" and the microseconds
    int64_t taxTypeId = 0;
    std::optional<QString> taxTypeNomCache;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString periodicite = QStringLiteral("unique");
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<PendingTaxTarif>& declared();
    static PendingTaxTarif fromMap(const Json& map);
    static const fields::FieldTable<PendingTaxTarif>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
