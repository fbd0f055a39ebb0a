/*
 * Builds in-memory orders, deliveries and expenses with fixed values, which callers complete and
 * insert themselves. Nothing here touches the database, and the sync id is left for the caller to
 * set. The fixed numbers and dates turn up again in the tests' expected log lines and bodies, so
 * changing one here means changing them there.
 */
#pragma once

#include "models/commande.h"
#include "models/delivery.h"
#include "models/depense.h"

#include <QString>

namespace kesoru::test {

// The fields every pending order of company 1 needs, dated 7 March 2025 at 9:00.
inline Commande orderSeed(const QString& action) {
    Commande c;
    c.numeroCommande = QStringLiteral("CMDX202503070001");
    c.dateCommande = c.createdAt = DateTime::local(2025, 3, 7, 9, 0);
    c.statutLivraison = QStringLiteral("en_attente");
    c.typeReglement = QStringLiteral("comptant");
    c.devise = QStringLiteral("CDF");
    c.statut = QStringLiteral("active");
    c.createdBy = 7;
    c.companyId = 1;
    // The action is stored as given, without a check, so a misspelt one would only show in how the
    // push treats the row.
    c.pendingAction = action;
    return c;
}

// The same for a delivery, unpaid.
inline Delivery deliverySeed(const QString& action) {
    Delivery d;
    d.numeroLivraison = QStringLiteral("LIVX202503070001");
    d.dateLivraison = d.createdAt = DateTime::local(2025, 3, 7, 9, 0);
    d.statut = QStringLiteral("pending");
    d.paymentCurrency = QStringLiteral("CDF");
    d.remiseType = QStringLiteral("percentage");
    d.paymentStatus = QStringLiteral("unpaid");
    d.createdBy = 7;
    d.companyId = 1;
    d.pendingAction = action;
    return d;
}

// A pending expense of 15,000 FC of company 1, paid in cash on 7 March 2025 at 9:00.
inline Depense expenseSeed(const QString& numero, const QString& motif) {
    Depense d;
    d.numeroBon = numero;
    d.motif = motif;
    d.categorie = QStringLiteral("transport");
    d.montant = 15000;
    d.devise = QStringLiteral("FC");
    d.compteTresorerie = QStringLiteral("cash");
    d.natureSortie = QStringLiteral("charge");
    d.dateDepense = d.createdAt = DateTime::local(2025, 3, 7, 9, 0);
    d.createdBy = 7;
    d.companyId = 1;
    // Always a create, whereas the two seeds above take the action from the caller.
    d.pendingAction = QStringLiteral("create");
    return d;
}

} // namespace kesoru::test
