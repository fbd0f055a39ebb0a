#pragma once

// Timings of a module list screen: opened to its painted cards, and one search keystroke.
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

// Until the screen's load and its background tasks ended.
inline void settle(KesoruScreen& s) {
    while (s.isLoaded() && (qobject_cast<ModuleListScreen*>(&s)->isLoading() || s.runningTasks() > 0))
        QApplication::processEvents();
}

// The screen at the desktop size, shown and loaded.
template <class S>
std::unique_ptr<S> shown(std::unique_ptr<S> s) {
    s->resize(1200, 800);
    s->show();
    settle(*s);
    return s;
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
