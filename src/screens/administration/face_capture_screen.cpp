/*
 * Takes one portrait photo without a shutter: camera frames go through a face detector, the boxes
 * found go to a guide, and the guide's verdict triggers the picture. The first load opens the
 * camera stage; after that the guide's state decides what the pill, the oval and the spinner show.
 * The screen ends once, through _finish() or the destructor, and both emit the signal that
 * result() waits on, while open() reads the value popped from the navigator instead. Callbacks
 * that may come late share a flag that outlives the screen and tells them it is gone.
 */
#include "screens/administration/face_capture_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/face/face_detector.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_tokens.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroSignal>

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// Right angles pass through and anything else counts as upright: 270 stays 270, while 45, -90 and
// 360 all give 0.
int rotationOf(int degrees) { return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0; }

} // namespace

// A detector given by the caller is used as it is, and _closeDetector then stays empty, so
// dispose() does not close it.
FaceCaptureScreen::FaceCaptureScreen(std::unique_ptr<CameraSource> camera, Detect detect, QWidget* parent)
    : KesoruScreen(parent), _camera(std::move(camera)), _detect(std::move(detect)) {
    setObjectName(QStringLiteral("FaceCaptureScreen"));
    setPaintsPageBackground(false);
    if (!_detect) {
        // The fast detector on the frame's luminance, as delivered: boxes in frame pixels.
        auto detector = std::make_shared<DlibFaceDetector>(FaceDetectorOptions{FaceDetectorMode::fast, 0.15});
        // Both functions share ownership of the detector, so it still exists for _detect after
        // dispose() has closed it through this one.
        _closeDetector = [detector] { detector->close(); };
        _detect = [detector](const CameraImage& frame, int rotation) {
            const QList<FaceBox> boxes =
                detector->detectInFrame({frame.nv21, frame.width, frame.height, rotation, frame.bytesPerRow});
            QList<QRectF> out;
            for (const FaceBox& b : boxes) out << QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
            return out;
        };
    }

    _stage = new CameraStage(_camera.get(), this);

    _close = cameraRoundButton(QStringLiteral("✕"), this);
    _close->setObjectName(QStringLiteral("closeButton"));
    connect(_close, &QToolButton::clicked, this, [this] { _finish(QString()); });

    _bottom = new QWidget(this);
    auto* column = new QVBoxLayout(_bottom);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _captureSpinner = new KesoruSpinner(Qt::white, 28, _bottom);
    column->addWidget(_captureSpinner, 0, Qt::AlignHCenter);
    _status = new QLabel(_bottom);
    _status->setObjectName(QStringLiteral("captureStatus"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    column->addWidget(_status);

    connect(_camera.get(), &CameraSource::frameReady, this, &FaceCaptureScreen::_onFrame);
    connect(this, &KesoruScreen::screenClosed, this, [this] { dispose(); });
    _render();
}

// A screen destroyed before it gave an answer ends as closed without a photo. The shared flag is
// raised first, so a camera start or a picture that completes later leaves the destroyed members
// alone.
FaceCaptureScreen::~FaceCaptureScreen() {
    *_closed = true;
    dispose();
    if (!_done) {
        _done = true;
        emit finished(QString());
    }
}

QString FaceCaptureScreen::statusText() const {
    return _guide.capturing() ? face_capture::kCaptureEnCours : face_capture::statusText(_guide.state());
}

void FaceCaptureScreen::_charger() {
    // The exchange yields the old value: false on the first load, which goes on, and true on later
    // ones, which stop here, so the camera is opened once.
    if (std::exchange(_started, true)) return;
    // The start runs on its own; it checks on every resumption that the screen still stands.
    _init();
}

void FaceCaptureScreen::_init() {
    // The callback keeps its own pointer to the flag and can test it without reading a member of a
    // screen that may be gone.
    const std::shared_ptr<bool> closed = _closed;
    _stage->open(*this, [this, closed](CameraStage::Opened opened) {
        if (*closed) return;
        _chosen = opened.camera;
        _ready = opened.camera.has_value();
        _error = opened.error;
        _render();
    });
}

// An accepted frame is paired with analysisEnded(). The work sits in its own method so that its
// early return and the exceptions it catches still come back here to close the pair.
void FaceCaptureScreen::_onFrame(const CameraImage& frame) {
    if (_done || !_guide.accepts(Clock::monotonicMicroseconds())) return;
    _processFrame(frame);
    _guide.analysisEnded();
}

void FaceCaptureScreen::_processFrame(const CameraImage& frame) {
    ++_analysed;
    try {
        if (frame.nv21.isEmpty() || !_detect) return;
        const QList<QRectF> faces = _detect(frame, rotationOf(_chosen ? _chosen->sensorOrientation : 0));
        const face_capture::Guide::Step step =
            _guide.analysed(std::vector<QRectF>(faces.begin(), faces.end()), frame.width, frame.height,
                            Clock::monotonicMicroseconds());
        // The capture starts from inside the analysis of the frame that satisfied the guide, so no
        // later frame is needed to launch it.
        if (step.capture) _captureNow();
        if (step.stateChanged) _render();
    } catch (const std::exception& e) {
        // A frame the detector cannot read is lost; the next one is analysed as usual.
        log(QStringLiteral("[capture] frame ignorée : ") + QString::fromUtf8(e.what()));
    }
}

namespace {
// Outcome of one picture: a path when it was taken, otherwise the reason in error.
struct Prise {
    std::optional<QString> path;
    QString error;
};
// Turns an exception thrown while the picture is taken into a plain value, so the callback in
// _captureNow() handles success and failure in one place. The task is taken by value and so lives
// as long as this coroutine.
QCoro::Task<Prise> prendre(QCoro::Task<QString> taking) {
    Prise p;
    try {
        p.path = co_await taking;
    } catch (const std::exception& e) {
        p.error = QString::fromUtf8(e.what());
    }
    co_return p;
}
} // namespace

void FaceCaptureScreen::_captureNow() {
    if (!_ready || !_guide.beginCapture()) return;
    const std::shared_ptr<bool> closed = _closed;
    _render();
    // Shared by the two ways a picture can fail: takePicture() throwing at once, caught below, or
    // its task failing later, reported through Prise. The guide is told before the redraw, which
    // reads its state.
    const auto failed = [this](const QString& why) {
        _guide.captureFailed();
        _error = face_capture::kErreurCapture + why;
        _render();
    };
    try {
        _camera->stopStream();
        run(prendre(_camera->takePicture()), QString(), [this, closed, failed](const Prise& p) {
            // Tested before any member is used. If the screen still stands but was closed
            // meanwhile, _finish() drops the photo because _done is already set.
            if (*closed) return;
            if (p.path) _finish(*p.path);
            else failed(p.error);
        });
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
}

// Single way out for the photo and the close button; the first call wins. The path is stored
// before the signal, so result() finds it even when asked afterwards.
void FaceCaptureScreen::_finish(const QString& path) {
    if (_done) return;
    _done = true;
    if (!path.isEmpty()) _resultPath = path;
    dispose();
    emit finished(path);
    // Pops only while this page is on top; otherwise the navigator would remove another page. No
    // photo pops an invalid value, which open() reads as nothing.
    if (Navigator* nav = Navigator::of(this); nav && nav->currentPage() == this) nav->pop(path.isEmpty() ? QVariant() : QVariant(path));
}

QCoro::Task<std::optional<FaceCaptureResult>> FaceCaptureScreen::result() {
    // Once done, the signal will not come again and waiting for it would not end, so a late caller
    // gets the stored path.
    if (!_done) {
        const auto path = co_await qCoro(this, &FaceCaptureScreen::finished);
        if (path.isEmpty()) co_return std::nullopt;
        co_return FaceCaptureResult{path};
    }
    if (_resultPath) co_return FaceCaptureResult{*_resultPath};
    co_return std::nullopt;
}

QCoro::Task<std::optional<FaceCaptureResult>> FaceCaptureScreen::open(QWidget* from) {
    Navigator* nav = Navigator::of(from);
    if (!nav) co_return std::nullopt;
    auto* screen = new FaceCaptureScreen();
    QCoro::Task<QVariant> pushed = nav->push(screen, QStringLiteral("face_capture"));
    const QVariant popped = co_await pushed;
    if (!popped.isValid() || popped.toString().isEmpty()) co_return std::nullopt;
    co_return FaceCaptureResult{popped.toString()};
}

void FaceCaptureScreen::dispose() {
    if (_camera) _camera->release();
    // The exchange empties the function before calling it, so the close button, the screen closing
    // and the destructor can all come through here and the detector is closed once.
    if (_closeDetector) std::exchange(_closeDetector, {})();
}

void FaceCaptureScreen::_render() {
    const bool good = _guide.state() == face_capture::GuideState::good;
    _stage->show(_ready, _error);
    preview()->setGuide({good ? toneSolid(StatusTone::Success) : QColor(Qt::white), good});
    _bottom->setVisible(!_error);
    _captureSpinner->setVisible(_guide.capturing());
    _status->setText(statusText());
    const QColor pill = good ? toneSolid(StatusTone::Success) : QColor(Qt::white);
    _status->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,230); color: %4; border-radius: 22px;"
                                          " padding: 12px 20px; font-size: 15pt; font-weight: bold; }")
                               .arg(pill.red())
                               .arg(pill.green())
                               .arg(pill.blue())
                               .arg(good ? QStringLiteral("white") : QStringLiteral("rgba(0,0,0,222)")));
    // The new text can change the pill's height, so the layout is computed again after it is set.
    _place();
}

void FaceCaptureScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _place();
}

void FaceCaptureScreen::_place() {
    _stage->setGeometry(rect());
    _close->move(12, 12);
    _close->raise();
    const int h = _bottom->sizeHint().height();
    // Anchored to the bottom: in a 400 by 800 screen with h = 50 the block starts at y = 690, 352
    // wide, leaving 60 below and 24 on each side. Under 48 wide the width stops at 0.
    _bottom->setGeometry(24, height() - 60 - h, std::max(0, width() - 48), h);
    _bottom->raise();
}

} // namespace kesoru
