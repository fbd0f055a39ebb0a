#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// Read-only figures over the local sales, so the analysis, the profit report and the home screen
// work offline. A period runs from `start` to `end` inclusive, compared as ISO text as the sales
// store their dates; cancelled sales never count. A line's currency is its product's (francs when
// the product is gone); missing categories and products get the 'Sans catégorie' and
// 'Produit supprimé' labels.
class AnalyticsStore {
public:
    explicit AnalyticsStore(DatabaseService& service);
    AnalyticsStore();

    // `nb_ventes`, `ca_ht`, `ca_ttc`, `marge_brute` (zeros for an empty period).
    Json getAnalyseKpi(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // Day ("YYYY-MM-DD") to the day's total, in the order the database gives; days without sales absent.
    Json getAnalyseTendanceJournaliere(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // `categorie`, `revenu`, largest first.
    std::vector<Json> getAnalyseRevenuParCategorie(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // `cat_id`, `categorie`, `produit`, `qte`, `revenu`, by category then quantity sold.
    std::vector<Json> getAnalyseTopProduitParCategorie(int64_t companyId, const DateTime& start,
                                                       const DateTime& end) const;
    // `id`, `name`, `stock`, `categorie` of the stocked products without a sale in the period, largest stock first.
    std::vector<Json> getAnalyseProduitsNonVendus(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // `currency_id`, `total_fc`.
    std::vector<Json> getAnalyseRevenuParDevise(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // One pass over the period's lines, per product: `product_id`, `cat_id`, `categorie`, `produit`,
    // `currency_id`, `qte`, `revenu`; the sales first, by their date index. The category, best-product
    // and currency figures above all follow from these rows.
    std::vector<Json> getAnalyseVentesParProduit(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // `id`, `name`, `stock`, `categorie` of every stocked product (not a service), largest stock first.
    std::vector<Json> getAnalyseProduitsStockes(int64_t companyId) const;
    // Per product: `product_id`, `product_name`, `currency_id`, `quantite_vendue`, `total_vente`,
    // `total_benefice`, `prix_achat_moyen`, `prix_vente_moyen`, largest profit first. The end is
    // widened by one day, so an end at midnight takes in that whole day. A branch id, when given
    // (0 included), keeps that branch's sales only.
    std::vector<Json> getBeneficeParProduit(int64_t companyId, const DateTime& start, const DateTime& end,
                                            std::optional<int64_t> succursaleId = {}) const;
    // Stocked products at or below their alert level, in the branch when one of at least 1 is given.
    int64_t getLowStockCount(int64_t companyId, std::optional<int64_t> succursaleId = {}) const;

private:
    DatabaseService& _service;
};

} // namespace kesoru
