/*
 * Checks the reports of AnalyticsStore on sales and products written through SalesStore and
 * CatalogueStore, which share one database service with it. The fixture's helpers build
 * categories, products and sales with fixed prices, so the expected revenue, margin and averages
 * can be worked out by hand. The tests cover the period's bounds, cancelled sales, other
 * companies, deleted products and the two kinds of category id a product may hold. Products must
 * exist before they are sold, since sales refer to the ids the inserts return.
 */
#include "services/database/analytics_store.h"

#include "services/database/catalogue_store.h"
#include "services/database/sales_store.h"
#include "store_fixture.h"

#include <map>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

const DateTime kStart = DateTime::local(2025, 3, 1);
// The very start of 7 March, so a sale later that day lies beyond it. Just the first test sells on
// the 7th; the others keep clear of this bound.
const DateTime kEndMidnight = DateTime::local(2025, 3, 7);

class AnalyticsStoreTest : public StoreTest {
protected:
    int64_t addCategory(const char* name) {
        Category c;
        c.name = QString::fromUtf8(name);
        c.companyId = 1;
        return catalogue.insertCategory(c);
    }
    // Also stores a server id, for products that refer to their category by that id instead of the
    // local one.
    int64_t addCategory(const char* name, const char* serverId, int64_t companyId = 1) {
        Category c;
        c.name = QString::fromUtf8(name);
        c.companyId = companyId;
        c.syncId = QString::fromUtf8(serverId);
        return catalogue.insertCategory(c);
    }
    // The selling price of 1000 and the cost of 600 are fixed; the revenue of a sale comes from
    // the unit price given to sell, not from here.
    int64_t addProduct(const char* name, std::optional<int64_t> category, int64_t currency = 2, double stock = 10,
                       const char* nature = "product") {
        Product p;
        p.name = QString::fromUtf8(name);
        p.companyId = 1;
        p.categoryId = category;
        p.currencyId = currency;
        p.stock = stock;
        p.nature = QString::fromUtf8(nature);
        p.price = p.sellingPrice = 1000;
        p.purchasePrice = 600;
        return catalogue.insertProduct(p);
    }
    struct Line {
        int64_t product;
        double quantity;
        double unitPrice;
        // Left empty, the sale line keeps no product name, and a report must find the name
        // elsewhere.
        std::optional<QString> name = {};
    };
    // Derives the sale's totals from its lines, with no discount and a tax of 16%. Two units at
    // 1000 give 2000 before tax, 320 of tax and 2320 in total; at a cost of 600 the profit is
    // (1000 - 600) * 2 = 800. A unit price under 600 gives a negative profit.
    void sell(DateTime at, const std::vector<Line>& lines, bool cancelled = false, int64_t companyId = 1,
              std::optional<int64_t> branch = 1) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_n);
        v.companyId = companyId;
        v.dateVente = at;
        v.cancelled = cancelled;
        v.succursaleId = branch;
        std::vector<VenteDetail> details;
        for (const Line& l : lines) {
            VenteDetail d;
            d.productId = l.product;
            d.quantity = l.quantity;
            d.unitPrice = l.unitPrice;
            d.totalPrice = l.unitPrice * l.quantity;
            d.purchasePrice = 600;
            d.benefice = (l.unitPrice - 600) * l.quantity;
            d.productName = l.name;
            details.push_back(d);
            v.totalHt += d.totalPrice;
            v.beneficeTotal += d.benefice;
        }
        v.totalApresRemise = v.totalHt;
        v.tva = v.totalHt * 0.16;
        v.totalTtc = v.totalHt + v.tva;
        sales.enregistrerVente(v, details);
    }

    // The three stores work on the same service, so what the catalogue and the sales write is what
    // the reports read.
    AnalyticsStore store{service};
    CatalogueStore catalogue{service};
    SalesStore sales{service};
    int _n = 0;
};

