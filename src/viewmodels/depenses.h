#pragma once

#include "core/date_time.h"
#include "core/deletion.h"
#include "core/json.h"
#include "models/depense.h"
#include "models/user.h"
#include "viewmodels/form_errors.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {
class DatabaseService;
}

namespace kesoru::depenses {

// Administrators, and users with `manage_expense`: they record and delete expenses.
bool peutGerer(const std::optional<User>& user);

// The expenses dated from `du` at 00:00:00 to `au` at 23:59:59, newest first, pending deletions
// left out.
std::vector<Depense> charger(int64_t companyId, const QDate& du, const QDate& au, DatabaseService& db);

struct Totaux {
    int nombre = 0;
    double montant = 0;    // francs
    double charges = 0;    // nature other than "investment"
    double investis = 0;
};
Totaux totaux(const std::vector<Depense>& depenses, double taux);
// "28000 FC": no decimals, no grouping.
QString francs(double value);

// The first day an expense can be dated; the last is today.
QDate premierJourDepense();
// An amount typed in the form, as the expense holds it: not a number when it cannot be read.
double montantSaisi(const QString& text);

struct Enregistrement {
    FormErrors errors; // under "motif", "montant", or "" (the session)
    std::optional<int64_t> id;
};
inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
// Checks the form's columns as typed (`saisie`, its amount read by `montantSaisi`), then numbers
// and writes the expense for creation on the server; blank texts are stored as none. The form
// opened at `ouverture`: an expense dated that day keeps its moment, another day is taken at
// 00:00:00. The session's company and user must be known.
Enregistrement enregistrer(const Depense& saisie, const DateTime& ouverture, std::optional<int64_t> companyId,
                           const std::optional<User>& user, DatabaseService& db);

// Never pushed and not on its way: deleted. Known to the server, or in a push whose answer may
// yet give it a server id: marked "delete", so the server copy goes too.
Deletion supprimer(const Depense& depense, DatabaseService& db);

} // namespace kesoru::depenses
