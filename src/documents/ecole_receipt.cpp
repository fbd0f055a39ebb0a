/*
 * Produces two receipts for school fees: an ESC/POS ticket for a batch of payments just queued,
 * and an A4 page for a receipt of the history. For the ticket, _imprimerRecuBluetooth finds and
 * connects the saved printer, gathers the company and the cashier, has the bytes built, writes
 * them and disconnects. The ticket works out what remains from the figures as they stood before
 * the batch, whereas the page prints the paid and remaining figures already held in the Recu. Both
 * treat a remainder of 0.009 or less as settled.
 */
#include "documents/ecole_receipt.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/company_store.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/ticket_lines.h"

#include <algorithm>

namespace kesoru::ecole {

namespace {

// Gives an empty text for a missing row, a missing key or a value that is not a string, so callers
// test a single case. A phone number stored as a JSON number therefore reads as empty and its line
// is left out.
QString texte(const std::optional<Json>& row, const char* key) {
    if (!row || !row->contains(key) || !(*row)[key].is_string()) return {};
    return QString::fromStdString((*row)[key].get<std::string>());
}

} // namespace

// One list of rows in two styles. With `pdf` the labels carry no colon and a provisional number
// gets " (provisoire)" after it; without it each label ends in a colon and the number stands
// alone. The PDF layout compares some of these labels by their text, so renaming one here means
// changing it there too.
std::vector<LigneRecu> entete(const Recu& r, bool pdf) {
    std::vector<LigneRecu> out;
    const QString sep = pdf ? QString() : QStringLiteral(":");
    out.push_back({QStringLiteral("N° reçu") + sep, r.numero + (pdf && r.provisoire ? QStringLiteral(" (provisoire)") : QString())});
    out.push_back({QStringLiteral("Élève") + sep, r.eleve});
    if (r.classe && !r.classe->isEmpty()) out.push_back({QStringLiteral("Classe") + sep, *r.classe});
    if (r.caissier && !r.caissier->trimmed().isEmpty()) out.push_back({QStringLiteral("Caissier") + sep, *r.caissier});
    out.push_back({QStringLiteral("Date") + sep, r.date});
    out.push_back({pdf ? QStringLiteral("Mode de paiement") : QStringLiteral("Mode:"), libelleMode(r.mode)});
    return out;
}

QString montantLigne(const SchoolPaymentLine& l) { return texteMontant(l.montant, l.devise); }

// The time is passed in, so the same arguments give the same bytes. The code table command has to
// come first, before the text that depends on it.
QByteArray _buildRecuTicketBytes(const RecuPaiement& recu, const std::optional<Json>& company,
                                 const std::optional<QString>& caissier, const DateTime& now) {
    using escpos::Align;
    escpos::Generator g;
    QByteArray out = g.setGlobalCodeTable();
    const escpos::Style centre{.align = Align::Center};
    QString nom = stripAccentsForThermal(texte(company, "company_name"));
    // A missing company row and a blank name both end up here, so the ticket always has a heading.
    if (nom.trimmed().isEmpty()) nom = QStringLiteral("KESORU");
    out += g.text(nom, {.align = Align::Center, .bold = true, .doubleSize = true});
    const QString adresse = texte(company, "address");
    if (!adresse.trimmed().isEmpty()) out += g.text(stripAccentsForThermal(adresse), centre);
    const QString phone = texte(company, "phone");
    if (!phone.trimmed().isEmpty()) out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(phone), centre);
    out += g.hr();
    // This title is 34 characters long, more than the 32 columns of the paper, so it is broken
    // between words and each piece is printed as its own centred line.
    for (const QString& line : ticket::wrapWords(QStringLiteral("RECU DE PAIEMENT - FRAIS SCOLAIRES")))
        out += g.text(line, {.align = Align::Center, .bold = true});
    out += g.hr();
    out += g.text(QStringLiteral("N. recu (provisoire): ") + recu.localBatchId);
    out += g.text(QStringLiteral("Eleve: ") + stripAccentsForThermal(recu.eleve.fullName()));
    if (recu.eleve.matricule && !recu.eleve.matricule->trimmed().isEmpty())
        out += g.text(QStringLiteral("Matricule: ") + *recu.eleve.matricule);
    // Unlike the matricule and the cashier, the class line is printed even without a value: a
    // pupil with no class reads "Non inscrit".
    const QString classe = recu.eleve.classeActuelleNom.value_or(QString());
    out += g.text(QStringLiteral("Classe: ") + (classe.isEmpty() ? QStringLiteral("Non inscrit") : stripAccentsForThermal(classe)));
    if (caissier && !caissier->trimmed().isEmpty()) out += g.text(QStringLiteral("Caissier: ") + stripAccentsForThermal(*caissier));
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    out += g.text(QStringLiteral("Date: ") + two(now.day()) + QLatin1Char('/') + two(now.month()) + QLatin1Char('/') +
                  QString::number(now.year()) + QLatin1Char(' ') + two(now.hour()) + QLatin1Char(':') + two(now.minute()));
    out += g.hr();

