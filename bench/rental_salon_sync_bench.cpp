// The mirrors that grow without end: a salon's services-performed history of 5,000, 20,000 and
// 50,000 items converted and upserted, into an empty file and into one holding them all already
// (target: linear, 50,000 under 1.5 s both ways), and 30,000 rental payments (target: under 1 s).
// Build with -DCMAKE_BUILD_TYPE=Release.
#include "bench_support.h"

#include "core/log.h"
#include "models/location_payment.h"
#include "models/salon_service_realise.h"
#include "services/database/rental_store.h"
#include "services/database/salon_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace kesoru;

namespace {

// Both upserts below take the branch first and the company second. The two share one type, so
// swapped arguments would still compile.
constexpr int64_t kCompany = 1;
constexpr int64_t kBranch = 3;

// Ids run from 100000 upwards without repeats, while tables, stylists and services cycle through
// 12, 8 and 20 values. The price is text and the shares are numbers, so fromJson meets both forms.
Json performed(int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"id", 100000 + i}, {"numero", "SRV-" + std::to_string(i)}, {"table_id", i % 12},
                         {"coiffeur_id", i % 8}, {"service_id", i % 20}, {"table_numero", std::to_string(i % 12)},
                         {"coiffeur_nom", "Coiffeur " + std::to_string(i % 8)}, {"service_nom", "Tresses"},
                         {"client_nom", "Client " + std::to_string(i)}, {"prix", "5000"}, {"remise", 0},
                         {"part_coiffeur", 2500.0}, {"part_proprietaire", 2500.0}, {"devise", "CDF"},
                         {"mode_paiement", "cash"}, {"caissier_prenom", "Anne"}, {"caissier_nom", "Ilunga"},
                         {"created_by", 7}, {"created_at", "2025-03-07 10:00:00"}});
    return items;
}

// Three neighbouring payments share a reservation: i = 3, 4 and 5 all give reservation 1, the
// first as "avance" and the other two as "solde". 30,000 payments thus cover 10,000 reservations.
Json payments(int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"id", 200000 + i}, {"reservation_id", i / 3}, {"numero_reservation", "RES-" + std::to_string(i / 3)},
                         {"montant", "150.5"}, {"type", i % 3 ? "solde" : "avance"}, {"mode_paiement", "cash"},
                         {"devise", "USD"}, {"created_by", 7}, {"created_at", "2025-03-07 10:00:00"}});
    return items;
}

// What the fetch does with an accepted list: every record converted, then one upsert.
template <class Record, class Upsert>
void convertAndUpsert(const Json& items, Upsert upsert) {
    std::vector<Record> records;
    // Sized up front so that growing the vector does not add reallocations to the measured time.
    records.reserve(items.size());
    for (const Json& item : items) records.push_back(Record::fromJson(item));
    upsert(records);
}

// Record appears in no parameter, so callers must name it; Upsert is deduced. The conversion is
// timed together with the write.
template <class Record, class Upsert>
void timeUpsert(benchmark::State& state, const Json& items, bool alreadyThere, Upsert upsert) {
    setLogToConsole(false);
    for (auto _ : state) {
        state.PauseTiming();
        // Made inside the loop, so each iteration starts from a new file and cannot find the rows
        // of the one before.
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        // Fills the file with the very same items while the clock is stopped, so the timed pass
        // below meets every one of them again.
        if (alreadyThere) convertAndUpsert<Record>(items, [&](const auto& r) { upsert(service, r); });
        state.ResumeTiming();

        convertAndUpsert<Record>(items, [&](const auto& r) { upsert(service, r); });

        state.PauseTiming();
        // The service is dropped while its folder still exists, since dir lives until the end of
        // the loop body. The reference above must not be used after this.
        DatabaseService::resetInstance();
        state.ResumeTiming();
    }
    // Gives a rate in items per second; if the cost is linear, it stays about level from 5,000 to
    // 50,000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(items.size()));
}

void BM_UpsertServicesPerformed(benchmark::State& state) {
    // Built once before the loop, so making the JSON is not measured.
    const Json items = performed(int(state.range(0)));
    timeUpsert<SalonServiceRealise>(state, items, state.range(1) != 0,
                                    [](DatabaseService& s, const std::vector<SalonServiceRealise>& r) {
                                        SalonStore(s).upsertSalonServicesRealises(r, kBranch, kCompany);
                                    });
}
// Second argument: 0 the first time, 1 every item already mirrored.
BENCHMARK(BM_UpsertServicesPerformed)
    ->ArgsProduct({{5000, 20000, 50000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_UpsertRentalPayments(benchmark::State& state) {
    const Json items = payments(30000);
    timeUpsert<LocationPayment>(state, items, state.range(0) != 0,
                                [](DatabaseService& s, const std::vector<LocationPayment>& r) {
                                    RentalStore(s).upsertLocationPayments(r, kBranch, kCompany);
                                });
}
// The argument is the alreadyThere flag: 0 writes into an empty file, 1 into one already holding
// the 30,000 payments.
BENCHMARK(BM_UpsertRentalPayments)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
