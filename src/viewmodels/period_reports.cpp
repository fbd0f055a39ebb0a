/*
 * Converts the rows of the order and delivery screens into the structures their period reports
 * print. Each row gives one entry, in the order received, and nothing is filtered here: the period
 * and the filter label are merely copied into the report, so the caller must pass rows that
 * already match them.
 */
#include "viewmodels/period_reports.h"

namespace kesoru {

using commandes::CommandeRow;
using livraisons::LivraisonRow;

namespace {

// Cancellation comes first: a cancelled order whose delivery is "en_cours" prints "Annulée". A key
// outside the three tested is printed as it is.
QString orderStatus(const CommandeRow& o) {
    if (o.cancelled) return QStringLiteral("Annulée");
    const QString key = commandes::livraisonOf(o.commande);
    if (key == QLatin1String("en_attente") || key == QLatin1String("en_cours") || key == QLatin1String("non_livre"))
        return commandes::filterLabel(key);
    return key;
}

} // namespace

OrdersReport commandesReport(const std::vector<CommandeRow>& orders, const commandes::Period& period,
                             const QString& filterKey) {
    OrdersReport out;
    out.filtre = commandes::kFilterKeys.contains(filterKey) ? commandes::filterLabel(filterKey) : QStringLiteral("Toutes");
    out.from = period.from;
    out.to = period.to;
    out.orders.reserve(orders.size());
    for (const CommandeRow& o : orders) {
        const Commande& c = o.commande;
        const QString devise = commandes::deviseOf(c);
        // `total` and `reste` stay in the order's own currency, flagged by `usd`; the two franc
        // amounts allow orders in different currencies to be added up.
        out.orders.push_back({.numero = c.numeroCommande,
                              .date = o.date,
                              .client = commandes::clientLabel(c.clientId, c.clientName, o.client, QStringLiteral("Client")),
                              .statut = orderStatus(o),
                              .usd = devise == QLatin1String("USD"),
                              .total = c.totalTtc,
                              .reste = o.reste,
                              .totalFc = commandes::enFrancs(c.totalTtc, devise),
                              .resteFc = commandes::enFrancs(o.reste, devise)});
    }
    return out;
}

DeliveriesReport livraisonsReport(const std::vector<LivraisonRow>& deliveries, const commandes::Period& period,
                                  double taux) {
    DeliveriesReport out;
    out.from = period.from;
    out.to = period.to;
    // Written as `taux > 0` so that a NaN rate also falls back to the default.
    out.taux = taux > 0 ? taux : livraisons::kTauxDefaut;
    out.deliveries.reserve(deliveries.size());
    for (const LivraisonRow& r : deliveries) {
        const Delivery& d = r.delivery;
        out.deliveries.push_back({.numero = d.numeroLivraison,
                                  .date = r.date,
                                  .client = commandes::clientLabel(d.clientId, d.clientName, r.client,
                                                                   QStringLiteral("Client externe")),
                                  .livreur = d.livreurNom,
                                  .statut = r.statusBadge,
                                  .total = d.totalTtc});
    }
    return out;
}

} // namespace kesoru
