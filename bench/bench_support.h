#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "services/database/database_service.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace kesoru::bench {

// Times one merge of a server reply into a fresh database file that `fill` prepared; the time of
// filling and of building the reply is left out. The merge answers {added, updated}: other counts
// than the expected ones fail the run. A merge that answers nothing is counted by `counts` from the
// file afterwards, out of the timing.
template <class Fill, class Merge, class Counts = std::nullptr_t>
void timeMerge(benchmark::State& state, Fill fill, const Json& reply, Merge merge, std::pair<int, int> expected,
               Counts counts = nullptr) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(service.database());
        state.ResumeTiming();

        std::pair<int, int> got;
        if constexpr (std::is_void_v<std::invoke_result_t<Merge&, const Json&>>) {
            merge(reply);
            state.PauseTiming();
            got = counts(service.database());
        } else {
            got = merge(reply);
            state.PauseTiming();
        }

        if (got != expected) state.SkipWithError("unexpected merge counts");
        DatabaseService::resetInstance();
        state.ResumeTiming();
    }
}

// A company's data set made once: a database file under the current folder, installed as the
// process-wide one and filled by `fill` in one transaction, the clock fixed at `now`, logs quiet.
class BenchShop {
public:
    template <class Fill>
    BenchShop(const DateTime& now, Fill fill) : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        SQLite::Database& db = DatabaseService::install(DatabaseService::inFolder(dir.path())).database();
        SQLite::Transaction tx(db);
        fill(db);
        tx.commit();
        Clock::setFixed(now);
    }

    QTemporaryDir dir;
};

} // namespace kesoru::bench

// The main of a benchmark that needs a Qt application object (drawing ones on the offscreen platform).
#define KESORU_BENCHMARK_MAIN(App)                                                                    \
    int main(int argc, char** argv) {                                                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        App app(argc, argv);                                                                          \
        benchmark::Initialize(&argc, argv);                                                           \
        benchmark::RunSpecifiedBenchmarks();                                                          \
        benchmark::Shutdown();                                                                        \
        return 0;                                                                                     \
    }
