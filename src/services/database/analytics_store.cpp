/*
 * Turns a company and a period into SQL aggregates over sales, sale lines, products and
 * categories, and hands the result back as JSON. Texts that do not vary are assembled once, on the
 * first call, from shared pieces; the two that take an optional branch are assembled on each call.
 * The pieces rely on fixed aliases (v for the sale, vd for the line, p for the product, c for the
 * category) and on values bound in the order company, start, end. Nothing here writes, and the
 * sole state is the reference to the database service.
 */
#include "services/database/analytics_store.h"

#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace kesoru {

namespace {
// The column has no alias, so this suits queries that read ventes alone. NULL needs its own test
// because NULL = 0 is unknown and would drop the sale, and the parentheses keep the OR from
// undoing the conditions joined before it.
constexpr const char* kNotCancelled = "(cancelled = 0 OR cancelled IS NULL)";
// The period, company and cancellation conditions on the sale `v` of a line query.
constexpr const char* kLinePeriod =
    "v.company_id = ? AND v.date_vente >= ? AND v.date_vente <= ? AND (v.cancelled = 0 OR v.cancelled IS NULL)";
// The sale is joined strictly since the period conditions need it, but the product loosely: a line
// whose product was deleted still brings its revenue. The leading space matters, as joined() puts
// nothing between pieces.
constexpr const char* kLineJoins =
    " FROM vente_details vd JOIN ventes v ON vd.vente_id = v.id LEFT JOIN products p ON vd.product_id = p.id";
constexpr int64_t kSecondsPerDay = 86400;

// SQL texts put together from fixed pieces.
std::string joined(std::initializer_list<std::string_view> parts) {
    // Summing the sizes first lets the text grow without reallocating. The pieces are views, so
    // the strings behind them must live until the call returns.
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out.append(p);
    return out;
}

// The category of the product `p`, its category id local or the server's.
const std::string& categoryJoin() {
    // Built on first use, so it does not depend on the order in which globals are initialised. The
    // query must already have the product as p, and must not use c for anything else.
    static const std::string join = " LEFT JOIN categories c ON c.id = " + localCategoryIdSql("p");
    return join;
}

// The order matches the placeholders of kLinePeriod. A query with another placeholder before them
// has to build its own list, as getAnalyseProduitsNonVendus does.
std::vector<Json> period(int64_t companyId, const DateTime& start, const DateTime& end) {
    return {companyId, start.toIsoString(), end.toIsoString()};
}
} // namespace

// The service is kept by reference and must outlive the store.
AnalyticsStore::AnalyticsStore(DatabaseService& service) : _service(service) {}
AnalyticsStore::AnalyticsStore() : AnalyticsStore(DatabaseService::instance()) {}

Json AnalyticsStore::getAnalyseKpi(int64_t companyId, const DateTime& start, const DateTime& end) const {
    static const std::string sql =
        joined({"SELECT COUNT(*) as nb_ventes, COALESCE(SUM(total_ht),0) as ca_ht, COALESCE(SUM(total_ttc),0) as "
                "ca_ttc, COALESCE(SUM(benefice_total),0) as marge_brute FROM ventes "
                "WHERE company_id = ? AND date_vente >= ? AND date_vente <= ? AND ",
                kNotCancelled});
    // An aggregate without GROUP BY gives exactly one row even when no sale matches, so front()
    // has something to return. SUM over no rows is NULL, which COALESCE turns into 0.
    return sqlite::query(_service.database(), sql, period(companyId, start, end)).front();
}

Json AnalyticsStore::getAnalyseTendanceJournaliere(int64_t companyId, const DateTime& start,
                                                   const DateTime& end) const {
    static const std::string sql =
        joined({"SELECT DATE(date_vente) as jour, COALESCE(SUM(total_ttc),0) as total FROM ventes "
                "WHERE company_id = ? AND date_vente >= ? AND date_vente <= ? AND ",
                kNotCancelled, " GROUP BY DATE(date_vente)"});
    // Made an object from the start, so a period without sales gives an empty object rather than
    // null.
    Json days = Json::object();
    for (const Json& row : sqlite::query(_service.database(), sql, period(companyId, start, end))) {
        const Json& day = row.at("jour");
        if (!day.is_string()) continue; // a date the database cannot read
        days[day.get<std::string>()] = _toDouble(row, "total");
    }
    return days;
}

