#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QImage;

namespace kesoru {

// A face's bounding box in pixel coordinates of the image given to the detector.
struct FaceBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const FaceBox&) const = default;
};

enum class FaceDetectorMode { accurate, fast };

struct FaceDetectorOptions {
    FaceDetectorMode mode = FaceDetectorMode::accurate;
    double minFaceSize = 0.15; // faces narrower than this share of the image width are not reported
};

// A raw NV21 frame for the detector: only the luminance rows are looked at.
struct FaceDetectorInput {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    int rotation = 0; // 0, 90, 180 or 270 degrees clockwise that make the picture upright
    int bytesPerRow = 0;
};

// Finds faces. Implementations throw on unreadable input; the caller decides what a failure means.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;

    virtual QList<FaceBox> detectInFrame(const FaceDetectorInput& input) = 0;
    virtual QList<FaceBox> detectInImage(const QImage& image) = 0;
    virtual QList<FaceBox> detectInFile(const QString& path) = 0;
    virtual void close() = 0;
};

// dlib's HOG frontal face detector on the grey picture.
class DlibFaceDetector : public FaceDetector {
public:
    explicit DlibFaceDetector(FaceDetectorOptions options = {});
    ~DlibFaceDetector() override;

    QList<FaceBox> detectInFrame(const FaceDetectorInput& input) override;
    QList<FaceBox> detectInImage(const QImage& image) override;
    QList<FaceBox> detectInFile(const QString& path) override;
    void close() override;

    const FaceDetectorOptions& options() const { return _options; }

private:
    struct Impl;
    FaceDetectorOptions _options;
    std::unique_ptr<Impl> _impl;
};

} // namespace kesoru
