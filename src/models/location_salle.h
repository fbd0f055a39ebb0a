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

struct LocationSalle {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<int64_t> categorieId;
    std::optional<QString> categorieNom;
    std::optional<int64_t> capacite;
    double prixJour = 0;
    std::optional<double> prix6h;      // none: the hall has no six-hour rate
    std::optional<double> prixSoiree;  // none: the hall has no evening rate
    double caution = 0;
    QString devise = QStringLiteral("CDF");
    QString etat = QStringLiteral("disponible");
    std::optional<QString> codeBarre;
    std::optional<QString> description;
    std::optional<QString> equipementsInclus;
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<LocationSalle>& declared();
    static LocationSalle fromMap(const Json& map);
    static const fields::FieldTable<LocationSalle>& rowTable(); // the columns fromMap reads
    // `categorieId`: the local category the server's category maps to, if any.
    static LocationSalle fromJson(const Json& json, std::optional<int64_t> categorieId);
    Json toMap() const;
};

} // namespace kesoru
