#pragma once

#include "models/school_fee.h"
#include "models/student.h"
#include "models/student_fee_due.h"
#include "viewmodels/ecole_setup.h"

#include <QDate>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class SchoolPaymentsStore;
}

// The reductions and exemptions granted: the assignments of the branch's pupils due below their
// fee's standard amount, latest first, a range of days, and the totals per currency.
namespace kesoru::ecole {

struct LigneReduction {
    Student eleve;
    SchoolFee frais;
    StudentFeeDue due;
    std::optional<QString> classe;
    // The reduction in percent of the standard amount (0 for a fee of no amount).
    double pct() const;
};
using Plage = std::optional<std::pair<QDate, QDate>>;

// Nothing without a company or a branch.
std::vector<LigneReduction> chargerReductions(const Session& s, const SchoolStore& store,
                                              const SchoolPaymentsStore& payments);
// The rows whose assignment was made (local day) within the range, both days whole.
bool dansPlage(const LigneReduction& r, const Plage& plage);
std::vector<LigneReduction> rowsFiltres(const std::vector<LigneReduction>& rows, const Plage& plage);
// "45%", or "Prise en charge" for a due of nothing.
QString typeReduction(const LigneReduction& r);
bool priseEnCharge(const LigneReduction& r);
QString jourCreation(const StudentFeeDue& due); // dd/MM/yyyy, local day
// "Toutes les périodes" or "01/03/2025 → 31/03/2025".
QString textePlage(const Plage& plage);

struct TotalDevise {
    QString devise;
    double total = 0;
};
// Standard minus due per currency, currencies in the order they first occur.
std::vector<TotalDevise> totauxReduits(const std::vector<LigneReduction>& rows);
inline const QString kAucuneReductionAExporter = QStringLiteral("Aucune réduction à exporter pour cette période");
QString nomFichierReductions(const QDate& today);

} // namespace kesoru::ecole
