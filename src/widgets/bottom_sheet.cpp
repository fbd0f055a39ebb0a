/*
 * Shows a panel over its host window and hands back one integer answer. The sheet widget covers
 * the whole host and paints the dim, while its child panel holds the title row and the body that
 * callers fill. open() registers, places and shows the sheet; finish() takes it off the list,
 * completes the shared answer, emits the signal and schedules the deletion. A sheet therefore
 * serves once, and code waiting in answer() is resumed through the DialogAnswer rather than
 * through the widget.
 */
#include "widgets/bottom_sheet.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>

namespace kesoru {

namespace {
// Guarded pointers in order of opening, which is the order openSheets() returns.
QList<QPointer<BottomSheet>>& sheets() {
    static QList<QPointer<BottomSheet>> list;
    return list;
}
} // namespace

// The parent is the window of `context`, not `context` itself, so the dim covers the whole window.
// With no context there is no host, and _place() does nothing.
BottomSheet::BottomSheet(QWidget* context, qreal heightFraction)
    : QWidget(context ? context->window() : nullptr), _fraction(heightFraction), _answer(std::make_shared<DialogAnswer<int>>()) {
    setObjectName(QStringLiteral("bottomSheet"));
    // Keeps clicks on the sheet from travelling on to the page below it.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setFont(kesoruFont(14));
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panelLayout = new QVBoxLayout(_panel);
    _panelLayout->setContentsMargins(20, 10, 20, 18);
    _panelLayout->setSpacing(10);
    auto* grip = new QWidget(_panel);
    grip->setFixedSize(40, 4);
    grip->setObjectName(QStringLiteral("bottomSheetGrip"));
    _panelLayout->addWidget(grip, 0, Qt::AlignHCenter);
    _titleRow = new QWidget(_panel);
    auto* row = new QHBoxLayout(_titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    _title = new QLabel(_titleRow);
    _title->setObjectName(QStringLiteral("bottomSheetTitle"));
    _title->setFont(kesoruFont(16, QFont::Bold));
    row->addWidget(_title, 1);
    _close = new QToolButton(_titleRow);
    _close->setObjectName(QStringLiteral("bottomSheetClose"));
    _close->setText(QStringLiteral("✕"));
    _close->setToolTip(QStringLiteral("Fermer"));
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QToolButton::clicked, this, &BottomSheet::dismiss);
    _close->hide();
    row->addWidget(_close);
    _titleRow->hide();
    _panelLayout->addWidget(_titleRow);
    _body = new QVBoxLayout;
    _body->setSpacing(10);
    _panelLayout->addLayout(_body, 1);
    // The host is watched for resizes and the panel for content changes; eventFilter() places the
    // sheet again on either.
    if (parentWidget()) parentWidget()->installEventFilter(this);
    _panel->installEventFilter(this);
    // In the look of the screen it opens over, unless its owner says otherwise.
    setDark(usesDarkPaletteAt(context));
    // Hidden explicitly: a child that is not would appear by itself when its window is first
    // shown.
    hide();
}

// Styles the panel, title and close button, so the constructor calls it only after building them.
void BottomSheet::setDark(bool dark) {
    _dark = dark;
    const KesoruDesktopPalette pal(dark);
    const QColor surface = dark ? pal.panel() : QColor(Qt::white);
    applySurfacePalette(_panel, dark);
    // Set on the sheet, not the panel, so a screen styling the panel's contents keeps its surface.
    setStyleSheet(QStringLiteral("#bottomSheetPanel { background: %1; border-top-left-radius: 16px;"
                                         " border-top-right-radius: 16px; }"
                                         " #bottomSheetGrip { background: %2; border-radius: 2px; }")
                              .arg(styleColor(surface), styleColor(sheetGrip(dark))) +
                  (dark ? darkSurfaceViews(QStringLiteral("#bottomSheetPanel")) : QString()));
    _title->setStyleSheet(styles::textColor(pageText(dark)));
    _close->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-size: 18px; padding: 4px; }")
                              .arg(styleColor(secondaryText(dark))));
}

// A sheet destroyed while open, for instance along with its window, still ends the wait with -1.
BottomSheet::~BottomSheet() {
    _answer->complete(-1);
    sheets().removeAll(QPointer<BottomSheet>(this));
}

void BottomSheet::setTitle(const QString& title, bool closeButton) {
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    _close->setVisible(closeButton);
    _titleRow->setVisible(!title.isEmpty() || closeButton);
}

QString BottomSheet::title() const { return _title->text(); }

// A second call does nothing, which keeps the sheet from being listed twice. It takes the focus so
// that Escape reaches keyPressEvent().
void BottomSheet::open() {
    if (_open) return;
    _open = true;
    sheets().append(this);
    _place();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

// Does nothing on a sheet that is not open. The flag falls first, so a waiter or slot that calls
// dismiss() in turn stops at the guard and the first answer stands. deleteLater() keeps the sheet
// alive while the slots of finished() run.
void BottomSheet::finish(int answer) {
    if (!_open) return;
    _open = false;
    sheets().removeAll(QPointer<BottomSheet>(this));
    hide();
    _answer->complete(answer);
    emit finished(answer);
    deleteLater();
}

// No member is read once the wait has begun, so the sheet may go while the caller is still
// suspended.
QCoro::Task<int> BottomSheet::answer() {
    QCoro::Task<int> answering = DialogAnswer<int>::wait(_answer);
    co_return co_await answering;
}

QList<BottomSheet*> BottomSheet::openSheets() {
    QList<BottomSheet*> open;
    for (const QPointer<BottomSheet>& s : sheets())
        if (s && s->isOpen()) open << s.data();
    return open;
}

// In a host 1000 wide and 800 high, content asking for 1000 is cut to 720 (90 %) and starts at y =
// 80; the panel is 720 wide at x = 140. A fraction of 0.5 gives 400 whatever the content, and one
// above 1 is held to the host's height.
void BottomSheet::_place() {
    QWidget* host = parentWidget();
    if (!host) return;
    setGeometry(host->rect());
    const int h = host->height();
    int panelHeight = _fraction > 0 ? int(h * _fraction) : qMin(_panel->sizeHint().height(), int(h * 0.9));
    panelHeight = qMin(panelHeight, h);
    // Wide windows keep the sheet to a readable width, centred.
    const int width = qMin(host->width(), 720);
    _panel->setGeometry((host->width() - width) / 2, h - panelHeight, width, panelHeight);
}

// A layout request matters only when the height follows the content (no fraction). The events are
// only observed and go on to their widget.
bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (_open && ((watched == parentWidget() && event->type() == QEvent::Resize) ||
                  (watched == _panel && event->type() == QEvent::LayoutRequest && _fraction <= 0)))
        _place();
    return QWidget::eventFilter(watched, event);
}

// The panel's geometry and the event position are both in the sheet's coordinates. A press on the
// panel that nothing there consumed also arrives here, and must not close the sheet.
void BottomSheet::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Alpha 110 of 255 lets the page show through. The panel is a child, drawn after this, so it is
// not dimmed.
void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(15, 23, 42, 110));
}

} // namespace kesoru
