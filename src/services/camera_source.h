#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace kesoru {

// One analysed frame: NV21 (the Y plane, then V/U pairs per 2×2 block), rows exactly `width`
// bytes long whatever the camera's own stride.
struct CameraImage {
    int width = 0;
    int height = 0;
    QByteArray nv21;
    int bytesPerRow = 0;
    int64_t timestampUs = 0;
};

struct CameraInfo {
    QString id;
    QString name;
    bool front = false;
    int sensorOrientation = 0; // degrees
};

// The frame of any pixel layout as unpadded NV21; an unmappable frame gives none.
std::optional<CameraImage> toNv21(const QVideoFrame& frame);
std::optional<CameraImage> toNv21(const QImage& image);
// The front camera when there is one, else the first; none for an empty list.
std::optional<CameraInfo> chooseCamera(const QList<CameraInfo>& cameras);
// Where stills are written: the application's cache, never the user's pictures.
QString capturesFolder();

// A camera as the capture screen and the kiosk use it: listed, opened at the format nearest
// 640×480 without audio, a stream of frames, a preview picture, one still to a file.
class CameraSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraSource() override = default;

    virtual QList<CameraInfo> cameras() = 0;
    // Throws with the platform's text when the camera cannot be opened.
    virtual QCoro::Task<void> open(CameraInfo camera) = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    // The path of the still written under `capturesFolder()`; throws on failure.
    virtual QCoro::Task<QString> takePicture() = 0;
    virtual void release() = 0;

    // The source screens get their camera from: the platform's unless a test installed another.
    using Factory = std::function<std::unique_ptr<CameraSource>()>;
    static std::unique_ptr<CameraSource> create();
    static void setFactory(Factory factory); // empty restores the platform's

signals:
    void frameReady(const kesoru::CameraImage& frame);
    void previewReady(const QImage& picture);
};

// QtMultimedia's camera.
class QtCameraSource : public CameraSource {
    Q_OBJECT
public:
    explicit QtCameraSource(QObject* parent = nullptr);
    ~QtCameraSource() override;

    QList<CameraInfo> cameras() override;
    QCoro::Task<void> open(CameraInfo camera) override;
    void startStream() override;
    void stopStream() override;
    QCoro::Task<QString> takePicture() override;
    void release() override;

private:
    void _onFrame(const QVideoFrame& frame);

    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QCamera> _camera;
    std::unique_ptr<QImageCapture> _capture;
    std::unique_ptr<QVideoSink> _sink;
    bool _streaming = false;
};

// A camera driven by a test: its list, frames pushed by hand, a still written or refused.
class FakeCamera : public CameraSource {
    Q_OBJECT
public:
    explicit FakeCamera(QList<CameraInfo> cameras = {{QStringLiteral("fake"), QStringLiteral("Caméra"), true, 0}},
                        QObject* parent = nullptr);

    QList<CameraInfo> cameras() override;
    QCoro::Task<void> open(CameraInfo camera) override;
    void startStream() override { _streaming = true; }
    void stopStream() override { _streaming = false; }
    QCoro::Task<QString> takePicture() override;
    void release() override { _released = true; _streaming = false; }

    // Sent only while streaming, as a real stream would.
    void push(const CameraImage& frame);
    void pushPicture(const QImage& picture);

    std::optional<QString> openError;    // open() throws it
    std::optional<QString> captureError; // takePicture() throws it
    QImage still = QImage(64, 48, QImage::Format_RGB32); // what takePicture() writes
    bool streaming() const { return _streaming; }
    bool released() const { return _released; }
    std::optional<CameraInfo> opened() const { return _opened; }
    int pictures() const { return _pictures; }

private:
    QList<CameraInfo> _cameras;
    std::optional<CameraInfo> _opened;
    bool _streaming = false;
    bool _released = false;
    int _pictures = 0;
};

} // namespace kesoru

Q_DECLARE_METATYPE(kesoru::CameraImage)
