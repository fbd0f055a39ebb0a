/*
 * Produces the hair salon's papers: receipts for a service or for a payment to a hairdresser, and
 * table reports over a period. A receipt's content is first made as a list of plain lines, and
 * both the thermal ticket and the PDF are drawn from that list, with kSeparateur standing for a
 * rule. Reports turn their records into rows and summary lines, then go through rapport, which
 * lays them out in landscape on a worker. Amounts in USD and in francs are kept apart throughout:
 * they are formatted differently and summed separately.
 */
#include "documents/salon_documents.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/readers.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/money_format.h"
#include "utils/payment_methods.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/report_pdf.h"

#include <algorithm>

namespace kesoru::salon {

namespace {

const QColor kGrey38 = QColor::fromRgbF(0.38, 0.38, 0.38);
const QColor kGrey62 = QColor::fromRgbF(0.62, 0.62, 0.62);
const QColor kGrid = QColor::fromRgbF(0.74, 0.74, 0.74);
const QColor kHeading = QColor::fromRgbF(0.88, 0.88, 0.88);

// The exact code "USD" decides; any other value, an empty one included, is handled as francs.
bool estUsd(const QString& devise) { return devise == QLatin1String("USD"); }

// A missing field reads as empty text, so a receipt line can be built without testing for it.
QString texteDe(const Json& map, const char* key) { return mapText(map, key).value_or(QString()); }

// Trimming removes the joining blank when one of the two names is missing. With neither, the
// result is empty and the receipts leave the cashier's line out.
QString caissier(const Json& detail) {
    return (texteDe(detail, "caissier_prenom") + QLatin1Char(' ') + texteDe(detail, "caissier_nom")).trimmed();
}

// The default thanks are used when the company has no footer field.
QString piedDePage(const CompanyHeader& company) {
    return company.field("invoice_footer").value_or(QStringLiteral("Merci de votre confiance !")).trimmed();
}

QString jour(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The title, the header lines above it and the receipt lines, then the footer.
QByteArray recuTicket(const CompanyHeader& company, const QStringList& entete, const QString& titre,
                      const QStringList& lignes) {
    using namespace escpos;
    // Style shared by the header lines and the closing footer; the receipt lines keep the
    // printer's default alignment.
    const Style centre{Align::Center};
    return buildReceiptTicket(company, Style{Align::Center, true}, [&](Generator& g) {
        QByteArray out;
        for (const QString& l : entete) out += g.text(stripAccentsForThermal(l), centre);
        out += g.hr();
        // The title goes out as it is, without accent stripping, so callers must pass one without
        // accents, as both do.
        out += g.text(titre, Style{Align::Center, true});
        out += g.hr();
        // The separator is recognised on the raw line, before any change to its text, and becomes
        // a ruled line.
        for (const QString& l : lignes) out += l == kSeparateur ? g.hr() : g.text(stripAccentsForThermal(l));
        out += g.hr();
        out += g.text(stripAccentsForThermal(piedDePage(company)), centre);
        return out;
    });
}

// What a PDF receipt shows under the company name. Left at its defaults, it shows nothing there.
struct PdfEntete {
    std::optional<QString> adresse;
    // A request, not a guarantee: the legal line also needs the company to have legal information.
    bool legal = false;
    QColor legalColor = kGrey38;
};

QCoro::Task<QByteArray> recuPdf(CompanyHeader company, PdfEntete entete, QString titre, QStringList lignes) {
    // The drawing function refers to this coroutine's own parameters. Awaiting here keeps them
    // alive until the PDF is finished; returning the inner task directly from a plain function
    // would leave those references dangling.
    co_return co_await buildReceiptRollPdf([&](PdfFlow& flow, const PdfTheme& theme) {
        flow.text(sanitizeForPdfText(company.name()), theme.bold(13), Qt::AlignHCenter);
        if (entete.adresse) flow.text(sanitizeForPdfText(*entete.adresse), theme.base(8), Qt::AlignHCenter);
        if (entete.legal && company.hasLegalInfo())
            flow.text(sanitizeForPdfText(company.legalLine(LegalWording::Receipt)), theme.base(7), Qt::AlignHCenter,
                      entete.legalColor);
        flow.gap(6);
        flow.text(titre, theme.bold(13), Qt::AlignHCenter);
        flow.rule(0.5, Qt::black, 2, 2);
        for (const QString& l : lignes) {
            // Same test as on the ticket, so one list of lines gives the same divisions on both
            // outputs.
            if (l == kSeparateur)
                flow.rule(0.5, Qt::black, 2, 2);
            else
                flow.text(sanitizeForPdfText(l), theme.base(9));
        }
        flow.gap(12);
        flow.text(sanitizeForPdfText(piedDePage(company)), theme.base(8), Qt::AlignHCenter);
    });
}

// A table report in A4 landscape: title, period, the table and its summary lines.
namespace {

// Draws what it is given: totals and formatted amounts are prepared by the callers. The arguments
// are taken by value because the function runs through layOutOnWorker.
QByteArray miseEnPageRapport(const PdfTheme& theme, QString titre, QString periode, std::vector<ReportColumn> colonnes,
                             std::vector<QStringList> lignes, QStringList resume, QDate today, QColor periodeColor) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    // Roboto draws the dashes and dots of the summary lines.
    w.setKeepsAllCharacters(true);
    w.headerText(titre, 16, true);
    w.headerSpace(4);
    w.headerText(QStringLiteral("Période : ") + periode, 10, false, periodeColor);
    w.headerSpace(8);
    w.headerRule(0.5, Qt::black);
    w.setFooter(QStringLiteral("Généré le ") + jour(today), false, kGrey62);
    ReportTable table;
    table.columns = std::move(colonnes);
    // The rows must have one cell per column, in the same order; nothing here checks it.
    table.rows = std::move(lignes);
    table.fontSize = 8;
    table.padding = 5;
    table.gridColor = kGrid;
    table.headingColor = kHeading;
    w.table(table);
    w.space(14);
    // The summary follows the table, one right-aligned line per entry.
    for (const QString& l : resume) w.text(l, 9, false, Qt::AlignRight);
    return w.render();
}

} // namespace

// The theme is absent from this call because layOutOnWorker provides it as the first argument.
// Texts and rows are moved so that long reports are not copied.
QCoro::Task<QByteArray> rapport(QString titre, QString periode, std::vector<ReportColumn> colonnes,
                                std::vector<QStringList> lignes, QStringList resume, QDate today, QColor periodeColor) {
    return layOutOnWorker(&miseEnPageRapport, std::move(titre), std::move(periode), std::move(colonnes), std::move(lignes),
                          std::move(resume), today, periodeColor);
}

// Missing and empty text both give "-", so an optional name does not leave a blank cell in the
// table.
QString ouTiret(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? reportCell(sanitizeForPdfText(*text)) : QStringLiteral("-");
}

// The table of services performed, shared by the history and the operations report.
QCoro::Task<QByteArray> rapportServices(QString titre, QString periode, std::vector<SalonServiceRealise> services,
                                        QDate today, QColor periodeColor) {
    // Nine columns, matched by position with the nine cells pushed for a service below. The
    // numbers are relative widths.
    std::vector<ReportColumn> colonnes = {
        {QStringLiteral("N°"), 1.3},       {QStringLiteral("Date"), 1.2},
        {QStringLiteral("Table"), 1.0},    {QStringLiteral("Coiffeur"), 1.5},
        {QStringLiteral("Service"), 1.5},  {QStringLiteral("Client"), 1.4},
        {QStringLiteral("Caissier"), 1.4}, {QStringLiteral("Remise"), 1.2, Qt::AlignRight},
        {QStringLiteral("Prix"), 1.4, Qt::AlignRight},
    };
    // One pair of sums per currency, since no exchange rate is applied. A service at 10 USD with a
    // discount of 2 and one at 5000 FC give 10 and 2 in dollars, 5000 and 0 in francs.
    double totalFc = 0, remisesFc = 0, totalUsd = 0, remisesUsd = 0;
    std::vector<QStringList> lignes;
    lignes.reserve(services.size());
    // The price is the amount after discount, as the receipt shows by adding the discount back for
    // its subtotal. The totals here are therefore what remained to be paid.
    for (const SalonServiceRealise& s : services) {
        if (estUsd(s.devise)) {
            totalUsd += s.prix;
            remisesUsd += s.remise;
        } else {
            totalFc += s.prix;
            remisesFc += s.remise;
        }
        lignes.push_back({reportCell(s.numero), formatDateTime(s.createdAt), reportCell(s.tableNumero),
                          reportCell(sanitizeForPdfText(s.coiffeurNom)), reportCell(sanitizeForPdfText(s.serviceNom)),
                          ouTiret(s.clientNom), ouTiret(s.caissierNom), montantDevise(s.remise, s.devise),
                          montantDevise(s.prix, s.devise)});
    }
    QStringList resume{QString::number(services.size()) + QStringLiteral(" opération(s)")};
    // A currency that was not used gets no line. The discount is tested too, so services reduced
    // to a price of 0 still show what was given away.
    if (totalFc > 0 || remisesFc > 0)
        resume << QStringLiteral("FC — Total : ") + money::fixe(totalFc, 0) + QStringLiteral(" · Remises : ") +
                      money::fixe(remisesFc, 0);
    if (totalUsd > 0 || remisesUsd > 0)
        resume << QStringLiteral("USD — Total : ") + money::fixe(totalUsd, 2) + QStringLiteral(" · Remises : ") +
                      money::fixe(remisesUsd, 2);
    co_return co_await rapport(std::move(titre), std::move(periode), std::move(colonnes), std::move(lignes),
                               std::move(resume), today, periodeColor);
}

} // namespace

// Copied from paymentMethods() on the first call and reused afterwards. The two calls must refer
// to the same container, since a range cannot start in one and end in another.
const QList<std::pair<QString, QString>>& modesPaiement() {
    static const QList<std::pair<QString, QString>> modes(paymentMethods().begin(), paymentMethods().end());
    return modes;
}

QString libelleModePaiement(const QString& code) { return paymentMethodLabel(code); }

// 12.5 in USD gives "12.50 USD"; 5000 in any other currency gives "5000 FC".
QString montantDevise(double value, const QString& devise) {
    return estUsd(devise) ? money::fixe(value, 2) + QStringLiteral(" USD") : money::fixe(value, 0) + QStringLiteral(" FC");
}

// The day is taken after conversion to local time: at 23:30 UTC, a place one hour ahead is already
// on the next day.
QDate aujourdhui() {
    const DateTime now = Clock::now().toLocal();
    return QDate(now.year(), now.month(), now.day());
}

QString formatDateTime(const DateTime& moment) { return dayMinuteText(moment); }

// Runs from midnight of the first day to 23:59:59 of the last, in local time, so a period of a
// single day has the same date at both ends and still covers its hours.
Periode::Bornes Periode::bornes() const {
    return {DateTime::local(debut.year(), debut.month(), debut.day()),
            DateTime::local(fin.year(), fin.month(), fin.day(), 23, 59, 59)};
}

// A UTC moment is converted first because the bounds are local. One hour ahead of UTC, 31 July
// 23:30 UTC is 1 August 00:30 and belongs to August. Both bounds are included.
bool Periode::Bornes::contient(const DateTime& moment) const {
    const DateTime l = moment.isUtc() ? moment.toLocal() : moment;
    return !(l < from) && !(to < l);
}

QString Periode::texte() const { return jour(debut) + QStringLiteral(" au ") + jour(fin); }

// Expects the price after discount and rebuilds the subtotal from it. A price of 8000 with a
// discount of 2000 prints a subtotal of 10000 FC, a discount of -2000 FC and a total of 8000 FC.
QStringList serviceReceiptLines(const Json& detail) {
    // Any currency other than USD is reduced to CDF, so the label and the number of decimals below
    // have two cases to handle.
    const QString devise = texteDe(detail, "devise") == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("CDF");
    const double prix = _toDouble(detail, "prix");
    const double remise = _toDouble(detail, "remise");
    const QString label = estUsd(devise) ? QStringLiteral("USD") : QStringLiteral("FC");
    const auto somme = [&](double v) { return money::fixe(v, estUsd(devise) ? 2 : 0) + QLatin1Char(' ') + label; };
    QStringList lines;
    // A client name of blanks alone counts as missing and prints no line; the table and
    // hairdresser lines are printed even when their value is empty.
    if (const std::optional<QString> client = mapText(detail, "client_nom"); client && !client->trimmed().isEmpty())
        lines << QStringLiteral("Client: ") + *client;
    lines << QStringLiteral("Table: ") + texteDe(detail, "table_numero");
    lines << QStringLiteral("Coiffeur: ") + texteDe(detail, "coiffeur_nom");
    if (const QString c = caissier(detail); !c.isEmpty()) lines << QStringLiteral("Caissier: ") + c;
    lines << QStringLiteral("N: ") + texteDe(detail, "numero");
    lines << QStringLiteral("Paiement: ") + libelleModePaiement(texteDe(detail, "mode_paiement"));
    lines << kSeparateur;
    lines << QStringLiteral("Sous-total: ") + somme(prix + remise);
    // Without a discount this line is dropped, and subtotal and total show the same amount.
    if (remise > 0) lines << QStringLiteral("Remise: -") + somme(remise);
    lines << QStringLiteral("Total: ") + somme(prix);
    return lines;
}

// The amount due is the one before this payment, so what remains is found by subtraction rather
// than read from the record.
QStringList paiementReceiptLines(const Json& detail) {
    const QString devise = texteDe(detail, "devise");
    const double du = _toDouble(detail, "total_prestations");
    const double paye = _toDouble(detail, "montant_paye");
    QStringList lines{QStringLiteral("Coiffeur: ") + texteDe(detail, "coiffeur_nom")};
    if (const QString c = caissier(detail); !c.isEmpty()) lines << QStringLiteral("Caissier: ") + c;
    lines << QStringLiteral("Paiement: ") + libelleModePaiement(texteDe(detail, "mode_paiement"));
    lines << kSeparateur;
    lines << QStringLiteral("Du avant paiement: ") + montantDevise(du, devise);
    lines << QStringLiteral("Montant paye: ") + montantDevise(paye, devise);
    // Held at zero: 60000 paid against 50000 due leaves 0 FC, not a negative amount.
    lines << QStringLiteral("Reste a payer: ") + montantDevise(std::max(0.0, du - paye), devise);
    return lines;
}

// The till form adds the address and phone. The legal line is printed in either form when the
// company has the information.
QByteArray serviceTicketBytes(const Json& detail, const CompanyHeader& company, FormeRecu forme) {
    QStringList entete;
    if (forme == FormeRecu::Caisse) {
        if (const auto address = company.field("address")) entete << *address;
        if (const auto phone = company.field("phone")) entete << QStringLiteral("Tel: ") + *phone;
    }
    if (company.hasLegalInfo()) entete << company.legalLine(LegalWording::Receipt);
    return recuTicket(company, entete, QStringLiteral("SERVICE COIFFURE"), serviceReceiptLines(detail));
}

// Unlike the ticket, the PDF ties the legal line to the till form, along with the address, and it
// has no phone line. The body comes from the same serviceReceiptLines.
QCoro::Task<QByteArray> serviceReceiptPdf(Json detail, CompanyHeader company, FormeRecu forme) {
    PdfEntete entete;
    if (forme == FormeRecu::Caisse) {
        entete.adresse = company.field("address");
        entete.legal = true;
    }
    QStringList lignes = serviceReceiptLines(detail);
    co_return co_await recuPdf(std::move(company), entete, QStringLiteral("SERVICE COIFFURE"), std::move(lignes));
}

QString serviceReceiptFileName(const Json& detail) {
    return receiptPdfFileName(QStringLiteral("service_"), texteDe(detail, "numero"));
}

// Shows the address without the phone, which sets it apart from the service ticket.
QByteArray paiementTicketBytes(const Json& detail, const CompanyHeader& company) {
    QStringList entete;
    if (const auto address = company.field("address")) entete << *address;
    if (company.hasLegalInfo()) entete << company.legalLine(LegalWording::Receipt);
    return recuTicket(company, entete, QStringLiteral("PAIEMENT COIFFEUR"), paiementReceiptLines(detail));
}

// The address is left unset, so the legal line, if there is one, comes directly under the company
// name.
QCoro::Task<QByteArray> paiementReceiptPdf(Json detail, CompanyHeader company) {
    PdfEntete entete;
    entete.legal = true;
    QStringList lignes = paiementReceiptLines(detail);
    co_return co_await recuPdf(std::move(company), entete, QStringLiteral("PAIEMENT COIFFEUR"), std::move(lignes));
}

// The period is used as text alone: no service is filtered against it here, so the list must
// already match. Without a period, the report says that all dates are included.
QCoro::Task<QByteArray> historiqueCoiffagePdf(std::vector<SalonServiceRealise> services, std::optional<Periode> periode,
                                              QDate today) {
    const QString texte = periode ? periode->texte() : QStringLiteral("toutes dates confondues");
    co_return co_await rapportServices(QStringLiteral("HISTORIQUE COIFFAGE"), texte, std::move(services), today, kGrey38);
}

// The ISO form of the date, as in historique_coiffage_2025-07-03.pdf, makes the files sort by day.
QString historiqueCoiffageFileName(QDate today) {
    return QStringLiteral("historique_coiffage_") + today.toString(Qt::ISODate) + QStringLiteral(".pdf");
}

// Same table and totals as the history, under another title and with a period that must be given.
QCoro::Task<QByteArray> rapportOperationsCoiffagePdf(std::vector<SalonServiceRealise> services, Periode periode,
                                                     QDate today) {
    co_return co_await rapportServices(QStringLiteral("RAPPORT DES OPÉRATIONS DE COIFFAGE"), periode.texte(),
                                       std::move(services), today, kGrey38);
}

QString rapportOperationsFileName(QDate today) {
    return QStringLiteral("rapport_operations_coiffage_") + today.toString(Qt::ISODate) + QStringLiteral(".pdf");
}

// Lists payments made to hairdressers, in the order received. As in the service reports, the
// period is printed and not used to select records.
QCoro::Task<QByteArray> historiquePaiementsCoiffeursPdf(std::vector<SalonPaiementCoiffeur> paiements, Periode periode,
                                                        QDate today) {
    std::vector<ReportColumn> colonnes = {
        {QStringLiteral("Date"), 1.8},
        {QStringLiteral("Coiffeur"), 1.6},
        {QStringLiteral("Dû avant"), 1.6, Qt::AlignRight},
        {QStringLiteral("Payé"), 1.6, Qt::AlignRight},
        {QStringLiteral("Reste"), 1.6, Qt::AlignRight},
        {QStringLiteral("Caissier"), 1.6},
    };
    // Each payment is added to the sum of its own currency, dollars or francs. The amounts due and
    // remaining appear in the rows but are not totalled.
    double payeFc = 0, payeUsd = 0;
    std::vector<QStringList> lignes;
    for (const SalonPaiementCoiffeur& p : paiements) {
        (estUsd(p.devise) ? payeUsd : payeFc) += p.montantPaye;
        // Six cells in the order of the columns above. The remaining amount comes from the
        // record's reste(), not from a subtraction as on the receipt.
        lignes.push_back({formatDateTime(p.createdAt), reportCell(sanitizeForPdfText(p.coiffeurNom)),
                          montantDevise(p.totalPrestations, p.devise), montantDevise(p.montantPaye, p.devise),
                          montantDevise(p.reste(), p.devise), ouTiret(p.caissierNom)});
    }
    QStringList resume{QString::number(paiements.size()) + QStringLiteral(" paiement(s)")};
    // A currency with nothing paid has no line, so an empty list leaves just the count, "0
    // paiement(s)".
    if (payeFc > 0) resume << QStringLiteral("FC — Total payé : ") + money::fixe(payeFc, 0);
    if (payeUsd > 0) resume << QStringLiteral("USD — Total payé : ") + money::fixe(payeUsd, 2);
    co_return co_await rapport(QStringLiteral("HISTORIQUE DES PAIEMENTS COIFFEURS"), periode.texte(), std::move(colonnes),
                               std::move(lignes), std::move(resume), today, kGrey38);
}

QString historiquePaiementsFileName(QDate today) {
    return QStringLiteral("historique_paiements_coiffeurs_") + today.toString(Qt::ISODate) + QStringLiteral(".pdf");
}

} // namespace kesoru::salon
