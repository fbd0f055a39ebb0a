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

// A fee assigned to one pupil. The writers keep reste = montantDu - montantPaye; the record stores
// what it is given and never recomputes it.
struct StudentFeeDue {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t studentId = 0;  // local ids
    int64_t schoolFeeId = 0;
    double reste = 0;
    QString devise = QStringLiteral("CDF");
    double montantDu = 0; // less than the fee after a reduction, 0 after an exemption
    double montantPaye = 0;
    std::optional<int64_t> classeId; // the pupil's class at assignment
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row and the key read it.
    static const fields::RecordDeclaration<StudentFeeDue>& declared();
    static StudentFeeDue fromMap(const Json& map);
    static const fields::FieldTable<StudentFeeDue>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
