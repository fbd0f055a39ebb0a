#pragma once

#include "models/succursale.h"
#include "services/auth_service.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

// What the branch-choice screen shows after a load.
struct SuccursaleChoice {
    bool canManage = false;                // the user administers branches
    std::vector<Succursale> succursales;   // by name, only those the user may use
    std::optional<Succursale> selected;    // shown as active
    std::optional<QString> message;        // why the list is empty, when it is
};

// The branch choice without its widgets: the load (server first when it answers, then the
// local table), and the change of the session's branch.
class SuccursaleChoiceViewModel {
public:
    // None when a step failed: the failure is logged and the screen keeps what it showed.
    static QCoro::Task<std::optional<SuccursaleChoice>> load(AuthService auth);
    // Stores the server's branches and, when none is chosen yet, its current one. Never throws.
    static QCoro::Task<void> fetchFromServer(AuthService auth, int64_t companyId);
    // Tells the server when it answers, then makes the branch the current one. A refusal of the
    // server throws with its reason, and nothing is stored.
    static QCoro::Task<void> choose(AuthService auth, Succursale succursale);
};

} // namespace kesoru
