// The module list screen with 10,000 cards on an offscreen window: rows in to the first paint,
// one search keystroke (filter and repaint), painting one viewport; and a record form of 15
// fields opening. Targets: 150 ms, 20 ms, 16 ms and 50 ms.
#include "bench_support.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesoru;

namespace {

// Times a list screen of 10,000 generated rows as it takes its rows, filters on typed text, paints
// after a scroll and opens a form over itself. rows() makes the data and card() turns a row into
// what is drawn. The benchmarks share the one screen of shownScreen(), so those that type in its
// search field clear it at the end; otherwise the next would start on a filtered list.
constexpr int kRows = 10000;

struct Row {
    int64_t id;
    QString client;
    QString statut;
    double montant;
    bool synced;
};

std::vector<Row> rows() {
    static const char* const names[] = {"Mama Nzeba", "Boulangerie Gombe", "Crème Brûlée", "Pharmacie Limete", "Kin Import"};
    static const char* const statuts[] = {"en_cours", "livree", "annulee"};
    std::vector<Row> out;
    out.reserve(kRows);
    // The number after the name makes each client distinct: row 7 is "Crème Brûlée 7", "livree",
    // 259.0. Rows whose i is a multiple of 7 are unsynced, and their cards show as pending.
    for (int i = 0; i < kRows; ++i)
        out.push_back({i, QString::fromUtf8(names[i % 5]) + QLatin1Char(' ') + QString::number(i),
                       QString::fromUtf8(statuts[i % 3]), double((i * 37) % 90000), i % 7 != 0});
    return out;
}

CardView card(const Row& r) {
    CardView c;
    c.title = QStringLiteral("CMD-") + QString::number(r.id);
    c.subtitle = r.client;
    // "livree" takes the success tone; the other two statuses share the info tone.
    c.badges = {{r.statut, r.statut == QLatin1String("livree") ? StatusTone::Success : StatusTone::Info}};
    c.lines = {QStringLiteral("2 × Farine, 1 × Sucre fin")};
    c.amount = QString::number(r.montant) + QStringLiteral(" FC");
    c.avatar = r.client.left(2);
    c.pendingSync = !r.synced;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}};
    return c;
}

using Screen = ModuleList<Row>;

Screen& shownScreen() {
    // The lambda runs once, as the initialiser of the static. The formatter and the filter are set
    // before the rows arrive, and the events are drained after show() and again after setRows(),
    // so no start-up work is left for the first benchmark.
    static Screen& screen = bench::keep([] {
        auto s = std::make_unique<Screen>(ModuleListScreen::Options{.title = QStringLiteral("Commandes"), .period = true,
                                                                    .addLabel = QStringLiteral("Nouvelle commande")});
        s->setFormatter(card);
        s->addFilter(QStringLiteral("livree"), QStringLiteral("Livrées"),
                     [](const Row& r) { return r.statut == QLatin1String("livree"); });
        s->resize(1100, 800);
        s->show();
        QApplication::processEvents();
        s->setRows(rows());
        QApplication::processEvents();
        return s;
    }());
    return screen;
}

// repaint() paints before it returns, where update() would only queue a paint that could fall
// outside the measure. The events that the change posted are then handled within the same
// iteration.
void paintNow(Screen& s) {
    s.view()->viewport()->repaint();
    QApplication::processEvents();
}

void BM_LoadToFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    Screen& s = shownScreen();
    // Made once before the loop, so generating the rows is not part of the time.
    const std::vector<Row> data = rows();
    for (auto _ : stall.loop()) {
        s.setRows(data);
        paintNow(s);
    }
}
BENCHMARK(BM_LoadToFirstPaint)->Unit(benchmark::kMillisecond);

// One more character each time, then back: "m", "ma", … "mama 12".
void BM_SearchKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    Screen& s = shownScreen();
    const QString typed = QStringLiteral("mama 12");
    int n = 0;
    for (auto _ : stall.loop()) {
        // The text has 7 characters, so n % 8 gives lengths 0 to 7: the first step is empty, the
        // eighth is the whole "mama 12" and the ninth is empty again.
        s.searchField()->setText(typed.left(n++ % (typed.size() + 1)));
        paintNow(s);
        benchmark::DoNotOptimize(s.visibleCount());
    }
    s.searchField()->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The worst keystroke: every row matches again after a search that kept few.
void BM_SearchClearing(benchmark::State& state) {
    bench::Stall stall(state);
    Screen& s = shownScreen();
    bool narrow = false;
    for (auto _ : stall.loop()) {
        // Iterations alternate between the empty text and "9999", the id of the last row, so the
        // reported time averages the widening and the narrowing.
        s.searchField()->setText(narrow ? QStringLiteral("9999") : QString());
        narrow = !narrow;
        paintNow(s);
    }
    s.searchField()->clear();
}
BENCHMARK(BM_SearchClearing)->Unit(benchmark::kMillisecond);

void BM_PaintViewport(benchmark::State& state) {
    bench::Stall stall(state);
    Screen& s = shownScreen();
    // Steps of 997 wrap at the scroll bar's maximum: with 5000 the positions run 0, 997, up to
    // 4985, then 982. The lower bound of 1 avoids a modulo by zero when there is nothing to
    // scroll.
    int step = 0;
    for (auto _ : stall.loop()) {
        // A different stretch of cards each time, as scrolling shows them.
        s.view()->verticalScrollBar()->setValue((step++ * 997) % std::max(1, s.view()->verticalScrollBar()->maximum()));
        s.view()->viewport()->repaint();
    }
}
BENCHMARK(BM_PaintViewport)->Unit(benchmark::kMillisecond);

void BM_FormOf15FieldsOpens(benchmark::State& state) {
    bench::Stall stall(state);
    Screen& s = shownScreen();
    std::vector<RecordField> fields;
    // Ten kinds spread over 15 fields by i % 10, so the first five, Text to Date, appear twice.
    // Each field receives the same two choices, whatever its kind.
    const RecordField::Kind kinds[] = {RecordField::Kind::Text, RecordField::Kind::Money, RecordField::Kind::Quantity,
                                       RecordField::Kind::Integer, RecordField::Kind::Date, RecordField::Kind::Time,
                                       RecordField::Kind::Choice, RecordField::Kind::MultiLine, RecordField::Kind::Toggle,
                                       RecordField::Kind::ClientSearch};
    for (int i = 0; i < 15; ++i)
        fields.push_back({QStringLiteral("f") + QString::number(i), QStringLiteral("Champ ") + QString::number(i), kinds[i % 10],
                          i % 2 == 0, {}, {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}}});
    for (auto _ : stall.loop()) {
        RecordFormSheet* form = RecordFormSheet::open(&s, {.title = QStringLiteral("Formulaire")}, fields, Json::object(), {});
        // Forces the first paint inside the measure; opening alone could leave it queued.
        form->container()->repaint();
        stall.pause();
        form->close();
        QApplication::processEvents();
        // processEvents() called outside a running event loop does not deliver deferred deletions.
        // They are sent here, with the timing paused, so that closed forms do not pile up on the
        // screen from one iteration to the next.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stall.resume();
    }
}
BENCHMARK(BM_FormOf15FieldsOpens)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
