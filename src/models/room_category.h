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

// A category of hotel rooms; a mirror of the server's list, pushed back only when a change is pending.
struct RoomCategory {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString name;
    std::optional<QString> description;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<RoomCategory>& declared();
    static RoomCategory fromMap(const Json& map);
    static const fields::FieldTable<RoomCategory>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static RoomCategory fromJson(const Json& json);
};

} // namespace kesoru
