#pragma once

#include "core/conversion_error.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// A consignor as the server lists it; there is no local table.
struct Depositeur {
    int64_t id = 0;
    QString nom;
    QString prenom;
    std::optional<QString> email;
    std::optional<QString> telephone;
    std::optional<QString> code;
    std::optional<QString> succursaleNom; // the depot, shown as "Dépôt"
    QString status;

    static Depositeur fromJson(const Json& json);

    bool isActif() const { return status == QLatin1String("actif"); }
    QString nomComplet() const { return prenom + QLatin1Char(' ') + nom; }
};

} // namespace kesoru
