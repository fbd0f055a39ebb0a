// The cash report over a busy company: 100,000 sales of 3 lines (300,000 lines) over a year,
// 20,000 confirmed deliveries, 5,000 expenses, 2,000 exchanges and 10,000 clients; in its branch,
// 20,000 hotel reservations, 12,000 rent payments of 1,000 contracts, 20,000 rental payments,
// 100,000 salon services, 50,000 tax collections, 3,000 refunds and 10,000 products. Targets: the
// load of one day under 150 ms, of a 31-day window (about 9,000 sales) under 600 ms; a ledger of
// 10,000 rows shown under 50 ms; the PDF of 2,000 ledger rows under 1.5 s; the screen opened on
// the whole year, its longest stall of the window under 100 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "screens/caisse/cash_report_screen.h"
#include "services/database/database_service.h"
#include "documents/cash_report_pdf.h"
#include "utils/document_layout.h"
#include "viewmodels/cash_report.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace kesoru;

namespace {

// Measures the cash report at three levels: the load alone, the screen that shows it, and the
// ledger table and PDF made from it. The load and screen benchmarks share one Shop, filled on the
// first call of shop() and then kept, so they read the same rows. load() and raw() call the
// report's loader directly for a range of days, while timeShown() drives a screen and waits for
// its loaded signal. The ledger and PDF benchmarks take their movements from moves(), in memory.
// The data is computed from loop indexes, without random numbers, so runs are comparable.
constexpr int kSales = 100000;
constexpr int kLines = 3;
constexpr int kDeliveries = 20000;
constexpr int kDepenses = 5000;
constexpr int kEchanges = 2000;
constexpr int kClients = 10000;
constexpr int kDays = 345; // 100,000 sales at about 290 a day
constexpr int kReservations = 20000;
constexpr int kContrats = 1000;
constexpr int kLoyers = 12000;
constexpr int kLocationPayments = 20000;
constexpr int kSalonServices = 100000;
constexpr int kTaxLines = 50000;
// Must not exceed kSales: refunds are placed kSales / kRetours sales apart, and a step of zero
// would put them all on the first sale.
constexpr int kRetours = 3000;
constexpr int kProducts = 10000;
// The rental payment and salon inserts write branch 1 as a literal in their SQL, so changing this
// constant alone would ask the report for a branch those rows do not belong to.
constexpr int64_t kBranch = 1;

// kNow and kToday must name the same day: the records are laid out backwards from kNow, while the
// measured periods end on or are counted back from kToday.
const DateTime kNow = DateTime::local(2025, 3, 5, 18, 0);
const QDate kToday(2025, 3, 5);

// Spread `count` records evenly over the `kDays` days ending today, 07:00 to 19:00.
DateTime spread(int i, int count) {
    // Twelve hours in microseconds is 43,200,000,000, too large for a 32-bit int, hence the 64-bit
    // first factor.
    const int64_t dayUs = int64_t(12) * 3600 * 1000000;
    // Scales the index to a day number from 0 to kDays - 1. With 100,000 records, i = 0 gives 0,
    // which is 344 days before today, and i = 99999 gives 34,499,655 / 100,000 = 344, which is
    // today.
    const int64_t slot = int64_t(i) * kDays / count;
    const DateTime day = kNow.startOfDay().addDays(slot - kDays + 1).addSeconds(7 * 3600);
    // The floor of 1 keeps the division and the remainder below from dividing by zero when there
    // are fewer records than days.
    const int64_t perDay = std::max<int64_t>(1, int64_t(count) / kDays);
    // The position in the day comes from i % perDay, not from the start of the day's own run. For
    // 100,000 sales perDay is 289, a step of about two and a half minutes, yet some days hold 290
    // sales: sale 289 still falls on day 0 and gets 07:00 again, like sale 0. Times can therefore
    // repeat, and within a day they do not always rise with the index.
    return day.addMicroseconds(dayUs / perDay * (i % perDay));
}

std::string iso(const DateTime& t) { return t.toIsoString(); }

// The generated company and its temporary folder. Construction installs the database service,
// fills it and fixes the clock; nothing here undoes those steps, so they hold for the rest of the
// run.
struct Shop {
    Shop() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        // Code that asks Clock for the time now gets the evening of the last generated day,
        // whatever the date of the run.
        Clock::setFixed(kNow);
    }

