// The exchange screen's hot paths on an offscreen window. The product picker over 10,000 products:
// one keystroke in its search field (filter, layout, repaint of what shows), target under 5 ms.
// The history of 20,000 exchanges: rows handed to the model/view list and the first frame drawn,
// and the same from the database file, target under 100 ms.
#include "bench_support.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"
#include "widgets/chooser_sheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesoru;

namespace {

// Both picker benchmarks load this many items. The five names of productItems() are dealt out in
// turn, so each one heads 2,000 items and a search on one name still leaves a long list.
constexpr int kProducts = 10000;
// Twice the span of the four-digit number that echanges() writes, so each exchange number occurs
// on two rows.
constexpr int kEchanges = 20000;

std::vector<ChooserItem> productItems() {
    static const char* const names[] = {"Sucre blanc", "Farine de blé", "Crème fraîche", "Huile végétale", "Riz parfumé"};
    std::vector<ChooserItem> out;
    out.reserve(kProducts);
    // The names hold accented letters in plain char literals, hence fromUtf8. Item 41, for
    // example, reads "Farine de blé 41" with the detail "Stock: 1 - 1541 FC": 41 % 5 = 1, 41 % 40
    // = 1 and 1500 + 41 = 1541.
    for (int i = 0; i < kProducts; ++i)
        out.push_back({QString::fromUtf8(names[i % 5]) + QLatin1Char(' ') + QString::number(i),
                       QStringLiteral("Stock: %1 - %2 FC").arg(i % 40).arg(1500 + i)});
    return out;
}

// The lambda runs on the first call only, and later calls return the same window. It must outlive
// the sheet of picker(), which is created with it as parent.
QWidget& window() {
    static QWidget& w = bench::keep([] {
        auto win = std::make_unique<QWidget>();
        win->resize(1100, 800);
        win->show();
        QApplication::processEvents();
        return win;
    }());
    return w;
}

// The library may call a benchmark function several times while it looks for an iteration count.
// The static pointer keeps one open sheet for all those calls, so the 10,000 rows are built and
// laid out once.
ChooserSheet& picker() {
    static ChooserSheet* sheet = [] {
        ChooserSheet::Options options;
        options.searchHint = QStringLiteral("Rechercher un produit...");
        options.heightFraction = 0.75;
        auto* s = new ChooserSheet(&window(), options, productItems());
        s->open();
        // Handles what open() posted now, so that it does not fall into the first measured
        // keystroke.
        QApplication::processEvents();
        return s;
    }();
    return *sheet;
}

// repaint() draws before it returns, where update() would only queue a paint. The items are drawn
// on the viewport, not on the view itself, and processEvents() then handles what is still posted,
// such as a delayed layout.
void paintNow(QListView* view) {
    view->viewport()->repaint();
    QApplication::processEvents();
}

// "s", "su", "suc" … "sucre 12", then back to empty: each one keystroke.
void BM_PickerKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    ChooserSheet& sheet = picker();
    const QString typed = QStringLiteral("sucre 12");
    int n = 0;
    for (auto _ : stall.loop()) {
        // The text has 8 characters, so the length cycles through 0 to 8: n = 1 gives "s", n = 8
        // the full "sucre 12", and n = 9 is empty again. The cycle thus holds both narrowing steps
        // and the jump back to the full list.
        sheet.searchField()->setText(typed.left(n++ % (typed.size() + 1)));
        paintNow(sheet.view());
        benchmark::DoNotOptimize(sheet.visibleCount());
    }
    // The sheet outlives this function, so the field is emptied for the next call, which would
    // otherwise start on a filtered list.
    sheet.searchField()->clear();
}
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMillisecond);

