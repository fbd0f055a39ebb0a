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

// Mirror of a dining table managed on the server.
struct RestaurantTable {
    std::optional<int64_t> id;
    std::optional<int64_t> serverId;
    QString numero;
    std::optional<QString> nom;
    QString status = QStringLiteral("libre"); // "libre", "occupe", "reserve" or "maintenance"
    std::optional<int64_t> serveurId;
    std::optional<QString> clientNom;
    std::optional<QString> clientTelephone;
    std::optional<QString> occupationDebut;
    std::optional<int64_t> succursaleId;
    std::optional<int64_t> companyId;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<RestaurantTable>& declared();
    static RestaurantTable fromMap(const Json& map);
    static const fields::FieldTable<RestaurantTable>& rowTable(); // the columns fromMap reads

    bool isLibre() const { return status == QLatin1String("libre"); }
};

} // namespace kesoru
