/*
 * Checks the stock list, the production movements, the run report and the PDF documents and file
 * names made from them. Tests write products, movements, runs or a company through the stores,
 * load them back with the pr:: functions, then compare the display cells or header blocks built
 * from the result. The document tests go one step further and parse the produced PDF again to
 * search its text. Expected dates lean on the fixture's clock standing at 7 March 2025, 10:00, so
 * moving that clock breaks them.
 */
#include "services/sync/sync_fixture.h"

#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/production_store.h"
#include "support/pdf_reader.h"
#include "utils/pdf_helpers.h"
#include "viewmodels/production_rapports.h"

#include <QRegularExpression>

using namespace kesoru;
using namespace kesoru::test;
namespace pr = kesoru::production;

namespace {

class ProductionRapportsTest : public SyncTest {
protected:
    // An empty branch makes the product company-wide, and a syncId gives it a server id beside the
    // local one returned here.
    int64_t addProduct(const QString& name, double stock, const QString& nature, std::optional<int64_t> branch = {},
                       std::optional<QString> syncId = {}) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.nature = nature;
        p.companyId = 1;
        p.succursaleId = branch;
        p.syncId = syncId;
        return CatalogueStore(service).insertProduct(p);
    }
    // The total is deliberately unrelated to quantity times unit price (2.5 x 1 against 1000), so
    // a displayed value can be traced to total_price alone. It is Json so that a test can pass its
    // own figure, such as 12500.75 or 0.0.
    void addMovement(int64_t product, const char* type, const std::string& at, const std::string& reference,
                     Json total = 1000.0) {
        CatalogueStore(service).insertStockMovement({{"product_id", product}, {"movement_type", type}, {"quantity", 2.5},
                                                     {"unit_price", 1}, {"total_price", total}, {"reason", "production"},
                                                     {"reference", reference}, {"company_id", 1}, {"created_at", at},
                                                     {"is_synced", 0}});
    }
    // Quantities and recipe name are fixed because the report tests vary only number, time, cost
    // and user. Leaving out the user stores a run without an author.
    void addRun(const std::string& numero, const DateTime& at, double cost, std::optional<int64_t> by = {}) {
        ProductionMouvement m;
        m.numeroProduction = QString::fromStdString(numero);
        m.recetteNom = QStringLiteral("Pain");
        m.quantiteReferenceSaisie = 5;
        m.quantiteProduiteReelle = 100;
        m.uniteProduit = QStringLiteral("pains");
        m.coutTotalMatieres = cost;
        m.createdBy = by;
        m.companyId = 1;
        m.pendingAction = QStringLiteral("create");
        m.createdAt = at;
        ProductionStore(service).insertProductionMouvement(m);
    }
    // Loading the fonts is a task, so it is run to completion here before a document can be built.
    PdfTheme theme() { return runTask(PdfFonts::theme()); }
    // Reads the company, branch and agent afresh at each call, so a test that changes them must
    // call this again to see the change.
    pr::EnTeteRapport header() {
        return pr::chargerEnTete(1, DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7));
    }
};

// Sorting has three keys. Positive stock comes first: Sel (consommable), then Zebre and zeta
// (product). Beurre at 0 and Alpha at -3 follow, again with consommable before product, so a
// negative stock ranks with an empty one.
TEST_F(ProductionRapportsTest, StockListsStockedProductsInStockFirstThenNatureThenName) {
    addProduct(QStringLiteral("zeta"), 12, QStringLiteral("product"));
    addProduct(QStringLiteral("Beurre"), 0, QStringLiteral("consommable"));
    addProduct(QStringLiteral("Alpha"), -3, QStringLiteral("product"));
    addProduct(QStringLiteral("Sel"), 2.5, QStringLiteral("consommable"), 2);
    addProduct(QStringLiteral("Zebre"), 0.333333, QStringLiteral("product"), 3);
    // A service has no place in a stock list: despite its stock of 50 it is absent from the five
    // names expected below.
    addProduct(QStringLiteral("Livraison"), 50, QStringLiteral("service"));
    QStringList names;
    QStringList shown;
    for (const Product& p : pr::produitsEnStock(1, std::nullopt)) {
        names << p.name;
        // Quantities keep at most four decimals and drop trailing zeros: 0.333333 shows as 0.3333
        // and 12 has no decimal part.
        shown << Product::formatQuantity(p.stock);
    }
    EXPECT_EQ(names, (QStringList{"Sel", "Zebre", "zeta", "Beurre", "Alpha"}));
    EXPECT_EQ(shown, (QStringList{"2.5", "0.3333", "12", "0", "-3"}));
    EXPECT_EQ(pr::produitsEnStock(1, 0).size(), 5u) << "branch 0 is every branch";
    // A branch: its own products and the company-wide ones, as the point of sale offers them.
    names.clear();
    // Zebre drops out because it belongs to branch 3; Sel is of branch 2 and the other three have
    // no branch.
    for (const Product& p : pr::produitsEnStock(1, 2)) names << p.name;
    EXPECT_EQ(names, (QStringList{"Sel", "zeta", "Beurre", "Alpha"}));
    EXPECT_EQ(pr::natureLibelle(pr::produitsEnStock(1, 2)[0]), QStringLiteral("Matière première"));
}