    static void fill(SQLite::Database& db) {
        // The whole data set is written in this one transaction, fillOtherSources() included,
        // which spares SQLite a commit for each row.
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Kesoru', 2800)");
        bench::insertClients(db, kClients);
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, total_apres_remise, tva, "
                                   "total_ttc, payment_method, payment_currency, montant_paye, created_by, company_id, "
                                   "cancelled, is_synced, created_at) VALUES (?, ?, ?, 30000, 30000, 0, 30000, ?, ?, ?, ?, 1, "
                                   "0, 1, ?)");
        SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, unit_price, "
                                   "total_price) VALUES (?, 0, ?, ?, 5000, 10000)");
        const char* modes[] = {"cash", "mpesa", "card", "transfer", ""};
        for (int s = 0; s < kSales; ++s) {
            const std::string at = iso(spread(s, kSales));
            sale.bind(1, "V" + std::to_string(s));
            sale.bind(2, int64_t(1 + s % kClients));
            sale.bind(3, at);
            sale.bind(4, modes[s % 5]);
            // A multiple of 10 is also a multiple of 5, so each dollar sale is also a cash sale.
            // Sale 20 is in dollars, in cash and, as a multiple of 4, partly paid.
            sale.bind(5, s % 10 == 0 ? "USD" : "CDF");
            sale.bind(6, s % 4 == 0 ? 12000.0 : 30000.0); // a quarter of the sales partly paid
            sale.bind(7, int64_t(1 + s % 6));
            sale.bind(8, at);
            sale.exec();
            sale.reset();
            // Must be read before the lines are inserted: each line insert changes the last row
            // id, and the second line would then point at the first line instead of the sale.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < kLines; ++l) {
                line.bind(1, id);
                // Draws on 500 names, and the three lines of a sale take consecutive ones: sale
                // 499 gets 499, 0 and 1. The link is by name alone, as the statement writes
                // product id 0.
                line.bind(2, "Produit " + std::to_string((s + l) % 500));
                // Quantities are 1, 2 and 3, but the line total is fixed at 10000 in the
                // statement, so that three lines add up to the sale's 30000. Changing kLines
                // breaks that sum.
                line.bind(3, double(1 + l));
                line.exec();
                line.reset();
            }
        }
        SQLite::Statement delivery(db, "INSERT INTO deliveries (numero_livraison, client_id, livreur_nom, date_livraison, "
                                       "date_confirmation, total_ttc, statut, montant_paye, monnaie, payment_method, "
                                       "payment_currency, created_by, company_id, is_synced, created_at, remise_type, "
                                       "remise_value, remise_montant, payment_status, montant_du) VALUES (?, ?, 'Jean', ?, ?, "
                                       "40000, 'confirmed', 40000, 0, 'cash', 'CDF', 1, 1, 1, ?, 'percentage', 0, 0, 'paid', 0)");
        for (int d = 0; d < kDeliveries; ++d) {
            // One moment serves as delivery, confirmation and creation date, so a delivery falls
            // on the same day whichever of the three is read.
            const std::string at = iso(spread(d, kDeliveries));
            delivery.bind(1, "LIV-" + std::to_string(d));
            delivery.bind(2, int64_t(1 + d % kClients));
            delivery.bind(3, at);
            delivery.bind(4, at);
            delivery.bind(5, at);
            delivery.exec();
            delivery.reset();
        }
        SQLite::Statement depense(db, "INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, compte_tresorerie, "
                                      "nature_sortie, date_depense, created_by, company_id, is_synced, created_at) VALUES (?, "
                                      "'Carburant', 'transport', 15000, ?, 'cash', 'charge', ?, 1, 1, 1, ?)");
        for (int d = 0; d < kDepenses; ++d) {
            const std::string at = iso(spread(d, kDepenses));
            depense.bind(1, "SORX" + std::to_string(d));
            // One expense in five, 1,000 in all, is in dollars. The local currency is written FC
            // here, where the sales write CDF.
            depense.bind(2, d % 5 == 0 ? "USD" : "FC");
            depense.bind(3, at);
            depense.bind(4, at);
            depense.exec();
            depense.reset();
        }
        SQLite::Statement echange(db, "INSERT INTO echanges_contrevaleur (numero_echange, client_id, type_client, date_echange, "
                                      "ancien_produit_nom, nouveau_produit_id, prix_ancien, prix_nouveau, total_ancien, "
                                      "total_nouveau, difference_a_payer, payment_method, statut, created_by, company_id, "
                                      "created_at) VALUES (?, ?, 'interne', ?, 'Ancien', 1, 1000, 3000, 1000, 3000, 2000, "
                                      "'cash', 'complete', 1, 1, ?)");
        for (int e = 0; e < kEchanges; ++e) {
            const std::string at = iso(spread(e, kEchanges));
            echange.bind(1, "ECH-" + std::to_string(e));
            echange.bind(2, int64_t(1 + e % kClients));
            echange.bind(3, at);
            echange.bind(4, at);
            echange.exec();
            echange.reset();
        }
        // Has to follow the sales, because the refunds refer to their ids, and to come before the
        // commit, because it opens no transaction of its own.
        fillOtherSources(db);
        tx.commit();
    }

    // Every other source of the report, spread over the same year.
    static void fillOtherSources(SQLite::Database& db) {
        SQLite::Statement product(db, "INSERT INTO products (id, name, price, company_id, created_at, updated_at) "
                                      "VALUES (?, ?, 5000, 1, '2024-01-01', '2024-01-01')");
        // The ids are set explicitly from 1, which also provides the product 1 that the exchanges
        // above name as the new product.
        for (int p = 1; p <= kProducts; ++p) {
            product.bind(1, int64_t(p));
            product.bind(2, "Produit " + std::to_string(p));
            product.exec();
            product.reset();
        }
        SQLite::Statement room(db, "INSERT INTO rooms (id, room_number, company_id) VALUES (?, ?, 1)");
        for (int r = 1; r <= 100; ++r) {
            room.bind(1, int64_t(r));
            room.bind(2, std::to_string(100 + r));
            room.exec();
            room.reset();
        }
        SQLite::Statement reservation(db, "INSERT INTO reservations (room_id, client_id, check_in, check_out, total_price, "
                                          "payment_method, amount_paid, reservation_currency, created_by, company_id, "
                                          "created_at) VALUES (?, ?, ?, ?, 120, 'cash', 60, 'USD', 1, 1, ?)");
        // Each of the 100 rooms gets 200 reservations. Arrival, departure and creation share one
        // moment, and each reservation has 60 of its 120 dollars paid.
        for (int r = 0; r < kReservations; ++r) {
            const std::string at = iso(spread(r, kReservations));
            reservation.bind(1, int64_t(1 + r % 100));
            reservation.bind(2, int64_t(1 + r % kClients));
            reservation.bind(3, at);
            reservation.bind(4, at);
            reservation.bind(5, at);
            reservation.exec();
            reservation.reset();
        }
        SQLite::Statement locataire(db, "INSERT INTO locataires (id, nom, prenom, telephone, company_id) VALUES (?, ?, "
                                        "'Locataire', '0810000000', 1)");
        SQLite::Statement contrat(db, "INSERT INTO contrats_location (id, locataire_id, room_id, numero_contrat, date_debut, "
                                      "date_fin, loyer_mensuel, created_by, company_id) VALUES (?, ?, ?, ?, '2024-01-01', "
                                      "'2026-01-01', 300, 1, 1)");
        // Tenant and contract share the number c, and the tenant is written first because the
        // contract refers to it. With 1,000 contracts on 100 rooms, each room carries ten over the
        // same dates.
        for (int c = 1; c <= kContrats; ++c) {
            locataire.bind(1, int64_t(c));
            locataire.bind(2, "Nom" + std::to_string(c));
            locataire.exec();
            locataire.reset();
            contrat.bind(1, int64_t(c));
            contrat.bind(2, int64_t(c));
            contrat.bind(3, int64_t(1 + c % 100));
            contrat.bind(4, "CTR-" + std::to_string(c));
            contrat.exec();
            contrat.reset();
        }
        SQLite::Statement loyer(db, "INSERT INTO paiements_loyer (client_uuid, contrat_id, mois, montant, devise, "
                                    "date_paiement, created_by, company_id) VALUES (?, ?, '2025-01-01', 300, 'USD', ?, 1, 1)");
        for (int l = 0; l < kLoyers; ++l) {
            const std::string at = iso(spread(l, kLoyers));
            loyer.bind(1, "uuid-" + std::to_string(l));
            // Payments go round the contracts, twelve for each. The month column is the same for
            // all of them; what spreads them over the year is the payment date.
            loyer.bind(2, int64_t(1 + l % kContrats));
            loyer.bind(3, at);
            loyer.exec();
            loyer.reset();
        }
        SQLite::Statement location(db, "INSERT INTO location_payments (numero_reservation, montant, type, devise, created_by, "
                                       "succursale_id, company_id, created_at) VALUES (?, 50, ?, 'USD', 1, 1, 1, ?)");
        const char* types[] = {"avance", "solde", "caution_encaissee", "caution_remboursee"};
        for (int p = 0; p < kLocationPayments; ++p) {
            // Four payments in a row share a reservation number and take the four types in turn: p
            // = 5 gives LOC-1 with \"solde\". That makes 5,000 reservations, each with an advance,
            // a balance, and a deposit taken and given back.
            location.bind(1, "LOC-" + std::to_string(p / 4));
            location.bind(2, types[p % 4]);
            location.bind(3, iso(spread(p, kLocationPayments)));
            location.exec();
            location.reset();
        }
        SQLite::Statement salon(db, "INSERT INTO salon_services_realises (numero, coiffeur_id, coiffeur_nom, service_nom, "
                                    "client_nom, prix, devise, part_coiffeur, part_proprietaire, succursale_id, company_id, "
                                    "created_by, created_at) VALUES (?, ?, 'Coiffeur', 'Tresses', 'Cliente', 10000, 'CDF', "
                                    "4000, 6000, 1, 1, 1, ?)");
        for (int s = 0; s < kSalonServices; ++s) {
            salon.bind(1, "SAL-" + std::to_string(s));
            salon.bind(2, int64_t(1 + s % 40));
            salon.bind(3, iso(spread(s, kSalonServices)));
            salon.exec();
            salon.reset();
        }
        SQLite::Statement tax(db, "INSERT INTO tax_payment_lines (numero_recu, contribuable_nom_cache, tax_type_nom_cache, "
                                  "montant, devise, date_paiement, company_id) VALUES (?, 'Mama Nzuzi', 'Place marché', 500, "
                                  "'CDF', ?, 1)");
        for (int t = 0; t < kTaxLines; ++t) {
            tax.bind(1, "R-" + std::to_string(t));
            tax.bind(2, iso(spread(t, kTaxLines)));
            tax.exec();
            tax.reset();
        }
        // A refund on one sale in 33, the sales ids in the order they were written.
        SQLite::Statement retour(db, "INSERT INTO retours_produits (numero_retour, vente_id, client_id, montant_rembourse, "
                                     "date_retour, company_id, created_at) VALUES (?, ?, 1, 5000, ?, 1, ?)");
        for (int r = 0; r < kRetours; ++r) {
            // The step is 100,000 / 3,000 = 33 in whole numbers, so the last refund falls on index
            // 2999 * 33 = 98,967, still inside the sales.
            const int s = r * (kSales / kRetours);
            // Spread by the sale's index and count, not the refund's, so a refund carries exactly
            // the time of the sale it refers to.
            const std::string at = iso(spread(s, kSales));
            retour.bind(1, "RET-" + std::to_string(r));
            // Sale index s has row id s + 1, which holds because the sales were the first rows put
            // in an empty table, in index order.
            retour.bind(2, int64_t(1 + s));
            retour.bind(3, at);
            retour.bind(4, at);
            retour.exec();
            retour.reset();
        }
    }

    QTemporaryDir dir;
};

