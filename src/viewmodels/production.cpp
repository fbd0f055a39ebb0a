/*
 * Turns recipes into production runs on the local database and edits the recipes themselves. The
 * product list and recipes that `charger` loads are passed back into the later calls, since
 * nothing is kept here between them. `apercu` and `lancerProduction` scale a recipe by typed
 * quantity over reference quantity and sum its needs through `besoinsParProduit`, so preview and
 * run judge shortages alike. A run returns the stocks it changed for `appliquerStocks` to copy
 * into the list, and its push is a separate call. A recipe goes through `formulaireDe`, the row
 * edits and `verifierRecette` before `enregistrerRecette` writes it, marked as unsynchronised.
 */
#include "viewmodels/production.h"

#include "core/clock.h"
#include "core/stock_tolerance.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/numbering.h"
#include "services/database/production_store.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kesoru::production {

namespace {

// A run refused once the stored stocks were read: the transaction is rolled back by the throw.
struct Refus : std::runtime_error {
    // The base class gets a fixed text only; the message for the user travels in `message`, which
    // keeps its accents as a QString.
    explicit Refus(QString m) : std::runtime_error("refus"), message(std::move(m)) {}
    QString message;
};

QString nomDeRefus(const RecetteIngredient& i, const std::vector<Product>& produits) {
    return nomIngredient(i, produits, QStringLiteral("?"));
}

// Needs of one product summed over the recipe's ingredients, in the order first met.
struct Besoin {
    // 0 stands for an ingredient that has no product id.
    int64_t productId = 0;
    QString nom;
    double besoin = 0;
};

// Each need is the recipe quantity times `m`. With `m` = 2, two ingredients of the same product
// needing 2 and 3 give one entry of 4 + 6 = 10. `listedOnly` drops ingredients whose product is
// not in `produits`; without it they stay, so that a caller can report them as short.
std::vector<Besoin> besoinsParProduit(const ProductionRecette& recette, const std::vector<Product>& produits, double m,
                                      bool listedOnly) {
    std::vector<Besoin> out;
    for (const RecetteIngredient& i : recette.ingredients.value_or(std::vector<RecetteIngredient>{})) {
        const double besoin = i.quantiteNecessaire * m;
        // Written as a negated test so that NaN is skipped along with zero and negative needs.
        if (!(besoin > 0)) continue;
        const Product* p = productById(produits, i.produitIngredientId);
        if (listedOnly && (!i.produitIngredientId || !p)) continue;
        const int64_t id = i.produitIngredientId.value_or(0);
        // Entries with id 0 are not merged: two ingredients without a product are not known to be
        // the same thing, and each keeps its own name in the refusal.
        auto found = std::find_if(out.begin(), out.end(), [&](const Besoin& b) { return b.productId == id && id != 0; });
        if (found == out.end()) out.push_back({id, nomDeRefus(i, produits), besoin});
        else found->besoin += besoin;
    }
    return out;
}

QString itemManque(const QString& nom, double stock, double besoin) {
    return nom + QStringLiteral(" (disponible: ") + Product::formatQuantity(stock) + QStringLiteral(", besoin: ") +
           Product::formatQuantity(besoin) + QStringLiteral(")");
}

QString refusStock(const QStringList& items) { return QStringLiteral("Stock insuffisant pour : ") + items.join(QStringLiteral(" ; ")); }

// Blank text becomes none, so optional columns do not receive strings made of spaces.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace

// "2,5" gives 2.5, while "1.234,5" becomes "1.234.5", does not parse and gives 0. A negative
// number comes through unchanged, which is why callers test for > 0 rather than for non-zero.
double lireNombre(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

Droits droitsDe(const std::optional<User>& user) {
    if (!user) return {};
    const bool admin = user->isAdmin();
    // The right to manage recipes brings the right to produce, but not the reverse.
    return {.production = admin || user->allowProduction || user->manageProductionRecettes,
            .recettes = admin || user->manageProductionRecettes};
}

std::vector<Product> chargerProduits(int64_t companyId, std::optional<int64_t> succursaleId) {
    std::vector<Product> all = CatalogueStore().getAllProducts(companyId, ProductFilter::offeredIn(succursaleId));
    std::vector<Product> out;
    out.reserve(all.size());
    for (Product& p : all)
        if (p.isProduct() || p.isConsommable()) out.push_back(std::move(p));
    return out;
}

std::vector<ProductionRecette> chargerRecettes(int64_t companyId) {
    ProductionStore store;
    std::vector<ProductionRecette> recettes = store.getAllRecettes(companyId);
    // The ingredients are fetched by a separate call for each recipe, because the needs are
    // computed from `ingredients` and an absent list counts as empty.
    for (ProductionRecette& r : recettes)
        if (r.id) r.ingredients = store.getRecetteIngredients(*r.id);
    return recettes;
}

// Without the production right or a company the lists stay empty, but the user, rights and ids are
// still filled in for the caller to test.
ProductionEtat charger() {
    AuthService& auth = AuthService::instance();
    ProductionEtat etat;
    etat.user = auth.getCurrentUser();
    etat.droits = droitsDe(etat.user);
    etat.companyId = auth.getCompanyId();
    etat.succursaleId = auth.getCurrentSuccursale().id;
    if (etat.droits.production && etat.companyId) {
        etat.produits = chargerProduits(*etat.companyId, etat.succursaleId);
        etat.recettes = chargerRecettes(*etat.companyId);
    }
    return etat;
}

// The pointer aims into `produits` itself, so it is valid only until that vector is changed or
// destroyed.
const Product* productById(const std::vector<Product>& produits, std::optional<int64_t> id) {
    // Two empty optionals compare equal, so without this test a missing id would match a product
    // that has no id yet.
    if (!id) return nullptr;
    for (const Product& p : produits)
        if (p.id == id) return &p;
    return nullptr;
}

QString nomIngredient(const RecetteIngredient& ingredient, const std::vector<Product>& produits, const QString& fallback) {
    if (ingredient.produitIngredientNom && !ingredient.produitIngredientNom->isEmpty()) return *ingredient.produitIngredientNom;
    if (const Product* p = productById(produits, ingredient.produitIngredientId)) return p->name;
    return fallback;
}

QString nomProduitFini(const ProductionRecette& recette, const QString& prefix) {
    if (recette.produitFiniNom && !recette.produitFiniNom->isEmpty()) return *recette.produitFiniNom;
    return prefix + QString::number(recette.produitFiniId.value_or(0));
}

QString rendement(const ProductionRecette& recette) {
    return Product::formatQuantity(recette.quantiteProduite) + QLatin1Char(' ') + recette.uniteProduit.value_or(QString());
}

// With a reference ingredient of 10 and a yield of 25, typing "5" gives a multiplier of 0.5 and an
// estimate of 12.5. Without a valid reference or quantity the multiplier stays 0, so there are no
// lines and the run cannot be launched.
Apercu apercu(const ProductionRecette& recette, const std::vector<Product>& produits, const QString& texte) {
    Apercu a;
    a.quantite = lireNombre(texte);
    const std::optional<RecetteIngredient> ref = recette.ingredientReference();
    if (ref && ref->quantiteNecessaire > 0 && a.quantite > 0) a.multiplicateur = a.quantite / ref->quantiteNecessaire;
    a.estimee = recette.quantiteProduite * a.multiplicateur;
    const std::vector<RecetteIngredient> ingredients = recette.ingredients.value_or(std::vector<RecetteIngredient>{});
    if (a.quantite > 0 && a.multiplicateur > 0) {
        // One product used by two ingredients is short when their needs together exceed its stock.
        const std::vector<Besoin> totals = besoinsParProduit(recette, produits, a.multiplicateur, false);
        for (const RecetteIngredient& i : ingredients) {
            const Product* p = productById(produits, i.produitIngredientId);
            LigneBesoin l;
            l.nom = nomIngredient(i, produits, QStringLiteral("Produit #") + QString::number(i.produitIngredientId.value_or(0)));
            l.besoin = i.quantiteNecessaire * a.multiplicateur;
            l.stock = p ? p->stock : 0;
            // The line's own need is the default, used for an ingredient with no product id, which
            // has no shared total to look up.
            double total = l.besoin;
            for (const Besoin& b : totals)
                if (b.productId != 0 && b.productId == i.produitIngredientId) total = b.besoin;
            // The line shows its own need but is judged on the product's total. With a stock of 5
            // and two lines needing 4 and 3, each would fit alone, yet the total of 7 marks both
            // as short.
            l.manque = l.besoin > 0 && !stockSuffit(l.stock, total);
            a.manque = a.manque || l.manque;
            a.lignes.push_back(std::move(l));
        }
    }
    a.lancable = ref.has_value() && a.quantite > 0 && a.multiplicateur > 0 && !ingredients.empty() && !a.manque;
    return a;
}

// A refusal comes back in `refus` with the other fields empty. Other failures leave as exceptions,
// so callers must handle both.
ResultatProduction lancerProduction(const DemandeProduction& d, const std::vector<Product>& produits) {
    const ProductionRecette& r = d.recette;
    if (!r.id || !d.companyId) return {.refus = QStringLiteral("Sélectionnez une recette")};
    const std::optional<RecetteIngredient> ref = r.ingredientReference();
    if (!ref || !(ref->quantiteNecessaire > 0))
        return {.refus = QStringLiteral("Cette recette n'a pas d'ingrédient de référence valide")};
    const double quantite = lireNombre(d.quantite);
    if (!(quantite > 0)) return {.refus = QStringLiteral("Quantité invalide")};
    // The finished product must be in the list because its id, selling price and fallback stock
    // are read from there further down.
    const Product* fini = productById(produits, r.produitFiniId);
    if (!fini) return {.refus = QStringLiteral("Produit fini introuvable localement")};
    const double m = quantite / ref->quantiteNecessaire;
    {
        QStringList items;
        // Unlisted ingredients are kept in this first pass and count as having a stock of 0. This
        // matters because the pass inside the transaction leaves them out.
        for (const Besoin& b : besoinsParProduit(r, produits, m, false)) {
            const Product* p = productById(produits, b.productId == 0 ? std::nullopt : std::optional<int64_t>(b.productId));
            const double stock = p ? p->stock : 0;
            if (!stockSuffit(stock, b.besoin)) items << itemManque(b.nom, stock, b.besoin);
        }
        if (!items.isEmpty()) return {.refus = refusStock(items)};
    }

    const int64_t companyId = *d.companyId;
    DatabaseService& service = DatabaseService::instance();
    CatalogueStore catalogue(service);
    ResultatProduction out;
    try {
        // The lambda fills `out` by reference. If it throws, those partial values are dropped,
        // since the refusal below returns a fresh result.
        service.runInTransaction([&] {
            // The stored stocks decide: the list may be older than the file.
            const std::vector<Besoin> besoins = besoinsParProduit(r, produits, m, true);
            // Holds what is left of each product as the run consumes it. `listedOnly` skips the
            // same ingredients as the consuming loop below, so that loop finds an entry for each
            // product it touches.
            std::map<int64_t, double> restant;
            QStringList items;
            for (const Besoin& b : besoins) {
                const std::optional<Product> stored = catalogue.getProduct(b.productId, companyId);
                // A product no longer stored for this company counts as empty and so appears in
                // the refusal as short.
                const double stock = stored ? stored->stock : 0;
                restant[b.productId] = stock;
                if (!stockSuffit(stock, b.besoin)) items << itemManque(b.nom, stock, b.besoin);
            }
            // Thrown before the number is generated and before the first write, so a refused run
            // uses no number.
            if (!items.isEmpty()) throw Refus(refusStock(items));

            out.numero = Numbering(service).genererNumeroProductionLocal(companyId);
            // Read once so that the movements and the run row carry the same instant.
            const DateTime when = Clock::now();
            const std::string at = when.toIsoString();
            const QString notes = QStringLiteral("Production ") + r.nom;
            // A run without a user stores a JSON null rather than an id of 0.
            const Json createdBy = d.userId ? Json(*d.userId) : Json();
            double cout = 0;
            for (const RecetteIngredient& i : r.ingredients.value_or(std::vector<RecetteIngredient>{})) {
                const double besoin = i.quantiteNecessaire * m;
                const Product* p = productById(produits, i.produitIngredientId);
                if (!(besoin > 0) || !p) continue;
                // A need within the tolerance above the stock empties it.
                double& left = restant[*p->id];
                // `left` refers to the map entry, so a second ingredient of the same product
                // starts from what the first one left. From a stock of 5, needs of 3 and 2 take 3,
                // then 2, and leave 0.
                const double taken = std::min(besoin, left);
                // This is a plain runtime_error, not a `Refus`, so the catch below lets it through
                // to the caller and the transaction is undone.
                if (!catalogue.decreaseStock(*p->id, taken)) throw std::runtime_error("stock decrease refused");
                left -= taken;
                // The cost uses the purchase price from the list passed in. A need of 4 at 2.5
                // adds 10 to the run's cost, and the movement shows it as a negative margin.
                const double total = besoin * p->purchasePrice;
                catalogue.insertStockMovement({{"product_id", *p->id},
                                               {"movement_type", "out"},
                                               {"quantity", besoin},
                                               {"unit_price", p->purchasePrice},
                                               {"selling_price", nullptr},
                                               {"total_price", total},
                                               {"total_revenue", nullptr},
                                               {"marge", -total},
                                               {"method", nullptr},
                                               {"reason", "production"},
                                               {"reference", out.numero.toStdString()},
                                               {"notes", notes.toStdString()},
                                               {"destination", nullptr},
                                               {"expiry_date", nullptr},
                                               {"created_by", createdBy},
                                               {"company_id", companyId},
                                               {"created_at", at},
                                               {"is_synced", 0},
                                               {"sync_id", nullptr}});
                cout += total;
                // Overwritten when the product comes up again, so the last value kept is the stock
                // after all of its ingredients.
                out.stocks[*p->id] = left;
            }
            const double produite = r.quantiteProduite * m;
            // The material cost is spread over the output: 30 for 12 units gives 2.5 each. A
            // recipe yielding nothing would divide by zero, hence the test.
            const double unitaire = produite > 0 ? cout / produite : 0;
            catalogue.increaseStock(*fini->id, produite);
            catalogue.insertStockMovement({{"product_id", *fini->id},
                                           {"movement_type", "in"},
                                           {"quantity", produite},
                                           {"unit_price", unitaire},
                                           {"selling_price", fini->sellingPrice},
                                           {"total_price", cout},
                                           {"total_revenue", nullptr},
                                           {"marge", nullptr},
                                           {"method", nullptr},
                                           {"reason", "production"},
                                           {"reference", out.numero.toStdString()},
                                           {"notes", notes.toStdString()},
                                           {"destination", nullptr},
                                           {"expiry_date", nullptr},
                                           {"created_by", createdBy},
                                           {"company_id", companyId},
                                           {"created_at", at},
                                           {"is_synced", 0},
                                           {"sync_id", nullptr}});
            ProductionMouvement run;
            run.numeroProduction = out.numero;
            run.recetteId = r.id;
            run.recetteNom = r.nom;
            run.uniteProduit = r.uniteProduit;
            run.quantiteReferenceSaisie = quantite;
            // Stored with the typed quantity, so the row records the scale used even if the recipe
            // is edited later.
            run.multiplicateur = m;
            run.quantiteProduiteReelle = produite;
            run.coutTotalMatieres = cout;
            // The user's own notes go on the run row only; the stock movements carry the recipe
            // name instead.
            run.notes = trimmedOrNone(d.notes);
            run.createdBy = d.userId;
            run.companyId = companyId;
            run.succursaleId = d.succursaleId;
            run.isSynced = 0;
            run.pendingAction = QStringLiteral("create");
            run.createdAt = when;
            ProductionStore(service).insertProductionMouvement(run);
            // Read after both the decreases and the increase, and stored last. A finished product
            // that is also one of its own ingredients therefore reports its net stock, replacing
            // the figure set in the loop.
            const std::optional<Product> after = catalogue.getProduct(*fini->id, companyId);
            out.stocks[*fini->id] = after ? after->stock : fini->stock + produite;
        });
    } catch (const Refus& refus) {
        return {.refus = refus.message};
    }
    return out;
}

// Products absent from `stocks` keep their figure, so an empty map, as a refused run returns,
// changes nothing.
void appliquerStocks(std::vector<Product>& produits, const std::map<int64_t, double>& stocks) {
    for (Product& p : produits)
        if (p.id)
            if (const auto found = stocks.find(*p.id); found != stocks.end()) p.stock = found->second;
}

namespace {
// Nobody awaits this task, so an exception leaving it would have no one to handle it; it is caught
// here instead.
QCoro::Task<void> pousserEnSilence() {
    try {
        QCoro::Task<SyncResult> syncing = SyncService::syncProductionOnly();
        (void)co_await syncing;
    } catch (...) {
        // What was not pushed stays pending for the next synchronisation.
    }
}
} // namespace

// A QCoro task starts running when called and goes on after its handle is dropped, so this returns
// without waiting for the push to finish.
void pousserProduction() { (void)pousserEnSilence(); }

// --- Recipes

FormulaireRecette formulaireDe(const std::optional<ProductionRecette>& recette, const std::vector<Product>& produits) {
    FormulaireRecette f;
    f.origine = recette;
    // `origine` stays none here, which is what later makes `enregistrerRecette` insert instead of
    // update.
    if (!recette) return f;
    f.nom = recette->nom;
    f.rendement = Product::formatQuantity(recette->quantiteProduite);
    f.unite = recette->uniteProduit.value_or(QString());
    // A product missing from the list leaves the field empty, and `verifierRecette` then refuses
    // the form until one is chosen. The ingredient rows below follow the same rule.
    if (const Product* p = productById(produits, recette->produitFiniId)) f.produitFini = *p;
    for (const RecetteIngredient& i : recette->ingredients.value_or(std::vector<RecetteIngredient>{})) {
        LigneIngredient l;
        if (const Product* p = productById(produits, i.produitIngredientId)) l.produit = *p;
        l.quantite = Product::formatQuantity(i.quantiteNecessaire);
        l.unite = i.uniteAffichage.value_or(QString());
        l.reference = i.estReference;
        f.lignes.push_back(std::move(l));
    }
    return f;
}

// All rows are cleared first, so a `row` past the end leaves the form without a reference.
void marquerReference(FormulaireRecette& form, size_t row, bool checked) {
    for (LigneIngredient& l : form.lignes) l.reference = false;
    if (row < form.lignes.size()) form.lignes[row].reference = checked;
}

// The first ingredient added becomes the reference, so a one-row form already meets the rule of
// exactly one.
void ajouterIngredient(FormulaireRecette& form, const Product& produit) {
    form.lignes.push_back({.produit = produit, .reference = form.lignes.empty()});
}

void retirerIngredient(FormulaireRecette& form, size_t row) {
    if (row >= form.lignes.size()) return;
    // Read before the erase, after which this index means the next row or the end.
    const bool wasReference = form.lignes[row].reference;
    form.lignes.erase(form.lignes.begin() + std::ptrdiff_t(row));
    if (wasReference && !form.lignes.empty()) form.lignes.front().reference = true;
}

// The order of the tests decides which message is shown when several rules fail. Numbers go
// through `lireNombre`, so unreadable text counts as 0 and is refused like a missing quantity.
std::optional<QString> verifierRecette(const FormulaireRecette& f) {
    if (f.nom.trimmed().isEmpty() || !f.produitFini || !(lireNombre(f.rendement) > 0))
        return QStringLiteral("Nom, produit fini et rendement sont requis");
    const bool incomplet = std::any_of(f.lignes.begin(), f.lignes.end(), [](const LigneIngredient& l) {
        return !l.produit || !(lireNombre(l.quantite) > 0);
    });
    if (f.lignes.empty() || incomplet) return QStringLiteral("Chaque ingrédient doit avoir un produit et une quantité > 0");
    // Exactly one is required because a run divides the typed quantity by that ingredient's
    // quantity.
    const auto references = std::count_if(f.lignes.begin(), f.lignes.end(), [](const LigneIngredient& l) { return l.reference; });
    if (references != 1) return QStringLiteral("Choisissez exactement un ingrédient de référence");
    return std::nullopt;
}

int64_t enregistrerRecette(const FormulaireRecette& f, int64_t companyId, std::optional<int64_t> succursaleId) {
    // Checked again here because the code below dereferences `produitFini` and each row's
    // `produit` without testing them.
    if (const auto message = verifierRecette(f)) throw std::invalid_argument(message->toStdString());
    ProductionRecette r;
    const bool edit = f.origine.has_value();
    // An edit keeps both ids, so the existing row is updated and stays tied to its server record.
    if (edit) {
        r.id = f.origine->id;
        r.syncId = f.origine->syncId;
    }
    r.nom = f.nom.trimmed();
    r.produitFiniId = f.produitFini->id;
    r.produitFiniNom = f.produitFini->name;
    r.quantiteProduite = lireNombre(f.rendement);
    r.uniteProduit = trimmedOrNone(f.unite);
    r.companyId = companyId;
    r.succursaleId = succursaleId;
    r.isSynced = 0;
    // An edited recipe that has no sync id yet is still a "create": the server has nothing to
    // update.
    r.pendingAction = edit && r.syncId && !r.syncId->isEmpty() ? QStringLiteral("update") : QStringLiteral("create");
    r.createdAt = edit ? f.origine->createdAt : Clock::now();
    std::vector<RecetteIngredient> ingredients;
    for (const LigneIngredient& l : f.lignes) {
        RecetteIngredient i;
        i.produitIngredientId = l.produit->id;
        i.produitIngredientNom = l.produit->name;
        i.quantiteNecessaire = lireNombre(l.quantite);
        i.uniteAffichage = trimmedOrNone(l.unite);
        i.estReference = l.reference;
        ingredients.push_back(std::move(i));
    }
    ProductionStore store;
    if (!edit) return store.insertRecetteWithIngredients(r, std::move(ingredients));
    // An update touching no row means that the recipe is gone locally, and this is reported as a
    // failure rather than returning an id that no longer exists.
    if (!r.id || store.updateRecetteWithIngredients(r, std::move(ingredients)) == 0)
        throw std::runtime_error("recette introuvable");
    return *r.id;
}

// None means that nothing stands in the way, including for a recipe without a local id, where
// there is nothing to delete.
std::optional<QString> supprimerRecette(const ProductionRecette& recette) {
    if (!recette.id) return std::nullopt;
    ProductionStore store;
    // Tested before either kind of deletion, so a refusal leaves the recipe as it was.
    if (store.hasUnsyncedProductionOfRecette(*recette.id, recette.companyId))
        return QStringLiteral("Suppression impossible : des productions de cette recette ne sont pas encore synchronisées");
    if (recette.syncId && !recette.syncId->isEmpty()) {
        // The row has to stay to carry the pending deletion; removing it here would lose the sync
        // id that identifies it.
        ProductionRecette marked = recette;
        marked.pendingAction = QStringLiteral("delete");
        marked.isSynced = 0;
        store.updateRecette(marked);
    } else {
        // Both deletions share one transaction, so a failure in the second cannot leave a recipe
        // stripped of its ingredients.
        DatabaseService::instance().runInTransaction([&] {
            store.deleteRecetteIngredients(*recette.id);
            store.deleteRecetteLocal(*recette.id);
        });
    }
    return std::nullopt;
}

} // namespace kesoru::production
