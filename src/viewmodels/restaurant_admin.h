#pragma once

#include "services/restaurant_service.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <set>

namespace kesoru::restaurant {

// The restaurant's creations on the server, through `op`, each sent once with the session token.
// A lost reply is settled by the family's list read back ("mobile_caisse_restaurant.php"): the new
// record is looked for among the server ids not in `connus` (those listed when the form opened).

// A waiter, found by its e-mail, or by its first and last names where the list gives no e-mail.
// The password leaves with the request and is kept nowhere.
QCoro::Task<OperationResult> creerServeur(ServerOperation& op, RestaurantService::NouveauServeur serveur,
                                          std::set<int64_t> connus);
// A table (`numero` and `nom` trimmed), found by its number.
QCoro::Task<OperationResult> creerTable(ServerOperation& op, QString numero, QString nom, std::set<int64_t> connus);

// A waiter's deletion (its login account with it) through `op`, sent once with the session token.
// A lost reply is settled by the waiters list read back: no longer listed, the waiter was deleted.
QCoro::Task<OperationResult> supprimerServeur(ServerOperation& op, int64_t serverId);

} // namespace kesoru::restaurant
