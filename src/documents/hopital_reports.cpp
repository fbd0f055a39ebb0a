/*
 * Turns the loaded lists of cards, consultations, stays and invoices into four A4 PDF reports over
 * a period. Each report takes the same path: a DePeriode function copies and sorts the records of
 * the period, a counting function groups that same copy, and a miseEnPage function lays out the
 * totals and then the detail table. The rapport…Pdf functions at the end hand the data and the
 * layout function to layOutOnWorker and return its task. The four data types resolve ids to names
 * for the tables, and their patient index holds positions in the patients list, so indexer() has
 * to run again after that list changes.
 */
#include "documents/hopital_reports.h"

#include "utils/document_layout.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <algorithm>

namespace kesoru::hopital {

namespace {

// Shared by the two cases of medecinNom, no doctor set and a doctor not found, so that parMedecin
// counts both under one entry.
const QString kNonAssigne = QStringLiteral("Non assigné");

// Walks the rows and returns texte(row) for the first one with that id; inconnu comes back when
// none matches, so a table cell gets some text even for a row that was not loaded.
template <class R, class F>
QString nomDe(const std::vector<R>& rows, int64_t id, F texte, const QString& inconnu) {
    for (const R& r : rows)
        if (r.id == id) return texte(r);
    return inconnu;
}

} // namespace

// The index maps ids to positions, not to records. With ids 7 and 9 it holds 7→0 and 9→1; if the
// first patient is then removed without a new call, id 9 still leads to position 1, past the end
// of the list.
void Factures::indexer() { indexPatients = indexParId(patients); }

// An empty index makes the lookup scan the list, so this works before indexer() has run. Once the
// index has entries it alone decides: a patient added later is not found and reads as "Patient".
QString Factures::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

// Returns copies, so the loaded list keeps its own order. Screens and reports can ask for opposite
// orders through plusRecentesDabord; the PDF layout passes false, oldest first.
std::vector<FacturePatient> facturesDePeriode(const std::vector<FacturePatient>& factures, QDate from, QDate to,
                                              bool plusRecentesDabord) {
    std::vector<FacturePatient> out;
    for (const FacturePatient& f : factures)
        if (dansPeriode(f.dateFacture, from, to)) out.push_back(f);
    // Dates are compared as text, which is chronological because they begin with yyyy-MM-dd;
    // whatever follows the day also takes part in the comparison. The stable sort keeps invoices
    // with identical date texts in their loaded order, in both directions.
    std::stable_sort(out.begin(), out.end(), [plusRecentesDabord](const FacturePatient& a, const FacturePatient& b) {
        return plusRecentesDabord ? a.dateFacture > b.dateFacture : a.dateFacture < b.dateFacture;
    });
    return out;
}

// One entry per currency, in the order currencies first appear, since amounts in different
// currencies cannot be added. Invoices of 100 USD with 40 paid, 5000 CDF unpaid and 20 USD fully
// paid give USD 120 / 60 / 60, then CDF 5000 / 0 / 5000. The status is not looked at here, so a
// caller that wants some invoices left out has to filter them first.
std::vector<TotalDevise> totauxParDevise(const std::vector<FacturePatient>& factures) {
    std::vector<TotalDevise> out;
    for (const FacturePatient& f : factures) {
        auto it = std::find_if(out.begin(), out.end(), [&](const TotalDevise& t) { return t.devise == f.devise; });
        // The insertion may reallocate the vector and invalidate the old iterator, so the one
        // returned by insert is used for the sums below.
        if (it == out.end()) it = out.insert(out.end(), TotalDevise{f.devise});
        it->total += f.montantPatient;
        it->paye += f.montantPaye;
        it->reste += reste(f);
    }
    return out;
}

// Same rule as for Factures: call it again whenever patients is changed or reordered.
void Fiches::indexer() { indexPatients = indexParId(patients); }

QString Fiches::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

// Filters and sorts on the purchase date. Cancelled cards stay in the result: the detail table
// lists them, and totauxFiches sets them apart.
std::vector<FicheConsultation> fichesDePeriode(const std::vector<FicheConsultation>& fiches, QDate from, QDate to,
                                               bool plusRecentesDabord) {
    std::vector<FicheConsultation> out;
    for (const FicheConsultation& f : fiches)
        if (dansPeriode(f.dateAchat, from, to)) out.push_back(f);
    std::stable_sort(out.begin(), out.end(), [plusRecentesDabord](const FicheConsultation& a, const FicheConsultation& b) {
        return plusRecentesDabord ? a.dateAchat > b.dateAchat : a.dateAchat < b.dateAchat;
    });
    return out;
}

// Adds up the counts of the currencies, so cancelled cards, which never reach parDevise, are not
// included.
int TotauxFiches::nombre() const {
    int n = 0;
    for (const ParDevise& d : parDevise) n += d.nombre;
    return n;
}

// Groups the cards twice in one pass, by currency and by payment mode within a currency. Cards of
// 10 USD, 5 USD and 2000 CDF in one mode, plus a cancelled one, give USD 2 / 15 and CDF 1 / 2000,
// two mode entries of 15 and 2000, and annulees 1.
TotauxFiches totauxFiches(const std::vector<FicheConsultation>& fiches) {
    TotauxFiches t;
    for (const FicheConsultation& f : fiches) {
        // Tested before any entry is created, so a currency or mode found only on cancelled cards
        // gets no row at all.
        if (f.statut == QLatin1String("annulee")) {
            ++t.annulees;
            continue;
        }
        auto d = std::find_if(t.parDevise.begin(), t.parDevise.end(),
                              [&](const TotauxFiches::ParDevise& p) { return p.devise == f.devise; });
        if (d == t.parDevise.end()) d = t.parDevise.insert(t.parDevise.end(), TotauxFiches::ParDevise{f.devise, 0, 0});
        ++d->nombre;
        d->montant += f.montant;
        // The currency is part of the key so that a mode's total never mixes currencies. Grouping
        // goes by label: an unknown code keeps its stored text and forms its own row.
        const QString cle = libelleMode(f.modePaiement) + QStringLiteral(" (") + f.devise + QLatin1Char(')');
        auto m = std::find_if(t.parMode.begin(), t.parMode.end(), [&](const auto& p) { return p.first == cle; });
        if (m == t.parMode.end()) t.parMode.emplace_back(cle, f.montant);
        else m->second += f.montant;
    }
    return t;
}

// A paid card is one still waiting to be used, hence "En attente". Whatever is neither "payee" nor
// "utilisee", an empty status included, falls through to the last label.
QString statutRapportFiche(const QString& statut) {
    if (statut == QLatin1String("payee")) return QStringLiteral("En attente");
    if (statut == QLatin1String("utilisee")) return QStringLiteral("Utilisee");
    return QStringLiteral("Annulee");
}

void Consultations::indexer() { indexPatients = indexParId(patients); }

QString Consultations::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

// The early return guarantees that the comparison in the loop is made against a real id. The staff
// list has no index, so each call scans it.
QString Consultations::medecinNom(const std::optional<int64_t>& id) const {
    if (!id) return kNonAssigne;
    for (const HopitalPersonnel& m : personnel)
        if (m.id == id) return m.fullName();
    return kNonAssigne;
}

// Same contract as facturesDePeriode, on the consultation date: copies, stable order, text
// comparison.
std::vector<Consultation> consultationsDePeriode(const std::vector<Consultation>& consultations, QDate from, QDate to,
                                                 bool plusRecentesDabord) {
    std::vector<Consultation> out;
    for (const Consultation& c : consultations)
        if (dansPeriode(c.dateConsultation, from, to)) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [plusRecentesDabord](const Consultation& a, const Consultation& b) {
        return plusRecentesDabord ? a.dateConsultation > b.dateConsultation : a.dateConsultation < b.dateConsultation;
    });
    return out;
}

