#pragma once

#include "models/employe.h"
#include "models/pointage.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <map>

namespace kesoru::sync {

struct Reconciler;

// Employees ("employes.php") and attendance punches ("pointages.php"). Locally a punch names its
// employee by local id; the server knows employees by their server id, so a punch goes out with
// its employee's server id (and waits while the employee has none) and comes back translated.
class StaffSync {
public:
    static QCoro::Task<void> _syncEmployesToServer();
    static QCoro::Task<void> _syncPointagesToServer();
    static QCoro::Task<void> _fetchEmployesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchPointagesFromServer(FetchArgs args);
    // Server id text to local id, over every employee of the company, dismissed ones too.
    static std::map<QString, int64_t> _buildEmployeSyncIdMap(int64_t companyId);
    // Find the employees and punches whose create had no answer among the fetched ones.
    static const Reconciler& employeReconciler();
    static const Reconciler& pointageReconciler();
};

} // namespace kesoru::sync
