/*
 * Lists and opens cameras, turns their frames into NV21 images for analysis and writes stills to
 * the cache folder. Screens get a source from CameraSource::create(), which is the Qt camera
 * unless a factory is installed. open() wires a capture session to a sink, and _onFrame() then
 * sends out a preview for each frame and, while streaming, the converted image as well.
 * takePicture() needs an opened camera. Qt's signals become awaitable results through promises
 * that are settled once.
 */
#include "services/camera_source.h"

#include "core/clock.h"

#include <QCoro/QCoroFuture>

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QFuture>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kesoru {

namespace {

CameraSource::Factory& factory() {
    static CameraSource::Factory f;
    return f;
}

// Rounds before clamping, so 255.6 becomes 256 and then 255 instead of wrapping round to 0.
uchar clampByte(double v) { return uchar(std::clamp(std::lround(v), 0L, 255L)); }

// Copies the Y plane and the interleaved chroma plane row by row, dropping the stride's padding.
CameraImage fromSemiPlanar(const QVideoFrame& f, bool uvOrder) {
    // Clearing the lowest bit makes the size even (641 becomes 640), since each chroma pair covers
    // a 2×2 block.
    const int w = f.width() & ~1;
    const int h = f.height() & ~1;
    // One byte of Y per pixel plus half as much chroma: 640×480 takes 307200 + 153600 = 460800
    // bytes. The time stays 0 until the caller sets it.
    CameraImage out{w, h, QByteArray(w * h * 3 / 2, '\0'), w, 0};
    char* dst = out.nv21.data();
    for (int y = 0; y < h; ++y) std::copy_n(f.bits(0) + y * f.bytesPerLine(0), w, dst + y * w);
    char* chroma = dst + w * h;
    for (int y = 0; y < h / 2; ++y) {
        const uchar* row = f.bits(1) + y * f.bytesPerLine(1);
        for (int x = 0; x < w; x += 2) {
            // NV12 stores U first and NV21 stores V first. With uvOrder set, the source pair 90,
            // 160 is written as 160, 90; otherwise the order is kept.
            chroma[y * w + x] = char(row[x + (uvOrder ? 1 : 0)]);     // V
            chroma[y * w + x + 1] = char(row[x + (uvOrder ? 0 : 1)]); // U
        }
    }
    return out;
}

} // namespace

// Gives none for a null image or one less than two pixels wide or high. The timestamp stays 0;
// only the video frame overload fills it.
std::optional<CameraImage> toNv21(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // The scan lines are read as QRgb below, which requires a 32-bit layout.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width() & ~1;
    const int h = rgb.height() & ~1;
    if (w == 0 || h == 0) return std::nullopt;
    CameraImage out{w, h, QByteArray(w * h * 3 / 2, '\0'), w, 0};
    uchar* y = reinterpret_cast<uchar*>(out.nv21.data());
    uchar* chroma = y + w * h;
    for (int row = 0; row < h; ++row) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
        for (int x = 0; x < w; ++x)
            y[row * w + x] = clampByte(0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]));
    }
    // The inverse of the reader's coefficients, over each 2×2 block's mean colour.
    for (int row = 0; row < h; row += 2) {
        for (int x = 0; x < w; x += 2) {
            double r = 0, g = 0, b = 0;
            // Width and height are even, so x + 1 and row + 1 stay inside the image.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = rgb.pixel(x + dx, row + dy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            r /= 4;
            g /= 4;
            b /= 4;
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            // Rows 0, 2, 4 fill chroma rows 0, 1, 2. A pure red block has luma 76.245, so V comes
            // to about 258.4 and is clamped to 255, while U comes to 84.
            chroma[(row / 2) * w + x] = clampByte((r - luma) / 1.370705 + 128);
            chroma[(row / 2) * w + x + 1] = clampByte((b - luma) / 1.732446 + 128);
        }
    }
    return out;
}

