/*
 * Reads a restaurant table from a map through one declaration, built on first use and shared by
 * fromMap, rowTable and declared. It only reads: no method here writes a table back.
 */
#include "models/restaurant_table.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using T = RestaurantTable;

const RecordDeclaration<T>& declaration() {
    // A missing number becomes an empty text and a missing status becomes "libre", while the other
    // columns are taken as they come. Both the branch and the company are marked as scope.
    static const RecordDeclaration<T> declared{
        readColumn("id", &T::id, asIs).role(Role::LocalId),
        readColumn("server_id", &T::serverId, asIs).role(Role::ServerId),
        readColumn("numero", &T::numero, orWhenMissing(textForm, "")),
        readColumn("nom", &T::nom, asIs),
        readColumn("status", &T::status, orWhenMissing(textForm, "libre")),
        readColumn("serveur_id", &T::serveurId, asIs),
        readColumn("client_nom", &T::clientNom, asIs),
        readColumn("client_telephone", &T::clientTelephone, asIs),
        readColumn("occupation_debut", &T::occupationDebut, asIs),
        readColumn("succursale_id", &T::succursaleId, asIs).role(Role::Scope),
        readColumn("company_id", &T::companyId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RestaurantTable>& RestaurantTable::declared() { return declaration(); }

RestaurantTable RestaurantTable::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RestaurantTable>& RestaurantTable::rowTable() { return declaration().row(); }

} // namespace kesoru