// Groups by displayed name, not by id, so two doctors with the same full name share one count.
// Entries follow first appearance: consultations of A, B, A give (A, 2), (B, 1). The counts add up
// to the size of the list passed in.
std::vector<std::pair<QString, int>> parMedecin(const Consultations& d, const std::vector<Consultation>& consultations) {
    std::vector<std::pair<QString, int>> out;
    for (const Consultation& c : consultations) {
        const QString nom = d.medecinNom(c.medecinId);
        const auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == nom; });
        if (it == out.end()) out.emplace_back(nom, 1);
        else ++it->second;
    }
    return out;
}

// Falls back on the local id when there is no number: id 42 gives "CONS-42", and no id either
// gives "CONS-0". Only an absent number triggers this; a stored empty text is returned as it is.
QString numeroConsultation(const Consultation& c) {
    return c.numeroConsultation.value_or(QStringLiteral("CONS-%1").arg(c.id.value_or(0)));
}

void Sejours::indexer() { indexPatients = indexParId(patients); }

QString Sejours::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

// Services, rooms and beds are looked up by a plain scan, and an id that is not in its list reads
// "?".
QString Sejours::serviceNom(int64_t id) const {
    return nomDe(services, id, [](const HopitalService& s) { return s.nom; }, QStringLiteral("?"));
}

