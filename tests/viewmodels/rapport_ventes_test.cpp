/*
 * Checks the sales report from database rows to finished PDF. Sales and salon services are
 * inserted directly, the load function reads them back for May 2025, and the loaded data goes to
 * the PDF builder, whose pages are then read as text. The fixture sets the session's branch and
 * company before a load, because salon services are filtered by that branch while sales are not.
 * The last test drives the shared report writer alone, with no company and no rows.
 */
#include "viewmodels/rapport_ventes.h"

#include "core/sqlite_helpers.h"
#include "services/sync/sales_fixture.h"
#include "support/pdf_reader.h"
#include "support/shots.h"
#include "utils/report_pdf.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Where the rendered pages go to be looked at.
QString shots() { return shotsFolder(QStringLiteral("backoffice")); }

class RapportTest : public SalesSyncTest {
protected:
    void SetUp() override {
        SalesSyncTest::SetUp();
        auto& p = Preferences::instance();
        p.setInt(session_keys::succursaleId, 2);
        p.setInt(session_keys::succursaleCompanyId, 1);
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'admin', 'Awa', 'Kabila')");
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (8, 'caisse', 'Paul', 'Ilunga')");
        // The rate is stored as 0, so the dollar total has to use the fallback rate: 9000 FC /
        // 2800 is about 3.21 USD.
        exec("INSERT INTO companies (id, company_name, address, phone, usd_rate) VALUES (1, 'Boulangerie Élite', "
             "'12 av. du Commerce, Kinshasa', '+243 810 000 000', 0)");
    }
    // Stores a sale worth 4500 FC whatever its number of lines, so two sales of 3 and 1 lines add
    // up to 9000. Cashier and branch are written by the UPDATE afterwards, as the insert helper is
    // not given them.
    int64_t sale(const char* numero, int64_t cashier, int lines, DateTime date, int64_t branch = 2) {
        std::vector<int64_t> products(size_t(lines), pain);
        const int64_t id = addVente(QString::fromUtf8(numero), products, std::nullopt, std::nullopt, 4500, date);
        exec("UPDATE ventes SET created_by = ?, succursale_id = ? WHERE id = ?", {cashier, branch, id});
        return id;
    }
    void service(const char* numero, int64_t branch, const char* devise, double prix, int64_t createdBy, DateTime at) {
        sqlite::exec(db(),
                     "INSERT INTO salon_services_realises (numero, service_nom, coiffeur_nom, prix, devise, succursale_id, "
                     "company_id, created_by, created_at) VALUES (?, 'Tresses', 'Mado', ?, ?, ?, 1, ?, ?)",
                     {numero, prix, devise, branch, createdBy, at.toIsoString()});
    }
    const DateTime debut = DateTime::local(2025, 5, 1);
    const DateTime fin = DateTime::local(2025, 5, 31);
    // Set while the fixture is constructed, before SetUp runs; sale() puts this id on its lines.
    int64_t pain = addProduct(QStringLiteral("Pain"));
};

TEST_F(RapportTest, PeriodBranchesCashiersAndTotals) {
    sale("V-1", 7, 3, DateTime::local(2025, 5, 1, 9, 0));
    sale("V-2", 8, 1, DateTime::local(2025, 5, 31, 23, 59), 5); // another branch counts
    const int64_t cancelled = sale("V-3", 8, 1, DateTime::local(2025, 5, 10, 9, 0));
    // The date lies inside the period, so the cancelled flag alone keeps this sale out.
    exec("UPDATE ventes SET cancelled = 1 WHERE id = ?", {cancelled});
    // Midnight of 1 June comes one minute after V-2, and V-5 one minute before 1 May begins: the
    // end day counts to its last minute and nothing beyond either bound does.
    sale("V-4", 8, 1, DateTime::local(2025, 6, 1, 0, 0));
    sale("V-5", 8, 1, DateTime::local(2025, 4, 30, 23, 59));
    service("S-1", 2, "USD", 12.5, 8, DateTime::local(2025, 5, 2, 14, 0));
    service("S-2", 2, "CDF", 20000, 7, DateTime::local(2025, 5, 3, 14, 0));
    service("S-3", 5, "CDF", 99999, 7, DateTime::local(2025, 5, 3, 14, 0)); // not the login branch

    RapportVentesData data = rapport_ventes::charger(debut, fin);
    ASSERT_EQ(data.ventes.size(), 2u);
    // Sales come newest first, so the one of 31 May precedes that of 1 May.
    EXPECT_EQ(data.ventes[0].numeroVente, QStringLiteral("V-2"));
    EXPECT_EQ(data.lignes.size(), 4u);
    EXPECT_DOUBLE_EQ(data.totalFc, 9000);
    EXPECT_DOUBLE_EQ(data.totalUsd, 9000.0 / 2800) << "a rate of 0 falls back on 2800";
    ASSERT_EQ(data.services.size(), 2u);
    EXPECT_DOUBLE_EQ(data.salonUsd, 12.5);
    EXPECT_DOUBLE_EQ(data.salonFc, 20000);
    EXPECT_EQ(data.caissier(8), QStringLiteral("Paul Ilunga"));

    // Both remaining rows were created by user 7; V-2 and S-1 belong to user 8 and drop out under
    // the cashier role.
    signIn(QStringLiteral("caissier"));
    data = rapport_ventes::charger(debut, fin);
    ASSERT_EQ(data.ventes.size(), 1u) << "a cashier sees their own sales";
    EXPECT_EQ(data.ventes[0].numeroVente, QStringLiteral("V-1"));
    ASSERT_EQ(data.services.size(), 1u);
    EXPECT_EQ(data.services[0].numero, QStringLiteral("S-2"));
}

