#pragma once

#include "documents/hopital_reports.h"
#include "models/consultation.h"
#include "models/fiche_consultation.h"
#include "models/hopital_personnel.h"
#include "models/patient.h"
#include "viewmodels/hopital_frame.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class HospitalStore;
}

// Consultations: the list, the form that consumes one paid card of the patient, and the period
// views of the consultations.
namespace kesoru::hopital {

// The consultations come by consultation day (text), the latest first, as the store reads them.
Consultations chargerConsultations(const Session& s, const HospitalStore& store);
// "CONS-2025-001 · 2025-03-07 · Fièvre", "En attente de synchronisation" without a number.
QString detailsConsultation(const Consultation& c);

// The patient's cards a consultation may consume (paid, known to the server, named by no
// consultation here), newest purchase first; none without a company or patient id.
std::vector<FicheConsultation> fichesUtilisables(const Session& s, const HospitalStore& store, const Patient& patient);
// "FICHE-7 - 5000.00 CDF".
QString libelleFiche(const FicheConsultation& f);

struct Enregistrement {
    std::optional<Consultation> consultation; // as stored
    std::optional<QString> refus;             // orange: nothing written
    std::optional<QString> session;           // red: nothing written
    bool ficheIndisponible = false;           // the card was taken meanwhile: read the patient's cards again
};
inline const QString kChoisirFiche = QStringLiteral("Choisissez une fiche de consultation payée pour ce patient");
inline const QString kFicheIndisponible = QStringLiteral("Cette fiche de consultation n'est plus disponible");
inline const QString kAucuneFicheUtilisable = QStringLiteral(
    "Ce patient n'a pas de fiche de consultation payée disponible. Vendez-en une d'abord (page Fiches de consultation) "
    "puis synchronisez.");
// `saisie`: the form's columns as typed, a patient and a card none when their id is 0. The
// consultation of today, its texts trimmed (an empty one kept), and its card "utilisee", together
// or not at all. A failed write throws.
Enregistrement enregistrerConsultation(const Consultation& saisie, const Session& s, const HospitalStore& store);

// ---- the period views (consultation day within the days, both included)

// The history's line: number (or "En attente de synchronisation"), date, doctor, motive.
QString detailsHistoriqueConsultation(const Consultations& d, const Consultation& c);

} // namespace kesoru::hopital
