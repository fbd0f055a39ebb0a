#pragma once

#include "services/camera_source.h"

#include <QCoro/QCoroTask>

#include <QStackedWidget>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace kesoru {

class CameraPreview;
class KesoruScreen;

// The black full page the face capture and the attendance kiosk stand on: a spinner while the
// camera opens, then its error in white or the live preview under the oval guide.
class CameraStage : public QStackedWidget {
    Q_OBJECT
public:
    // Paints `screen` black and stands behind its other children; `camera` feeds the preview.
    CameraStage(CameraSource* camera, QWidget* screen);

    struct Opened {
        std::optional<CameraInfo> camera; // streaming when set
        std::optional<QString> error;     // the text to show instead
    };
    // Chooses the front camera, opens it through `screen`'s `run` and starts its stream; `then`
    // gets how it went, only while the screen is mounted (the stream is not started otherwise).
    void open(KesoruScreen& screen, std::function<void(Opened)> then);

    // The spinner until `ready`, the error over everything; the guide only over a live preview.
    void show(bool ready, const std::optional<QString>& error);
    CameraPreview* preview() const { return _preview; }

private:
    CameraSource* _camera;
    QWidget* _spinnerPage = nullptr;
    QLabel* _errorLabel = nullptr;
    CameraPreview* _preview = nullptr;
};

// A 44 px round translucent button over the camera ("✕", "⋮").
QToolButton* cameraRoundButton(const QString& text, QWidget* parent);

} // namespace kesoru
