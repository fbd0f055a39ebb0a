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

// A lease of one room to one tenant; rent and deposit are in devise.
struct ContratLocation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t locataireId = 0;
    int64_t roomId = 0;
    QString numeroContrat;
    DateTime dateDebut = Clock::now();
    DateTime dateFin = Clock::now();
    double loyerMensuel = 0;
    double caution = 0;
    QString devise = QStringLiteral("USD");
    QString typeContrat = QStringLiteral("chambre");
    std::optional<QString> conditions;
    QString statut = QStringLiteral("actif");
    std::optional<DateTime> dateResiliation;
    std::optional<QString> motifResiliation;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    std::optional<QString> pendingOperation;
    std::optional<QString> conflictReason;
    DateTime createdAt = Clock::now();
    std::optional<DateTime> dateResiliationPending;
    std::optional<QString> motifResiliationPending;
    // Sent by the server only; not part of the row.
    std::optional<QString> roomNumber;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<ContratLocation>& declared();
    static ContratLocation fromMap(const Json& map);
    static const fields::FieldTable<ContratLocation>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static ContratLocation fromJson(const Json& json);
};

} // namespace kesoru
