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

struct LocationMateriel {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<int64_t> categorieId;
    std::optional<QString> categorieNom;
    double quantiteTotale = 0;
    double prixJour = 0;
    double caution = 0;
    QString devise = QStringLiteral("CDF");
    QString etat = QStringLiteral("disponible"); // "disponible", "loue", "maintenance", "endommage"
    std::optional<QString> codeBarre;
    std::optional<QString> description;
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<LocationMateriel>& declared();
    static LocationMateriel fromMap(const Json& map);
    static const fields::FieldTable<LocationMateriel>& rowTable(); // the columns fromMap reads
    // `categorieId`: the local category the server's category maps to, if any.
    static LocationMateriel fromJson(const Json& json, std::optional<int64_t> categorieId);
    Json toMap() const;
};

} // namespace kesoru
