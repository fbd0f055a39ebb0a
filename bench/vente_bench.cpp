// The point of sale with 10,000 products on an offscreen window: the screen's data load and its
// first paint (aim: under 300 ms), adding a product by its barcode (a hash look-up, aim: under
// 1 ms), and the confirmation of a 12-line sale, offline (aim: under 5 ms).
#include "bench_support.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "models/user.h"
#include "screens/vente/vente_screen.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "viewmodels/vente_viewmodel.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

constexpr int kProducts = 10000;

// Runs the event loop until the task ends.
template <class T>
T wait(QCoro::Task<T> task) {
    // The result, the flag and the loop live in this frame and the coroutine writes to them
    // through pointers. They stay valid because the function returns only once done is set. The
    // optional spares T a default constructor.
    std::optional<T> out;
    bool done = false;
    QEventLoop loop;
    // The lambda captures nothing and takes all it needs as parameters: those are kept in the
    // coroutine's frame, whereas captures would die with the temporary lambda while the task is
    // still suspended.
    auto drive = [](QCoro::Task<T> t, std::optional<T>* o, bool* d, QEventLoop* l) -> QCoro::Task<void> {
        *o = co_await t;
        *d = true;
        l->quit();
    }(std::move(task), &out, &done, &loop);
    // A task that finished without suspending has already called quit(), which does nothing on a
    // loop not yet running; exec() would then never return.
    if (!done) loop.exec();
    return std::move(*out);
}

