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

// Links one pupil to one parent.
struct StudentParent {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t studentId = 0; // local ids
    int64_t parentId = 0;
    QString relation = QStringLiteral("tuteur"); // "pere", "mere" or "tuteur"
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction; // "create" or "delete"
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the key read it.
    static const fields::RecordDeclaration<StudentParent>& declared();
    static StudentParent fromMap(const Json& map);
    static const fields::FieldTable<StudentParent>& rowTable(); // the columns fromMap reads
    // The caller resolves the payload's server ids to the local parent and pupil.
    static StudentParent fromJson(const Json& json, int64_t parentId, int64_t studentId);
    Json toMap() const;
};

} // namespace kesoru
