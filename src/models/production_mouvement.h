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

// One production run. Its figures are computed once when the run is recorded and stored as such.
struct ProductionMouvement {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroProduction;
    std::optional<int64_t> recetteId;
    std::optional<QString> recetteNom;
    std::optional<QString> uniteProduit;
    double quantiteReferenceSaisie = 0;
    double multiplicateur = 0;
    double quantiteProduiteReelle = 0;
    double coutTotalMatieres = 0;
    std::optional<QString> notes;
    std::optional<int64_t> createdBy;
    int64_t companyId = 0;
    std::optional<int64_t> succursaleId;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt;

    static ProductionMouvement fromMap(const Json& map);
    static const fields::FieldTable<ProductionMouvement>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record and the push read it.
    static const fields::RecordDeclaration<ProductionMouvement>& declared();
    static ProductionMouvement fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
