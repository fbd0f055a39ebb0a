/*
 * Loads, totals, records and deletes a company's expenses over the local store. Recording runs the
 * typed form through checks that stop at the first failure, then takes a local voucher number and
 * inserts a row marked for creation on the server, so a refused form writes nothing. Deletion
 * removes the row or marks it, depending on what the server may know.
 */
#include "viewmodels/depenses.h"

#include "core/clock.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/numbering.h"
#include "documents/depense_documents.h"
#include "utils/money_format.h"
#include "viewmodels/form_record.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesoru::depenses {

bool peutGerer(const std::optional<User>& user) {
    if (!user) return false;
    return user->isAdmin() || user->manageExpense;
}

std::vector<Depense> charger(int64_t companyId, const QDate& du, const QDate& au, DatabaseService& db) {
    const DateTime debut = DateTime::local(du.year(), du.month(), du.day(), 0, 0, 0);
    const DateTime fin = DateTime::local(au.year(), au.month(), au.day(), 23, 59, 59);
    return DepensesStore(db).getDepensesBetween(companyId, debut, fin);
}

Totaux totaux(const std::vector<Depense>& depenses, double taux) {
    Totaux t;
    for (const Depense& d : depenses) {
        // The franc value goes into `montant` and into exactly one of `investis` and `charges`, so
        // `montant` stays their sum.
        const double fc = valeurFc(d, taux);
        ++t.nombre;
        t.montant += fc;
        (estInvestissement(d) ? t.investis : t.charges) += fc;
    }
    return t;
}

QString francs(double value) { return money::fixe(value, 0) + QStringLiteral(" FC"); }

QDate premierJourDepense() { return QDate(2020, 1, 1); }

double montantSaisi(const QString& text) {
    // An unreadable amount must not become 0 or a default: not a number fails the amount check in
    // `enregistrer`.
    return money::lireMontant(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

Enregistrement enregistrer(const Depense& saisie, const DateTime& ouverture, std::optional<int64_t> companyId,
                           const std::optional<User>& user, DatabaseService& db) {
    Enregistrement out;
    const QString motif = saisie.motif.trimmed();
    if (motif.isEmpty()) {
        out.errors[QStringLiteral("motif")] = QStringLiteral("Le motif est requis");
        return out;
    }
    // Written as a negation because comparisons with not a number are false; `isfinite` then stops
    // infinity, which is above 0.
    if (!(saisie.montant > 0) || !std::isfinite(saisie.montant)) {
        out.errors[QStringLiteral("montant")] = QStringLiteral("Montant invalide");
        return out;
    }
    if (!companyId || !user) {
        out.errors[QString()] = kSessionInvalide;
        return out;
    }
    const DateTime& choisi = saisie.dateDepense;
    const QDate jourChoisi(choisi.year(), choisi.month(), choisi.day());
    const DateTime today = Clock::now();
    // Whole days are compared, so an expense dated later today still passes.
    if (jourChoisi < premierJourDepense() || jourChoisi > QDate(today.year(), today.month(), today.day())) {
        out.errors[QStringLiteral("date_depense")] = QStringLiteral("La date doit être entre le 01/01/2020 et aujourd'hui");
        return out;
    }
    const bool jourOuvert = jourChoisi == QDate(ouverture.year(), ouverture.month(), ouverture.day());

    Depense d = sector::depuisFormulaire<Depense>(std::nullopt, saisie, sector::TexteVide::Aucun);
    d.numeroBon = Numbering(db).genererNumeroBonLocal(*companyId);
    d.devise = saisie.devise == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("FC");
    // A form opened on the 4th at 23:58 and saved after midnight keeps 23:58 if dated the 4th;
    // dated the 5th, it gets 00:00:00.
    d.dateDepense = jourOuvert ? ouverture : DateTime::local(jourChoisi.year(), jourChoisi.month(), jourChoisi.day());
    d.createdBy = user->id;
    d.companyId = *companyId;
    d.isSynced = 0;
    d.pendingAction = QStringLiteral("create");
    d.createdAt = Clock::now();
    out.id = DepensesStore(db).insertDepense(d);
    return out;
}

Deletion supprimer(const Depense& depense, DatabaseService& db) {
    const DepensesStore store(db);
    const int64_t id = depense.id.value_or(0);
    // The row as it stands now: the listed copy may predate its push.
    if (store.isDepenseKnownToServer(id)) {
        store.markDepensePendingDelete(id);
        return Deletion::MarkedForServer;
    }
    store.deleteDepenseLocal(id);
    return Deletion::Removed;
}

} // namespace kesoru::depenses
