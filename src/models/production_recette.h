#pragma once

#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// One ingredient of a recipe. Its row is written by the database layer itself.
struct RecetteIngredient {
    std::optional<int64_t> id;
    std::optional<int64_t> recetteId;
    std::optional<int64_t> produitIngredientId;
    std::optional<QString> produitIngredientNom;
    double quantiteNecessaire = 0;
    std::optional<QString> uniteAffichage;
    bool estReference = false; // the ingredient whose quantity the baker enters to scale a batch

    static RecetteIngredient fromMap(const Json& map);
    static const fields::FieldTable<RecetteIngredient>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<RecetteIngredient>& declared();
    static RecetteIngredient fromJson(const Json& json);
    // The entry of a recipe body; `produitId` is the server's id of the ingredient's product.
    Json toJson(int64_t produitId) const;
};

struct ProductionRecette {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<int64_t> produitFiniId;
    std::optional<QString> produitFiniNom;
    double quantiteProduite = 0; // yield of one batch
    std::optional<QString> uniteProduit;
    int64_t companyId = 0;
    std::optional<int64_t> succursaleId;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt;
    std::optional<std::vector<RecetteIngredient>> ingredients; // not a column

    static ProductionRecette fromMap(const Json& map);
    static const fields::FieldTable<ProductionRecette>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the push and the key read it.
    static const fields::RecordDeclaration<ProductionRecette>& declared();
    static ProductionRecette fromJson(const Json& json);
    Json toMap() const;

    std::optional<RecetteIngredient> ingredientReference() const;
};

} // namespace kesoru
