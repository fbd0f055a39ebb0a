#include "screens/caisse/caisse_routes.h"

#include "app/routes.h"
#include "screens/caisse/cash_report_screen.h"
#include "screens/caisse/depenses_screen.h"

namespace kesoru {

void registerCaisseRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/cash_report"), QStringLiteral("CashReportScreen"),
               [](const QVariant&) { return new CashReportScreen; });
    routes.set(QStringLiteral("/depenses"), QStringLiteral("DepensesScreen"),
               [](const QVariant&) { return new DepensesScreen; });
}

} // namespace kesoru
