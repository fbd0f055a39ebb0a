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

// A member of the hospital staff; doctors are those whose fonction is "medecin".
struct HopitalPersonnel {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> matricule; // assigned by the server
    QString nom;
    std::optional<QString> prenom;
    QString fonction = QStringLiteral("medecin");
    std::optional<QString> telephone;
    std::optional<QString> email;
    QString status = QStringLiteral("actif");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once.
    static const fields::RecordDeclaration<HopitalPersonnel>& declared();

    static HopitalPersonnel fromMap(const Json& map);
    static const fields::FieldTable<HopitalPersonnel>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static HopitalPersonnel fromJson(const Json& json);

    QString fullName() const;
};

} // namespace kesoru
