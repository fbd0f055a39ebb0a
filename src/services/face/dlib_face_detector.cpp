#include "services/face/face_detector.h"

#include <QImage>

namespace kesoru {

struct DlibFaceDetector::Impl {};

DlibFaceDetector::DlibFaceDetector(FaceDetectorOptions options) : _options(options) {}
DlibFaceDetector::~DlibFaceDetector() = default;
QList<FaceBox> DlibFaceDetector::detectInFrame(const FaceDetectorInput&) { return {}; }
QList<FaceBox> DlibFaceDetector::detectInImage(const QImage&) { return {}; }
QList<FaceBox> DlibFaceDetector::detectInFile(const QString&) { return {}; }
void DlibFaceDetector::close() {}

} // namespace kesoru