    const escpos::Style gras{.bold = true};
    std::vector<QString> devises; // in the order of their first row
    // A hash map has no order of its own, so `devises` beside it fixes the order in which the
    // totals print.
    std::unordered_map<QString, double> paye;
    for (size_t i = 0; i < recu.rows.size(); ++i) {
        const PendingSchoolPayment& p = recu.rows[i];
        // `avant` and `montantDu` run parallel to `rows` by index. A row past the end of `avant`
        // counts as having had 0 to pay, which makes its remainder 0 and its motive "SOLDE".
        const double avant = i < recu.avant.size() ? recu.avant[i] : 0;
        // Paying 40000 where 60000 remained leaves 20000 and prints "ACOMPTE"; paying 60000 leaves
        // 0 and prints "SOLDE". A payment above what remained is held at 0 so that no negative
        // remainder shows.
        const double reste = std::max(0.0, avant - p.montant);
        // 0.009 is just under a cent, so a tiny residue of floating-point subtraction still counts
        // as settled.
        const QString motif = reste <= 0.009 ? QStringLiteral("SOLDE") : QStringLiteral("ACOMPTE");
        out += g.text(stripAccentsForThermal(p.feeNomCache.value_or(QStringLiteral("Frais"))));
        out += g.text(ticket::totalLine(QStringLiteral("Motif"), motif), gras);
        // With a known due the row shows due, paid and remaining. Without one it shows the amount
        // paid alone, though the motive above still comes from `avant`.
        const std::optional<double> du = i < recu.montantDu.size() ? recu.montantDu[i] : std::nullopt;
        if (du) {
            out += g.text(ticket::totalLine(QStringLiteral("Total du"), texteMontant(*du, p.devise)));
            out += g.text(ticket::totalLine(QStringLiteral("Paye"), texteMontant(p.montant, p.devise)));
            out += g.text(ticket::totalLine(QStringLiteral("Reste"), texteMontant(reste, p.devise)));
        } else {
            out += g.text(ticket::totalLine(QStringLiteral("Montant"), texteMontant(p.montant, p.devise)));
        }
        // Totals are grouped by normal currency: rows in "FC" and "CDF" add up under "CDF",
        // although each row prints the code it came with. `totalAvant` is keyed the same way, and
        // the lookup below relies on it.
        const QString devise = deviseNormale(p.devise);
        if (std::find(devises.begin(), devises.end(), devise) == devises.end()) devises.push_back(devise);
        paye[devise] += p.montant;
    }
    out += g.hr();
    for (const QString& devise : devises) {
        const auto it = recu.totalAvant.find(devise);
        // A currency absent from `totalAvant` counts as 0 before the batch, so its "RESTE A PAYER"
        // comes out as 0.
        const double avant = it == recu.totalAvant.end() ? 0 : it->second;
        out += g.text(ticket::totalLine(QStringLiteral("TOTAL PAYE"), texteMontant(paye[devise], devise)), gras);
        out += g.text(ticket::totalLine(QStringLiteral("RESTE A PAYER"), texteMontant(std::max(0.0, avant - paye[devise]), devise)));
    }
    // The first row's mode speaks for the whole batch; an empty batch falls back to cash.
    const QString mode = recu.rows.empty() ? QStringLiteral("cash") : recu.rows.front().modePaiement;
    out += g.text(QStringLiteral("Mode: ") + libelleMode(mode));
    out += g.hr();
    out += g.text(QStringLiteral("Merci de votre paiement"), centre);
    out += g.feed(2);
    out += g.cut();
    return out;
}

