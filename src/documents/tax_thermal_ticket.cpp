/*
 * Lays out the A4 receipt of one tax payment and returns it as PDF bytes. Blocks are stacked from
 * top to bottom in a PdfFlow: logo, company, label and value rows, amount, then a QR code holding
 * the verification address when the receipt has a token. Pages are rendered once, after the last
 * block is added. taxRecuPdf takes a receipt already filled in, while buildTaxRecuPdfBytes has a
 * provisional one, without a code, laid out through layOutOnWorker. The amount text is shared with
 * the tax reports.
 */
#include "documents/tax_thermal_ticket.h"

#include "core/app_config.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <QImage>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace kesoru {

namespace {

constexpr qreal kMarge = 20 * kPointsPerMm;
constexpr qreal kLabelWidth = 100;
constexpr qreal kRowSize = 11;
constexpr qreal kQrSide = 70;

const QString kVerifyText = QStringLiteral(
    "Scannez ce code pour vérifier l'authenticité de ce reçu (contribuable, taxe, montant, date, agent, statut).");

// Sets a regular label beside a bold value that wraps in the width left after the label column, so
// a long value makes the row taller.
void row(PdfFlow& flow, const PdfTheme& theme, const QString& label, const QString& value) {
    const QFont regular = theme.base(kRowSize);
    const QFont bold = theme.bold(kRowSize);
    const qreal valueWidth = flow.width() - kLabelWidth;
    // The height is measured before the block is added, with the same font and width used to draw.
    // The lineHeight minimum keeps room for the label when the value is empty.
    const qreal h = std::max(flow.lineHeight(regular), flow.wrappedHeight(value, bold, valueWidth));
    // The 4 extra points separate this row from the next. Capturing by value gives the closure its
    // own fonts and texts, independent of this call's locals.
    flow.block(h + 4, [=](QPainter& p, const QRectF& box) {
        PdfFlow::drawWrapped(p, QRectF(box.left(), box.top(), kLabelWidth, h), label, regular, Qt::AlignLeft, Qt::black);
        PdfFlow::drawWrapped(p, QRectF(box.left() + kLabelWidth, box.top(), valueWidth, h), value, bold, Qt::AlignLeft,
                             Qt::black);
    });
}

} // namespace

// The code must be exactly "USD" to get decimals: 20 gives "20.00 USD", and 15000 CDF gives "15000
// CDF".
QString texteMontantTaxe(double montant, const QString& devise) {
    return money::fixe(montant, devise == QLatin1String("USD") ? 2 : 0) + QLatin1Char(' ') + devise;
}

// Returns false, with nothing drawn, when the text cannot be encoded, for example because it is
// too long for a QR code.
bool drawQrCode(QPainter& painter, const QRectF& box, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits at error correction level M.
    // The result is allocated by the library, so QRcode_free has to release it, here on every
    // return path.
    std::unique_ptr<QRcode, void (*)(QRcode*)> qr(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!qr || qr->width <= 0) return false;
    const int n = qr->width;
    // The symbol fits the shorter side and starts at the top left corner of the box: 25 modules in
    // a 70-point square are 2.8 points each.
    const qreal module = std::min(box.width(), box.height()) / n;
    painter.save();
    // An outline would make the dark modules spill into their neighbours, so they are filled
    // without a pen. The surrounding save and restore give the caller its own pen and brush back.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The data holds one byte per module, row after row. Its lowest bit means dark; the other bits
    // are flags about the module's role and must be masked out.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (qr->data[y * n + x] & 1)
                painter.drawRect(QRectF(box.left() + x * module, box.top() + y * module, module, module));
    painter.restore();
    return true;
}

