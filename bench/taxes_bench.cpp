// The tax collection over a busy branch: 100,000 cached payment lines (3,000 in the 30-day
// window), 500 queued payments and 5,000 taxpayers. Aims: the history's window read, merged and
// sorted under 150 ms; the report's totals of 3,000 lines under 20 ms and their PDF under 2 s; a
// receipt PDF with its QR code under 150 ms; a search keystroke over the taxpayers under 30 ms;
// one payment queued under 2 ms. The data set is made once, before the first measure.
#include "bench_support.h"
#include "module_list_support.h"
#include "screens/collecte_taxes/contribuables_screen.h"
#include "services/database/tax_store.h"
#include "utils/pdf_helpers.h"
#include "documents/tax_reports.h"
#include "documents/tax_thermal_ticket.h"
#include "viewmodels/taxes_collecte.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesoru;

namespace {

constexpr int kLines = 100000;
constexpr int kDays = 1000; // 100 lines a day
constexpr int kQueued = 500;
constexpr int kTaxpayers = 5000;
const char* const kNames[] = {"Kabila", "Tshala", "Mbuyi", "Ilunga", "Kasongo", "Mukendi", "Nsimba", "Lukusa"};

// A fixed day, so the dates of the cached lines and the bounds of the 30-day window are the same
// on each run, whatever the machine's calendar says.
QDate today() { return QDate(2025, 3, 7); }

// The shared data set. The constructor's order matters: the session opens on the temporary folder
// before a TaxStore is used, the tables are filled before the window is read back from them, and
// the taxpayers' screen is shown last, once its rows are stored.
struct Branch {
    Branch() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openSchoolSession(dir.path());
        const TaxStore store;
        std::vector<TaxPaymentLine> lines;
        lines.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            TaxPaymentLine l;
            l.numeroRecu = QStringLiteral("R-") + QString::number(i);
            l.qrToken = QStringLiteral("tok") + QString::number(i);
            // 5000 is a multiple of 8, so this text equals the name of taxpayer i % 5000 made
            // further down, and each taxpayer gets 20 lines. Changing the number of names or of
            // taxpayers can break that match.
            l.contribuableNomCache = QString::fromLatin1(kNames[i % 8]) + QLatin1Char(' ') + QString::number(i % kTaxpayers);
            l.taxTypeNomCache = QStringLiteral("Taxe ") + QString::number(i % 12);
            l.montant = 500 + i % 900;
            l.devise = i % 5 == 0 ? QStringLiteral("USD") : QStringLiteral("CDF");
            l.datePaiement = taxes::jourIso(today().addDays(-(i % kDays))) + QStringLiteral(" 10:30:00");
            l.agentNomCache = QStringLiteral("Agent ") + QString::number(i % 7);
            l.statut = i % 50 == 0 ? QStringLiteral("annule") : QStringLiteral("actif");
            l.companyId = 1;
            lines.push_back(std::move(l));
        }
        // The offsets run from 0 to 999 days, so a range starting 1000 days back covers every
        // generated line.
        store.replaceTaxPaymentLinesForWindow(1, taxes::jourIso(today().addDays(-kDays)), taxes::jourIso(today()), lines);
        for (int i = 0; i < kQueued; ++i) {
            PendingTaxPayment p;
            p.localBatchId = QStringLiteral("TAX-") + QString::number(1000000 + i);
            p.nom = QStringLiteral("Client ") + QString::number(i);
            p.taxTypeId = 1;
            p.taxTypeNomCache = QStringLiteral("Taxe 1");
            p.montant = 1000;
            p.succursaleId = 3;
            p.companyId = 1;
            // The queued payments lie one hour apart, the oldest 499 hours, a little under 21
            // days, before the clock's present time. The cast widens i before the multiplication.
            p.createdAt = Clock::now().addSeconds(-int64_t(i) * 3600);
            store.insertPendingTaxPayment(p);
        }
        std::vector<TaxContribuable> payers;
        for (int i = 0; i < kTaxpayers; ++i) {
            TaxContribuable c;
            c.id = i + 1;
            c.nom = QString::fromLatin1(kNames[i % 8]) + QLatin1Char(' ') + QString::number(i);
            // Every third taxpayer owes something: 1,667 of the 5,000.
            c.soldeCdf = i % 3 == 0 ? 1500 : 0;
            c.succursaleId = 3;
            c.companyId = 1;
            payers.push_back(std::move(c));
        }
        store.replaceTaxContribuables(3, 1, payers);
        // Both ends count, so 29 days back gives 30 days, from 6 February to 7 March 2025. The
        // lines are kept here so that the totals and PDF measures do not pay for reading them.
        window = taxes::lignesActives(store.getAllTaxPaymentLines(1, taxes::jourIso(today().addDays(-29)), taxes::jourIso(today())));
        // Fetched once here, which keeps the theme's preparation out of the receipt measure.
        theme = runTaskInBench(PdfFonts::theme());
        contribuables = bench::shown(std::make_unique<ContribuablesScreen>());
    }
    template <class T>
    static T runTaskInBench(QCoro::Task<T> task) {
        // Blocks the constructor until the task ends, while the event loop keeps turning for it.
        return QCoro::waitFor(std::move(task));
    }

    // Declared first, so it exists before the constructor's body needs its path and would be
    // destroyed after the screen.
    QTemporaryDir dir;
    std::vector<TaxPaymentLine> window;
    PdfTheme theme;
    std::unique_ptr<ContribuablesScreen> contribuables;
};

