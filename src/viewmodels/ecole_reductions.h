#pragma once

#include "documents/ecole_reports.h"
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

// Nothing without a company or a branch.
std::vector<LigneReduction> chargerReductions(const Session& s, const SchoolStore& store,
                                              const SchoolPaymentsStore& payments);
// The rows whose assignment was made (local day) within the range, both days whole.
bool dansPlage(const LigneReduction& r, const Plage& plage);
std::vector<LigneReduction> rowsFiltres(const std::vector<LigneReduction>& rows, const Plage& plage);
// "Toutes les périodes" or "01/03/2025 → 31/03/2025".
QString textePlage(const Plage& plage);

inline const QString kAucuneReductionAExporter = QStringLiteral("Aucune réduction à exporter pour cette période");
QString nomFichierReductions(const QDate& today);

} // namespace kesoru::ecole
