/*
 * Draws a check box as its text followed by a rounded track and knob, while QCheckBox keeps the
 * state and the toggling. trackRect() places the track from the text's width, and sizeHint() uses
 * the same measures, so the two have to change together.
 */
#include "widgets/kesoru_switch.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/kesoru_screen.h"

#include <QPainter>

#include <algorithm>

namespace kesoru {

namespace {
constexpr int kTrackW = 40;
constexpr int kTrackH = 22;
constexpr int kGap = 12;
} // namespace

KesoruSwitch::KesoruSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(kesoruFont(14, QFont::Medium));
}

bool KesoruSwitch::dark() const { return usesDarkPaletteAt(this); }

QSize KesoruSwitch::sizeHint() const {
    const QFontMetrics fm(font());
    // The spare 4 pixels on the right and 8 in height leave room for the focus ring, drawn 2
    // pixels outside the track.
    return {fm.horizontalAdvance(text()) + kGap + kTrackW + 4, std::max(fm.height(), kTrackH) + 8};
}

QRect KesoruSwitch::trackRect() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + kGap, (height() - kTrackH) / 2, kTrackW, kTrackH};
}

bool KesoruSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void KesoruSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = this->dark();
    const KesoruDesktopPalette pal(dark);
    const QRect track = trackRect();
    p.setPen(isEnabled() ? pageText(dark) : pal.mutedText());
    p.drawText(QRect(0, 0, track.left() - kGap + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    const bool on = isChecked();
    QColor fill = on ? toneColors(StatusTone::Info, dark).solid : switchTrackOff(dark);
    if (!isEnabled()) fill.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);
    const int knob = kTrackH - 6;
    // QRect::right() is left + width - 1, hence 2 here and 3 on the other side: with the track at
    // 0, the 16-pixel knob starts at 21 when on and 3 when off, 3 pixels from the end either way.
    const int x = on ? track.right() - 2 - knob : track.left() + 3;
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(pal.accent(), 1.5));
        p.drawRoundedRect(QRectF(track).adjusted(-2, -2, 2, 2), kTrackH / 2.0 + 2, kTrackH / 2.0 + 2);
    }
}

} // namespace kesoru