TEST_F(ProductionRapportsTest, MovementsKeepToTheWholeDaysOfThePeriodAndNameTheirProducts) {
    // The product has a local id and the server id 900. Movements may carry either, and both have
    // to lead to the name Farine.
    const int64_t farine = addProduct(QStringLiteral("Farine"), 1, QStringLiteral("consommable"), {}, QStringLiteral("900"));
    // Midnight of the first day is inside the period, and this oldest accepted row comes last in
    // the result.
    addMovement(farine, "out", "2025-03-01T00:00:00.000", "PRODX202503010001");
    addMovement(900, "in", "2025-03-07T23:59:59.000", "PRODX202503070001", 12500.75);
    // Half a second past the upper bound, which is 23:59:59.000 on the last day. The previous row
    // sits exactly on that bound and is kept.
    addMovement(farine, "out", "2025-03-07T23:59:59.500", "PRODX202503070002");
    addMovement(farine, "out", "2025-02-28T23:59:59.999", "PRODX202502280001");
    // Its date fits, but the reference does not begin with PROD, so it is not a production
    // movement. PROD-9 below passes that test without the X.
    addMovement(farine, "out", "2025-03-03T10:00:00.000", "ENT-1");
    // No product has id 77 and the type is neither in nor out. The row must still be listed, with
    // a placeholder name and shown as an outgoing movement.
    addMovement(77, "loss", "2025-03-02T10:00:00.000", "PROD-9", 0.0);
    // The hours 15 and 9 must be ignored. Taken literally they would lose the rows at 00:00 on the
    // 1st and at 23:59:59 on the 7th.
    const auto rows = pr::mouvementsProduction(1, DateTime::local(2025, 3, 1, 15), DateTime::local(2025, 3, 7, 9));
    ASSERT_EQ(rows.size(), 3u);
    const DateTime now = Clock::now();
    // Rows come newest first, so index 0 is the movement of 7 March, 1 that of the 2nd and 2 that
    // of the 1st.
    const pr::CellulesMouvement in = pr::cellulesMouvement(rows[0], now);
    EXPECT_EQ(in.date, QStringLiteral("07/03/2025 23:59"));
    EXPECT_EQ(in.produit, QStringLiteral("Farine")) << "found by its server id";
    EXPECT_EQ(in.sens, QStringLiteral("↑ Entrée (produit)"));
    // Amounts are rounded to whole francs: 12500.75 becomes 12501.
    EXPECT_EQ(in.valeur, QStringLiteral("12501 FC"));
    EXPECT_EQ(in.quantite, QStringLiteral("2.5"));
    const pr::CellulesMouvement other = pr::cellulesMouvement(rows[1], now);
    EXPECT_EQ(other.produit, QStringLiteral("Produit #77"));
    EXPECT_EQ(other.sens, QStringLiteral("↓ Sortie (consommé)"));
    EXPECT_EQ(other.valeur, QStringLiteral("0 FC"));
    EXPECT_EQ(pr::cellulesMouvement(rows[2], now).reference, QStringLiteral("PRODX202503010001"));
    // A row with no fields at all must still give printable cells rather than throw.
    const pr::CellulesMouvement bare = pr::cellulesMouvement(Json::object(), now);
    EXPECT_EQ(bare.valeur, QStringLiteral("0 FC"));
    EXPECT_EQ(bare.quantite, QStringLiteral("0"));
    EXPECT_EQ(bare.date, QStringLiteral("07/03/2025 10:00")) << "an unreadable date shows the current one";
}

