/*
 * Compares reports laid out on a worker thread with the same reports laid out directly on the
 * test's own thread, and checks how failures reach the code that waits. A layout is a function
 * from a theme to PDF bytes: layOutOnWorker runs it elsewhere and runTask waits for the result.
 * The fonts are state shared through PdfFonts, so the test that breaks them has to restore them
 * before it ends.
 */
#include "utils/document_layout.h"

#include "documents/cash_report_pdf.h"
#include "documents/tax_reports.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "viewmodels/cash_report.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kesoru::test {
namespace {

// QPdfWriter stamps each file with the second it was written and a fresh document id: both are
// blanked, at the same length, so the rest of the bytes (and their offsets) compare as they are.
QByteArray withoutStamps(QByteArray pdf) {
    // The text is Latin-1, where one byte is one character, so the conversion there and back loses
    // nothing and positions in the text are byte offsets.
    for (const char* pattern : {R"(/CreationDate \([^)]*\))", R"(/ID \[<[0-9a-fA-F]*> <[0-9a-fA-F]*>\])"}) {
        const QRegularExpression stamp(QString::fromLatin1(pattern));
        QString text = QString::fromLatin1(pdf);
        // The replacement is as long as the match, so the positions of later matches stay right
        // while the text is being changed.
        for (const QRegularExpressionMatch& m : stamp.globalMatch(text))
            text.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), QLatin1Char('x')));
        pdf = text.toLatin1();
    }
    return pdf;
}

TaxPaymentLine taxLine(int n) {
    TaxPaymentLine l;
    l.numeroRecu = QStringLiteral("R-%1").arg(n);
    l.contribuableNomCache = QStringLiteral("Mukendi %1").arg(n);
    // The remainders mix the lines: odd numbers get one tax type and even ones the other, and
    // every third line is in dollars.
    l.taxTypeNomCache = n % 2 ? QStringLiteral("Taxe marché") : QStringLiteral("Patente");
    l.montant = 1500 + n;
    l.devise = n % 3 ? QStringLiteral("CDF") : QStringLiteral("USD");
    l.statut = QStringLiteral("actif");
    return l;
}

CashReportDocument cashDocument(int rows) {
    std::vector<cash_report::CashTransaction> moves;
    // The minutes start again after 60 rows, so a long report also holds moves with equal times.
    // Every fourth move is in dollars, which gives both ledgers rows.
    for (int i = 0; i < rows; ++i)
        moves.push_back({DateTime::local(2025, 3, 5, 8, i % 60), QStringLiteral("Client %1").arg(i), QStringLiteral("Riz x%1").arg(i + 1),
                         i % 3 != 0, 1000.0 + i, i % 4 ? QStringLiteral("FC") : QStringLiteral("USD"), QStringLiteral("cash")});
    CashReportDocument doc;
    doc.from = doc.to = doc.generatedOn = QDate(2025, 3, 5);
    doc.ledgerFc = cash_report::buildLedgerRows(moves, false);
    doc.ledgerUsd = cash_report::buildLedgerRows(moves, true);
    // These are fixed figures and not the sums of the rows. The test compares two layouts of one
    // document, so they only have to be the same in both.
    doc.totals = {150000, 12.5, 40000, 0, 110000, 12.5};
    return doc;
}

struct Case {
    const char* name;
    std::function<QByteArray(const PdfTheme&)> layout;
};

// A report laid out on the worker is the one the user-interface thread makes: same bytes, same
// text, same pages, and it was not made on the user-interface thread.
TEST(DocumentLayoutOnWorker, GivesTheBytesTheInterfaceThreadGives) {
    std::vector<TaxPaymentLine> lines;
    for (int i = 1; i <= 400; ++i) lines.push_back(taxLine(i)); // several pages
    const std::optional<Json> company = Json{{"company_name", "Mairie de Lemba"}};
    const std::vector<Case> cases = {
        {"tax report", [lines, company](const PdfTheme& t) { return rapportTaxesPdf(lines, company, QDate(2025, 5, 31), QDate(2025, 6, 30), t); }},
        {"tax report, no line", [company](const PdfTheme& t) { return rapportTaxesPdf({}, company, QDate(2025, 6, 1), QDate(2025, 6, 1), t); }},
        {"cash report", [](const PdfTheme& t) { return buildCashReportPdf(cashDocument(300), t); }},
    };
    // The direct layout needs a theme of its own; the worker's layout is handed one by
    // layOutOnWorker.
    const PdfTheme theme = runTask(PdfFonts::theme());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray here = c.layout(theme);
        // Written on the worker and read here, hence atomic.
        std::atomic<bool> offThread = false;
        const QByteArray there = runTask(layOutOnWorker([&c, &offThread](const PdfTheme& t) {
            offThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            return c.layout(t);
        }));
        EXPECT_TRUE(offThread);
        // Two empty results would compare as equal, so the case stops here if there is nothing to
        // compare.
        ASSERT_FALSE(here.isEmpty());
        EXPECT_EQ(withoutStamps(there), withoutStamps(here));
        const ReadPdf a = readPdf(here);
        const ReadPdf b = readPdf(there);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(b.pageTexts, a.pageTexts);
        for (int page = 0; page < a.pageCount(); ++page)
            EXPECT_EQ(renderPdfPage(there, page, 1.0), renderPdfPage(here, page, 1.0)) << "page " << page;
    }
}

TEST(DocumentLayoutOnWorker, ALayoutsFailureIsThrownWhereItIsAwaited) {
    try {
        // The exception is thrown on the worker and must arrive here with its type and its
        // message, accent included.
        runTask(layOutOnWorker([](const PdfTheme&) -> QByteArray { throw std::runtime_error("page trop étroite"); }));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "page trop étroite");
    }
}

// Without its fonts nothing goes to the worker: the font's failure, as on the interface thread.
TEST(DocumentLayoutOnWorker, MissingFontsFailBeforeTheLayout) {
    // A theme already cached by an earlier test would hide the missing folder, so the cache is
    // cleared first.
    PdfFonts::resetCache();
    PdfFonts::setAssetFolder(QStringLiteral("/nonexistent"));
    bool laid = false;
    EXPECT_THROW(runTask(layOutOnWorker([&laid](const PdfTheme&) {
                     laid = true;
                     return QByteArray("x");
                 })),
                 std::runtime_error);
    // The flag shows that the error came from loading the fonts and that the layout was never
    // called.
    EXPECT_FALSE(laid);
    // The folder and the cache are shared by the whole process: without these two lines later
    // tests would look for fonts in the missing folder. The EXPECT checks above do not leave the
    // test when they fail, so this point is still reached.
    PdfFonts::setAssetFolder(QStringLiteral(":/assets/fonts"));
    PdfFonts::resetCache();
}

} // namespace
} // namespace kesoru::test
