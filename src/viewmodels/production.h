#pragma once

#include "models/product.h"
#include "models/production_mouvement.h"
#include "models/production_recette.h"
#include "models/user.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kesoru::production {

// A decimal typed with "," or "."; what does not parse is 0.
double lireNombre(const QString& text);

struct Droits {
    bool production = false;
    bool recettes = false;
};
Droits droitsDe(const std::optional<User>& user);

// What the production screen holds once loaded.
struct ProductionEtat {
    std::optional<User> user;
    Droits droits;
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    std::vector<Product> produits;           // products and ingredients of the branch, by name
    std::vector<ProductionRecette> recettes; // every recipe of the company, with its ingredients
};

// The signed-in session and, with the production right and a company, the lists.
ProductionEtat charger();
std::vector<ProductionRecette> chargerRecettes(int64_t companyId);
// The stocked products (no services) of the branch, every branch when it is none or 0.
std::vector<Product> chargerProduits(int64_t companyId, std::optional<int64_t> succursaleId);

const Product* productById(const std::vector<Product>& produits, std::optional<int64_t> id);

// The ingredient's stored name, else its product's, else `fallback`.
QString nomIngredient(const RecetteIngredient& ingredient, const std::vector<Product>& produits, const QString& fallback);
QString nomProduitFini(const ProductionRecette& recette, const QString& prefix); // prefix + id when unnamed
// "<yield> <unit>" with the unit empty when none.
QString rendement(const ProductionRecette& recette);

struct LigneBesoin {
    QString nom;
    double besoin = 0;
    double stock = 0;
    bool manque = false;
};

// The form's preview of a run of `recette` with the typed reference quantity.
struct Apercu {
    double quantite = 0;
    double multiplicateur = 0;
    double estimee = 0;
    std::vector<LigneBesoin> lignes; // one per ingredient, only when the multiplier is above 0
    bool manque = false;
    bool lancable = false; // the run button's state, the saving flag aside
};
Apercu apercu(const ProductionRecette& recette, const std::vector<Product>& produits, const QString& texte);

struct DemandeProduction {
    ProductionRecette recette;
    QString quantite;
    QString notes;
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    std::optional<int64_t> userId;
};

struct ResultatProduction {
    std::optional<QString> refus;       // the message of a refused run; nothing was written
    QString numero;                     // the run's number
    std::map<int64_t, double> stocks;   // the stored stock of every product the run moved
};

// The whole run in one transaction: the refusals first, against the product list and then
// against the stored stocks (needs summed per product), then the movements, stocks and run row.
// A database failure throws and leaves nothing written.
ResultatProduction lancerProduction(const DemandeProduction& demande, const std::vector<Product>& produits);
// The new figures of a run in the screen's list.
void appliquerStocks(std::vector<Product>& produits, const std::map<int64_t, double>& stocks);

// Starts the production push in the background; its outcome is not shown.
void pousserProduction();

// --- Recipes

struct LigneIngredient {
    std::optional<Product> produit;
    QString quantite;
    QString unite;
    bool reference = false;
};

struct FormulaireRecette {
    std::optional<ProductionRecette> origine; // the edited recipe; none for a new one
    QString nom;
    std::optional<Product> produitFini;
    QString rendement;
    QString unite;
    std::vector<LigneIngredient> lignes;
};

// The form as it opens on `recette` (none: empty).
FormulaireRecette formulaireDe(const std::optional<ProductionRecette>& recette, const std::vector<Product>& produits);
// Ticking or unticking one row: at most one reference, and unticking leaves none.
void marquerReference(FormulaireRecette& form, size_t row, bool checked);
void ajouterIngredient(FormulaireRecette& form, const Product& produit);
// The first remaining row takes the reference of a removed one.
void retirerIngredient(FormulaireRecette& form, size_t row);
// The first failed rule's message, or none.
std::optional<QString> verifierRecette(const FormulaireRecette& form);
// Writes the recipe and its ingredients in one transaction; the recipe's local id. Throws when
// the form fails its rules or the database fails (nothing written then).
int64_t enregistrerRecette(const FormulaireRecette& form, int64_t companyId, std::optional<int64_t> succursaleId);

// The refusal's message when a run of the recipe still waits for its push; otherwise a pushed
// recipe is marked for deletion and an unpushed one removed with its ingredients.
std::optional<QString> supprimerRecette(const ProductionRecette& recette);

} // namespace kesoru::production
