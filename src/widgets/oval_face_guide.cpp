/*
 * Draws a camera picture with an oval guide over it. CameraPreview's setters store what they are
 * given and request a repaint when needed; paintEvent then works out the whole geometry from the
 * current widget size, so a resize needs no extra state.
 */
#include "widgets/oval_face_guide.h"

#include <QPainter>
#include <QPainterPath>

namespace kesoru {

QRectF OvalFaceGuidePainter::ovalRect(const QSizeF& size) {
    // A 300 by 400 canvas gives an oval 204 wide and 265.2 high, centred at (150, 173.9).
    const qreal w = 0.68 * size.width();
    const qreal h = 1.3 * w;
    const QPointF centre(size.width() / 2, size.height() / 2.3);
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void OvalFaceGuidePainter::paint(QPainter& p, const QSizeF& size) const {
    // Restored at the end, so the pen, brush and antialiasing set here do not leak into the
    // caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF oval = ovalRect(size);
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), size));
    QPainterPath hole;
    hole.addEllipse(oval);
    // Subtracting the ellipse leaves the inside of the oval undimmed.
    p.fillPath(outside.subtracted(hole), QColor(0, 0, 0, int(0.45 * 255)));
    p.setPen(QPen(color, highlighted ? 5 : 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(oval);
    p.restore();
}

bool OvalFaceGuidePainter::shouldRepaint(const OvalFaceGuidePainter& previous) const {
    return color != previous.color || highlighted != previous.highlighted;
}

QRectF previewArea(const QRectF& outer) {
    qreal w = outer.width();
    qreal h = w * 4 / 3;
    // Full width is tried first. A 400 by 400 outer rectangle would need a height of 533, so the
    // height becomes 400 and the width 300.
    if (h > outer.height()) {
        h = outer.height();
        w = h * 3 / 4;
    }
    return QRectF(outer.center().x() - w / 2, outer.center().y() - h / 2, w, h);
}

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("cameraPreview"));
}

void CameraPreview::setPicture(const QImage& picture) {
    _picture = picture;
    update();
}

void CameraPreview::setGuide(const OvalFaceGuidePainter& guide) {
    // Compared before the assignment overwrites the old guide; an equal guide costs no repaint.
    const bool changed = guide.shouldRepaint(_guide);
    _guide = guide;
    if (changed) update();
}

void CameraPreview::setGuideVisible(bool visible) {
    if (visible == _guideVisible) return;
    _guideVisible = visible;
    update();
}

void CameraPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = previewArea(rect());
    if (!_picture.isNull()) {
        // Cropped to fill the area, as a camera view is, never stretched.
        const QSizeF scaled = QSizeF(_picture.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        // Half the overflow on each side, converted back to picture pixels. For a 300 by 400 area,
        // a 1600 by 900 picture scales to 711 by 400, so the source starts at x = 462.5 and is 675
        // wide, at full height.
        const QRectF source((scaled.width() - area.width()) / 2 * _picture.width() / scaled.width(),
                            (scaled.height() - area.height()) / 2 * _picture.height() / scaled.height(),
                            area.width() * _picture.width() / scaled.width(),
                            area.height() * _picture.height() / scaled.height());
        p.drawImage(area, _picture, source);
    }
    if (_guideVisible) {
        p.translate(area.topLeft());
        // Set after the translate because the clip is in the guide's coordinates, which start at
        // the area's corner.
        p.setClipRect(QRectF(QPointF(0, 0), area.size()));
        _guide.paint(p, area.size());
    }
}

} // namespace kesoru
