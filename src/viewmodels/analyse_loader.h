#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/user.h"
#include "utils/analyse_calculator.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {

class DatabaseService;

namespace analyse {

inline constexpr double kTauxDefaut = 2800;
inline const QString kMois = QStringLiteral("mois");
inline const QString kAnnee = QStringLiteral("annee");
inline const QString kPersonnalise = QStringLiteral("personnalise");

// The period the user picked: a month, a year or a range of days.
struct Periode {
    QString typePeriode = kMois;
    QDate moisSelectionne; // the first of the month
    int annee = 0;
    std::optional<std::pair<QDate, QDate>> plagePersonnalisee;

    // The current month and year.
    static Periode initial(QDate today);
};

// Local start at 00:00:00 and end at 23:59:59.000 of the chosen period; a custom type without
// a range yet covers the month.
std::pair<DateTime, DateTime> computeRange(const Periode& p);

struct Access {
    bool canView = false;
    bool isAdmin = false;
};
Access accessOf(const std::optional<User>& user);

// `usd_rate` of the company row; 2800 when missing, 0 or below.
double tauxOf(const std::optional<Json>& company);

// One operation of another activity, in its own currency.
struct Entree {
    double montant = 0;
    QString devise;
    DateTime date;
};

// An activity's period totals, in francs.
struct AggSecteur {
    double total = 0;
    double totalFc = 0;
    double totalUsd = 0; // converted
    std::map<QString, double> parJour;
};

// Amounts of 0 or below are left out; "USD" is converted at the rate.
AggSecteur agregerSecteur(const std::vector<Entree>& entrees, double taux);
// Adds one activity to the sales figures, as revenue that is all margin; nothing when its total is 0.
void fusionnerSecteur(AnalyseInput& in, const QString& label, int64_t count, const AggSecteur& agg);

struct LoadArgs {
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId; // rentals and salon; none: neither is read
    DateTime debut;
    DateTime fin;
};

struct Loaded {
    std::optional<AnalyseResult> result;
    std::optional<QString> error;
};

// Reads the period's figures and the other activities from the local database and computes the
// result; never throws.
Loaded loadFromLocal(DatabaseService& db, const LoadArgs& args);

} // namespace analyse
} // namespace kesoru
