/*
 * Shows short messages in a strip at the bottom of a window and keeps a history of them. The named
 * helpers all end in `showMessage`, which records the message, dismisses the strip showing in that
 * window and creates a new one as the window's child. A single-shot timer then calls `dismiss`.
 * Meanwhile the strip filters the window's events to follow its size and stay on top. The history
 * is shared by the whole process and guarded by one mutex, while the strips themselves are
 * widgets.
 */
#include "widgets/snack_bar.h"

#include "theme/kesoru_icons.h"
#include "theme/kesoru_mark.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <mutex>

namespace kesoru {

namespace {
constexpr int kMaxRecent = 50;
constexpr int kMaxWidth = 560;
constexpr int kBottomMargin = 24;

std::mutex& recentMutex() {
    static std::mutex m;
    return m;
}
// Hold `recentMutex` for every access to this list.
QList<SnackBar::Shown>& recentList() {
    static QList<SnackBar::Shown> list;
    return list;
}

KesoruIcon iconOf(SnackBarKind kind) {
    switch (kind) {
    case SnackBarKind::Success:
    case SnackBarKind::Brand: return KesoruIcon::Check;
    case SnackBarKind::Warning: return KesoruIcon::Warning;
    case SnackBarKind::Error: return KesoruIcon::Info;
    case SnackBarKind::Plain: return KesoruIcon::Info;
    }
    // Reached only by a value outside the enumerators, since the switch names each kind.
    return KesoruIcon::Info;
}
} // namespace

QColor SnackBar::colorOf(SnackBarKind kind) {
    switch (kind) {
    case SnackBarKind::Success: return noticeFill(StatusTone::Success);
    case SnackBarKind::Warning: return noticeFill(StatusTone::Warning);
    case SnackBarKind::Error: return noticeFill(StatusTone::Danger);
    case SnackBarKind::Plain: return noticeFill(StatusTone::Neutral);
    case SnackBarKind::Brand: return kesoruBrandGreen();
    }
    return noticeFill(StatusTone::Danger);
}

SnackBar* SnackBar::showMessage(QWidget* context, const QString& text, SnackBarKind kind, std::chrono::milliseconds duration) {
    {
        // The message is recorded before the context is tested, so one without a window still
        // enters the history. Past 50 entries the oldest goes: the 51st message pushes out the
        // first.
        std::lock_guard lock(recentMutex());
        recentList().append({text, kind, duration});
        while (recentList().size() > kMaxRecent) recentList().removeFirst();
    }
    if (!context) return nullptr;
    QWidget* window = context->window();
    // At most one strip per window is live, so the previous one is dismissed before the new one is
    // made.
    if (SnackBar* previous = current(window)) previous->dismiss();
    auto* bar = new SnackBar(window, text, kind, duration);
    bar->show();
    bar->raise();
    return bar;
}

SnackBar* SnackBar::success(QWidget* c, const QString& t, std::chrono::milliseconds d) { return showMessage(c, t, SnackBarKind::Success, d); }
SnackBar* SnackBar::brand(QWidget* c, const QString& t, std::chrono::milliseconds d) { return showMessage(c, t, SnackBarKind::Brand, d); }
SnackBar* SnackBar::warning(QWidget* c, const QString& t, std::chrono::milliseconds d) { return showMessage(c, t, SnackBarKind::Warning, d); }
SnackBar* SnackBar::error(QWidget* c, const QString& t, std::chrono::milliseconds d) { return showMessage(c, t, SnackBarKind::Error, d); }
SnackBar* SnackBar::plain(QWidget* c, const QString& t, std::chrono::milliseconds d) { return showMessage(c, t, SnackBarKind::Plain, d); }

SnackBar* SnackBar::inTone(QWidget* c, const QString& t, StatusTone tone, std::chrono::milliseconds d) {
    switch (tone) {
    case StatusTone::Success: return success(c, t, d);
    case StatusTone::Warning: return warning(c, t, d);
    case StatusTone::Danger: return error(c, t, d);
    case StatusTone::Info:
    case StatusTone::Neutral: break;
    }
    // Info and neutral tones end here, as does any value outside the enumerators.
    return plain(c, t, d);
}

SnackBar* SnackBar::current(const QWidget* window) {
    if (!window) return nullptr;
    // A dismissed strip remains a child of the window until its deferred deletion runs, so the
    // mark is tested to skip it. Only direct children count, because strips are parented to the
    // window itself.
    for (SnackBar* bar : window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (!bar->property("dismissed").toBool()) return bar;
    return nullptr;
}

// Returns a copy taken under the lock, so the caller can read it while new messages arrive.
QList<SnackBar::Shown> SnackBar::recent() {
    std::lock_guard lock(recentMutex());
    return recentList();
}

void SnackBar::clearRecent() {
    std::lock_guard lock(recentMutex());
    recentList().clear();
}

// `window` must not be null: the event filter is installed on it. `showMessage` ensures this by
// returning early without a context.
SnackBar::SnackBar(QWidget* window, QString text, SnackBarKind kind, std::chrono::milliseconds duration)
    : QWidget(window), _text(std::move(text)), _kind(kind), _duration(duration) {
    setObjectName(QStringLiteral("kesoruSnackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 18, 12);
    layout->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(kesoruIconPixmap(iconOf(kind), Qt::white, 20, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    layout->addWidget(icon, 0, Qt::AlignTop);
    _label = new QLabel(_text, this);
    // Plain text keeps a message that contains tags or angle brackets from being read as rich
    // text.
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setFont(kesoruFont(14, QFont::Medium));
    _label->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(_label, 1);

    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    _timer->start(_duration);

    window->installEventFilter(this);
    _place();
}

// Can run twice, from the timer and from a newer message, so the mark makes the second call do
// nothing. Deletion is deferred because the call may come from the strip's own timer.
void SnackBar::dismiss() {
    if (property("dismissed").toBool()) return;
    setProperty("dismissed", true);
    hide();
    deleteLater();
}

void SnackBar::_place() {
    QWidget* window = parentWidget();
    if (!window) return;
    // A window 1000 wide gives a strip of 560 at x = 220; one 400 wide gives 368 at x = 16.
    const int w = qMin(kMaxWidth, window->width() - 32);
    // The label wraps, so the height depends on the width chosen; the size hint serves when the
    // layout gives no such height.
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((window->width() - w) / 2, window->height() - h - kBottomMargin, w, h);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    // A child added later would be stacked above the strip and could cover it.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    // The shadow is drawn first, and the coloured body ends 2 pixels higher so that its lower edge
    // shows.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 10, 10);
    painter.setBrush(colorOf(_kind));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 10, 10);
}

} // namespace kesoru
