// The stock screens' hot paths. The physical count over 10,000 products: the screen read from the
// database and its first frame drawn, target under 300 ms; one keystroke in a count field (model,
// difference count, the row redrawn), target under 5 ms. The stock report over 100,000 movements:
// the period read, totalled and written as a PDF, target under 1 s; from the screen, the window
// never frozen for 100 ms. The stock entries and exits screen opened to its painted history over
// the same movements and products, the window never frozen for 100 ms.
#include "bench_support.h"
#include "module_list_support.h"

#include "core/preferences.h"
#include "models/user.h"
#include "screens/catalogue/inventaire_comptage_screen.h"
#include "screens/catalogue/stock_management_screen.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "utils/print_share_service.h"
#include "viewmodels/stock_management.h"

#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <memory>

using namespace kesoru;

namespace {

constexpr int kProducts = 10000;
constexpr int kMovements = 100000;
constexpr int kCompany = 5;

QTemporaryDir& folder() {
    static QTemporaryDir& dir = bench::keepNew<QTemporaryDir>();
    return dir;
}

// One database for the process: 10,000 products and 100,000 movements of November 2025.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    DatabaseService& s = DatabaseService::install(DatabaseService::inFolder(folder().path()));
    SQLite::Transaction tx(s.database());
    CatalogueStore catalogue(s);
    for (int i = 0; i < kProducts; ++i) {
        Product p;
        p.name = QStringLiteral("Produit %1").arg(i, 5, 10, QLatin1Char('0'));
        p.stock = i % 50;
        p.companyId = kCompany;
        p.syncId = QString::number(1000 + i);
        p.barcode = QString::number(600000 + i);
        catalogue.insertProduct(p);
    }
    static const char* const types[] = {"in", "out", "loss", "damage"};
    for (int i = 0; i < kMovements; ++i) {
        const DateTime at = DateTime::local(2025, 11, 1 + i % 30, 8 + i % 10, i % 60, 0);
        catalogue.insertStockMovement({{"product_id", 1 + i % 1000}, {"movement_type", types[i % 4]}, {"quantity", 1.5},
                                       {"unit_price", 1}, {"total_price", 1.5}, {"company_id", kCompany},
                                       {"created_at", at.toIsoString()}, {"is_synced", 1}});
    }
    tx.commit();
    Preferences::setInstance(std::make_unique<Preferences>(folder().filePath(QStringLiteral("preferences.json"))));
    Preferences& prefs = Preferences::instance();
    prefs.setString(session_keys::token, QStringLiteral("tok"));
    prefs.setBool(session_keys::isLoggedIn, true);
    prefs.setInt(session_keys::companyId, kCompany);
    Json user = {{"id", 3}, {"username", "agent"}, {"access_level", "company_admin"}, {"company_id", kCompany},
                 {"created_at", "2026-01-05T08:00:00.000"}};
    prefs.setString(session_keys::userObject, QString::fromStdString(User::fromJson(user).toJson().dump()));
}

void BM_ComptageOpens(benchmark::State& state) {
    bench::Stall stall(state);
    prepare();
    for (auto _ : stall.loop()) {
        auto screen = std::make_unique<InventaireComptageScreen>();
        screen->resize(1100, 800);
        screen->show();
        // The products are read on a worker: to the first frame drawn with them.
        while (screen->isLoading()) QApplication::processEvents();
        screen->view()->viewport()->repaint();
        stall.pause();
        if (screen->model()->products().size() != size_t(kProducts)) state.SkipWithError("products not loaded");
        screen.reset();
        QApplication::processEvents();
        stall.resume();
    }
}
BENCHMARK(BM_ComptageOpens)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reads of that load, stepped bare on the process's connection.
void BM_ComptageOpens_Raw(benchmark::State& state) {
    prepare();
    bench::timeRaw(state, [] {
        stock::chargerProduits(kCompany, DatabaseService::instance());
        CompanyStore(DatabaseService::instance()).getCompanyLocal(kCompany);
    });
}
BENCHMARK(BM_ComptageOpens_Raw)->Unit(benchmark::kMillisecond);