std::vector<Json> AnalyticsStore::getAnalyseRevenuParCategorie(int64_t companyId, const DateTime& start,
                                                               const DateTime& end) const {
    // Grouping goes by category id, not by label, so two categories with the same name stay two
    // rows. Lines without a product, without a category or with a category not found locally share
    // group 0.
    static const std::string sql =
        joined({"SELECT COALESCE(c.name, 'Sans catégorie') as categorie, SUM(vd.total_price) as revenu", kLineJoins,
                categoryJoin(), " WHERE ", kLinePeriod,
                " GROUP BY COALESCE(c.id, 0) ORDER BY revenu DESC"});
    return sqlite::query(_service.database(), sql, period(companyId, start, end));
}

std::vector<Json> AnalyticsStore::getAnalyseTopProduitParCategorie(int64_t companyId, const DateTime& start,
                                                                   const DateTime& end) const {
    // The first row of each cat_id is that category's best seller by quantity. Lines with a NULL
    // product_id in a category form one group, and the line's own product name is preferred to the
    // current one, so a deleted product keeps the name it was sold under.
    static const std::string sql =
        joined({"SELECT COALESCE(c.id, 0) as cat_id, COALESCE(c.name, 'Sans catégorie') as categorie, "
                "COALESCE(vd.product_name, p.name, 'Produit supprimé') as produit, SUM(vd.quantity) as qte, "
                "SUM(vd.total_price) as revenu",
                kLineJoins, categoryJoin(), " WHERE ", kLinePeriod,
                " GROUP BY cat_id, vd.product_id ORDER BY cat_id, qte DESC"});
    return sqlite::query(_service.database(), sql, period(companyId, start, end));
}

std::vector<Json> AnalyticsStore::getAnalyseProduitsNonVendus(int64_t companyId, const DateTime& start,
                                                              const DateTime& end) const {
    // A NULL in a NOT IN list would make the test unknown for every product.
    static const std::string sql =
        joined({"SELECT p.id, p.name, p.stock, COALESCE(c.name, 'Sans catégorie') as categorie FROM products p",
                categoryJoin(), " WHERE p.company_id = ? "
                "AND (p.nature IS NULL OR p.nature != 'service') AND p.id NOT IN (SELECT vd.product_id "
                "FROM vente_details vd JOIN ventes v ON vd.vente_id = v.id WHERE ",
                kLinePeriod, " AND vd.product_id IS NOT NULL) ORDER BY p.stock DESC"});
    // The company is bound twice, first for the products and then for the sales in the subquery,
    // which is why period() does not fit here.
    return sqlite::query(_service.database(), sql,
                         {companyId, companyId, start.toIsoString(), end.toIsoString()});
}

std::vector<Json> AnalyticsStore::getAnalyseRevenuParDevise(int64_t companyId, const DateTime& start,
                                                            const DateTime& end) const {
    // A product without a currency and a line without a product both fall under currency 2. The
    // expression is repeated in GROUP BY because a bare currency_id there would mean the product's
    // own column, and NULL would then be split from 2.
    static const std::string sql =
        joined({"SELECT COALESCE(p.currency_id, 2) as currency_id, SUM(vd.total_price) as total_fc", kLineJoins,
                " WHERE ", kLinePeriod, " GROUP BY COALESCE(p.currency_id, 2)"});
    return sqlite::query(_service.database(), sql, period(companyId, start, end));
}

// The inner query yields one row per product_id, and the outer LEFT JOINs only add names, category
// and currency to it. Lines with a NULL product_id make a single row that finds no product, so it
// comes out as category 0 and currency 2. No order is requested, so a caller that needs one must
// sort.
std::vector<Json> AnalyticsStore::getAnalyseVentesParProduit(int64_t companyId, const DateTime& start,
                                                             const DateTime& end) const {
    // CROSS JOIN keeps the sales as the outer loop: a month reads its own lines, not every line.
    // The lines are summed per product before the product and its category are looked up: once per
    // product rather than once per line, and the grouping sorts narrower rows. The same groups, the
    // same lines in the same order in each, so the same sums and names.
    static const std::string sql =
        joined({"SELECT a.product_id, COALESCE(c.id, 0) as cat_id, COALESCE(c.name, 'Sans catégorie') as categorie, "
                "COALESCE(a.product_name, p.name, 'Produit supprimé') as produit, COALESCE(p.currency_id, 2) as currency_id, "
                "a.qte, a.revenu FROM (SELECT vd.product_id, vd.product_name, SUM(vd.quantity) as qte, "
                "SUM(vd.total_price) as revenu FROM ventes v CROSS JOIN vente_details vd ON vd.vente_id = v.id WHERE ",
                kLinePeriod, " GROUP BY vd.product_id) a LEFT JOIN products p ON a.product_id = p.id",
                categoryJoin()});
    return sqlite::query(_service.database(), sql, period(companyId, start, end));
}

