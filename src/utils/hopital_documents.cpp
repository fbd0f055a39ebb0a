/*
 * Builds the patient invoice as an A4 PDF and the payment receipt as printer bytes, and offers its
 * PDF header and table to other documents. The PDF path adds blocks to one PdfFlow in reading
 * order and turns them into pages at the very end. The ticket path passes one Generator through
 * the header and the body; since the Generator remembers the last style it sent, the pieces must
 * be joined in the order they were made. Both paths take the balance from hopital::reste.
 */
#include "utils/hopital_documents.h"

#include "utils/escpos.h"
#include "utils/file_name_part.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "viewmodels/hopital_facturation.h"
#include "viewmodels/hopital_frame.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace kesoru {

namespace {

constexpr qreal kInvoiceMargin = 32;
constexpr qreal kPad = 3; // inside a table cell

// The 'f' format keeps large amounts out of exponent notation; the caller adds the currency.
QString deux(double v) { return QString::number(v, 'f', 2); }

} // namespace

// The rows come out in display order: five when the insurance pays nothing, six otherwise. Tone
// and weight travel as data, so the function needs no drawing code.
std::vector<LigneResume> resumeFacture(const FacturePatient& f) {
    const QString& d = f.devise;
    const double reste = hopital::reste(f);
    std::vector<LigneResume> out;
    out.push_back({QStringLiteral("Total"), hopital::montant(f.montantTotal, d)});
    if (f.montantAssurance > 0)
        out.push_back({QStringLiteral("Pris en charge assurance"), hopital::montant(f.montantAssurance, d)});
    out.push_back({QStringLiteral("À charge du patient"), hopital::montant(f.montantPatient, d), true});
    out.push_back({QStringLiteral("Payé"), hopital::montant(f.montantPaye, d)});
    // Amounts are doubles, so a leftover under a cent counts as settled: 0.004 gives Vert, 0.01
    // gives Rouge. A negative balance gives Vert too.
    out.push_back({QStringLiteral("Reste à payer"), hopital::montant(reste, d), true,
                   reste > 0.009 ? LigneResume::Ton::Rouge : LigneResume::Ton::Vert});
    out.push_back({QStringLiteral("Statut"), hopital::statutFacture(f.statut).label});
    return out;
}

QString nomFichierFacture(const FacturePatient& f) {
    return QStringLiteral("facture_") + fileNamePart(f.numeroAffiche()) + QStringLiteral(".pdf");
}

void hopitalPdfHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header, bool telephone) {
    if (header.logo) {
        const QImage logo = QImage::fromData(*header.logo);
        // Bytes that do not decode give a null image, and the header then simply starts with the
        // name.
        if (!logo.isNull()) flow.image(logo, 50, 6);
    }
    flow.text(sanitizeForPdfText(header.name()), theme.bold(18), Qt::AlignHCenter);
    if (const auto address = header.field("address"))
        flow.text(sanitizeForPdfText(*address), theme.base(10), Qt::AlignHCenter);
    if (telephone)
        if (const auto phone = header.field("phone"))
            flow.text(QStringLiteral("Tel: ") + sanitizeForPdfText(*phone), theme.base(10), Qt::AlignHCenter);
    if (header.hasLegalInfo()) flow.text(sanitizeForPdfText(header.legalLine()), theme.base(8), Qt::AlignHCenter);
}

// Weights are relative shares: on a width of 400, {3, 1} gives columns of 300 and 100. Their sum
// must be above zero, as it is the divisor.
void hopitalPdfTable(PdfFlow& flow, const PdfTheme& theme, const std::vector<qreal>& weights, const QStringList& heading,
                     const std::vector<QStringList>& rows) {
    const qreal sum = std::accumulate(weights.begin(), weights.end(), qreal(0));
    std::vector<qreal> widths;
    for (qreal w : weights) widths.push_back(flow.width() * w / sum);
    const auto addRow = [&](const QStringList& cells, const QFont& font) {
        // The tallest wrapped cell sets the row's height, and starting from one line keeps a row
        // of empty cells visible. Text is measured at the column width less both paddings, the
        // same width it is drawn in below; if the two differed, text could overrun its cell.
        qreal h = flow.lineHeight(font);
        for (size_t i = 0; i < widths.size() && int(i) < cells.size(); ++i)
            h = std::max(h, flow.wrappedHeight(cells[int(i)], font, widths[i] - 2 * kPad));
        // The closure holds copies of the cells, font and widths, so drawing does not depend on
        // addRow's locals still being there.
        flow.block(h + 2 * kPad, [cells, font, widths](QPainter& p, const QRectF& box) {
            qreal x = box.left();
            for (size_t i = 0; i < widths.size(); ++i) {
                const QRectF cell(x, box.top(), widths[i], box.height());
                p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 0.5));
                p.drawRect(cell);
                // A row shorter than the widths still gets its empty bordered cells; cells beyond
                // the last width are not drawn.
                if (int(i) < cells.size())
                    PdfFlow::drawWrapped(p, cell.adjusted(kPad, kPad, -kPad, -kPad), cells[int(i)], font, Qt::AlignLeft,
                                         Qt::black);
                x += widths[i];
            }
        });
    };
    addRow(heading, theme.bold(9));
    for (const QStringList& r : rows) addRow(r, theme.base(9));
}

