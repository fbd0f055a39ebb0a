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

// A hospital service with the price at which an invoice bills it.
struct HopitalService {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<QString> description;
    double prix = 0;
    QString devise = QStringLiteral("CDF");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once.
    static const fields::RecordDeclaration<HopitalService>& declared();

    static HopitalService fromMap(const Json& map);
    static const fields::FieldTable<HopitalService>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static HopitalService fromJson(const Json& json);
};

} // namespace kesoru
