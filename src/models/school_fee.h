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

// A fee of one school year with its standard amount.
struct SchoolFee {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    // "inscription", "minerval", "transport", "uniforme", "cantine" or "autre"
    QString type = QStringLiteral("autre");
    QString devise = QStringLiteral("CDF");
    double montant = 0;
    std::optional<int64_t> schoolYearId; // local id
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<SchoolFee>& declared();
    static SchoolFee fromMap(const Json& map);
    static const fields::FieldTable<SchoolFee>& rowTable(); // the columns fromMap reads
    // `schoolYearId`: the local year the payload's server year maps to, if any.
    static SchoolFee fromJson(const Json& json, std::optional<int64_t> schoolYearId);
    Json toMap() const;
};

} // namespace kesoru
