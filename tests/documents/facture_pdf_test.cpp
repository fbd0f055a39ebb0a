/*
 * Checks the sales invoice from its amounts up to its rendered pages. The first tests call the
 * conversion, label and fallback functions directly; the others build a PDF through build(),
 * usually from a changed copy of sampleFacture(), and read back its text and page sizes. The three
 * formats are an A4 page and two roll widths, and a page layout passed in overrides the size of
 * the format.
 */
#include "documents/facture_pdf.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>

#include <gtest/gtest.h>

#include <cmath>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The amounts agree with one another: lines of 18000 + 12000 make 30000, less 2000 discount leaves
// 28000, and 30000 paid gives 2000 change. Changing one of them in a test does not update the
// rest. The second line has no product name and prints as "Produit".
FactureData sampleFacture(const QString& currency = QStringLiteral("CDF")) {
    FactureData d;
    d.vente.id = 1;
    d.vente.numeroVente = QStringLiteral("VENTE20250307-0001");
    d.vente.dateVente = DateTime::local(2025, 3, 7, 9, 5);
    d.vente.totalHt = 30000;
    d.vente.remiseMontant = 2000;
    d.vente.totalApresRemise = 99999; // never printed: the row is recomputed
    d.vente.tva = 0;
    d.vente.totalTtc = 28000;
    d.vente.montantPaye = 30000;
    d.vente.monnaie = 2000;
    d.vente.paymentCurrency = currency;
    d.vente.paymentMethod = QStringLiteral("orange_money");
    d.lines = {VenteDetail{}, VenteDetail{}};
    d.lines[0].productName = QStringLiteral("Pain complet 🍞");
    d.lines[0].quantity = 1.5;
    d.lines[0].totalPrice = 18000;
    d.lines[1].productName = std::nullopt;
    d.lines[1].quantity = 2;
    d.lines[1].totalPrice = 12000;
    d.company = {{"company_name", "Boulangerie Élite"}, {"address", "12 av. de la Paix, Gombe"}, {"phone", "+243 81"},
                 {"rccm", "CD/KIN/R1"}, {"tax_number", "A0912"}, {"usd_rate", 2800.0}};
    d.client = {{"first_name", "Amélie"}, {"last_name", "Kabila"}};
    d.cashierName = QStringLiteral("Jean Mbala");
    return d;
}

// The print time is fixed at 10:00, an hour apart from the sale's 09:05, so the footer can be told
// from the sale date.
QByteArray build(const FactureData& d, FactureFormat f, std::optional<QPageLayout> page = std::nullopt) {
    return runTask(buildFacturePdfBytes(d, f, page, DateTime::local(2025, 3, 7, 10, 0)));
}

TEST(FactureAmounts, ConversionAndText) {
    struct Case {
        const char* currency;
        Json company;
        double amount;
        const char* text;
    };
    // A missing, zero, negative or non-numeric rate falls back to 2800, so 28000 still gives
    // $10.00; a valid rate of 2000 turns 25000 into $12.50. Francs ignore the rate and round to
    // whole units, 15000.5 going up to 15001. The currency code is case-sensitive: "usd" is
    // treated as francs.
    const Case cases[] = {
        {"USD", {{"usd_rate", 2800.0}}, 28000, "$10.00"},
        {"USD", Json::object(), 28000, "$10.00"},
        {"USD", {{"usd_rate", 0}}, 28000, "$10.00"},
        {"USD", {{"usd_rate", -5.0}}, 28000, "$10.00"},
        {"USD", {{"usd_rate", "abc"}}, 28000, "$10.00"},
        {"USD", {{"usd_rate", 2000}}, 25000, "$12.50"},
        // 406 / 2800 is 0.145 read a hair low: rounded as the payment dialog shows it.
        {"USD", {{"usd_rate", 2800.0}}, 406, "$0.15"},
        {"CDF", {{"usd_rate", 2000}}, 15000.4, "15000 FC"},
        {"FC", Json::object(), 15000.5, "15001 FC"},
        {"usd", Json::object(), 2800, "2800 FC"},
    };
    for (const Case& c : cases) {
        const QString currency = QString::fromLatin1(c.currency);
        EXPECT_EQ(factureFormatAmount(currency, factureConvert(currency, c.amount, c.company)), QString::fromUtf8(c.text))
            << c.currency << " " << c.company.dump();
    }
}

