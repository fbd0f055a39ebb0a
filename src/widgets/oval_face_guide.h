#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace kesoru {

// The oval a face is placed in: the rest of the canvas dimmed, the outline in the caller's colour,
// thicker when highlighted.
struct OvalFaceGuidePainter {
    QColor color = Qt::white;
    bool highlighted = false;

    // The oval for a canvas: centred across, above the middle; its height follows the width
    // only, so a wide canvas may cut it.
    static QRectF ovalRect(const QSizeF& size);
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const OvalFaceGuidePainter& previous) const;
};

// The centred 3:4 area of a camera view inside `outer`.
QRectF previewArea(const QRectF& outer);

// The camera view: the latest picture filling the centred 3:4 area, the guide over that area.
// Touches go through to what lies beneath.
class CameraPreview : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreview(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    void setGuide(const OvalFaceGuidePainter& guide);
    void setGuideVisible(bool visible);
    const OvalFaceGuidePainter& guide() const { return _guide; }
    bool guideVisible() const { return _guideVisible; }
    const QImage& picture() const { return _picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _picture;
    OvalFaceGuidePainter _guide;
    bool _guideVisible = false;
};

} // namespace kesoru
