/*
 * Binds the four tax collection paths to their screen classes, each with its screen name, so that
 * the route table can open them by path.
 */
#include "screens/collecte_taxes/taxes_routes.h"

#include "screens/collecte_taxes/contribuables_screen.h"
#include "screens/collecte_taxes/encaissement_screen.h"
#include "screens/collecte_taxes/rapprochement_screen.h"
#include "screens/collecte_taxes/tarifs_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerTaxesRoutes(RouteTable& routes) {
    routes.put<EncaissementScreen>("/taxes_encaissement", "EncaissementScreen");
    routes.put<ContribuablesScreen>("/taxes_contribuables", "ContribuablesScreen");
    routes.put<RapprochementScreen>("/taxes_rapprochement", "RapprochementScreen");
    routes.put<TarifsScreen>("/taxes_tarifs", "TarifsScreen");
}

} // namespace kesoru
