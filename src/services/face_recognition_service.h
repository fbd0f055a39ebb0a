#pragma once

#include "models/employe.h"
#include "services/face/camera_frame.h"
#include "services/face/face_detector.h"
#include "services/face/face_embedding_model.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

enum class FaceScanOutcome { noFace, unrecognized, matched };

struct FaceMatch {
    Employe employe;
    double similarity = 0;
};

struct FaceScanResult {
    FaceScanOutcome outcome = FaceScanOutcome::noFace;
    std::optional<FaceMatch> match; // only with matched
};

using Embedding = std::vector<double>;

// Face embeddings on the device and their comparison. The model, its load and the queue of model
// runs are shared by every instance for the life of the process; each instance owns its detector.
class FaceRecognitionService {
public:
    static constexpr double kMatchThreshold = 0.28;
    static constexpr int kInputSize = 112;
    static const QString kModelAsset; // "assets/models/mobilefacenet.tflite"

    FaceRecognitionService(); // dlib detector, accurate mode, minimum face size 0.15
    explicit FaceRecognitionService(std::unique_ptr<FaceDetector> detector);
    ~FaceRecognitionService();
    FaceRecognitionService(const FaceRecognitionService&) = delete;
    FaceRecognitionService& operator=(const FaceRecognitionService&) = delete;

    // The instance may be destroyed while a call runs: the call then ends without touching it.
    // Never fails: every failure is noFace.
    QCoro::Task<FaceScanResult> recognizeFromCameraImage(CameraFrame frame, CameraDescription camera,
                                                         QList<Employe> roster);
    // The embedding of the one face on the photo, or nothing with lastError() telling why (no reason
    // when the model is missing: see modelLoadFailed). A failure of the detector is thrown.
    QCoro::Task<std::optional<Embedding>> extractEmbeddingFromFile(QString path);

    std::optional<FaceMatch> matchEmbedding(const Embedding& live, const QList<Employe>& roster);
    static double cosineSimilarity(const Embedding& a, const Embedding& b);

    void dispose();

    static bool modelLoadFailed();
    static bool modelLoaded();
    const std::optional<QString>& lastError() const { return _lastError; }

    // The stored form of an embedding (column face_embedding): a JSON array of reals that read
    // back as the same values. parseEmbedding gives nothing for anything else.
    static QString embeddingToJson(const Embedding& embedding);
    static std::optional<Embedding> parseEmbedding(const QString& text);

    // Process-wide seams. The model file is looked for beside the application unless set.
    using ModelLoader = std::function<std::unique_ptr<FaceEmbeddingModel>(const QByteArray& bytes)>;
    static void setModelPath(const QString& path);
    static QString modelPath();
    static void setModelLoader(ModelLoader loader); // default: TfliteFaceModel::fromBytes
    // Waits for queued model runs, then forgets the model, the failure and the loader.
    static void resetProcessState();

    // Building blocks, public for the capture screen and tests.
    static QCoro::Task<void> ensureModelLoaded();
    static QCoro::Task<std::optional<Embedding>> runInterpreter(QImage picture);
    static QImage cropToFace(const QImage& picture, const FaceBox& box);
    static QImage convertNv21ToImage(const CameraFrame& frame); // throws on a frame without planes
    static std::optional<FaceDetectorInput> inputImageFromCameraImage(const CameraFrame& frame,
                                                                      const CameraDescription& camera);
    static std::optional<QString> checkFaceQuality(const QImage& picture, const FaceBox& box);

private:
    struct RosterCache;

    std::unique_ptr<FaceDetector> _detector;
    std::optional<QString> _lastError;
    std::unique_ptr<RosterCache> _rosterCache;
    std::shared_ptr<bool> _alive; // false once destroyed: a call still running then stops
};

} // namespace kesoru