// The first caller pays for the fill, later ones get the same object. Benchmarks therefore call it
// before their timed loop starts.
Shop& shop() {
    static Shop& s = bench::keepNew<Shop>();
    return s;
}

// Loads the report for the days from `from` to `to`, both included, in each iteration. The number
// of movements is published as a counter, so that a time can be read against the volume behind it.
void load(benchmark::State& state, QDate from, QDate to = kToday) {
    shop();
    size_t moves = 0;
    bench::Stall stall(state);
    for (auto _ : stall.loop()) {
        const cash_report::Loaded loaded =
            cash_report::charger(DatabaseService::instance(), {1, kBranch, from, to, {}});
        // The report is read only when there is no error.
        if (loaded.error) state.SkipWithError(loaded.error->toStdString().c_str());
        else moves = loaded.report->transactions.size();
    }
    state.counters["mouvements"] = double(moves);
}

void BM_CashReportOneDay(benchmark::State& state) { load(state, kToday); }
BENCHMARK(BM_CashReportOneDay)->Unit(benchmark::kMillisecond);

// Going back 30 days gives 31 with today counted, from 3 February to 5 March, or about 31 * 290 =
// 8,990 sales.
void BM_CashReport31Days(benchmark::State& state) { load(state, kToday.addDays(-30)); }
BENCHMARK(BM_CashReport31Days)->Unit(benchmark::kMillisecond);

