/*
 * Builds the history of school payments by merging the stored payment lines with those still
 * waiting in the offline queue. lireHistorique drives it: it reads both sources, turns queued
 * payments into provisional lines, computes each pupil's totals, then has recus group the lines
 * into receipts, filter, sort and number them. Amounts are kept in two separate sums, dollars and
 * francs, and are never converted.
 */
#include "viewmodels/ecole_historique.h"

#include "services/database/company_store.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "utils/file_name_part.h"
#include "utils/money_format.h"
#include "viewmodels/ecole_reception.h"
#include "viewmodels/ecole_setup.h"

#include <algorithm>

namespace kesoru::ecole {

bool peutVoirHistorique(const std::optional<User>& user) {
    return estAdministrateur(user) || (user && user->manageEcoleReception);
}

// todayOnly wins over a chosen pupil. Otherwise the window goes back 1095 days (three times 365)
// for one pupil and 30 for everybody: on 31 March it starts on 1 March.
std::pair<QDate, QDate> fenetreInitiale(const HistoriqueParams& p, const QDate& today) {
    if (p.todayOnly) return {today, today};
    return {today.addDays(p.studentId ? -1095 : -30), today};
}

std::optional<SchoolPaymentLine> ligneProvisoire(const PendingSchoolPayment& p,
                                                 const std::unordered_map<int64_t, const Student*>& eleves,
                                                 const std::optional<QString>& caissier, const QString& from,
                                                 const QString& to) {
    // The first ten characters of an ISO time are the date, as in 2024-03-09, and dates in that
    // form sort as text. The bounds must have the same form; both are included.
    const QString jour = QString::fromStdString(p.createdAt.toIsoString()).left(10);
    if (jour < from || jour > to) return std::nullopt;
    SchoolPaymentLine l;
    // Payments queued together share the batch id, so recus groups them into one receipt.
    l.numeroRecu = p.localBatchId;
    l.studentId = p.studentId;
    const auto it = eleves.find(p.studentId);
    const Student* e = it == eleves.end() ? nullptr : it->second;
    l.studentNomCache = e ? e->fullName() : QStringLiteral("Élève #") + QString::number(p.studentId);
    if (e) {
        l.classeId = e->classeActuelleId;
        l.classeNomCache = e->classeActuelleNom;
    }
    l.feeId = p.schoolFeeId;
    l.feeNomCache = p.feeNomCache;
    l.montant = p.montant;
    l.devise = p.devise;
    l.modePaiement = p.modePaiement;
    l.datePaiement = jour;
    l.caissierNomCache = caissier;
    l.statut = QStringLiteral("actif");
    l.companyId = p.companyId;
    return l;
}

// Queued money is moved from remaining to paid on top of the stored balances: 40 paid and 60
// remaining with 25 queued give 65 and 35.
FiguresEleves::FiguresEleves(const std::vector<StudentFeeDue>& dues, const std::vector<PendingSchoolPayment>& queue,
                             const Refus& refus) {
    for (const StudentFeeDue& d : dues) {
        F& f = _f[d.studentId];
        (enDollars(d.devise) ? f.payeUsd : f.payeFc) += d.montantPaye;
        (enDollars(d.devise) ? f.resteUsd : f.resteFc) += d.reste;
    }
    // argentRecu picks, given the refusals, the queued payments that count here, whereas the
    // history lines are made from the whole queue.
    for (const PendingSchoolPayment& p : argentRecu(queue, refus)) {
        F& f = _f[p.studentId];
        (enDollars(p.devise) ? f.payeUsd : f.payeFc) += p.montant;
        (enDollars(p.devise) ? f.resteUsd : f.resteFc) -= p.montant;
    }
}

// Uses find because the method is const and a lookup must not create an entry. A pupil without
// figures gets 0, and a currency that is not dollars reads the franc sum.
double FiguresEleves::paye(int64_t studentId, const QString& devise) const {
    const auto it = _f.find(studentId);
    if (it == _f.end()) return 0;
    return enDollars(devise) ? it->second.payeUsd : it->second.payeFc;
}
double FiguresEleves::reste(int64_t studentId, const QString& devise) const {
    const auto it = _f.find(studentId);
    if (it == _f.end()) return 0;
    return enDollars(devise) ? it->second.resteUsd : it->second.resteFc;
}

std::vector<Recu> recus(const std::vector<SchoolPaymentLine>& lignes, const FiguresEleves& figures, bool todayOnly,
                        std::optional<int64_t> studentId, const QString& recherche) {
    std::vector<Recu> out;
    // Holds positions in out, not pointers, since out may reallocate as it grows.
    std::unordered_map<QString, size_t> parNumero;
    for (const SchoolPaymentLine& l : lignes) {
        // out.size() is the position the new receipt takes when it is pushed just below; for a
        // known number, try_emplace leaves the earlier position in place.
        auto [it, nouveau] = parNumero.try_emplace(l.numeroRecu, out.size());
        if (nouveau) {
            Recu r;
            r.numero = l.numeroRecu;
            r.studentId = l.studentId;
            r.eleve = l.studentNomCache;
            r.classe = l.classeNomCache;
            r.date = l.datePaiement;
            r.mode = l.modePaiement;
            r.statut = l.statut;
            r.caissier = l.caissierNomCache;
            r.provisoire = l.numeroRecu.startsWith(QStringLiteral("REC-"));
            out.push_back(std::move(r));
        }
        Recu& r = out[it->second];
        // Each fee name is listed once per receipt, but every line still adds to the totals: two
        // lines of one fee give one name and both amounts.
        const QString nom = l.feeNomCache.value_or(kGeneral);
        if (!r.frais.contains(nom)) r.frais << nom;
        r.lignes.push_back(l);
        (enDollars(l.devise) ? r.totalUsd : r.totalFc) += l.montant;
    }
    const QString q = recherche.trimmed().toLower();
    std::vector<Recu> kept;
    kept.reserve(out.size());
    for (Recu& r : out) {
        // A receipt without a pupil is dropped too when a pupil is asked for, as an empty optional
        // differs from any value.
        if (studentId && r.studentId != studentId) continue;
        if (!q.isEmpty() && !r.eleve.toLower().contains(q) && !r.numero.toLower().contains(q)) continue;
        // These are the pupil's overall figures, not the receipt's, so they repeat on each receipt
        // of the same pupil.
        if (r.studentId) {
            r.payeFc = figures.paye(*r.studentId, kCdf);
            r.payeUsd = figures.paye(*r.studentId, kUsd);
            r.resteFc = figures.reste(*r.studentId, kCdf);
            r.resteUsd = figures.reste(*r.studentId, kUsd);
        }
        kept.push_back(std::move(r));
    }
    if (todayOnly)
        std::stable_sort(kept.begin(), kept.end(), [](const Recu& a, const Recu& b) { return a.numero < b.numero; });
    else
        std::stable_sort(kept.begin(), kept.end(), [](const Recu& a, const Recu& b) { return a.date > b.date; });
    // Numbered after filtering and sorting, so positions run from 1 without gaps.
    for (size_t i = 0; i < kept.size(); ++i) kept[i].position = int(i) + 1;
    return kept;
}

Historique lireHistorique(DatabaseService& db, const LectureHistorique& in) {
    const SchoolPaymentsStore payments(db);
    Historique h;
    h.lignes = payments.getAllSchoolPaymentLines(in.companyId, in.from, in.to);
    h.company = CompanyStore(db).getCompanyLocal(in.companyId);
    const std::vector<PendingSchoolPayment> queue = payments.getAllPendingSchoolPayments(in.companyId);
    const std::vector<StudentFeeDue> dues = payments.getStudentFeeDueBalances(in.companyId);
    std::vector<Student> eleves;
    // Pupils are needed only to name queued payments, so an empty queue spares the read. Without a
    // branch, provisional lines fall back on "Élève #" and the id.
    if (in.succursaleId && !queue.empty()) eleves = SchoolStore(db).getStudentsWithPendingPayments(*in.succursaleId, in.companyId);
    std::unordered_map<int64_t, const Student*> parId;
    for (const Student& e : eleves)
        if (e.id) parId.emplace(*e.id, &e);
    for (const PendingSchoolPayment& p : queue) {
        // try_emplace keeps the first id met for each batch, even when the payment's date falls
        // outside the window.
        if (p.id) h.premiereLigne.try_emplace(p.localBatchId, *p.id);
        if (std::optional<SchoolPaymentLine> l = ligneProvisoire(p, parId, in.caissier, in.from, in.to)) h.lignes.push_back(*l);
    }
    // Takes all balances and the whole queue, not just the window, so the figures do not change
    // with the period shown.
    h.figures = FiguresEleves(dues, queue, payments.pendingSchoolPaymentsRefused());
    h.recus = recus(h.lignes, h.figures, in.todayOnly, in.studentId, in.recherche);
    return h;
}

QString nomFichierRecu(const QString& numero) { return QStringLiteral("recu_") + fileNamePart(numero) + QStringLiteral(".pdf"); }

} // namespace kesoru::ecole
