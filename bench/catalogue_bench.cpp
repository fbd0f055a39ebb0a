// The catalogue ("/products") on 10,000 products of one branch in three categories on an offscreen
// window: from the screen's load (read on the worker, the loading page meanwhile) to the first
// painted list, the list read again after a write, one keystroke in the search field (the
// provider's narrowing, the model reset and the repaint of what is on screen) and one category chip
// chosen. Targets: under 300 ms for the load, under 50 ms a keystroke or a chip, no stall over 100 ms.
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
#include <QPushButton>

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
            int64_t categories[3] = {};
            static const char* const categoryNames[] = {"Boissons", "Épicerie", "Hygiène"};
            for (int c = 0; c < 3; ++c) {
                Category category;
                category.name = QString::fromUtf8(categoryNames[c]);
                category.companyId = 1;
                categories[c] = store.insertCategory(category);
            }
            static const char* const names[] = {"Coca-Cola 33cl", "Farine de blé", "Savon Monganga", "Riz parfumé", "Sucre"};
            for (int i = 0; i < kProducts; ++i) {
                Product pr;
                pr.categoryId = categories[i % 3];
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
    // The event loop runs while the rows are read, as the window's does.
    while (ProductProvider::instance().isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// A stock changed elsewhere, then the shared list read again as a write's end reads it, to the
// repaint of the cards that show the new rows.
void BM_ReloadAfterWrite(benchmark::State& state) {
    bench::Stall stall(state);
    Workstation& w = station();
    const CatalogueStore store;
    double stock = 0;
    for (auto _ : stall.loop()) {
        store.updateProductStock(1, ++stock);
        auto reload = ProductProvider::instance().reloadProducts();
        while (ProductProvider::instance().isReading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paintNow(*w.screen);
        if (w.screen->cardModel()->rowCount() != kProducts) state.SkipWithError("not every product listed");
    }
}
BENCHMARK(BM_ReloadAfterWrite)->Unit(benchmark::kMillisecond);

void BM_ReloadAfterWrite_Raw(benchmark::State& state) {
    station();
    bench::timeRaw(state, [] { (void)ProductProvider::readBranch(DatabaseService::instance(), 1, 2, ProductSort::nameAsc); });
}
BENCHMARK(BM_ReloadAfterWrite_Raw)->Unit(benchmark::kMillisecond);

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

// A category chip, then "Tous" again: each iteration is one chip chosen, to the repaint.
void BM_CategoryChip(benchmark::State& state) {
    bench::Stall stall(state);
    Workstation& w = station();
    w.screen->searchField()->clear();
    QPushButton* all = nullptr;
    QPushButton* one = nullptr;
    for (QPushButton* chip : w.screen->chips()) {
        if (chip->text() == QStringLiteral("Tous")) all = chip;
        if (chip->text() == QStringLiteral("Hygiène")) one = chip;
    }
    if (!all || !one) {
        state.SkipWithError("no category chip");
        return;
    }
    bool narrow = true;
    for (auto _ : stall.loop()) {
        (narrow ? one : all)->click();
        paintNow(*w.screen);
        const int expected = narrow ? kProducts / 3 : kProducts;
        if (w.screen->cardModel()->rowCount() != expected) state.SkipWithError("not the category's products");
        narrow = !narrow;
    }
}
BENCHMARK(BM_CategoryChip)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