QString Sejours::chambreNumero(int64_t id) const {
    return nomDe(chambres, id, [](const HopitalChambre& c) { return c.numero; }, QStringLiteral("?"));
}

QString Sejours::litNumero(int64_t id) const {
    return nomDe(lits, id, [](const HopitalLit& l) { return l.numero; }, QStringLiteral("?"));
}

// Only the entry date decides. A stay entered on 28 February and still going on in March is not in
// a report for March.
std::vector<Hospitalisation> sejoursDePeriode(const std::vector<Hospitalisation>& sejours, QDate from, QDate to,
                                              bool plusRecentsDabord) {
    std::vector<Hospitalisation> out;
    for (const Hospitalisation& h : sejours)
        if (dansPeriode(h.dateEntree, from, to)) out.push_back(h);
    std::stable_sort(out.begin(), out.end(), [plusRecentsDabord](const Hospitalisation& a, const Hospitalisation& b) {
        return plusRecentsDabord ? a.dateEntree > b.dateEntree : a.dateEntree < b.dateEntree;
    });
    return out;
}

// Each stay adds one to its service and one to either enCours or sorties, so both breakdowns cover
// the same stays. Any status other than "en_cours" counts as a discharge, and stays of unknown
// services gather under "?".
ComptesSejours compterSejours(const Sejours& d, const std::vector<Hospitalisation>& sejours) {
    ComptesSejours c;
    for (const Hospitalisation& h : sejours) {
        const QString nom = d.serviceNom(h.serviceId);
        const auto it = std::find_if(c.parService.begin(), c.parService.end(),
                                     [&](const auto& entry) { return entry.first == nom; });
        if (it == c.parService.end()) c.parService.emplace_back(nom, 1);
        else ++it->second;
        if (h.statut == QLatin1String("en_cours")) ++c.enCours;
        else ++c.sorties;
    }
    return c;
}

// Each arg fills the lowest marker left, so the calls must stay in the order %1, %2, %3.
QString totalSejours(const ComptesSejours& c) {
    return QStringLiteral("Total : %1 hospitalisation(s) - %2 en cours, %3 sortie(s)")
        .arg(c.total())
        .arg(c.enCours)
        .arg(c.sorties);
}

// Same fallback as numeroConsultation: "HOSP-" and the local id, or 0 without one.
QString numeroSejour(const Hospitalisation& h) {
    return h.numeroHospitalisation.value_or(QStringLiteral("HOSP-%1").arg(h.id.value_or(0)));
}

} // namespace kesoru::hopital

