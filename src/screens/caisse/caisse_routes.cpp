#include "screens/caisse/caisse_routes.h"

#include "app/routes.h"
#include "screens/caisse/cash_report_screen.h"

namespace kesoru {

void registerCaisseRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/cash_report"), QStringLiteral("CashReportScreen"),
               [](const QVariant&) { return new CashReportScreen; });
}

} // namespace kesoru
