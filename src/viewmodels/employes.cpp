#include "viewmodels/employes.h"

#include "core/clock.h"
#include "utils/money_format.h"

#include <cmath>

namespace kesoru::employes {

namespace {

std::optional<QString> siRempli(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

bool aIdServeur(const Employe& e) { return e.syncId && !e.syncId->isEmpty(); }

bool estEnrole(const Employe& e) { return e.faceEmbedding && !e.faceEmbedding->isEmpty(); }

QString initiale(const Employe& e) { return e.firstName.isEmpty() ? QStringLiteral("?") : e.firstName.left(1).toUpper(); }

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

Resultat enregistrer(const Saisie& s, std::optional<int64_t> companyId, std::optional<int64_t> userId,
                     const StaffStore& store) {
    const QString prenom = s.prenom.trimmed();
    const QString nom = s.nom.trimmed();
    const QString poste = s.poste.trimmed();
    if (prenom.isEmpty() || nom.isEmpty() || poste.isEmpty()) return {Resultat::Kind::ChampsManquants, kChampsRequis, {}};
    if (!companyId || !userId) return {Resultat::Kind::SessionInvalide, kSessionInvalide, {}};

    Employe e;
    e.matricule = QString();
    e.companyId = *companyId;
    e.firstName = prenom;
    e.lastName = nom;
    e.sexe = s.sexe == QStringLiteral("F") ? QStringLiteral("F") : QStringLiteral("M");
    e.telephone = siRempli(s.telephone);
    e.poste = poste;
    e.departement = siRempli(s.departement);
    e.typeContrat = s.typeContrat;
    e.dateEmbauche = s.dateEmbauche;
    // "nan" and "inf" read as numbers elsewhere; a salary is a finite amount or nothing.
    const std::optional<double> salaire = money::lireMontant(s.salaire);
    e.salaireBase = salaire && std::isfinite(*salaire) ? *salaire : 0;
    e.deviseSalaire = s.devise == QStringLiteral("USD") ? QStringLiteral("USD") : QStringLiteral("CDF");
    e.periodicite = QStringLiteral("mensuel");
    e.statut = QStringLiteral("actif");
    e.createdBy = *userId;
    e.isSynced = 0;
    e.pendingAction = QStringLiteral("create");
    e.createdAt = Clock::now();
    return {Resultat::Kind::Enregistre, {}, store.insertEmploye(e)};
}

} // namespace kesoru::employes
