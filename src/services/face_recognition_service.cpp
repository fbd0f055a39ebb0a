#include "services/face_recognition_service.h"

namespace kesoru {

const QString FaceRecognitionService::kModelAsset = QStringLiteral("assets/models/mobilefacenet.tflite");

struct FaceRecognitionService::RosterCache {};

FaceRecognitionService::FaceRecognitionService()
    : FaceRecognitionService(std::make_unique<DlibFaceDetector>()) {}
FaceRecognitionService::FaceRecognitionService(std::unique_ptr<FaceDetector> detector)
    : _detector(std::move(detector)) {}
FaceRecognitionService::~FaceRecognitionService() = default;

QCoro::Task<FaceScanResult> FaceRecognitionService::recognizeFromCameraImage(CameraFrame, CameraDescription,
                                                                             QList<Employe>) {
    co_return FaceScanResult{};
}
QCoro::Task<std::optional<Embedding>> FaceRecognitionService::extractEmbeddingFromFile(QString) {
    co_return std::nullopt;
}
std::optional<FaceMatch> FaceRecognitionService::matchEmbedding(const Embedding&, const QList<Employe>&) {
    return std::nullopt;
}
double FaceRecognitionService::cosineSimilarity(const Embedding&, const Embedding&) { return 0; }
void FaceRecognitionService::dispose() {}
bool FaceRecognitionService::modelLoadFailed() { return false; }
bool FaceRecognitionService::modelLoaded() { return false; }
QString FaceRecognitionService::embeddingToJson(const Embedding&) { return {}; }
std::optional<Embedding> FaceRecognitionService::parseEmbedding(const QString&) { return std::nullopt; }
void FaceRecognitionService::setModelPath(const QString&) {}
QString FaceRecognitionService::modelPath() { return {}; }
void FaceRecognitionService::setModelLoader(ModelLoader) {}
void FaceRecognitionService::resetProcessState() {}
QCoro::Task<void> FaceRecognitionService::ensureModelLoaded() { co_return; }
QCoro::Task<std::optional<Embedding>> FaceRecognitionService::runInterpreter(QImage) { co_return std::nullopt; }
QImage FaceRecognitionService::cropToFace(const QImage& picture, const FaceBox&) { return picture; }
QImage FaceRecognitionService::convertNv21ToImage(const CameraFrame&) { return {}; }
std::optional<FaceDetectorInput> FaceRecognitionService::inputImageFromCameraImage(const CameraFrame&,
                                                                                   const CameraDescription&) {
    return std::nullopt;
}
std::optional<QString> FaceRecognitionService::checkFaceQuality(const QImage&, const FaceBox&) { return std::nullopt; }

} // namespace kesoru
