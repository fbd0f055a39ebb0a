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

// A remittance recorded offline, queued until the server accepts its batch.
struct PendingTaxReversement {
    std::optional<int64_t> id; // fixes the push order
    QString localBatchId;      // "REV-" and the microseconds
    int64_t agentUserId = 0;   // the agent's user id on the server
    QString agentNomCache;
    QString dateDebut; // yyyy-MM-dd
    QString dateFin;   // yyyy-MM-dd
    QString devise = QStringLiteral("CDF");
    double montantReverse = 0;
    std::optional<QString> note;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<PendingTaxReversement>& declared();
    static PendingTaxReversement fromMap(const Json& map);
    static const fields::FieldTable<PendingTaxReversement>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
