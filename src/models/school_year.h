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

struct SchoolYear {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString libelle;
    std::optional<QString> dateDebut; // yyyy-MM-dd, kept as entered
    std::optional<QString> dateFin;
    bool isActive = false; // the company's current year
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction; // "create", "update", "delete" or "activate"
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<SchoolYear>& declared();
    static SchoolYear fromMap(const Json& map);
    static const fields::FieldTable<SchoolYear>& rowTable(); // the columns fromMap reads
    static SchoolYear fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
