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

// An amount to collect for a tax type, cached from the server; ids are the server's.
struct TaxTarif {
    int64_t id = 0;
    int64_t taxTypeId = 0;
    std::optional<QString> taxTypeNomCache;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString periodicite = QStringLiteral("unique"); // "unique", "journaliere", "mensuelle" or "annuelle"
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<TaxTarif>& declared();
    static TaxTarif fromMap(const Json& map);
    static const fields::FieldTable<TaxTarif>& rowTable(); // the columns fromMap reads
    // companyId: the company being synchronised.
    static TaxTarif fromJson(const Json& json, int64_t companyId);
};

} // namespace kesoru
