#pragma once

// Timing a module screen of the kit: its load to the painted cards, the background work left out.
#include "core/app_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "widgets/module_list_screen.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

#include <memory>

namespace kesoru::bench {

// A quiet session of company 1 and branch 3 on a fresh file in `folder`, the clock fixed, and a
// server that refuses at once so the background synchronisations end without waiting.
inline void openSchoolSession(const QString& folder) {
    setLogToConsole(false);
    Clock::setFixed(DateTime::local(2025, 3, 7, 10, 0));
    AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
    Preferences::setInstance(std::make_unique<Preferences>(folder + QStringLiteral("/preferences.json")));
    Preferences& p = Preferences::instance();
    p.setInt(session_keys::companyId, 1);
    p.setInt(session_keys::currentSuccursaleId, 3);
    p.setInt(session_keys::currentSuccursaleCompanyId, 1);
    DatabaseService::install(DatabaseService::inFolder(folder));
}

// Until the load and the screen's tasks (its background synchronisation) have ended.
inline void settleScreen(KesoruScreen& s) {
    while (s.isLoaded() && (qobject_cast<ModuleListScreen*>(&s)->isLoading() || s.runningTasks() > 0))
        QApplication::processEvents();
}

// The screen at the desktop size, shown and loaded.
template <class S>
std::unique_ptr<S> shown(std::unique_ptr<S> s) {
    s->resize(1200, 800);
    s->show();
    settleScreen(*s);
    return s;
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
