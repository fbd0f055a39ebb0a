/*
 * Binds five administration paths to a screen name and a factory. A factory makes a new screen
 * without a parent at each call and ignores the QVariant it is given, so an argument passed along
 * with one of these paths does not reach the screen.
 */
#include "screens/administration/administration_routes.h"

#include "screens/administration/company_settings_screen.h"
#include "screens/administration/employes_screen.h"
#include "screens/administration/gestion_succursales_screen.h"
#include "screens/administration/kiosk_screen.h"
#include "screens/administration/manage_users_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerAdministrationRoutes(RouteTable& routes) {
    // Registering builds no screen: the lambda does that when the table calls it.
    routes.set(QStringLiteral("/company_settings"), QStringLiteral("CompanySettingsScreen"),
               [](const QVariant&) { return new CompanySettingsScreen; });
    routes.set(QStringLiteral("/manage_users"), QStringLiteral("ManageUsersScreen"),
               [](const QVariant&) { return new ManageUsersScreen; });
    routes.set(QStringLiteral("/succursales"), QStringLiteral("GestionSuccursalesScreen"),
               [](const QVariant&) { return new GestionSuccursalesScreen; });
    routes.set(QStringLiteral("/employes"), QStringLiteral("EmployesScreen"), [](const QVariant&) { return new EmployesScreen; });
    routes.set(QStringLiteral("/kiosk"), QStringLiteral("KioskScreen"), [](const QVariant&) { return new KioskScreen; });
}

} // namespace kesoru
