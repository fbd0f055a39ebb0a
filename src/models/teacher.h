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

struct Teacher {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> matricule; // assigned by the server
    QString nom;
    std::optional<QString> prenom;
    std::optional<QString> telephone;
    std::optional<QString> email;
    std::optional<QString> qualification;
    std::optional<QString> dateEmbauche; // yyyy-MM-dd, kept as entered
    QString status = QStringLiteral("actif"); // "actif" or "inactif"
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<Teacher>& declared();
    static Teacher fromMap(const Json& map);
    static const fields::FieldTable<Teacher>& rowTable(); // the columns fromMap reads
    static Teacher fromJson(const Json& json);
    Json toMap() const;

    QString fullName() const;
};

} // namespace kesoru
