#pragma once

// Timings of a module list screen: opened to its painted cards, and one search keystroke.
#include "bench_support.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "widgets/module_list_screen.h"

#include <QApplication>
#include <QListView>

#include <SQLiteCpp/SQLiteCpp.h>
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

// The same quiet session signed in as the administrator of branch 3, of sector `secteurId` when
// given.
inline void openAdminSession(const QString& folder, int secteurId = 0) {
    setLogToConsole(false);
    Clock::setFixed(DateTime::local(2025, 3, 7, 10, 0));
    AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
    Preferences::setInstance(std::make_unique<Preferences>(folder + QStringLiteral("/preferences.json")));
    Preferences& p = Preferences::instance();
    signInAdmin();
    p.setInt(session_keys::currentSuccursaleId, 3);
    p.setInt(session_keys::currentSuccursaleCompanyId, 1);
    if (secteurId) p.setInt(session_keys::currentSecteurId, secteurId);
    DatabaseService::install(DatabaseService::inFolder(folder));
}

inline void openHospitalSession(const QString& folder) { openAdminSession(folder, 13); }

// The active year 1 with `classes` classes of branch 3 and `fees` fees of it, every fourth in dollars;
// fee i is named "Frais " + (firstFeeNumber + i - 1).
inline void fillSchoolYear(SQLite::Database& db, int classes, int fees, int firstFeeNumber) {
    db.exec("INSERT INTO school_years (id, sync_id, libelle, is_active, company_id, is_synced) VALUES (1, '1', '2024-2025', 1, 1, 1)");
    SQLite::Statement c(db, "INSERT INTO school_classes (id, sync_id, nom, school_year_id, succursale_id, company_id, "
                            "is_synced) VALUES (?, ?, ?, 1, 3, 1, 1)");
    for (int i = 1; i <= classes; ++i) {
        c.bind(1, i);
        c.bind(2, std::to_string(100 + i));
        c.bind(3, "Classe " + std::to_string(i));
        c.exec();
        c.reset();
    }
    SQLite::Statement f(db, "INSERT INTO school_fees (id, sync_id, nom, type, devise, montant, school_year_id, company_id, "
                            "is_synced) VALUES (?, ?, ?, 'minerval', ?, ?, 1, 1, 1)");
    for (int i = 1; i <= fees; ++i) {
        f.bind(1, i);
        f.bind(2, std::to_string(700 + i));
        f.bind(3, "Frais " + std::to_string(firstFeeNumber + i - 1));
        f.bind(4, i % 4 == 0 ? "USD" : "CDF");
        f.bind(5, i % 4 == 0 ? 100.0 : 50000.0 + i);
        f.exec();
        f.reset();
    }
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
    Stall stall(state);
    for (auto _ : stall.loop()) {
        s.reload();
        while (s.isLoading()) QApplication::processEvents();
        s.view()->viewport()->repaint();
        stall.pause();
        settle(s);
        stall.resume();
    }
    state.counters["cards"] = double(s.visibleCount());
}

// The raw anchor of timeOpened: the statements the screen's load ran, stepped bare.
inline void timeOpenedRaw(benchmark::State& state, ModuleListScreen& s) {
    timeRaw(state, [&] {
        s.reload();
        while (s.isLoading()) QApplication::processEvents();
    });
    settle(s);
}

// One typed character more or less, to the painted cards.
inline void timeKeystroke(benchmark::State& state, ModuleListScreen& s, const char* typed) {
    const QString full = QString::fromLatin1(typed);
    int i = 0;
    int64_t shown = 0;
    Stall stall(state);
    for (auto _ : stall.loop()) {
        s.setSearchText(full.left(1 + (i++ % full.size())));
        s.view()->viewport()->repaint();
        shown += s.visibleCount();
    }
    s.setSearchText(QString());
    state.counters["cards"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}

} // namespace kesoru::bench
