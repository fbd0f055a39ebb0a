#pragma once

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace kesoru::sync {

// The school's structure: years ("school_years.php", with the activation of the current year),
// sections, options inside a section and classes of a year, a section, an option and a branch.
// A child waits while a parent it names has no server id; a fetched child's parents are
// translated through the sync-id maps of rows fetched before it.
class SchoolStructureSync {
public:
    static QCoro::Task<void> _syncSchoolYearsToServer();
    static QCoro::Task<void> _syncSchoolSectionsToServer();
    static QCoro::Task<void> _syncSchoolOptionsToServer();
    static QCoro::Task<void> _syncSchoolClassesToServer();
    // True only when the server took it (status 200, success true); logs a refusal or a failure.
    static QCoro::Task<bool> _pushSchoolYearActivate(QString serverId);

    static QCoro::Task<void> _fetchSchoolYearsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchSchoolSectionsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchSchoolOptionsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchSchoolClassesFromServer(FetchArgs args); // nothing without a branch

    static const Reconciler& yearsReconciler();
    static const Reconciler& sectionsReconciler();
    static const Reconciler& optionsReconciler();
    static const Reconciler& classesReconciler();
};

} // namespace kesoru::sync
