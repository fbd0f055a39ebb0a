// What a lost reply costs before the user is told: the verification read-back of a salon checkout
// (the branch's services performed) and of a rental (its reservations), each list of 5,000 rows
// read from the local fake server, decoded, mirrored and searched (target: under 300 ms each).
// Build with -DCMAKE_BUILD_TYPE=Release.
#include "fake_server_session.h"

#include "support/run_task.h"
#include "viewmodels/coiffage.h"
#include "viewmodels/location_reservations.h"

#include <QCoreApplication>

#include <string>

using namespace kesoru;
using namespace kesoru::test;

namespace {

constexpr int kRows = 5000;

Json services(int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"id", 100000 + i}, {"numero", "SRV-" + std::to_string(i)}, {"table_id", i % 12},
                         {"coiffeur_id", i % 8}, {"service_id", i % 20}, {"table_numero", std::to_string(i % 12)},
                         {"coiffeur_nom", "Coiffeur " + std::to_string(i % 8)}, {"service_nom", "Tresses"},
                         {"client_nom", "Client " + std::to_string(i)}, {"prix", 5000}, {"remise", 0},
                         {"part_coiffeur", 2000}, {"part_proprietaire", 3000}, {"devise", "CDF"},
                         {"mode_paiement", "cash"}, {"succursale_id", 3}, {"company_id", 1},
                         {"created_at", "2025-03-07 10:00:00"}});
    return items;
}

Json reservations(int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back({{"id", 200000 + i}, {"numero_reservation", "RES-" + std::to_string(i)}, {"client_id", 40 + i % 50},
                         {"first_name", "Client"}, {"last_name", std::to_string(i)}, {"date_sortie", "2025-03-10"},
                         {"date_retour", "2025-03-12"}, {"montant_total", 300000}, {"caution_totale", 0},
                         {"montant_paye", 100000}, {"caution_remboursee", 0}, {"statut", "confirmee"},
                         {"devise", "CDF"}, {"succursale_id", 3}, {"company_id", 1},
                         {"created_at", "2025-03-01 09:00:00"}});
    return items;
}

// The two lists the server holds, `kRows` of each.
void listBoth(FakeServer& server) {
    server.reply(QStringLiteral("GET"), QStringLiteral("coiffage.php"),
                 FakeReply::json({{"success", true}, {"data", services(kRows)}}));
    server.reply(QStringLiteral("GET"), QStringLiteral("location_reservations.php"),
                 FakeReply::json({{"success", true}, {"data", reservations(kRows)}}));
}

// A checkout the server does not list: the whole list is read and searched.
void BM_SalonCheckoutReadBack(benchmark::State& st) {
    bench::againstFakeServer(QStringLiteral("salon_beaute"), listBoth, [&] {
        NouveauService demande;
        demande.tableId = QStringLiteral("4");
        demande.coiffeurId = QStringLiteral("7");
        demande.serviceId = QStringLiteral("12");
        demande.clientNom = QStringLiteral("Personne");
        demande.succursaleId = 3;
        for (auto _ : st) {
            const std::optional<ReadBack> found =
                runTask(coiffage::retrouverService(demande, {}, DateTime::local(2025, 3, 7, 10, 0, 0)), std::chrono::seconds(60));
            if (!found || found->recorded) st.SkipWithError("read-back failed");
        }
    });
}
BENCHMARK(BM_SalonCheckoutReadBack)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RentalReadBack(benchmark::State& st) {
    bench::againstFakeServer(QStringLiteral("location_materiel"), listBoth, [&] {
        for (auto _ : st) {
            const std::optional<location::Relecture> read = runTask(location::relireReservations(3, 1), std::chrono::seconds(60));
            if (!read || read->reservations.size() != size_t(kRows)) st.SkipWithError("read-back failed");
        }
    });
}
BENCHMARK(BM_RentalReadBack)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