std::vector<Json> AnalyticsStore::getAnalyseProduitsStockes(int64_t companyId) const {
    // Same product test as getAnalyseProduitsNonVendus without the exclusion of sold products. A
    // NULL nature counts as stocked.
    static const std::string sql =
        joined({"SELECT p.id, p.name, p.stock, COALESCE(c.name, 'Sans catégorie') as categorie FROM products p",
                categoryJoin(), " WHERE p.company_id = ? AND (p.nature IS NULL OR p.nature != 'service') ORDER BY p.stock DESC"});
    return sqlite::query(_service.database(), sql, {companyId});
}

// The average prices are weighted by quantity: 2 units at 10.0 and 3 at 20.0 give 80 / 5 = 16, not
// 15. A total quantity of zero, below zero or NULL gives 0 instead of a division.
std::vector<Json> AnalyticsStore::getBeneficeParProduit(int64_t companyId, const DateTime& start, const DateTime& end,
                                                        std::optional<int64_t> succursaleId) const {
    // The text and its values grow side by side: a condition added here needs its value appended
    // at the same point, or the later placeholders would receive the wrong ones.
    std::string condition = "v.company_id = ? AND (v.cancelled = 0 OR v.cancelled IS NULL)";
    std::vector<Json> values{companyId};
    if (succursaleId) {
        condition += " AND v.succursale_id = ?";
        values.emplace_back(*succursaleId);
    }
    condition += " AND v.date_vente >= ? AND v.date_vente <= ?";
    values.emplace_back(start.toIsoString());
    // An end of 31 March 00:00 becomes 1 April 00:00. The day is added whatever the time, so an
    // end already at 23:59 would reach through the following day.
    values.emplace_back(end.addSeconds(kSecondsPerDay).toIsoString());
    // The lines are summed per product before the product is looked up: once per product rather
    // than once per line, and the grouping sorts narrower rows. A product's currency is its own, so
    // grouping by product alone gives the same groups.
    const std::string sql = joined({
        "SELECT a.product_id, COALESCE(a.product_name, p.name, 'Produit supprimé') as product_name, "
        "COALESCE(p.currency_id, 2) as currency_id, a.quantite_vendue, a.total_vente, a.total_benefice, "
        "CASE WHEN a.quantite_vendue > 0 THEN a.achats / a.quantite_vendue ELSE 0 END as prix_achat_moyen, "
        "CASE WHEN a.quantite_vendue > 0 THEN a.montant / a.quantite_vendue ELSE 0 END as prix_vente_moyen "
        "FROM (SELECT vd.product_id, vd.product_name, SUM(vd.quantity) as quantite_vendue, "
        "SUM(vd.total_price) as total_vente, SUM(vd.benefice) as total_benefice, "
        "SUM(vd.purchase_price * vd.quantity) as achats, SUM(vd.unit_price * vd.quantity) as montant "
        "FROM ventes v JOIN vente_details vd ON vd.vente_id = v.id WHERE ",
        condition, " GROUP BY vd.product_id) a LEFT JOIN products p ON p.id = a.product_id ORDER BY a.total_benefice DESC"});
    return sqlite::query(_service.database(), sql, values);
}

int64_t AnalyticsStore::getLowStockCount(int64_t companyId, std::optional<int64_t> succursaleId) const {
    // The alert level itself counts: with a level of 5, a stock of 5 is low and 6 is not. A NULL
    // nature, stock or level fails the test, so such a product is not counted.
    std::string sql = "SELECT COUNT(*) as count FROM products WHERE stock <= min_stock_alert AND nature = 'product' "
                      "AND company_id = ?";
    std::vector<Json> values{companyId};
    // A branch of 0 or below means the whole company here, whereas getBeneficeParProduit filters
    // by whatever id it is given.
    if (succursaleId && *succursaleId >= 1) {
        sql += " AND succursale_id = ?";
        values.emplace_back(*succursaleId);
    }
    // COUNT without GROUP BY gives one row whatever matches, so front() is there to read.
    return sqlite::query(_service.database(), sql, values).front()["count"].get<int64_t>();
}

} // namespace kesoru
