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

// One product a return brings back (retour_details): it goes inside its return's push, never
// alone, and a fetched return listing its lines replaces the row's.
struct RetourDetail {
    std::optional<int64_t> id;
    int64_t retourId = 0;
    int64_t produitId = 0;
    double quantite = 0;
    double prixUnitaire = 0;
    double totalRembourse = 0;
    std::optional<QString> motifDetail;

    // Every column, declared once: the row, the return's push and the server's record read it.
    static const fields::RecordDeclaration<RetourDetail>& declared();
    // A line of a server record: its product left as the server's id, its return the sync's.
    static RetourDetail fromJson(const Json& json);
    static RetourDetail fromMap(const Json& map);
    static const fields::FieldTable<RetourDetail>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
