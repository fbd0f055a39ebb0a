#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kesoru {

// Why a model file was refused or a run failed; the text names the cause.
class FaceModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A face-embedding network: one float input of 1 x 112 x 112 x 3 (rows, columns, R G B),
// one output of 1 x N.
class FaceEmbeddingModel {
public:
    virtual ~FaceEmbeddingModel() = default;

    virtual std::vector<int> inputShape() const = 0;
    virtual std::vector<int> outputShape() const = 0; // of output 0; may have no dimension
    // Runs the network; output must already hold the expected number of values.
    // Throws FaceModelError on a mismatch of sizes or a failed run.
    virtual void run(const std::vector<float>& input, std::vector<float>& output) = 0;
};

// Our own reader and float32 evaluator of a TensorFlow Lite flatbuffer, limited to the operators
// of the face model: CONV_2D, DEPTHWISE_CONV_2D, RELU, ABS, SUB, MUL, ADD, RESHAPE. Batch 1.
class TfliteFaceModel : public FaceEmbeddingModel {
public:
    // Throws FaceModelError naming what is refused (operator, tensor type, malformed file).
    static std::unique_ptr<TfliteFaceModel> fromBytes(const QByteArray& bytes);
    ~TfliteFaceModel() override;

    std::vector<int> inputShape() const override;
    std::vector<int> outputShape() const override;
    void run(const std::vector<float>& input, std::vector<float>& output) override;

    // General form for tests of single operators: every graph input in order, flattened.
    std::vector<float> evaluate(const std::vector<std::vector<float>>& inputs);

    struct Graph;

private:
    explicit TfliteFaceModel(std::unique_ptr<Graph> graph);
    std::unique_ptr<Graph> _graph;
};

} // namespace kesoru
