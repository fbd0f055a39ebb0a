/*
 * Works out what each pupil still owes once queued payments are deducted, and queues new payments
 * as a receipt. lireGuichet reads the lists and has indexer build the lookup maps; the balance
 * methods read only those maps, so a change to a list shows only after another call to indexer.
 * encaisser does not rely on the figures on screen: it builds a second Guichet for the one pupil
 * inside its transaction and caps the typed amounts by that.
 */
#include "viewmodels/ecole_reception.h"

#include "core/clock.h"
#include "services/database/database_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "utils/batch_ids.h"
#include "utils/money_format.h"

#include <algorithm>

namespace kesoru::ecole {

namespace {
// A balance smaller than this is a float remainder, not a debt.
constexpr double kReste = 1e-6;
} // namespace

bool peutEncaisser(const std::optional<User>& user) {
    return estAdministrateur(user) || (user && (user->manageExpense || user->manageEcoleReception));
}

// Rebuilds the maps from empty, so calling it again never counts a row twice. Assignments must
// come before the queue: a queued row creates a missing balance entry, and try_emplace would then
// ignore the assignment's own figure.
void Guichet::indexer() {
    _soldes.clear();
    _restes.clear();
    _duesParEleve.clear();
    _nomsFrais.clear();
    _soldes.reserve(eleves.size());
    _restes.reserve(dues.size());
    for (size_t i = 0; i < dues.size(); ++i) {
        const StudentFeeDue& d = dues[i];
        SoldesEleve& s = _soldes[d.studentId];
        (enDollars(d.devise) ? s.usd : s.fc) += d.reste;
        // With two assignments of one fee, 50 then 20, the fee's balance is 50 while the pupil's
        // total is 70.
        _restes.try_emplace({d.studentId, d.schoolFeeId}, d.reste);
        // Positions in `dues` stay valid when the Guichet is copied or moved, which pointers would
        // not after a copy.
        _duesParEleve[d.studentId].push_back(i);
    }
    for (const PendingSchoolPayment& p : queue) {
        SoldesEleve& s = _soldes[p.studentId];
        // Set before the refusal test, so a refused row still marks the pupil as having something
        // queued without lowering the balance.
        s.enAttente = true;
        if (paiementRefuse(p, refus)) continue;
        (enDollars(p.devise) ? s.usd : s.fc) -= p.montant;
        // A general payment has no fee and lowers only the currency total. A fee without an
        // assignment starts from 0 here, so a queued 30 leaves it at -30.
        if (p.schoolFeeId) _restes[{p.studentId, *p.schoolFeeId}] -= p.montant;
    }
    for (const SchoolFee& f : frais)
        if (f.id) _nomsFrais.emplace(*f.id, f.nom);
}

// Gives 0 both for a settled fee and for one never assigned; encaisser applies no cap in either
// case.
double Guichet::effectiveReste(int64_t studentId, int64_t feeId) const {
    const auto it = _restes.find({studentId, feeId});
    return it == _restes.end() ? 0 : it->second;
}

double Guichet::effectiveSoldeTotal(int64_t studentId, const QString& devise) const {
    const SoldesEleve s = soldes(studentId);
    return enDollars(devise) ? s.usd : s.fc;
}

SoldesEleve Guichet::soldes(int64_t studentId) const {
    const auto it = _soldes.find(studentId);
    return it == _soldes.end() ? SoldesEleve{} : it->second;
}

// Orders by what the booked figures leave unpaid, without deducting the queue, and compares francs
// and dollars as bare numbers.
std::vector<StudentFeeDue> Guichet::duesDe(int64_t studentId) const {
    std::vector<StudentFeeDue> out;
    const auto it = _duesParEleve.find(studentId);
    if (it == _duesParEleve.end()) return out;
    for (size_t i : it->second) out.push_back(dues[i]);
    std::stable_sort(out.begin(), out.end(), [](const StudentFeeDue& a, const StudentFeeDue& b) {
        return a.montantDu - a.montantPaye > b.montantDu - b.montantPaye;
    });
    return out;
}

QString Guichet::nomFrais(int64_t feeId) const {
    const auto it = _nomsFrais.find(feeId);
    return it == _nomsFrais.end() ? QStringLiteral("Frais #") + QString::number(feeId) : it->second;
}

Guichet lireGuichet(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments) {
    // Resolved outside lectureLocale, so a session failure keeps its own message instead of being
    // reported as a read error.
    const auto [company, branch] = societeEtSuccursale(s);
    return lectureLocale([&, company = company, branch = branch] {
        Guichet g;
        g.eleves = store.getAllStudents(branch, company);
        std::optional<int64_t> active;
        // The first active year in the store's order wins. Without one, `frais` stays empty but
        // dues and queue are still read, so balances remain available.
        for (const SchoolYear& y : store.getAllSchoolYears(company))
            if (y.isActive) {
                active = y.id;
                break;
            }
        g.anneeActive = active.has_value();
        if (active) g.frais = payments.getAllSchoolFees(company, *active);
        g.dues = payments.getStudentFeeDueBalances(company);
        g.queue = payments.getAllPendingSchoolPayments(company);
        g.refus = payments.pendingSchoolPaymentsRefused();
        if (!g.eleves.empty() && !g.anneeActive) g.message = kAucuneAnneeActive;
        g.indexer();
        return g;
    });
}

// Built from the pupils, so a class nobody attends gets no chip. If pupils carry different names
// for one class id, the last one read is kept. The id breaks ties between classes of the same
// name, which the unordered map would otherwise leave in arbitrary order.
std::vector<std::pair<int64_t, QString>> classesDesEleves(const std::vector<Student>& eleves) {
    std::unordered_map<int64_t, QString> noms;
    for (const Student& e : eleves)
        if (e.classeActuelleId) noms[*e.classeActuelleId] = e.classeActuelleNom.value_or(QString());
    std::vector<std::pair<int64_t, QString>> out(noms.begin(), noms.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
        return a.first < b.first;
    });
    return out;
}

