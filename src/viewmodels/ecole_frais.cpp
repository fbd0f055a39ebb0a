/*
 * Reads and writes school fees and what each pupil owes on them, in a local database whose rows
 * are later sent to a server. New and edited rows leave here with isSynced at 0 and a
 * pendingAction, while a deletion either erases a row or marks it for the server. Two fees that
 * match by the rule in equivalents stand in for each other, which decides both whom the mass
 * assignment skips and whom the add list offers. Payments still in the offline queue are looked up
 * before a deletion or a change of amount due, because they still refer to the fee.
 */
#include "viewmodels/ecole_frais.h"

#include "core/clock.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/database/worker_write.h"
#include "utils/money_format.h"

#include <algorithm>
#include <cmath>

namespace kesoru::ecole {

namespace {

// The pendingAction of rows inserted here, fees and assignments alike; edited rows take theirs
// from marqueEdition.
const QString kCreate = QStringLiteral("create");

// Key for comparing names: " Minerval " and "minerval" give the same one, but spaces inside the
// name still count.
QString cleNom(const QString& nom) { return nom.trimmed().toLower(); }

// The fees among `fees` equivalent to `fee`, itself left out.
std::unordered_set<int64_t> equivalentsDe(const SchoolFee& fee, const std::vector<SchoolFee>& fees) {
    // A fee without an id is skipped: no assignment can point to it, and the id is dereferenced on
    // insertion.
    std::unordered_set<int64_t> out;
    for (const SchoolFee& f : fees)
        if (f.id && f.id != fee.id && equivalents(f, fee)) out.insert(*f.id);
    return out;
}

// The pupils holding a fee equivalent to `fee` (other than itself) among `fees`.
std::unordered_set<int64_t> couvertsPar(const SchoolFee& fee, const std::vector<SchoolFee>& fees,
                                        const std::vector<StudentFeeDue>& dues) {
    const std::unordered_set<int64_t> equivalentIds = equivalentsDe(fee, fees);
    std::unordered_set<int64_t> out;
    // With no equivalent fee nobody can be covered, so the scan of the assignments is spared.
    if (equivalentIds.empty()) return out;
    for (const StudentFeeDue& d : dues)
        if (equivalentIds.count(d.schoolFeeId)) out.insert(d.studentId);
    return out;
}

// The pupils holding the fee itself, as opposed to couvertsPar, which looks at its equivalents. A
// pupil with two rows for the fee appears once.
std::unordered_set<int64_t> titulaires(int64_t feeId, const std::vector<StudentFeeDue>& dues) {
    std::unordered_set<int64_t> out;
    for (const StudentFeeDue& d : dues)
        if (d.schoolFeeId == feeId) out.insert(d.studentId);
    return out;
}

} // namespace

bool peutGererFrais(const std::optional<User>& user) { return estAdministrateur(user) || (user && user->manageEcoleFrais); }

const std::vector<std::pair<QString, QString>>& typesFrais() {
    // Built once, on the first call, and returned by reference. The first text of each pair is
    // what a fee stores and the second is what is shown, so changing a first text would leave
    // stored fees without their label.
    static const std::vector<std::pair<QString, QString>> types = {
        {QStringLiteral("inscription"), QStringLiteral("Inscription")}, {QStringLiteral("minerval"), QStringLiteral("Minerval")},
        {QStringLiteral("transport"), QStringLiteral("Transport")},     {QStringLiteral("uniforme"), QStringLiteral("Uniforme")},
        {QStringLiteral("cantine"), QStringLiteral("Cantine")},         {QStringLiteral("autre"), QStringLiteral("Autre")},
    };
    return types;
}

QString libelleType(const QString& type) {
    for (const auto& [value, label] : typesFrais())
        if (value == type) return label;
    return type;
}

QString fmtRaw(double value) { return money::nombre(value); }

QString nomOuNumero(const Student* eleve, int64_t studentId) {
    return eleve ? eleve->fullName() : QStringLiteral("Élève #") + QString::number(studentId);
}

// ---- the fee list

FraisListe chargerFrais(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments) {
    const int64_t company = societe(s);
    return lectureLocale([&] {
        FraisListe out;
        for (const SchoolYear& y : store.getAllSchoolYears(company))
            if (y.isActive) {
                // The first active year in the store's order wins if several are active.
                out.anneeActive = y;
                break;
            }
        out.frais = payments.getAllSchoolFees(company, out.anneeActive ? out.anneeActive->id : std::nullopt);
        if (s.succursaleId) out.classes = store.getAllSchoolClasses(*s.succursaleId, company);
        return out;
    });
}

QString identifiantFrais(const SchoolFee& fee) {
    // The "local-" prefix keeps a local id apart from a server id with the same characters: local
    // id 7 gives "local-7".
    if (aUnIdServeur(fee.syncId)) return *fee.syncId;
    return QStringLiteral("local-") + QString::number(fee.id.value_or(0));
}

// The 0 given for unreadable text is then refused by enregistrerFrais, so a typing error ends as
// the message about the required amount.
double montantFraisSaisi(const QString& text) { return money::lireMontantStrict(text).value_or(0); }

FormErrors enregistrerFrais(std::optional<int64_t> id, const SchoolFee& saisie, const SchoolYear& annee,
                            const Session& s, const SchoolPaymentsStore& payments) {
    const QString nom = saisie.nom.trimmed();
    const double montant = saisie.montant;
    // Written as !(montant > 0) so that NaN is caught too, since every comparison with NaN is
    // false; isfinite then stops infinity. When both inputs are wrong, the error is attached to
    // the name.
    if (nom.isEmpty() || !(montant > 0) || !std::isfinite(montant))
        return {{nom.isEmpty() ? QStringLiteral("nom") : QStringLiteral("montant"), kNomMontantRequis}};
    if (!s.companyId) return {{kSessionKey, kSessionInvalide}};
    if (!id) {
        // Year, company and creation time are set only on this path; an edit leaves them as
        // stored.
        SchoolFee fee;
        fee.nom = nom;
        fee.type = saisie.type;
        fee.devise = saisie.devise;
        fee.montant = montant;
        fee.schoolYearId = annee.id;
        fee.companyId = *s.companyId;
        fee.isSynced = 0;
        fee.pendingAction = kCreate;
        fee.createdAt = Clock::now();
        payments.insertSchoolFee(fee);
        return {};
    }
    // An edit starts from the stored row, not from the form's, so that columns the form does not
    // carry, such as the sync id and the year, survive the update.
    std::optional<SchoolFee> stored = payments.getSchoolFee(*id);
    if (!stored) throw std::runtime_error("le frais n'existe plus");
    // The pupils' amounts due are in the fee's currency; the desk would collect them in another.
    if (saisie.devise != stored->devise && payments.schoolFeeHasAssignments(*id)) return {{QStringLiteral("devise"), kDeviseFigee}};
    stored->nom = nom;
    stored->type = saisie.type;
    stored->montant = montant;
    stored->devise = saisie.devise;
    stored->isSynced = 0;
    stored->pendingAction = marqueEdition(stored->syncId);
    payments.updateSchoolFee(*stored);
    return {};
}

// The queue is checked first, because both paths below take the fee away from payments that still
// refer to it. A fee the server knows is only marked, so that the deletion can be passed on;
// another is erased at once.
Deletion supprimerFrais(int64_t id, const SchoolPaymentsStore& payments) {
    if (payments.hasPendingSchoolPaymentsForFee(id)) return Deletion::Blocked;
    if (payments.isSchoolFeeKnownToServer(id)) {
        payments.markSchoolFeePendingDelete(id);
        return Deletion::MarkedForServer;
    }
    payments.deleteNeverPushedSchoolFee(id);
    return Deletion::Removed;
}

// Amounts are compared exactly, without tolerance: 50000 and 50000.01 are different fees. Two fees
// that both lack a year count as being in the same one.
bool equivalents(const SchoolFee& a, const SchoolFee& b) {
    return a.schoolYearId == b.schoolYearId && a.montant == b.montant && cleNom(a.nom) == cleNom(b.nom);
}

StudentFeeDue nouvelleAssignation(const SchoolFee& fee, const Student& eleve, int64_t companyId) {
    return nouvelleAssignation(fee, eleve.id.value_or(0), eleve.classeActuelleId, companyId);
}

StudentFeeDue nouvelleAssignation(const SchoolFee& fee, int64_t studentId, std::optional<int64_t> classeId, int64_t companyId) {
    StudentFeeDue d;
    d.studentId = studentId;
    d.schoolFeeId = fee.id.value_or(0);
    // Amount and currency are copied onto the assignment: a fee of 50000 gives 50000 due, 50000
    // remaining and 0 paid. The copy is what lets mettreAJourMontant change one pupil's amount
    // without touching the fee.
    d.montantDu = fee.montant;
    d.reste = fee.montant;
    d.montantPaye = 0;
    d.devise = fee.devise;
    d.classeId = classeId;
    d.companyId = companyId;
    d.isSynced = 0;
    d.pendingAction = kCreate;
    d.createdAt = Clock::now();
    return d;
}

Assignation assignerFrais(const SchoolFee& fee, std::optional<int64_t> classeId, const std::vector<SchoolFee>& listes,
                          const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments) {
    Assignation out;
    // Returned with fait still false, which tells this case from a run that found nobody to
    // assign.
    if (!s.companyId || !s.succursaleId || !fee.id) return out;
    out.fait = true;
    // Only what decides who gets the fee is read: each pupil's class, and who holds this fee or an
    // equivalent one. Whole pupils and the company's whole assignments would cost the run most of
    // its time, on this thread, which writes.
    const std::vector<std::pair<int64_t, int64_t>> eleves = store.getStudentClasses(*s.succursaleId, *s.companyId);
    const std::unordered_set<int64_t> equivalentIds = equivalentsDe(fee, listes);
    // One query covers the fee and its equivalents; the loop below then separates the holders by
    // fee id.
    std::vector<int64_t> feeIds{*fee.id};
    feeIds.insert(feeIds.end(), equivalentIds.begin(), equivalentIds.end());
    std::unordered_set<int64_t> deja;
    std::unordered_set<int64_t> couverts;
    for (const auto& [studentId, feeId] : payments.getFeeHolders(*s.companyId, feeIds)) {
        if (feeId == *fee.id) deja.insert(studentId);
        else couverts.insert(studentId);
    }
    std::vector<StudentFeeDue> nouvelles;
    nouvelles.reserve(eleves.size());
    for (const auto& [studentId, classe] : eleves) {
        // The class filter comes first, so the count of covered pupils concerns the chosen class
        // only.
        if (classeId && classe != *classeId) continue;
        // Must precede the test on couverts: a pupil holding both this fee and an equivalent is in
        // both sets, and should not be reported as covered by another fee.
        if (deja.count(studentId)) continue;
        if (couverts.count(studentId)) {
            ++out.couverts;
            continue;
        }
        nouvelles.push_back(nouvelleAssignation(fee, studentId, classe, *s.companyId));
    }
    // The new rows go to the store in a single call, and an empty run writes nothing.
    if (!nouvelles.empty()) payments.insertStudentFeeDues(nouvelles);
    out.assignes = int(nouvelles.size());
    return out;
}

QCoro::Task<Assignation> assignerFraisEnArrierePlan(SchoolFee fee, std::optional<int64_t> classeId,
                                                    std::vector<SchoolFee> listes, Session s) {
    // The fee, the list and the session are held by value because the worker may outlive the
    // awaiter. The stores are built on the worker's db, inside the transaction, so the reads that
    // choose the pupils and the insert belong together.
    auto writing = writeOnWorker<Assignation>([fee = std::move(fee), classeId, listes = std::move(listes), s](DatabaseService& db) {
        return db.runInTransaction([&] { return assignerFrais(fee, classeId, listes, s, SchoolStore(db), SchoolPaymentsStore(db)); });
    });
    co_return co_await writing;
}

// With 0 assigned and 3 covered, the text says there is no new pupil, followed by the 3 in
// brackets, and the flag is false. The field fait is not read here, so a caller that wants to stay
// silent on a run not done must test it first.
std::pair<QString, bool> messageAssignation(const Assignation& a) {
    const QString suffixe = a.couverts > 0 ? QStringLiteral(" (") + QString::number(a.couverts) +
                                                 QStringLiteral(" déjà couvert(s) par un frais équivalent d'une autre classe)")
                                           : QString();
    if (a.assignes == 0) return {QStringLiteral("Aucun nouvel élève à assigner") + suffixe, false};
    return {QString::number(a.assignes) + QStringLiteral(" élève(s) nouvellement assigné(s)") + suffixe, true};
}

// ---- one fee's assignments

FraisEleves chargerFraisEleves(int64_t feeId, const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments) {
    const auto [company, branch] = societeEtSuccursale(s);
    // company and branch are captured by name because they are structured bindings, which a plain
    // [&] could not capture before C++20.
    return lectureLocale([&, company = company, branch = branch] {
        FraisEleves out;
        // Fees are read without a year, since the one asked for need not belong to the active
        // year.
        const std::vector<SchoolFee> fees = payments.getAllSchoolFees(company);
        for (const SchoolFee& f : fees)
            if (f.id == feeId) {
                out.frais = f;
                break;
            }
        const std::vector<Student> eleves = store.getAllStudents(branch, company);
        for (const SchoolClass& c : store.getAllSchoolClasses(branch, company))
            if (c.id) out.classes.emplace(*c.id, c.nom);
        const std::vector<StudentFeeDue> dues = payments.getAllStudentFeeDues(company);
        std::unordered_set<int64_t> enAttente;
        for (const PendingSchoolPayment& p : payments.getAllPendingSchoolPayments(company))
            if (p.schoolFeeId == feeId) enAttente.insert(p.studentId);

        // The map points into eleves, which must stay unchanged as long as the map is used.
        std::unordered_map<int64_t, const Student*> parId;
        parId.reserve(eleves.size());
        for (const Student& e : eleves)
            if (e.id) parId.emplace(*e.id, &e);

        // Each row travels with its sort key, the pupil's real name. An unknown pupil has an empty
        // key, not the displayed "Élève #7", and so sorts first.
        std::vector<std::pair<QString, LigneAssignation>> tri;
        for (const StudentFeeDue& d : dues) {
            if (d.schoolFeeId != feeId) continue;
            const auto it = parId.find(d.studentId);
            const Student* e = it == parId.end() ? nullptr : it->second;
            QStringList details;
            if (e && e->matricule && !e->matricule->isEmpty()) details << *e->matricule;
            if (d.classeId)
                if (const auto c = out.classes.find(*d.classeId); c != out.classes.end()) details << c->second;
            tri.push_back({e ? e->fullName() : QString(),
                           {d, nomOuNumero(e, d.studentId), details.join(QStringLiteral(" · ")), enAttente.count(d.studentId) > 0}});
        }
        std::stable_sort(tri.begin(), tri.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.lignes.reserve(tri.size());
        for (auto& [cle, ligne] : tri) out.lignes.push_back(std::move(ligne));

        // The add list leaves out direct holders and pupils covered by an equivalent. If the fee
        // was not found there is nothing to compare with, so only direct holders are left out.
        const std::unordered_set<int64_t> deja = titulaires(feeId, dues);
        const std::unordered_set<int64_t> couverts = out.frais ? couvertsPar(*out.frais, fees, dues)
                                                               : std::unordered_set<int64_t>{};
        for (const Student& e : eleves)
            if (e.id && e.classeActuelleId && !deja.count(*e.id) && !couverts.count(*e.id)) out.ajoutables.push_back(e);
        return out;
    });
}

QString textePaye(const StudentFeeDue& due) { return QStringLiteral("Payé: ") + texteMontant(due.montantPaye, due.devise); }

// Computed from due and paid, not from reste: 1000 due with 1500 paid shows 0, not -500.
QString texteSolde(const StudentFeeDue& due) {
    return QStringLiteral("Solde: ") + texteMontant(std::max(0.0, due.montantDu - due.montantPaye), due.devise);
}

// The 0.009 margin absorbs rounding left by subtracting doubles: a difference of 0.005 counts as
// settled, one of 0.01 is still owed.
bool soldeDu(const StudentFeeDue& due) { return due.montantDu - due.montantPaye > 0.009; }

bool retirable(const LigneAssignation& l) { return l.due.montantPaye <= 0 && !l.paiementEnAttente; }

// The dash stands for a pupil without a class as well as for a class absent from the map.
QString libelleAjoutable(const Student& e, const std::unordered_map<int64_t, QString>& classes) {
    QString classe = QStringLiteral("-");
    if (e.classeActuelleId)
        if (const auto it = classes.find(*e.classeActuelleId); it != classes.end()) classe = it->second;
    return e.fullName() + QStringLiteral(" — ") + classe;
}

bool mettreAJourMontant(int64_t dueId, double montant, const SchoolPaymentsStore& payments) {
    std::optional<StudentFeeDue> d = payments.getStudentFeeDue(dueId);
    if (!d) throw std::runtime_error("l'assignation n'existe plus");
    // Once the lower amount reached the server, it would refuse the queued payment for good
    // (more than what remains), and the payment would be lost.
    double enAttente = 0;
    for (const PendingSchoolPayment& p : payments.getPendingSchoolPaymentsOf(d->companyId, d->studentId))
        if (p.schoolFeeId == d->schoolFeeId) enAttente += p.montant;
    // With 300 paid and 200 queued, 499 is refused and 500 accepted; the 0.009 margin keeps a
    // rounding residue from causing a refusal. With nothing queued, any amount passes, even one
    // below what is paid.
    if (enAttente > 0 && montant < d->montantPaye + enAttente - 0.009) return false;
    d->montantDu = montant;
    // Goes negative when the new amount is below what is paid: 300 due with 500 paid leaves -200.
    d->reste = montant - d->montantPaye;
    d->isSynced = 0;
    d->pendingAction = marqueEdition(d->syncId);
    payments.updateStudentFeeDue(*d);
    return true;
}

// Same order as supprimerFrais, narrowed to one pupil: queue first, then mark or erase. An
// assignment without an id has no row to address and is reported as blocked.
Deletion retirerAssignation(const StudentFeeDue& due, const SchoolPaymentsStore& payments) {
    if (!due.id) return Deletion::Blocked;
    if (payments.hasPendingSchoolPaymentsForFee(due.schoolFeeId, due.studentId)) return Deletion::Blocked;
    if (payments.isStudentFeeDueKnownToServer(*due.id)) {
        payments.markStudentFeeDuePendingDelete(*due.id);
        return Deletion::MarkedForServer;
    }
    payments.deleteStudentFeeDueLocal(*due.id);
    return Deletion::Removed;
}

// Whether the pupil already holds the fee or an equivalent is not tested here; that filter is
// applied when chargerFraisEleves builds ajoutables.
bool ajouterEleve(const SchoolFee& fee, const Student& eleve, const Session& s, const SchoolPaymentsStore& payments) {
    if (!s.companyId) return false;
    payments.insertStudentFeeDue(nouvelleAssignation(fee, eleve, *s.companyId));
    return true;
}

} // namespace kesoru::ecole
