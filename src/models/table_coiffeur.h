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

// A chair or work station of the salon.
struct TableCoiffeur {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numero;
    std::optional<QString> nom;
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction; // "create" or "delete"
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<TableCoiffeur>& declared();
    static TableCoiffeur fromMap(const Json& map);
    static const fields::FieldTable<TableCoiffeur>& rowTable(); // the columns fromMap reads
    static TableCoiffeur fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
