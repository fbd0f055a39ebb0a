#include "screens/administration/administration_routes.h"

#include "app/routes.h"
#include "screens/administration/company_settings_screen.h"

namespace kesoru {

void registerAdministrationRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/company_settings"), QStringLiteral("CompanySettingsScreen"),
               [](const QVariant&) { return new CompanySettingsScreen; });
}

} // namespace kesoru