TEST(FactureAmounts, PaymentLabels) {
    // A code without a label, like "cheque", is returned unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"cash", "Espèces"}, {"card", "Carte"}, {"transfer", "Virement"}, {"mpesa", "M-Pesa"},
        {"orange_money", "Orange Money"}, {"airtel_money", "Airtel Money"}, {"afri_money", "Afri Money"},
        {"cheque", "cheque"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(paymentMethodLabel(QString::fromLatin1(code)), QString::fromUtf8(label));
}

TEST(FactureAmounts, ClientAndCompanyFallbacks) {
    FactureData d;
    EXPECT_EQ(d.clientName(), QStringLiteral("Anonyme"));
    // A blank first name and a null last name count as no name at all. With only a last name, the
    // result must carry no leading blank.
    d.client = {{"first_name", " "}, {"last_name", nullptr}};
    EXPECT_EQ(d.clientName(), QStringLiteral("Anonyme"));
    d.client = {{"last_name", "Kabila"}};
    EXPECT_EQ(d.clientName(), QStringLiteral("Kabila"));
    EXPECT_EQ(d.companyName(), QStringLiteral("KESORU"));
    EXPECT_EQ(d.footer(), QStringLiteral("Merci de votre visite"));
}

TEST(FacturePdf, UsdSaleShowsDollarsAtTheRate) {
    for (const Json& rate : {Json(2800.0), Json(), Json(0), Json(-1)}) {
        FactureData d = sampleFacture(QStringLiteral("USD"));
        // A null entry stands for a company row without the key, so it erases the rate instead of
        // storing a null.
        if (rate.is_null()) d.company.erase("usd_rate");
        else d.company["usd_rate"] = rate;
        const ReadPdf pdf = readPdf(build(d, FactureFormat::a4));
        ASSERT_TRUE(pdf.ok);
        EXPECT_TRUE(pdf.text().contains(QStringLiteral("Total TTC:"))) << pdf.text().toStdString();
        EXPECT_TRUE(pdf.text().contains(QStringLiteral("$10.00"))) << rate.dump();
    }
}

TEST(FacturePdf, ContentOfTheInvoice) {
    const ReadPdf pdf = readPdf(build(sampleFacture(), FactureFormat::a4));
    ASSERT_TRUE(pdf.ok);
    const QString text = pdf.text();
    // The row after discount is 30000 - 2000 = 28000, whatever totalApresRemise holds. The emoji
    // in the product name comes out as "?", and the rest of the name is kept.
    for (const char* expected : {"Boulangerie Élite", "FACTURE", "12 av. de la Paix, Gombe", "RCCM: CD/KIN/R1 | N° Impôt: A0912",
                                 "Tél:", "+243 81", "Agent:", "Jean Mbala", "Client(e):", "Amélie Kabila", "07/03/2025 09:05",
                                 "VENTE20250307-0001", "Orange Money", "ARTICLE", "QT", "TOTAL", "Pain complet ?", "Produit",
                                 "1.5", "18000 FC", "Total Hors Taxe:", "30000 FC", "Total Après Remise:", "28000 FC",
                                 "Monnaie:", "2000 FC", "Merci de votre visite", "07/03/2025 10:00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("99999")));
    // These rows depend on values the sample leaves at their defaults: no amount due, not
    // cancelled, no loyalty points.
    EXPECT_FALSE(text.contains(QStringLiteral("Reste à payer")));
    EXPECT_FALSE(text.contains(QStringLiteral("VENTE ANNULÉE")));
    EXPECT_FALSE(text.contains(QStringLiteral("Points fidélité")));
}

TEST(FacturePdf, ConditionalRows) {
    FactureData d = sampleFacture();
    d.vente.cancelled = true;
    // Zero change hides its row, while the amount due and the points set below bring in theirs.
    d.vente.monnaie = 0;
    d.vente.montantDu = 5000;
    d.vente.fidelitePointsEarned = 12;
    d.vente.fidelitePointsBalance = 40;
    const QString text = readPdf(build(d, FactureFormat::thermal80)).text();
    EXPECT_TRUE(text.contains(QStringLiteral("VENTE ANNULÉE")));
    EXPECT_FALSE(text.contains(QStringLiteral("Monnaie:")));
    EXPECT_TRUE(text.contains(QStringLiteral("Reste à payer:")));
    EXPECT_TRUE(text.contains(QStringLiteral("5000 FC")));
    EXPECT_TRUE(text.contains(QStringLiteral("Points fidélité gagnés:")));
    EXPECT_TRUE(text.contains(QStringLiteral("40 pts")));
}

TEST(FacturePdf, PageSizesPerFormat) {
    const ReadPdf a4 = readPdf(build(sampleFacture(), FactureFormat::a4));
    ASSERT_EQ(a4.pageCount(), 1);
    EXPECT_NEAR(a4.pageSizes[0].width(), 595, 0.5);
    EXPECT_NEAR(a4.pageSizes[0].height(), 842, 0.5);

    FactureData longer = sampleFacture();
    for (int i = 0; i < 20; ++i) longer.lines.push_back(longer.lines[0]);
    // Widths are in points, 72 to the inch: 58 / 25.4 * 72 = 164.41 and 80 / 25.4 * 72 = 226.77
    // for rolls of 58 and 80 mm.
    for (auto [format, width] : {std::pair{FactureFormat::thermal58, 164.41}, std::pair{FactureFormat::thermal80, 226.77}}) {
        const ReadPdf shortRoll = readPdf(build(sampleFacture(), format));
        const ReadPdf longRoll = readPdf(build(longer, format));
        ASSERT_EQ(shortRoll.pageCount(), 1);
        ASSERT_EQ(longRoll.pageCount(), 1);
        EXPECT_NEAR(shortRoll.pageSizes[0].width(), width, 0.01);
        EXPECT_NEAR(longRoll.pageSizes[0].width(), width, 0.01);
        // As tall as the content: twenty more lines make it longer, not a second page.
        EXPECT_GT(longRoll.pageSizes[0].height(), shortRoll.pageSizes[0].height() + 20 * 10);
        // The upper bound shows that a short receipt ends near its content and is not given the
        // height of an A4 page.
        EXPECT_LT(shortRoll.pageSizes[0].height(), 700);
        EXPECT_TRUE(longRoll.text().contains(QStringLiteral("07/03/2025 10:00"))) << "footer kept";
    }
}

// The " | " separator belongs to A4 only; on a roll its absence from the whole text proves that
// the two identifiers were split.
TEST(FacturePdf, LegalLinesJoinedOnA4OnePerLineOnRolls) {
    const QString joined = QStringLiteral("RCCM: CD/KIN/R1 | N° Impôt: A0912");
    EXPECT_TRUE(readPdf(build(sampleFacture(), FactureFormat::a4)).text().contains(joined));
    for (FactureFormat f : {FactureFormat::thermal58, FactureFormat::thermal80}) {
        const QString text = readPdf(build(sampleFacture(), f)).text();
        EXPECT_FALSE(text.contains(QStringLiteral(" | "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("RCCM: CD/KIN/R1")));
        EXPECT_TRUE(text.contains(QStringLiteral("N° Impôt: A0912")));
    }
}

TEST(FacturePdf, DialogPageReplacesTheFormatsPage) {
    // Letter measures 612 by 792 points. It is tried with A4 and with a roll because both must
    // give up their own size, including the roll's height that otherwise follows the content. The
    // roll may then need several pages, hence the lower bound on the count.
    const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
    for (FactureFormat f : {FactureFormat::a4, FactureFormat::thermal58}) {
        const ReadPdf pdf = readPdf(build(sampleFacture(), f, letter));
        ASSERT_GE(pdf.pageCount(), 1);
        EXPECT_NEAR(pdf.pageSizes[0].width(), 612, 0.5);
        EXPECT_NEAR(pdf.pageSizes[0].height(), 792, 0.5);
    }
}

TEST(FacturePdf, LongInvoiceFlowsOntoMorePages) {
    FactureData d = sampleFacture();
    // Makes 82 lines with the two of the sample, too many for one A4 page; the thanks line must
    // then close the last page.
    for (int i = 0; i < 80; ++i) d.lines.push_back(d.lines[0]);
    const ReadPdf pdf = readPdf(build(d, FactureFormat::a4));
    EXPECT_GE(pdf.pageCount(), 2);
    EXPECT_TRUE(pdf.pageTexts.last().contains(QStringLiteral("Merci de votre visite")));
}

TEST(FacturePdf, NoCompanyRow) {
    FactureData d = sampleFacture(QStringLiteral("USD"));
    // An empty object removes the name, footer, legal identifiers and rate together. The first two
    // and the rate have defaults, and the legal line disappears.
    d.company = Json::object();
    const QString text = readPdf(build(d, FactureFormat::thermal58)).text();
    EXPECT_TRUE(text.contains(QStringLiteral("KESORU")));
    EXPECT_TRUE(text.contains(QStringLiteral("Merci de votre visite")));
    EXPECT_TRUE(text.contains(QStringLiteral("$10.00")));
    EXPECT_FALSE(text.contains(QStringLiteral("RCCM")));
}

// Pages to look at: build/…/tests/documents/facture_*.png.
TEST(FacturePdf, RenderedPagesForInspection) {
    QImage logo(120, 60, QImage::Format_RGB32);
    logo.fill(QColor(0x13, 0x4E, 0x5B));
    QByteArray png;
    {
        // QBuffer writes into png through the pointer. The inner block destroys it before the
        // bytes are handed to the invoice.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
    }
    FactureData d = sampleFacture();
    d.logo = png;
    d.vente.cancelled = true;
    d.vente.montantDu = 1000;
    // Replaces the missing name of the second line with one long enough to show how the narrow
    // rolls handle it.
    d.lines[1].productName = QStringLiteral("Croissant au beurre extra-fin de la maison, grande taille");
    for (auto [format, name] : {std::pair{FactureFormat::a4, "a4"}, std::pair{FactureFormat::thermal58, "58"},
                                std::pair{FactureFormat::thermal80, "80"}}) {
        const QByteArray pdf = build(d, format);
        savePdf(pdf, QStringLiteral("facture_%1.pdf").arg(QLatin1String(name)));
        const QImage page = renderPdfPage(pdf, 0, 2.0);
        ASSERT_FALSE(page.isNull());
        // savePdf() is called with no bytes just for the path it returns, and the image is then
        // written there, next to the PDF.
        page.save(savePdf({}, QStringLiteral("facture_%1.png").arg(QLatin1String(name))));
    }
}

} // namespace
