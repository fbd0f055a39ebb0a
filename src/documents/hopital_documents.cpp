/*
 * Produces the hospital's printed documents: A4 PDFs for patient invoices, consultation slips,
 * consultations and test or imaging requests, and ESC/POS byte streams for thermal tickets. Each
 * PDF has a layout function that fills a flow from top to bottom and renders it, with a public
 * builder that runs it on a worker. Tickets are built directly as bytes, between a shared opening
 * and a shared ending. The hopital namespace at the end supplies the labels, amounts and
 * label/value rows that the layouts share. Printing a ticket checks for a printer first, then
 * loads the company header, then builds and sends the bytes, and it ignores failures.
 */
#include "documents/hopital_documents.h"

#include "services/bluetooth_printer_service.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/file_name_part.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/thermal_print.h"
#include "utils/ticket_lines.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <numeric>

namespace kesoru {

namespace {

// Used twice per invoice, once to narrow the flow and once to render. Both must agree, or the
// content no longer fits between the margins.
constexpr qreal kInvoiceMargin = 32;
// Taken off on both sides, when a cell is measured and again when it is drawn. The two must match,
// or text would wrap differently from the height reserved for it.
constexpr qreal kPad = 3; // inside a table cell

QString deux(double v) { return QString::number(v, 'f', 2); }

// A ticket's opening: the code table, the header, then `titre` in bold between two rules.
QByteArray debutTicket(escpos::Generator& g, const CompanyHeader& entete, const QString& titre) {
    using namespace escpos;
    // The code table goes out first because the text that follows is read by the printer through
    // it.
    QByteArray out = g.setGlobalCodeTable();
    out += hopitalTicketHeader(g, entete);
    out += g.hr();
    // The title is wrapped before it is sent, so that each piece is centred as a line of its own.
    for (const QString& line : ticket::wrapWords(titre)) out += g.text(line, Style{Align::Center, true});
    out += g.hr();
    return out;
}

// A ticket's end: "Caissier: " + the cashier when known, then the paper fed and cut.
QByteArray finTicket(escpos::Generator& g, const std::optional<QString>& caissier) {
    QByteArray out;
    if (caissier && !caissier->isEmpty())
        out += g.text(QStringLiteral("Caissier: ") + stripAccentsForThermal(*caissier), escpos::Style{});
    out += g.feed(2);
    out += g.cut();
    return out;
}

} // namespace

// Builds the money summary as plain label/value rows, with emphasis and tone as extras that a
// caller may use or ignore. The insurance row appears only when the insurer pays something.
std::vector<LigneResume> resumeFacture(const FacturePatient& f) {
    const QString& d = f.devise;
    const double reste = hopital::reste(f);
    std::vector<LigneResume> out;
    out.push_back({QStringLiteral("Total"), hopital::montant(f.montantTotal, d)});
    if (f.montantAssurance > 0)
        out.push_back({QStringLiteral("Pris en charge assurance"), hopital::montant(f.montantAssurance, d)});
    out.push_back({QStringLiteral("À charge du patient"), hopital::montant(f.montantPatient, d), true});
    out.push_back({QStringLiteral("Payé"), hopital::montant(f.montantPaye, d)});
    out.push_back({QStringLiteral("Reste à payer"), hopital::montant(reste, d), true,
                   reste > 0.009 ? StatusTone::Danger : StatusTone::Success});
    out.push_back({QStringLiteral("Statut"), hopital::statutFacture(f.statut).label});
    return out;
}

QString nomFichierFacture(const FacturePatient& f) {
    return QStringLiteral("facture_") + fileNamePart(f.numeroAffiche()) + QStringLiteral(".pdf");
}

// Stacks logo, name, address, phone and legal line, leaving out those that are absent. The phone
// also needs the caller's flag.
void hopitalPdfHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header, bool telephone) {
    if (header.logo) {
        const QImage logo = QImage::fromData(*header.logo);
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

// The weights are shares of the flow's width, not points: {3, 1} on a width of 400 gives columns
// of 300 and 100. Their sum must not be zero. The number of columns follows the weights, not the
// rows.
void hopitalPdfTable(PdfFlow& flow, const PdfTheme& theme, const std::vector<qreal>& weights, const QStringList& heading,
                     const std::vector<QStringList>& rows) {
    const qreal sum = std::accumulate(weights.begin(), weights.end(), qreal(0));
    std::vector<qreal> widths;
    for (qreal w : weights) widths.push_back(flow.width() * w / sum);
    const auto addRow = [&](const QStringList& cells, const QFont& font) {
        // Starting from one line of text keeps a normal height for a row whose cells are all empty
        // or missing. The loop then raises it to the tallest wrapped cell.
        qreal h = flow.lineHeight(font);
        for (size_t i = 0; i < widths.size() && int(i) < cells.size(); ++i)
            h = std::max(h, flow.wrappedHeight(cells[int(i)], font, widths[i] - 2 * kPad));
        // Cells, font and widths are copied into the painter, so it stays valid after this call
        // and after the caller's row lists are gone.
        flow.block(h + 2 * kPad, [cells, font, widths](QPainter& p, const QRectF& box) {
            qreal x = box.left();
            for (size_t i = 0; i < widths.size(); ++i) {
                const QRectF cell(x, box.top(), widths[i], box.height());
                p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 0.5));
                p.drawRect(cell);
                // A row shorter than the columns still gets its frame in every column, with the
                // missing cells left blank. Cells beyond the last column are not drawn.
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

namespace {

// Puts the patient's details first, then the billed lines, the summary and, if there are any, the
// payments.
QByteArray miseEnPageFacturePdfBytes(const PdfTheme& theme, DocumentFacture doc) {
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kInvoiceMargin);
    const FacturePatient& f = doc.facture;
    hopitalPdfHeader(flow, theme, doc.entete, false);
    flow.text(QStringLiteral("FACTURE PATIENT"), theme.bold(14), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    hopital::pdfKv(flow, theme, QStringLiteral("N° facture"), f.numeroAffiche());
    hopital::pdfKv(flow, theme, QStringLiteral("Patient"), sanitizeForPdfText(doc.patient.fullName()));
    if (doc.patient.numeroDossier && !doc.patient.numeroDossier->isEmpty())
        hopital::pdfKv(flow, theme, QStringLiteral("N° dossier"), *doc.patient.numeroDossier);
    hopital::pdfKv(flow, theme, QStringLiteral("Date"), f.dateFacture);
    if (f.assureur && !f.assureur->isEmpty())
        hopital::pdfKv(flow, theme, QStringLiteral("Assureur"), sanitizeForPdfText(*f.assureur));
    flow.rule();
    flow.gap(6);
    std::vector<QStringList> lignes;
    // The lines carry no currency of their own here: they are printed in the invoice's, as are the
    // payments further down.
    for (const FactureLigne& l : doc.lignes) lignes.push_back({sanitizeForPdfText(l.libelle), hopital::montant(l.montant, f.devise)});
    hopitalPdfTable(flow, theme, {3, 1}, {QStringLiteral("Libellé"), QStringLiteral("Montant")}, lignes);
    flow.gap(8);
    // Only the label and the value are used; the tone and the emphasis of the summary rows have no
    // effect on paper.
    for (const LigneResume& r : resumeFacture(f)) hopital::pdfKv(flow, theme, r.label, r.value);
    // Without a payment the whole section is dropped, its title included, rather than printing an
    // empty table.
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
    return flow.renderPaged(kA4Points, kInvoiceMargin);
}

} // namespace

// The document is moved into the worker's call, and the layout function receives it by value after
// the theme.
QCoro::Task<QByteArray> buildFacturePdfBytes(DocumentFacture doc) {
    return layOutOnWorker(&miseEnPageFacturePdfBytes, std::move(doc));
}

QByteArray hopitalTicketHeader(escpos::Generator& g, const CompanyHeader& header) {
    using namespace escpos;
    const Style centred{Align::Center};
    QByteArray out;
    if (header.logo) {
        QImage image = QImage::fromData(*header.logo);
        // Shrinks in two steps that keep the proportions, first to 130 wide, then to 90 high if it
        // is still too tall. A logo of 260 by 200 becomes 130 by 100, then 117 by 90. Smaller
        // images are not enlarged, and one that fails to decode is left out.
        if (!image.isNull() && image.width() > 130) image = image.scaledToWidth(130, Qt::SmoothTransformation);
        if (!image.isNull() && image.height() > 90) image = image.scaledToHeight(90, Qt::SmoothTransformation);
        if (!image.isNull()) out += g.image(image, Align::Center);
    }
    out += g.text(stripAccentsForThermal(header.name()), Style{Align::Center, true, true});
    if (const auto address = header.field("address")) out += g.text(stripAccentsForThermal(*address), centred);
    if (const auto phone = header.field("phone"))
        out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(*phone), centred);
    // Unlike the PDF headers, which put the legal details on a single line, the narrow ticket
    // prints them one per line.
    if (header.hasLegalInfo())
        for (const QString& line : header.legalLines()) out += g.text(stripAccentsForThermal(line), centred);
    return out;
}

// Builds the receipt for one payment. The currency comes from the invoice, since the amount of the
// payment is printed with the invoice's.
QByteArray buildPaiementTicketBytes(const FacturePaiement& paiement, const FacturePatient& facture, const Patient& patient,
                                    const CompanyHeader& entete, const std::optional<QString>& caissier) {
    using namespace escpos;
    Generator g;
    const Style left{};
    QByteArray out = debutTicket(g, entete, QStringLiteral("RECU DE PAIEMENT - FACTURE PATIENT"));
    out += g.text(QStringLiteral("Facture: ") + facture.numeroAffiche(), left);
    out += g.text(QStringLiteral("Patient: ") + stripAccentsForThermal(patient.fullName()), left);
    out += g.text(QStringLiteral("Date: ") + paiement.datePaiement, left);
    out += g.hr();
    out += g.row({{QStringLiteral("Montant paye"), 6, left},
                  {deux(paiement.montant) + QLatin1Char(' ') + facture.devise, 6, Style{Align::Right, true}}});
    // The label keeps its accent: the printer's code table has it.
    out += g.text(QStringLiteral("Mode: ") + hopital::libelleMode(paiement.modePaiement), left);
    // The balance is read from the invoice as passed; the payment is not subtracted here. For the
    // receipt to show what is left afterwards, the invoice must already include it: 100 to pay
    // with 60 recorded as paid prints 40.00.
    out += g.row({{QStringLiteral("Reste a payer"), 6, left},
                  {deux(hopital::reste(facture)) + QLatin1Char(' ') + facture.devise, 6, Style{Align::Right}}});
    out += g.hr();
    out += finTicket(g, caissier);
    return out;
}

namespace {

constexpr qreal kSheetMargin = 32;

// Treats an absent text and an empty one alike, so that optional rows don't print a label with
// nothing behind it.
bool present(const std::optional<QString>& t) { return t && !t->isEmpty(); }

// A text taller than a page cannot move to the next one as one block: it goes line by line,
// broken as the page's width breaks it.
void texteLong(PdfFlow& flow, const QString& text, const QFont& font) {
    // Line breaks typed in the text are kept: each one starts a new paragraph, and an empty
    // paragraph becomes a gap of one line.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            flow.gap(flow.lineHeight(font));
            continue;
        }
        // The layout is measured against the flow's own device, so lines break at the widths they
        // will have when drawn. The cast is needed because the QTextLayout constructor takes a
        // non-const device.
        QTextLayout layout(paragraph, font, const_cast<QPaintDevice*>(flow.device()));
        QTextOption option;
        // Breaks between words where it can, and inside a word that is wider than the page.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the start and length are read, because it decides how
            // much text the line takes. The loop ends when createLine() returns an invalid line,
            // with the text used up.
            line.setLineWidth(flow.width());
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // Trimming removes the space on which a line was broken. Each line is its own block, which
        // lets the text continue on the next page between any two of them.
        for (const QString& line : lines) flow.text(line.trimmed(), font);
    }
}

// The A4 sheets' top: the logo 50 high, the name in bold 18 and `titre` in bold 14, centred.
void enteteFeuille(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& entete, const QString& titre) {
    if (entete.logo) {
        const QImage logo = QImage::fromData(*entete.logo);
        if (!logo.isNull()) flow.image(logo, 50, 6);
    }
    flow.text(sanitizeForPdfText(entete.name()), theme.bold(18), Qt::AlignHCenter);
    flow.text(titre, theme.bold(14), Qt::AlignHCenter);
}

// Both sides of one row in the same font.
void ligneForte(PdfFlow& flow, const QString& label, const QString& value, const QFont& font) {
    flow.labelValue(label, value, font);
}

} // namespace

// Lists the signs that were filled in, in a fixed order. Weight and height get a unit (a weight of
// "70" gives "Poids: 70 kg"); the others are printed as entered. The list is empty when nothing
// was taken.
QStringList signesVitaux(const Consultation& c) {
    QStringList signes;
    if (present(c.poids)) signes << QStringLiteral("Poids: ") + *c.poids + QStringLiteral(" kg");
    if (present(c.taille)) signes << QStringLiteral("Taille: ") + *c.taille + QStringLiteral(" cm");
    if (present(c.tension)) signes << QStringLiteral("Tension: ") + *c.tension;
    if (present(c.temperature)) signes << QStringLiteral("Température: ") + *c.temperature;
    if (present(c.pouls)) signes << QStringLiteral("Pouls: ") + *c.pouls;
    return signes;
}

// Shares its opening and its ending with the payment receipt, so a change to either helper affects
// both tickets.
QByteArray buildFicheTicketBytes(const FicheConsultation& fiche, const Patient& patient, const CompanyHeader& entete,
                                 const std::optional<QString>& caissier) {
    using namespace escpos;
    Generator g;
    const Style left{};
    QByteArray out = debutTicket(g, entete, QStringLiteral("FICHE DE CONSULTATION"));
    out += g.text(QStringLiteral("N. fiche (provisoire): ") + fiche.numeroAffiche(), left);
    out += g.text(QStringLiteral("Patient: ") + stripAccentsForThermal(patient.fullName()), left);
    if (present(patient.numeroDossier)) out += g.text(QStringLiteral("Dossier: ") + *patient.numeroDossier, left);
    out += g.text(QStringLiteral("Date: ") + fiche.dateAchat, left);
    out += g.hr();
    out += g.row({{QStringLiteral("Montant"), 6, left},
                  {deux(fiche.montant) + QLatin1Char(' ') + fiche.devise, 6, Style{Align::Right, true}}});
    out += g.text(QStringLiteral("Mode: ") + hopital::libelleMode(fiche.modePaiement), left);
    out += g.hr();
    out += g.text(QStringLiteral("A presenter au medecin pour la consultation"), Style{Align::Center});
    out += finTicket(g, caissier);
    return out;
}

namespace {

QByteArray miseEnPageFichePdfBytes(const PdfTheme& theme, FicheConsultation fiche, Patient patient, CompanyHeader entete) {
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kSheetMargin);
    enteteFeuille(flow, theme, entete, QStringLiteral("FICHE DE CONSULTATION"));
    // The shared sheet top prints just the logo, the name and the title, so the address and the
    // legal line are added here and come out below the title.
    if (const auto address = entete.field("address"))
        flow.text(sanitizeForPdfText(*address), theme.base(10), Qt::AlignHCenter);
    if (entete.hasLegalInfo()) flow.text(sanitizeForPdfText(entete.legalLine()), theme.base(8), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    hopital::pdfKv(flow, theme, QStringLiteral("N° fiche"), fiche.numeroAffiche());
    hopital::pdfKv(flow, theme, QStringLiteral("Patient"), sanitizeForPdfText(patient.fullName()));
    if (present(patient.numeroDossier)) hopital::pdfKv(flow, theme, QStringLiteral("N° dossier"), *patient.numeroDossier);
    hopital::pdfKv(flow, theme, QStringLiteral("Date"), fiche.dateAchat);
    hopital::pdfKv(flow, theme, QStringLiteral("Mode de paiement"), hopital::libelleMode(fiche.modePaiement));
    flow.rule();
    flow.gap(8);
    // The amount uses labelValue rather than the usual row so that the label is as large and bold
    // as the figure.
    ligneForte(flow, QStringLiteral("Montant"), hopital::montant(fiche.montant, fiche.devise), theme.bold(14));
    flow.gap(24);
    flow.text(QStringLiteral("À présenter au médecin pour la consultation"), theme.base(11), Qt::AlignHCenter);
    return flow.renderPaged(kA4Points, kSheetMargin);
}

} // namespace

QCoro::Task<QByteArray> buildFichePdfBytes(FicheConsultation fiche, Patient patient, CompanyHeader entete) {
    return layOutOnWorker(&miseEnPageFichePdfBytes, std::move(fiche), std::move(patient), std::move(entete));
}

QString nomFichierFiche(const FicheConsultation& f) {
    return QStringLiteral("fiche_") + fileNamePart(f.numeroAffiche()) + QStringLiteral(".pdf");
}

namespace {

QByteArray miseEnPageConsultationPdfBytes(const PdfTheme& theme, DocumentConsultation doc) {
    // A reference into the document that this function owns, valid until the layout is rendered.
    const Consultation& c = doc.consultation;
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kSheetMargin);
    enteteFeuille(flow, theme, doc.entete, QStringLiteral("FICHE DE CONSULTATION MÉDICALE"));
    if (doc.entete.hasLegalInfo()) flow.text(doc.entete.legalLine(), theme.base(8), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    // The placeholder stands for a number not yet assigned; a number that is set but empty would
    // print as it is.
    hopital::pdfKv(flow, theme, QStringLiteral("N° consultation"), c.numeroConsultation.value_or(QStringLiteral("(provisoire)")));
    hopital::pdfKv(flow, theme, QStringLiteral("Patient"), sanitizeForPdfText(doc.patient.fullName()));
    if (present(doc.patient.numeroDossier)) hopital::pdfKv(flow, theme, QStringLiteral("N° dossier"), *doc.patient.numeroDossier);
    hopital::pdfKv(flow, theme, QStringLiteral("Médecin"), sanitizeForPdfText(doc.medecin));
    hopital::pdfKv(flow, theme, QStringLiteral("Date"), c.dateConsultation);
    if (present(c.motif)) hopital::pdfKv(flow, theme, QStringLiteral("Motif"), sanitizeForPdfText(*c.motif));
    flow.rule();
    flow.gap(6);
    const QStringList signes = signesVitaux(c);
    // The row keeps its place when no sign was taken.
    if (signes.isEmpty()) flow.gap(flow.lineHeight(theme.base(10)));
    else flow.text(signes.join(QStringLiteral("    ")), theme.base(10));
    // Pairs each title with a pointer to its field, so the order of this table is the order on
    // paper and no text is copied. The pointers refer to the consultation held above. A new
    // section needs one more entry.
    const std::pair<const char*, const std::optional<QString>*> sections[] = {
        {"Observations", &c.observations}, {"Diagnostic", &c.diagnostic}, {"Prescription", &c.prescription},
        {"Examens demandés", &c.examensDemandes}, {"Traitement", &c.traitement}};
    for (const auto& [titre, texte] : sections) {
        if (!present(*texte)) continue;
        flow.gap(10);
        // The titles are plain char literals with accents, hence the explicit decoding from UTF-8.
        flow.text(QString::fromUtf8(titre), theme.bold(11));
        texteLong(flow, sanitizeForPdfText(**texte), theme.base(10));
    }
    // The closing rule belongs to the next appointment and is drawn only with it.
    if (present(c.dateSuivi)) {
        flow.gap(16);
        flow.rule();
        hopital::pdfKv(flow, theme, QStringLiteral("Prochain rendez-vous"), *c.dateSuivi);
    }
    return flow.renderPaged(kA4Points, kSheetMargin);
}

} // namespace

QCoro::Task<QByteArray> buildConsultationPdfBytes(DocumentConsultation doc) {
    return layOutOnWorker(&miseEnPageConsultationPdfBytes, std::move(doc));
}

QString nomFichierConsultation(const Consultation& c) {
    // Falls back from the number to the id, then to 0. A consultation without a number and with id
    // 42 puts "42" in the name.
    return QStringLiteral("consultation_") +
           fileNamePart(c.numeroConsultation.value_or(QString::number(c.id.value_or(0)))) + QStringLiteral(".pdf");
}

namespace {

QByteArray miseEnPageDemandePdfBytes(const PdfTheme& theme, DocumentDemande doc) {
    // The wording for this type of request comes from static storage, so keeping a reference is
    // enough.
    const hopital::MotsDemande& v = hopital::motsDemande(doc.type);
    const hopital::Demande& d = doc.demande;
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kSheetMargin);
    hopitalPdfHeader(flow, theme, doc.entete, false);
    flow.gap(6);
    // The title text already ends with "N° ", so the number is appended directly. A request
    // without one reads "RÉSULTAT D'ANALYSE N° En attente".
    flow.text(v.titrePdf + hopital::numeroDemande(d), theme.bold(13), Qt::AlignHCenter);
    flow.gap(16);
    flow.rule();
    hopital::pdfKv(flow, theme, QStringLiteral("Patient"), sanitizeForPdfText(doc.patient.fullName()));
    if (present(doc.patient.numeroDossier)) hopital::pdfKv(flow, theme, QStringLiteral("N° dossier"), *doc.patient.numeroDossier);
    hopital::pdfKv(flow, theme, QStringLiteral("Date de demande"), d.dateDemande);
    // The doctor's row is left out when the name is empty, whereas the consultation sheet prints
    // it regardless.
    if (!doc.medecin.isEmpty()) hopital::pdfKv(flow, theme, QStringLiteral("Médecin"), sanitizeForPdfText(doc.medecin));
    flow.rule();
    flow.gap(6);
    hopital::pdfKv(flow, theme, v.libelleType, sanitizeForPdfText(d.type));
    flow.gap(8);
    flow.text(v.champTexte, theme.bold(10));
    // An empty result entered prints its empty line; "-" is for none at all.
    if (!d.texte) flow.text(QStringLiteral("-"), theme.base(10));
    else if (d.texte->isEmpty()) flow.gap(flow.lineHeight(theme.base(10)));
    else texteLong(flow, sanitizeForPdfText(*d.texte), theme.base(10));
    // Tests whether a price was set, not its value: a price of 0 prints as 0.00 with the currency.
    if (d.prix) {
        flow.gap(8);
        hopital::pdfKv(flow, theme, QStringLiteral("Montant"), hopital::montant(*d.prix, d.devise));
    }
    return flow.renderPaged(kA4Points, kSheetMargin);
}

} // namespace

QCoro::Task<QByteArray> buildDemandePdfBytes(DocumentDemande doc) {
    return layOutOnWorker(&miseEnPageDemandePdfBytes, std::move(doc));
}

// Ready means that Bluetooth is on and a printer address is saved. With Bluetooth off the saved
// address is not looked up. No connection is attempted here, so a printer that is switched off
// still passes.
QCoro::Task<bool> imprimanteHopitalPrete() {
    QCoro::Task<bool> asking = PrinterLink::instance().isBluetoothOn();
    if (!co_await asking) co_return false;
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    co_return (co_await reading).has_value();
}

// Takes a function instead of finished bytes, because the ticket needs the company header, which
// is loaded only once a printer is known to be set up.
QCoro::Task<void> imprimerTicketHopital(HopitalTicket build, std::optional<int64_t> companyId) {
    try {
        // Nothing is read nor made for a workstation that has no printer to take it.
        QCoro::Task<bool> ready = imprimanteHopitalPrete();
        if (!co_await ready) co_return;
        QCoro::Task<CompanyHeader> reading = CompanyHeader::load(companyId);
        const CompanyHeader entete = co_await reading;
        QCoro::Task<bool> printing = printTicketSilently(build(entete));
        // The result is dropped, and the handler below swallows exceptions from any step, the
        // builder included. The caller therefore can't tell a printed ticket from a failed one.
        co_await printing;
    } catch (...) {
    }
}

namespace hopital {

// Compares text instead of dates, which works because yyyy-MM-dd sorts in calendar order. Both
// bounds are included, and cutting to ten characters drops the time, so an entry late on the last
// day still counts. The date must start in that same form. An invalid bound turns into an empty
// text: as a start it lets everything through, as an end it rejects every non-empty date.
bool dansPeriode(const QString& date, QDate from, QDate to) {
    const QString day = date.left(10);
    return day >= from.toString(QStringLiteral("yyyy-MM-dd")) && day <= to.toString(QStringLiteral("yyyy-MM-dd"));
}

// Two decimals, a point and no grouping of thousands: 1500 in USD gives "1500.00 USD".
QString montant(double value, const QString& devise) { return QString::number(value, 'f', 2) + QLatin1Char(' ') + devise; }

// Prints a label on the left and a bold value on the right, in a row one line high.
void pdfKv(PdfFlow& flow, const PdfTheme& theme, const QString& label, const QString& value) {
    // Hides the table's padding of the same name inside this function: a text height of 14 makes a
    // row of 18 here.
    constexpr qreal kPad = 2;
    const QFont regular = theme.base(11);
    const QFont bold = theme.bold(11);
    const qreal valueWidth = flow.textWidth(value, bold);
    const qreal h = std::max(flow.lineHeight(regular), flow.lineHeight(bold));
    flow.block(h + 2 * kPad, [=](QPainter& p, const QRectF& box) {
        const QRectF row(box.left(), box.top() + kPad, box.width(), h);
        // The value gets the width it needs, up to the whole row, and the label takes the rest
        // less a gap of 4. In a row of 500 a value of 120 starts at 380 and leaves the label 376.
        const QRectF valueBox(row.right() - std::min(valueWidth, row.width()), row.top(), std::min(valueWidth, row.width()), h);
        PdfFlow::drawWrapped(p, QRectF(row.left(), row.top(), row.width() - valueBox.width() - 4, h), label, regular,
                             Qt::AlignLeft, Qt::black);
        PdfFlow::drawWrapped(p, valueBox, value, bold, Qt::AlignRight, Qt::black);
    });
}

StatutFacture statutFacture(const QString& statut) {
    if (statut == QLatin1String("impayee")) return {QStringLiteral("Impayée"), StatusTone::Danger};
    if (statut == QLatin1String("partiel")) return {QStringLiteral("Partielle"), StatusTone::Warning};
    if (statut == QLatin1String("payee")) return {QStringLiteral("Payée"), StatusTone::Success};
    // An unknown status is shown as its raw code in a neutral tone instead of being hidden.
    return {statut, StatusTone::Neutral};
}

// Counts the patient's share alone; the insurer's part doesn't enter. The result is negative when
// more was paid than was due.
double reste(const FacturePatient& f) { return f.montantPatient - f.montantPaye; }

// The one table of payment codes and their labels. libelleMode() searches it, so a mode added here
// gets its label on the tickets and PDFs as well.
std::vector<std::pair<QString, QString>> modesPaiement() {
    return {{QStringLiteral("cash"), QStringLiteral("Espèces")},
            {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
            {QStringLiteral("transfer"), QStringLiteral("Virement")},
            {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
            {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
            {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
            {QStringLiteral("afri_money"), QStringLiteral("Afri Money")}};
}

QString libelleMode(const QString& code) {
    for (const auto& [c, label] : modesPaiement())
        if (c == code) return label;
    // A code that isn't in the table is printed as it stands. The match is exact, so "Cash" with a
    // capital is not recognised and comes back unchanged.
    return code;
}

QString numeroDemande(const Demande& d) { return d.numero.value_or(QStringLiteral("En attente")); }

// Both sets of words are function statics, built on first use and kept until the program ends,
// which lets callers hold the returned reference. Any type other than Analyse gets the imaging
// words.
const MotsDemande& motsDemande(TypeDemande type) {
    static const MotsDemande analyse{QStringLiteral("Résultat"), QStringLiteral("Type d'analyse"),
                                     QStringLiteral("RÉSULTAT D'ANALYSE N° ")};
    static const MotsDemande examen{QStringLiteral("Rapport"), QStringLiteral("Type d'examen"),
                                    QStringLiteral("RAPPORT D'IMAGERIE N° ")};
    return type == TypeDemande::Analyse ? analyse : examen;
}

} // namespace hopital

} // namespace kesoru
