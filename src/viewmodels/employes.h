#pragma once

#include "core/date_time.h"
#include "models/employe.h"
#include "services/database/staff_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::employes {

inline const QString kChampsRequis = QStringLiteral("Prénom, nom et poste sont requis");
inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
inline const QString kAttenteSync = QStringLiteral("En attente de synchronisation avant capture du visage");
inline const QString kDoitEtreSynchronise =
    QStringLiteral("Cet employé doit être synchronisé avant de capturer son visage - réessayez après synchronisation");

// The server id the enrolment and the kiosk's punches need.
bool aIdServeur(const Employe& e);
bool estEnrole(const Employe& e);
// The avatar's letter: the first name's first letter in capitals, "?" without one.
QString initiale(const Employe& e);

// Everyone when the trimmed text is empty; else the full name, the job or the staff number holding
// it, letter case aside.
std::vector<Employe> filtrer(const std::vector<Employe>& employes, const QString& recherche);
// What the search compares with: lower-case name, job and staff number, one per line.
QString cleRecherche(const Employe& e);

// A salary typed in the form, as the employee holds it: a finite amount, else 0 ("nan" and "inf"
// read as numbers elsewhere).
double salaireSaisi(const QString& text);

struct Resultat {
    enum class Kind { Enregistre, ChampsManquants, SessionInvalide };
    Kind kind = Kind::Enregistre;
    QString message;
    std::optional<int64_t> id;
};

// Writes the new employee, the form's columns as typed (`saisie`), for creation on the server:
// texts trimmed, blank ones stored as none. A missing field or session writes nothing.
Resultat enregistrer(const Employe& saisie, std::optional<int64_t> companyId, std::optional<int64_t> userId,
                     const StaffStore& store);

} // namespace kesoru::employes
