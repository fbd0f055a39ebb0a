/*
 * Runs a stack of three pages for a camera: a spinner, an error text and the live preview. open()
 * picks a camera, awaits its opening through the screen's `run`, starts the stream and reports to
 * a callback, while show() picks the page. open() does not call show(), so its caller has to pass
 * the outcome on.
 */
#include "screens/administration/camera_stage.h"

#include "theme/kesoru_spinner.h"
#include "viewmodels/face_capture.h"
#include "widgets/kesoru_screen.h"
#include "widgets/oval_face_guide.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

CameraStage::CameraStage(CameraSource* camera, QWidget* screen) : QStackedWidget(screen), _camera(camera) {
    screen->setAutoFillBackground(true);
    QPalette pal = screen->palette();
    pal.setColor(QPalette::Window, Qt::black);
    screen->setPalette(pal);

    _spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(_spinnerPage);
    spinnerLayout->addWidget(new KesoruSpinner(Qt::white, 40, _spinnerPage), 0, Qt::AlignCenter);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("cameraError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setContentsMargins(24, 24, 24, 24);
    _errorLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    _preview = new CameraPreview(this);
    // A QStackedWidget shows the first page it is given, so the spinner stands there before show()
    // is ever called.
    addWidget(_spinnerPage);
    addWidget(_errorLabel);
    addWidget(_preview);
    connect(camera, &CameraSource::previewReady, _preview, &CameraPreview::setPicture);
}

namespace {
// Turns an exception of the awaited task into a returned text, so the callback in open() gets
// success and failure alike as a value; nullopt means opened.
QCoro::Task<std::optional<QString>> opening(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return face_capture::kErreurCamera + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}
} // namespace

void CameraStage::open(KesoruScreen& screen, std::function<void(Opened)> then) {
    Opened out;
    std::optional<CameraInfo> chosen;
    try {
        chosen = chooseCamera(_camera->cameras());
        if (!chosen) out.error = face_capture::kAucuneCamera;
    } catch (const std::exception& e) {
        out.error = face_capture::kErreurCamera + QString::fromUtf8(e.what());
    }
    // Finding no camera and an exception both leave `chosen` empty, so one test covers them. Here
    // `then` runs before open() returns.
    if (!chosen) {
        then(out);
        return;
    }
    // The camera is the screen's: the stream starts only while the screen stands.
    screen.run(opening(_camera->open(*chosen)), QString(), [this, chosen, then](std::optional<QString> error) {
        Opened opened;
        opened.error = error;
        if (!error) {
            try {
                _camera->startStream();
                // Set after startStream(), so an exception there leaves `camera` empty and fills
                // `error` instead.
                opened.camera = chosen;
            } catch (const std::exception& e) {
                opened.error = face_capture::kErreurCamera + QString::fromUtf8(e.what());
            }
        }
        then(opened);
    });
}

void CameraStage::show(bool ready, const std::optional<QString>& error) {
    // An error wins over `ready`, and it hides the guide too.
    if (error) {
        _errorLabel->setText(*error);
        setCurrentWidget(_errorLabel);
    } else {
        setCurrentWidget(ready ? static_cast<QWidget*>(_preview) : _spinnerPage);
    }
    _preview->setGuideVisible(ready && !error);
}

QToolButton* cameraRoundButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setFixedSize(44, 44);
    // The radius of 22 is half the side of 44, which makes the square a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); color: white; border: none;"
                                         " border-radius: 22px; font-size: 20px; }"
                                         " QToolButton::menu-indicator { image: none; }"));
    return button;
}

} // namespace kesoru