// The filter alone, without drawing.
void BM_PickerFilterOnly(benchmark::State& state) {
    bench::Stall stall(state);
    // A model of its own with no view attached, so a filter change triggers no layout or painting.
    ChooserModel model;
    model.setItems(productItems());
    bool narrow = false;
    for (auto _ : stall.loop()) {
        // Alternates "f" and "farine", starting with "f", so that no iteration sets the filter
        // that is already there. The reported time is the mean of the two directions, narrowing
        // and widening.
        model.setFilter(narrow ? QStringLiteral("farine") : QStringLiteral("f"));
        narrow = !narrow;
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_PickerFilterOnly)->Unit(benchmark::kMicrosecond);

// Builds the rows from the index alone, with nothing random, so the in-memory and the database
// benchmarks work on the same data.
std::vector<EchangeContrevaleur> echanges() {
    std::vector<EchangeContrevaleur> out;
    out.reserve(kEchanges);
    const DateTime start = DateTime::local(2025, 1, 1, 8, 0);
    for (int i = 0; i < kEchanges; ++i) {
        // Row 12345 gets number "ECH25032345", and row 7 is padded to "ECH25030007". Dates lie ten
        // minutes apart, 144 rows a day over about 139 days. Every third row is external and every
        // fourth in USD. The remainders 50 and 300 must stay within the ids that labels() names.
        EchangeContrevaleur e{.numeroEchange = QStringLiteral("ECH2503%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                              .clientId = i % 50,
                              .typeClient = i % 3 ? QStringLiteral("interne") : QStringLiteral("externe"),
                              .externeNom = QStringLiteral("Mama Nzuzi"),
                              .dateEchange = start.addSeconds(int64_t(i) * 600),
                              .ancienProduitNom = QStringLiteral("Sucre"),
                              .ancienProduitCurrency = QStringLiteral("CDF"),
                              .nouveauProduitId = i % 300,
                              .nouveauProduitCurrency = i % 4 ? QStringLiteral("CDF") : QStringLiteral("USD"),
                              .quantiteAncien = 1,
                              .quantiteNouveau = 1,
                              .differenceAPayer = double(i % 9000),
                              .paymentMethod = QStringLiteral("cash"),
                              .companyId = 1,
                              .isSynced = i % 2,
                              .pendingAction = QStringLiteral("create")};
        out.push_back(std::move(e));
    }
    return out;
}

// Covers client ids 0 to 49 and product ids 0 to 299, exactly those echanges() hands out, so no
// row refers to an id without a label.
EchangeLabels labels() {
    EchangeLabels l;
    for (int i = 0; i < 300; ++i) l.produits.insert(i, QStringLiteral("Produit %1").arg(i));
    for (int i = 0; i < 50; ++i) l.clients.insert(i, QStringLiteral("Client %1").arg(i));
    return l;
}

QListView& historyView(EchangeHistoriqueModel& model) {
    static QListView& view = bench::keep([] {
        auto v = std::make_unique<QListView>();
        // Spares the view from asking for the size of each of the 20,000 rows during layout.
        v->setUniformItemSizes(true);
        v->resize(900, 700);
        v->show();
        return v;
    }());
    // The view is shared and outlives the models, which are locals of the benchmarks. Qt detaches
    // a destroyed model from its view, so each new one has to be attached here.
    if (view.model() != &model) view.setModel(&model);
    return view;
}

// The rows in memory handed to the list and drawn.
void BM_HistorySetRows(benchmark::State& state) {
    bench::Stall stall(state);
    EchangeHistoriqueModel model;
    QListView& view = historyView(model);
    // Built once outside the loop and passed again at each iteration, so generating the rows is
    // not part of the figure.
    const std::vector<EchangeContrevaleur> rows = echanges();
    const EchangeLabels names = labels();
    for (auto _ : stall.loop()) {
        model.setRows(rows, names);
        paintNow(&view);
    }
}
BENCHMARK(BM_HistorySetRows)->Unit(benchmark::kMillisecond);

// What the screen does after a save: the 20,000 rows read back from the file, then shown.
DatabaseService& historyDatabase() {
    // Declared before the service because the initialiser below needs its path. As a static, the
    // folder lives until the program ends and is removed then.
    static QTemporaryDir dir;
    static DatabaseService& service = []() -> DatabaseService& {
        DatabaseService& s = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        const RetoursStore store(s);
        // The inserts are grouped in one transaction. Left to SQLite's default, each of the 20,000
        // would be a commit of its own and the preparation would take far longer.
        s.runInTransaction([&] {
            for (const EchangeContrevaleur& e : echanges()) store.insertEchangeContrevaleur(e);
        });
        return s;
    }();
    return service;
}

void BM_HistoryFromDatabase(benchmark::State& state) {
    bench::Stall stall(state);
    DatabaseService& service = historyDatabase();
    EchangeHistoriqueModel model;
    QListView& view = historyView(model);
    const EchangeLabels names = labels();
    for (auto _ : stall.loop()) {
        // The 1 matches the companyId that echanges() gives its rows. Read, conversion into model
        // rows and first paint are all inside the iteration.
        model.setRows(EchangeContrevaleurViewModel::chargerEchanges(1, service), names);
        paintNow(&view);
    }
}
BENCHMARK(BM_HistoryFromDatabase)->Unit(benchmark::kMillisecond);

void BM_HistoryFromDatabase_Raw(benchmark::State& state) {
    DatabaseService& service = historyDatabase();
    // The same read without model or view, its result dropped. The connection's handle goes along
    // with it to timeRaw.
    bench::timeRaw(state, service.database().getHandle(), [&] { EchangeContrevaleurViewModel::chargerEchanges(1, service); });
}
BENCHMARK(BM_HistoryFromDatabase_Raw)->Unit(benchmark::kMillisecond);

} // namespace

// Widgets need a QApplication; a QGuiApplication would not do for these views.
KESORU_BENCHMARK_MAIN(QApplication)