TEST_F(ProductionRapportsTest, AtMostTheLatest200MovementsAreListed) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), 1, QStringLiteral("consommable"));
    // One second apart, so the order is unambiguous: with 250 rows and a limit of 200, the entries
    // for i = 249 down to 50 remain.
    for (int i = 0; i < 250; ++i)
        addMovement(farine, "out", DateTime::local(2025, 3, 5, 8).addSeconds(i).toIsoString(), "PRODX");
    const auto rows = pr::mouvementsProduction(1, DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7));
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[0]["created_at"], DateTime::local(2025, 3, 5, 8).addSeconds(249).toIsoString());
}

TEST_F(ProductionRapportsTest, TheReportListsEveryRunOfThePeriodReadingEachUserOnce) {
    exec("INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'jo', 'Jean', 'Ilunga')");
    // The 600 runs are a minute apart, from midnight to 09:59 on 2 March. Odd ones belong to user
    // 7, even ones to user 99, who has no row in users.
    for (int i = 0; i < 600; ++i)
        addRun("PRODX" + std::to_string(i), DateTime::local(2025, 3, 2).addSeconds(i * 60), 1000.4, i % 2 ? std::optional<int64_t>(7) : 99);
    // Falls a fraction of a second after EDGE, beyond the 23:59:59 bound, and so must be missing
    // from both the list and the total.
    addRun("LATE", DateTime::local(2025, 3, 7, 23, 59, 59, 300000), 5);
    addRun("EDGE", DateTime::local(2025, 3, 7, 23, 59, 59), 0.4);
    // Filled by chargerRapport and then handed to cellulesRun, which takes the authors' names from
    // it. Two entries for 601 runs show that names are kept by user id, not by run.
    std::map<int64_t, QString> noms;
    const pr::RapportProduction r = pr::chargerRapport(1, DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7, 8), noms);
    // 600 regular runs plus EDGE: the limit of 200 that applies to movements does not apply here.
    ASSERT_EQ(r.runs.size(), 601u);
    EXPECT_EQ(r.runs[0].numeroProduction, QStringLiteral("EDGE"));
    EXPECT_NEAR(r.total, 600 * 1000.4 + 0.4, 1e-6);
    // The sum is rounded once, at the end: 600 x 1000.4 + 0.4 = 600240.4, shown as 600240.
    // Rounding each run first would give 600000.
    EXPECT_EQ(pr::francs(r.total), QStringLiteral("600240 FC"));
    EXPECT_EQ(noms.size(), 2u);
    EXPECT_EQ(noms[7], QStringLiteral("Jean Ilunga"));
    EXPECT_EQ(noms[99], QStringLiteral("Utilisateur #99"));

    // Has no recipe name, author or date. The cells fall back to the recipe id, a dash and the
    // epoch.
    ProductionMouvement bare;
    bare.numeroProduction = QStringLiteral("N");
    bare.recetteId = 7;
    bare.quantiteProduiteReelle = 3;
    bare.coutTotalMatieres = 2000.4;
    EXPECT_EQ(pr::cellulesRun(bare, noms),
              (QStringList{"N", "01/01/1970 00:00", "Recette #7", "0", "3", "2000 FC", "-"}));
}

TEST_F(ProductionRapportsTest, HeaderFallsBackWhenTheCompanyAndBranchAreUnknown) {
    pr::EnTeteRapport h = header();
    // With no company stored the application name stands in. A missing address or phone becomes a
    // dash, while a missing branch leaves its label with nothing after it.
    EXPECT_EQ(pr::blocGauche(h), (QStringList{"KESORU", "Succursale: ", "Adresse: -", "Téléphone: -"}));
    EXPECT_EQ(h.agent, QStringLiteral("admin"));
    // The address is left out on purpose, so that a known company still shows the dash for that
    // one field.
    CompanyStore(service).upsertCompany({{"id", 1}, {"company_name", "Boulangerie Kin"}, {"phone", "0990"}});
    chooseBranch(2, std::nullopt);
    h = header();
    EXPECT_EQ(pr::blocGauche(h), (QStringList{"Boulangerie Kin", "Succursale: Centre", "Adresse: -", "Téléphone: 0990"}));
    EXPECT_EQ(pr::blocDroit(h, QStringLiteral("Stock de produit"), DateTime::local(2025, 3, 7, 9, 5, 3)),
              (QStringList{"Stock de produit", "Agent: admin", "Date: 2025-03-07 09:05:03", "Période: 2025-03-01 - 2025-03-07"}));
}

