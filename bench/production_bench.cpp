// One bakery run of a 20-ingredient recipe in a file of 10,000 products: the refusals against the
// stored stocks, 21 movements, 21 stock changes and the run row, committed. Target: under 5 ms.
// Build with -DCMAKE_BUILD_TYPE=Release.
#include "core/log.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/production_store.h"
#include "viewmodels/production.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

using namespace kesoru;

namespace {

// Company 1 owns every row made here, and the recipe load, the product load and the run ask for
// the same id.
constexpr int64_t kCompany = 1;
constexpr int kProducts = 10000;
constexpr int kIngredients = 20;

struct Bakery {
    // The folder is made under the working directory, so the commits are timed on the disk the
    // bench is started from.
    Bakery() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        SQLite::Database& db = service.database();
        {
            SQLite::Transaction tx(db);
            // The stock of 1e9 dwarfs what a line asks, 19.5 at most per recipe, so repeated runs
            // do not run out of ingredients.
            SQLite::Statement product(db, "INSERT INTO products (name, price, purchase_price, stock, nature, created_at, "
                                          "updated_at, company_id) VALUES (?, 500, 100, 1e9, ?, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000', ?)");
            for (int i = 0; i < kProducts; ++i) {
                product.bind(1, "Produit " + std::to_string(i));
                product.bind(2, i < kIngredients ? "consommable" : "product");
                product.bind(3, kCompany);
                product.exec();
                product.reset();
            }
            tx.commit();
        }
        ProductionRecette r;
        r.nom = QStringLiteral("Grande fournée");
        // This counts on ids given from 1 in insertion order in the new file: products 1 to 20 are
        // the ingredients, and 21 is the first row of nature "product".
        r.produitFiniId = kIngredients + 1;
        r.quantiteProduite = 400;
        r.companyId = kCompany;
        r.pendingAction = QStringLiteral("create");
        r.createdAt = DateTime::local(2025, 1, 1, 8);
        std::vector<RecetteIngredient> lines;
        for (int i = 0; i < kIngredients; ++i) {
            RecetteIngredient l;
            l.produitIngredientId = i + 1;
            l.quantiteNecessaire = 0.5 + i;
            l.estReference = i == 0;
            lines.push_back(l);
        }
        ProductionStore().insertRecetteWithIngredients(r, lines);
        recette = production::chargerRecettes(kCompany).front();
        produits = production::chargerProduits(kCompany, std::nullopt);
    }
    // The destructor body runs before the members are destroyed, so the database is let go of
    // before dir removes its folder.
    ~Bakery() { DatabaseService::resetInstance(); }

    QTemporaryDir dir;
    ProductionRecette recette;
    std::vector<Product> produits;
};

void BM_ProductionRun20Ingredients(benchmark::State& state) {
    // Google Benchmark may call this function several times to settle the iteration count. The
    // static builds the file once, outside the timed loop, and the rows written by earlier runs
    // stay in it.
    static Bakery bakery;
    const production::DemandeProduction demande{.recette = bakery.recette, .quantite = QStringLiteral("2"), .companyId = kCompany};
    for (auto _ : state) {
        const production::ResultatProduction r = production::lancerProduction(demande, bakery.produits);
        // A refused run would stop short of the writes, so it is reported as an error and not as a
        // fast time.
        if (r.refus) state.SkipWithError("run refused");
        benchmark::DoNotOptimize(r.numero);
    }
}
BENCHMARK(BM_ProductionRun20Ingredients)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
