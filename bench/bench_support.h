#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "core/preferences.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/search_keys.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kesoru::bench {

// What a benchmark keeps from one measure to the next (its data set, its windows). The shared main
// destroys it, latest first, while the application object still stands: a widget or a timer
// destroyed after it crashes the program at exit.
inline std::vector<std::shared_ptr<void>>& keptObjects() {
    static std::vector<std::shared_ptr<void>> objects;
    return objects;
}
inline void releaseKept() {
    while (!keptObjects().empty()) keptObjects().pop_back();
}
template <class T>
T& keep(std::unique_ptr<T> object) {
    T& kept = *object;
    keptObjects().push_back(std::shared_ptr<T>(std::move(object)));
    return kept;
}
template <class T, class... Args>
T& keepNew(Args&&... args) {
    return keep(std::make_unique<T>(std::forward<Args>(args)...));
}

// The longest time the event loop could not run while a benchmark's steps ran, which is how long
// the window stayed frozen: each measure of the loop `for (auto _ : stall.loop())` is one action of
// a user, and a zero timer marks each pass of the event loop within it; the longest span without a
// pass is the longest stall. Paused spans (the state put back between two measures) are no user's
// wait and are left out. Written as the counter "stall_ms" when the benchmark ends.
class Stall {
public:
    explicit Stall(benchmark::State& state) : _state(state) {
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] { mark(); });
        _clock.start();
    }
    ~Stall() { _state.counters["stall_ms"] = longestMs(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

    // The benchmark's loop, its measures told apart.
    class Loop {
    public:
        class Iterator {
        public:
            Iterator(Stall& stall, benchmark::State::StateIterator it) : _stall(stall), _it(it) {}
            // Asked before each measure and once after the last.
            bool operator!=(const Iterator& other) {
                _stall.mark();
                return _it != other._it;
            }
            Iterator& operator++() {
                ++_it;
                return *this;
            }
            auto operator*() const { return *_it; }

        private:
            Stall& _stall;
            benchmark::State::StateIterator _it;
        };
        explicit Loop(Stall& stall) : _stall(stall) {}
        Iterator begin() {
            Iterator it(_stall, _stall._state.begin());
            _stall.start();
            return it;
        }
        Iterator end() { return Iterator(_stall, _stall._state.end()); }

    private:
        Stall& _stall;
    };
    Loop loop() { return Loop(*this); }

    // In place of the state's PauseTiming and ResumeTiming.
    void pause() {
        mark();
        _paused = true;
        _state.PauseTiming();
    }
    void resume() {
        _state.ResumeTiming();
        _paused = false;
        _last = _clock.nsecsElapsed();
    }
    double longestMs() const { return double(_longest) / 1e6; }

private:
    void start() {
        _timer.start();
        _last = _clock.nsecsElapsed();
    }
    void mark() {
        const qint64 now = _clock.nsecsElapsed();
        if (!_paused) _longest = std::max(_longest, now - _last);
        _last = now;
    }

    benchmark::State& _state;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
    bool _paused = false;
};

// The statements `read` runs on `db`, with their values written in. The trigram index's own
// statements on its tables are left out: the statement that queries the index runs them again.
inline std::vector<std::string> statementsOf(sqlite3* db, const std::function<void()>& read) {
    std::vector<std::string> out;
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) {
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql && std::string_view(sql).find(std::string(search::kTrigramTable) + "_") == std::string_view::npos)
                static_cast<std::vector<std::string>*>(ctx)->emplace_back(sql);
            sqlite3_free(sql);
            return 0;
        },
        &out);
    read();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return out;
}