TEST_F(ProductionRapportsTest, DocumentsKeepTheArrowsRepeatTheHeaderAndNumberTheirPages) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), 1, QStringLiteral("consommable"));
    for (int i = 0; i < 60; ++i)
        addMovement(farine, i % 2 ? "in" : "out", DateTime::local(2025, 3, 5, 8).addSeconds(i).toIsoString(), "PRODX1");
    const auto rows = pr::mouvementsProduction(1, DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7));
    const QByteArray pdf = pr::mouvementsPdf(theme(), header(), rows, Clock::now());
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 3);
    // A4 in landscape, in points, with a tolerance of one point for rounding.
    EXPECT_NEAR(read.pageSizes[0].width(), 841.89, 1);
    EXPECT_NEAR(read.pageSizes[0].height(), 595.28, 1);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const QString text = read.pageTexts[p];
        EXPECT_TRUE(text.contains(QStringLiteral("Généré le 07/03/2025 - page %1/3").arg(p + 1))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Mouvement de production")));
        // The comparison holds both ways: the column heading must be present on page 1 and absent
        // from pages 2 and 3.
        EXPECT_EQ(text.contains(QStringLiteral("Référence")), p == 0) << "the heading row on the first page only";
    }
    // The arrows lie outside Latin-1, so finding them in the extracted text shows that the theme's
    // font carries them.
    EXPECT_TRUE(read.text().contains(QStringLiteral("↑ Entrée (produit)")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("↓ Sortie (consommé)")));
    savePdf(pdf, QStringLiteral("mouvements_production.pdf"));
}

TEST_F(ProductionRapportsTest, EmptyDocumentsSayEmptyAndTheReportStillTotals) {
    const ReadPdf stock = readPdf(pr::stockPdf(theme(), header(), {}, Clock::now()));
    EXPECT_TRUE(stock.text().contains(QStringLiteral("Aucun produit")));
    const ReadPdf moves = readPdf(pr::mouvementsPdf(theme(), header(), {}, Clock::now()));
    // The sentence may be wrapped in its cell; simplified() turns line breaks into single spaces
    // so that it still matches.
    EXPECT_TRUE(moves.text().simplified().contains(QStringLiteral("Aucun mouvement sur cette période")));
    // An empty report has no placeholder sentence to look for: its column heading and a total of 0
    // FC are expected instead.
    const ReadPdf report = readPdf(pr::rapportPdf(theme(), header(), {}, {}, Clock::now()));
    EXPECT_TRUE(report.text().contains(QStringLiteral("Coût matières")));
    EXPECT_TRUE(report.text().contains(QStringLiteral("0 FC")));
}

TEST_F(ProductionRapportsTest, FileNamesCarryTheirDatesWithDashes) {
    // Dates on screen use slashes, which cannot stand in a file name. The time of day, 18:00 here,
    // leaves no trace.
    EXPECT_EQ(pr::mouvementsFileName(DateTime::local(2031, 12, 1), DateTime::local(2031, 12, 14, 18)),
              QStringLiteral("mouvements_production_01-12-2031_14-12-2031.pdf"));
    EXPECT_EQ(pr::stockFileName(DateTime::local(2032, 3, 5, 9)), QStringLiteral("stock_produit_05-03-2032.pdf"));
    EXPECT_EQ(pr::rapportFileName(DateTime::local(2031, 1, 1), DateTime::local(2031, 1, 31)),
              QStringLiteral("rapport_production_01-01-2031_31-01-2031.pdf"));
    // The start of the default period is a midnight, although the moment given is 10:00.
    EXPECT_EQ(pr::periodeParDefaut(DateTime::local(2025, 3, 7, 10)).first, DateTime::local(2025, 3, 1));
}

} // namespace
