/*
 * Draws a rounded surface as a widget and turns a complete left click on it into a callback. The
 * setters store a colour and request a repaint, and paintEvent() draws from the stored fields.
 * ClickableCard remembers the press until the release, where it decides whether the action runs.
 */
#include "widgets/card_surface.h"

#include <QMouseEvent>
#include <QPainter>

namespace kesoru {

CardSurface::CardSurface(const QColor& fill, int radius, QWidget* parent, QColor border)
    : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

void CardSurface::setFill(const QColor& fill) {
    _fill = fill;
    update();
}

void CardSurface::setBorder(const QColor& border) {
    _border = border;
    update();
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid border colour, the default, means no outline.
    p.setPen(_border.isValid() ? QPen(_border, 1) : Qt::NoPen);
    p.setBrush(_fill);
    // Half a pixel in on each side, so that the one-pixel pen, centred on the path, is not cut at
    // the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

ClickableCard::ClickableCard(const QColor& fill, int radius, std::function<void()> onClick, QWidget* parent,
                             QColor border)
    : CardSurface(fill, radius, parent, border), _onClick(std::move(onClick)) {
    if (_onClick) setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mousePressEvent(QMouseEvent* e) {
    _pressed = e->button() == Qt::LeftButton;
    QWidget::mousePressEvent(e);
}

void ClickableCard::mouseReleaseEvent(QMouseEvent* e) {
    const bool inside = _pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    _pressed = false;
    // Without an action, clicked() is not emitted either.
    if (!inside || !_onClick) return;
    // A copy: the action may rebuild the screen, and this card with it.
    auto action = _onClick;
    emit clicked();
    action();
}

} // namespace kesoru
