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

// A class of one school year in one branch; the year, section and option are local ids.
struct SchoolClass {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<int64_t> schoolYearId;
    std::optional<int64_t> sectionId;
    std::optional<int64_t> optionId; // none for a class without option
    std::optional<int64_t> capacite; // informative only
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<SchoolClass>& declared();
    static SchoolClass fromMap(const Json& map);
    static const fields::FieldTable<SchoolClass>& rowTable(); // the columns fromMap reads
    // The payload's ids are the server's: the caller passes the local ones and the branch it fetched.
    static SchoolClass fromJson(const Json& json, std::optional<int64_t> schoolYearId,
                                std::optional<int64_t> sectionId, std::optional<int64_t> optionId,
                                int64_t succursaleId);
    Json toMap() const;
};

} // namespace kesoru
