#pragma once

#include "core/conversion_error.h"
#include "core/json.h"

#include <QString>

#include <cstdint>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// An agent's remittance as the server reconciled it, cached locally; its id is the server's.
// The period stays the server's text.
struct TaxReversement {
    int64_t id = 0;
    QString agentNomCache;
    QString dateDebut;
    QString dateFin;
    double montantAttendu = 0;
    double montantReverse = 0;
    QString devise = QStringLiteral("CDF");
    double ecart = 0; // handed over minus expected, as the server computed it
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<TaxReversement>& declared();
    static TaxReversement fromMap(const Json& map);
    static const fields::FieldTable<TaxReversement>& rowTable(); // the columns fromMap reads
    // companyId: the company being synchronised.
    static TaxReversement fromJson(const Json& json, int64_t companyId);
};

} // namespace kesoru
