/*
 * Loads a company's profit per product and prepares the figures for display. charger turns the
 * rows of the analytics query into ProduitBenefice values still in francs; totaux, montant and
 * enPerte then pass dollar products through versDeviseNative, so the rate is applied when a figure
 * is summed or shown. No state is kept here between calls: the caller holds both the rows and the
 * rate.
 */
#include "viewmodels/benefices_produits.h"

#include "core/readers.h"
#include "services/database/analytics_store.h"
#include "services/database/database_service.h"
#include "utils/money_format.h"

#include <cmath>

namespace kesoru::benefices {

namespace {
const QString kUsd = QStringLiteral("USD");
const QString kFc = QStringLiteral("FC");

QString textOr(const Json& row, const char* key, const QString& fallback) {
    const Json* v = lookup(row, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

int decimalsOf(const ProduitBenefice& row) { return row.isUsd() ? 2 : 0; }
} // namespace

bool isAdmin(const std::optional<User>& user) { return user && user->isAdmin(); }

double tauxOf(const std::optional<Json>& company, double previous) {
    if (!company) return previous;
    const Json* rate = lookup(*company, "usd_rate");
    // A rate held as text is not a number here, so it leaves the previous one in place.
    if (!rate || !rate->is_number()) return previous;
    const double value = rate->get<double>();
    return value > 0 ? value : previous;
}

double versDeviseNative(const ProduitBenefice& row, double taux, double amount) {
    return row.isUsd() && taux > 0 ? amount / taux : amount;
}

// Dollar and franc products are summed apart, with no grand total across the two. At 2800, a
// dollar row of 28000 adds 10 to venteUsd. A dollar row sets hasUsd even when its figures are 0.
Totaux totaux(const std::vector<ProduitBenefice>& rows, double taux) {
    Totaux t;
    for (const ProduitBenefice& r : rows) {
        if (r.isUsd()) {
            t.hasUsd = true;
            t.venteUsd += versDeviseNative(r, taux, r.totalVente);
            t.beneficeUsd += versDeviseNative(r, taux, r.totalBenefice);
        } else {
            t.venteFc += r.totalVente;
            t.beneficeFc += r.totalBenefice;
        }
    }
    return t;
}

std::vector<ProduitBenefice> charger(DatabaseService& db, int64_t companyId, const DateTime& debut, const DateTime& fin) {
    std::vector<ProduitBenefice> out;
    for (const Json& row : AnalyticsStore(db).getBeneficeParProduit(companyId, debut, fin)) {
        ProduitBenefice p;
        p.productId = _toInt(row, "product_id");
        p.productName = textOr(row, "product_name", QStringLiteral("Produit"));
        p.currencyId = _toInt(row, "currency_id");
        p.quantiteVendue = _toDouble(row, "quantite_vendue");
        p.totalVente = _toDouble(row, "total_vente");
        p.totalBenefice = _toDouble(row, "total_benefice");
        p.prixAchatMoyen = _toDouble(row, "prix_achat_moyen");
        p.prixVenteMoyen = _toDouble(row, "prix_vente_moyen");
        out.push_back(std::move(p));
    }
    return out;
}

QString montant(const ProduitBenefice& row, double taux, double amount) {
    return money::avecSymbole(versDeviseNative(row, taux, amount), row.isUsd() ? kUsd : kFc);
}

QString vendus(double quantite) { return QString::number(truncateToInt(quantite)) + QStringLiteral(" vendu(s)"); }

bool enPerte(const ProduitBenefice& row, double taux) {
    return money::arrondi(versDeviseNative(row, taux, row.totalBenefice), decimalsOf(row)) < 0;
}

} // namespace kesoru::benefices
