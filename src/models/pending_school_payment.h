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

// One queued line of a payment taken offline at the collection desk; the rows of one payment
// share a localBatchId and are sent together.
struct PendingSchoolPayment {
    std::optional<int64_t> id;
    QString localBatchId;
    int64_t studentId = 0;
    std::optional<int64_t> schoolFeeId; // none for a general payment
    std::optional<QString> feeNomCache;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<PendingSchoolPayment>& declared();
    static PendingSchoolPayment fromMap(const Json& map);
    static const fields::FieldTable<PendingSchoolPayment>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
