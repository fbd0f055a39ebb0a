/*
 * Turns a camera frame or a photo into a face embedding and compares embeddings with those stored
 * in a roster. Both paths load the model on first use, need exactly one detected face, crop it
 * with a margin and queue the crop for the model. The camera path then goes on to cosine matching,
 * while the photo path checks the picture's borders first and returns the embedding. Model loading
 * and inference run on one worker thread and come back as futures; the rest runs in the calling
 * coroutine. Model state is process-wide, so a failed load is not retried until resetProcessState.
 */
#include "services/face_recognition_service.h"

#include "core/json.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace kesoru {

const QString FaceRecognitionService::kModelAsset = QStringLiteral("assets/models/mobilefacenet.tflite");

namespace {

// Reasons for refusing a photo, which extractEmbeddingFromFile leaves in _lastError; kBorderText
// comes to it through checkFaceQuality.
const QString kNoFaceText = QStringLiteral("Aucun visage détecté sur la photo, réessayez.");
const QString kManyFacesText =
    QStringLiteral("Plusieurs visages détectés - la photo doit contenir une seule personne.");
const QString kUnreadableText = QStringLiteral("Impossible de lire la photo, réessayez.");
const QString kBadFormatText = QStringLiteral("Format de photo invalide, réessayez.");
const QString kBorderText = QStringLiteral("Visage trop proche du bord de la photo : centrez votre visage, "
                                           "éloignez-vous un peu de la caméra, puis reprenez la photo.");

// A null model means the load failed, and error then says why. ensureModelLoaded decides on the
// pointer alone.
struct LoadResult {
    std::shared_ptr<FaceEmbeddingModel> model;
    QString error;
};

struct RunResult {
    std::optional<Embedding> embedding;
    QString error; // set when the run failed
};

// Shared by every instance for the life of the process. The model is read by the worker thread,
// so it is guarded; the rest is touched from the user-interface thread only.
struct ProcessState {
    std::mutex mutex;
    std::shared_ptr<FaceEmbeddingModel> model;
    // Once set, ensureModelLoaded returns at once, so a missing file is not read again for every
    // frame.
    bool failed = false;
    // Holds a load from its start until one waiter has collected the outcome, so that callers
    // arriving meanwhile await the same future instead of starting a second load.
    std::optional<QFuture<LoadResult>> loading;
    int generation = 0; // a reset makes a load still running count for nothing
    QString path;
    FaceRecognitionService::ModelLoader loader;
    QThreadPool* worker = nullptr;

