/*
 * Lays out four period reports, on consultation cards, consultations, hospital stays and patient
 * invoices, as A4 PDF bytes. Each public PDF function passes its data and the matching layout
 * function to surLeWorker, which waits for the fonts and then runs the layout on a worker. A
 * layout function filters the records by period, computes its summary from that filtered list,
 * fills a PdfFlow from top to bottom and renders the pages last. It works only from its parameters
 * and its own canvas, which is what lets it run away from the calling thread.
 */
#include "utils/hopital_reports.h"

#include "services/database/worker_run.h"
#include "utils/hopital_documents.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

namespace kesoru {

namespace {

// In points, at 72 to the inch: 2 / 2.54 * 72 = 56.69.
constexpr qreal kMargin = 56.69; // 2 cm

// An invalid date gives an empty string, which would leave a gap in both the period line and the
// file name.
QString iso(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
// Prints no currency, so the tables that need one carry it in a column of its own.
QString deux(double v) { return QString::number(v, 'f', 2); }
QString periode(QDate from, QDate to) { return QStringLiteral("Periode du ") + iso(from) + QStringLiteral(" au ") + iso(to); }
// Gives for example "rapport_facturation_2025-03-01_2025-03-31.pdf". Fixed prefixes and ISO dates
// hold no path separator or colon, so the name needs no pass through fileNamePart.
QString nomRapport(const QString& prefixe, QDate from, QDate to) {
    return prefixe + iso(from) + QLatin1Char('_') + iso(to) + QStringLiteral(".pdf");
}

// The company's name in bold 18, then `titre` in bold 13 over the period.
void debutRapport(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& entete, const QString& titre, QDate from,
                  QDate to) {
    flow.text(sanitizeForPdfText(entete.name()), theme.bold(18));
    flow.text(titre, theme.bold(13));
    flow.text(periode(from, to), theme.base(10));
}

// The heading of the detail table, set apart from the totals above it.
void titreDetail(PdfFlow& flow, const PdfTheme& theme, const QString& titre, int taille) {
    flow.gap(16);
    flow.text(titre, theme.bold(taille));
    flow.gap(6);
}

} // namespace

QString nomRapportFiches(QDate from, QDate to) {
    return nomRapport(QStringLiteral("rapport_fiches_consultation_"), from, to);
}
QString nomRapportConsultations(QDate from, QDate to) {
    return nomRapport(QStringLiteral("rapport_consultations_"), from, to);
}

QString nomRapportHospitalisations(QDate from, QDate to) {
    return nomRapport(QStringLiteral("rapport_hospitalisations_"), from, to);
}
QString nomRapportFacturation(QDate from, QDate to) {
    return nomRapport(QStringLiteral("rapport_facturation_"), from, to);
}

namespace {

// The cards are filtered once, and both the totals and the detail rows read that one list, so they
// cover the same cards. Nothing is sorted here: the rows keep the order fichesDePeriode returns.
QByteArray miseEnPageFiches(const PdfTheme& theme, const hopital::Fiches& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<FicheConsultation> fiches = hopital::fichesDePeriode(d.fiches, from, to, false);
    const hopital::TotauxFiches totaux = hopital::totauxFiches(fiches);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DES FICHES DE CONSULTATION"), from, to);
    flow.gap(12);
    std::vector<QStringList> devises;
    // Each currency keeps its own row with its own count and amount, since sums in different
    // currencies cannot be added together.
    for (const auto& t : totaux.parDevise) devises.push_back({t.devise, QString::number(t.nombre), deux(t.montant)});
    hopitalPdfTable(flow, theme, {1, 1, 1}, {QStringLiteral("Devise"), QStringLiteral("Nombre"), QStringLiteral("Montant total")},
                    devises);
    flow.gap(10);
    std::vector<QStringList> modes;
    for (const auto& [cle, total] : totaux.parMode) modes.push_back({cle, deux(total)});
    hopitalPdfTable(flow, theme, {2, 1}, {QStringLiteral("Mode de paiement"), QStringLiteral("Montant")}, modes);
    // The line appears only when the period has cancelled cards. It explains why the totals above
    // can cover fewer cards than the detail below.
    if (totaux.annulees > 0)
        flow.text(QStringLiteral("Fiches annulees (exclues des totaux) : %1").arg(totaux.annulees), theme.base(10), Qt::AlignLeft,
                  Qt::black, 4);
    // The count is that of the whole filtered list, cancelled cards included: with 10 cards of
    // which 2 are cancelled, the heading says 10.
    titreDetail(flow, theme, QStringLiteral("Detail des fiches (%1)").arg(fiches.size()), 11);
    std::vector<QStringList> rows;
    // Cells follow the order of the headings given below; a column added or moved must change in
    // the weights, the headings and here together. Names are free text, hence the sanitising
    // before they reach the PDF.
    for (const FicheConsultation& f : fiches)
        rows.push_back({f.numeroAffiche(), f.dateAchat, sanitizeForPdfText(d.patientNom(f.patientId)), deux(f.montant), f.devise,
                        hopital::libelleMode(f.modePaiement), hopital::statutRapportFiche(f.statut)});
    // The seven weights add up to 8.8, so the patient column, with 2, gets about 109 of the
    // roughly 482 points between the margins. Names wrap inside that width and make the row
    // taller.
    hopitalPdfTable(flow, theme, {1.3, 1.2, 2, 1.1, 0.8, 1.3, 1.1},
                    {QStringLiteral("N. fiche"), QStringLiteral("Date"), QStringLiteral("Patient"), QStringLiteral("Montant"),
                     QStringLiteral("Devise"), QStringLiteral("Mode"), QStringLiteral("Statut")},
                    rows);
    return flow.renderPaged(kA4Points, kMargin);
}

// The total, the count per doctor and the detail all start from the same filtered list, so a
// record outside the period enters none of them.
QByteArray miseEnPageConsultations(const PdfTheme& theme, const hopital::Consultations& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<Consultation> consultations = hopital::consultationsDePeriode(d.consultations, from, to, false);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DES CONSULTATIONS"), from, to);
    flow.gap(8);
    flow.text(QStringLiteral("Total : %1 consultation(s)").arg(consultations.size()), theme.bold(10));
    flow.gap(10);
    std::vector<QStringList> medecins;
    // `d` goes along with the filtered list because the consultations hold only a doctor's id,
    // while the table prints a name.
    for (const auto& [nom, n] : hopital::parMedecin(d, consultations))
        medecins.push_back({sanitizeForPdfText(nom), QString::number(n)});
    hopitalPdfTable(flow, theme, {3, 2}, {QStringLiteral("Medecin"), QStringLiteral("Nombre de consultations")}, medecins);
    titreDetail(flow, theme, QStringLiteral("Detail des consultations"), 10);
    std::vector<QStringList> rows;
    // Reason and diagnosis are optional; a missing one becomes an empty cell, so the later columns
    // do not shift to the left.
    for (const Consultation& c : consultations)
        rows.push_back({hopital::numeroConsultation(c), c.dateConsultation, sanitizeForPdfText(d.patientNom(c.patientId)),
                        sanitizeForPdfText(d.medecinNom(c.medecinId)), sanitizeForPdfText(c.motif.value_or(QString())),
                        sanitizeForPdfText(c.diagnostic.value_or(QString()))});
    hopitalPdfTable(flow, theme, {1.3, 1.1, 1.6, 1.6, 1.6, 1.6},
                    {QStringLiteral("N. consultation"), QStringLiteral("Date"), QStringLiteral("Patient"),
                     QStringLiteral("Medecin"), QStringLiteral("Motif"), QStringLiteral("Diagnostic")},
                    rows);
    return flow.renderPaged(kA4Points, kMargin);
}

// This report opens with the hospital's centred header, phone included, and a rule, where the
// other three use debutRapport; the title and period are therefore written out here.
QByteArray miseEnPageHospitalisations(const PdfTheme& theme, const hopital::Sejours& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<Hospitalisation> sejours = hopital::sejoursDePeriode(d.sejours, from, to, false);
    // Counted once from the filtered stays, then used for both the total line and the table per
    // service.
    const hopital::ComptesSejours comptes = hopital::compterSejours(d, sejours);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    hopitalPdfHeader(flow, theme, entete, true);
    flow.gap(12);
    flow.rule();
    flow.text(QStringLiteral("RAPPORT DES HOSPITALISATIONS"), theme.bold(13));
    flow.text(periode(from, to), theme.base(10));
    flow.gap(8);
    flow.text(hopital::totalSejours(comptes), theme.bold(10));
    flow.gap(10);
    std::vector<QStringList> services;
    for (const auto& [nom, n] : comptes.parService) services.push_back({sanitizeForPdfText(nom), QString::number(n)});
    hopitalPdfTable(flow, theme, {3, 1}, {QStringLiteral("Service"), QStringLiteral("Nombre")}, services);
    titreDetail(flow, theme, QStringLiteral("Detail des hospitalisations"), 11);
    std::vector<QStringList> rows;
    // A stay without a leaving date shows "-". The status cell tests only for "en_cours": every
    // other value prints as "Sortie", whatever the leaving date says.
    for (const Hospitalisation& h : sejours)
        rows.push_back({hopital::numeroSejour(h), sanitizeForPdfText(d.patientNom(h.patientId)),
                        sanitizeForPdfText(d.serviceNom(h.serviceId)), d.chambreNumero(h.chambreId), d.litNumero(h.litId),
                        h.dateEntree, h.dateSortie.value_or(QStringLiteral("-")),
                        h.statut == QLatin1String("en_cours") ? QStringLiteral("En cours") : QStringLiteral("Sortie")});
    hopitalPdfTable(flow, theme, {1.3, 2, 1.5, 0.9, 0.7, 1.2, 1.2, 1},
                    {QStringLiteral("N. hospit."), QStringLiteral("Patient"), QStringLiteral("Service"),
                     QStringLiteral("Chambre"), QStringLiteral("Lit"), QStringLiteral("Entree"), QStringLiteral("Sortie"),
                     QStringLiteral("Statut")},
                    rows);
    return flow.renderPaged(kA4Points, kMargin);
}

// The margin appears twice, in the flow's width and in renderPaged; changing just one would make
// the tables too wide or too narrow for the page.
QByteArray miseEnPageFacturation(const PdfTheme& theme, const hopital::Factures& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<FacturePatient> factures = hopital::facturesDePeriode(d.factures, from, to, false);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DE FACTURATION - HOPITAL"), from, to);
    flow.gap(12);
    std::vector<QStringList> devises;
    // One row per currency, so invoices in different currencies are never summed together.
    for (const hopital::TotalDevise& t : hopital::totauxParDevise(factures))
        devises.push_back({t.devise, deux(t.total), deux(t.paye), deux(t.reste)});
    hopitalPdfTable(flow, theme, {1, 1, 1, 1},
                    {QStringLiteral("Devise"), QStringLiteral("Total facture"), QStringLiteral("Total paye"),
                     QStringLiteral("Reste")},
                    devises);
    titreDetail(flow, theme, QStringLiteral("Detail des factures (%1)").arg(factures.size()), 11);
    std::vector<QStringList> rows;
    // The "Total" column prints montantPatient, the figure resumeFacture labels "À charge du
    // patient", not montantTotal. The balance comes from hopital::reste, as on the invoice itself.
    for (const FacturePatient& f : factures)
        rows.push_back({f.numeroAffiche(), f.dateFacture, sanitizeForPdfText(d.patientNom(f.patientId)), f.devise,
                        deux(f.montantPatient), deux(f.montantPaye), deux(hopital::reste(f)),
                        hopital::statutFacture(f.statut).label});
    hopitalPdfTable(flow, theme, {1.3, 1.2, 2, 0.8, 1.1, 1.1, 1.1, 1.1},
                    {QStringLiteral("N. facture"), QStringLiteral("Date"), QStringLiteral("Patient"),
                     QStringLiteral("Devise"), QStringLiteral("Total"), QStringLiteral("Paye"), QStringLiteral("Reste"),
                     QStringLiteral("Statut")},
                    rows);
    return flow.renderPaged(kA4Points, kMargin);
}

// The fonts are registered here, on the user-interface thread, and the pages laid out on the
// worker: a report of thousands of rows takes about a second.
template <class Donnees>
QCoro::Task<QByteArray> surLeWorker(QByteArray (*miseEnPage)(const PdfTheme&, const Donnees&, QDate, QDate, const CompanyHeader&),
                                    Donnees d, QDate from, QDate to, CompanyHeader entete) {
    // The parameters are held by value in the coroutine's frame, so they outlive this wait even
    // though the caller's own variables may be gone by then.
    const PdfTheme theme = co_await PdfFonts::theme();
    // The closure owns everything the layout reads: the theme is copied, the data and the company
    // header are moved in. `d` and `entete` must therefore not be used after this statement.
    QCoro::Task<QByteArray> laying = runOnWorker<QByteArray>(
        [miseEnPage, theme, d = std::move(d), from, to, entete = std::move(entete)] { return miseEnPage(theme, d, from, to, entete); });
    co_return co_await laying;
}

} // namespace

// Not a coroutine itself: it moves its arguments into surLeWorker and returns that task. The data
// type is deduced from the layout function and from `d` alike, so pairing a layout with another
// report's data does not compile.
QCoro::Task<QByteArray> rapportFichesPdf(hopital::Fiches d, QDate from, QDate to, CompanyHeader entete) {
    return surLeWorker(&miseEnPageFiches, std::move(d), from, to, std::move(entete));
}
QCoro::Task<QByteArray> rapportConsultationsPdf(hopital::Consultations d, QDate from, QDate to, CompanyHeader entete) {
    return surLeWorker(&miseEnPageConsultations, std::move(d), from, to, std::move(entete));
}
QCoro::Task<QByteArray> rapportHospitalisationsPdf(hopital::Sejours d, QDate from, QDate to, CompanyHeader entete) {
    return surLeWorker(&miseEnPageHospitalisations, std::move(d), from, to, std::move(entete));
}
QCoro::Task<QByteArray> rapportFacturationPdf(hopital::Factures d, QDate from, QDate to, CompanyHeader entete) {
    return surLeWorker(&miseEnPageFacturation, std::move(d), from, to, std::move(entete));
}

} // namespace kesoru
