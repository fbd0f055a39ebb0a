#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "core/preferences.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <string>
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
// `...`: statements run once the benchmarks are done, while the application still stands.
#define KESORU_BENCHMARK_MAIN(App, ...)                                                               \
    int main(int argc, char** argv) {                                                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        App app(argc, argv);                                                                          \
        benchmark::Initialize(&argc, argv);                                                           \
        benchmark::RunSpecifiedBenchmarks();                                                          \
        benchmark::Shutdown();                                                                        \
        __VA_ARGS__;                                                                                  \
        return 0;                                                                                     \
    }