// The sale of 7 March at 15:00 falls after the midnight bound, so most reports see just the two
// units of the 5th. The profit report extends its end to the whole day and counts three units,
// with a profit of 3 * 400 = 1200.
TEST_F(AnalyticsStoreTest, AnEndAtMidnightCutsThatDayExceptForTheProfitReport) {
    const int64_t pain = addProduct("Pain", addCategory("Boulangerie"));
    sell(DateTime::local(2025, 3, 5, 10), {{pain, 2, 1000}});
    sell(DateTime::local(2025, 3, 7, 15), {{pain, 1, 1000}});

    const Json kpi = store.getAnalyseKpi(1, kStart, kEndMidnight);
    EXPECT_EQ(kpi["nb_ventes"], 1);
    EXPECT_EQ(kpi["ca_ht"], 2000.0);
    // The daily trend holds totals with tax, 2000 + 320, while the revenue figures around it are
    // before tax.
    EXPECT_EQ(store.getAnalyseTendanceJournaliere(1, kStart, kEndMidnight), (Json{{"2025-03-05", 2320.0}}));
    EXPECT_EQ(store.getAnalyseRevenuParCategorie(1, kStart, kEndMidnight).front()["revenu"], 2000.0);
    EXPECT_EQ(store.getAnalyseRevenuParDevise(1, kStart, kEndMidnight).front()["total_fc"], 2000.0);
    EXPECT_EQ(store.getAnalyseTopProduitParCategorie(1, kStart, kEndMidnight).front()["qte"], 2.0);

    const auto profit = store.getBeneficeParProduit(1, kStart, kEndMidnight);
    ASSERT_EQ(profit.size(), 1u);
    EXPECT_EQ(profit[0]["quantite_vendue"], 3.0);
    EXPECT_EQ(profit[0]["total_benefice"], 1200.0);
}

TEST_F(AnalyticsStoreTest, PeriodFiguresLeaveOutCancelledSalesAndOtherCompanies) {
    const int64_t boissons = addCategory("Boissons");
    const int64_t biere = addProduct("Bière", boissons, 1);
    const int64_t jus = addProduct("Jus", boissons);
    const int64_t savon = addProduct("Savon", addCategory("Hygiène"));
    // In stock but absent from the sales below, so it is the one product expected as unsold. The
    // service that follows is not sold either, yet must stay out of that list.
    addProduct("Invendu", boissons, 2, 40);
    addProduct("Livraison", std::nullopt, 2, 0, "service");
    sell(DateTime::local(2025, 3, 2, 9), {{biere, 3, 2000}, {jus, 1, 500}});
    sell(DateTime::local(2025, 3, 3, 9), {{jus, 4, 500}, {savon, 1, 700}});
    // Fifty soaps, once cancelled and once in company 2, are enough to upset the figures below if
    // either sale were counted.
    sell(DateTime::local(2025, 3, 3, 12), {{savon, 50, 700}}, true);
    sell(DateTime::local(2025, 3, 3, 12), {{savon, 50, 700}}, false, 2);

    const Json kpi = store.getAnalyseKpi(1, kStart, kEndMidnight);
    EXPECT_EQ(kpi["nb_ventes"], 2);
    // The first sale brings 3 * 2000 + 500 = 6500 and the second 4 * 500 + 700 = 2700.
    EXPECT_DOUBLE_EQ(kpi["ca_ht"].get<double>(), 6500 + 2700);
    // Margin per line against the cost of 600: 3 * 1400 for the beers, -100 and 4 * -100 for the
    // juice sold at 500, and 100 for the soap. Lines sold at a loss lower the total.
    EXPECT_DOUBLE_EQ(kpi["marge_brute"].get<double>(), 4200 - 100 - 400 + 100);

    const auto byCategory = store.getAnalyseRevenuParCategorie(1, kStart, kEndMidnight);
    ASSERT_EQ(byCategory.size(), 2u);
    EXPECT_EQ(byCategory[0]["categorie"], "Boissons");
    // Beers for 6000 plus five juices for 2500.
    EXPECT_EQ(byCategory[0]["revenu"], 8500.0);

    // Products rank by quantity inside their category, not by revenue: the juice brought 2500
    // against 6000 for the beers and still comes first.
    const auto top = store.getAnalyseTopProduitParCategorie(1, kStart, kEndMidnight);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0]["produit"], "Jus"); // 5 sold, before the 3 beers of the same category
    EXPECT_EQ(top[1]["produit"], "Bière");
    EXPECT_EQ(top[2]["produit"], "Savon");

    const auto byCurrency = store.getAnalyseRevenuParDevise(1, kStart, kEndMidnight);
    // Keyed by currency id, so the check does not depend on the order of the rows. Currency 1
    // holds the beers; currency 2 holds juice and soap, 2500 + 700.
    Json totals = Json::object();
    for (const Json& r : byCurrency) totals[std::to_string(r["currency_id"].get<int64_t>())] = r["total_fc"];
    EXPECT_DOUBLE_EQ(totals["1"].get<double>(), 6000);
    EXPECT_DOUBLE_EQ(totals["2"].get<double>(), 3200);

    const auto unsold = store.getAnalyseProduitsNonVendus(1, kStart, kEndMidnight);
    ASSERT_EQ(unsold.size(), 1u);
    EXPECT_EQ(unsold[0]["name"], "Invendu");
    EXPECT_EQ(unsold[0]["categorie"], "Boissons");
}

