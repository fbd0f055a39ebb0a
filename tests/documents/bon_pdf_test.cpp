/*
 * Prints cash vouchers through a fake print service and reads the captured PDF back to check its
 * text, page count and paper size. The tests call printed(), which runs the printing task to its
 * end and hands over the bytes the fake received; readPdf() or renderPdfPage() then turns them
 * into text or pixels. The fixture installs the fake before a test and removes it afterwards, and
 * paper set through share has to be chosen before printed() is called.
 */
#include "documents/bon_pdf.h"

#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class BonPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakePrintShare>();
        // The raw pointer has to be taken before the move, since fake is empty afterwards. Tests
        // use it to set the dialog's paper and to read the recorded calls.
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
    }
    void TearDown() override { PrintShareService::setInstance(nullptr); }

    QByteArray printed(QList<BonPdfChamp> fields, Json company, BonPdfOptions options = {}) {
        runTask(BonPdf::print(QStringLiteral("Jean"), fields, company, DateTime::local(2025, 3, 7, 22, 45),
                              QStringLiteral("15000 FC"), QStringLiteral("Montant"), QStringLiteral("BS-0007"),
                              QStringLiteral("Signature Bénéficiaire"), QStringLiteral("BON DE SORTIE"), options));
        // EXPECT lets the function go on after a missing print call, so the return below guards
        // last() against an empty list and gives back no bytes instead.
        EXPECT_EQ(share->of(QStringLiteral("print")).size(), 1);
        return share->calls.isEmpty() ? QByteArray() : share->calls.last().pdf;
    }

    FakePrintShare* share = nullptr;
};

TEST_F(BonPdfTest, VoucherPage) {
    QList<BonPdfChamp> fields{{QStringLiteral("Motif"), QStringLiteral("Achat œufs – frais")},
                              {QStringLiteral("Bénéficiaire"), QStringLiteral("Marie")}};
    BonPdfOptions options;
    options.legalInfoLines = QStringList{"RCCM: R1", "N° Impôt: T9"};
    const ReadPdf pdf =
        readPdf(printed(fields, {{"company_name", "Boulangerie Élite"}, {"address", "Av. 1"}, {"phone", ""}}, options));
    ASSERT_TRUE(pdf.ok);
    ASSERT_EQ(pdf.pageCount(), 1);
    const QString text = pdf.text();
    for (const char* expected : {"Boulangerie Élite", "Av. 1", "RCCM: R1 | N° Impôt: T9", "BON DE SORTIE", "N°: BS-0007",
                                 "Date: 2025-03-07", "Motif: Achat oeufs - frais", "Bénéficiaire: Marie", "Montant",
                                 "15000 FC", "Signature Bénéficiaire", "Signature Caissier"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("22:45"))) << "the date is printed without its time";
    // The cashier comes last, after the caller's fields; the caller's list is left as it was.
    EXPECT_GT(text.indexOf(QStringLiteral("Caissier(ère): Jean")), text.indexOf(QStringLiteral("Bénéficiaire: Marie")));
    EXPECT_EQ(fields.size(), 2);
    // The dialog's paper decides the page.
    EXPECT_NEAR(pdf.pageSizes[0].width(), 595, 0.5);
}

TEST_F(BonPdfTest, FallbacksAndSanitisedValuesOnly) {
    // The label keeps its œ while the value turns into OEuvre, so only the value goes through the
    // substitution. The empty company object has no name, and KESORU is printed in its place.
    const ReadPdf pdf = readPdf(printed({{QStringLiteral("Cœur"), QStringLiteral("Œuvre")}}, Json::object()));
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("KESORU")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cœur: OEuvre"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Caissier(ère): Jean")));
}

TEST_F(BonPdfTest, DialogPaperAndOnePageWhateverTheLength) {
    share->dialogPage = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                    QPageLayout::Point);
    QList<BonPdfChamp> many;
    for (int i = 0; i < 80; ++i) many.append({QStringLiteral("Ligne %1").arg(i), QStringLiteral("valeur")});
    // Eighty fields and the cashier make 81 lines. Letter paper is 792 points high and the margins
    // leave 752, about 9 points a line before heading, amount and signatures are counted, so the
    // content has to shrink to stay on one page.
    const QByteArray bytes = printed(many, {{"company_name", "X"}});
    savePdf(bytes, QStringLiteral("bon_long.pdf"));
    const ReadPdf pdf = readPdf(bytes);
    ASSERT_EQ(pdf.pageCount(), 1);
    EXPECT_NEAR(pdf.pageSizes[0].width(), 612, 0.5);
    EXPECT_NEAR(pdf.pageSizes[0].height(), 792, 0.5);
    // Scaled down, the reader may break the words apart: compare without white space.
    EXPECT_TRUE(pdf.text().remove(QRegularExpression(QStringLiteral("\\s"))).contains(QStringLiteral("SignatureCaissier")));
}

TEST_F(BonPdfTest, RenderedPageForInspection) {
    QImage logo(80, 80, QImage::Format_RGB32);
    logo.fill(QColor(0xF5, 0x7C, 0x00));
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save needs an open, writable device. The buffer writes straight into png, which
    // holds the encoded logo once save returns.
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    const QByteArray pdf = printed({{QStringLiteral("Motif"), QStringLiteral("Achat de farine et de levure")}},
                                   {{"company_name", "Boulangerie Élite"}, {"address", "12 av. de la Paix"}, {"phone", "+243 81"}},
                                   BonPdfOptions{QStringList{"RCCM: R1"}, png, nullptr});
    savePdf(pdf, QStringLiteral("bon.pdf"));
    const QImage page = renderPdfPage(pdf, 0, 1.5);
    ASSERT_FALSE(page.isNull());
    // savePdf() is called with empty bytes for the file name it returns, and the image is then
    // saved under that name.
    page.save(savePdf({}, QStringLiteral("bon.png")));
}

} // namespace
