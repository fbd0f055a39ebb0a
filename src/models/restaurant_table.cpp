#include "models/restaurant_table.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using T = RestaurantTable;

const FieldTable<T>& rowFields() {
    static const FieldTable<T> table{
        readOnly("id", &T::id, asIs),
        readOnly("server_id", &T::serverId, asIs),
        readOnly("numero", &T::numero, orWhenMissing(textForm, "")),
        readOnly("nom", &T::nom, asIs),
        readOnly("status", &T::status, orWhenMissing(textForm, "libre")),
        readOnly("serveur_id", &T::serveurId, asIs),
        readOnly("client_nom", &T::clientNom, asIs),
        readOnly("client_telephone", &T::clientTelephone, asIs),
        readOnly("occupation_debut", &T::occupationDebut, asIs),
        readOnly("succursale_id", &T::succursaleId, asIs),
        readOnly("company_id", &T::companyId, asIs),
    };
    return table;
}
} // namespace

RestaurantTable RestaurantTable::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<RestaurantTable>& RestaurantTable::rowTable() { return rowFields(); }

} // namespace kesoru
