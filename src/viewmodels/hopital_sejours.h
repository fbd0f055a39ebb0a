#pragma once

#include "documents/hopital_reports.h"
#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/hospitalisation.h"
#include "models/patient.h"
#include "viewmodels/hopital_frame.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class HospitalCareStore;
class HospitalStore;
}

// Hospital stays: the lists of the stays screen, the admission and the discharge, and the
// period views of the stays.
namespace kesoru::hopital {

Sejours chargerSejours(const Session& s, const HospitalCareStore& care, const HospitalStore& store);

// The stays shown: the current ones only, or all, by entry date (text) newest first.
std::vector<Hospitalisation> sejoursAffiches(const std::vector<Hospitalisation>& sejours, bool enCoursSeulement);
// "Maternité · Chambre 12 · Lit 3 · Entrée: 2025-03-07".
QString detailsSejour(const Sejours& d, const Hospitalisation& h);

// The patients whose full name or file number holds the typed text, case ignored.
std::vector<Patient> patientsFiltres(const std::vector<Patient>& patients, const QString& recherche);
// The file number, or "En attente de synchronisation".
QString dossierOuAttente(const Patient& p);

// The free beds the server knows in the room (what an admission may take).
std::vector<HopitalLit> litsLibres(const Session& s, const HospitalStore& store, int64_t chambreId);
// Active doctors of the branch, by name.
std::vector<HopitalPersonnel> medecins(const Session& s, const HospitalStore& store);

enum class Admission { Admise, Incomplete, LitPris, SessionInvalide };
// `saisie`: the form's columns as typed, an id 0 where none was chosen. The stay "en_cours" of
// today with its bed made "occupe", in one transaction that reads the bed again: a bed no longer
// free is refused with nothing written.
Admission admettre(const Hospitalisation& saisie, const Session& s, const HospitalCareStore& care);
inline const QString kAdmissionIncomplete = QStringLiteral("Patient, service, chambre et lit sont requis");
inline const QString kLitPlusLibre = QStringLiteral("Ce lit n'est plus libre");
inline const QString kAucunLitLibre = QStringLiteral("Aucun lit libre et synchronisé dans cette chambre.");

// The discharge of today with the bed freed; false when the stay was no longer in the house.
bool sortir(int64_t sejourId, const HospitalCareStore& care);

// ---- the period views (entry date within the days, both included)

// The history card's second line: number or "En attente de synchronisation", service,
// "Chambre n · Lit m", "Entrée: d" (+ " · Sortie: d").
QString detailsHistorique(const Sejours& d, const Hospitalisation& h);

} // namespace kesoru::hopital
