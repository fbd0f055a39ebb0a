#pragma once

#include "core/json.h"
#include "documents/ecole_receipt.h"
#include "models/pending_school_payment.h"
#include "models/school_payment_line.h"
#include "models/student.h"
#include "models/student_fee_due.h"
#include "models/user.h"
#include "viewmodels/paiements_refuses.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The school's payment receipts: the lines the server booked and the payments still queued here
// (provisional receipts), grouped by receipt number, with the pupil's paid and remaining figures.
namespace kesoru {
class DatabaseService;
}

namespace kesoru::ecole {

bool peutVoirHistorique(const std::optional<User>& user);
inline const QString kPasHistorique =
    QStringLiteral("Accès réservé - vous n'avez pas la permission de consulter l'historique des paiements.");
inline const QString kErreurRecuperation = QStringLiteral("Erreur de récupération. Affichage du cache local.");

struct HistoriqueParams {
    std::optional<int64_t> studentId;
    QString studentName;
    bool todayOnly = false;
    QString localBatchId;
};
// Today alone, 1095 days for a pupil, else 30 days, up to `today`.
std::pair<QDate, QDate> fenetreInitiale(const HistoriqueParams& p, const QDate& today);

// A queued payment as a line of the history (its batch is the receipt's number), when its day
// lies in the window. `eleves` indexes the branch's pupils by local id.
std::optional<SchoolPaymentLine> ligneProvisoire(const PendingSchoolPayment& p,
                                                 const std::unordered_map<int64_t, const Student*>& eleves,
                                                 const std::optional<QString>& caissier, const QString& from,
                                                 const QString& to);

// The figures of the pupils, net of the queue (less the rows the server refused), per normal currency.
class FiguresEleves {
public:
    FiguresEleves() = default;
    FiguresEleves(const std::vector<StudentFeeDue>& dues, const std::vector<PendingSchoolPayment>& queue,
                  const Refus& refus);
    double paye(int64_t studentId, const QString& devise) const;
    double reste(int64_t studentId, const QString& devise) const;

private:
    struct F {
        double payeFc = 0, payeUsd = 0, resteFc = 0, resteUsd = 0;
    };
    std::unordered_map<int64_t, F> _f;
};

// Groups, orders (by number ascending for the day's receipts, else newest date first), keeps the
// pupil's (by local id) when given and the searched ones, and numbers them.
std::vector<Recu> recus(const std::vector<SchoolPaymentLine>& lignes, const FiguresEleves& figures, bool todayOnly,
                        std::optional<int64_t> studentId, const QString& recherche);

// What a load of the history reads, on the connection it is given (a worker's): the window's
// lines with the queued payments as provisional ones, the pupils' figures, each queued receipt's
// first row by batch (the row its push and marks go by), the company, and the receipts grouped
// as `recus` would with `recherche`.
struct LectureHistorique {
    int64_t companyId = 0;
    std::optional<int64_t> succursaleId;
    QString from, to; // days, ISO
    std::optional<QString> caissier;
    bool todayOnly = false;
    std::optional<int64_t> studentId;
    QString recherche;
};
struct Historique {
    std::vector<SchoolPaymentLine> lignes;
    FiguresEleves figures;
    std::unordered_map<QString, int64_t> premiereLigne;
    std::optional<Json> company;
    std::vector<Recu> recus;
};
Historique lireHistorique(DatabaseService& db, const LectureHistorique& in);

QString nomFichierRecu(const QString& numero); // "recu_" + number made safe + ".pdf"

} // namespace kesoru::ecole