QByteArray taxRecuPdf(const TaxRecu& recu, const PdfTheme& theme) {
    PdfCanvas canvas;
    // The width leaves out both side margins and must agree with the margin given to renderPaged
    // at the end.
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMarge);
    // Bytes that do not decode as an image give a null QImage, and the receipt goes on without a
    // logo.
    if (recu.logo) {
        const QImage logo = QImage::fromData(*recu.logo);
        if (!logo.isNull()) flow.image(logo, 60, 6);
    }
    const QString name = recu.company ? sanitizeForPdfText(mapText(*recu.company, "company_name")) : QString();
    flow.text(name.isEmpty() ? QStringLiteral("KESORU") : name, theme.bold(20));
    flow.text(QStringLiteral("Reçu de paiement de taxe"), theme.base(12));
    flow.gap(16);
    row(flow, theme, QStringLiteral("N° reçu"), recu.numero);
    row(flow, theme, QStringLiteral("Contribuable"), sanitizeForPdfText(recu.contribuable));
    row(flow, theme, QStringLiteral("Taxe"), sanitizeForPdfText(recu.taxe));
    if (recu.reference && !recu.reference->isEmpty())
        row(flow, theme, QStringLiteral("Référence"), sanitizeForPdfText(recu.reference));
    row(flow, theme, QStringLiteral("Date"), recu.date);
    // An absent agent gets no row. An empty one gets a row when agentMemeVide is set, and is left
    // out otherwise.
    if (recu.agent && (recu.agentMemeVide || !recu.agent->isEmpty()))
        row(flow, theme, QStringLiteral("Agent"), sanitizeForPdfText(recu.agent));
    flow.gap(16);
    flow.text(texteMontantTaxe(recu.montant, recu.devise), theme.bold(18));
    if (!recu.qrToken.isEmpty()) {
        flow.gap(20);
        const QString url = buildTaxRecuVerifyUrl(recu.qrToken);
        const QFont small = theme.base(8);
        const qreal textWidth = flow.width() - kQrSide - 10;
        // The block is as tall as the larger of the code and the wrapped text beside it, so
        // neither runs into what follows. The text's width leaves the code's 70 points and a
        // 10-point gap.
        flow.block(std::max(kQrSide, flow.wrappedHeight(kVerifyText, small, textWidth)),
                   [=](QPainter& p, const QRectF& box) {
                       PdfFlow::drawWrapped(p, QRectF(box.left(), box.top(), textWidth, box.height()), kVerifyText, small,
                                            Qt::AlignLeft, Qt::black);
                       drawQrCode(p, QRectF(box.right() - kQrSide, box.top(), kQrSide, kQrSide), url);
                   });
    }
    return flow.renderPaged(kA4Points, kMarge);
}

namespace {

// The parameters must keep the order in which buildTaxRecuPdfBytes passes them: several neighbours
// share a type, so a swap would still compile.
QByteArray miseEnPageTaxRecuPdfBytes(const PdfTheme& theme, std::optional<QString> agent, std::optional<QString> reference,
                                     std::optional<Json> company, QString contribuable, QString date, QString devise,
                                     double montant, std::optional<QByteArray> logo, QString numero, QString taxe) {
    // A number "12" is printed as "12 (provisoire)", and the empty token makes taxRecuPdf leave
    // out the code and its text. Designated initializers have to follow the order of the fields in
    // TaxRecu.
    TaxRecu recu{.agent = std::move(agent),
                 .reference = std::move(reference),
                 .company = std::move(company),
                 .contribuable = std::move(contribuable),
                 .date = std::move(date),
                 .devise = std::move(devise),
                 .montant = montant,
                 .logo = std::move(logo),
                 .numero = numero + QStringLiteral(" (provisoire)"),
                 .taxe = std::move(taxe),
                 .agentMemeVide = false,
                 .qrToken = QString()};
    return taxRecuPdf(recu, theme);
}

} // namespace

QCoro::Task<QByteArray> buildTaxRecuPdfBytes(std::optional<QString> agent, std::optional<QString> reference,
                                             std::optional<Json> company, QString contribuable, QString date,
                                             QString devise, double montant, std::optional<QByteArray> logo,
                                             QString numero, QString taxe) {
    return layOutOnWorker(&miseEnPageTaxRecuPdfBytes, std::move(agent), std::move(reference), std::move(company),
                          std::move(contribuable), std::move(date), std::move(devise), montant, std::move(logo),
                          std::move(numero), std::move(taxe));
}

// The path is joined on directly, so the base URL has to end with a slash.
QString buildTaxRecuVerifyUrl(const QString& token) {
    return AppConfig::serverBaseUrl() + QStringLiteral("collecte_taxes/verifier_recu.php?qr=") + token;
}

} // namespace kesoru
