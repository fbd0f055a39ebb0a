/*
 * Gives the face tests a service that needs neither a real detector nor a real model. SetUp clears
 * the model state shared by the process, installs a path and a counting fake loader, then builds
 * the service; TearDown undoes this in reverse. Tests steer the fakes through the shared detector
 * and model states, which remain reachable after the service has taken ownership of the detector.
 * Two helpers make employees with a stored embedding and NV21 bytes from a picture.
 */
#pragma once

#include "services/face_recognition_service.h"
#include "support/fake_face.h"
#include "support/log_capture.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace kesoru::test {

// A service over a fake detector and a fake model, with the process-wide model state reset
// around each case. The model file only has to exist: the fake loader ignores its bytes.
class FaceServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FaceRecognitionService::resetProcessState();
        // A fatal failure here skips the test body, but TearDown still runs; resetting the empty
        // service pointer is then harmless.
        ASSERT_TRUE(dir.isValid());
        modelFile = dir.filePath(QStringLiteral("model.tflite"));
        QFile f(modelFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fake");
        f.close();
        FaceRecognitionService::setModelPath(modelFile);
        // Local copies let the lambda own the shared pointers instead of capturing this, because
        // the loader is kept in process-wide state that is not tied to the fixture's lifetime.
        auto modelState = model;
        auto counter = loads;
        FaceRecognitionService::setModelLoader([modelState, counter](const QByteArray&) {
            ++*counter;
            return std::make_unique<FakeFaceModel>(modelState);
        });
        service = std::make_unique<FaceRecognitionService>(std::make_unique<FakeFaceDetector>(detector));
    }
    void TearDown() override {
        // The service goes first, so that it does not outlive the model state it works with.
        service.reset();
        FaceRecognitionService::resetProcessState();
    }

    QTemporaryDir dir;
    QString modelFile;
    std::shared_ptr<FakeFaceDetector::State> detector = std::make_shared<FakeFaceDetector::State>();
    std::shared_ptr<FakeFaceModel::State> model = std::make_shared<FakeFaceModel::State>();
    // Number of calls to the fake loader; atomic, so it can be counted and read from different
    // threads.
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<FaceRecognitionService> service;
    LogCapture logs;
};

// No value and an empty string both stand for an employee who is not enrolled; other text is
// stored as given, readable or not.
inline Employe enrolled(const QString& first, const QString& last, const std::optional<QString>& embedding) {
    Employe e;
    e.firstName = first;
    e.lastName = last;
    e.faceEmbedding = embedding;
    return e;
}

// NV21 of a picture made of uniform 2 x 2 blocks, by the inverse of the decoder's matrix.
inline QByteArray encodeNv21(const QImage& rgb) {
    // Width and height must be even, or the last chroma pair would fall outside its row or the
    // buffer.
    const int W = rgb.width(), H = rgb.height();
    QByteArray out(W * H + W * H / 2, '\0');
    const double a = 1.370705, b = 0.337633, c = 0.698001, d = 1.732446;
    auto clampByte = [](double v) { return char(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const QColor p = rgb.pixelColor(x, y);
            const double R = p.red(), G = p.green(), B = p.blue();
            // Solves the decoder's green equation for Y, after replacing U - 128 by (B - Y) / d
            // and V - 128 by (R - Y) / a. For (200, 30, 40), Y is about 81.9, stored as 82.
            const double Y = (G + b * B / d + c * R / a) / (1 + b / d + c / a);
            out[y * W + x] = clampByte(Y);
            if (y % 2 == 0 && x % 2 == 0) {
                // Chroma rows follow the H luma rows, one for two picture rows, with V before U.
                // In a 6 × 4 picture the block at (4,2) lands at 6 × 5 + 4 = 34, the last pair of
                // the 36 bytes.
                const int chroma = W * (H + y / 2) + 2 * (x / 2);
                out[chroma] = clampByte((R - Y) / a + 128);
                out[chroma + 1] = clampByte((B - Y) / d + 128);
            }
        }
    return out;
}

} // namespace kesoru::test
