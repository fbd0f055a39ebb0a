/*
 * Builds cash reports from made-up movements, reads the PDF back and checks texts, page size and
 * the header and footer on each page. document() turns the movements into one ledger per currency
 * with buildLedgerRows() and adds totals and an exchange rate; buildCashReportPdf() lays that out
 * with the fonts of the theme. A separate test drives ReportWriter directly and counts coloured
 * pixels, because a cell background cannot be found in the extracted text.
 */
#include "documents/cash_report_pdf.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/shots.h"
#include "utils/report_pdf.h"
#include "viewmodels/cash_report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QImage>

namespace kesoru::test {
namespace {

using cash_report::CashTransaction;

class CashReportPdfTest : public ::testing::Test {
protected:
    PdfTheme theme = runTask(PdfFonts::theme());

    static CashReportDocument document(int fcRows, double rate = 2800) {
        // The minute wraps with i % 60 so that long reports still get valid times; row 60 is again
        // at 08:00. Amounts and names keep rising with i, which keeps the rows distinct.
        std::vector<CashTransaction> moves;
        for (int i = 0; i < fcRows; ++i)
            moves.push_back({DateTime::local(2025, 3, 5, 8, i % 60), QStringLiteral("Client %1").arg(i),
                             QStringLiteral("Riz x%1").arg(i + 1), i % 3 != 0, 1000.0 + i, QStringLiteral("FC"),
                             QStringLiteral("cash")});
        CashReportDocument doc;
        doc.from = doc.to = doc.generatedOn = QDate(2025, 3, 5);
        doc.usdRate = rate;
        doc.ledgerFc = cash_report::buildLedgerRows(moves, false);
        // All movements are in FC, so the USD ledger built from the same list has no movement
        // rows.
        doc.ledgerUsd = cash_report::buildLedgerRows(moves, true);
        // The order is in, out and balance, each as FC then USD: 150000 - 40000 = 110000 and 12.5
        // - 0 = 12.5. These figures do not follow from the rows, whose amounts start at 1000, so
        // finding them in the PDF shows that the report prints the totals it is given.
        doc.totals = {150000, 12.5, 40000, 0, 110000, 12.5};
        return doc;
    }
};

TEST_F(CashReportPdfTest, A4LandscapeWithBothLedgersAndTheScreensTotals) {
    const QByteArray pdf = buildCashReportPdf(document(3), theme);
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    EXPECT_NEAR(read.pageSizes[0].width(), 841.89, 0.5);
    EXPECT_NEAR(read.pageSizes[0].height(), 595.28, 0.5);
    const QString text = read.text();
    for (const char* expected : {"RAPPORT DE CAISSE", "Période du 05/03/2025 au 05/03/2025",
                                 "Calculé sur ventes, livraisons, dépenses, réservations hôtel, loyers et échanges avec contre-valeur.",
                                 "Trésorerie FC", "Trésorerie USD", "Client/Bénéficiaire", "SOLDE INITIAL", "05/03/2025 08:01",
                                 "Espèces", "Entrées : 150000 FC + 12.50 USD", "Sorties : 40000 FC + 0.00 USD",
                                 "Solde final : 110000 FC / 12.50 USD", "Généré le 05/03/2025 - Taux 1 USD = 2800 FC"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The USD ledger holds only its opening row, printed with two decimals.
    EXPECT_TRUE(text.contains(QStringLiteral("0.00"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("page 1/1"))) << "the footer carries no page number";
    EXPECT_FALSE(text.contains(QStringLiteral("💰")));
    QDir().mkpath(shotsFolder(QStringLiteral("caisse")));
    renderPdfPage(pdf, 0, 1.5).save(shotsFolder(QStringLiteral("caisse")) + QStringLiteral("/rapport_caisse_page1.png"));
}

TEST_F(CashReportPdfTest, HeaderAndFooterOnEveryPage) {
    int rows = 40;
    ReadPdf read;
    // Enough rows for three pages, whatever the font metrics.
    while (rows < 400) {
        // The report grows by 20 rows until it first reaches three pages. A step must add less
        // than a page, or the count could jump from two to four and the assertion below would
        // fail. The limit of 400 ends the loop if pages never fill.
        read = readPdf(buildCashReportPdf(document(rows), theme));
        if (read.pageCount() >= 3) break;
        rows += 20;
    }
    ASSERT_EQ(read.pageCount(), 3);
    for (int n = 0; n < 3; ++n) {
        const QString page = read.pageTexts[n];
        EXPECT_TRUE(page.contains(QStringLiteral("RAPPORT DE CAISSE"))) << n;
        EXPECT_TRUE(page.contains(QStringLiteral("Période du 05/03/2025 au 05/03/2025"))) << n;
        EXPECT_TRUE(page.contains(QStringLiteral("Généré le 05/03/2025 - Taux 1 USD = 2800 FC"))) << n;
    }
    // The totals come after both ledgers, so they have to appear on the last page.
    EXPECT_TRUE(read.pageTexts[2].contains(QStringLiteral("Solde final : ")));
}

TEST_F(CashReportPdfTest, ARateOfZeroAndTextsThePdfFontsCannotDraw) {
    CashReportDocument doc = document(0, 0);
    // The texts cover two outcomes: the curly apostrophe and the long dash have plain equivalents
    // and become ' and -, while Ō has none and prints as a question mark.
    std::vector<CashTransaction> moves{{DateTime::local(2025, 3, 5, 9), QStringLiteral("Ōtani’s"),
                                        QStringLiteral("Vente — l’huile"), true, 1500, QStringLiteral("FC"), QStringLiteral("crypto")}};
    doc.ledgerFc = cash_report::buildLedgerRows(moves, false);
    const QString text = readPdf(buildCashReportPdf(doc, theme)).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Taux 1 USD = 0 FC")));
    EXPECT_TRUE(text.contains(QStringLiteral("Vente - l'huile")));
    EXPECT_TRUE(text.contains(QStringLiteral("?tani's")));
    EXPECT_TRUE(text.contains(QStringLiteral("crypto"))) << "an unknown mode prints its key";
    EXPECT_EQ(cashReportFileName(QDate(2025, 3, 5)), QStringLiteral("rapport_caisse_2025-03-05.pdf"));
}

// The row background of the report writer's cells.
TEST(ReportCellBackground, FillsOnlyTheCellsThatAskForIt) {
    const PdfTheme theme = runTask(PdfFonts::theme());
    // Draws a table with one row and two equal columns in which only the first cell gets the
    // colour. Converting to RGB32 makes each pixel opaque, so it can be compared directly with
    // QColor::rgb(), whose alpha is also 255.
    const auto render = [&](QColor background) {
        ReportWriter w(theme, ReportOrientation::Landscape);
        ReportTable t;
        t.columns = {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 1}};
        t.rows = {{QStringLiteral("x"), QStringLiteral("y")}};
        t.styles = {{ReportCellStyle{.background = background}, ReportCellStyle{}}};
        w.table(t);
        return renderPdfPage(w.render(), 0, 1.0).convertToFormat(QImage::Format_RGB32);
    };
    const auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        // Adding the comparison works because true counts as 1. The match is exact, so edge pixels
        // blended with white are left out.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
        return n;
    };
    const QColor green(0x00, 0xC8, 0x00);
    const QImage painted = render(green);
    const int filled = count(painted, green.rgb());
    EXPECT_GT(filled, 1000);
    // Only the first of the two equal cells: well under half the table's width.
    int columnsHit = 0;
    for (int x = 0; x < painted.width(); ++x)
        for (int y = 0; y < painted.height(); ++y)
            if (painted.pixel(x, y) == green.rgb()) {
                // Despite its name this keeps the rightmost x that holds a green pixel, not a
                // number of columns. One hit settles a column, hence the break.
                columnsHit = std::max(columnsHit, x);
                break;
            }
    EXPECT_LT(columnsHit, painted.width() / 2);
    // An invalid QColor means no background. This run also shows that the green counted above
    // comes from the cell style and not from the table itself.
    EXPECT_EQ(count(render(QColor()), green.rgb()), 0);
}

} // namespace
} // namespace kesoru::test
