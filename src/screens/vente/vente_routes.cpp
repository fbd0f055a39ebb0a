/*
 * Registers the sale, history and report screens under their route names. Each factory builds a
 * new screen when its route is opened, reading optional values from a map argument and falling
 * back to defaults when they are absent.
 */
#include "screens/vente/vente_routes.h"

#include "core/clock.h"
#include "screens/vente/historique_ventes_screen.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "screens/vente/vente_screen.h"
#include "widgets/route_table.h"

#include <QVariantMap>

namespace kesoru {

namespace {
// "caissierId": an integer; anything else means every cashier the user may see.
std::optional<int64_t> caissierOf(const QVariant& argument) {
    // An argument that is not a map converts to an empty one, so the value is invalid and no
    // cashier is set. The text "12" is refused too: only the two integer types pass.
    const QVariant v = argument.toMap().value(QStringLiteral("caissierId"));
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) return v.toLongLong();
    return std::nullopt;
}

// A missing key reaches the parser as an empty string.
std::optional<DateTime> dateOf(const QVariant& argument, const QString& key) {
    return DateTime::parse(argument.toMap().value(key).toString());
}
} // namespace

void registerVenteRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/vente"), QStringLiteral("VenteScreen"), [](const QVariant&) { return new VenteScreen; });
    routes.set(QStringLiteral("/historique_ventes"), QStringLiteral("HistoriqueVentesScreen"),
               [](const QVariant& argument) { return new HistoriqueVentesScreen(caissierOf(argument)); });
    routes.set(QStringLiteral("/rapport_ventes"), QStringLiteral("RapportVentesScreen"), [](const QVariant& argument) {
        // Without a period: the last thirty days up to this very moment.
        const DateTime fin = dateOf(argument, QStringLiteral("dateFin")).value_or(Clock::now());
        // Counted back from the end, not from now: with only dateFin given, the period is the
        // 2592000 seconds (30 x 86400) before it.
        const DateTime debut = dateOf(argument, QStringLiteral("dateDebut")).value_or(fin.addSeconds(-2592000));
        return new RapportVentesScreen(debut, fin);
    });
}

} // namespace kesoru
