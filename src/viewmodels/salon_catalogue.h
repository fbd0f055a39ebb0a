#pragma once

#include "core/deletion.h"
#include "core/json.h"
#include "models/coiffeur.h"
#include "models/service_coiffure.h"
#include "models/table_coiffeur.h"
#include "viewmodels/coiffage.h"
#include "viewmodels/form_record.h"

#include <QString>

#include <optional>
#include <vector>

namespace kesoru {
class SalonStore;
}

// The salon's catalogue (stylists, services, chairs), written here first and pushed after. A
// write answers the message to show in red, or none when it was stored.
namespace kesoru::salon_catalogue {

// A stored number as an edit form starts with it, and what was typed as the record holds it.
using sector::nombreSaisi;
using sector::texteCourt;
// Whole, halves away from zero, as the cards show prices and percentages.
QString entier(double value);


inline const QString kAucuneSuccursale = QStringLiteral("Aucune succursale active");

// Stored, the text of the green message; else the red one.
struct Resultat {
    bool ok = false;
    QString message;
};

// A save gets the record its form read, its form columns as typed: `existant` is the stored one
// edited, none for a new one.

// ---- stylists
// What a new stylist's form shows: 50 % by default, active.
Coiffeur nouveauCoiffeur();
// A percentage that does not read is 50.
Resultat enregistrerCoiffeur(const std::optional<Coiffeur>& existant, const Coiffeur& saisi,
                             const sector::Session& session, const SalonStore& store);
Deletion supprimerCoiffeur(int64_t id, const SalonStore& store);

// ---- services
// What a new service's form shows: no price yet, in francs, shared half and half, active.
ServiceCoiffure nouveauService();
// What the other percentage becomes as one is typed: 100 − v, whole; none when v does not read
// or is outside 0 to 100.
std::optional<QString> complement(const QString& typed);
// A price that does not read is refused, a percentage that does not read is 50.
Resultat enregistrerService(const std::optional<ServiceCoiffure>& existant, const ServiceCoiffure& saisi,
                            const sector::Session& session, const SalonStore& store);
Deletion supprimerService(int64_t id, const SalonStore& store);

// ---- chairs
Resultat ajouterTable(const TableCoiffeur& saisie, const sector::Session& session, const SalonStore& store);
Deletion supprimerTable(int64_t id, const SalonStore& store);

// "Actif" in green for "actif", "Inactif" in grey for anything else.
bool estActif(const QString& status);

} // namespace kesoru::salon_catalogue
