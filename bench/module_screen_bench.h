#pragma once

// Timing a module screen of the kit: its load to the painted cards, the background work left out.
#include "widgets/module_list_screen.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

namespace kesoru::bench {

// Until the load and the screen's tasks (its background synchronisation) have ended.
inline void settleScreen(KesoruScreen& s) {
    while (s.isLoaded() && (qobject_cast<ModuleListScreen*>(&s)->isLoading() || s.runningTasks() > 0))
        QApplication::processEvents();
}

// From the reload to the painted cards.
inline void timeOpened(benchmark::State& state, ModuleListScreen& s) {
    for (auto _ : state) {
        s.reload();
        while (s.isLoading()) QApplication::processEvents();
        s.view()->viewport()->repaint();
        state.PauseTiming();
        settleScreen(s); // the background synchronisation, outside the measure
        state.ResumeTiming();
    }
    state.counters["cards"] = double(s.visibleCount());
}

} // namespace kesoru::bench