std::optional<CameraImage> toNv21(const QVideoFrame& source) {
    // Mapping needs a non-const frame, hence the local copy of the handle.
    QVideoFrame f(source);
    if (!f.isValid() || !f.map(QVideoFrame::ReadOnly)) return std::nullopt;
    std::optional<CameraImage> out;
    const auto format = f.pixelFormat();
    if (format == QVideoFrameFormat::Format_NV21 || format == QVideoFrameFormat::Format_NV12) {
        // The planes can be read only while the frame is mapped, so they are copied out before
        // unmap().
        out = fromSemiPlanar(f, format == QVideoFrameFormat::Format_NV12);
        f.unmap();
    } else {
        // Other layouts go through QImage; toImage() maps the frame itself, so this mapping is
        // released first.
        f.unmap();
        out = toNv21(f.toImage());
    }
    // Qt gives a negative start time when the frame has none; the clock then stands in, also in
    // microseconds.
    if (out) out->timestampUs = source.startTime() >= 0 ? source.startTime() : Clock::nowMicroseconds();
    return out;
}

std::optional<CameraInfo> chooseCamera(const QList<CameraInfo>& cameras) {
    if (cameras.isEmpty()) return std::nullopt;
    for (const CameraInfo& c : cameras)
        if (c.front) return c;
    return cameras.first();
}

QString capturesFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/captures");
    // Run on each call, so the folder comes back if the cache was emptied meanwhile; an existing
    // folder is left alone.
    QDir().mkpath(folder);
    return folder;
}

namespace {
QString newCapturePath() {
    // The time in microseconds keeps successive stills from overwriting each other.
    return capturesFolder() + QStringLiteral("/visage_") + QString::number(Clock::nowMicroseconds()) +
           QStringLiteral(".jpg");
}
} // namespace

std::unique_ptr<CameraSource> CameraSource::create() {
    if (factory()) return factory()();
    return std::make_unique<QtCameraSource>();
}

void CameraSource::setFactory(Factory f) { factory() = std::move(f); }

// ---- QtMultimedia

QtCameraSource::QtCameraSource(QObject* parent) : CameraSource(parent) {}

QtCameraSource::~QtCameraSource() { release(); }

QList<CameraInfo> QtCameraSource::cameras() {
    QList<CameraInfo> out;
    // The identifier is turned into text the same way in open(), which finds the device by
    // comparing the two. The orientation is reported as 0 for each device.
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        out.push_back({QString::fromLatin1(d.id()), d.description(), d.position() == QCameraDevice::FrontFace, 0});
    return out;
}

// Closes whatever was open, looks the device up again by identifier, as it may have been unplugged
// since it was listed, then waits until the camera is active, fails or stays silent for 8 seconds.
QCoro::Task<void> QtCameraSource::open(CameraInfo description) {
    release();
    QCameraDevice device;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (QString::fromLatin1(d.id()) == description.id) device = d;
    if (device.isNull()) throw std::runtime_error("caméra introuvable");
    _camera = std::make_unique<QCamera>(device);
    // The format nearest 640×480 by pixel count: enough for a face, light to analyse.
    const QList<QCameraFormat> formats = device.videoFormats();
    if (!formats.isEmpty()) {
        // Only the pixel count matters: 320×240 is 230400 away and 1280×720 is 614400 away, so the
        // smaller one wins. On a tie the first listed is kept.
        const auto distance = [](const QCameraFormat& f) {
            return std::abs(f.resolution().width() * f.resolution().height() - 640 * 480);
        };
        _camera->setCameraFormat(*std::min_element(formats.begin(), formats.end(), [&](const auto& a, const auto& b) {
            return distance(a) < distance(b);
        }));
    }
    _session = std::make_unique<QMediaCaptureSession>();
    _sink = std::make_unique<QVideoSink>();
    _capture = std::make_unique<QImageCapture>();
    _session->setCamera(_camera.get());
    _session->setVideoSink(_sink.get());
    _session->setImageCapture(_capture.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &QtCameraSource::_onFrame);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QCamera* camera = _camera.get();
    // The active signal, an error and the timer can each call settle(). The shared flag lets only
    // the first one finish the promise, so the timer firing after a successful start changes
    // nothing.
    const auto settled = std::make_shared<bool>(false);
    const auto settle = [promise, settled](std::optional<QString> error) {
        if (*settled) return;
        *settled = true;
        if (error) promise->setException(std::make_exception_ptr(std::runtime_error(error->toStdString())));
        promise->finish();
    };
    connect(camera, &QCamera::activeChanged, this, [settle](bool active) {
        if (active) settle(std::nullopt);
    });
    connect(camera, &QCamera::errorOccurred, this, [settle](QCamera::Error, const QString& text) { settle(text); });
    QTimer::singleShot(8000, this, [settle] { settle(QStringLiteral("la caméra ne répond pas")); });
    camera->start();
    // Covers a camera already active when start() returns; if the signal has settled the wait,
    // this does nothing.
    if (camera->isActive()) settle(std::nullopt);
    QFuture<void> started = promise->future();
    // Rethrows the error stored by settle(), which is how the caller learns of a failed start.
    co_await started;
}

