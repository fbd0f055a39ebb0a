/*
 * Binds five cash paths to a screen name and a factory each. No screen is built here: one comes
 * into being when the table's user calls its factory, and two calls give two separate screens.
 */
#include "screens/caisse/caisse_routes.h"

#include "screens/caisse/analyse_screen.h"
#include "screens/caisse/benefices_produits_screen.h"
#include "screens/caisse/cash_report_screen.h"
#include "screens/caisse/depenses_screen.h"
#include "screens/caisse/plan_comptable_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerCaisseRoutes(RouteTable& routes) {
    // The factory ignores its argument and returns a widget without a parent, so its caller must
    // take ownership.
    routes.set(QStringLiteral("/cash_report"), QStringLiteral("CashReportScreen"),
               [](const QVariant&) { return new CashReportScreen; });
    routes.set(QStringLiteral("/depenses"), QStringLiteral("DepensesScreen"),
               [](const QVariant&) { return new DepensesScreen; });
    routes.set(QStringLiteral("/analyse"), QStringLiteral("AnalyseScreen"),
               [](const QVariant&) { return new AnalyseScreen; });
    routes.set(QStringLiteral("/benefices_produits"), QStringLiteral("BeneficesProduitsScreen"),
               [](const QVariant&) { return new BeneficesProduitsScreen; });
    routes.set(QStringLiteral("/plan_comptable"), QStringLiteral("PlanComptableScreen"),
               [](const QVariant&) { return new PlanComptableScreen; });
}

} // namespace kesoru
