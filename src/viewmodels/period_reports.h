#pragma once

#include "documents/period_reports.h"
#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/livraisons_viewmodel.h"

#include <QString>

#include <vector>

namespace kesoru {

// What the orders' and deliveries' period reports print, gathered from the screens' rows.

// The rows the screen's filter keeps, under its label ("Toutes" for a key it does not know);
// dollars valued in francs at the orders' rate in the totals.
OrdersReport commandesReport(const std::vector<commandes::CommandeRow>& orders, const commandes::Period& period,
                             const QString& filterKey);
// Every delivery of the period; the USD total at `taux`, the default rate when it is not above 0.
DeliveriesReport livraisonsReport(const std::vector<livraisons::LivraisonRow>& deliveries,
                                  const commandes::Period& period, double taux);

} // namespace kesoru
