#pragma once

#include "services/auth_service.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>


#include <chrono>
#include <functional>

namespace kesoru {

// The first screen of the window ("/"): a short wait, then the login, the branch choice or the
// home screen, after refreshing the shared category and product lists when a session is open.
class CheckAuthScreen : public KesoruScreen {
    Q_OBJECT
public:
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    using Refresh = std::function<QCoro::Task<void>()>;

    // What the check depends on: the time seam of its wait, and the shared lists' refreshes
    // from the server (categories first, then products).
    struct Hooks {
        Wait wait;                  // empty: a timer
        Refresh refreshCategories;  // empty: nothing to refresh
        Refresh refreshProducts;
        // The lists' periodic refresh: started once both refreshes are over, stopped when the
        // screen goes.
        std::function<void()> startAutoSync;
        std::function<void()> stopAutoSync;
    };

    static constexpr std::chrono::milliseconds kDelay{500};

    explicit CheckAuthScreen(QWidget* parent = nullptr); // the process-wide hooks
    CheckAuthScreen(Hooks hooks, QWidget* parent = nullptr);
    ~CheckAuthScreen() override;

    // The window's shared lists install their refreshes here once they exist.
    static void setDefaultHooks(Hooks hooks);
    static Hooks defaultHooks();
    // The hooks of the window's shared category and product lists.
    static Hooks providerHooks();

private:
    enum class Check { NotLoggedIn, LoggedIn, Ready, Failed };
    // The wait, then the session read.
    static QCoro::Task<Check> _attendre(Hooks hooks, AuthService auth);
    // The shared lists' refreshes.
    static QCoro::Task<Check> _rafraichir(Hooks hooks);
    // A step's failure logged, and Failed.
    static QCoro::Task<Check> _logged(QCoro::Task<Check> step);
    void _checkAuth();
    void _go(const QString& route);

    AuthService _auth;
    Hooks _hooks;
    bool _autoSyncStarted = false;
};

} // namespace kesoru
