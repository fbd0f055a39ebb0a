#pragma once

#include "services/restaurant_service.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <set>

namespace kesoru::restaurant {

// A waiter's creation through `op`, sent once with the session token (the password leaves with the
// request and is kept nowhere). A lost reply is settled by the waiters list read back: the waiter
// is found among the server ids not in `connus` (those listed when the form opened) by its e-mail,
// or by its first and last names where the list gives no e-mail.
QCoro::Task<OperationResult> creerServeur(ServerOperation& op, RestaurantService::NouveauServeur serveur,
                                          std::set<int64_t> connus);

} // namespace kesoru::restaurant
