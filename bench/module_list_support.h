#pragma once

// Timings of a module list screen: opened to its painted cards, and one search keystroke.
#include "widgets/module_list_screen.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

namespace kesoru::bench {

// Until the screen's load and its background tasks ended.
inline void settle(KesoruScreen& s) {
    while (s.isLoaded() && (qobject_cast<ModuleListScreen*>(&s)->isLoading() || s.runningTasks() > 0))
        QApplication::processEvents();
}

// From the reload to the painted cards; the background synchronisation is left out.
inline void timeOpened(benchmark::State& state, ModuleListScreen& s) {
    for (auto _ : state) {
        s.reload();
        while (s.isLoading()) QApplication::processEvents();
        s.view()->viewport()->repaint();
        state.PauseTiming();
        settle(s);
        state.ResumeTiming();
    }
    state.counters["cards"] = double(s.visibleCount());
}

// One typed character more or less, to the painted cards.
inline void timeKeystroke(benchmark::State& state, ModuleListScreen& s, const char* typed) {
    const QString full = QString::fromLatin1(typed);
    int i = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        s.setSearchText(full.left(1 + (i++ % full.size())));
        s.view()->viewport()->repaint();
        shown += s.visibleCount();
    }
    s.setSearchText(QString());
    state.counters["cards"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}

} // namespace kesoru::bench