// Both arguments that describe the print are taken by value, since the coroutine can still be
// suspended after its caller has moved on.
QCoro::Task<void> _imprimerRecuBluetooth(RecuPaiement recu, int64_t companyId) {
    const BluetoothPrinterService printers;
    PrinterLink& link = PrinterLink::instance();
    // Silent on every path: no message, no retry.
    bool connected = false;
    // Each early exit in this block happens before a connection is made, so there is nothing to
    // close on those paths. The company and the user are read only once the printer has answered.
    try {
        if (!co_await link.isBluetoothOn()) co_return;
        const std::optional<QString> address = co_await printers.getSavedPrinterMac();
        if (!address) co_return;
        QCoro::Task<bool> connecting = printers.connect(*address);
        connected = co_await connecting;
        if (!connected) co_return;
        const std::optional<Json> company = CompanyStore().getCompanyLocal(companyId);
        AuthService auth;
        const std::optional<User> user = auth.getCurrentUser();
        const std::optional<QString> caissier = user ? std::optional<QString>(user->fullNameUser()) : std::nullopt;
        // The ticket carries the time of printing, not the batch's `quand`.
        const QByteArray bytes = _buildRecuTicketBytes(recu, company, caissier, Clock::now());
        QCoro::Task<bool> writing = link.write(bytes);
        (void)co_await writing;
    } catch (...) {
    }
    // Closing sits after the handler because C++ forbids co_await inside a catch block. Placed
    // here, it also runs when building or writing the ticket has thrown, so a connection that was
    // opened is not left open; its own failure is swallowed in turn.
    if (!connected) co_return;
    try {
        QCoro::Task<void> closing = printers.disconnect();
        co_await closing;
    } catch (...) {
    }
}

namespace {

// Label in the regular face at the left, value in bold at the right.
void rangee(PdfFlow& flow, const QString& label, const QString& value, const QFont& left, const QFont& right,
            QColor color = Qt::black) {
    // The row is as tall as the taller of the two fonts, plus 4 points: 2 above the text and 2
    // below. The drawing function captures everything by value, so it needs nothing from this call
    // once it has returned.
    const qreal h = std::max(flow.lineHeight(left), flow.lineHeight(right));
    flow.block(h + 4, [=](QPainter& p, const QRectF& box) {
        const QRectF line(box.left(), box.top() + 2, box.width(), h);
        PdfFlow::drawWrapped(p, line, label, left, Qt::AlignLeft, color);
        PdfFlow::drawWrapped(p, line, value, right, Qt::AlignRight, color);
    });
}

} // namespace

