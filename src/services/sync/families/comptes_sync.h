#pragma once

#include "models/compte_comptable.h"
#include "models/ecriture_journal.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <map>

namespace kesoru::sync {

struct Reconciler;

// The chart of accounts and the journal ("plan_comptable.php"): accounts first, then entries,
// one row at a time; the fetch brings both back in one reply.
class ComptesSync {
public:
    static QCoro::Task<void> _syncComptesToServer();
    static QCoro::Task<void> _syncEcrituresToServer();
    static QCoro::Task<void> _fetchComptesFromServer(FetchArgs args);
    // Server id text to local id, over every account of the company, those awaiting deletion too.
    static std::map<QString, int64_t> _buildCompteSyncIdMap(int64_t companyId);
    // Find the accounts and entries whose create had no answer among the fetched ones.
    static const Reconciler& compteReconciler();
    static const Reconciler& ecritureReconciler();
};

} // namespace kesoru::sync
