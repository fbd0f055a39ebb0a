// The salon's hot paths: the dues of 40 stylists over 100,000 services performed and 20,000
// payouts (target under 50 ms); the history read of 100,000 services (under 300 ms) and a period
// change over them (under 50 ms); the operations report of 5,000 rows (under 2 s); a
// services-performed fetch of 20,000 rows merged (under 500 ms); the history screen opened on
// 100,000 services, its longest stall of the window (under 100 ms).
#include "bench_support.h"
#include "module_list_support.h"

#include "core/log.h"
#include "screens/salon/historique_coiffage_screen.h"
#include "services/database/salon_store.h"
#include "utils/pdf_helpers.h"
#include "documents/salon_documents.h"
#include "viewmodels/coiffage.h"
#include "viewmodels/revenu_coiffure.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
// Rows are stored and read back under this same branch and company, so the counts checked below
// depend on both uses agreeing.
constexpr int64_t kBranch = 3;

// The same arguments give the same rows on every run. The offset shifts only syncId and numero, so
// that two batches can have distinct identities; stylists, amounts and times restart from i = 0.
std::vector<SalonServiceRealise> services(int n, int offset = 0) {
    std::vector<SalonServiceRealise> out;
    out.reserve(size_t(n));
    const DateTime start = DateTime::local(2024, 1, 1, 8, 0);
    for (int i = 0; i < n; ++i) {
        SalonServiceRealise s;
        s.syncId = QString::number(100000 + offset + i);
        s.numero = QStringLiteral("SRV-%1").arg(offset + i);
        s.tableNumero = QString::number(i % 12);
        // This is the stylist's server id, matching the syncId that Salon gives its 40 stylists,
        // not a local row id. 100,000 services give each stylist 2,500.
        s.coiffeurId = 1000 + i % 40;
        s.coiffeurNom = QStringLiteral("Coiffeur %1").arg(i % 40);
        s.serviceNom = QStringLiteral("Tresses");
        s.clientNom = QStringLiteral("Client %1").arg(i);
        s.prix = 5000;
        // Every fifth service is discounted. As 40 is a multiple of 5, the discounts fall on the
        // same eight stylists (0, 5, up to 35).
        s.remise = i % 5 ? 0 : 500;
        // 7 shares no factor with 40, so each stylist has services in both currencies once n is
        // large enough.
        s.devise = i % 7 ? QStringLiteral("CDF") : QStringLiteral("USD");
        s.partCoiffeur = 2500;
        // One service every five minutes: 100,000 of them span about 347 days and end in
        // mid-December 2024. The 64-bit product keeps larger counts from overflowing.
        s.createdAt = start.addSeconds(int64_t(i) * 300);
        out.push_back(std::move(s));
    }
    return out;
}

// A throwaway salon database, installed as the process-wide DatabaseService instance, so only one
// Salon may be alive at a time. Members are built in declaration order, which matters here: the
// folder must exist before the service opens in it, and the store needs the service.
struct Salon {
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    SalonStore store{service};

    // Passing 0 for both counts leaves just the 40 stylists, which is how BM_MergeFetch gets a
    // file without services.
    Salon(int performed, int payouts) {
        for (int i = 0; i < 40; ++i) {
            Coiffeur c;
            c.nom = QStringLiteral("Coiffeur %1").arg(i);
            c.syncId = QString::number(1000 + i);
            c.succursaleId = kBranch;
            c.companyId = kCompany;
            store.insertCoiffeur(c);
        }
        store.upsertSalonServicesRealises(services(performed), kBranch, kCompany);
        std::vector<SalonPaiementCoiffeur> pays;
        for (int i = 0; i < payouts; ++i) {
            // Payouts go round the same 40 stylists, so 20,000 of them make 500 each, every third
            // in USD.
            SalonPaiementCoiffeur p;
            p.syncId = QString::number(500000 + i);
            p.coiffeurId = 1000 + i % 40;
            p.montantPaye = 100;
            p.devise = i % 3 ? QStringLiteral("CDF") : QStringLiteral("USD");
            p.createdAt = DateTime::local(2024, 6, 1).addSeconds(i * 60);
            pays.push_back(std::move(p));
        }
        store.upsertSalonPaiementsCoiffeurs(pays);
    }
    // The body runs before the members are destroyed, so the instance is dropped before
    // QTemporaryDir deletes the folder holding its file.
    ~Salon() { DatabaseService::resetInstance(); }
};

