#pragma once

#include "core/json.h"
#include "models/location_categorie.h"
#include "models/location_materiel.h"
#include "models/location_salle.h"
#include "viewmodels/form_record.h"
#include "viewmodels/location_reservations.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class RentalStore;
}

namespace kesoru::location {

// The pattern of the three rental catalogue lists (categories, equipment, halls): the rows are
// written here first, marked for the push, and the family's synchronisation follows.

// The four states (value, label), in the form's order, and a state's badge.
const std::vector<std::pair<QString, QString>>& etats();
Statut etat(const QString& code);
// (value, label): "CDF" shown "FC", "USD".
const std::vector<std::pair<QString, QString>>& devisesCatalogue();

// A figure on a card: rounded, no decimals.
QString arrondiTexte(double value);
// A figure as an edit form starts with it, and what was typed as the record holds it.
using sector::nombreSaisi;
using sector::texteCourt;
using sector::lireNombre;

inline const QString kAucuneSuccursale = QStringLiteral("Aucune succursale active");
inline const QString kEnAttente = QStringLiteral("en attente de sync");

// What a save did: the message shown (red when refused, green otherwise).
struct Enregistrement {
    bool refuse = false;
    QString message;
};

// Sorts by name in plain character-code order, as the database lists them.
template <class R>
void trierParNom(std::vector<R>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const R& a, const R& b) { return a.nom < b.nom; });
}
// The category's name by local id; none when not chosen, not listed or empty.
std::optional<QString> nomCategorie(std::optional<int64_t> id, const std::vector<LocationCategorie>& categories);

// ---- Categories (the company's)
inline const QString kNomCategorieRequis = QStringLiteral("Le nom de la catégorie est requis");
// `existante`: the category edited; none for a new one. `rows` is the list shown, kept sorted.
Enregistrement enregistrerCategorie(const std::optional<LocationCategorie>& existante, const QString& nom,
                                    int64_t companyId, std::vector<LocationCategorie>& rows, const RentalStore& store);
QString ligneCategorie(const LocationCategorie& c); // "0 article(s)/salle(s) lié(s) · en attente de sync"

// ---- Equipment
inline const QString kMaterielInvalide = QStringLiteral("Veuillez remplir correctement le nom, le prix et la quantité");
// `saisie`: the form's columns as typed, its figures read by `nombreSaisi`. Texts are stored
// trimmed, a blank one as an empty text; a caution that is no number as 0.
Enregistrement enregistrerMateriel(const std::optional<LocationMateriel>& existant, const LocationMateriel& saisie,
                                   const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                   int64_t companyId, std::vector<LocationMateriel>& rows, const RentalStore& store);
QString ligneMateriel(const LocationMateriel& m); // "Mobilier · Qté totale : 20"
QString prixMateriel(const LocationMateriel& m);  // "5000 CDF / jour"
std::optional<QString> cautionTexte(double caution, const QString& devise); // "Caution : 100 CDF" above 0

// ---- Halls
inline const QString kSalleInvalide = QStringLiteral("Veuillez remplir correctement le nom et le prix");
// As an article; the capacity is a whole number or none, the prices per 6 h and evening none when blank.
Enregistrement enregistrerSalle(const std::optional<LocationSalle>& existante, const LocationSalle& saisie,
                                const std::vector<LocationCategorie>& categories, int64_t succursaleId,
                                int64_t companyId, std::vector<LocationSalle>& rows, const RentalStore& store);
QString ligneSalle(const LocationSalle& s);  // "Salles · 150 pers."
QString compteLabel(const LocationSalle& s); // "40000 CDF / 6h · 60000 CDF / soirée"
QString prixSalle(const LocationSalle& s);   // "100000 CDF / jour · ..."

// ---- Deleting: marked when the server holds the row or may, removed at once otherwise. True
// when the row waits for the server.
bool supprimerCategorie(const LocationCategorie& c, const RentalStore& store);
bool supprimerMateriel(const LocationMateriel& m, const RentalStore& store);
bool supprimerSalle(const LocationSalle& s, const RentalStore& store);

} // namespace kesoru::location
