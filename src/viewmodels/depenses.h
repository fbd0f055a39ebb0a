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

// What the form holds, read from its fields: `date` is the day shown in the form (yyyy-MM-dd).
// The first day an expense can be dated; the last is today.
QDate premierJourDepense();

struct Saisie {
    QString motif;
    QString categorie;
    QString montant; // as typed
    QString devise;
    QString compteTresorerie;
    QString natureSortie;
    QString date;
    QString beneficiaire;
    QString reference;
    QString description;
    static Saisie of(const Json& values);
};

struct Enregistrement {
    FormErrors errors; // under "motif", "montant", or "" (the session)
    std::optional<int64_t> id;
};
inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
// Checks the input, then numbers and writes the expense for creation on the server. The form
// opened at `ouverture`: an expense on that day keeps its moment, another day is taken at
// 00:00:00. The session's company and user must be known.
Enregistrement enregistrer(const Saisie& saisie, const DateTime& ouverture, std::optional<int64_t> companyId,
                           const std::optional<User>& user, DatabaseService& db);

// Never pushed and not on its way: deleted. Known to the server, or in a push whose answer may
// yet give it a server id: marked "delete", so the server copy goes too.
Deletion supprimer(const Depense& depense, DatabaseService& db);

} // namespace kesoru::depenses