// Wraps a task so that its end can be seen from ordinary code. Both pointers refer to locals of
// await, which stays on the stack until the result is written.
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop) {
    *out = co_await task;
    // Comes after the result is stored, since await reads it as soon as the loop returns.
    loop->quit();
}

// Runs a coroutine to its end from blocking code while Qt events keep being handled. T cannot be
// void, because the result passes through an optional.
template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto driver = drive<T>(std::move(task), &out, &loop);
    // A task that finishes without suspending has already filled the result, and its quit had no
    // effect on a loop that was not running. Entering the loop then would wait forever.
    if (!out) loop.exec();
    return std::move(*out);
}

// The salon is filled before the loop, so only the two calls and their check are timed.
void BM_Dues(benchmark::State& state) {
    setLogToConsole(false);
    Salon salon(100000, 20000);
    for (auto _ : state) {
        auto soldes = revenu::recalculerSoldes(kBranch, kCompany, salon.store);
        auto listed = revenu::paiementsAffiches(kBranch, kCompany, salon.store);
        // One balance per stylist is expected, and 200 listed entries although 20,000 payouts are
        // stored. A wrong count marks the run as failed instead of reporting a meaningless time.
        if (soldes.size() != 40 || listed.size() != 200) state.SkipWithError("unexpected dues");
        benchmark::DoNotOptimize(soldes);
    }
}
BENCHMARK(BM_Dues)->Iterations(5)->Unit(benchmark::kMillisecond);

// Uses the same data and the same two calls as BM_Dues, so the two results can be compared; change
// them together.
void BM_Dues_Raw(benchmark::State& state) {
    setLogToConsole(false);
    Salon salon(100000, 20000);
    bench::timeRaw(state, [&] {
        revenu::recalculerSoldes(kBranch, kCompany, salon.store);
        revenu::paiementsAffiches(kBranch, kCompany, salon.store);
    });
}
BENCHMARK(BM_Dues_Raw)->Iterations(5)->Unit(benchmark::kMillisecond);

// What the history reads to open: every service's listing, then the services of its first screenful.
std::vector<coiffage::CarteService> historyOpened(const SalonStore& store) {
    const std::vector<SalonServiceListe> listed = store.getSalonServicesListes(kBranch, kCompany);
    std::vector<int64_t> firstScreen;
    // The bound also covers a list shorter than 12, which would otherwise be read past its end.
    for (size_t i = 0; i < std::min<size_t>(listed.size(), 12); ++i) firstScreen.push_back(listed[i].id);
    std::vector<coiffage::CarteService> cards;
    for (const auto& [id, s] : store.getSalonServicesRealises(kCompany, firstScreen))
        cards.push_back(coiffage::carteService(s));
    // A wrong listing size returns no cards, which then fails the check for 12 in BM_HistoryOpen.
    if (listed.size() != 100000) return {};
    return cards;
}

void BM_HistoryOpen(benchmark::State& state) {
    setLogToConsole(false);
    Salon salon(100000, 0);
    for (auto _ : state) {
        auto cards = historyOpened(salon.store);
        if (cards.size() != 12) state.SkipWithError("unexpected rows");
        benchmark::DoNotOptimize(cards);
    }
}
BENCHMARK(BM_HistoryOpen)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HistoryOpen_Raw(benchmark::State& state) {
    setLogToConsole(false);
    Salon salon(100000, 0);
    bench::timeRaw(state, [&] { historyOpened(salon.store); });
}
BENCHMARK(BM_HistoryOpen_Raw)->Iterations(3)->Unit(benchmark::kMillisecond);

