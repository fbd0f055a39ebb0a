#pragma once

#include "services/face/face_detector.h"
#include "services/face/face_embedding_model.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kesoru::test {

// A detector that answers what the test scripted and notes each call. Shared state lets a test
// keep a handle after the service took ownership of the detector.
class FakeFaceDetector : public FaceDetector {
public:
    struct State {
        QList<FaceBox> faces;               // the answer of every call unless answers has entries
        QList<QList<FaceBox>> answers;      // taken in turn first
        QString error;                      // when set, every detection throws it
        QStringList calls;                  // "frame", "image", "file:<path>", "close"
        QList<FaceDetectorInput> frames;    // inputs of detectInFrame
        bool closed = false;
    };

    explicit FakeFaceDetector(std::shared_ptr<State> state = std::make_shared<State>())
        : state(std::move(state)) {}

    QList<FaceBox> detectInFrame(const FaceDetectorInput& input) override {
        state->calls << QStringLiteral("frame");
        state->frames << input;
        return answer();
    }
    QList<FaceBox> detectInImage(const QImage&) override {
        state->calls << QStringLiteral("image");
        return answer();
    }
    QList<FaceBox> detectInFile(const QString& path) override {
        state->calls << QStringLiteral("file:") + path;
        return answer();
    }
    void close() override {
        state->calls << QStringLiteral("close");
        state->closed = true;
    }

    std::shared_ptr<State> state;

private:
    QList<FaceBox> answer() {
        if (!state->error.isEmpty()) throw std::runtime_error(state->error.toStdString());
        if (!state->answers.isEmpty()) return state->answers.takeFirst();
        return state->faces;
    }
};

// A model whose output the test computes from the input (by default a fixed vector).
class FakeFaceModel : public FaceEmbeddingModel {
public:
    struct State {
        std::vector<int> outputShape{1, 4};
        std::vector<float> output{1, 0, 0, 0};
        std::function<std::vector<float>(const std::vector<float>&)> compute; // wins over output
        QString error;                        // when set, run throws it
        std::vector<std::vector<float>> inputs; // every input run, in order
        int runs = 0;
    };

    explicit FakeFaceModel(std::shared_ptr<State> state = std::make_shared<State>()) : state(std::move(state)) {}

    std::vector<int> inputShape() const override { return {1, 112, 112, 3}; }
    std::vector<int> outputShape() const override { return state->outputShape; }
    void run(const std::vector<float>& input, std::vector<float>& output) override {
        ++state->runs;
        state->inputs.push_back(input);
        if (!state->error.isEmpty()) throw FaceModelError(state->error.toStdString());
        const std::vector<float> values = state->compute ? state->compute(input) : state->output;
        if (values.size() != output.size())
            throw FaceModelError("output of " + std::to_string(values.size()) + " values, expected " +
                                 std::to_string(output.size()));
        output = values;
    }

    std::shared_ptr<State> state;
};

} // namespace kesoru::test
