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

// A kind of tax defined on the server, cached locally; its id is the server's.
struct TaxType {
    int64_t id = 0;
    QString nom;
    // Label of the extra value asked with each payment of this tax; none when none is asked.
    std::optional<QString> champExtraLabel;
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<TaxType>& declared();
    static TaxType fromMap(const Json& map);
    static const fields::FieldTable<TaxType>& rowTable(); // the columns fromMap reads
    // companyId: the company being synchronised.
    static TaxType fromJson(const Json& json, int64_t companyId);
};

} // namespace kesoru
