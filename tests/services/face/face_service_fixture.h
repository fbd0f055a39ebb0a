#pragma once

#include "services/face_recognition_service.h"
#include "support/fake_face.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kesoru::test {

// A service over a fake detector and a fake model, with the process-wide model state reset
// around each case. The model file only has to exist: the fake loader ignores its bytes.
class FaceServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FaceRecognitionService::resetProcessState();
        ASSERT_TRUE(dir.isValid());
        modelFile = dir.filePath(QStringLiteral("model.tflite"));
        QFile f(modelFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fake");
        f.close();
        FaceRecognitionService::setModelPath(modelFile);
        auto modelState = model;
        auto counter = loads;
        FaceRecognitionService::setModelLoader([modelState, counter](const QByteArray&) {
            ++*counter;
            return std::make_unique<FakeFaceModel>(modelState);
        });
        service = std::make_unique<FaceRecognitionService>(std::make_unique<FakeFaceDetector>(detector));
    }
    void TearDown() override {
        service.reset();
        FaceRecognitionService::resetProcessState();
    }

    QTemporaryDir dir;
    QString modelFile;
    std::shared_ptr<FakeFaceDetector::State> detector = std::make_shared<FakeFaceDetector::State>();
    std::shared_ptr<FakeFaceModel::State> model = std::make_shared<FakeFaceModel::State>();
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<FaceRecognitionService> service;
    LogCapture logs;
};

inline Employe enrolled(const QString& first, const QString& last, const std::optional<QString>& embedding) {
    Employe e;
    e.firstName = first;
    e.lastName = last;
    e.faceEmbedding = embedding;
    return e;
}

} // namespace kesoru::test
