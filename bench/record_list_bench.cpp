// The shared record rows (model and delegate, as the patient picker draws them) with 10,000 rows in
// a list on an offscreen window: setting the rows, and one keystroke of a search (filter, layout and
// the repaint of what is on screen). Target: under 50 ms a keystroke.
#include "bench_support.h"
#include "widgets/record_list.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

constexpr int kRows = 10000;

std::vector<Json> rows() {
    static const char* const names[] = {"Mama Nzeba", "Boulangerie Gombe", "Crème Brûlée", "Pharmacie Limete", "Kin Import"};
    std::vector<Json> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        out.push_back(Json{{"id", i},
                           {"nom", std::string(names[i % 5]) + " " + std::to_string(i)},
                           {"telephone", "08" + std::to_string(10000000 + i * 7)},
                           {"dette", (i * 37) % 90000}});
    return out;
}

RecordLine line(const Json& row) {
    return {QString::fromStdString(row["nom"].get<std::string>()), QString::fromStdString(row["telephone"].get<std::string>()),
            QString::number(row["dette"].get<int>()) + QStringLiteral(" FC")};
}

// A list view over the rows, its search typed into the model's filter.
struct RecordList {
    RecordList() : model(line) {
        view.setModel(&model);
        view.setItemDelegate(new RecordDelegate(RecordDelegate::Style::Cards, &view));
        view.setUniformItemSizes(true);
        QObject::connect(&search, &QLineEdit::textChanged, &model, &RecordListModel::setFilter);
    }
    void setRows(std::vector<Json> data) { model.setRows(std::move(data)); }
    QLineEdit* searchField() { return &search; }
    int visibleCount() const { return model.rowCount(); }

    RecordListModel model;
    QListView view;
    QLineEdit search;
};

RecordList& shownList() {
    static RecordList& list = bench::keep([] {
        auto l = std::make_unique<RecordList>();
        l->view.resize(900, 800);
        l->view.show();
        l->setRows(rows());
        QApplication::processEvents();
        return l;
    }());
    return list;
}

// Draws what the view shows now, as the next frame would.
void paintNow(RecordList& list) {
    list.view.viewport()->repaint();
    QApplication::processEvents();
}

void BM_SetRows(benchmark::State& state) {
    bench::Stall stall(state);
    RecordList& list = shownList();
    const std::vector<Json> data = rows();
    for (auto _ : stall.loop()) {
        list.setRows(data);
        paintNow(list);
    }
}
BENCHMARK(BM_SetRows)->Unit(benchmark::kMillisecond);

// One more character each time, then back: "m", "ma", "mam", "mama", "mama 1" … each a keystroke.
void BM_KeystrokeFilter(benchmark::State& state) {
    bench::Stall stall(state);
    RecordList& list = shownList();
    const QString typed = QStringLiteral("mama 12");
    int n = 0;
    for (auto _ : stall.loop()) {
        const int len = n++ % (typed.size() + 1);
        list.searchField()->setText(typed.left(len));
        paintNow(list);
        benchmark::DoNotOptimize(list.visibleCount());
    }
    list.searchField()->clear();
}
BENCHMARK(BM_KeystrokeFilter)->Unit(benchmark::kMillisecond);

// The worst keystroke: every row matches again after a search that kept few.
void BM_KeystrokeClearing(benchmark::State& state) {
    bench::Stall stall(state);
    RecordList& list = shownList();
    bool narrow = false;
    for (auto _ : stall.loop()) {
        list.searchField()->setText(narrow ? QStringLiteral("9999") : QString());
        narrow = !narrow;
        paintNow(list);
    }
    list.searchField()->clear();
}
BENCHMARK(BM_KeystrokeClearing)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
