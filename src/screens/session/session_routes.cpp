/*
 * Binds four session paths to factories that build their screens. Each factory ignores the route
 * argument and creates a new screen without a parent on each call, so no state carries over
 * between visits and the caller must give the screen an owner.
 */
#include "screens/session/session_routes.h"

#include "screens/session/check_auth_screen.h"
#include "screens/session/login_screen.h"
#include "screens/session/manuel_screen.h"
#include "screens/session/switch_succursale_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerSessionRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/"), QStringLiteral("CheckAuthScreen"), [](const QVariant&) { return new CheckAuthScreen; });
    routes.set(QStringLiteral("/login"), QStringLiteral("LoginScreen"), [](const QVariant&) { return new LoginScreen; });
    routes.set(QStringLiteral("/switch_succursale"), QStringLiteral("SwitchSuccursaleScreen"),
               [](const QVariant&) { return new SwitchSuccursaleScreen; });
    routes.set(QStringLiteral("/manuel"), QStringLiteral("ManuelScreen"), [](const QVariant&) { return new ManuelScreen; });
}

} // namespace kesoru