// The counterpart of wait() for tasks without a result, since an optional of void does not exist.
void waitVoid(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto drive = [](QCoro::Task<void> t, bool* d, QEventLoop* l) -> QCoro::Task<void> {
        co_await t;
        *d = true;
        l->quit();
    }(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

// The shared shop. The database service is installed on the temporary folder before fill() asks
// for it, and the server address is overridden before the authentication service is made and the
// administrator signs in.
struct Shop {
    Shop() : dir(QDir::currentPath() + QStringLiteral("/kesoru-vente-bench-XXXXXX")) {
        setLogToConsole(false);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        // Offline at once: a port where nothing listens refuses the probe.
        AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
        AuthService::setInstance(std::make_unique<AuthService>());
        bench::signInAdmin();
    }
    static void fill(SQLite::Database& db) {
        // One transaction for all the inserts: in SQLite each one would otherwise commit on its
        // own, which is far slower. If an insert throws, leaving the scope without commit() rolls
        // everything back.
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Kesoru SARL', 2800)");
        // The four placeholders are, in order, name, nature, barcode and category. The stock of
        // 1,000,000 leaves room for the many sales that the confirmation measure repeats.
        SQLite::Statement product(db, "INSERT INTO products (name, price, selling_price, stock, nature, barcode, "
                                      "currency_id, created_at, updated_at, company_id, category_id) VALUES "
                                      "(?, 1500, 1500, 1000000, ?, ?, 2, '2025-01-01T08:00:00.000', "
                                      "'2025-01-01T08:00:00.000', 1, ?)");
        // For example, i = 10 gives "Produit 10", a service with barcode CB100010 in category 11.
        // One product in ten is a service.
        for (int i = 0; i < kProducts; ++i) {
            product.bind(1, "Produit " + std::to_string(i));
            product.bind(2, i % 10 == 0 ? "service" : "product");
            product.bind(3, "CB" + std::to_string(100000 + i));
            product.bind(4, int64_t(1 + i % 12));
            product.exec();
            // SQLite needs a reset before the statement can be bound and run again.
            product.reset();
        }
        tx.commit();
    }
    QTemporaryDir dir;
};

Shop& shop() {
    static Shop& s = bench::keepNew<Shop>();
    return s;
}

void BM_LoadAndFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    shop();
    for (auto _ : stall.loop()) {
        auto screen = std::make_unique<VenteScreen>();
        screen->resize(1280, 800);
        screen->show(); // the first show loads (chargerDonnees)
        QCoreApplication::processEvents();
        // Reports an error when the load has not ended after one round of events, rather than
        // timing a screen that is still empty.
        if (screen->viewModel()->isLoading()) state.SkipWithError("still loading");
        // Renders the whole screen into a pixmap, so the cost of painting is counted even when no
        // real window is exposed.
        benchmark::DoNotOptimize(screen->grab());
        // The screen's destruction, and the events it leaves behind, stay out of the measure, and
        // the next pass starts with an empty queue.
        stall.pause();
        screen.reset();
        QCoreApplication::processEvents();
        stall.resume();
    }
}
BENCHMARK(BM_LoadAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_LoadAndFirstPaint_Raw(benchmark::State& state) {
    shop();
    bench::timeOpenRaw(state, [] {
        auto screen = std::make_unique<VenteScreen>();
        screen->resize(1280, 800);
        screen->show();
        QCoreApplication::processEvents();
        // Returning the screen hands it to the timing helper, so it is not destroyed inside this
        // function.
        return screen;
    });
}
BENCHMARK(BM_LoadAndFirstPaint_Raw)->Unit(benchmark::kMillisecond);

// One view model, loaded once and shared by the barcode and confirmation measures. They therefore
// share its basket too, and BM_AddByBarcode empties it when it ends. shop() comes first because
// loading needs the database.
std::shared_ptr<VenteViewModel> loaded() {
    shop();
    static std::shared_ptr<VenteViewModel> vm = [] {
        auto m = VenteViewModel::create();
        waitVoid(m->chargerDonnees());
        return m;
    }();
    return vm;
}

void BM_AddByBarcode(benchmark::State& state) {
    bench::Stall stall(state);
    auto vm = loaded();
    int i = 0;
    for (auto _ : stall.loop()) {
        // 7919 has no common factor with 10,000, so the codes jump about and visit every product
        // before one comes back: cb100000, cb107919, cb105838 and so on. The lower-case prefix
        // differs from the stored "CB", so the look-up has to ignore case.
        const QString code = QStringLiteral("cb") + QString::number(100000 + (i++ * 7919) % kProducts);
        const Product* p = vm->produitParCodeBarre(code);
        vm->ajouterAuPanier(*p);
        stall.pause();
        // Emptied outside the timing once it passes 50 entries, so the cost of an addition is not
        // that of an ever longer basket.
        if (vm->panier().size() > 50)
            while (!vm->isPanierEmpty()) vm->retirerDuPanier(0);
        stall.resume();
    }
    while (!vm->isPanierEmpty()) vm->retirerDuPanier(0);
}
BENCHMARK(BM_AddByBarcode)->Unit(benchmark::kMicrosecond);

// The same through the sale screen's search field: look-up, add, and the grid and ticket redrawn.
void BM_EnterBarcodeOnScreen(benchmark::State& state) {
    bench::Stall stall(state);
    shop();
    auto screen = std::make_unique<VenteScreen>();
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : stall.loop()) {
        // Calls the search field's handler directly, without simulated keys, and walks through the
        // barcodes in the same order as BM_AddByBarcode.
        screen->_handleSearchSubmit(QStringLiteral("CB") + QString::number(100000 + (i++ * 7919) % kProducts));
        stall.pause();
        auto vm = screen->viewModel();
        if (vm->panier().size() > 12)
            while (!vm->isPanierEmpty()) vm->retirerDuPanier(0);
        stall.resume();
    }
}
BENCHMARK(BM_EnterBarcodeOnScreen)->Unit(benchmark::kMicrosecond);

void BM_Confirmer12Lines(benchmark::State& state) {
    bench::Stall stall(state);
    auto vm = loaded();
    ConfirmationVente in;
    // Far above the total to pay: twelve products at 1500 make 18,000.
    in.montantPaye = 1e9;
    for (auto _ : stall.loop()) {
        stall.pause();
        // Takes twelve different products, at indexes 1, 98, 195 and so on up to 1068. Filling the
        // basket is not timed.
        for (int l = 0; l < 12; ++l) vm->ajouterAuPanier(vm->produits()[size_t(l * 97 + 1)]);
        stall.resume();
        const std::optional<int64_t> id = wait(vm->confirmerVente(in));
        // An empty result means that no sale was made, so the timing would be worthless and the
        // measure is marked as failed.
        if (!id) state.SkipWithError("not confirmed");
    }
}
BENCHMARK(BM_Confirmer12Lines)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