// A product's category id may be a local id or a server id, and the reports must resolve both to
// the same category. The lookup stays in the company: 999 belongs to a category of company 2, so
// the product holding it counts as uncategorised.
TEST_F(AnalyticsStoreTest, AProductFindsItsCategoryByItsLocalIdOrByTheCategorysServerId) {
    // Local ids 1 and 2; the server's 101 and 102. Products from the server hold the server's.
    const int64_t boissons = addCategory("Boissons", "101");
    const int64_t hygiene = addCategory("Hygiène", "102");
    addCategory("Ailleurs", "999", 2); // another company's server id 999
    const int64_t biere = addProduct("Bière", 101);
    const int64_t jus = addProduct("Jus", boissons);
    const int64_t savon = addProduct("Savon", 102);
    const int64_t orphelin = addProduct("Orphelin", 999);
    sell(DateTime::local(2025, 3, 2, 9), {{biere, 3, 2000}, {jus, 1, 500}, {savon, 2, 700}, {orphelin, 1, 100}});

    const auto byCategory = store.getAnalyseRevenuParCategorie(1, kStart, kEndMidnight);
    std::map<std::string, double> revenue;
    for (const Json& r : byCategory) revenue[r["categorie"].get<std::string>()] = r["revenu"].get<double>();
    // Boissons joins the beers, filed under 101, and the juice, filed under the local id: 6000 +
    // 500.
    EXPECT_EQ(revenue, (std::map<std::string, double>{{"Boissons", 6500}, {"Hygiène", 1400}, {"Sans catégorie", 100}}));

    // The category names from the sales by product serve as the reference for the other reports,
    // so a report that resolved ids differently would disagree here.
    std::map<std::string, std::string> categoryOf;
    for (const Json& r : store.getAnalyseVentesParProduit(1, kStart, kEndMidnight))
        categoryOf[r["produit"].get<std::string>()] = r["categorie"].get<std::string>();
    // Indexing the map adds an empty entry for an unknown product, so a stray name would also fail
    // the full comparison below.
    for (const Json& r : store.getAnalyseTopProduitParCategorie(1, kStart, kEndMidnight))
        EXPECT_EQ(r["categorie"], categoryOf[r["produit"].get<std::string>()]) << r.dump();
    EXPECT_EQ(categoryOf, (std::map<std::string, std::string>{
                              {"Bière", "Boissons"}, {"Jus", "Boissons"}, {"Savon", "Hygiène"}, {"Orphelin", "Sans catégorie"}}));
    for (const Json& r : store.getAnalyseProduitsStockes(1))
        EXPECT_EQ(r["categorie"], categoryOf[r["name"].get<std::string>()]) << r.dump();

    // The catalogue's filter and counts follow the same rule.
    std::vector<QString> inBoissons;
    // Filtering by the local id must also find the product that stores the server's id.
    for (const Product& p : catalogue.getAllProducts(1, {.categoryId = boissons})) inBoissons.push_back(p.name);
    EXPECT_EQ(inBoissons, (std::vector<QString>{QStringLiteral("Bière"), QStringLiteral("Jus")}));
    EXPECT_EQ(catalogue.getProductCountByCategory(hygiene, 1), 1);
    // The product holding 999 is counted under no category, and the other company's category is
    // not listed.
    std::map<std::string, int64_t> counted;
    for (const Json& r : catalogue.getAllCategoriesWithCount(1))
        counted[r["name"].get<std::string>()] = r["product_count"].get<int64_t>();
    EXPECT_EQ(counted, (std::map<std::string, int64_t>{{"Boissons", 2}, {"Hygiène", 1}}));

    // Read from memory, the same answers.
    const std::vector<Category> categories = catalogue.getAllCategories(1);
    EXPECT_EQ(localCategoryId(101, categories), boissons);
    EXPECT_EQ(localCategoryId(boissons, categories), boissons);
    EXPECT_EQ(localCategoryId(102, categories), hygiene);
    EXPECT_EQ(localCategoryId(999, categories), 999) << "not held here: kept as stored, as the SQL reads it";
    EXPECT_EQ(localCategoryId(std::nullopt, categories), std::nullopt);
}

