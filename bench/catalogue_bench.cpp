// The catalogue ("/products") on 10,000 products of one branch on an offscreen window: from the
// screen's load (read on the worker, the loading page meanwhile) to the first painted list, the
// synchronous load other screens use, and one keystroke in the search field (the provider's
// narrowing, the model reset and the repaint of what is on screen). Targets: under 300 ms for the
// load, under 50 ms a keystroke, no stall over 100 ms.
#include "bench_support.h"
#include "core/preferences.h"
#include "models/product.h"
#include "providers/product_provider.h"
#include "screens/catalogue/products_screen.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesoru;

namespace {

constexpr int kProducts = 10000;

struct Workstation {
    QTemporaryDir dir;
    std::unique_ptr<ProductsScreen> screen;

    Workstation() {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        auto& p = Preferences::instance();
        p.setInt(session_keys::companyId, 1);
        p.setString(session_keys::token, QStringLiteral("tok"));
        p.setInt(session_keys::currentSuccursaleId, 2);
        p.setInt(session_keys::currentSuccursaleCompanyId, 1);
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        CatalogueStore store(service);
        service.runInTransaction([&] {
            static const char* const names[] = {"Coca-Cola 33cl", "Farine de blé", "Savon Monganga", "Riz parfumé", "Sucre"};
            for (int i = 0; i < kProducts; ++i) {
                Product pr;
                pr.name = QString::fromUtf8(names[i % 5]) + QStringLiteral(" %1").arg(i);
                pr.companyId = 1;
                pr.succursaleId = 2;
                pr.sellingPrice = pr.price = 500 + i % 700;
                pr.stock = i % 40;
                pr.currencyId = 2;
                pr.barcode = QString::number(6000000000000LL + i);
                pr.isSynced = 1;
                store.insertProduct(pr);
            }
        });
        screen = std::make_unique<ProductsScreen>();
        screen->resize(1200, 800);
        screen->show();
        QApplication::processEvents();
    }
};

Workstation& station() {
    static Workstation& w = bench::keepNew<Workstation>();
    return w;
}

void paintNow(ProductsScreen& s) {
    s.list()->viewport()->repaint();
    QApplication::processEvents();
}

void BM_LoadToFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    Workstation& w = station();
    for (auto _ : stall.loop()) {
        w.screen->reload();
        // The event loop runs while the rows are read, as the window's does.
        while (ProductProvider::instance().isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paintNow(*w.screen);
        if (w.screen->cardModel()->rowCount() != kProducts) state.SkipWithError("not every product listed");
    }
}
BENCHMARK(BM_LoadToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SynchronousLoadToFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    Workstation& w = station();
    for (auto _ : stall.loop()) {
        ProductProvider::instance().loadProducts();
        paintNow(*w.screen);
        if (w.screen->cardModel()->rowCount() != kProducts) state.SkipWithError("not every product listed");
    }
}
BENCHMARK(BM_SynchronousLoadToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_LoadToFirstPaint_Raw(benchmark::State& state) {
    station();
    bench::timeRaw(state, [] { ProductProvider::instance().loadProducts(); });
}
BENCHMARK(BM_LoadToFirstPaint_Raw)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    Workstation& w = station();
    QLineEdit* field = w.screen->searchField();
    bool narrow = false;
    for (auto _ : stall.loop()) {
        // One more letter, then one less: each iteration is one keystroke.
        field->setText(narrow ? QStringLiteral("Sav") : QStringLiteral("Savo"));
        narrow = !narrow;
        paintNow(*w.screen);
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
