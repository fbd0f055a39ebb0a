/*
 * Joins each fee assignment with its pupil, class and fee into a display row, then filters and
 * sums those rows for the recovery screen and its summary. lireRecouvrement does all the reading;
 * the functions after it work on the rows alone. dansPortee applies the class and fee filters for
 * both the list and the summary, while the status filter affects the list only.
 */
#include "viewmodels/ecole_recouvrement.h"

#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "utils/money_format.h"

#include <algorithm>

namespace kesoru::ecole {

namespace {
const QString kUsd = QStringLiteral("USD");

// The result points into `rows`, which must outlive it and must not be resized or reordered while
// it is used. Rows without an id are left out, and the first of two equal ids wins.
template <class R>
std::unordered_map<int64_t, const R*> parId(const std::vector<R>& rows) {
    std::unordered_map<int64_t, const R*> out;
    out.reserve(rows.size());
    for (const R& r : rows)
        if (r.id) out.emplace(*r.id, &r);
    return out;
}

// A missing id and an unknown one both give null, so callers need a single fallback.
template <class R>
const R* trouve(const std::unordered_map<int64_t, const R*>& m, std::optional<int64_t> id) {
    if (!id) return nullptr;
    const auto it = m.find(*id);
    return it == m.end() ? nullptr : it->second;
}
} // namespace

bool peutVoirRecouvrement(const std::optional<User>& user) {
    return estAdministrateur(user) || (user && user->manageEcoleRecouvrement);
}

// 60 gives "60" and 12.5 gives "12.50": only a zero fraction is dropped.
QString fmtEcole(double value) {
    QString t = money::fixe(value, 2);
    if (t.endsWith(QLatin1String(".00"))) t.chop(3);
    return t;
}

Recouvrement chargerRecouvrement(const std::optional<User>& user, const Session& s, const SchoolStore& store,
                                 const SchoolPaymentsStore& payments) {
    // Refuses before anything is read. lireRecouvrement makes no such check itself, so calling it
    // directly bypasses this one.
    if (!peutVoirRecouvrement(user)) throw std::runtime_error(kPasRecouvrement.toStdString());
    return lireRecouvrement(s, store, payments);
}

Recouvrement lireRecouvrement(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments) {
    const auto [company, branch] = societeEtSuccursale(s);
    return lectureLocale([&, company = company, branch = branch] {
        Recouvrement out;
        const std::vector<Student> eleves = store.getAllStudents(branch, company);
        out.classes = store.getAllSchoolClasses(branch, company);
        out.frais = payments.getAllSchoolFees(company);
        const std::vector<StudentFeeDue> dues = payments.getAllStudentFeeDues(company);
        const auto e = parId(eleves);
        const auto c = parId(out.classes);
        const auto f = parId(out.frais);
        out.lignes.reserve(dues.size());
        for (const StudentFeeDue& d : dues) {
            LigneRecouvrement l;
            l.due = d;
            const Student* eleve = trouve(e, d.studentId);
            // An assignment whose pupil is not among those read is kept under its id, so its
            // amounts still reach the summary.
            l.eleve = eleve ? eleve->fullName() : QStringLiteral("Élève #") + QString::number(d.studentId);
            if (eleve && eleve->matricule) l.matricule = *eleve->matricule;
            if (const SchoolClass* classe = trouve(c, d.classeId)) l.classe = classe->nom;
            if (const SchoolFee* fee = trouve(f, d.schoolFeeId)) l.frais = fee->nom;
            QStringList parts;
            // Empty parts are skipped so that no separator is left dangling.
            for (const QString& p : {l.matricule, l.classe, l.frais})
                if (!p.isEmpty()) parts << p;
            l.details = parts.join(QStringLiteral(" · "));
            // No queued payment is deducted here, so this can exceed the balance shown at the
            // collection desk.
            l.solde = d.montantDu - d.montantPaye;
            // Late means any unpaid part from about one cent up; no due date plays a part. A
            // remainder of 0.005 counts as settled, 0.01 as late.
            l.enRetard = l.solde > 0.009;
            out.lignes.push_back(std::move(l));
        }
        // Balances compare as bare numbers, whatever their currency.
        std::stable_sort(out.lignes.begin(), out.lignes.end(),
                         [](const LigneRecouvrement& a, const LigneRecouvrement& b) { return a.solde > b.solde; });
        const auto parNom = [](const auto& a, const auto& b) { return a.nom < b.nom; };
        // Must follow the loop above: sorting moves the classes and fees under the pointers held
        // in `c` and `f`, which would then lead to the wrong names.
        std::stable_sort(out.classes.begin(), out.classes.end(), parNom);
        std::stable_sort(out.frais.begin(), out.frais.end(), parNom);
        return out;
    });
}

bool dansPortee(const LigneRecouvrement& l, const FiltreRecouvrement& f) {
    if (f.classe && l.due.classeId != f.classe) return false;
    if (f.frais && l.due.schoolFeeId != *f.frais) return false;
    return true;
}

// A status other than the two known ones shows every row in scope.
bool affichee(const LigneRecouvrement& l, const FiltreRecouvrement& f) {
    if (!dansPortee(l, f)) return false;
    if (f.statut == kEnOrdre) return !l.enRetard;
    if (f.statut == kEnRetard) return l.enRetard;
    return true;
}

Synthese synthese(const std::vector<LigneRecouvrement>& lignes, const FiltreRecouvrement& f) {
    Synthese s;
    for (const LigneRecouvrement& l : lignes) {
        // Tests the scope rather than affichee, so choosing a status leaves the summary unchanged.
        // The counts are of assignments: a pupil with three fees adds 3.
        if (!dansPortee(l, f)) continue;
        const bool usd = l.due.devise == kUsd;
        (usd ? s.duUsd : s.duFc) += l.due.montantDu;
        (usd ? s.payeUsd : s.payeFc) += l.due.montantPaye;
        ++(l.enRetard ? s.enRetard : s.enOrdre);
    }
    return s;
}

QStringList lignesSynthese(const Synthese& s) {
    QStringList out;
    const auto ligne = [&](const QString& devise, double du, double paye, std::optional<double> t) {
        // A currency with nothing due and nothing paid gets no line.
        if (!(du > 0) && !(paye > 0)) return;
        QString text = QStringLiteral("Dû ") + devise + QStringLiteral(": ") + fmtEcole(du) + QStringLiteral("   Encaissé: ") +
                       fmtEcole(paye);
        // Without a rate the percentage is left out. For 200 due, 50 paid and a rate of 25 the
        // line reads "Dû USD: 200   Encaissé: 50   25.0%".
        if (t) text += QStringLiteral("   ") + QString::number(*t, 'f', 1) + QLatin1Char('%');
        out << text;
    };
    ligne(QStringLiteral("CDF"), s.duFc, s.payeFc, s.tauxFc());
    ligne(kUsd, s.duUsd, s.payeUsd, s.tauxUsd());
    return out;
}

QString nomFichierRecouvrement(const QDate& today) {
    return QStringLiteral("recouvrement_ecole_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

} // namespace kesoru::ecole
