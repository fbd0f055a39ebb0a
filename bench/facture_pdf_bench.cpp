// The invoice PDF of a 50-line sale, on A4 and on the 80 mm roll, fonts already loaded (as after
// the first document of the session). Target: under 100 ms each.
#include "bench_support.h"
#include "documents/facture_pdf.h"

#include <QCoro/QCoroTask>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace kesoru;

namespace {

FactureData fiftyLines() {
    FactureData d;
    d.vente.numeroVente = QStringLiteral("VENTE20250307-0042");
    d.vente.dateVente = DateTime::local(2025, 3, 7, 9, 5);
    d.vente.totalHt = d.vente.totalTtc = d.vente.montantPaye = 1250000;
    d.company = {{"company_name", "Boulangerie Élite"}, {"address", "12 av. de la Paix, Gombe"}, {"phone", "+243 81"},
                 {"rccm", "CD/KIN/R1"}, {"id_national", "01-93"}, {"tax_number", "A0912"}};
    d.client = {{"first_name", "Amélie"}, {"last_name", "Kabila"}};
    d.cashierName = QStringLiteral("Jean Mbala");
    for (int i = 0; i < 50; ++i) {
        VenteDetail line;
        line.productName = QStringLiteral("Produit de boulangerie n° %1").arg(i + 1);
        line.quantity = 1 + i % 4;
        line.totalPrice = 25000;
        d.lines.push_back(line);
    }
    return d;
}

// The invoice laid out to its end (on the reads' worker, as the screens have it).
QByteArray buildNow(const FactureData& d, FactureFormat format) {
    return QCoro::waitFor(buildFacturePdfBytes(d, format, std::nullopt, DateTime::local(2025, 3, 7, 10, 0)));
}

void BM_FacturePdf(benchmark::State& state) {
    const FactureData d = fiftyLines();
    const auto format = FactureFormat(state.range(0));
    buildNow(d, format); // fonts loaded once, as in a session
    for (auto _ : state) benchmark::DoNotOptimize(buildNow(d, format));
}
BENCHMARK(BM_FacturePdf)->Arg(int(FactureFormat::a4))->Arg(int(FactureFormat::thermal80))->ArgName("format")
    ->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QGuiApplication)