// Once a product is deleted, its category and currency can no longer be read from it. Its sales
// stay in the reports under "Sans catégorie" and currency 2, although this product was created
// with currency 1.
TEST_F(AnalyticsStoreTest, ADeletedProductCountsAsUncategorisedFrancsUnderItsStoredNameOrAPlaceholder) {
    const int64_t gone = addProduct("Ancien", addCategory("Divers"), 1);
    // This line keeps no name and the next one does. The sales must come before the deletion, so
    // that they refer to a product that existed when it was sold.
    sell(DateTime::local(2025, 3, 4, 9), {{gone, 2, 1000}});
    sell(DateTime::local(2025, 3, 4, 10), {{gone, 1, 1000, QStringLiteral("Ancien")}});
    catalogue.deleteProduct(gone, 1);

    const auto top = store.getAnalyseTopProduitParCategorie(1, kStart, kEndMidnight);
    ASSERT_EQ(top.size(), 1u); // grouped by product id, whatever name each line kept
    EXPECT_EQ(top[0]["cat_id"], 0);
    EXPECT_EQ(top[0]["categorie"], "Sans catégorie");
    EXPECT_EQ(store.getAnalyseRevenuParCategorie(1, kStart, kEndMidnight).front()["categorie"], "Sans catégorie");
    EXPECT_EQ(store.getAnalyseRevenuParDevise(1, kStart, kEndMidnight).front()["currency_id"], 2);

    // An id that no product has, on a line without a stored name, leaves the placeholder as the
    // sole name to show.
    sell(DateTime::local(2025, 3, 5, 9), {{gone + 100, 1, 1000}});
    // Start and end are the same midnight, yet the sale at 09:00 is found, because this report
    // takes in the whole end day. The sales of the 4th stay out.
    const auto profit = store.getBeneficeParProduit(1, DateTime::local(2025, 3, 5), DateTime::local(2025, 3, 5));
    ASSERT_EQ(profit.size(), 1u);
    EXPECT_EQ(profit[0]["product_name"], "Produit supprimé");
    EXPECT_EQ(profit[0]["currency_id"], 2);
}

// The average price is weighted by quantity: one unit at 1000 and three at 2000 give 7000 / 4 =
// 1750, where a plain mean of the two prices would give 1500.
TEST_F(AnalyticsStoreTest, ProfitAveragesWeighByQuantityAndAGivenBranchFilters) {
    const int64_t p = addProduct("Café", std::nullopt);
    sell(DateTime::local(2025, 3, 2, 9), {{p, 1, 1000}}, false, 1, 1);
    sell(DateTime::local(2025, 3, 2, 10), {{p, 3, 2000}}, false, 1, 2);

    const auto all = store.getBeneficeParProduit(1, kStart, kEndMidnight);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_DOUBLE_EQ(all[0]["prix_vente_moyen"].get<double>(), (1000 + 6000) / 4.0);
    EXPECT_DOUBLE_EQ(all[0]["prix_achat_moyen"].get<double>(), 600);
    EXPECT_EQ(store.getBeneficeParProduit(1, kStart, kEndMidnight, 2).front()["quantite_vendue"], 3.0);
    // Branch 0 is a real filter here and matches no sale, whereas getLowStockCount treats 0 as no
    // branch at all.
    EXPECT_TRUE(store.getBeneficeParProduit(1, kStart, kEndMidnight, 0).empty());
}

