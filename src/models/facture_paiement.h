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

// A payment on a patient invoice, always in the invoice's currency.
struct FacturePaiement {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t factureId = 0;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    QString datePaiement; // yyyy-MM-dd, kept as text
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<FacturePaiement>& declared();
    static FacturePaiement fromMap(const Json& map);
    static const fields::FieldTable<FacturePaiement>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // devise: the invoice's currency ("CDF" when the caller has none); factureId: the local invoice.
    static FacturePaiement fromJson(const Json& json, const std::optional<QString>& devise, int64_t factureId);
};

} // namespace kesoru
