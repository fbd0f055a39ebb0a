#pragma once

#include "documents/ecole_reports.h"
#include "models/depense.h"
#include "models/pending_school_payment.h"
#include "models/school_class.h"
#include "models/school_fee.h"
#include "models/school_payment_line.h"
#include "models/user.h"
#include "models/student.h"
#include "viewmodels/paiements_refuses.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The school's cash report of a period: what was collected (booked lines and the queue), the
// expenses, the net per currency, and the breakdowns of what the filters keep. Francs and dollars
// are never converted.
namespace kesoru {
class DatabaseService;
}

namespace kesoru::ecole {

bool peutVoirRapportCaisse(const std::optional<User>& user);
inline const QString kPasRapportCaisse =
    QStringLiteral("Accès réservé - vous n'avez pas la permission de consulter le rapport de caisse.");
inline const QString kHorsLigneRapport =
    QStringLiteral("Hors ligne : affichage du dernier rapport récupéré pour cette période (peut être incomplet).");
inline const QString kAucuneOperationAExporter = QStringLiteral("Aucune opération à exporter pour cette période");

struct Rapport {
    std::vector<SchoolPaymentLine> lignes; // the active booked lines, then the queued ones
    std::vector<Depense> depenses;         // dated in the period, latest first
    std::vector<SchoolClass> classes;      // by name
    std::vector<SchoolFee> frais;          // by name
};
// The queued payments collected in [from, to] as lines of the report (see `ligneProvisoire`);
// a row the server refused is no money taken and stays out.
std::vector<SchoolPaymentLine> lignesProvisoires(const std::vector<PendingSchoolPayment>& queue, const Refus& refus,
                                                 const std::unordered_map<int64_t, const Student*>& eleves,
                                                 const std::optional<QString>& caissier, const QString& from,
                                                 const QString& to);
// The active lines and the expenses of the period (days compared as yyyy-MM-dd texts).
void retenirPeriode(Rapport& r, std::vector<SchoolPaymentLine> booked, std::vector<SchoolPaymentLine> provisoires,
                    std::vector<Depense> depenses, const QDate& from, const QDate& to);
// The expenses `retenirPeriode` may keep of the days from `from` to `to`: those whose stored date
// lies one day wider on each side (a zone written in it can put its day one off), in the order of
// the whole list; the company's others are not read.
std::vector<Depense> depensesAutourDe(DatabaseService& db, int64_t companyId, const QDate& from, const QDate& to);

Totaux totaux(const Rapport& r); // the filters play no part

struct FiltreRapport {
    std::optional<int64_t> classe;
    std::optional<int64_t> frais;
    std::optional<QString> caissier; // "-" for lines without one
    bool operator==(const FiltreRapport&) const = default;
};
bool retenue(const SchoolPaymentLine& l, const FiltreRapport& f);
std::vector<SchoolPaymentLine> lignesFiltrees(const Rapport& r, const FiltreRapport& f); // newest date first
QStringList caissiers(const Rapport& r); // distinct, ascending, "-" standing for none

// Groups by `key`, largest bare sum (francs + dollars, unconverted) first.
std::vector<Groupe> _aggregate(const std::vector<SchoolPaymentLine>& lines,
                               const std::function<QString(const SchoolPaymentLine&)>& key);
Repartitions repartitions(const std::vector<SchoolPaymentLine>& filtrees);
// What the PDF prints of the period [from, to] under the filter.
RapportImprime imprime(const Rapport& r, const FiltreRapport& f, const QDate& from, const QDate& to);

QString nomFichierRapport(const QDate& from, const QDate& to);
QString libelleDepense(const Depense& d); // "-12.50 USD"

} // namespace kesoru::ecole
