#pragma once

#include "models/depense.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

struct Reconciler;

// Expenses ("depenses.php"): creations and deletions, one expense at a time, and the server's
// expenses of the last 30 days. An expense is never updated on the server.
class DepensesSync {
public:
    static QCoro::Task<void> _syncDepensesToServer();
    static Json depenseBody(const Depense& d);
    // Finds the expenses whose create had no answer among the fetched ones.
    static const Reconciler& reconciler();
    static QCoro::Task<void> _fetchDepensesFromServer(FetchArgs args);
};

} // namespace kesoru::sync
