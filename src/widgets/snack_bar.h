#pragma once

#include "core/status_tone.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace kesoru {

enum class SnackBarKind { Success, Warning, Error, Plain, Brand }; // green, orange, red, slate, the brand's green

// The one message strip of the application, shown at the bottom of the window for a while.
// It belongs to the window, not to the screen that asked for it, so a message shown just
// before a screen is replaced stays visible on the next one. A new message replaces the one
// showing.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    struct Shown {
        QString text;
        SnackBarKind kind;
        std::chrono::milliseconds duration;
    };

    // Shows the message in the window of `context`; returns the strip (gone after `duration`).
    static SnackBar* showMessage(QWidget* context, const QString& text, SnackBarKind kind,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    static SnackBar* success(QWidget* context, const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    static SnackBar* warning(QWidget* context, const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    static SnackBar* error(QWidget* context, const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    // A view model's notice in its tone: success green, warning orange, danger red, any other plain.
    static SnackBar* inTone(QWidget* context, const QString& text, StatusTone tone,
                            std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    // Done, in the application's brand green (the school screens' confirmations).
    static SnackBar* brand(QWidget* context, const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    // A neutral message, for screens whose confirmations carry no colour of their own.
    static SnackBar* plain(QWidget* context, const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));

    // The strip showing in that window now, or null.
    static SnackBar* current(const QWidget* window);
    // The latest messages of the process, oldest first (a short history for tests and support).
    static QList<Shown> recent();
    static void clearRecent();

    static QColor colorOf(SnackBarKind kind);

    QString text() const { return _text; }
    SnackBarKind kind() const { return _kind; }
    std::chrono::milliseconds duration() const { return _duration; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBar(QWidget* window, QString text, SnackBarKind kind, std::chrono::milliseconds duration);
    void _place();

    QString _text;
    SnackBarKind _kind;
    std::chrono::milliseconds _duration;
    QLabel* _label = nullptr;
    QTimer* _timer = nullptr;
};

} // namespace kesoru
