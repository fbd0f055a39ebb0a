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

// An option (specialisation) inside one section.
struct SchoolOption {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<int64_t> sectionId; // local id
    QString nom;
    int64_t ordre = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the key read it.
    static const fields::RecordDeclaration<SchoolOption>& declared();
    static SchoolOption fromMap(const Json& map);
    static const fields::FieldTable<SchoolOption>& rowTable(); // the columns fromMap reads
    // `sectionId`: the local section the server's section maps to, if any.
    static SchoolOption fromJson(const Json& json, std::optional<int64_t> sectionId);
    Json toMap() const;
};

} // namespace kesoru
