#include "services/face/face_detector.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <QImage>
#include <QTransform>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kesoru {

namespace {

// The HOG detector's window is 80 px: smaller faces are only found on an enlarged picture.
constexpr double kDetectorWindow = 80.0;

// Building dlib's detector decodes its embedded model, which takes about a second: it is done once
// for the process, on a thread of its own started by the first instance, so that opening a screen
// does not wait for it; each instance copies it at its first detection.
std::shared_future<std::shared_ptr<const dlib::frontal_face_detector>> prototype() {
    static const auto future = std::async(std::launch::async, [] {
                                   return std::make_shared<const dlib::frontal_face_detector>(
                                       dlib::get_frontal_face_detector());
                               }).share();
    return future;
}

} // namespace

struct DlibFaceDetector::Impl {
    std::shared_future<std::shared_ptr<const dlib::frontal_face_detector>> source = prototype();
    std::optional<dlib::frontal_face_detector> detector;

    dlib::frontal_face_detector& get() {
        if (!detector) detector = *source.get();
        return *detector;
    }
};

DlibFaceDetector::DlibFaceDetector(FaceDetectorOptions options)
    : _options(options), _impl(std::make_unique<Impl>()) {}

DlibFaceDetector::~DlibFaceDetector() = default;

void DlibFaceDetector::close() { _impl.reset(); }

QList<FaceBox> DlibFaceDetector::detectInImage(const QImage& image) {
    if (!_impl) throw std::runtime_error("détecteur de visages fermé");
    if (image.isNull()) throw std::runtime_error("image vide");
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const long W = grey.width(), H = grey.height();
    dlib::array2d<unsigned char> pixels(H, W);
    for (long y = 0; y < H; ++y) {
        const uchar* row = grey.constScanLine(int(y));
        std::copy(row, row + W, &pixels[y][0]);
    }
    const double minWidth = _options.minFaceSize * double(W);
    double scale = 1.0;
    if (_options.mode == FaceDetectorMode::accurate && minWidth < kDetectorWindow) {
        dlib::pyramid_up(pixels);
        scale = 2.0;
    }
    QList<FaceBox> faces;
    for (const dlib::rectangle& r : _impl->get()(pixels)) {
        FaceBox box{double(r.left()) / scale, double(r.top()) / scale, double(r.right() + 1) / scale,
                    double(r.bottom() + 1) / scale};
        if (box.width() < minWidth) continue;
        faces.append(box);
    }
    return faces;
}

QList<FaceBox> DlibFaceDetector::detectInFrame(const FaceDetectorInput& input) {
    if (input.width <= 0 || input.height <= 0) throw std::runtime_error("taille d'image invalide");
    const qsizetype lumaSize = qsizetype(input.width) * input.height;
    if (input.bytes.size() < lumaSize) throw std::runtime_error("image de caméra tronquée");
    // The luminance rows are the grey picture; rows are taken as exactly one width long.
    QImage grey(reinterpret_cast<const uchar*>(input.bytes.constData()), input.width, input.height, input.width,
                QImage::Format_Grayscale8);
    if (input.rotation != 0) grey = grey.transformed(QTransform().rotate(input.rotation));
    return detectInImage(grey);
}

QList<FaceBox> DlibFaceDetector::detectInFile(const QString& path) {
    QImage image;
    if (!image.load(path)) throw std::runtime_error("photo illisible par le détecteur de visages");
    return detectInImage(image);
}

} // namespace kesoru
