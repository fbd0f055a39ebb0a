/*
 * Creates the main window on demand and runs the steps that come before it is shown. runStartup
 * prepares the session, tries the local database, starts the connectivity listener and awaits one
 * synchronisation check, then calls MyApp::show, which builds the window if needed. A standard
 * exception in one of the last three steps before the window is logged and the sequence goes on.
 */
#include "app/my_app.h"

#include "app/main_window.h"
#include "core/log.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/sync_engine.h"
#include "widgets/navigator.h"

#include <SQLiteCpp/Database.h>

#include <QLocale>

namespace kesoru {

MyApp::MyApp(RouteTable routes) : _routes(std::move(routes)) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Defined here because the header only declares MainWindow, and the unique_ptr needs the complete
// type to delete it.
MyApp::~MyApp() = default;

MainWindow& MyApp::build() {
    if (!_window) {
        _window = std::make_unique<MainWindow>(_routes);
        (void)_window->navigator()->pushNamed(RouteTable::kInitialRoute);
    }
    return *_window;
}

void MyApp::show() { build().show(); }

Navigator* MyApp::navigator() const { return _window ? _window->navigator() : nullptr; }

namespace {
void openProcessDatabase() {
    // Loads the SQLite library before the first real opening.
    { SQLite::Database probe(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
    (void)DatabaseService::instance().database();
}
} // namespace

bool openLocalDatabase(const std::function<void()>& open) {
    try {
        open ? open() : openProcessDatabase();
        log(QStringLiteral("✅ Base de données initialisée"));
        return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur base de données: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("❌ Erreur base de données: erreur inconnue"));
    }
    return false;
}

// The coroutine keeps app by reference while suspended, so the MyApp must outlive the returned
// task.
QCoro::Task<void> runStartup(MyApp& app, StartupOptions options) {
    // The session facade first: it hands the server clients their session.
    (void)AuthService::instance();

    // A database that does not open is the screens' to meet: start-up goes on.
    openLocalDatabase(options.openDatabase);

    try {
        SyncEngine::instance().startConnectivityListener();
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur écoute connectivité: ") + QString::fromUtf8(e.what()));
    }
    try {
        // Awaiting leaves the event loop free, but the window appears only after this check has
        // ended or failed.
        co_await SyncEngine::instance().checkConnectivityAndSync();
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur synchronisation au démarrage: ") + QString::fromUtf8(e.what()));
    }

    app.show();
}

} // namespace kesoru
