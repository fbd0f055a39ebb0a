// The withdrawal-voucher list: the screen's 500 newest vouchers of 10 lines each read from the
// database (lines decoded once, search keys and summaries made once) and filtered, then one
// keystroke of the search over what was loaded.
// Targets: load and filter under 30 ms, a keystroke under 2 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "core/clock.h"
#include "bench_support.h"
#include "core/log.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "viewmodels/retrait_client_viewmodel.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int kBons = 600; // more than the screen reads: the 500 newest are taken
constexpr int kLines = 10;

// The data set shared by all the measures. The constructor installs the database before it opens
// the transaction, because that goes through DatabaseService::instance().
struct Shop {
    // QTemporaryDir replaces the six X with characters that make the name unique, under the
    // current directory.
    Shop() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        // Fixed later than every voucher: the last one, b = 599, is created 599 * 9000 seconds
        // after 1 January 8:00, on 4 March at 17:30.
        Clock::setFixed(DateTime::local(2025, 3, 5, 18, 0));
        // One transaction around all the inserts, so SQLite does not commit each of them to disk
        // separately.
        SQLite::Transaction tx(DatabaseService::instance().database());
        RetoursStore store;
        for (int b = 0; b < kBons; ++b) {
            RetraitBon bon;
            // One voucher in four has the BRX form and no sync id: b = 8 gives BRX202503050008,
            // while b = 9 gives BR-9 with sync id "9".
            bon.numeroBon = b % 4 == 0 ? QStringLiteral("BRX20250305%1").arg(b, 4, 10, QLatin1Char('0'))
                                       : QStringLiteral("BR-%1").arg(b);
            bon.syncId = b % 4 == 0 ? std::nullopt : std::optional<QString>(QString::number(b));
            bon.clientName = QStringLiteral("Client numéro %1").arg(b % 97);
            bon.clientPhone = QStringLiteral("08100%1").arg(b, 5, 10, QLatin1Char('0'));
            bon.statut = b % 3 == 0 ? QStringLiteral("retire") : QStringLiteral("en_attente");
            bon.companyId = kCompany;
            // Vouchers are 2.5 hours apart and a higher b is newer, so the 500 newest are b = 100
            // to 599.
            bon.createdAt = DateTime::local(2025, 1, 1, 8, 0).addSeconds(int64_t(b) * 9000);
            for (int l = 0; l < kLines; ++l)
                bon.items.push_back({QStringLiteral("Produit %1").arg(l), double(1 + l % 3), 1500, 1500.0 * (1 + l % 3)});
            store.insertRetraitBon(bon);
        }
        // Without this the transaction would roll back on leaving the constructor and the list
        // would be empty.
        tx.commit();
    }
    QTemporaryDir dir;
};

// Built on the first call and kept until the program exits. Each benchmark calls it before its
// loop, so the filling is never timed, whichever runs first.
Shop& shop() {
    static Shop s;
    return s;
}

void BM_RetraitsLoadAndFilter(benchmark::State& state) {
    shop();
    retraits::Filtre filtre;
    filtre.servi = QStringLiteral("non_servi");
    size_t loaded = 0, shown = 0;
    for (auto _ : state) {
        // Read again on every pass, so the database work is part of the figure.
        std::vector<retraits::BonEntry> bons = retraits::chargerBons(kCompany, DatabaseService::instance());
        const std::vector<size_t> passing = retraits::filtrer(bons, filtre);
        loaded = bons.size();
        shown = passing.size();
        benchmark::DoNotOptimize(passing);
    }
    state.counters["bons"] = double(loaded);
    state.counters["affiches"] = double(shown);
}
BENCHMARK(BM_RetraitsLoadAndFilter)->Unit(benchmark::kMillisecond);

// Times the loading alone, without the filter.
void BM_RetraitsLoadAndFilter_Raw(benchmark::State& state) {
    shop();
    bench::timeRaw(state, [] { retraits::chargerBons(kCompany, DatabaseService::instance()); });
}
BENCHMARK(BM_RetraitsLoadAndFilter_Raw)->Unit(benchmark::kMillisecond);

void BM_RetraitsKeystroke(benchmark::State& state) {
    shop();
    // Loaded once, outside the loop: a keystroke only filters what is already in memory.
    const std::vector<retraits::BonEntry> bons = retraits::chargerBons(kCompany, DatabaseService::instance());
    retraits::Filtre filtre;
    // The texts differ in how much they match: "brx" begins one voucher number in four, "0999"
    // occurs in no generated number, name or phone, and the last fits clients 4 and 40 to 49.
    const QString texts[] = {QStringLiteral("b"), QStringLiteral("br"), QStringLiteral("brx"), QStringLiteral("0999"),
                             QStringLiteral("client numéro 4")};
    size_t i = 0, shown = 0;
    for (auto _ : state) {
        // Takes the five texts in turn, so pass 5 searches "b" again and the time is an average
        // over all of them.
        filtre.recherche = texts[i++ % std::size(texts)];
        const std::vector<size_t> passing = retraits::filtrer(bons, filtre);
        shown = passing.size();
        benchmark::DoNotOptimize(passing);
    }
    // The second counter holds the count of the last pass only, so it depends on which text came
    // last.
    state.counters["bons"] = double(bons.size());
    state.counters["affiches_dernier"] = double(shown);
}
BENCHMARK(BM_RetraitsKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
