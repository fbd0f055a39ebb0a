#pragma once

#include "documents/ecole_reports.h"
#include "models/school_class.h"
#include "models/school_fee.h"
#include "models/student.h"
#include "models/student_fee_due.h"
#include "viewmodels/ecole_setup.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {
class SchoolPaymentsStore;
}

// The follow-up of the fees' collection: every assignment of the company, in order or late, by
// class, fee and status, with what is due and collected per currency. The offline queue is not
// deducted: a payment counts here once the server has booked it.
namespace kesoru::ecole {

bool peutVoirRecouvrement(const std::optional<User>& user);
inline const QString kPasRecouvrement =
    QStringLiteral("Vous n'avez pas l'autorisation de consulter le recouvrement des frais.");

// Two decimals, a trailing ".00" dropped, no grouping: 15000, 12.50, 0.
QString fmtEcole(double value);

struct Recouvrement {
    std::vector<LigneRecouvrement> lignes; // largest balance first
    std::vector<SchoolClass> classes;      // the filter's, by name
    std::vector<SchoolFee> frais;          // the filter's, by name
};
// Throws the refusal (without the right), the session's failure or the read's failure.
Recouvrement chargerRecouvrement(const std::optional<User>& user, const Session& s, const SchoolStore& store,
                                 const SchoolPaymentsStore& payments);
// The same without the right, judged beforehand by the caller (a read on a worker thread).
Recouvrement lireRecouvrement(const Session& s, const SchoolStore& store, const SchoolPaymentsStore& payments);

inline const QString kTous = QStringLiteral("tous");
inline const QString kEnOrdre = QStringLiteral("en_ordre");
inline const QString kEnRetard = QStringLiteral("en_retard");
struct FiltreRecouvrement {
    std::optional<int64_t> classe;
    std::optional<int64_t> frais;
    QString statut = kTous;
};
// The class and fee filters (the summary's scope); an assignment without a class never matches one.
bool dansPortee(const LigneRecouvrement& l, const FiltreRecouvrement& f);
// The scope and the status filter: the rows shown.
bool affichee(const LigneRecouvrement& l, const FiltreRecouvrement& f);

Synthese synthese(const std::vector<LigneRecouvrement>& lignes, const FiltreRecouvrement& f);
// The summary lines ("Dû CDF: … Encaissé: … 40.0%"), none for a currency with nothing.
QStringList lignesSynthese(const Synthese& s);

inline const QString kAucuneLigneAExporter = QStringLiteral("Aucune ligne à exporter pour ce filtre");
QString nomFichierRecouvrement(const QDate& today);

} // namespace kesoru::ecole
