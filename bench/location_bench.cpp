// Equipment and hall rental: a client-search keystroke over 20,000 clients (aim under 10 ms), the
// equipment screen opened on 2,000 items (under 200 ms), the reservations report of 200 rows
// (under 500 ms) and a reservation ticket built (under 5 ms). Build with -DCMAKE_BUILD_TYPE=Release;
// the data set is made once.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "screens/location/location_materiel_screen.h"
#include "services/database/clients_store.h"
#include "documents/location_documents.h"
#include "utils/pdf_helpers.h"
#include "viewmodels/location_reservations.h"

#include <QApplication>
#include <QCoro/QCoroTask>

#include <memory>

using namespace kesoru;

namespace {

// Measures a client search, the opening of the equipment screen, a PDF report and a reservation
// ticket. The search and the screen work on one Rental, which opens a session on a temporary
// database, fills it, indexes the clients and loads the screen. It is built by the first call of
// rental() and shared afterwards, so the benchmarks must leave it as they found it. The report
// needs only its session and brings its own rows; the ticket is built from a literal record and
// does not use it.
constexpr int kClients = 20000;
constexpr int kItems = 2000;

// The constructor's order matters: the session installs the preferences and the database that the
// next lines use, and the rows must be committed before the index and the screen read them. `dir`
// is declared first, so the folder exists before anything opens a file in it.
struct Rental {
    Rental() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openAdminSession(dir.path());
        Preferences::instance().setInt(session_keys::succursaleId, 3);
        Preferences::instance().setInt(session_keys::succursaleCompanyId, 1);
        SQLite::Database& db = DatabaseService::instance().database();
        {
            SQLite::Transaction tx(db);
            bench::insertClients(db, kClients);
            // The bound values are sync_id, nom and caution. Item 5 becomes "105", "Article 5" and
            // a caution of 2000, as cautions cycle through 0, 1000 and 2000.
            SQLite::Statement m(db, "INSERT INTO location_materiel (sync_id, nom, quantite_totale, prix_jour, caution, "
                                    "devise, etat, succursale_id, company_id, is_synced) VALUES (?, ?, 10, 5000, ?, 'CDF', "
                                    "'disponible', 3, 1, 1)");
            for (int i = 0; i < kItems; ++i) {
                m.bind(1, std::to_string(100 + i));
                m.bind(2, "Article " + std::to_string(i));
                m.bind(3, double(i % 3) * 1000);
                m.exec();
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset.
                m.reset();
            }
            // Without the commit, the transaction's destructor would roll back the clients and the
            // items.
            tx.commit();
        }
        clients = location::IndexClients(ClientsStore().getAllClients(1));
        materiel = std::make_unique<LocationMaterielScreen>();
        materiel->resize(1200, 800);
        materiel->show();
        // Lets the first load and its background tasks end here, so that they do not run into a
        // measure.
        bench::settle(*materiel);
    }

    QTemporaryDir dir;
    location::IndexClients clients;
    std::unique_ptr<LocationMaterielScreen> materiel;
};

Rental& rental() {
    // Built on the first call and not at program start, because a widget can only be created once
    // the QApplication exists.
    static Rental& r = bench::keepNew<Rental>();
    return r;
}

// A name matched late in the list: the search reads every client before it finds ten.
void BM_ClientSearchKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    const location::IndexClients& index = rental().clients;
    for (auto _ : stall.loop()) {
        const auto found = index.chercher(QStringLiteral("prenom1999"));
        benchmark::DoNotOptimize(found);
        // An empty result is reported as an error, so a search that finds nothing cannot pass for
        // a fast one.
        if (found.empty()) state.SkipWithError("nothing found");
    }
}

void BM_MaterielOpened(benchmark::State& state) { bench::timeOpened(state, *rental().materiel); }
void BM_MaterielOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *rental().materiel); }

// The rows depend on i alone, so each run reports on the same data. Each leaves 50000 + i unpaid.
std::vector<LocationReservation> twoHundred() {
    std::vector<LocationReservation> rows;
    for (int i = 0; i < 200; ++i) {
        LocationReservation r;
        r.numeroReservation = QStringLiteral("R-%1").arg(i);
        r.clientNom = QStringLiteral("Client numéro %1").arg(i);
        // Departures fall on days 1 to 28 and returns on days 2 to 28, inside the March period
        // given to the report.
        r.dateSortie = DateTime::local(2025, 3, 1 + i % 28);
        r.dateRetour = DateTime::local(2025, 3, 2 + i % 27);
        r.montantTotal = 150000 + i;
        r.montantPaye = 100000;
        // 50 rows are in USD and 40 are "annulee"; the 10 rows whose i is a multiple of 20 are
        // both.
        r.devise = i % 4 == 0 ? QStringLiteral("USD") : QStringLiteral("CDF");
        r.statut = i % 5 == 0 ? QStringLiteral("annulee") : QStringLiteral("confirmee");
        rows.push_back(r);
    }
    return rows;
}

template <class T>
T wait(QCoro::Task<T> task) {
    // waitFor runs a nested event loop until the task ends, which lets a plain benchmark function
    // time a coroutine.
    return QCoro::waitFor(std::move(task));
}

void BM_ReservationsReport(benchmark::State& state) {
    bench::Stall stall(state);
    // Called for its side effect: the session must be open before the report is built.
    rental();
    wait(PdfFonts::theme()); // the fonts are read once per process
    const std::vector<LocationReservation> rows = twoHundred();
    for (auto _ : stall.loop()) {
        const QByteArray pdf = wait(location::rapportReservationsPdf(rows, location::Periode{QDate(2025, 3, 1), QDate(2025, 3, 31)}));
        if (pdf.isEmpty()) state.SkipWithError("no document");
    }
}

void BM_ReservationTicket(benchmark::State& state) {
    bench::Stall stall(state);
    // Parsed before the loop, so JSON reading is not timed. The amounts agree: lines of 40 and 80
    // make the total of 120, and the single payment of 100 leaves 20 due.
    const Json detail = Json::parse(R"({"first_name":"Awa","last_name":"Diallo","phone":"0812","numero_reservation":"R-12",
        "date_sortie":"2025-03-07","date_retour":"2025-03-09","statut":"confirmee","devise":"USD","montant_total":120,
        "montant_paye":100,"caution_totale":50,"caution_remboursee":0,
        "items":[{"nom":"Chaises pliantes","quantite":20,"prix_unitaire":1,"prix_total":40},
                 {"nom":"Salle Kivu","quantite":1,"prix_unitaire":80,"prix_total":80}],
        "payments":[{"type":"avance","montant":100,"created_at":"2025-03-07 09:00:00"}]})");
    CompanyHeader header;
    header.company = {{"company_name", "Location Élite"}, {"address", "Av. 1"}, {"phone", "081"}, {"rccm", "R1"}};
    const DateTime now = DateTime::local(2025, 3, 7, 10);
    for (auto _ : stall.loop()) {
        // Covers both steps, laying out the ticket's lines from the record and encoding them to
        // bytes.
        const QByteArray bytes = location::encoderTicket(location::lignesTicketReservation(detail, header, now), header);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_ClientSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterielOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterielOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReservationsReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReservationTicket)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