namespace kesoru {

namespace {

// In points: 2 / 2.54 × 72 = 56.69. The flow's width is the page less two margins and renderPaged
// receives the same margin, so the two uses must change together.
constexpr qreal kMargin = 56.69; // 2 cm

QString iso(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
// Always a dot and no thousands separator, whatever the locale: 1234.5 gives "1234.50". Rounding
// happens only here, in the text; the sums are made on the full values.
QString deux(double v) { return QString::number(v, 'f', 2); }
QString periode(QDate from, QDate to) { return QStringLiteral("Periode du ") + iso(from) + QStringLiteral(" au ") + iso(to); }
// For example prefix "rapport_facturation_" over January 2024 gives
// "rapport_facturation_2024-01-01_2024-01-31.pdf".
QString nomRapport(const QString& prefixe, QDate from, QDate to) {
    return prefixe + iso(from) + QLatin1Char('_') + iso(to) + QStringLiteral(".pdf");
}

// The company's name in bold 18, then `titre` in bold 13 over the period.
void debutRapport(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& entete, const QString& titre, QDate from,
                  QDate to) {
    // The company's name is entered text and goes through sanitizeForPdfText; titre is printed as
    // passed, which is why the callers' titles are written without accents.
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

// Totals and detail come from the same filtered list. The number in the detail heading includes
// cancelled cards while the currency table does not: with 10 cards of which 2 are cancelled, the
// heading says 10 and the counts add up to 8.
QByteArray miseEnPageFiches(const PdfTheme& theme, const hopital::Fiches& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<FicheConsultation> fiches = hopital::fichesDePeriode(d.fiches, from, to, false);
    const hopital::TotauxFiches totaux = hopital::totauxFiches(fiches);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DES FICHES DE CONSULTATION"), from, to);
    flow.gap(12);
    std::vector<QStringList> devises;
    for (const auto& t : totaux.parDevise) devises.push_back({t.devise, QString::number(t.nombre), deux(t.montant)});
    hopitalPdfTable(flow, theme, {1, 1, 1}, {QStringLiteral("Devise"), QStringLiteral("Nombre"), QStringLiteral("Montant total")},
                    devises);
    flow.gap(10);
    std::vector<QStringList> modes;
    for (const auto& [cle, total] : totaux.parMode) modes.push_back({cle, deux(total)});
    hopitalPdfTable(flow, theme, {2, 1}, {QStringLiteral("Mode de paiement"), QStringLiteral("Montant")}, modes);
    if (totaux.annulees > 0)
        flow.text(QStringLiteral("Fiches annulees (exclues des totaux) : %1").arg(totaux.annulees), theme.base(10), Qt::AlignLeft,
                  Qt::black, 4);
    titreDetail(flow, theme, QStringLiteral("Detail des fiches (%1)").arg(fiches.size()), 11);
    std::vector<QStringList> rows;
    for (const FicheConsultation& f : fiches)
        rows.push_back({f.numeroAffiche(), f.dateAchat, sanitizeForPdfText(d.patientNom(f.patientId)), deux(f.montant), f.devise,
                        hopital::libelleMode(f.modePaiement), hopital::statutRapportFiche(f.statut)});
    // Weights, headings and the cells of each row go by position, so adding or moving a column
    // means changing all three.
    hopitalPdfTable(flow, theme, {1.3, 1.2, 2, 1.1, 0.8, 1.3, 1.1},
                    {QStringLiteral("N. fiche"), QStringLiteral("Date"), QStringLiteral("Patient"), QStringLiteral("Montant"),
                     QStringLiteral("Devise"), QStringLiteral("Mode"), QStringLiteral("Statut")},
                    rows);
    return flow.renderPaged(kA4Points, kMargin);
}

// The total line is the size of the filtered list and equals the sum of the doctors' column below
// it. An absent reason or diagnosis leaves its cell empty.
QByteArray miseEnPageConsultations(const PdfTheme& theme, const hopital::Consultations& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<Consultation> consultations = hopital::consultationsDePeriode(d.consultations, from, to, false);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DES CONSULTATIONS"), from, to);
    flow.gap(8);
    flow.text(QStringLiteral("Total : %1 consultation(s)").arg(consultations.size()), theme.bold(10));
    flow.gap(10);
    std::vector<QStringList> medecins;
    for (const auto& [nom, n] : hopital::parMedecin(d, consultations))
        medecins.push_back({sanitizeForPdfText(nom), QString::number(n)});
    hopitalPdfTable(flow, theme, {3, 2}, {QStringLiteral("Medecin"), QStringLiteral("Nombre de consultations")}, medecins);
    titreDetail(flow, theme, QStringLiteral("Detail des consultations"), 10);
    std::vector<QStringList> rows;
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

// Opens with the full hospital header, phone included, and a rule instead of debutRapport, so the
// title and the period are written here.
QByteArray miseEnPageHospitalisations(const PdfTheme& theme, const hopital::Sejours& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<Hospitalisation> sejours = hopital::sejoursDePeriode(d.sejours, from, to, false);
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
    // The status column uses the same "en_cours" test as compterSejours, so its values agree with
    // the counts above. A stay without a discharge date shows "-".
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

// The balance of each row and the balance per currency both come from hopital::reste, so the
// detail column matches the totals table apart from rounding.
QByteArray miseEnPageFacturation(const PdfTheme& theme, const hopital::Factures& d, QDate from, QDate to, const CompanyHeader& entete) {
    const std::vector<FacturePatient> factures = hopital::facturesDePeriode(d.factures, from, to, false);
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    debutRapport(flow, theme, entete, QStringLiteral("RAPPORT DE FACTURATION - HOPITAL"), from, to);
    flow.gap(12);
    std::vector<QStringList> devises;
    for (const hopital::TotalDevise& t : hopital::totauxParDevise(factures))
        devises.push_back({t.devise, deux(t.total), deux(t.paye), deux(t.reste)});
    hopitalPdfTable(flow, theme, {1, 1, 1, 1},
                    {QStringLiteral("Devise"), QStringLiteral("Total facture"), QStringLiteral("Total paye"),
                     QStringLiteral("Reste")},
                    devises);
    titreDetail(flow, theme, QStringLiteral("Detail des factures (%1)").arg(factures.size()), 11);
    std::vector<QStringList> rows;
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

} // namespace

// Takes its data by value and moves it on, so the layout does not depend on the caller's objects.
// The theme, first parameter of the layout function, is supplied by layOutOnWorker.
QCoro::Task<QByteArray> rapportFichesPdf(hopital::Fiches d, QDate from, QDate to, CompanyHeader entete) {
    return layOutOnWorker(&miseEnPageFiches, std::move(d), from, to, std::move(entete));
}
QCoro::Task<QByteArray> rapportConsultationsPdf(hopital::Consultations d, QDate from, QDate to, CompanyHeader entete) {
    return layOutOnWorker(&miseEnPageConsultations, std::move(d), from, to, std::move(entete));
}
// Calling indexer() on the data beforehand is optional but spares a scan of the patients for each
// detail row; this holds for all four reports.
QCoro::Task<QByteArray> rapportHospitalisationsPdf(hopital::Sejours d, QDate from, QDate to, CompanyHeader entete) {
    return layOutOnWorker(&miseEnPageHospitalisations, std::move(d), from, to, std::move(entete));
}
QCoro::Task<QByteArray> rapportFacturationPdf(hopital::Factures d, QDate from, QDate to, CompanyHeader entete) {
    return layOutOnWorker(&miseEnPageFacturation, std::move(d), from, to, std::move(entete));
}

} // namespace kesoru
