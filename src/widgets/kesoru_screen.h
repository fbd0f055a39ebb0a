#pragma once

#include "theme/kesoru_theme.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QTimer;

namespace kesoru {

namespace detail {
template <class T>
struct ScreenDone {
    using type = std::function<void(T)>;
};
template <>
struct ScreenDone<void> {
    using type = std::function<void()>;
};
} // namespace detail

// Base of every screen. It owns what each screen would otherwise write again: the load on first
// show (`_charger`, again on `reload`), whether the screen is still mounted, the timers that must
// stop once it leaves the navigator, work started with `run` that reaches the screen only while
// it lives, the light or dark palette read once, and a read-only mode for users without rights.
class KesoruScreen : public QWidget {
    Q_OBJECT
public:
    explicit KesoruScreen(QWidget* parent = nullptr);
    ~KesoruScreen() override;

    // On the navigator's stack (or standing alone) and not closed: work that ends later may
    // update the screen, show a message or navigate.
    bool mounted() const;
    bool isClosed() const { return _closed; }
    // The navigator took the screen off its stack: stops its timers, for good.
    void closeScreen();

    // Runs `_charger` again (the refresh action, "Réessayer").
    void reload();
    bool isLoaded() const { return _loaded; }

    // Read once, when the screen is first shown; absent means dark. The screen is styled
    // (`_applyTheme`) at its first show, when the flag changes and when a resize crosses the
    // desktop width.
    bool isDarkMode() const { return _dark; }
    void setDarkMode(bool dark);
    // A screen with one light look whatever the preference: its first show keeps it light.
    void setAlwaysLight();
    KesoruDesktopPalette desktopPalette() const { return KesoruDesktopPalette(_dark); }
    bool isDesktopLayout() const { return isKesoruDesktopWidth(width()); }
    // The module screens' look: the dark palette only in the desktop layout (at least 900
    // pixels wide) with the dark flag; otherwise light.
    bool usesDarkPalette() const { return isDesktopLayout() && isDarkMode(); }
    KesoruDesktopPalette modulePalette() const { return KesoruDesktopPalette(usesDarkPalette()); }
    // Off: the screen draws its own page (a style sheet, a backdrop).
    void setPaintsPageBackground(bool paints) { _paintsBackground = paints; }

    // Read-only: the widgets handed to `addEditWidget` are hidden (add, save, delete …).
    bool isReadOnly() const { return _readOnly; }
    void setReadOnly(bool readOnly);
    void addEditWidget(QWidget* widget);

    // A repeating timer of the screen, started now; stopped when the screen closes.
    QTimer* addTimer(std::chrono::milliseconds interval, std::function<void()> tick);
    bool hasActiveTimer() const;

    // Tasks started with `run` and not ended yet.
    int runningTasks() const { return _running; }

    // Awaits `task`; `done` gets its result only while the screen is mounted. Any exception of the
    // task or of `done` is logged and shown in the red snack bar as `what` followed by its text;
    // the screen stays as it was, usable. `after`, when given, runs last whatever the outcome
    // (while the screen is mounted): the place to clear a busy flag. Never throws.
    template <class T, class Done>
    void run(QCoro::Task<T> task, QString what, Done done, std::function<void()> after = {}) {
        (void)_drive<T>(QPointer<KesoruScreen>(this), std::move(task), std::move(what), DoneFn<T>(std::move(done)),
                        std::move(after));
    }
    template <class T>
    void run(QCoro::Task<T> task, QString what) {
        if constexpr (std::is_void_v<T>) run(std::move(task), std::move(what), [] {});
        else run(std::move(task), std::move(what), [](T) {});
    }

    // The text shown and logged for a failure (`what` + the exception's text).
    static QString failureText(const QString& what, std::exception_ptr error);

signals:
    void themeChanged();
    void readOnlyChanged(bool readOnly);
    void runningChanged(int tasks);
    void screenClosed();

protected:
    // Loads from the stores and shows; a screen starts its own server work here with `run`.
    virtual void _charger() {}
    // Restyles the children after the palette changed.
    virtual void _applyTheme() {}
    virtual void _applyReadOnly() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <class T>
    using DoneFn = typename detail::ScreenDone<T>::type;

    template <class T>
    static QCoro::Task<void> _drive(QPointer<KesoruScreen> self, QCoro::Task<T> task, QString what, DoneFn<T> done,
                                    std::function<void()> after) {
        _taskStarted(self);
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                if (self && self->mounted()) done();
            } else {
                T value = co_await task;
                if (self && self->mounted()) done(std::move(value));
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) _taskFailed(self, what, error);
        _taskEnded(self, std::move(after));
    }
    void _restyle();
    static void _taskStarted(const QPointer<KesoruScreen>& self);
    static void _taskEnded(const QPointer<KesoruScreen>& self, std::function<void()> after);
    static void _taskFailed(const QPointer<KesoruScreen>& self, const QString& what, std::exception_ptr error);

    bool _shownOnce = false;
    bool _loaded = false;
    bool _closed = false;
    bool _dark = true;
    bool _alwaysLight = false;
    bool _styledDark = false; // the palette `_applyTheme` last styled for
    bool _readOnly = false;
    bool _paintsBackground = true;
    int _running = 0;
    QList<QPointer<QTimer>> _timers;
    QList<QPointer<QWidget>> _editWidgets;
};

} // namespace kesoru