void QtCameraSource::startStream() { _streaming = true; }

void QtCameraSource::stopStream() { _streaming = false; }

void QtCameraSource::_onFrame(const QVideoFrame& frame) {
    emit previewReady(frame.toImage());
    // The preview goes out regardless; the costlier NV21 conversion is done only while streaming,
    // and a frame that cannot be converted is skipped.
    if (!_streaming) return;
    if (std::optional<CameraImage> f = toNv21(frame)) emit frameReady(*f);
}

QCoro::Task<QString> QtCameraSource::takePicture() {
    if (!_capture || !_capture->isReadyForCapture()) throw std::runtime_error("caméra non prête");
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    const auto settled = std::make_shared<bool>(false);
    const int id = _capture->captureToFile(newCapturePath());
    connect(_capture.get(), &QImageCapture::imageSaved, this, [promise, settled, id](int done, const QString& path) {
        // These handlers stay connected after their picture is done, so each one answers only to
        // its own capture id and only once.
        if (done != id || *settled) return;
        *settled = true;
        promise->addResult(path);
        promise->finish();
    });
    connect(_capture.get(), &QImageCapture::errorOccurred, this,
            [promise, settled, id](int failed, QImageCapture::Error, const QString& text) {
                if (failed != id || *settled) return;
                *settled = true;
                promise->setException(std::make_exception_ptr(std::runtime_error(text.toStdString())));
                promise->finish();
            });
    QFuture<QString> saved = promise->future();
    co_return co_await saved;
}

// The session holds plain pointers to the camera and the sink, so it is destroyed before them.
// With nothing open each step does nothing, so repeated calls are fine.
void QtCameraSource::release() {
    _streaming = false;
    if (_camera) _camera->stop();
    _capture.reset();
    _session.reset();
    _sink.reset();
    _camera.reset();
}

// ---- Fake

FakeCamera::FakeCamera(QList<CameraInfo> cameras, QObject* parent) : CameraSource(parent), _cameras(std::move(cameras)) {
    // A QImage made from a size has uninitialised pixels; filling it gives tests a defined
    // picture.
    still.fill(Qt::gray);
}

QList<CameraInfo> FakeCamera::cameras() { return _cameras; }

QCoro::Task<void> FakeCamera::open(CameraInfo camera) {
    if (openError) throw std::runtime_error(openError->toStdString());
    _opened = camera;
    co_return;
}

QCoro::Task<QString> FakeCamera::takePicture() {
    // Counted before the error check, so refused captures are included in pictures().
    ++_pictures;
    if (captureError) throw std::runtime_error(captureError->toStdString());
    const QString path = newCapturePath();
    if (!still.save(path, "JPG")) throw std::runtime_error("écriture impossible");
    co_return path;
}

void FakeCamera::push(const CameraImage& frame) {
    if (_streaming) emit frameReady(frame);
}

void FakeCamera::pushPicture(const QImage& picture) { emit previewReady(picture); }

} // namespace kesoru
