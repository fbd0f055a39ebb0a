#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kesoru {

// One plane of a camera frame as the camera hands it over.
struct CameraPlane {
    QByteArray bytes;
    int bytesPerRow = 0;
};

// A camera frame in NV21 layout: the first plane holds the luminance rows followed by the
// interleaved V/U pairs, one pair per 2 x 2 block.
struct CameraFrame {
    int width = 0;
    int height = 0;
    QList<CameraPlane> planes;
};

enum class CameraLensDirection { front, back, external };

struct CameraDescription {
    QString name;
    CameraLensDirection lensDirection = CameraLensDirection::front;
    int sensorOrientation = 0; // degrees
};

} // namespace kesoru
