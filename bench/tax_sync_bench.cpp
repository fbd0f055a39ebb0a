// The tax fetch's writes, without the network: a branch's 20,000 taxpayers converted from the
// server's items and replaced in a file holding as many (target: under 400 ms), and 10,000 booked
// lines of one window replaced in a file holding as many in that window (target: under 300 ms).
// Build with -DCMAKE_BUILD_TYPE=Release.
#include "core/log.h"
#include "models/tax_contribuable.h"
#include "models/tax_payment_line.h"
#include "services/database/database_service.h"
#include "services/database/tax_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int64_t kBranch = 3;

Json taxpayers(int n, int firstId) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"id", firstId + i},
                         {"nom", "Contribuable " + std::to_string(i)},
                         {"numero_identification", "NIF-" + std::to_string(i)},
                         {"telephone", "0810000" + std::to_string(i)},
                         {"activite", "Commerce"},
                         {"solde_cdf", 1500.5 * (i % 7)},
                         {"solde_usd", i % 3}});
    return items;
}

// The prefix sets the receipt numbers of two sets apart, while their tokens are the same. Even
// items fall on 6 March and odd ones on 7 March, the two ends of the window replaceWindow() asks
// for. The amount is text, so its conversion is part of the work.
Json lines(int n, const std::string& prefix) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"numero_recu", prefix + std::to_string(i)},
                         {"qr_token", "qr" + std::to_string(i)},
                         {"contribuable_nom", "Contribuable " + std::to_string(i)},
                         {"tax_type_nom", "Place de marché"},
                         {"montant", "1500"},
                         {"devise", "CDF"},
                         {"date_paiement", "2025-03-" + std::string(i % 2 ? "07" : "06") + " 14:20:00"},
                         {"company_id", kCompany}});
    return items;
}

// What the fetch does with its reply: every item converted, then one replacement.
void replaceTaxpayers(const TaxStore& store, const Json& items) {
    std::vector<TaxContribuable> list;
    list.reserve(items.size());
    for (const Json& item : items) list.push_back(TaxContribuable::fromJson(item, kBranch, kCompany));
    store.replaceTaxContribuables(kBranch, kCompany, list);
}

void replaceWindow(const TaxStore& store, const Json& items) {
    std::vector<TaxPaymentLine> list;
    list.reserve(items.size());
    for (const Json& item : items) {
        TaxPaymentLine line = TaxPaymentLine::fromJson(item);
        // The company is set here because fromJson is given the item alone.
        line.companyId = kCompany;
        list.push_back(std::move(line));
    }
    // These bounds have to cover the days lines() writes, so that the old rows lie inside the
    // window being replaced.
    store.replaceTaxPaymentLinesForWindow(kCompany, QStringLiteral("2025-03-06"), QStringLiteral("2025-03-07"), list);
}

// Stores the old set with the clock stopped, then times the same function on the fresh one. The
// measure thus includes converting the items as well as writing them. Each pass has its own
// database, so the fresh set always meets the old one.
template <class Replace>
void timeReplacement(benchmark::State& state, const Json& old, const Json& fresh, Replace replace) {
    setLogToConsole(false);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        const TaxStore store(service);
        replace(store, old);
        state.ResumeTiming();

        replace(store, fresh);

        state.PauseTiming();
        // Lets go of the database before dir, at the end of the pass, deletes the folder holding
        // its file.
        DatabaseService::resetInstance();
        state.ResumeTiming();
    }
}

void BM_TaxpayersReplaced(benchmark::State& state) {
    const int n = int(state.range(0));
    // With n = 20,000 the old ids run from 1 to 20,000 and the fresh ones from 20,001 to 40,000,
    // so no id is common to both.
    timeReplacement(state, taxpayers(n, 1), taxpayers(n, n + 1), &replaceTaxpayers);
    state.SetItemsProcessed(state.iterations() * n);
}
// Real time counts the waits on the disk, which CPU time would leave out.
BENCHMARK(BM_TaxpayersReplaced)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryWindowReplaced(benchmark::State& state) {
    const int n = int(state.range(0));
    timeReplacement(state, lines(n, "OLD-"), lines(n, "R-"), &replaceWindow);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HistoryWindowReplaced)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
