/*
 * Checks the TensorFlow Lite reader and interpreter on tiny models assembled in memory. One table
 * pairs a model with hand-worked outputs, another pairs an unacceptable model with a word its
 * refusal must contain, and both are run as parameterised tests. The remaining tests damage a
 * valid convolution model by cutting or overwriting bytes, and check the buffer sizes given to
 * run. Throughout, FaceModelError is the only exception a bad model or a bad size may raise.
 */
#include "services/face/face_embedding_model.h"
#include "tflite_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace kesoru {
namespace {

using test::TfliteModelWriter;
using W = TfliteModelWriter;

// Tensors are flat lists with the channel varying fastest. The model is a function, so it is built
// when its test runs and not while the static table is initialised.
struct OpCase {
    const char* name;
    std::function<QByteArray()> model;
    std::vector<std::vector<float>> inputs;
    std::vector<int> outputShape;
    std::vector<float> expected;
};

std::vector<float> iota(int n, float from = 1) {
    std::vector<float> v(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) v[size_t(i)] = from + float(i);
    return v;
}

// A model of one binary operator between the input and a constant.
QByteArray binaryModel(int code, std::vector<int32_t> shape, std::vector<int32_t> constShape, std::vector<float> c,
                       int8_t activation = 0, bool constantFirst = false) {
    // The output is declared with the input's shape, so the constant is the side that gets
    // broadcast. constantFirst swaps the operands, which matters for SUB.
    W w;
    const int in = w.tensor(shape);
    const int k = w.constant(constShape, c);
    const int out = w.tensor(shape);
    w.op(code, constantFirst ? std::vector<int32_t>{k, in} : std::vector<int32_t>{in, k}, {out},
         W::activationOptions(activation));
    return w.bytes({in}, {out});
}

QByteArray unaryModel(int code, std::vector<int32_t> shape) {
    W w;
    const int in = w.tensor(shape);
    const int out = w.tensor(shape);
    w.op(code, {in}, {out});
    return w.bytes({in}, {out});
}

const OpCase kOpCases[] = {
    // 4 x 4 picture of 1..16; channel 0 sums the 3 x 3 window (+0.5), channel 1 takes its centre (-1).
    // SAME with stride 2 pads one row and one column, after the picture.
    {"Conv3x3SameStride2",
     [] {
         W w;
         const int in = w.tensor({1, 4, 4, 1});
         std::vector<float> filter(18, 0.0f);
         for (int i = 0; i < 9; ++i) filter[size_t(i)] = 1;
         // Each output channel owns nine consecutive weights, so channel 1 starts at 9 and its
         // centre is four further on.
         filter[9 + 4] = 1;
         const int f = w.constant({2, 3, 3, 1}, filter);
         const int b = w.constant({2}, {0.5f, -1.0f});
         const int out = w.tensor({1, 2, 2, 2});
         // The first window sums 1+2+3+5+6+7+9+10+11 = 54, plus 0.5, and its centre 6 minus 1
         // gives 5. The second covers columns 2 to 4, the last one being padding: 3+4+7+8+11+12 =
         // 45. With padding before the picture these sums would differ.
         w.op(W::CONV_2D, {in, f, b}, {out}, W::convOptions(true, 2, 2));
         return w.bytes({in}, {out});
     },
     {iota(16)},
     {1, 2, 2, 2},
     {54.5f, 5, 45.5f, 7, 72.5f, 13, 54.5f, 15}},
    // Pointwise convolution without bias, three channels into two.
    {"Conv1x1NoBias",
     [] {
         W w;
         const int in = w.tensor({1, 1, 2, 3});
         const int f = w.constant({2, 1, 1, 3}, {1, 0, -1, 0.5f, 0.5f, 0.5f});
         const int out = w.tensor({1, 1, 2, 2});
         // Index -1 marks an optional input as absent. For pixel (1,2,3) the outputs are 1 - 3 =
         // -2 and 6 / 2 = 3.
         w.op(W::CONV_2D, {in, f, -1}, {out}, W::convOptions(false, 1, 1));
         return w.bytes({in}, {out});
     },
     {iota(6)},
     {1, 1, 2, 2},
     {-2, 3, -2, 7.5f}},
    // Two channels, multiplier 2: output channel k reads input channel k / 2.
    {"DepthwiseMultiplier2",
     [] {
         W w;
         const int in = w.tensor({1, 2, 2, 2});
         std::vector<float> filter;
         // Weights are k + 1, doubled at the last pixel. Input channel 0 sums to 1+2+3+2×4 = 14,
         // giving 14 and 28; channel 1 sums to 10+20+30+80 = 140, giving 420 and 560, plus the
         // bias of 1 on the last.
         for (int p = 0; p < 4; ++p)
             for (int k = 0; k < 4; ++k) filter.push_back(float(k + 1) * (p == 3 ? 2.0f : 1.0f));
         const int f = w.constant({1, 2, 2, 4}, filter);
         const int b = w.constant({4}, {0, 0, 0, 1});
         const int out = w.tensor({1, 1, 1, 4});
         w.op(W::DEPTHWISE_CONV_2D, {in, f, b}, {out}, W::depthwiseOptions(false, 1, 2));
         return w.bytes({in}, {out});
     },
     // pixels (c0, c1): (1,10) (2,20) (3,30) (4,40); the last pixel weighs double
     {{1, 10, 2, 20, 3, 30, 4, 40}},
     {1, 1, 1, 4},
     {14, 28, 420, 561}},
    {"AddPerChannel", [] { return binaryModel(W::ADD, {1, 1, 2, 3}, {3}, {10, 20, 30}); }, {iota(6)}, {1, 1, 2, 3},
     {11, 22, 33, 14, 25, 36}},
    {"SubPerChannel", [] { return binaryModel(W::SUB, {1, 1, 2, 2}, {2}, {1, 10}); }, {{5, 6, 7, 8}}, {1, 1, 2, 2},
     {4, -4, 6, -2}},
    {"SubConstantFirst", [] { return binaryModel(W::SUB, {1, 1, 1, 2}, {1}, {10}, 0, true); }, {{3, -4}},
     {1, 1, 1, 2}, {7, 14}},
    {"MulScalarFusedRelu", [] { return binaryModel(W::MUL, {1, 1, 1, 4}, {1}, {2}, 1); }, {{-1, 2, -3, 4}},
     {1, 1, 1, 4}, {0, 4, 0, 8}},
    {"MulPerRowBroadcast", [] { return binaryModel(W::MUL, {1, 2, 2, 1}, {1, 2, 1, 1}, {2, -1}); }, {iota(4)},
     {1, 2, 2, 1}, {2, 4, -3, -4}},
    {"Abs", [] { return unaryModel(W::ABS, {1, 4}); }, {{-1.5f, 2, -0.0f, -7}}, {1, 4}, {1.5f, 2, 0, 7}},
    {"Relu", [] { return unaryModel(W::RELU, {1, 3}); }, {{-1, 0.5f, 3}}, {1, 3}, {0, 0.5f, 3}},
    // Declared for two pictures: we run one, so the batch of the new shape follows.
    {"ReshapeBatchOfTwo",
     [] {
         W w;
         // Only three input values are supplied, half of the declared tensor. The constant target
         // shape still says two rows, so the expected {1, 3} shows the batch being replaced by
         // one.
         const int in = w.tensor({2, 1, 1, 3});
         const int shape = w.intConstant({2}, {2, 3});
         const int out = w.tensor({2, 3});
         w.op(W::RESHAPE, {in, shape}, {out}, W::reshapeOptions({2, 3}));
         return w.bytes({in}, {out});
     },
     {{1, 2, 3}},
     {1, 3},
     {1, 2, 3}},
};

class TfliteOperatorTest : public ::testing::TestWithParam<OpCase> {};

TEST_P(TfliteOperatorTest, ComputesTheHandWorkedOutput) {
    const OpCase& c = GetParam();
    const auto model = TfliteFaceModel::fromBytes(c.model());
    // The shape is already known after loading, before any run.
    EXPECT_EQ(model->outputShape(), c.outputShape);
    const std::vector<float> out = model->evaluate(c.inputs);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "value " << i;
    // Running again on the same interpreter gives the same values (no state left from a run).
    EXPECT_EQ(model->evaluate(c.inputs), out);
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Operators, TfliteOperatorTest, ::testing::ValuesIn(kOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 3 x 3 convolution of a 4 x 4 picture under the given options.
QByteArray convModelWith(std::shared_ptr<test::FlatNode> options) {
    // Here the bias input is left out of the list altogether, where the pointwise case passes -1.
    // Only the options vary, so they alone decide between acceptance and refusal.
    W w;
    const int in = w.tensor({1, 4, 4, 1});
    const int f = w.constant({1, 3, 3, 1}, std::vector<float>(9, 1.0f));
    const int out = w.tensor({1, 4, 4, 1});
    w.op(W::CONV_2D, {in, f}, {out}, std::move(options));
    return w.bytes({in}, {out});
}

struct RefusalCase {
    const char* name;
    std::function<QByteArray()> model;
    const char* named; // the refusal must say this
};

// Each row has one defect and names it. In IncompatibleShapes, a constant of 2 meets a last
// dimension of 3 and neither is 1; in WrongDepthMultiplier, 2 channels × 3 would need 6 filter
// channels, not 4.
const RefusalCase kRefusals[] = {
    {"UnknownOperator",
     [] {
         W w;
         const int in = w.tensor({1, 4});
         const int out = w.tensor({1, 4});
         w.op(W::FULLY_CONNECTED, {in}, {out});
         return w.bytes({in}, {out});
     },
     "FULLY_CONNECTED"},
    {"Int8Tensor",
     [] {
         W w;
         const int in = w.tensor({1, 4}, W::INT8);
         const int out = w.tensor({1, 4}, W::INT8);
         w.op(W::RELU, {in}, {out});
         return w.bytes({in}, {out});
     },
     "INT8"},
    {"IncompatibleShapes", [] { return binaryModel(W::ADD, {1, 1, 2, 3}, {2}, {1, 2}); }, "ADD"},
    {"WrongDepthMultiplier",
     [] {
         W w;
         const int in = w.tensor({1, 1, 1, 2});
         const int f = w.constant({1, 1, 1, 4}, {1, 1, 1, 1});
         const int out = w.tensor({1, 1, 1, 4});
         w.op(W::DEPTHWISE_CONV_2D, {in, f}, {out}, W::depthwiseOptions(false, 1, 3));
         return w.bytes({in}, {out});
     },
     "multiplicateur"},
    {"UnsupportedFusedActivation", [] { return binaryModel(W::ADD, {1, 2}, {1}, {1}, 4); }, "TANH"},
    {"NotAFlatbuffer", [] { return QByteArray("not a tflite model at all"); }, "TensorFlow Lite"},
    // An input of no element would be broadcast against the constant as if it held one.
    {"InputWithoutElements", [] { return binaryModel(W::ADD, {1, 0}, {1, 1}, {2}); }, "tenseur vide"},
    {"StrideThatOverflows", [] { return convModelWith(W::convOptions(true, INT32_MAX, INT32_MAX)); }, "pas, dilatation"},
    {"DilationThatOverflows",
     [] {
         auto o = W::convOptions(false, 1, 1);
         // Slots 4 and 5 of the convolution options hold the two dilations. A 3-wide kernel then
         // spans 2 × INT32_MAX + 1 pixels, which does not fit 32 bits.
         o->scalar<int32_t>(4, INT32_MAX).scalar<int32_t>(5, INT32_MAX);
         return convModelWith(o);
     },
     "pas, dilatation"},
};

class TfliteRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TfliteRefusalTest, RefusesNamingTheCause) {
    try {
        // Loading alone must refuse, with no run needed. An exception of another type is not
        // caught here and fails the test.
        TfliteFaceModel::fromBytes(GetParam().model());
        FAIL() << "accepted";
    } catch (const FaceModelError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, TfliteRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Depends on the table's first row staying a convolution over 16 input values, because the
// corruption test below feeds exactly that many.
QByteArray convModel() { return kOpCases[0].model(); }

TEST(TfliteFaceModel, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    const QByteArray whole = convModel();
    // Starts at 0, so the empty buffer is covered too, and stops one byte short of the whole
    // model, the only length that may load.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so a read past its end is a read outside the allocation.
        const QByteArray cut(whole.constData(), n);
        EXPECT_THROW(TfliteFaceModel::fromBytes(cut), FaceModelError) << n << " bytes";
    }
}

TEST(TfliteFaceModel, CorruptedBytesLoadOrAreRefusedButNeverCrash) {
    const QByteArray whole = convModel();
    // Starts after the root offset and the file identifier, which fill the first eight bytes of
    // the format.
    for (qsizetype i = 8; i < whole.size(); ++i) {
        for (const char value : {char(0xFF), char(0x7F), char(0x00)}) {
            QByteArray bad = whole;
            bad[i] = value;
            try {
                const auto model = TfliteFaceModel::fromBytes(bad);
                std::vector<float> input(size_t(16), 1.0f);
                try {
                    // Damage may pass loading and show only when the model runs, for instance if
                    // the input size changed. A refusal is accepted at both stages, and so is a
                    // result, whose values are not checked.
                    model->evaluate({input});
                } catch (const FaceModelError&) {
                }
            } catch (const FaceModelError&) {
            }
        }
    }
}

TEST(TfliteFaceModel, RunChecksTheOutputSizeAndTheInputSize) {
    const auto model = TfliteFaceModel::fromBytes(unaryModel(W::RELU, {1, 3}));
    // The caller sizes the output: run must refuse two places for three values instead of writing
    // past them or resizing the vector.
    std::vector<float> output(2, 0.0f);
    EXPECT_THROW(model->run({1, 2, 3}, output), FaceModelError);
    output.assign(3, 0.0f);
    EXPECT_THROW(model->run({1, 2}, output), FaceModelError);
    // The same model still works after both refusals.
    model->run({-1, 2, 3}, output);
    EXPECT_EQ(output, (std::vector<float>{0, 2, 3}));
}

} // namespace
} // namespace kesoru
