#pragma once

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

struct Pointage {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t userId = 0;
    std::optional<int64_t> employeId;
    int64_t companyId = 0;
    int64_t succursaleId = 0;
    QString type;    // "entree" or "sortie"
    QString methode; // "empreinte" or "visage"
    DateTime datePointage;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt;

    static Pointage fromMap(const Json& map);
    static const fields::FieldTable<Pointage>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record, and the push read it.
    static const fields::RecordDeclaration<Pointage>& declared();
    static Pointage fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