bool eleveRetenu(const Student& e, std::optional<int64_t> classe, const QString& recherche) {
    if (classe && e.classeActuelleId != classe) return false;
    const QString q = recherche.trimmed().toLower();
    if (q.isEmpty()) return true;
    return e.fullName().toLower().contains(q) || e.matricule.value_or(QString()).toLower().contains(q);
}

QString ligneEleve(const Student& e) {
    const QString m = e.matricule && !e.matricule->isEmpty() ? *e.matricule : QStringLiteral("En attente");
    const QString c = e.classeActuelleNom && !e.classeActuelleNom->isEmpty() ? *e.classeActuelleNom : QStringLiteral("Non inscrit");
    return m + QStringLiteral(" · ") + c;
}

QString badgeFc(double fc) { return money::fixe(fc, 0) + QStringLiteral(" FC"); }
QString badgeUsd(double usd) { return money::fixe(usd, 2) + QStringLiteral(" USD"); }
// Judges the value itself, not its rounded text; an overpaid, negative balance is not red.
bool badgeRouge(double value) { return value > kReste; }

QString totalDuRestant(const SoldesEleve& s) {
    return QStringLiteral("Total dû restant : ") + money::fixe(s.fc, 0) + QStringLiteral(" FC / ") + money::fixe(s.usd, 2) +
           QStringLiteral(" USD");
}
QString soldeTotal(const SoldesEleve& s) {
    return QStringLiteral("Solde total : ") + money::fixe(s.fc, 0) + QStringLiteral(" FC / ") + money::fixe(s.usd, 2) +
           QStringLiteral(" USD");
}

namespace {

struct Montant {
    double value = 0;
    bool invalide = false; // typed, but not a number
};
// Blank text is a valid 0, meaning nothing to collect; text that does not read is also 0 but
// flagged, so the caller can tell them apart.
Montant lire(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    const std::optional<double> v = money::lireMontantStrict(t);
    if (!v) return {0, true};
    return {*v, false};
}

} // namespace

