/*
 * Joins each fee assignment of the company with its pupil, fee and class through maps keyed by id,
 * and keeps those due below the fee's amount. The resulting rows are then narrowed by a range of
 * days in memory, without a new read of the stores, and the range and the day supply the texts of
 * the export.
 */
#include "viewmodels/ecole_reductions.h"

#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"

#include <algorithm>
#include <unordered_map>

namespace kesoru::ecole {

std::vector<LigneReduction> chargerReductions(const Session& s, const SchoolStore& store,
                                              const SchoolPaymentsStore& payments) {
    std::vector<LigneReduction> out;
    if (!s.companyId || !s.succursaleId) return out;
    const int64_t company = *s.companyId;
    std::unordered_map<int64_t, SchoolFee> fees;
    for (SchoolFee& f : payments.getAllSchoolFees(company))
        if (f.id) fees.emplace(*f.id, std::move(f));
    std::unordered_map<int64_t, Student> eleves;
    for (Student& e : store.getAllStudents(*s.succursaleId, company))
        if (e.id) eleves.emplace(*e.id, std::move(e));
    std::unordered_map<int64_t, QString> classes;
    for (const SchoolClass& c : store.getAllSchoolClasses(*s.succursaleId, company))
        if (c.id) classes.emplace(*c.id, c.nom);
    // Pupils are read for the branch but dues for the whole company, so a due whose pupil is not
    // in the map belongs elsewhere and is skipped.
    for (StudentFeeDue& d : payments.getAllStudentFeeDues(company)) {
        const auto f = fees.find(d.schoolFeeId);
        const auto e = eleves.find(d.studentId);
        if (f == fees.end() || e == eleves.end()) continue;
        // The margin absorbs rounding: for a fee of 100, a due of 99.995 is not a reduction, 99.99
        // is.
        if (!(d.montantDu < f->second.montant - 0.009)) continue;
        std::optional<QString> classe;
        if (d.classeId)
            if (const auto c = classes.find(*d.classeId); c != classes.end()) classe = c->second;
        // Pupil and fee are copied since several dues may share them; the due is moved, so its
        // class had to be read before.
        out.push_back({e->second, f->second, std::move(d), std::move(classe)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const LigneReduction& a, const LigneReduction& b) { return b.due.createdAt < a.due.createdAt; });
    return out;
}

bool dansPlage(const LigneReduction& r, const Plage& plage) {
    if (!plage) return true;
    const QDate jour = jourLocal(r.due.createdAt);
    return jour >= plage->first && jour <= plage->second;
}

std::vector<LigneReduction> rowsFiltres(const std::vector<LigneReduction>& rows, const Plage& plage) {
    if (!plage) return rows;
    std::vector<LigneReduction> out;
    for (const LigneReduction& r : rows)
        if (dansPlage(r, plage)) out.push_back(r);
    return out;
}

QString textePlage(const Plage& plage) {
    if (!plage) return QStringLiteral("Toutes les périodes");
    return plage->first.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" → ") +
           plage->second.toString(QStringLiteral("dd/MM/yyyy"));
}

QString nomFichierReductions(const QDate& today) {
    return QStringLiteral("historique_reductions_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

} // namespace kesoru::ecole