// One day nine months back: its own sales are read, not every later one.
void BM_CashReportPastDay(benchmark::State& state) { load(state, kToday.addDays(-270), kToday.addDays(-270)); }
BENCHMARK(BM_CashReportPastDay)->Unit(benchmark::kMillisecond);

// Runs the same loader call as load() under bench::timeRaw, to give the screen and load times a
// figure to be compared with. The shop is made first so that its fill is not timed.
void raw(benchmark::State& state, QDate from, QDate to) {
    shop();
    bench::timeRaw(state, [&] { cash_report::charger(DatabaseService::instance(), {1, kBranch, from, to, {}}); });
}
void BM_CashReportOneDay_Raw(benchmark::State& state) { raw(state, kToday, kToday); }
BENCHMARK(BM_CashReportOneDay_Raw)->Unit(benchmark::kMillisecond);
void BM_CashReport31Days_Raw(benchmark::State& state) { raw(state, kToday.addDays(-30), kToday); }
BENCHMARK(BM_CashReport31Days_Raw)->Unit(benchmark::kMillisecond);
void BM_CashReportPastDay_Raw(benchmark::State& state) { raw(state, kToday.addDays(-270), kToday.addDays(-270)); }
BENCHMARK(BM_CashReportPastDay_Raw)->Unit(benchmark::kMillisecond);

