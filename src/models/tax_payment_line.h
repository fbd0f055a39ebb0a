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

// One collected payment of the server's history, with its receipt. Its local id is new each time
// the history window is replaced; date_paiement stays the server's text.
struct TaxPaymentLine {
    std::optional<int64_t> id;
    QString numeroRecu;
    QString qrToken; // empty when the server gave none
    QString contribuableNomCache;
    QString taxTypeNomCache;
    std::optional<QString> champExtraValeur;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    QString datePaiement;
    std::optional<QString> agentNomCache;
    QString statut = QStringLiteral("actif"); // "actif" or "annule"
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<TaxPaymentLine>& declared();
    static TaxPaymentLine fromMap(const Json& map);
    static const fields::FieldTable<TaxPaymentLine>& rowTable(); // the columns fromMap reads
    static TaxPaymentLine fromJson(const Json& json);
};

} // namespace kesoru
