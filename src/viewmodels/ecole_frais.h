#pragma once

#include "documents/ecole_labels.h"
#include "models/school_class.h"
#include "models/school_fee.h"
#include "models/school_year.h"
#include "models/student.h"
#include "models/student_fee_due.h"
#include "viewmodels/ecole_setup.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kesoru {
class SchoolPaymentsStore;
}

// The school's fees and their assignment to pupils: the fee list of the active year, the fee
// form's checks and writes, the mass assignment, and one fee's assignments with their amount
// changes, exemptions, removals and additions. No widget here.
namespace kesoru::ecole {

// Fees and their assignments: administrators and `manage_ecole_frais`.
bool peutGererFrais(const std::optional<User>& user);
inline const QString kPasGestionFrais = QStringLiteral("Vous n'avez pas l'autorisation de gérer les frais des élèves.");

// (type, label), in the form's order.
const std::vector<std::pair<QString, QString>>& typesFrais();
QString libelleType(const QString& type); // a type outside the list as stored
// An input's text: a whole number without decimals, another in its shortest form (12.5).
QString fmtRaw(double value);
// The pupil's full name, else "Élève #" + id.
QString nomOuNumero(const Student* eleve, int64_t studentId);

// ---- the fee list

struct FraisListe {
    std::optional<SchoolYear> anneeActive;
    std::vector<SchoolFee> frais;     // the active year's (every year's without one), by name
    std::vector<SchoolClass> classes; // the current branch's, none without a branch
};
FraisListe chargerFrais(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments);
// What marks a running mass assignment: the server id, else "local-" + the local id.
QString identifiantFrais(const SchoolFee& fee);

// An amount typed in the fee's form, as the fee holds it: read strictly, 0 when it does not read.
double montantFraisSaisi(const QString& text);
inline const QString kNomMontantRequis = QStringLiteral("Le nom et le montant sont requis");
inline const QString kDeviseFigee = QStringLiteral("La devise d'un frais déjà assigné ne peut pas être modifiée");
// `saisie`: the form's columns as typed (its amount read by `montantFraisSaisi`). `id` none: a new
// fee of `annee`. Empty verdict: saved.
FormErrors enregistrerFrais(std::optional<int64_t> id, const SchoolFee& saisie, const SchoolYear& annee,
                            const Session& s, const SchoolPaymentsStore& payments);
inline const QString kFraisAvecPaiements =
    QStringLiteral("Suppression impossible : des paiements de ce frais attendent la synchronisation");
// Bloquee while a payment of the fee waits in the offline queue; a fee the server never had goes
// with its assignments.
Deletion supprimerFrais(int64_t id, const SchoolPaymentsStore& payments);

// Same year, exactly the same amount, the same name trimmed and lower-cased; currency and type
// play no part.
bool equivalents(const SchoolFee& a, const SchoolFee& b);
// The assignment a pupil gets: the fee's amount due and remaining, nothing paid, to be created.
StudentFeeDue nouvelleAssignation(const SchoolFee& fee, const Student& eleve, int64_t companyId);
StudentFeeDue nouvelleAssignation(const SchoolFee& fee, int64_t studentId, std::optional<int64_t> classeId, int64_t companyId);

struct Assignation {
    int assignes = 0;
    int couverts = 0;
    bool fait = false; // false without a company or a branch: nothing done, nothing said
};
// Gives the fee to every pupil of the branch with a current class (of `classeId` only when
// given) who holds neither it nor an equivalent fee among `listes`, in one transaction: a failure
// writes nothing and throws.
Assignation assignerFrais(const SchoolFee& fee, std::optional<int64_t> classeId, const std::vector<SchoolFee>& listes,
                          const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments);
// The same run on a worker's own connection to the database (worker_write.h), its reads and its
// inserts in one transaction there: a pupil given the fee on this thread meanwhile is seen, and
// never given it twice. Once started it ends even if its awaiter goes away: all written, or
// nothing. Its failure is thrown at the awaiter.
QCoro::Task<Assignation> assignerFraisEnArrierePlan(SchoolFee fee, std::optional<int64_t> classeId,
                                                    std::vector<SchoolFee> listes, Session s);
// The report of a run: (text, green).
std::pair<QString, bool> messageAssignation(const Assignation& a);

// ---- one fee's assignments

struct LigneAssignation {
    StudentFeeDue due;
    QString eleve;   // full name or "Élève #7"
    QString details; // matricule · class, the unknown ones left out
    bool paiementEnAttente = false; // a payment of this pupil on this fee waits in the queue
};
struct FraisEleves {
    std::optional<SchoolFee> frais; // none when gone or awaiting deletion
    std::vector<LigneAssignation> lignes; // by pupil name, unknown pupils first
    std::vector<Student> ajoutables;      // pupils with a class who hold neither it nor an equivalent
    std::unordered_map<int64_t, QString> classes; // class names by id
};
// Throws the session's failure or the read's failure (the error page's text); the right
// (`peutGererFrais`) is the caller's to judge before.
FraisEleves chargerFraisEleves(int64_t feeId, const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments);
// "Payé: 1500 CDF", "Solde: 0 CDF" (never below 0) and whether the balance shows red.
QString textePaye(const StudentFeeDue& due);
QString texteSolde(const StudentFeeDue& due);
bool soldeDu(const StudentFeeDue& due);
// "Retirer" only when nothing is paid and nothing waits in the queue.
bool retirable(const LigneAssignation& l);
// "Pupil — class" of the add card's list.
QString libelleAjoutable(const Student& e, const std::unordered_map<int64_t, QString>& classes);

inline const QString kMontantInvalide = QStringLiteral("Montant invalide");
// The new amount due on the row as stored now; `reste` follows (not bounded at 0). False, nothing
// written, while payments of that pupil on that fee wait in the queue and the amount would fall
// below what is paid and queued (an exemption among them).
bool mettreAJourMontant(int64_t dueId, double montant, const SchoolPaymentsStore& payments);
// Bloquee while a payment of that pupil on that fee waits in the queue.
Deletion retirerAssignation(const StudentFeeDue& due, const SchoolPaymentsStore& payments);
inline const QString kAssignationAvecPaiements =
    QStringLiteral("Suppression impossible : des paiements de cet élève attendent la synchronisation");
// False without a company (nothing written).
bool ajouterEleve(const SchoolFee& fee, const Student& eleve, const Session& s, const SchoolPaymentsStore& payments);

} // namespace kesoru::ecole
