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

// One line of a patient invoice, in the invoice's currency; it has no branch of its own.
struct FactureLigne {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t factureId = 0;
    QString type = QStringLiteral("autre");
    QString libelle;
    double montant = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<FactureLigne>& declared();
    static FactureLigne fromMap(const Json& map);
    static const fields::FieldTable<FactureLigne>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // companyId: the company being synchronised; factureId: the local invoice, resolved by the caller.
    static FactureLigne fromJson(const Json& json, int64_t companyId, int64_t factureId);
};

} // namespace kesoru
