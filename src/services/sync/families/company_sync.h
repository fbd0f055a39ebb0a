#pragma once

#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

// Three records only the server changes: the company row, the branch list (with the server's
// choice of branch when the user has made none) and the user list. Nothing is pushed.
class CompanySync {
public:
    static QCoro::Task<void> _fetchCompanyFromServer(QString token, int64_t companyId);
    static QCoro::Task<void> _syncSuccursaleFromServer(QString token);
    static QCoro::Task<void> _fetchUsersFromServer(QString token);

    // The local rows built from the server's objects.
    static Json companyRow(const Json& data);
    static Json userRow(const Json& user, const Json& updatedAt);
};

} // namespace kesoru::sync