namespace {

QByteArray miseEnPageReceiptPdfBytes(const PdfTheme& theme, Recu r, std::optional<Json> company) {
    constexpr qreal kMarge = 32;
    PdfCanvas canvas;
    // The flow's width is the page less both margins and has to agree with the margins given to
    // renderSinglePage at the end, or the text would not fit its frame.
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMarge);
    QString nom = texte(company, "company_name");
    flow.text(nom.trimmed().isEmpty() ? QStringLiteral("KESORU") : sanitizeForPdfText(nom), theme.bold(18), Qt::AlignHCenter);
    flow.text(QStringLiteral("REÇU DE PAIEMENT - FRAIS SCOLAIRES"), theme.bold(13), Qt::AlignHCenter);
    const QString adresse = texte(company, "address");
    if (!adresse.trimmed().isEmpty()) flow.text(sanitizeForPdfText(adresse), theme.base(10), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    for (const LigneRecu& l : entete(r, true)) {
        // Pupil, class and cashier are names that people typed, so these values are sanitized; the
        // others go through unchanged. The test relies on the colon-free labels that entete gives
        // for the PDF.
        const bool libre = l.label == QStringLiteral("Élève") || l.label == QStringLiteral("Classe") ||
                           l.label == QStringLiteral("Caissier");
        rangee(flow, l.label, libre ? sanitizeForPdfText(l.value) : l.value, theme.base(11), theme.bold(11));
    }
    flow.rule();
    flow.gap(6);
    rangee(flow, QStringLiteral("Frais"), QStringLiteral("Montant"), theme.bold(11), theme.bold(11));
    flow.rule(0.5, Qt::gray);
    for (const SchoolPaymentLine& l : r.lignes)
        rangee(flow, sanitizeForPdfText(l.feeNomCache.value_or(QStringLiteral("Frais"))), montantLigne(l), theme.base(11),
               theme.base(11));
    flow.gap(10);
    // Each currency has its own total and only shows when positive, so a receipt paid in both
    // prints two "TOTAL" rows and nothing is converted.
    if (r.totalFc > 0) rangee(flow, QStringLiteral("TOTAL"), money::fixe(r.totalFc, 0) + QStringLiteral(" CDF"), theme.bold(13), theme.bold(13));
    if (r.totalUsd > 0) rangee(flow, QStringLiteral("TOTAL"), money::fixe(r.totalUsd, 2) + QStringLiteral(" USD"), theme.bold(13), theme.bold(13));
    // These are the pupil's figures over all payments, not this receipt's, hence the small grey
    // caption that sets them apart from the totals above.
    if (r.payeFc > 0 || r.payeUsd > 0) {
        flow.gap(6);
        flow.text(QStringLiteral("Payé à ce jour (total élève)"), theme.base(9), Qt::AlignLeft, Qt::gray);
        if (r.payeFc > 0) rangee(flow, QStringLiteral("Total payé"), money::fixe(r.payeFc, 0) + QStringLiteral(" CDF"), theme.base(11), theme.bold(11));
        if (r.payeUsd > 0) rangee(flow, QStringLiteral("Total payé"), money::fixe(r.payeUsd, 2) + QStringLiteral(" USD"), theme.base(11), theme.bold(11));
    }
    // aRegler uses the same 0.009 limit as the two rows below, so this branch prints at least one
    // remainder; otherwise the green line says that nothing is owed.
    if (r.aRegler()) {
        if (r.resteFc > 0.009) rangee(flow, QStringLiteral("Reste à payer"), money::fixe(r.resteFc, 0) + QStringLiteral(" CDF"), theme.bold(11), theme.bold(11));
        if (r.resteUsd > 0.009) rangee(flow, QStringLiteral("Reste à payer"), money::fixe(r.resteUsd, 2) + QStringLiteral(" USD"), theme.bold(11), theme.bold(11));
    } else {
        flow.text(QStringLiteral("Solde soldé - rien à payer"), theme.base(10), Qt::AlignLeft, QColor(0x2E, 0x7D, 0x32));
    }
    flow.gap(24);
    flow.text(QStringLiteral("Duplicata - Merci de votre paiement"), theme.base(11), Qt::AlignHCenter);
    return flow.renderSinglePage(kA4Points, QMarginsF(kMarge, kMarge, kMarge, kMarge));
}

} // namespace

// Receipt and company are moved into the layout task, which then owns them whatever the caller
// does with its own.
QCoro::Task<QByteArray> _buildReceiptPdfBytes(Recu r, std::optional<Json> company) {
    return layOutOnWorker(&miseEnPageReceiptPdfBytes, std::move(r), std::move(company));
}

} // namespace kesoru::ecole