// The document is taken by value so that it lives in the coroutine's frame: `f` below refers into
// it and stays valid across the wait for the fonts.
QCoro::Task<QByteArray> buildFacturePdfBytes(DocumentFacture doc) {
    const PdfTheme theme = co_await PdfFonts::theme();
    PdfCanvas canvas;
    // The content width leaves out both side margins, so renderPaged at the end must get the same
    // kInvoiceMargin.
    PdfFlow flow(canvas, kA4Points.width() - 2 * kInvoiceMargin);
    const FacturePatient& f = doc.facture;
    hopitalPdfHeader(flow, theme, doc.entete, false);
    flow.text(QStringLiteral("FACTURE PATIENT"), theme.bold(14), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    hopital::pdfKv(flow, theme, QStringLiteral("N° facture"), f.numeroAffiche());
    hopital::pdfKv(flow, theme, QStringLiteral("Patient"), sanitizeForPdfText(doc.patient.fullName()));
    // The file number and the insurer are optional: a missing or empty one drops its whole line
    // rather than leaving a label without a value.
    if (doc.patient.numeroDossier && !doc.patient.numeroDossier->isEmpty())
        hopital::pdfKv(flow, theme, QStringLiteral("N° dossier"), *doc.patient.numeroDossier);
    hopital::pdfKv(flow, theme, QStringLiteral("Date"), f.dateFacture);
    if (f.assureur && !f.assureur->isEmpty())
        hopital::pdfKv(flow, theme, QStringLiteral("Assureur"), sanitizeForPdfText(*f.assureur));
    flow.rule();
    flow.gap(6);
    std::vector<QStringList> lignes;
    for (const FactureLigne& l : doc.lignes) lignes.push_back({sanitizeForPdfText(l.libelle), hopital::montant(l.montant, f.devise)});
    hopitalPdfTable(flow, theme, {3, 1}, {QStringLiteral("Libellé"), QStringLiteral("Montant")}, lignes);
    flow.gap(8);
    for (const LigneResume& r : resumeFacture(f)) hopital::pdfKv(flow, theme, r.label, r.value);
    // An invoice without payments gets neither the heading nor an empty table.
    if (!doc.paiements.empty()) {
        flow.gap(16);
        flow.text(QStringLiteral("Historique des paiements"), theme.bold(11));
        flow.gap(4);
        std::vector<QStringList> paiements;
        for (const FacturePaiement& p : doc.paiements)
            paiements.push_back({p.datePaiement, hopital::libelleMode(p.modePaiement), hopital::montant(p.montant, f.devise)});
        hopitalPdfTable(flow, theme, {1, 1, 1}, {QStringLiteral("Date"), QStringLiteral("Mode"), QStringLiteral("Montant")},
                        paiements);
    }
    co_return flow.renderPaged(kA4Points, kInvoiceMargin);
}

// The caller's Generator is used rather than a new one, so that its record of the current style
// still matches the printer when the body follows.
QByteArray hopitalTicketHeader(escpos::Generator& g, const CompanyHeader& header) {
    using namespace escpos;
    const Style centred{Align::Center};
    QByteArray out;
    if (header.logo) {
        QImage image = QImage::fromData(*header.logo);
        // Both scalings keep the proportions and only shrink. Width goes first, and the height
        // step can then only narrow the image further: 260 x 260 becomes 130 x 130, then 90 x 90.
        if (!image.isNull() && image.width() > 130) image = image.scaledToWidth(130, Qt::SmoothTransformation);
        if (!image.isNull() && image.height() > 90) image = image.scaledToHeight(90, Qt::SmoothTransformation);
        if (!image.isNull()) out += g.image(image, Align::Center);
    }
    out += g.text(stripAccentsForThermal(header.name()), Style{Align::Center, true, true});
    if (const auto address = header.field("address")) out += g.text(stripAccentsForThermal(*address), centred);
    if (const auto phone = header.field("phone"))
        out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(*phone), centred);
    if (header.hasLegalInfo())
        for (const QString& line : header.legalLines()) out += g.text(stripAccentsForThermal(line), centred);
    return out;
}

QByteArray buildPaiementTicketBytes(const FacturePaiement& paiement, const FacturePatient& facture, const Patient& patient,
                                    const CompanyHeader& entete, const std::optional<QString>& caissier) {
    using namespace escpos;
    Generator g;
    const Style left{};
    // The code table must go out first, as it applies only to the text that follows it.
    QByteArray out = g.setGlobalCodeTable();
    out += hopitalTicketHeader(g, entete);
    out += g.hr();
    out += g.text(QStringLiteral("RECU DE PAIEMENT - FACTURE PATIENT"), Style{Align::Center, true});
    out += g.hr();
    out += g.text(QStringLiteral("Facture: ") + facture.numeroAffiche(), left);
    out += g.text(QStringLiteral("Patient: ") + stripAccentsForThermal(patient.fullName()), left);
    out += g.text(QStringLiteral("Date: ") + paiement.datePaiement, left);
    out += g.hr();
    // The two halves, 6 + 6, fill the 12-unit grid, which puts the label at the left edge and the
    // amount at the right on the same line.
    out += g.row({{QStringLiteral("Montant paye"), 6, left},
                  {deux(paiement.montant) + QLatin1Char(' ') + facture.devise, 6, Style{Align::Right, true}}});
    // The label keeps its accent: the printer's code table has it.
    out += g.text(QStringLiteral("Mode: ") + hopital::libelleMode(paiement.modePaiement), left);
    // The balance is read from the invoice as passed and this payment is not subtracted here, so
    // `facture` must already count it if the ticket is to show what remains afterwards.
    out += g.row({{QStringLiteral("Reste a payer"), 6, left},
                  {deux(hopital::reste(facture)) + QLatin1Char(' ') + facture.devise, 6, Style{Align::Right}}});
    out += g.hr();
    if (caissier && !caissier->isEmpty()) out += g.text(QStringLiteral("Caissier: ") + stripAccentsForThermal(*caissier), left);
    // These two lines come on top of the five that cut() feeds itself.
    out += g.feed(2);
    out += g.cut();
    return out;
}

} // namespace kesoru