    // Hands out a copy of the pointer: the lock is held only for the copy, and the model stays
    // alive for the caller even if the state drops it.
    std::shared_ptr<FaceEmbeddingModel> currentModel() {
        std::lock_guard guard(mutex);
        return model;
    }
};

ProcessState& state() {
    static ProcessState* s = [] {
        auto* created = new ProcessState; // never destroyed: a run may still end while the process exits
        created->worker = new QThreadPool;
        // One thread, first in first out: model runs happen one at a time, in the order asked.
        created->worker->setMaxThreadCount(1);
        // A negative timeout keeps the worker thread from expiring between runs.
        created->worker->setExpiryTimeout(-1);
        return created;
    }();
    return *s;
}

// Queues work on the single worker thread and returns a future for its result. The work must catch
// its own exceptions, since nothing here forwards one to the future; both users turn them into an
// error string. QPromise is move-only, so the shared pointer is what lets the lambda be copied.
template <class T, class F>
QFuture<T> onWorker(F work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    state().worker->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Tries the application directory, its parent, then the share directory beside it: from /opt/k/bin
// these are /opt/k/bin, /opt/k and /opt/k/share/kesoru, each followed by kModelAsset. When none
// has the file, the first candidate is returned anyway, so the failed open names a concrete path.
QString defaultModelPath() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList bases{appDir, appDir + QStringLiteral("/.."), appDir + QStringLiteral("/../share/kesoru")};
    for (const QString& base : bases) {
        const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + FaceRecognitionService::kModelAsset);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return QDir::cleanPath(appDir + QLatin1Char('/') + FaceRecognitionService::kModelAsset);
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Rounds for the log only: 0.2796 prints as 0.280 although it is below the 0.28 threshold.
QString similarityText(double s) { return std::isnan(s) ? QStringLiteral("NaN") : QString::number(s, 'f', 3); }

} // namespace

struct FaceRecognitionService::RosterCache {
    QList<Employe> roster; // kept so that its storage, and so its identity, cannot be reused
    // Parallel to roster, index for index. An empty entry stands both for an employee without an
    // embedding and for one whose text could not be parsed; matchEmbedding tells them apart by
    // looking at the text.
    std::vector<std::optional<Embedding>> parsed;
};

FaceRecognitionService::FaceRecognitionService()
    : FaceRecognitionService(std::make_unique<DlibFaceDetector>(FaceDetectorOptions{})) {}

FaceRecognitionService::FaceRecognitionService(std::unique_ptr<FaceDetector> detector)
    : _detector(std::move(detector)), _rosterCache(std::make_unique<RosterCache>()), _alive(std::make_shared<bool>(true)) {}

// Calls still suspended hold their own copy of the _alive pointer, so they can read false here
// after the members are gone.
FaceRecognitionService::~FaceRecognitionService() {
    *_alive = false;
    dispose();
}

// Also run by the destructor, so after an explicit call the detector's close() is called a second
// time and must tolerate it.
void FaceRecognitionService::dispose() {
    if (_detector) _detector->close();
}

// False before the first load as well as after a good one; only together with modelLoaded does it
// tell "not tried yet" from "ready".
bool FaceRecognitionService::modelLoadFailed() { return state().failed; }
bool FaceRecognitionService::modelLoaded() { return state().currentModel() != nullptr; }

// Read only when a load starts, so a change has no effect on a model already loaded or loading. An
// empty path brings back the default search.
void FaceRecognitionService::setModelPath(const QString& path) { state().path = path; }

QString FaceRecognitionService::modelPath() {
    return state().path.isEmpty() ? defaultModelPath() : state().path;
}

// Copied when a load starts and then called on the worker thread, so the loader must not depend on
// the user-interface thread.
void FaceRecognitionService::setModelLoader(ModelLoader loader) { state().loader = std::move(loader); }

void FaceRecognitionService::resetProcessState() {
    ProcessState& s = state();
    // The queue is drained first, so runs already asked for still find the model. This blocks the
    // calling thread.
    s.worker->waitForDone();
    {
        std::lock_guard guard(s.mutex);
        s.model.reset();
    }
    s.failed = false;
    s.loading.reset();
    // A load that finished during the wait may still have waiters to wake; the new number makes
    // them drop its result instead of storing it in the fresh state.
    ++s.generation;
    s.path.clear();
    s.loader = nullptr;
}

// Starts or joins the one shared load and returns when its outcome is known. It reports nothing
// itself: callers check modelLoaded afterwards.
QCoro::Task<void> FaceRecognitionService::ensureModelLoaded() {
    ProcessState& s = state();
    if (s.currentModel() || s.failed) co_return;
    if (!s.loading) {
        // Path and loader are copied here because the worker may not read those unguarded fields
        // of the state.
        const QString path = modelPath();
        ModelLoader loader = s.loader;
        s.loading = onWorker<LoadResult>([path, loader]() {
            LoadResult result;
            try {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    throw FaceModelError(QStringLiteral("%1 : %2").arg(path, file.errorString()).toStdString());
                const QByteArray bytes = file.readAll();
                result.model = loader ? std::shared_ptr<FaceEmbeddingModel>(loader(bytes))
                                      : std::shared_ptr<FaceEmbeddingModel>(TfliteFaceModel::fromBytes(bytes));
                if (!result.model) throw FaceModelError("aucun modèle construit");
                // Pictures are handed as 112 x 112 RGB: a model of another input cannot read them.
                const std::vector<int> expected{1, kInputSize, kInputSize, 3};
                if (const std::vector<int> shape = result.model->inputShape(); shape != expected) {
                    QStringList dims;
                    for (int d : shape) dims << QString::number(d);
                    // The result outlives the throw and is judged by its model pointer, so without
                    // this reset the refused model would be kept as a good one.
                    result.model.reset();
                    throw FaceModelError(QStringLiteral("entrée du modèle [%1], 1×112×112×3 attendue")
                                             .arg(dims.join(QLatin1Char(',')))
                                             .toStdString());
                }
            } catch (const std::exception& e) {
                result.error = errorText(e);
            } catch (...) {
                result.error = QStringLiteral("erreur inconnue");
            }
            return result;
        });
    }
    // Both the number and the future are copied before suspending, because s.loading may be
    // cleared or replaced by the time this coroutine wakes.
    const int generation = s.generation;
    QFuture<LoadResult> loading = *s.loading;
    co_await loading;
    // The first caller to wake up keeps the outcome; the others find it already kept.
    if (generation != s.generation || !s.loading) co_return;
    const LoadResult result = loading.result();
    s.loading.reset();
    if (result.model) {
        std::lock_guard guard(s.mutex);
        s.model = result.model;
    } else {
        s.failed = true;
        log(QStringLiteral("⚠️ Modèle de reconnaissance faciale introuvable (") + kModelAsset + QStringLiteral(") : ") +
            result.error);
    }
}

// Runs the model on one picture and gives its output vector, or nothing after logging the error.
// The picture is taken by value because it must outlive the suspension and is also captured by the
// worker.
QCoro::Task<std::optional<Embedding>> FaceRecognitionService::runInterpreter(QImage picture) {
    if (!state().currentModel()) co_return std::nullopt;
    QFuture<RunResult> run = onWorker<RunResult>([picture]() {
        RunResult result;
        // Fetched when the run starts rather than when it was queued. If it is gone by then, the
        // result has neither embedding nor error, and nothing is logged.
        const std::shared_ptr<FaceEmbeddingModel> model = state().currentModel();
        if (!model) return result;
        try {
            const QImage small = picture.convertToFormat(QImage::Format_RGB888)
                                     .scaled(kInputSize, kInputSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            // A null or empty picture cannot be scaled to the input size and ends here, before its
            // rows are read.
            if (small.width() != kInputSize || small.height() != kInputSize)
                throw FaceModelError("image vide");
            std::vector<float> input(size_t(kInputSize) * kInputSize * 3);
            size_t k = 0;
            for (int y = 0; y < kInputSize; ++y) {
                const uchar* row = small.constScanLine(y);
                // Maps bytes to about -1..1: 0 becomes -0.996 and 255 becomes 0.996. Values go in
                // row by row with R, G and B side by side, as the 1×112×112×3 shape demands.
                for (int x = 0; x < kInputSize * 3; ++x) input[k++] = (float(row[x]) - 127.5f) / 128.0f;
            }
            const std::vector<int> shape = model->outputShape();
            // The last dimension is the vector length: an output shape of [1,128] gives 128. A
            // model reporting no shape is taken to give 192 values.
            const int n = shape.empty() ? 192 : shape.back();
            if (n <= 0) throw FaceModelError("forme de sortie invalide");
            std::vector<float> output(size_t(n), 0.0f);
            model->run(input, output);
            if (output.size() != size_t(n)) throw FaceModelError("sortie de taille inattendue");
            // A corrupted weight gives NaN or infinity: such a vector matches nobody and must not be enrolled.
            if (!std::all_of(output.begin(), output.end(), [](float v) { return std::isfinite(v); }))
                throw FaceModelError("plongement non fini");
            result.embedding = Embedding(output.begin(), output.end());
        } catch (const std::exception& e) {
            result.error = errorText(e);
        } catch (...) {
            result.error = QStringLiteral("erreur inconnue");
        }
        return result;
    });
    co_await run;
    const RunResult result = run.result();
    if (!result.error.isEmpty()) log(QStringLiteral("⚠️ Erreur extraction embedding: ") + result.error);
    co_return result.embedding;
}

// Widens the box by 20% of its width on all four sides, the height not being used, and clips it to
// the picture. A box from x = 100 to 200 gives a margin of 20 and a crop from 80 to 220. In a
// 640-wide picture, 600 to 700 gives 580 to 640.
QImage FaceRecognitionService::cropToFace(const QImage& picture, const FaceBox& box) {
    const double W = picture.width(), H = picture.height();
    const double m = 0.2 * (box.right - box.left);
    // The start stops at the last pixel, W - 1, while the end may reach W, which is exclusive.
    // That leaves room for at least one column.
    const int x1 = int(std::clamp(box.left - m, 0.0, std::max(W - 1, 0.0)));
    const int y1 = int(std::clamp(box.top - m, 0.0, std::max(H - 1, 0.0)));
    const int x2 = int(std::clamp(box.right + m, 0.0, W));
    const int y2 = int(std::clamp(box.bottom + m, 0.0, H));
    // Keeps the crop at least one pixel wide even for a box wholly outside: one far to the right
    // of a 640-wide picture gives x1 = 639, x2 = 640 and a width of 1.
    const int width = std::clamp(x2 - x1, 1, std::max(int(W) - x1, 1));
    const int height = std::clamp(y2 - y1, 1, std::max(int(H) - y1, 1));
    return picture.copy(x1, y1, width, height);
}

// Converts full-resolution luma followed by interleaved V,U pairs, each shared by a 2 × 2 block of
// pixels, into RGB. Only the first plane is read, and rows are indexed as exactly W bytes apart.
QImage FaceRecognitionService::convertNv21ToImage(const CameraFrame& frame) {
    if (frame.planes.isEmpty()) throw std::runtime_error("image de caméra sans plan");
    const int W = frame.width, H = frame.height;
    QImage image(std::max(W, 0), std::max(H, 0), QImage::Format_RGB888);
    // Pixels whose luma or chroma lies past the end of a short buffer are skipped below and so
    // stay black.
    image.fill(Qt::black);
    const QByteArray& bytes = frame.planes.front().bytes;
    const auto* D = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype L = bytes.size();
    auto channel = [](double v) { return uchar(std::clamp(std::round(v), 0.0, 255.0)); };
    for (int y = 0; y < H; ++y) {
        uchar* out = image.scanLine(y);
        const qsizetype chromaRow = qsizetype(W) * (H + y / 2);
        for (int x = 0; x < W; ++x) {
            const qsizetype luma = qsizetype(y) * W + x;
            // x / 2 drops the odd bit, so neighbours share a pair. In a 4 × 4 frame, pixel x = 3,
            // y = 2 has luma at 11, chromaRow at 4 * (4 + 1) = 20, V at 22 and U at 23, the last
            // of 24 bytes.
            const qsizetype chroma = chromaRow + 2 * (x / 2);
            if (luma >= L || chroma + 1 >= L) continue;
            const double Y = D[luma];
            const double V = int(D[chroma]) - 128;
            const double U = int(D[chroma + 1]) - 128;
            out[3 * x] = channel(Y + 1.370705 * V);
            out[3 * x + 1] = channel(Y - 0.337633 * U - 0.698001 * V);
            out[3 * x + 2] = channel(Y + 1.732446 * U);
        }
    }
    return image;
}

std::optional<FaceDetectorInput> FaceRecognitionService::inputImageFromCameraImage(const CameraFrame& frame,
                                                                                   const CameraDescription& camera) {
    try {
        if (frame.planes.isEmpty()) throw std::runtime_error("image de caméra sans plan");
        FaceDetectorInput input;
        input.bytes = frame.planes.front().bytes;
        input.width = frame.width;
        input.height = frame.height;
        const int o = camera.sensorOrientation;
        // Only the three quarter turns are passed on; any other orientation, such as 45, becomes
        // 0.
        input.rotation = (o == 90 || o == 180 || o == 270) ? o : 0;
        input.bytesPerRow = frame.planes.front().bytesPerRow;
        return input;
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur construction InputImage: ") + errorText(e));
        return std::nullopt;
    }
}

// Refuses a box that touches or enters a 2% band along any edge. For a 640 × 480 picture the bands
// are 12.8 and 9.6 pixels, so left = 12 or right = 628 is refused. It is meant for the detector's
// raw box, before cropToFace widens it.
std::optional<QString> FaceRecognitionService::checkFaceQuality(const QImage& picture, const FaceBox& box) {
    const double W = picture.width(), H = picture.height();
    const double mx = 0.02 * W, my = 0.02 * H;
    if (box.left <= mx || box.top <= my || box.right >= W - mx || box.bottom >= H - my) return kBorderText;
    return std::nullopt;
}

QCoro::Task<FaceScanResult> FaceRecognitionService::recognizeFromCameraImage(CameraFrame frame,
                                                                             CameraDescription camera,
                                                                             QList<Employe> roster) {
    // Taken before the first suspension, while the instance surely exists. After each co_await
    // this copy is tested before any member is used: _detector after the load, _rosterCache after
    // the run.
    const std::shared_ptr<bool> alive = _alive;
    const FaceScanResult noFace{FaceScanOutcome::noFace, std::nullopt};
    const QString tag = QStringLiteral("[kiosque] ");
    try {
        co_await ensureModelLoaded();
        if (!*alive) co_return noFace;
        if (!modelLoaded()) {
            log(tag + QStringLiteral("modèle non chargé, abandon de cette frame"));
            co_return noFace;
        }
        const std::optional<FaceDetectorInput> input = inputImageFromCameraImage(frame, camera);
        if (!input) {
            log(tag + QStringLiteral("échec construction InputImage pour cette frame"));
            co_return noFace;
        }
        const QList<FaceBox> faces = _detector->detectInFrame(*input);
        if (faces.size() != 1) {
            log(tag + QString::number(faces.size()) + QStringLiteral(" visage(s) détecté(s) (il en faut exactement 1)"));
            co_return noFace;
        }
        // The box is applied as the detector gives it: our frames come unrotated.
        const QImage crop = cropToFace(convertNv21ToImage(frame), faces.front());
        const std::optional<Embedding> embedding = co_await runInterpreter(crop);
        if (!*alive) co_return noFace;
        if (!embedding) {
            log(tag + QStringLiteral("échec extraction embedding"));
            co_return noFace;
        }
        log(tag + QStringLiteral("embedding calculé (") + QString::number(embedding->size()) +
            QStringLiteral(" valeurs), comparaison à ") + QString::number(roster.size()) + QStringLiteral(" employé(s)..."));
        const std::optional<FaceMatch> match = matchEmbedding(*embedding, roster);
        if (!match) {
            log(tag + QStringLiteral("aucune correspondance au-dessus du seuil ") + QString::number(kMatchThreshold));
            co_return FaceScanResult{FaceScanOutcome::unrecognized, std::nullopt};
        }
        log(tag + QStringLiteral("correspondance: ") + match->employe.fullName() + QStringLiteral(" (similarité ") +
            similarityText(match->similarity) + QStringLiteral(")"));
        co_return FaceScanResult{FaceScanOutcome::matched, match};
    } catch (const std::exception& e) {
        log(tag + QStringLiteral("EXCEPTION pendant le traitement de la frame: ") + errorText(e));
        log(QStringLiteral("    lancée comme ") + QString::fromLatin1(typeid(e).name()));
    } catch (...) {
        log(tag + QStringLiteral("EXCEPTION pendant le traitement de la frame: erreur inconnue"));
        log(QStringLiteral("    lancée comme une valeur qui n'est pas une exception"));
    }
    co_return noFace;
}

QCoro::Task<std::optional<Embedding>> FaceRecognitionService::extractEmbeddingFromFile(QString path) {
    const std::shared_ptr<bool> alive = _alive;
    // Cleared first, so that a reason from an earlier photo is not read as the reason for this
    // one.
    _lastError.reset();
    co_await ensureModelLoaded();
    if (!*alive || !modelLoaded()) co_return std::nullopt;

    const QList<FaceBox> faces = _detector->detectInFile(path);
    if (faces.isEmpty()) {
        _lastError = kNoFaceText;
        co_return std::nullopt;
    }
    if (faces.size() > 1) {
        _lastError = kManyFacesText;
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _lastError = kUnreadableText;
        co_return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll gives whatever it managed to read, so a read broken off midway shows only in the
    // error state.
    if (file.error() != QFileDevice::NoError) {
        _lastError = kUnreadableText;
        co_return std::nullopt;
    }
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull()) {
        _lastError = kBadFormatText;
        co_return std::nullopt;
    }
    // Checked before the model run, so a refused photo never enters the worker queue.
    if (const std::optional<QString> refused = checkFaceQuality(picture, faces.front())) {
        _lastError = refused;
        co_return std::nullopt;
    }
    // No member is touched after this wait, so the alive flag need not be tested again.
    co_return co_await runInterpreter(cropToFace(picture, faces.front()));
}

// Returns the roster entry most similar to live among those reaching kMatchThreshold, or nothing.
// Parsed embeddings come from the cache, which is keyed on the list's storage and size.
std::optional<FaceMatch> FaceRecognitionService::matchEmbedding(const Embedding& live, const QList<Employe>& roster) {
    RosterCache& cache = *_rosterCache;
    // The kiosk hands the same roster for every frame until it reloads it: parse its embeddings once.
    if (cache.roster.constData() != roster.constData() || cache.roster.size() != roster.size()) {
        // This copy shares the caller's storage, so a later write to the caller's list detaches it
        // to a new address, and the comparison above then sees a different roster.
        cache.roster = roster;
        cache.parsed.assign(size_t(roster.size()), std::nullopt);
        for (qsizetype i = 0; i < roster.size(); ++i) {
            const std::optional<QString>& stored = roster[i].faceEmbedding;
            if (stored && !stored->isEmpty()) cache.parsed[size_t(i)] = parseEmbedding(*stored);
        }
    }
    const QString tag = QStringLiteral("[kiosque] ");
    std::optional<FaceMatch> best;
    for (qsizetype i = 0; i < roster.size(); ++i) {
        const Employe& employe = roster[i];
        if (!employe.faceEmbedding || employe.faceEmbedding->isEmpty()) continue;
        const std::optional<Embedding>& stored = cache.parsed[size_t(i)];
        if (!stored) {
            log(tag + QStringLiteral("embedding illisible pour ") + employe.fullName());
            continue;
        }
        const double s = cosineSimilarity(live, *stored);
        log(tag + QStringLiteral("similarité avec ") + employe.fullName() + QStringLiteral(": ") + similarityText(s) +
            QStringLiteral(" (embedding stocké: ") + QString::number(stored->size()) + QStringLiteral(" valeurs)"));
        // The strict comparison lets the earlier employee win a tie: 0.31, 0.45, 0.45 keeps the
        // second. A NaN similarity fails the threshold test and never matches.
        if (s >= kMatchThreshold && (!best || s > best->similarity)) best = FaceMatch{employe, s};
    }
    return best;
}

// Dot product over the product of the norms: (3,4) and (4,3) give 24 / (5 * 5) = 0.96. Vectors of
// different lengths, empty ones and all-zero ones give 0, which is below the threshold, so an
// embedding of another size is simply no match.
double FaceRecognitionService::cosineSimilarity(const Embedding& a, const Embedding& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na != 0 && nb != 0) return dot / (std::sqrt(na) * std::sqrt(nb));
    return 0;
}

QString FaceRecognitionService::embeddingToJson(const Embedding& embedding) {
    Json array = Json::array();
    for (double v : embedding) array.push_back(v);
    return QString::fromStdString(array.dump());
}

// Accepts only an array made up wholly of numbers: "[0.5,-1]" gives two values, "[0.5,null]" gives
// nothing. "[]" gives an empty embedding rather than nothing, and cosineSimilarity scores that 0.
std::optional<Embedding> FaceRecognitionService::parseEmbedding(const QString& text) {
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // instead.
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    Embedding values;
    values.reserve(parsed.size());
    for (const Json& v : parsed) {
        if (!v.is_number()) return std::nullopt;
        values.push_back(v.get<double>());
    }
    return values;
}

} // namespace kesoru
