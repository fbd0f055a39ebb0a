#pragma once

#include "core/conversion_error.h"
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

struct Category {
    std::optional<int64_t> id;
    QString name;
    std::optional<QString> description;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> syncId;
    std::optional<int64_t> productCount; // added by the listing query, never written

    static Category fromMap(const Json& map);
    static const fields::FieldTable<Category>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the push and the key read it.
    static const fields::RecordDeclaration<Category>& declared();
    Json toMap() const;
    Json toJson() const;
    QString toString() const;
};

} // namespace kesoru
