/*
 * Searches the staff list, reads a typed salary and turns a filled-in form into a new employee row
 * waiting for creation on the server. `filtrer` and `cleRecherche` look at the same three columns,
 * so a change to one belongs in the other too. `enregistrer` checks the fields, then the session,
 * and reaches the store only once both hold.
 */
#include "viewmodels/employes.h"

#include "core/clock.h"
#include "utils/money_format.h"
#include "viewmodels/form_record.h"

#include <cmath>

namespace kesoru::employes {

bool aIdServeur(const Employe& e) { return e.syncId && !e.syncId->isEmpty(); }

bool estEnrole(const Employe& e) { return e.faceEmbedding && !e.faceEmbedding->isEmpty(); }

QString initiale(const Employe& e) { return e.firstName.isEmpty() ? QStringLiteral("?") : e.firstName.left(1).toUpper(); }

// The line breaks keep a search from matching across two columns, such as the end of the job and
// the start of the staff number.
QString cleRecherche(const Employe& e) {
    return (e.fullName() + QLatin1Char('\n') + e.poste + QLatin1Char('\n') + e.matricule).toLower();
}

std::vector<Employe> filtrer(const std::vector<Employe>& employes, const QString& recherche) {
    const QString needle = recherche.trimmed().toLower();
    if (needle.isEmpty()) return employes;
    std::vector<Employe> out;
    for (const Employe& e : employes)
        if (e.fullName().toLower().contains(needle) || e.poste.toLower().contains(needle) ||
            e.matricule.toLower().contains(needle))
            out.push_back(e);
    return out;
}

double salaireSaisi(const QString& text) {
    const std::optional<double> salaire = money::lireMontant(text);
    // Text that cannot be read gives the same 0 as a typed zero: callers cannot tell them apart.
    return salaire && std::isfinite(*salaire) ? *salaire : 0;
}

Resultat enregistrer(const Employe& saisie, std::optional<int64_t> companyId, std::optional<int64_t> userId,
                     const StaffStore& store) {
    Employe e = sector::depuisFormulaire<Employe>(std::nullopt, saisie, sector::TexteVide::Aucun);
    // Tested on the trimmed record, so a name made only of spaces counts as missing.
    if (e.firstName.isEmpty() || e.lastName.isEmpty() || e.poste.isEmpty())
        return {Resultat::Kind::ChampsManquants, kChampsRequis, {}};
    if (!companyId || !userId) return {Resultat::Kind::SessionInvalide, kSessionInvalide, {}};

    e.matricule = QString();
    e.companyId = *companyId;
    // Whatever is not exactly "F" is stored as "M"; likewise, a currency other than "USD" becomes
    // "CDF" below.
    e.sexe = saisie.sexe == QStringLiteral("F") ? QStringLiteral("F") : QStringLiteral("M");
    if (!std::isfinite(e.salaireBase)) e.salaireBase = 0;
    e.deviseSalaire = saisie.deviseSalaire == QStringLiteral("USD") ? QStringLiteral("USD") : QStringLiteral("CDF");
    e.periodicite = QStringLiteral("mensuel");
    e.statut = QStringLiteral("actif");
    e.createdBy = *userId;
    e.isSynced = 0;
    e.pendingAction = QStringLiteral("create");
    e.createdAt = Clock::now();
    return {Resultat::Kind::Enregistre, {}, store.insertEmploye(e)};
}

} // namespace kesoru::employes