TEST_F(RapportTest, NamesAndTitle) {
    // The file name pads day and month with zeros, the title does not.
    EXPECT_EQ(rapport_ventes::fileName(debut, fin), QStringLiteral("rapport_ventes_01-05-2025_31-05-2025.pdf"));
    EXPECT_EQ(rapport_ventes::titre(debut, fin), QStringLiteral("Rapport du 1/5/2025 au 31/5/2025"));
}

// Thirty sales of 3 lines at 4500 FC give the 90 articles and 135000 FC expected below. Days run
// from 1 to 28 and then start again, so the dates stay within May.
TEST_F(RapportTest, PdfHeaderFooterAndTablesOnEveryPage) {
    // Enough lines for several pages.
    for (int i = 0; i < 30; ++i) sale(("V-" + std::to_string(i)).c_str(), i % 2 ? 7 : 8, 3, DateTime::local(2025, 5, 1 + i % 28, 10, i));
    // With neither a stored name nor a product row left, this line has to print the generic
    // "Produit" looked for below.
    exec("UPDATE vente_details SET product_name = NULL WHERE id = 1");
    exec("DELETE FROM products");
    service("S-1", 2, "USD", 12.5, 8, DateTime::local(2025, 5, 2, 14, 0));
    const RapportVentesData data = rapport_ventes::charger(debut, fin);
    const QByteArray pdf = runTask(rapport_ventes::buildPdf(data, debut, fin));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_GE(read.pageCount(), 2);
    for (int n = 0; n < read.pageCount(); ++n) {
        const QString& page = read.pageTexts[n];
        EXPECT_TRUE(page.contains(QStringLiteral("Boulangerie Élite"))) << n;
        EXPECT_TRUE(page.contains(QStringLiteral("RAPPORT DE VENTES"))) << n;
        EXPECT_TRUE(page.contains(QStringLiteral("90 article(s) - Total: 135000 FC"))) << n;
        EXPECT_TRUE(page.contains(QStringLiteral("Généré le 07/03/2025 - page %1/%2").arg(n + 1).arg(read.pageCount())))
            << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("Article"))) << "the heading row repeats on page " << n;
        // A4 is about 595.28 x 841.89 points, which toSize() rounds to 595 x 842.
        EXPECT_EQ(read.pageSizes[n].toSize(), QSize(595, 842));
    }
    EXPECT_TRUE(read.text().contains(QStringLiteral("Produit")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Services coiffure (salon)")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("12.50 USD")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Awa Kabila")));

    QDir().mkpath(shots());
    for (int n = 0; n < read.pageCount(); ++n)
        renderPdfPage(pdf, n, 1.5).save(shots() + QStringLiteral("/rapport_ventes_page%1.png").arg(n + 1));
}

TEST_F(RapportTest, ReportWriterLandscapeAndEmptyTable) {
    const PdfTheme theme = runTask(PdfFonts::theme());
    ReportWriter report(theme, ReportOrientation::Landscape);
    report.standardHeader(Json::object(), QStringLiteral("RAPPORT DE STOCK"), QStringLiteral("Au 07/03/2025"));
    report.setFooter(reportGeneratedText());
    ReportTable empty;
    empty.columns = {{QStringLiteral("Produit"), 3}, {QStringLiteral("Stock"), 1, Qt::AlignRight}};
    // A table without rows still prints its headings, and the empty company object makes the
    // header fall back on "KESORU".
    report.table(empty);
    const ReadPdf read = readPdf(report.render());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    EXPECT_EQ(read.pageSizes[0].toSize(), QSize(842, 595));
    EXPECT_TRUE(read.text().contains(QStringLiteral("KESORU")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Produit")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Généré le 07/03/2025 - page 1/1")));
}

} // namespace