// Built on the first call and shared from then on. Each measure calls this before its timed loop,
// so the long filling is not counted, whichever measure runs first.
Branch& branch() {
    static Branch& b = bench::keepNew<Branch>();
    return b;
}

void BM_HistoryWindow(benchmark::State& state) {
    bench::Stall stall(state);
    // Called for its effect: it opens and fills the database, so it has to come before the store
    // is used.
    Branch& b = branch();
    const TaxStore store;
    const QDate from = today().addDays(-29);
    size_t shown = 0;
    for (auto _ : stall.loop()) {
        const auto lines = store.getAllTaxPaymentLines(1, taxes::jourIso(from), taxes::jourIso(today()));
        const auto queue = store.getAllPendingTaxPayments(1);
        const auto items = taxes::historique(lines, queue, from, today(), QStringLiteral("Agent"));
        // Kept from the last pass and reported as a counter, which shows how many entries the
        // timing covers.
        shown = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    (void)b;
    state.counters["items"] = double(shown);
}

// Only the two reads of BM_HistoryWindow, without the merge; comparing both measures shows what
// taxes::historique adds.
void BM_HistoryWindow_Raw(benchmark::State& state) {
    branch();
    const TaxStore store;
    const QDate from = today().addDays(-29);
    bench::timeRaw(state, [&] {
        store.getAllTaxPaymentLines(1, taxes::jourIso(from), taxes::jourIso(today()));
        store.getAllPendingTaxPayments(1);
    });
}
void BM_ReportTotals(benchmark::State& state) {
    bench::Stall stall(state);
    Branch& b = branch();
    for (auto _ : stall.loop()) {
        auto d = taxes::totauxParDevise(b.window);
        auto t = taxes::totauxParType(b.window);
        benchmark::DoNotOptimize(d.data());
        benchmark::DoNotOptimize(t.data());
    }
    // Reports the number of lines really summed, after the filter applied when the window was
    // read.
    state.counters["lines"] = double(b.window.size());
}

void BM_ReportPdf(benchmark::State& state) {
    bench::Stall stall(state);
    Branch& b = branch();
    const std::optional<Json> company = Json{{"company_name", "Mairie"}};
    // As the report tab shares it: laid out on the worker, the event loop turning meanwhile.
    for (auto _ : stall.loop()) {
        const QByteArray pdf = QCoro::waitFor(buildRapportTaxesPdf(b.window, company, today().addDays(-29), today()));
        benchmark::DoNotOptimize(pdf.data());
    }
}

void BM_ReceiptPdfWithQr(benchmark::State& state) {
    bench::Stall stall(state);
    Branch& b = branch();
    // The receipt's data is prepared before the loop, so a pass covers only the PDF and its QR
    // code. front() needs a window that is not empty, which the generated lines ensure.
    const taxes::HistItem item = taxes::HistItem::fromLine(b.window.front());
    const TaxRecu recu = taxes::recuDe(item, Json{{"company_name", "Mairie"}}, std::nullopt);
    for (auto _ : stall.loop()) {
        const QByteArray pdf = taxRecuPdf(recu, b.theme);
        benchmark::DoNotOptimize(pdf.data());
    }
}

void BM_TaxpayersKeystroke(benchmark::State& state) {
    // Ignoring case, 15 of the 5,000 names contain this text: "Kabila" goes with multiples of 8,
    // which leaves 120, 128 and the 13 from 1200 to 1296.
    bench::timeKeystroke(state, *branch().contribuables, "kabila 12");
}

void BM_QueueInsert(benchmark::State& state) {
    bench::Stall stall(state);
    Branch& b = branch();
    (void)b;
    const TaxType type{1, QStringLiteral("Taxe 1"), QStringLiteral("N° parcelle"), 1};
    PendingTaxPayment saisie;
    saisie.nom = QStringLiteral("Nouveau");
    saisie.champExtraValeur = QStringLiteral("P-1");
    saisie.montant = 1500;
    const TaxStore store;
    for (auto _ : stall.loop()) {
        const PendingTaxPayment p = taxes::enregistrerPaiement(saisie, type, 3, 1, store);
        stall.pause();
        // Removes the row just queued, outside the timing, so each pass inserts into a queue of
        // the same 500 payments and the table does not grow with the number of passes.
        store.deletePendingTaxPaymentsByBatch(p.localBatchId);
        stall.resume();
    }
}

} // namespace

BENCHMARK(BM_HistoryWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWindow_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportTotals)->Unit(benchmark::kMillisecond);
// Exactly three passes, where the other measures let the library choose how many to run.
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceiptPdfWithQr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxpayersKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueInsert)->Unit(benchmark::kMillisecond);

KESORU_BENCHMARK_MAIN(QApplication)