// Without sales the key figures are zeros rather than nulls, and the lists are empty. The unsold
// list then holds both stocked products but not the service.
TEST_F(AnalyticsStoreTest, AnEmptyPeriodGivesZerosAndEveryStockedProductAsUnsold) {
    addProduct("A", std::nullopt, 2, 5);
    addProduct("B", std::nullopt, 2, 9);
    addProduct("Coupe", std::nullopt, 2, 0, "service");

    EXPECT_EQ(store.getAnalyseKpi(1, kStart, kEndMidnight),
              (Json{{"nb_ventes", 0}, {"ca_ht", 0}, {"ca_ttc", 0}, {"marge_brute", 0}}));
    EXPECT_TRUE(store.getAnalyseTendanceJournaliere(1, kStart, kEndMidnight).empty());
    EXPECT_TRUE(store.getAnalyseRevenuParCategorie(1, kStart, kEndMidnight).empty());
    EXPECT_TRUE(store.getAnalyseTopProduitParCategorie(1, kStart, kEndMidnight).empty());
    EXPECT_TRUE(store.getAnalyseRevenuParDevise(1, kStart, kEndMidnight).empty());
    const auto unsold = store.getAnalyseProduitsNonVendus(1, kStart, kEndMidnight);
    ASSERT_EQ(unsold.size(), 2u);
    EXPECT_EQ(unsold[0]["name"], "B"); // largest stock first
    EXPECT_EQ(unsold[0]["categorie"], "Sans catégorie");
}

// A product counts when its nature is "product", it has an alert level and its stock is at or
// below that level. Of the rows, just "equal" (5 against 5) and "below" (1 against 5) qualify.
TEST_F(AnalyticsStoreTest, LowStockCountsStockedProductsAtOrBelowTheirAlert) {
    struct Case {
        const char* name;
        double stock;
        // Empty means NULL in the table: without an alert level even a stock of zero does not
        // count.
        std::optional<double> alert;
        const char* nature; // nullptr: NULL
        int64_t branch;
        int64_t company;
        bool counted;
    };
    const Case cases[] = {
        {"equal", 5, 5, "product", 1, 1, true},       {"below", 1, 5, "product", 2, 1, true},
        {"above", 6, 5, "product", 1, 1, false},      {"no alert", 0, std::nullopt, "product", 1, 1, false},
        {"no nature", 0, 5, nullptr, 1, 1, false},    {"consumable", 0, 5, "consommable", 1, 1, false},
        {"service", 0, 5, "service", 1, 1, false},    {"other company", 0, 5, "product", 1, 2, false},
    };
    for (const Case& c : cases) {
        // Rows go straight into the table, because addProduct cannot leave the nature NULL or set
        // an alert level.
        sqlite::insertRow(db(), "products",
                          {{"name", c.name}, {"price", 1.0}, {"stock", c.stock},
                           {"min_stock_alert", c.alert ? Json(*c.alert) : Json(nullptr)},
                           {"nature", c.nature ? Json(c.nature) : Json(nullptr)},
                           {"succursale_id", c.branch}, {"company_id", c.company},
                           {"created_at", "2025-03-07T10:00:00.000"}, {"updated_at", "2025-03-07T10:00:00.000"}});
    }
    EXPECT_EQ(store.getLowStockCount(1), 2);
    // Branch 0 gives the same count as no branch; branch 2 below keeps just the "below" row.
    EXPECT_EQ(store.getLowStockCount(1, 0), 2);
    EXPECT_EQ(store.getLowStockCount(1, 2), 1);
}

} // namespace
