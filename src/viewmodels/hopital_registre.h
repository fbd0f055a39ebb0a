#pragma once

#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "core/status_tone.h"
#include "models/patient.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/hopital_frame.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class HospitalStore;
}

// The hospital registry: patients, staff, services, rooms and beds. The reads of the branch, the
// cards' texts, the five forms (check, new record, edit of the form's columns) and the deletions.
namespace kesoru::hopital {

// A choice's entries with the stored value first, shown as itself, when none of them stands for
// it: kept unless another is picked.
std::vector<std::pair<QString, QString>> avecValeurStockee(std::vector<std::pair<QString, QString>> choices,
                                                           const QString& stored);
// The first character of the name in capitals, or "?".
QString initiale(const QString& nom);
// A form's text trimmed: an empty field stores an empty text.
QString texte(const QString& typed);

// ---- patients

// The list's patients with what their cards show only (see HospitalStore::getPatientsListes).
std::vector<Patient> chargerPatients(const Session& s, const HospitalStore& store);
// File number or "En attente de synchronisation", then " · " and the phone when there is one.
QString detailsPatient(const Patient& p);
// Full name, file number and phone, each searched apart.
QString clePatient(const Patient& p);
std::vector<std::pair<QString, QString>> sexes();          // with "-- Non précisé --" first
std::vector<std::pair<QString, QString>> groupesSanguins(); // idem
// `existing` none: a new patient. `saisie` holds the form's columns as typed (the birth day as the
// form shows it); the edit writes them, tidied, over a copy of `existing`.
FormErrors enregistrerPatient(const std::optional<Patient>& existing, const Patient& saisie, const Session& s,
                              const HospitalStore& store);
// Bloquee, before any write, while a row not pushed yet names the patient.
Deletion supprimerPatient(int64_t id, const HospitalStore& store);

// ---- staff

std::vector<HopitalPersonnel> chargerPersonnel(const Session& s, const HospitalStore& store);
std::vector<std::pair<QString, QString>> fonctions();
std::vector<std::pair<QString, QString>> statutsPersonnel();
QString libelleFonction(const QString& key); // the key itself when unknown
QString detailsPersonnel(const HopitalPersonnel& m);
QString clePersonnel(const HopitalPersonnel& m);
// `saisie`: the form's columns as typed; an unchosen function or status stores the column's default.
FormErrors enregistrerPersonnel(const std::optional<HopitalPersonnel>& existing, const HopitalPersonnel& saisie,
                                const Session& s, const HospitalStore& store);
Deletion supprimerPersonnel(int64_t id, const HospitalStore& store);

// ---- services

std::vector<HopitalService> chargerServices(const Session& s, const HospitalStore& store);
QString detailsService(const HopitalService& sv); // "12.50 CDF · description"
FormErrors enregistrerService(const std::optional<HopitalService>& existing, const HopitalService& saisie,
                              const Session& s, const HospitalStore& store);
Deletion supprimerService(int64_t id, const HospitalStore& store);

// ---- rooms and beds

struct StatutLit {
    QString label;
    StatusTone ton; // free green, occupied red, reserved amber, any other grey
};
StatutLit statutLit(const QString& statut); // the value itself, neutral, when unknown

struct Chambres {
    std::vector<HopitalChambre> chambres;
    std::unordered_map<int64_t, std::vector<HopitalLit>> lits; // by room id, pending deletions included
};
Chambres chargerChambres(const Session& s, const HospitalStore& store);
QString detailsChambre(const HopitalChambre& c, size_t lits); // "25.00 USD/j · 3 lit(s)"
FormErrors enregistrerChambre(const std::optional<HopitalChambre>& existing, const HopitalChambre& saisie,
                              const Session& s, const HospitalStore& store);
// Bloquee while the room still has beds (pending deletions count) is the screen's own refusal.
Deletion supprimerChambre(int64_t id, const HospitalStore& store);

struct Lits {
    std::vector<HopitalLit> lits;
    std::vector<HopitalChambre> chambres;
};
Lits chargerLits(const Session& s, const HospitalStore& store);
// The number of the first loaded room with that id, or "?".
QString numeroChambre(int64_t chambreId, const std::vector<HopitalChambre>& chambres);
// The room of a bed's form when none is chosen: no local room has that id.
inline constexpr int64_t kAucuneChambreChoisie = 0;
// A bed made here is "libre"; an edit changes its number and room, never its status.
FormErrors enregistrerLit(const std::optional<HopitalLit>& existing, const HopitalLit& saisie, const Session& s,
                          const HospitalStore& store);
// The room of a new bed: the only one when there is one.
std::optional<int64_t> chambreParDefaut(const std::vector<HopitalChambre>& chambres);
// The room an edited bed starts with: the first passed room with its id, else none.
std::optional<int64_t> chambreDuLit(const HopitalLit& lit, const std::vector<HopitalChambre>& chambres);
Deletion supprimerLit(int64_t id, const HospitalStore& store);

inline const QString kLitOccupe = QStringLiteral("Ce lit est actuellement occupé");
inline const QString kChambreAvecLits = QStringLiteral("Retirez les lits de cette chambre avant de la supprimer");
inline const QString kAucuneChambre = QStringLiteral("Créez d'abord une chambre (page Chambres & lits)");

} // namespace kesoru::hopital
