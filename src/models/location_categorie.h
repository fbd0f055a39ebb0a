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

struct LocationCategorie {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    int64_t nbItems = 0; // counted by the server
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the key and the form read it.
    static const fields::RecordDeclaration<LocationCategorie>& declared();
    static LocationCategorie fromMap(const Json& map);
    static const fields::FieldTable<LocationCategorie>& rowTable(); // the columns fromMap reads
    static LocationCategorie fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
