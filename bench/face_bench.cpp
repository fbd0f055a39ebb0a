// Face recognition hot paths on the real model; skipped when the model was not downloaded.
#include "core/log.h"
#include "services/face/face_detector.h"
#include "services/face/face_embedding_model.h"
#include "services/face_recognition_service.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace kesoru;

// The test photo centred on a grey 640 x 480 canvas, as NV21 (chroma of each block's first pixel).
CameraFrame faceFrame() {
    // scaled() ignores the aspect ratio by default, so the face is exactly 280 x 280 whatever the
    // photo's shape. RGB888 gives the three bytes per pixel that the pointer arithmetic below
    // counts on.
    const QImage face = QImage(QStringLiteral(KESORU_TEST_DATA_DIR "/faces/astronaut.png"))
                            .scaled(280, 280)
                            .convertToFormat(QImage::Format_RGB888);
    QImage canvas(640, 480, QImage::Format_RGB888);
    canvas.fill(QColor(120, 120, 120));
    for (int y = 0; y < face.height(); ++y)
        std::copy_n(face.constScanLine(y), face.width() * 3, canvas.scanLine(100 + y) + 200 * 3);
    const int W = 640, H = 480;
    // One brightness byte per pixel, then half as many chroma bytes: 307,200 + 153,600 = 460,800.
    QByteArray nv21(W * H * 3 / 2, '\0');
    // Rounds first, then clamps, so a value just outside 0 to 255 cannot wrap round in the cast.
    auto byte = [](double v) { return char(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uchar* p = canvas.constScanLine(y) + 3 * x;
            const double Y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            nv21[y * W + x] = byte(Y);
            // One V, U pair for each 2 x 2 block, V first as NV21 orders them. For x = 2, y = 4
            // the pair starts at 640 * 482 + 2 = 308,482. The grey background (120, 120, 120)
            // gives brightness 120 and chroma 128, the neutral value.
            if (y % 2 == 0 && x % 2 == 0) {
                nv21[W * (H + y / 2) + x] = byte((p[0] - Y) / 1.370705 + 128);
                nv21[W * (H + y / 2) + x + 1] = byte((p[2] - Y) / 1.732446 + 128);
            }
        }
    return CameraFrame{W, H, {CameraPlane{nv21, W}}};
}

QList<Employe> roster(int count) {
    // The fixed seed gives the same employees on every run, so timings can be compared.
    std::mt19937 random(7);
    std::normal_distribution<double> value;
    QList<Employe> employees;
    employees.reserve(count);
    for (int i = 0; i < count; ++i) {
        Embedding e(192);
        for (double& v : e) v = value(random);
        Employe employe;
        employe.firstName = QStringLiteral("Employe");
        employe.lastName = QString::number(i);
        // Stored as JSON text, so whoever matches against the roster has to parse it first.
        employe.faceEmbedding = FaceRecognitionService::embeddingToJson(e);
        employees.append(employe);
    }
    return employees;
}

void BM_Embedding(benchmark::State& state) {
    QFile file(FaceRecognitionService::modelPath());
    file.open(QIODevice::ReadOnly);
    const auto model = TfliteFaceModel::fromBytes(file.readAll());
    // 112 x 112 x 3 input values and 192 output values, the length roster() uses too. Both buffers
    // are reused, so the loop allocates nothing here.
    std::vector<float> input(112 * 112 * 3, 0.1f), output(192);
    for (auto _ : state) {
        model->run(input, output);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_Embedding)->Unit(benchmark::kMillisecond);

void BM_Nv21ToRgb640x480(benchmark::State& state) {
    const CameraFrame frame = faceFrame();
    for (auto _ : state) benchmark::DoNotOptimize(FaceRecognitionService::convertNv21ToImage(frame));
}
BENCHMARK(BM_Nv21ToRgb640x480)->Unit(benchmark::kMillisecond);

void BM_Detection640x480(benchmark::State& state) {
    const CameraFrame frame = faceFrame();
    DlibFaceDetector detector;
    // Converted once before the loop, which leaves only the detector's work in the figure.
    const auto input = FaceRecognitionService::inputImageFromCameraImage(frame, CameraDescription{});
    for (auto _ : state) {
        const QList<FaceBox> faces = detector.detectInFrame(*input);
        // The frame holds one face. Any other count marks the benchmark as failed, since its time
        // would describe different work.
        if (faces.size() != 1) state.SkipWithError("expected one face");
    }
}
BENCHMARK(BM_Detection640x480)->Unit(benchmark::kMillisecond);

void BM_Match5000(benchmark::State& state) {
    FaceRecognitionService service(std::make_unique<DlibFaceDetector>());
    const QList<Employe> employees = roster(5000);
    Embedding live(192, 0.5);
    service.matchEmbedding(live, employees); // the roster's embeddings are parsed once, on its first frame
    for (auto _ : state) benchmark::DoNotOptimize(service.matchEmbedding(live, employees));
}
BENCHMARK(BM_Match5000)->Unit(benchmark::kMillisecond);

void BM_KioskFrame(benchmark::State& state) {
    FaceRecognitionService service;
    const CameraFrame frame = faceFrame();
    const QList<Employe> employees = roster(state.range(0));
    // An unmeasured first call takes the first-use costs, such as parsing the roster, out of the
    // loop.
    QCoro::waitFor(service.recognizeFromCameraImage(frame, CameraDescription{}, employees));
    for (auto _ : state) {
        const FaceScanResult r = QCoro::waitFor(service.recognizeFromCameraImage(frame, CameraDescription{}, employees));
        // Only a missing face is an error. The roster's embeddings are random, so whether somebody
        // is recognised is not checked.
        if (r.outcome == FaceScanOutcome::noFace) state.SkipWithError("no face found");
    }
}
BENCHMARK(BM_KioskFrame)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of using the shared macro because the model has to be checked before any
// benchmark starts. The application object comes first: QCoro::waitFor runs an event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setLogToConsole(false); // the kiosk's per-employee lines would time the terminal
    if (!QFileInfo::exists(FaceRecognitionService::modelPath())) {
        std::printf("face_bench: no face model at %s (scripts/fetch-face-model.sh), skipped\n",
                    qPrintable(FaceRecognitionService::modelPath()));
        // Zero, so that a machine without the model reports a skip and not a failure.
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