// The screen signed in as the administrator, on the year ending today, at the desktop size.
std::unique_ptr<CashReportScreen> yearScreen(benchmark::State& state) {
    Shop& s = shop();
    // The preferences, the server address and the session are put in place before the screen is
    // constructed, so that it starts with them.
    Preferences::setInstance(std::make_unique<Preferences>(s.dir.path() + QStringLiteral("/preferences.json")));
    AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
    bench::signInAdmin();
    auto screen = std::make_unique<CashReportScreen>();
    // Set before the screen is shown, so that the year is the period it opens on. The 365 days
    // contain the 345 that hold data.
    screen->setPeriod({kToday.addDays(-364), kToday});
    screen = bench::shown(std::move(screen));
    if (screen->isErrorShown()) state.SkipWithError(screen->errorText()->toStdString().c_str());
    return screen;
}

// From `ask` (a reload, a period or a filter changed) to the painted ledgers; the background
// synchronisation is left out.
void timeShown(benchmark::State& state, CashReportScreen& screen, const std::function<void(int)>& ask) {
    int loads = 0;
    // The lambda writes to a local variable by reference while the screen outlives this function,
    // so the connection has to be cut before returning.
    const QMetaObject::Connection counting = QObject::connect(&screen, &ModuleListScreen::loaded, [&] { ++loads; });
    bench::Stall stall(state);
    int i = 0;
    for (auto _ : stall.loop()) {
        // Taken before the request, so that a load that ends inside ask() is still noticed and the
        // wait below does not hang.
        const int before = loads;
        ask(i++);
        while (loads == before) QApplication::processEvents();
        // repaint() paints at once, where update() would only queue the work, so both ledgers are
        // drawn before the clock stops.
        screen.ledgerFcView()->viewport()->repaint();
        screen.ledgerUsdView()->viewport()->repaint();
        stall.pause();
        // Lets the screen come to rest outside the measure, so that work left from one iteration
        // does not weigh on the next.
        bench::settle(screen);
        stall.resume();
    }
    QObject::disconnect(counting);
    state.counters["mouvements"] = double(screen.movementCount());
}