// A read's raw anchor: the statements the read ran, captured with their values, each prepared once
// and stepped bare with sqlite3_step over every column it selects, read by its type. Printed beside
// the read's own figure from the same run, the ratio of the two holds on a loaded machine.
inline void timeRaw(benchmark::State& state, sqlite3* db, const std::function<void()>& read) {
    const std::vector<std::string> statements = statementsOf(db, read);
    std::vector<sqlite3_stmt*> prepared;
    for (const std::string& sql : statements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            state.SkipWithError("statement not prepared");
            sqlite3_finalize(st);
            continue;
        }
        // Writes (a read that records something) are not the read's anchor.
        if (!sqlite3_stmt_readonly(st)) {
            sqlite3_finalize(st);
            continue;
        }
        prepared.push_back(st);
    }
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (sqlite3_stmt* st : prepared) {
            const int n = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                for (int i = 0; i < n; ++i) {
                    switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, i)); break;
                    case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, i)); break;
                    case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(st, i)); break;
                    default: break;
                    }
                }
            }
            sqlite3_reset(st);
        }
    }
    for (sqlite3_stmt* st : prepared) sqlite3_finalize(st);
    state.counters["rows"] = double(rows);
    state.counters["statements"] = double(prepared.size());
}

// The same on the process-wide database.
inline void timeRaw(benchmark::State& state, const std::function<void()>& read) {
    timeRaw(state, DatabaseService::instance().database().getHandle(), read);
}

// The raw anchor of a screen's opening: `open` makes the screen and shows it to its first paint,
// answering what owns it; the statements that ran meanwhile are stepped bare, the screen closed after.
template <class Open>
void timeOpenRaw(benchmark::State& state, Open open) {
    decltype(open()) opened{};
    timeRaw(state, [&] { opened = open(); });
    opened.reset();
    QCoreApplication::processEvents();
}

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

// A signed-in company administrator, user 7 of company 1 with the token "tok".
inline void signInAdmin(const QString& businessType = {}) {
    Preferences& p = Preferences::instance();
    p.setString(session_keys::token, QStringLiteral("tok"));
    p.setBool(session_keys::isLoggedIn, true);
    p.setInt(session_keys::companyId, 1);
    User user;
    user.id = 7;
    user.email = QStringLiteral("a@b.cd");
    user.companyId = 1;
    user.accessLevel = QStringLiteral("company_admin");
    user.businessType = businessType;
    p.setString(session_keys::userObject, toQString(user.toJson().dump()));
    p.setInt(session_keys::userId, 7);
}

// `count` clients of company 1, "Prenom<n>" with the phone "08<n>", ids 1 to `count` in a fresh file.
inline void insertClients(SQLite::Database& db, int count) {
    SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, phone, company_id, created_at) "
                                 "VALUES (?, 'Client', ?, 1, '2025-01-01T08:00:00.000')");
    for (int c = 0; c < count; ++c) {
        client.bind(1, "Prenom" + std::to_string(c));
        client.bind(2, "08" + std::to_string(c));
        client.exec();
        client.reset();
    }
}

// `count` products of company 1 priced 1500, one in five in dollars (currency 1), stock n % 7.
inline void insertProducts(SQLite::Database& db, int count) {
    SQLite::Statement product(db, "INSERT INTO products (name, price, selling_price, stock, nature, currency_id, "
                                  "created_at, updated_at, company_id) VALUES (?, 1500, ?, ?, 'product', ?, "
                                  "'2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000', 1)");
    for (int p = 0; p < count; ++p) {
        product.bind(1, "Produit " + std::to_string(p));
        product.bind(2, double(100 + p));
        product.bind(3, double(p % 7));
        product.bind(4, p % 5 == 0 ? 1 : 2);
        product.exec();
        product.reset();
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
// `...`: statements run once the benchmarks are done, while the application still stands. What the
// benchmarks kept goes first.
#define KESORU_BENCHMARK_MAIN(App, ...)                                                               \
    int main(int argc, char** argv) {                                                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        App app(argc, argv);                                                                          \
        benchmark::Initialize(&argc, argv);                                                           \
        benchmark::RunSpecifiedBenchmarks();                                                          \
        benchmark::Shutdown();                                                                        \
        kesoru::bench::releaseKept();                                                                 \
        __VA_ARGS__;                                                                                  \
        return 0;                                                                                     \
    }
