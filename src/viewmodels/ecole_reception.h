#pragma once

#include "core/date_time.h"
#include "documents/ecole_labels.h"
#include "documents/ecole_receipt.h"
#include "models/pending_school_payment.h"
#include "models/school_fee.h"
#include "models/student.h"
#include "models/student_fee_due.h"
#include "models/user.h"
#include "viewmodels/ecole_setup.h"
#include "viewmodels/paiements_refuses.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class DatabaseService;
class SchoolPaymentsStore;
}

// The collection desk: the branch's pupils with what each still owes in francs and in dollars,
// net of the payments queued at this workstation, and the payment that queues a receipt. No
// widget here.
namespace kesoru::ecole {

inline const QString kAucuneAnneeActive = QStringLiteral("Aucune année scolaire active.");
inline const QString kGeneral = QStringLiteral("Paiement général");

// Administrators, `manage_expense` and `manage_ecole_reception`.
bool peutEncaisser(const std::optional<User>& user);

// A pupil's figures, all net of the queue (less the rows the server refused).
struct SoldesEleve {
    double fc = 0;
    double usd = 0;
    bool enAttente = false; // a queued row not sent yet
};

// One local read: the four lists, and the balances indexed by pupil once.
class Guichet {
public:
    std::vector<Student> eleves;     // by nom
    std::vector<SchoolFee> frais;    // the active year's, by nom
    std::vector<StudentFeeDue> dues; // every year's, their balance fields only
    std::vector<PendingSchoolPayment> queue;
    Refus refus; // queued rows the server refused: listed, no money taken
    bool anneeActive = false;
    std::optional<QString> message; // "Aucune année scolaire active." when pupils exist without one

    // Indexes the lists; to be called once they are set.
    void indexer();

    // The first assignment's reste less the queued rows of that fee; not floored.
    double effectiveReste(int64_t studentId, int64_t feeId) const;
    // Σ reste of the pupil's assignments in that currency less its queued rows in it; not floored.
    double effectiveSoldeTotal(int64_t studentId, const QString& devise) const;
    SoldesEleve soldes(int64_t studentId) const;
    // The pupil's assignments, largest unpaid part first.
    std::vector<StudentFeeDue> duesDe(int64_t studentId) const;
    // The active year's fee name, else "Frais #" + id.
    QString nomFrais(int64_t feeId) const;

private:
    struct Cle {
        int64_t eleve, frais;
        bool operator==(const Cle&) const = default;
    };
    struct HashCle {
        size_t operator()(const Cle& c) const { return std::hash<int64_t>()(c.eleve * 1000003 ^ c.frais); }
    };
    std::unordered_map<int64_t, SoldesEleve> _soldes;
    std::unordered_map<Cle, double, HashCle> _restes; // first assignment, net of the queue
    std::unordered_map<int64_t, std::vector<size_t>> _duesParEleve;
    std::unordered_map<int64_t, QString> _nomsFrais;
};

// Throws the session's failure or "Erreur de lecture locale : " + the read's.
Guichet lireGuichet(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments);

// The class chips: (id, name) once per class, by name, capitals first.
std::vector<std::pair<int64_t, QString>> classesDesEleves(const std::vector<Student>& eleves);
// The search key: the lower-cased full name and matricule.
bool eleveRetenu(const Student& e, std::optional<int64_t> classe, const QString& recherche);

QString ligneEleve(const Student& e); // matricule or "En attente" · class or "Non inscrit"
QString badgeFc(double fc);           // "60 FC"
QString badgeUsd(double usd);         // "0.00 USD"
bool badgeRouge(double value);        // owes: above a float remainder
QString totalDuRestant(const SoldesEleve& s);
QString soldeTotal(const SoldesEleve& s);

// ---- the payment

struct DemandePaiement {
    Student eleve;
    std::vector<SchoolFee> frais;           // the active year's
    std::vector<QString> montants;          // the fields' texts, one per fee
    QString general;                        // the general field's text
    QString deviseGenerale = kCdf;
    QString mode = QStringLiteral("cash");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
};

// A refusal of the typed amounts (orange); nothing written. Names the amount that does not read:
// a fee's, or the general one.
struct PaiementRefuse : std::runtime_error {
    explicit PaiementRefuse(const QString& message, std::optional<int64_t> feeId = {}, bool general = false)
        : std::runtime_error(message.toStdString()), feeId(feeId), general(general) {}
    std::optional<int64_t> feeId;
    bool general = false;
};
inline const QString kRenseignezMontant = QStringLiteral("Renseignez au moins un montant à encaisser");
inline const QString kMontantInvalidePrefix = QStringLiteral("Montant invalide : ");

// Reads the pupil's assignments and queued rows, caps the amounts, queues the batch: all in one
// transaction. An amount that does not read refuses the whole payment, even beside readable ones. Throws `PaiementRefuse` for amounts to fix, anything else for a failed write (then
// nothing is queued).
RecuPaiement encaisser(const DemandePaiement& d, DatabaseService& db, const SchoolPaymentsStore& payments);

} // namespace kesoru::ecole