// Its anchor is BM_CashReportYear_Raw, the statements of the same load stepped bare.
void BM_CashReportYearScreen(benchmark::State& state) {
    std::unique_ptr<CashReportScreen> screen = yearScreen(state);
    timeShown(state, *screen, [&](int) { screen->reload(); });
}
BENCHMARK(BM_CashReportYearScreen)->Iterations(3)->Unit(benchmark::kMillisecond);

// The year, then its last six months, in turn: the loading page shows between them.
void BM_CashReportPeriodChange(benchmark::State& state) {
    std::unique_ptr<CashReportScreen> screen = yearScreen(state);
    // The screen opens on the year, so iteration 0 asks for the shorter period and iteration 1
    // goes back to the year; each request is a real change.
    timeShown(state, *screen, [&](int i) { screen->setPeriod({kToday.addDays(i % 2 ? -364 : -181), kToday}); });
}
BENCHMARK(BM_CashReportPeriodChange)->Iterations(4)->Unit(benchmark::kMillisecond);

// The account filter over the year, read in place behind the ledgers shown.
void BM_CashReportFilterChange(benchmark::State& state) {
    std::unique_ptr<CashReportScreen> screen = yearScreen(state);
    // Iteration 0 sets the cash filter and iteration 1 removes it, so no iteration asks for the
    // filter already in place.
    timeShown(state, *screen, [&](int i) { screen->setCompteFiltre(i % 2 ? std::nullopt : std::optional(QStringLiteral("cash"))); });
}
BENCHMARK(BM_CashReportFilterChange)->Iterations(4)->Unit(benchmark::kMillisecond);
void BM_CashReportYear_Raw(benchmark::State& state) { raw(state, kToday.addDays(-364), kToday); }
BENCHMARK(BM_CashReportYear_Raw)->Iterations(3)->Unit(benchmark::kMillisecond);

// Makes n movements one second apart in rising order, the last one second before kNow. The amounts
// run from 1000 upwards, the currency is always FC, and the account alternates between mpesa and
// cash.
std::vector<cash_report::CashTransaction> moves(int n) {
    std::vector<cash_report::CashTransaction> out;
    for (int i = 0; i < n; ++i)
        out.push_back({kNow.addSeconds(-n + i), QStringLiteral("Prenom%1 Client").arg(i), QStringLiteral("Produit %1 x2").arg(i % 500),
                       i % 7 != 0, 1000.0 + i, QStringLiteral("FC"), i % 2 ? QStringLiteral("cash") : QStringLiteral("mpesa")});
    return out;
}

// From the rows handed over to the table painted on screen.
void BM_LedgerShown10000(benchmark::State& state) {
    bench::Stall stall(state);
    // Built once, outside the loop: the measure covers handing the rows to the model and painting
    // them, not computing them.
    const std::vector<cash_report::LedgerRow> rows = cash_report::buildLedgerRows(moves(10000), false);
    CashLedgerModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1100, 700);
    view.show();
    // Gets the first showing of the empty window out of the way before the timing starts.
    QApplication::processEvents();
    for (auto _ : stall.loop()) {
        model.setRows(rows, 0);
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["lignes"] = double(model.rowCount());
}
BENCHMARK(BM_LedgerShown10000)->Unit(benchmark::kMillisecond);

void BM_CashReportPdf2000(benchmark::State& state) {
    bench::Stall stall(state);
    const std::vector<cash_report::CashTransaction> m = moves(2000);
    // The worker reads this document through a reference, so it must stay alive and unchanged
    // until waitFor() returns with the finished PDF.
    CashReportDocument doc;
    doc.from = doc.to = doc.generatedOn = kToday;
    doc.ledgerFc = cash_report::buildLedgerRows(m, false);
    // The flag selects the dollar ledger, while moves() makes FC movements only; the volume of
    // this document is in the FC ledger.
    doc.ledgerUsd = cash_report::buildLedgerRows(m, true);
    size_t bytes = 0;
    // As the screen exports it: laid out on the worker while the window keeps turning.
    for (auto _ : stall.loop())
        bytes = size_t(QCoro::waitFor(layOutOnWorker([&doc](const PdfTheme& theme) { return buildCashReportPdf(doc, theme); }))
                           .size());
    state.counters["octets"] = double(bytes);
}
BENCHMARK(BM_CashReportPdf2000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
