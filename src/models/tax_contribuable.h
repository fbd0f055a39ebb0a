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

// A taxpayer of one branch, cached from the server; its id is the server's. The cache table is
// rewritten wholesale by the database, so there is no toMap.
struct TaxContribuable {
    int64_t id = 0;
    QString nom;
    std::optional<QString> numeroIdentification;
    std::optional<QString> telephone;
    std::optional<QString> activite;
    double soldeCdf = 0; // still due, computed by the server
    double soldeUsd = 0;
    int64_t succursaleId = 0;
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<TaxContribuable>& declared();
    static TaxContribuable fromMap(const Json& map);
    static const fields::FieldTable<TaxContribuable>& rowTable(); // the columns fromMap reads
    // The branch and company being synchronised.
    static TaxContribuable fromJson(const Json& json, int64_t succursaleId, int64_t companyId);
};

} // namespace kesoru
