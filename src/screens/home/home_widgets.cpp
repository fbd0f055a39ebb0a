/*
 * Supplies the painted pieces of the home screen: backdrop, buttons, navigation entries, brand
 * mark and the containers that place content. The painted classes that follow the look keep only a
 * dark flag and build a palette from it at each paint, so they hold no reference to the caller's
 * palette. Buttons leave out their icon while busy and take their hover state from the shared
 * button base. Positions are mostly fixed pixel offsets, so sizes set in constructors and
 * rectangles used in painting must change together.
 */
#include "screens/home/home_widgets.h"

#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kesoru::home {

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(pixelSize, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
    return l;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(size, size);
    // The pixmap is drawn once, for the pixel ratio the label has at this moment.
    l->setPixmap(materialIconPixmap(icon, color, size, l->devicePixelRatioF()));
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

// The widget takes ownership of the effect and can hold only one, so a second call replaces the
// earlier shadow.
void softShadow(QWidget* w, const QColor& color, int blur, int dy) {
    auto* effect = new QGraphicsDropShadowEffect(w);
    effect->setBlurRadius(blur);
    effect->setOffset(0, dy);
    effect->setColor(color);
    w->setGraphicsEffect(effect);
}

// ---- backdrop ---------------------------------------------------------------------------

Backdrop::Backdrop(const KesoruDesktopPalette& palette, bool mobile, QWidget* parent)
    : QWidget(parent), _dark(palette.dark()), _mobile(mobile) {}

void Backdrop::paintEvent(QPaintEvent*) {
    const KesoruDesktopPalette palette(_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor top = palette.pageBackground();
    // The page shades gently downwards: towards a lighter tone in the dark look, a slightly darker
    // one in the light look.
    const QColor bottom = _dark ? top.lighter(118) : top.darker(104);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect(), g);
    // Centres follow the window size while radii stay fixed. In a 1000 by 800 window this one sits
    // at (920, 48) with radius 260, so it runs off the top and right edges.
    _glowCircle(p, QPointF(width() * 0.92, height() * 0.06), 260);
    if (_mobile) _glowCircle(p, QPointF(width() * 0.05, height() * 0.62), 200);
}

// The accent fades to zero alpha exactly at the ellipse's radius, so the circle shows no hard rim.
// The painter keeps the pen and brush set here.
void Backdrop::_glowCircle(QPainter& p, const QPointF& centre, qreal radius) const {
    QColor accent = KesoruDesktopPalette(_dark).accent();
    QRadialGradient g(centre, radius);
    accent.setAlphaF(_dark ? 0.16 : 0.12);
    g.setColorAt(0, accent);
    accent.setAlphaF(0);
    g.setColorAt(1, accent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// ---- buttons ----------------------------------------------------------------------------

IconButton::IconButton(QString icon, const QString& tip, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent)
    : BusyButton(parent), _icon(std::move(icon)), _shape(shape), _dark(palette.dark()) {
    setFixedSize(42, 42);
    setToolTip(tip);
    // The button shows no text, so the tip also serves as its name for assistive tools.
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setSpinnerColors(palette.strongAccent());
}

void IconButton::paintEvent(QPaintEvent*) {
    const KesoruDesktopPalette palette(_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette.border(), 1));
    // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it crisp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_shape == Shape::Square) {
        p.setBrush(palette.accentTint(isHovered() ? 0.18 : 0.12));
        p.drawRoundedRect(r, 12, 12);
    } else {
        p.setBrush(isHovered() ? palette.accentTint(0.2) : palette.card());
        p.drawEllipse(r);
    }
    // 11 + 20 + 11 fills the 42 pixels set in the constructor, which centres the icon.
    if (!isBusy()) paintMaterialIcon(p, QRectF(11, 11, 20, 20), _icon, palette.strongAccent());
}

LabelledAction::LabelledAction(QString icon, const QString& label, const KesoruDesktopPalette& palette, QWidget* parent)
    : BusyButton(parent), _icon(std::move(icon)), _dark(palette.dark()) {
    setText(label);
    setFont(kesoruFont(11, QFont::Medium));
    // The font must already be set, as the width is measured with it. An advance of 30 gives 40,
    // raised to 54; 60 gives 70; 90 gives 100, cut to 84, and the label is then elided when
    // painted.
    setFixedSize(std::clamp(fontMetrics().horizontalAdvance(label) + 10, 54, 84), 50);
    setCursor(Qt::PointingHandCursor);
    setSpinnerColors(palette.strongAccent());
}

// Also the rectangle the icon is painted in, so both share one place: at width 54 it starts at x =
// 16 and ends at y = 26, above the text that begins at 30.
QRect LabelledAction::spinnerRect() const { return QRect((width() - 22) / 2, 4, 22, 22); }

void LabelledAction::paintEvent(QPaintEvent*) {
    const KesoruDesktopPalette palette(_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accentTint(0.12));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    if (!isBusy()) paintMaterialIcon(p, spinnerRect(), _icon, palette.strongAccent());
    p.setPen(palette.mutedText());
    p.setFont(font());
    const QRect textRect(0, 30, width(), 16);
    p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

// An entry without a route stands for the page already shown. That one flag decides its weight,
// cursor, highlight and its refusal of clicks.
NavEntry::NavEntry(const NavItem& item, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent)
    : BusyButton(parent), _icon(item.icon), _active(!item.route), _shape(shape), _dark(palette.dark()) {
    setText(item.label);
    setToolTip(item.label);
    if (shape == Shape::Rail) {
        setFixedHeight(44);
        setFont(kesoruFont(14, _active ? QFont::DemiBold : QFont::Medium));
    } else {
        setMinimumSize(48, 56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFont(kesoruFont(11, _active ? QFont::DemiBold : QFont::Medium));
    }
    setCursor(_active ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// Sized by the rail or the bar, never by the label: the bar's entries share its width equally.
QSize NavEntry::sizeHint() const { return _shape == Shape::Rail ? QSize(120, 44) : QSize(48, 56); }
// Equal to the hint, so a long label cannot force an entry wider; painting elides it instead.
QSize NavEntry::minimumSizeHint() const { return sizeHint(); }

// The base handler is what would emit the click, so the active entry skips it and only lifts the
// pressed state left by the mouse press.
void NavEntry::mouseReleaseEvent(QMouseEvent* e) {
    if (_active) {
        setDown(false);
        return;
    }
    BusyButton::mouseReleaseEvent(e);
}

void NavEntry::paintEvent(QPaintEvent*) {
    const KesoruDesktopPalette palette(_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = _active ? palette.strongAccent() : palette.text();
    if (_active || isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accentTint(_active ? 0.18 : 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    }
    p.setFont(font());
    if (_shape == Shape::Rail) {
        paintMaterialIcon(p, QRectF(14, (height() - 20) / 2.0, 20, 20), _icon, _active ? fg : palette.mutedText());
        // Text starts after the icon and stops 10 pixels before the right edge: a 220-pixel rail
        // leaves 164, from 46 to 210.
        const QRect textRect(46, 0, width() - 56, height());
        p.setPen(fg);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    } else {
        paintMaterialIcon(p, QRectF((width() - 22) / 2.0, 10, 22, 22), _icon, _active ? fg : palette.mutedText());
        // Offsets count from the top: the icon ends at 32 and the label spans 36 to 54, which fits
        // the minimum height of 56.
        const QRect textRect(4, 36, width() - 8, 18);
        p.setPen(_active ? fg : palette.mutedText());
        p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
}

// ---- marks and bodies -------------------------------------------------------------------

TriangleMark::TriangleMark(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

void TriangleMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // In the 28-pixel square the apex is (14, 3) and the base runs from (2, 24) to (26, 24).
    path.moveTo(width() / 2.0, 3);
    path.lineTo(width() - 2, height() - 4);
    path.lineTo(2, height() - 4);
    path.closeSubpath();
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, kesoruBrandBlue());
    g.setColorAt(1, kesoruBrandGreen());
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

// The floating bar is placed by hand, pinned to the bottom with the same margin on three sides,
// and raised so that siblings do not cover it. With no bar set, only the base handling runs.
void MobileBody::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (floating) {
        floating->setGeometry(kBarMargin, height() - kBarMargin - kBarHeight, width() - 2 * kBarMargin, kBarHeight);
        floating->raise();
    }
}

CentredColumn::CentredColumn(QWidget* content, int maxWidth, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The side stretches have factor 0 and the content 1, so the content takes the whole width
    // until it reaches its maximum. Only then do the sides share the rest: with a maximum of 1200
    // in 1400 pixels, each gets 100.
    row->addStretch(0);
    content->setMaximumWidth(maxWidth);
    row->addWidget(content, 1);
    row->addStretch(0);
}

} // namespace kesoru::home
