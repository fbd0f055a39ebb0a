/*
 * Paints the brand mark from fractions of its side, so that it keeps its proportions at any size.
 * The layers go from back to front: gradient tile, highlight, letter strokes, coin.
 */
#include "theme/kesoru_mark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kesoru {

QColor kesoruBrandBlue() { return QColor(0x2E, 0x8F, 0xD6); }
QColor kesoruBrandGreen() { return QColor(0x35, 0xD0, 0xA0); }
QColor kesoruBrandDarkTeal() { return QColor(0x13, 0x4E, 0x5B); }

void paintKesoruMark(QPainter& painter, const QRectF& target) {
    // The mark stays square and centred: a target of 100 by 60 gives s = 60 and a box that starts
    // 20 from the left.
    const qreal s = qMin(target.width(), target.height());
    const QRectF box(target.center().x() - s / 2, target.center().y() - s / 2, s, s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, kesoruBrandBlue());
    gradient.setColorAt(1, kesoruBrandGreen());
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, s * 0.24, s * 0.24);

    // A soft highlight on the upper half gives the tile some depth.
    QLinearGradient shine(box.topLeft(), QPointF(box.left(), box.center().y()));
    shine.setColorAt(0, QColor(255, 255, 255, 60));
    // Below the middle the gradient keeps its last colour, which is transparent, so the lower half
    // stays unchanged.
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawRoundedRect(box, s * 0.24, s * 0.24);

    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPen pen(Qt::white, s * 0.115, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(at(0.33, 0.25), at(0.33, 0.75));
    QPainterPath k;
    k.moveTo(at(0.68, 0.25));
    k.lineTo(at(0.34, 0.59));
    // This point lies on the upper stroke, which falls one unit for each unit it goes left: from
    // (0.68, 0.25), 0.21 to the left is (0.47, 0.46). The leg therefore branches off without a
    // gap.
    k.moveTo(at(0.47, 0.46));
    k.lineTo(at(0.70, 0.75));
    painter.drawPath(k);

    // The gold accent of the palette, as a coin beside the K.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE6, 0xC5, 0x83));
    painter.drawEllipse(at(0.82, 0.18), s * 0.055, s * 0.055);
    painter.restore();
}

} // namespace kesoru
