#pragma once

#include "services/auth_service.h"
#include "viewmodels/dashboard_figures.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace kesoru {

class DatabaseService;

// Who the figures are read for: the session as a load starts.
struct DashboardSession {
    std::optional<User> user;
    std::optional<int64_t> companyId;
    CurrentSuccursale succursale;

    static DashboardSession read(const AuthService& auth);
};

// Reads the local rows of the home screen's day and computes every figure of one load. "Today"
// is the local calendar day when the load starts. Nothing is cached: each load reads again.
class DashboardLoader {
public:
    // Francs per dollar when the company row holds no rate.
    static constexpr double kDefaultRate = 2800;

    explicit DashboardLoader(DatabaseService& service);
    DashboardLoader();

    // Every figure from the local rows, as a silent load publishes them. A failed read throws;
    // only the branch row's read may fail quietly, leaving the session's branch identity.
    DashboardFigures read(const DashboardSession& session) const;
    // A whole load. For a school or tax branch a non-silent load first asks the server for the
    // day's payments, and so does a silent one when the last figures were not asked for that
    // sector (`historySecteurId`: a sector known only since, from the branch list); whatever it
    // answers, the local lines are counted afterwards.
    QCoro::Task<DashboardFigures> load(DashboardSession session, bool silent,
                                       std::optional<int64_t> historySecteurId = std::nullopt) const;

private:
    DashboardFigures _readCommon(const DashboardSession& session, const DateTime& now) const;
    void _readCompanyFigures(DashboardFigures& f, int64_t companyId, std::optional<int64_t> succursaleId,
                             bool isAdmin, const DateTime& now) const;
    void _readBranchIdentity(DashboardFigures& f, const CurrentSuccursale& succursale) const;
    // School or tax takings of the day ("YYYY-MM-DD"), from the local lines and offline queue.
    void _addSectorFigures(DashboardFigures& f, std::optional<int64_t> companyId, const QString& today) const;

    DatabaseService* _service;
};

} // namespace kesoru