// The screen itself, in a signed-in session, on 100,000 services of its branch: from the reload to
// the painted cards. Its anchor is BM_HistoryOpen_Raw, the statements it reads with.
struct HistoryScreen {
    HistoryScreen() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        // Must come first: the next line takes the DatabaseService instance that the session sets
        // up. The screen is built last, so it finds the rows already stored.
        bench::openAdminSession(dir.path());
        SalonStore(DatabaseService::instance()).upsertSalonServicesRealises(services(100000), kBranch, kCompany);
        screen = bench::shown(std::make_unique<HistoriqueCoiffageScreen>());
    }
    ~HistoryScreen() {
        // The screen is a member and would otherwise be destroyed after this body, once the
        // database instance was already gone.
        screen.reset();
        DatabaseService::resetInstance();
    }
    QTemporaryDir dir;
    std::unique_ptr<HistoriqueCoiffageScreen> screen;
};

void BM_HistoryScreenOpen(benchmark::State& state) {
    HistoryScreen h;
    // Checked once before timing, so that a screen that loaded too few rows is not measured as a
    // fast one.
    if (h.screen->rowCount() != 100000) state.SkipWithError("unexpected rows");
    bench::timeOpened(state, *h.screen);
}
BENCHMARK(BM_HistoryScreenOpen)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HistoryPeriodChange(benchmark::State& state) {
    setLogToConsole(false);
    std::vector<SalonServiceListe> rows;
    // Only the date is tested below, so the rows are made in memory and no database is involved.
    for (const SalonServiceRealise& s : services(100000)) rows.push_back({.syncId = s.syncId, .createdAt = s.createdAt});
    const salon::Periode p{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    for (auto _ : state) {
        // What the history does on a period change: the bounds once, then every listed row.
        const salon::Periode::Bornes b = p.bornes();
        int kept = 0;
        // Each match adds 1. At 288 services a day, March keeps about 8,900 of the 100,000 rows.
        for (const SalonServiceListe& s : rows) kept += b.contient(s.createdAt);
        if (kept == 0) state.SkipWithError("empty period");
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_HistoryPeriodChange)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OperationsReport(benchmark::State& state) {
    setLogToConsole(false);
    // 5,000 services cover about 17 days of January 2024, well inside the period passed to the
    // report. The fonts are loaded before the loop, so that their first load is not counted.
    const std::vector<SalonServiceRealise> rows = services(5000);
    (void)await(PdfFonts::theme());
    for (auto _ : state) {
        const QByteArray pdf = await(salon::rapportOperationsCoiffagePdf(rows, {QDate(2024, 1, 1), QDate(2024, 12, 31)},
                                                                        QDate(2025, 1, 1)));
        if (pdf.isEmpty()) state.SkipWithError("no document");
    }
}
BENCHMARK(BM_OperationsReport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MergeFetch(benchmark::State& state) {
    setLogToConsole(false);
    // Numbers come in several JSON forms, such as a price in a string and a share as a decimal, so
    // reading them is part of the measured work.
    Json items = Json::array();
    for (int i = 0; i < 20000; ++i)
        items.push_back({{"id", 300000 + i}, {"numero", "SRV-" + std::to_string(i)}, {"coiffeur_id", 1000 + i % 40},
                         {"coiffeur_nom", "Coiffeur"}, {"service_nom", "Tresses"}, {"table_numero", "3"},
                         {"prix", "5000"}, {"remise", 0}, {"part_coiffeur", 2500.0}, {"devise", "CDF"},
                         {"created_at", "2025-03-07 10:00:00"}});
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from a file without services, so the 20,000 rows are inserted
        // rather than updated. Creating it is kept out of the timing.
        auto salon = std::make_unique<Salon>(0, 0);
        state.ResumeTiming();
        std::vector<SalonServiceRealise> records;
        records.reserve(items.size());
        // Timing covers both turning the JSON into records and writing them.
        for (const Json& item : items) records.push_back(SalonServiceRealise::fromJson(item));
        salon->store.upsertSalonServicesRealises(records, kBranch, kCompany);
        state.PauseTiming();
        // Destroyed while the clock is stopped, so that closing the database and deleting its
        // folder are not counted.
        salon.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeFetch)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The history screen is a widget, which needs a QApplication; a QCoreApplication would not be
// enough.
KESORU_BENCHMARK_MAIN(QApplication)