// Throwing anywhere inside the transaction leaves nothing queued. The amounts are all read and
// capped first, then refused or numbered and inserted together, and last come the before-payment
// figures for the receipt.
RecuPaiement encaisser(const DemandePaiement& d, DatabaseService& db, const SchoolPaymentsStore& payments) {
    if (!d.eleve.id) throw std::runtime_error("élève sans identifiant local");
    const int64_t eleve = *d.eleve.id;
    return db.runInTransaction([&] {
        // The figures of this very moment: a synchronisation may have emptied the queue or
        // fetched new assignments since the sheet opened.
        Guichet g;
        g.frais = d.frais;
        g.dues = payments.getStudentFeeDuesOf(d.companyId, eleve);
        g.queue = payments.getPendingSchoolPaymentsOf(d.companyId, eleve);
        g.refus = payments.pendingSchoolPaymentsRefused();
        g.indexer();

        RecuPaiement recu;
        recu.eleve = d.eleve;
        recu.dues = g.dues;
        // One instant serves every row, so a batch cannot straddle two days.
        recu.quand = Clock::now();
        // Keeps the first unreadable field, in field order with the general one last, and is
        // thrown only after all have been read.
        std::optional<PaiementRefuse> invalide;
        const auto ligne = [&](std::optional<int64_t> fee, const QString& nom, double montant, const QString& devise) {
            PendingSchoolPayment p;
            p.studentId = eleve;
            p.schoolFeeId = fee;
            p.feeNomCache = nom;
            p.montant = montant;
            p.devise = devise;
            p.modePaiement = d.mode;
            p.succursaleId = d.succursaleId;
            p.companyId = d.companyId;
            p.createdAt = recu.quand;
            recu.rows.push_back(std::move(p));
        };
        std::unordered_map<QString, double> fraisParDevise;
        for (size_t i = 0; i < d.frais.size(); ++i) {
            const SchoolFee& f = d.frais[i];
            const Montant m = lire(i < d.montants.size() ? d.montants[i] : QString());
            if (m.invalide && !invalide) invalide.emplace(kMontantInvalidePrefix + f.nom, f.id);
            // Written as a negated comparison so that zero, negative and not-a-number amounts are
            // all skipped.
            if (!(m.value > 0) || !f.id) continue;
            const double avant = g.effectiveReste(eleve, *f.id);
            double montant = m.value;
            // With 40 left, a typed 50 becomes 40. When nothing is owed the amount is taken as
            // typed.
            if (avant > 0 && montant > avant) montant = avant;
            ligne(*f.id, f.nom, montant, f.devise);
            fraisParDevise[deviseNormale(f.devise)] += montant;
        }
        const Montant general = lire(d.general);
        if (general.invalide && !invalide) invalide.emplace(kMontantInvalidePrefix + kGeneral, std::nullopt, true);
        if (general.value > 0) {
            const QString devise = deviseNormale(d.deviseGenerale);
            const double du = g.effectiveSoldeTotal(eleve, devise);
            double montant = general.value;
            // The fee rows of this batch already take their share of what is owed.
            if (du > 0) montant = std::min(montant, du - fraisParDevise[devise]);
            if (montant > 0) ligne(std::nullopt, kGeneral, montant, d.deviseGenerale);
        }
        // An unreadable amount takes precedence over the empty-batch message, and both stop before
        // a batch number is taken.
        if (invalide) throw *invalide;
        if (recu.rows.empty()) throw PaiementRefuse(kRenseignezMontant);

        recu.localBatchId = nextFreeBatchId(QStringLiteral("REC-"),
                                            [&](const QString& id) { return payments.hasPendingSchoolBatch(id); });
        for (PendingSchoolPayment& p : recu.rows) p.localBatchId = recu.localBatchId;
        payments.insertPendingSchoolReceipt(recu.rows);

        // `g` was indexed before the insert and is not refreshed, so these are still the balances
        // before this payment.
        recu.totalAvant[kCdf] = g.effectiveSoldeTotal(eleve, kCdf);
        recu.totalAvant[kUsd] = g.effectiveSoldeTotal(eleve, kUsd);
        std::unordered_map<QString, double> dejaPaye; // by the batch's earlier rows, per currency
        for (const PendingSchoolPayment& p : recu.rows) {
            std::optional<double> du;
            if (p.schoolFeeId)
                for (const StudentFeeDue& due : g.dues)
                    if (due.schoolFeeId == *p.schoolFeeId) {
                        // The first match is also the assignment whose balance indexer kept, so
                        // the amount due and the balance describe the same one.
                        du = due.montantDu;
                        break;
                    }
            const QString devise = deviseNormale(p.devise);
            recu.montantDu.push_back(du);
            // Rows without an assignment show the currency total less the batch's earlier rows:
            // with 100 owed and a fee row of 40, the general row starts from 60. Both lists stay
            // parallel to `rows`.
            recu.avant.push_back(du ? g.effectiveReste(eleve, *p.schoolFeeId) : recu.totalAvant[devise] - dejaPaye[devise]);
            dejaPaye[devise] += p.montant;
        }
        return recu;
    });
}

} // namespace kesoru::ecole