void BM_ComptageKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    prepare();
    auto screen = std::make_unique<InventaireComptageScreen>();
    screen->resize(1100, 800);
    screen->show();
    while (screen->isLoading()) QApplication::processEvents();
    QLineEdit* field = screen->openCountField(3);
    if (!field) {
        state.SkipWithError("no count field");
        return;
    }
    int n = 0;
    for (auto _ : stall.loop()) {
        const bool erase = ++n % 4 == 0;
        QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_1, Qt::NoModifier,
                        erase ? QString() : QStringLiteral("1"));
        QApplication::sendEvent(field, &press);
        // What the keystroke dirtied is drawn: its row and the summary line.
        QApplication::processEvents();
        benchmark::DoNotOptimize(screen->model()->nbEcarts());
    }
}
BENCHMARK(BM_ComptageKeystroke)->Unit(benchmark::kMillisecond);

void BM_RapportStock(benchmark::State& state) {
    bench::Stall stall(state);
    prepare();
    const std::vector<Product> products = stock::chargerProduits(kCompany, DatabaseService::instance());
    for (auto _ : stall.loop()) {
        const std::vector<Json> rows = stock::mouvementsPeriode(kCompany, QDate(2025, 11, 1), QDate(2025, 11, 30),
                                                                DatabaseService::instance());
        const std::vector<RapportStockLigne> lines = stock::calculerRapport(products, rows);
        const QByteArray pdf = stock::renderRapport(PdfTheme{}, Json::object(), lines, QDate(2025, 11, 1), QDate(2025, 11, 30));
        if (rows.size() != size_t(kMovements) || lines.size() != 1000) state.SkipWithError("unexpected totals");
        benchmark::DoNotOptimize(pdf.size());
    }
}
BENCHMARK(BM_RapportStock)->Unit(benchmark::kMillisecond)->Iterations(3);

// The entries and exits screen read again to its painted history: the products and the latest
// movements, read on a worker while the event loop goes on.
void BM_StockOpens(benchmark::State& state) {
    prepare();
    auto screen = bench::shown(std::make_unique<StockManagementScreen>());
    bench::timeOpened(state, *screen);
    if (screen->products().size() != size_t(kProducts) || screen->movements().empty())
        state.SkipWithError("stock not loaded");
    screen.reset();
    QApplication::processEvents();
}
BENCHMARK(BM_StockOpens)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reads of that load, stepped bare on the process's connection.
void BM_StockOpens_Raw(benchmark::State& state) {
    prepare();
    bench::timeRaw(state, [] {
        stock::chargerProduits(kCompany, DatabaseService::instance());
        stock::chargerMouvements(kCompany, DatabaseService::instance());
    });
}
BENCHMARK(BM_StockOpens_Raw)->Unit(benchmark::kMillisecond);

// Keeps the size of what the report hands over, in place of the save dialog.
class KeptShare : public PrintShareService {
public:
    QCoro::Task<void> printPdf(QObject*, PdfLayoutBuilder, QString, QPageLayout) override { co_return; }
    QCoro::Task<void> sharePdf(QObject*, QByteArray pdf, QString) override {
        ++shares;
        bytes = pdf.size();
        co_return;
    }
    int shares = 0;
    qsizetype bytes = 0;
};

// The same report asked from the screen, to the document handed over: the reads and the layout
// run on workers while the event loop goes on; stall_ms is the window's longest freeze.
void BM_RapportStockEcran(benchmark::State& state) {
    prepare();
    auto share = std::make_unique<KeptShare>();
    KeptShare& kept = *share;
    PrintShareService::setInstance(std::move(share));
    auto screen = bench::shown(std::make_unique<StockManagementScreen>());
    {
        bench::Stall stall(state);
        for (auto _ : stall.loop()) {
            const int before = kept.shares;
            screen->genererRapport(QDate(2025, 11, 1), QDate(2025, 11, 30));
            while (kept.shares == before || screen->isReporting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    if (kept.bytes == 0) state.SkipWithError("no report");
    state.counters["kB"] = double(kept.bytes) / 1024;
    screen.reset();
    QApplication::processEvents();
    PrintShareService::setInstance(nullptr);
}
BENCHMARK(BM_RapportStockEcran)->Unit(benchmark::kMillisecond)->Iterations(3);

// The report's reads alone; its drawing has no anchor.
void BM_RapportStock_Raw(benchmark::State& state) {
    prepare();
    bench::timeRaw(state, [] {
        stock::chargerProduits(kCompany, DatabaseService::instance());
        stock::mouvementsPeriode(kCompany, QDate(2025, 11, 1), QDate(2025, 11, 30), DatabaseService::instance());
    });
}
BENCHMARK(BM_RapportStock_Raw)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
