#pragma once

#include "screens/administration/camera_stage.h"
#include "services/camera_source.h"
#include "viewmodels/face_capture.h"
#include "widgets/kesoru_screen.h"
#include "widgets/oval_face_guide.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace kesoru {

class KesoruSpinner;

struct FaceCaptureResult {
    QString path;
};

// The full-page camera that takes one portrait photo by itself once one well-placed face has held
// still; no shutter. Closes with the photo, or with nothing from its close button.
class FaceCaptureScreen : public KesoruScreen {
    Q_OBJECT
public:
    // The faces found in a frame, boxes in frame pixels; throws when the frame cannot be read.
    using Detect = std::function<QList<QRectF>(const CameraImage& frame, int rotation)>;

    explicit FaceCaptureScreen(std::unique_ptr<CameraSource> camera = CameraSource::create(), Detect detect = {},
                               QWidget* parent = nullptr);
    ~FaceCaptureScreen() override;

    // Ends when the screen closes: the photo taken, or nothing.
    QCoro::Task<std::optional<FaceCaptureResult>> result();
    // Opens it as a full page over `from`'s window and waits for it.
    static QCoro::Task<std::optional<FaceCaptureResult>> open(QWidget* from);

    face_capture::GuideState guideState() const { return _guide.state(); }
    bool isReady() const { return _ready; }
    bool isCapturing() const { return _guide.capturing(); }
    const std::optional<QString>& errorText() const { return _error; }
    QString statusText() const;
    QToolButton* closeButton() const { return _close; }
    CameraPreview* preview() const { return _stage->preview(); }
    QLabel* statusPill() const { return _status; }
    int framesAnalysed() const { return _analysed; }

    void dispose();

signals:
    void finished(const QString& path); // empty: closed without a photo

protected:
    void _charger() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _init();
    void _onFrame(const CameraImage& frame);
    void _processFrame(const CameraImage& frame);
    void _captureNow();
    void _finish(const QString& path);
    void _render();
    void _place();

    std::unique_ptr<CameraSource> _camera;
    Detect _detect;
    std::function<void()> _closeDetector;
    std::optional<CameraInfo> _chosen;
    bool _started = false;
    bool _ready = false;
    bool _done = false;
    std::optional<QString> _error;
    face_capture::Guide _guide;
    int _analysed = 0;
    std::optional<QString> _resultPath;
    std::shared_ptr<bool> _closed = std::make_shared<bool>(false);

    CameraStage* _stage = nullptr;
    QToolButton* _close = nullptr;
    QWidget* _bottom = nullptr;
    KesoruSpinner* _captureSpinner = nullptr;
    QLabel* _status = nullptr;
};

} // namespace kesoru
