#pragma once

#include "core/deletion.h"
#include "core/json.h"
#include "models/coiffeur.h"
#include "models/service_coiffure.h"
#include "models/table_coiffeur.h"
#include "viewmodels/coiffage.h"

#include <QString>

#include <optional>
#include <vector>

namespace kesoru {
class SalonStore;
}

// The salon's catalogue (stylists, services, chairs), written here first and pushed after. A
// write answers the message to show in red, or none when it was stored.
namespace kesoru::salon_catalogue {

// A stored number as an edit form starts with it: its shortest text ("2.5", "33.5", "50").
QString texteCourt(double value);
// Whole, halves away from zero, as the cards show prices and percentages.
QString entier(double value);


inline const QString kAucuneSuccursale = QStringLiteral("Aucune succursale active");

// ---- stylists
struct CoiffeurSaisie {
    QString nom;
    QString telephone;
    QString pourcentage;
    QString status = QStringLiteral("actif");
};
Json valeursCoiffeur(const std::optional<Coiffeur>& coiffeur);
CoiffeurSaisie saisieCoiffeur(const Json& values);
// Stored, the text of the green message; else the red one.
struct Resultat {
    bool ok = false;
    QString message;
};
Resultat enregistrerCoiffeur(const std::optional<Coiffeur>& existant, const CoiffeurSaisie& saisie,
                             const sector::Session& session, const SalonStore& store);
Deletion supprimerCoiffeur(int64_t id, const SalonStore& store);

// ---- services
struct ServiceSaisie {
    QString nom;
    QString categorie;
    QString prix;
    QString devise = QStringLiteral("CDF");
    QString pourcentageCoiffeur;
    QString pourcentageProprietaire;
    QString status = QStringLiteral("actif");
};
Json valeursService(const std::optional<ServiceCoiffure>& service);
ServiceSaisie saisieService(const Json& values);
// What the other percentage becomes as one is typed: 100 − v, whole; none when v does not read
// or is outside 0 to 100.
std::optional<QString> complement(const QString& typed);
Resultat enregistrerService(const std::optional<ServiceCoiffure>& existant, const ServiceSaisie& saisie,
                            const sector::Session& session, const SalonStore& store);
Deletion supprimerService(int64_t id, const SalonStore& store);

// ---- chairs
Resultat ajouterTable(const QString& numero, const QString& nom, const sector::Session& session,
                      const SalonStore& store);
Deletion supprimerTable(int64_t id, const SalonStore& store);

// "Actif" in green for "actif", "Inactif" in grey for anything else.
bool estActif(const QString& status);

} // namespace kesoru::salon_catalogue
