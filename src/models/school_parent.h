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

// A parent or guardian known to the school.
struct SchoolParent {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nomComplet;
    std::optional<QString> telephone;
    std::optional<QString> telephone2;
    std::optional<QString> adresse;
    std::optional<QString> profession;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<SchoolParent>& declared();
    static SchoolParent fromMap(const Json& map);
    static const fields::FieldTable<SchoolParent>& rowTable(); // the columns fromMap reads
    static SchoolParent fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
