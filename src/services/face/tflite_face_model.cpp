/*
 * Reads a TensorFlow Lite flatbuffer into a Graph of tensors and operators, then evaluates it in
 * float32. fromBytes walks the file through Flat and Table and prepares the operators in file
 * order: prepare checks the operands, derives the output shape and allocates it, so that execute
 * can index without checks of its own. evaluate copies the input into its tensor, executes the
 * operators in that same order and returns a copy of the output tensor. The tensors are working
 * memory shared by all runs of one model, so two runs of the same object must not overlap.
 */
#include "services/face/face_embedding_model.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

namespace kesoru {

namespace {

// Operator codes of the TensorFlow Lite schema, for the ones we run and the names of the ones we refuse.
enum BuiltinOp : int {
    kAdd = 0,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kMul = 18,
    kRelu = 19,
    kReshape = 22,
    kSub = 41,
    kAbs = 101,
};

// The position in the list is the operator's code, so an entry can't be added or dropped in the
// middle: 18 has to give MUL and 101 ABS. A code outside the list comes out as its number.
std::string operatorName(int code) {
    static const char* const names[] = {
        "ADD", "AVERAGE_POOL_2D", "CONCATENATION", "CONV_2D", "DEPTHWISE_CONV_2D", "DEPTH_TO_SPACE",
        "DEQUANTIZE", "EMBEDDING_LOOKUP", "FLOOR", "FULLY_CONNECTED", "HASHTABLE_LOOKUP", "L2_NORMALIZATION",
        "L2_POOL_2D", "LOCAL_RESPONSE_NORMALIZATION", "LOGISTIC", "LSH_PROJECTION", "LSTM", "MAX_POOL_2D",
        "MUL", "RELU", "RELU_N1_TO_1", "RELU6", "RESHAPE", "RESIZE_BILINEAR", "RNN", "SOFTMAX",
        "SPACE_TO_DEPTH", "SVDF", "TANH", "CONCAT_EMBEDDINGS", "SKIP_GRAM", "CALL", "CUSTOM",
        "EMBEDDING_LOOKUP_SPARSE", "PAD", "UNIDIRECTIONAL_SEQUENCE_RNN", "GATHER", "BATCH_TO_SPACE_ND",
        "SPACE_TO_BATCH_ND", "TRANSPOSE", "MEAN", "SUB", "DIV", "SQUEEZE", "UNIDIRECTIONAL_SEQUENCE_LSTM",
        "STRIDED_SLICE", "BIDIRECTIONAL_SEQUENCE_RNN", "EXP", "TOPK_V2", "SPLIT", "LOG_SOFTMAX", "DELEGATE",
        "BIDIRECTIONAL_SEQUENCE_LSTM", "CAST", "PRELU", "MAXIMUM", "ARG_MAX", "MINIMUM", "LESS", "NEG",
        "PADV2", "GREATER", "GREATER_EQUAL", "LESS_EQUAL", "SELECT", "SLICE", "SIN", "TRANSPOSE_CONV",
        "SPARSE_TO_DENSE", "TILE", "EXPAND_DIMS", "EQUAL", "NOT_EQUAL", "LOG", "SUM", "SQRT", "RSQRT",
        "SHAPE", "POW", "ARG_MIN", "FAKE_QUANT", "REDUCE_PROD", "REDUCE_MAX", "PACK", "LOGICAL_OR",
        "ONE_HOT", "LOGICAL_AND", "LOGICAL_NOT", "UNPACK", "REDUCE_MIN", "FLOOR_DIV", "REDUCE_ANY",
        "SQUARE", "ZEROS_LIKE", "FILL", "FLOOR_MOD", "RANGE", "RESIZE_NEAREST_NEIGHBOR", "LEAKY_RELU",
        "SQUARED_DIFFERENCE", "MIRROR_PAD", "ABS", "SPLIT_V", "UNIQUE", "CEIL", "REVERSE_V2", "ADD_N",
        "GATHER_ND", "COS", "WHERE", "RANK", "ELU", "REVERSE_SEQUENCE", "MATRIX_DIAG", "QUANTIZE",
        "MATRIX_SET_DIAG", "ROUND", "HARD_SWISH"};
    if (code >= 0 && code < int(std::size(names))) return names[code];
    return "n° " + std::to_string(code);
}

// Indexed by type code like operatorName; the names serve the refusal messages, as fromBytes
// accepts just FLOAT32 and INT32.
std::string tensorTypeName(int type) {
    static const char* const names[] = {"FLOAT32", "FLOAT16", "INT32", "UINT8", "INT64", "STRING",
                                        "BOOL",    "INT16",   "COMPLEX64", "INT8", "FLOAT64"};
    if (type >= 0 && type < int(std::size(names))) return names[type];
    return "n° " + std::to_string(type);
}

constexpr int kFloat32 = 0;
constexpr int kInt32 = 2;

[[noreturn]] void refuse(const std::string& why) { throw FaceModelError(why); }

// Read-only view of a flatbuffer in which every access is checked against the buffer's end, so a
// truncated or hostile file ends as an error, never as a read outside it.
class Flat {
public:
    Flat(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    // The subtraction comes after the test of pos, so it can't wrap, whereas pos + count could.
    // With 10 bytes, pos 8 and count 4, 4 > 2 is refused.
    void need(size_t pos, size_t count) const {
        if (pos > _size || count > _size - pos) refuse("fichier de modèle tronqué ou corrompu");
    }
    // Copies instead of casting the pointer, because a position taken from the file need not be
    // aligned for T.
    template <class T>
    T get(size_t pos) const {
        need(pos, sizeof(T));
        T value;
        std::memcpy(&value, _data + pos, sizeof(T));
        return value;
    }
    // Unlike get, this checks nothing: the caller must have had the range checked first, as
    // Table::vector does.
    const uint8_t* at(size_t pos) const { return _data + pos; }
    // Offsets count from the place they are stored at, and the sum is made in 64 bits so that it
    // can't wrap. The target is only known to lie inside the buffer; what is read there is checked
    // again by get or need.
    size_t follow(size_t pos) const { // a uoffset_t stored at pos
        const uint64_t target = uint64_t(pos) + get<uint32_t>(pos);
        if (target >= _size) refuse("fichier de modèle tronqué ou corrompu");
        return size_t(target);
    }

private:
    const uint8_t* _data;
    size_t _size;
};

// A flatbuffer table: its first four bytes lead to a vtable, which holds its own size, the table's
// size and then one 16-bit offset per field. It keeps a pointer to the Flat, which must outlive
// it.
class Table {
public:
    Table(const Flat& flat, size_t pos) : _flat(&flat), _pos(pos) {
        // The distance is signed and subtracted, so the vtable may lie on either side of the
        // table. Working in 64 bits lets a position before the buffer show as negative instead of
        // turning into a huge size_t.
        const int64_t vtable = int64_t(pos) - flat.get<int32_t>(pos);
        if (vtable < 0) refuse("fichier de modèle tronqué ou corrompu");
        _vtable = size_t(vtable);
        _vsize = flat.get<uint16_t>(_vtable);
        // The two leading sizes take 4 bytes, so a smaller vtable can't be valid; exactly 4 means
        // a table with all its fields absent.
        if (_vsize < 4) refuse("fichier de modèle tronqué ou corrompu");
        flat.need(_vtable, _vsize);
    }

    // Field i has its entry at byte 4 + 2i of the vtable. Field 3 is at byte 10, so a vtable of 10
    // bytes ends before it and the field counts as absent, just like a stored offset of 0. This is
    // how files written before a field existed stay readable.
    size_t field(int index) const { // 0 when absent
        const size_t entry = 4 + 2 * size_t(index);
        if (entry + 2 > _vsize) return 0;
        const uint16_t offset = _flat->get<uint16_t>(_vtable + entry);
        return offset == 0 ? 0 : _pos + offset;
    }
    // Flatbuffers may leave out a field that holds its default, so the fallback given here must be
    // the schema's default for that field.
    template <class T>
    T scalar(int index, T fallback) const {
        const size_t p = field(index);
        return p ? _flat->get<T>(p) : fallback;
    }
    std::optional<Table> table(int index) const {
        const size_t p = field(index);
        if (!p) return std::nullopt;
        return Table(*_flat, _flat->follow(p));
    }
    // Start and length of a vector of elements of the given size.
    std::pair<size_t, uint32_t> vector(int index, size_t elementSize) const {
        // The field leads to a 32-bit length followed by the elements, and the position returned
        // is that of the first element. The whole range is checked here, so a corrupted length is
        // refused before ints or tables allocate for it. An absent vector looks the same as an
        // empty one.
        const size_t p = field(index);
        if (!p) return {0, 0};
        const size_t start = _flat->follow(p);
        const uint32_t length = _flat->get<uint32_t>(start);
        _flat->need(start + 4, size_t(length) * elementSize);
        return {start + 4, length};
    }
    std::vector<int> ints(int index) const {
        const auto [start, length] = vector(index, 4);
        std::vector<int> values(length);
        for (uint32_t i = 0; i < length; ++i) values[i] = _flat->get<int32_t>(start + 4 * i);
        return values;
    }
    std::vector<Table> tables(int index) const {
        const auto [start, length] = vector(index, 4);
        std::vector<Table> values;
        values.reserve(length);
        // The vector holds offsets, each counted from its own slot, hence start + 4 * i as the
        // base.
        for (uint32_t i = 0; i < length; ++i) values.emplace_back(*_flat, _flat->follow(start + 4 * i));
        return values;
    }
    std::string string(int index) const {
        const auto [start, length] = vector(index, 1);
        return std::string(reinterpret_cast<const char*>(_flat->at(start)), length);
    }

private:
    const Flat* _flat;
    size_t _pos;
    size_t _vtable;
    uint16_t _vsize;
};

// The activations that can be fused into an operator, applied to its output right after it is
// computed.
enum class Activation { none, relu, reluN1To1, relu6 };

// Called while the model loads, so an activation that activate can't apply is refused before any
// run: 4 is reported as TANH, 9 by its number.
Activation activationOf(int code) {
    switch (code) {
    case 0: return Activation::none;
    case 1: return Activation::relu;
    case 2: return Activation::reluN1To1;
    case 3: return Activation::relu6;
    default: {
        static const char* const names[] = {"NONE", "RELU", "RELU_N1_TO_1", "RELU6", "TANH", "SIGN_BIT"};
        // The temporary behind c_str() lives until the end of the whole expression, so its text is
        // still there when it is appended.
        refuse(std::string("activation non prise en charge : ") +
               (code >= 0 && code < 6 ? names[code] : std::to_string(code).c_str()));
    }
    }
}

void activate(float* values, size_t count, Activation activation) {
    switch (activation) {
    case Activation::none: return;
    case Activation::relu:
        for (size_t i = 0; i < count; ++i) values[i] = std::max(values[i], 0.0f);
        return;
    case Activation::reluN1To1:
        for (size_t i = 0; i < count; ++i) values[i] = std::clamp(values[i], -1.0f, 1.0f);
        return;
    case Activation::relu6:
        for (size_t i = 0; i < count; ++i) values[i] = std::clamp(values[i], 0.0f, 6.0f);
        return;
    }
}

// An empty shape is a scalar and counts 1. The limit is 2^26 elements, 256 MiB of floats, and it
// is tested by division before the multiplication so that the product can't overflow.
// [1,112,112,3] gives 37632.
size_t elementCount(const std::vector<int>& shape) {
    size_t count = 1;
    for (int d : shape) {
        if (d < 0) refuse("dimension négative");
        // An operand of no element would be broadcast as if it held one.
        if (d == 0) refuse("tenseur vide");
        // Far above the face model's largest tensor; a corrupted shape must not allocate gigabytes.
        if (d != 0 && count > (size_t(1) << 26) / size_t(d)) refuse("tenseur trop grand");
        count *= size_t(d);
    }
    return count;
}

std::string shapeText(const std::vector<int>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) text.push_back(',');
        text.append(std::to_string(shape[i]));
    }
    text.push_back(']');
    return text;
}

// Output size and leading padding of a convolution window along one axis.
struct Window {
    int out = 0;
    int padBefore = 0;
};

// Far above what the face model uses; keeps every index the convolutions compute within an int.
constexpr int64_t kMaxWindowExtent = int64_t(1) << 20;

// Takes `in` positions, a kernel spread out by its dilation and a stride, and gives the number of
// output positions. For 112 positions, kernel 3, stride 2 and dilation 1, the padded form gives
// (112 + 1) / 2 = 56 and the unpadded one (112 - 3) / 2 + 1 = 55.
Window windowOf(int in, int kernel, int stride, int dilation, bool same) {
    if (stride < 1 || dilation < 1 || kernel < 1) refuse("pas, dilatation ou noyau invalide");
    // In 64 bits: a corrupted stride or dilation is refused rather than overflowing.
    const int64_t effective = int64_t(kernel - 1) * dilation + 1;
    if (stride > kMaxWindowExtent || effective > kMaxWindowExtent) refuse("pas, dilatation ou noyau invalide");
    int64_t out = 0;
    int64_t padBefore = 0;
    if (same) {
        out = (int64_t(in) + stride - 1) / stride;
        // Total padding is what the last window lacks, and the smaller half goes in front. In the
        // example, 55 * 2 + 3 - 112 = 1, so padBefore is 0 and the extra position falls after the
        // input.
        padBefore = std::max<int64_t>((out - 1) * stride + effective - in, 0) / 2;
    } else {
        // Without padding each window must lie wholly inside the input; an input shorter than the
        // spread kernel gives 0 and is refused below.
        out = in >= effective ? (in - effective) / stride + 1 : 0;
    }
    if (out < 1) refuse("fenêtre de convolution plus grande que son entrée");
    return {int(out), int(padBefore)};
}

// A product of sizes, refused above `limit` before it can overflow.
size_t checkedProduct(std::initializer_list<size_t> factors, size_t limit, const std::string& why) {
    size_t product = 1;
    for (size_t f : factors) {
        // A factor of 0 is skipped to avoid dividing by it. With a limit of 100, a product of 30
        // and a next factor of 4 is refused, since 30 > 25.
        if (f != 0 && product > limit / f) refuse(why);
        product *= f;
    }
    return product;
}

} // namespace

// The model once loaded. Tensors keep the file's numbering, and inputs, output and operators refer
// to them by index. The list gets its full size before any operator is prepared and must not grow
// afterwards, because prepare holds references into it.
struct TfliteFaceModel::Graph {
    struct Tensor {
        std::vector<int> shape; // after the batch was set to 1
        // Flattened with the last dimension varying fastest. INT32 constants are stored here as
        // floats as well; `integer` tells them apart.
        std::vector<float> values;
        bool constant = false;
        bool integer = false;
        bool ready = false; // written by a graph input, a constant or an earlier operator
    };
    struct Op {
        int code = 0;
        // A negative index stands for an operand left out, as a convolution without bias may have.
        std::vector<int> inputs;
        int output = -1;
        Activation activation = Activation::none;
        // Set by prepare for the two convolutions; the other operators leave them, the strides and
        // the dilations at their initial values.
        Window rows, cols;
        int strideH = 1, strideW = 1, dilationH = 1, dilationW = 1;
        int multiplier = 1;
        // Binary operators: for each output dimension, the stride of each operand (0 when broadcast).
        std::vector<size_t> strideA, strideB;
        bool sameShape = false;
    };

    std::vector<Tensor> tensors;
    std::vector<int> inputs;
    int output = -1;
    std::vector<Op> ops;

    // Checks an index that comes from the file. Indices that passed here at load are later used
    // directly by execute.
    Tensor& tensor(int index) {
        if (index < 0 || size_t(index) >= tensors.size()) refuse("indice de tenseur hors limites");
        return tensors[size_t(index)];
    }
    void prepare(Op& op, const Table& options, const std::vector<int>& declaredNewShape, int declaredBatch);
    void execute(const Op& op);
};

namespace {

// Turns the convolution into one matrix product. Each output position becomes a row of the KH * KW
// * C input values under its window, and each filter a row of as many weights; their product has
// one row per position and one column per output channel, which is already the output's layout. A
// 3 x 3 kernel over 64 channels makes rows of 576 values.
void convolve(const TfliteFaceModel::Graph::Op& op, const TfliteFaceModel::Graph::Tensor& in,
              const TfliteFaceModel::Graph::Tensor& filter, const TfliteFaceModel::Graph::Tensor* bias,
              TfliteFaceModel::Graph::Tensor& out) {
    using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const int H = in.shape[1], W = in.shape[2], C = in.shape[3];
    const int OC = filter.shape[0], KH = filter.shape[1], KW = filter.shape[2];
    const int OH = out.shape[1], OW = out.shape[2];
    const int patch = KH * KW * C;
    Eigen::Map<const RowMatrix> weights(filter.values.data(), OC, patch);
    Eigen::Map<RowMatrix> result(out.values.data(), OH * OW, OC);

    // With a 1 x 1 kernel and no stride the rows of patches would be the input pixels themselves,
    // so the input is used directly and nothing is copied.
    const bool pointwise = KH == 1 && KW == 1 && op.strideH == 1 && op.strideW == 1 && OH == H && OW == W;
    if (pointwise) {
        Eigen::Map<const RowMatrix> pixels(in.values.data(), H * W, C);
        // noalias lets Eigen write straight into the output. It needs an output distinct from the
        // operands, which prepare ensures: operands must be ready and the output must not be.
        result.noalias() = pixels * weights.transpose();
    } else {
        // Starts at zero because window positions outside the input are skipped below, and what
        // stays zero there is the padding. prepare has held the size of this matrix to 2^27
        // values.
        RowMatrix patches = RowMatrix::Zero(OH * OW, patch);
        for (int oy = 0; oy < OH; ++oy)
            for (int ox = 0; ox < OW; ++ox) {
                float* row = patches.data() + (size_t(oy) * OW + ox) * patch;
                for (int ky = 0; ky < KH; ++ky) {
                    // With stride 2, one row of padding and no dilation, the first output row
                    // starts at input row -1, which is skipped, and the second at row 1.
                    const int iy = oy * op.strideH - op.rows.padBefore + ky * op.dilationH;
                    if (iy < 0 || iy >= H) continue;
                    for (int kx = 0; kx < KW; ++kx) {
                        const int ix = ox * op.strideW - op.cols.padBefore + kx * op.dilationW;
                        if (ix < 0 || ix >= W) continue;
                        // A pixel's channels lie side by side in both layouts, so they are copied
                        // in one go. The destination follows the filter's own order of rows,
                        // columns and channels; otherwise values would meet the wrong weights.
                        std::memcpy(row + (size_t(ky) * KW + kx) * C, in.values.data() + (size_t(iy) * W + ix) * C,
                                    sizeof(float) * size_t(C));
                    }
                }
            }
        result.noalias() = patches * weights.transpose();
    }
    // One bias per output channel, added to the row of each position.
    if (bias) result.rowwise() += Eigen::Map<const Eigen::RowVectorXf>(bias->values.data(), OC);
}

// Channels are not mixed here: output channel c reads input channel c / M. With a multiplier of 2,
// outputs 0 and 1 come from input channel 0, and 2 and 3 from channel 1. The filter is laid out as
// 1, rows, columns, output channels, so the weights of one kernel position lie side by side.
void depthwise(const TfliteFaceModel::Graph::Op& op, const TfliteFaceModel::Graph::Tensor& in,
               const TfliteFaceModel::Graph::Tensor& filter, const TfliteFaceModel::Graph::Tensor* bias,
               TfliteFaceModel::Graph::Tensor& out) {
    const int H = in.shape[1], W = in.shape[2], C = in.shape[3];
    const int KH = filter.shape[1], KW = filter.shape[2], OC = filter.shape[3];
    const int OH = out.shape[1], OW = out.shape[2];
    const int M = op.multiplier;
    float* result = out.values.data();
    for (int oy = 0; oy < OH; ++oy)
        for (int ox = 0; ox < OW; ++ox) {
            float* acc = result + (size_t(oy) * OW + ox) * OC;
            // The sums build up in the output tensor itself, which still holds the previous run's
            // values, so each position has to be reset to the bias or to zero first.
            if (bias) std::memcpy(acc, bias->values.data(), sizeof(float) * size_t(OC));
            else std::fill(acc, acc + OC, 0.0f);
            for (int ky = 0; ky < KH; ++ky) {
                const int iy = oy * op.strideH - op.rows.padBefore + ky * op.dilationH;
                // A skipped position adds nothing, which is the same as padding with zeros.
                if (iy < 0 || iy >= H) continue;
                for (int kx = 0; kx < KW; ++kx) {
                    const int ix = ox * op.strideW - op.cols.padBefore + kx * op.dilationW;
                    if (ix < 0 || ix >= W) continue;
                    const float* pixel = in.values.data() + (size_t(iy) * W + ix) * C;
                    const float* w = filter.values.data() + (size_t(ky) * KW + kx) * OC;
                    // One output per input channel needs no division, so this case has a loop
                    // without it.
                    if (M == 1) {
                        for (int c = 0; c < OC; ++c) acc[c] += pixel[c] * w[c];
                    } else {
                        for (int c = 0; c < OC; ++c) acc[c] += pixel[c / M] * w[c];
                    }
                }
            }
        }
}

// Applies f to each pair of elements, `shape` being the output's. Operands of equal shape are
// walked side by side; otherwise the strides from prepare repeat the smaller operand wherever its
// stride is 0.
template <class F>
void broadcast(const TfliteFaceModel::Graph::Op& op, const float* a, const float* b, float* out,
               const std::vector<int>& shape, F f) {
    if (op.sameShape) {
        const size_t n = elementCount(shape);
        for (size_t i = 0; i < n; ++i) out[i] = f(a[i], b[i]);
        return;
    }
    // Odometer over the output index, each operand advancing by its own strides.
    const size_t rank = shape.size();
    const size_t n = elementCount(shape);
    if (rank == 0) {
        out[0] = f(a[0], b[0]);
        return;
    }
    const size_t inner = size_t(shape[rank - 1]);
    const size_t sa = op.strideA[rank - 1], sb = op.strideB[rank - 1];
    std::vector<size_t> index(rank, 0);
    size_t ia = 0, ib = 0;
    // Each pass writes one stretch of the last dimension. For a of [2,3] and b of [3], the strides
    // are 3,1 and 0,1: the first pass pairs a[0..2] with b[0..2], then ia moves to 3 while ib
    // stays 0, and the second pairs a[3..5] with b[0..2] again.
    for (size_t done = 0; done < n; done += inner) {
        for (size_t k = 0; k < inner; ++k) out[done + k] = f(a[ia + k * sa], b[ib + k * sb]);
        // Starts at the last dimension but one, since the inner loop has covered the last. The
        // test comes before the decrement, so with rank 1 the body is not entered and the unsigned
        // index does no harm.
        for (size_t d = rank - 1; d-- > 0;) {
            ++index[d];
            ia += op.strideA[d];
            ib += op.strideB[d];
            if (index[d] < size_t(shape[d])) break;
            // This dimension is finished: all the steps it took are given back, its index returns
            // to 0 and the next dimension to the left advances.
            ia -= op.strideA[d] * index[d];
            ib -= op.strideB[d] * index[d];
            index[d] = 0;
        }
    }
}

} // namespace

// Runs once per operator while loading. It settles in `op` all that execute will need, then
// allocates the output and marks it ready for the operators that follow. Whatever the evaluator
// can't run must be refused here, as execute doesn't look again.
void TfliteFaceModel::Graph::prepare(Op& op, const Table& options, const std::vector<int>& declaredNewShape,
                                     int declaredBatch) {
    const std::string name = operatorName(op.code);
    // Requiring operands to be written already means the file's order can be executed as it
    // stands, and no operator can read its own output.
    auto input = [&](size_t i) -> Tensor& {
        if (i >= op.inputs.size() || op.inputs[i] < 0) refuse(name + " : entrée manquante");
        Tensor& t = tensor(op.inputs[i]);
        if (!t.ready) refuse(name + " : entrée calculée après son usage");
        return t;
    };
    // The kernels work on raw pointers and trust the shape for their bounds, so the number of
    // values has to match it here.
    auto floatInput = [&](size_t i) -> Tensor& {
        Tensor& t = input(i);
        if (t.integer || t.values.size() != elementCount(t.shape)) refuse(name + " : tenseur sans valeurs réelles");
        return t;
    };
    Tensor& out = tensor(op.output);
    // Each tensor is written once: a second writer would change the size its readers were prepared for.
    if (out.ready) refuse(name + " : sortie déjà écrite");
    std::vector<int> shape;

    switch (op.code) {
    case kConv2d:
    case kDepthwiseConv2d: {
        const bool conv = op.code == kConv2d;
        Tensor& in = floatInput(0);
        Tensor& filter = floatInput(1);
        if (!filter.constant) refuse(name + " : filtre non constant");
        if (in.shape.size() != 4 || filter.shape.size() != 4) refuse(name + " : tenseurs de rang 4 attendus");
        const int C = in.shape[3];
        // Field 0 is the padding scheme: 0 is SAME, and any other value is treated as VALID.
        const bool same = options.scalar<int8_t>(0, 0) == 0;
        op.strideW = options.scalar<int32_t>(1, 1);
        op.strideH = options.scalar<int32_t>(2, 1);
        // The depthwise options hold the depth multiplier in field 3, which moves the activation
        // and the dilations one field further than in the plain convolution's options.
        int activationField = 3, dilationField = 4;
        int OC;
        if (conv) {
            if (filter.shape[3] != C) refuse(name + " : canaux du filtre " + shapeText(filter.shape));
            OC = filter.shape[0];
        } else {
            if (filter.shape[0] != 1) refuse(name + " : filtre " + shapeText(filter.shape));
            OC = filter.shape[3];
            if (C <= 0 || OC % C != 0) refuse(name + " : multiplicateur de profondeur incohérent");
            // The shapes decide: 64 input channels and a filter of 128 give 2. The declared value
            // is only compared with it, and 0 counts as not declared.
            op.multiplier = OC / C;
            const int declared = options.scalar<int32_t>(3, 0);
            if (declared != 0 && declared != op.multiplier) refuse(name + " : multiplicateur de profondeur incohérent");
            activationField = 4;
            dilationField = 5;
        }
        op.activation = activationOf(options.scalar<int8_t>(activationField, 0));
        op.dilationW = options.scalar<int32_t>(dilationField, 1);
        op.dilationH = options.scalar<int32_t>(dilationField + 1, 1);
        op.rows = windowOf(in.shape[1], filter.shape[1], op.strideH, op.dilationH, same);
        op.cols = windowOf(in.shape[2], filter.shape[2], op.strideW, op.dilationW, same);
        if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
            Tensor& bias = floatInput(2);
            // convolve and depthwise read exactly OC values from the bias without checking, so
            // another size can't be let through.
            if (!bias.constant || bias.values.size() != size_t(OC)) refuse(name + " : biais " + shapeText(bias.shape));
        }
        // Called for its check alone. The product is the size of the patch matrix convolve
        // allocates: a 112 x 112 output with a 3 x 3 kernel on 3 channels needs 338688 values,
        // against a limit of 2^27. For a depthwise operator the same bound limits the work.
        checkedProduct({size_t(op.rows.out), size_t(op.cols.out), size_t(filter.shape[1]), size_t(filter.shape[2]),
                        size_t(C)},
                       size_t(1) << 27, name + " : fenêtre trop grande");
        shape = {1, op.rows.out, op.cols.out, OC};
        break;
    }
    case kAdd:
    case kSub:
    case kMul: {
        Tensor& a = floatInput(0);
        Tensor& b = floatInput(1);
        op.activation = activationOf(options.scalar<int8_t>(0, 0));
        const size_t rank = std::max(a.shape.size(), b.shape.size());
        shape.assign(rank, 1);
        op.strideA.assign(rank, 0);
        op.strideB.assign(rank, 0);
        // Strides of each operand aligned on the right, 0 where it is broadcast.
        auto strides = [&](const std::vector<int>& s, std::vector<size_t>& into) {
            size_t step = 1;
            for (size_t k = 0; k < s.size(); ++k) {
                const size_t d = rank - 1 - k;
                const int dim = s[s.size() - 1 - k];
                // A dimension of 1 gets stride 0, so its single element is reused along the
                // output. [1,4,4,8] gets 0,32,8,1, and [8] beside it gets 0,0,0,1, its missing
                // dimensions keeping the 0 assigned above.
                into[d] = dim == 1 ? 0 : step;
                step *= size_t(dim);
            }
        };
        // Dimensions are compared from the last one back, a missing one counting as 1: [4,1] and
        // [3] give [4,3].
        for (size_t k = 0; k < rank; ++k) {
            const int da = k < a.shape.size() ? a.shape[a.shape.size() - 1 - k] : 1;
            const int db = k < b.shape.size() ? b.shape[b.shape.size() - 1 - k] : 1;
            if (da != db && da != 1 && db != 1)
                refuse(name + " : formes incompatibles " + shapeText(a.shape) + " et " + shapeText(b.shape));
            // Once past the test above, the two are equal or one of them is 1, so the larger is
            // the output's.
            shape[rank - 1 - k] = std::max(da, db);
        }
        strides(a.shape, op.strideA);
        strides(b.shape, op.strideB);
        op.sameShape = a.shape == b.shape;
        break;
    }
    case kRelu:
    case kAbs:
        shape = floatInput(0).shape;
        break;
    // Changes the shape and keeps the order of the values, so the number of elements must stay the
    // same.
    case kReshape: {
        Tensor& in = floatInput(0);
        std::vector<int> target = declaredNewShape;
        // A shape given as second operand replaces the one from the options. It must be a
        // constant, since the sizes of all later tensors are settled at load.
        if (op.inputs.size() > 1 && op.inputs[1] >= 0) {
            Tensor& given = tensor(op.inputs[1]);
            if (!given.constant || !given.integer) refuse(name + " : forme non constante");
            target.assign(given.values.begin(), given.values.end());
        }
        // The graph may be declared for several pictures; we run one, so its batch becomes 1.
        if (!target.empty() && target[0] == declaredBatch) target[0] = 1;
        const size_t count = in.values.size();
        int unknown = -1;
        size_t known = 1;
        for (size_t k = 0; k < target.size(); ++k) {
            // Only the first -1 is taken as the dimension to work out; a second one falls to the
            // next branch and is refused.
            if (target[k] == -1 && unknown < 0) unknown = int(k);
            else if (target[k] < 0) refuse(name + " : forme " + shapeText(target));
            else known *= size_t(target[k]);
        }
        // 25088 values into [-1,512] give 25088 / 512 = 49. If the division leaves a remainder the
        // -1 stays, and elementCount then refuses it as negative.
        if (unknown >= 0 && known > 0 && count % known == 0) target[size_t(unknown)] = int(count / known);
        if (elementCount(target) != count)
            refuse(name + " : " + shapeText(in.shape) + " ne devient pas " + shapeText(target));
        shape = target;
        break;
    }
    default:
        refuse("opérateur non pris en charge : " + name);
    }
    out.shape = shape;
    out.values.assign(elementCount(shape), 0.0f);
    // From here on later operators may read this tensor, and another operator naming it as output
    // is refused.
    out.ready = true;
}

// Relies on prepare for all indices, shapes and sizes, and allocates no output. Each case
// overwrites the whole output, so nothing of an earlier run remains in it.
void TfliteFaceModel::Graph::execute(const Op& op) {
    Tensor& out = tensors[size_t(op.output)];
    auto in = [&](size_t i) -> const Tensor& { return tensors[size_t(op.inputs[i])]; };
    switch (op.code) {
    case kConv2d:
    case kDepthwiseConv2d: {
        const Tensor* bias = op.inputs.size() > 2 && op.inputs[2] >= 0 ? &in(2) : nullptr;
        if (op.code == kConv2d) convolve(op, in(0), in(1), bias, out);
        else depthwise(op, in(0), in(1), bias, out);
        break;
    }
    case kAdd:
        broadcast(op, in(0).values.data(), in(1).values.data(), out.values.data(), out.shape,
                  [](float a, float b) { return a + b; });
        break;
    case kSub:
        broadcast(op, in(0).values.data(), in(1).values.data(), out.values.data(), out.shape,
                  [](float a, float b) { return a - b; });
        break;
    case kMul:
        broadcast(op, in(0).values.data(), in(1).values.data(), out.values.data(), out.shape,
                  [](float a, float b) { return a * b; });
        break;
    case kRelu: {
        const auto& src = in(0).values;
        for (size_t i = 0; i < src.size(); ++i) out.values[i] = std::max(src[i], 0.0f);
        break;
    }
    case kAbs: {
        const auto& src = in(0).values;
        for (size_t i = 0; i < src.size(); ++i) out.values[i] = std::fabs(src[i]);
        break;
    }
    case kReshape:
        std::copy(in(0).values.begin(), in(0).values.end(), out.values.begin());
        break;
    }
    // Applies to all operators alike; those without a fused activation, such as RESHAPE and ABS,
    // keep `none` and return at once.
    activate(out.values.data(), out.values.size(), op.activation);
}

// Reads the operator codes first, then the tensors, then the input, then the operators, because
// each step uses what the earlier ones set. All that the graph keeps is copied out of `bytes`,
// which need not outlive the call.
std::unique_ptr<TfliteFaceModel> TfliteFaceModel::fromBytes(const QByteArray& bytes) {
    const Flat flat(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    if (bytes.size() < 8) refuse("fichier de modèle vide ou tronqué");
    // The first four bytes hold the offset of the root table and the next four the file
    // identifier, hence the minimum of 8 bytes tested before this read.
    if (std::memcmp(bytes.constData() + 4, "TFL3", 4) != 0) refuse("ce fichier n'est pas un modèle TensorFlow Lite");
    const Table model(flat, flat.follow(0));

    std::vector<int> opcodes;
    for (const Table& code : model.tables(1)) {
        const int deprecated = code.scalar<int8_t>(0, 0);
        const int builtin = code.scalar<int32_t>(3, 0);
        // The schema has two fields for the code: the older one is a single byte and stops at 127,
        // the newer one has 32 bits. An older file that sets just the first to 3 gives 3; a pair
        // of 127 and 130 gives 130.
        const int effective = std::max(deprecated, builtin);
        // 32 is CUSTOM, which has a name of its own. Its place in the list is kept as a negative
        // code, -1002 for entry 2, so that the refusal below can look the name up. A custom entry
        // that no operator uses does no harm.
        if (effective == 32 && code.field(1)) opcodes.push_back(-1000 - int(opcodes.size()));
        else opcodes.push_back(effective);
    }
    const std::vector<Table> buffers = model.tables(4);
    const std::vector<Table> subgraphs = model.tables(2);
    if (subgraphs.empty()) refuse("modèle sans graphe");
    // Only the first subgraph is evaluated.
    const Table& sub = subgraphs.front();

    auto graph = std::make_unique<Graph>();
    const std::vector<Table> tensors = sub.tables(0);
    const std::vector<int> inputs = sub.ints(1);
    const std::vector<int> outputs = sub.ints(2);
    // Exactly one input is accepted, while outputs beyond the first are ignored.
    if (inputs.size() != 1 || outputs.empty()) refuse("une entrée et une sortie attendues");
    graph->tensors.resize(tensors.size());
    int declaredBatch = 1;
    for (size_t i = 0; i < tensors.size(); ++i) {
        const Table& t = tensors[i];
        Graph::Tensor& tensor = graph->tensors[i];
        // Tensor fields read here: 0 shape, 1 type, 2 buffer index, 3 name, the last for messages
        // only.
        tensor.shape = t.ints(0);
        const int type = t.scalar<int8_t>(1, 0);
        if (type != kFloat32 && type != kInt32)
            refuse("tenseur " + tensorTypeName(type) + " non pris en charge (" + t.string(3) + ")");
        const uint32_t bufferIndex = t.scalar<uint32_t>(2, 0);
        if (bufferIndex >= buffers.size()) refuse("tampon hors limites");
        const Table& buffer = buffers[bufferIndex];
        // An offset above 1 says that the data lies after the flatbuffer, where this reader
        // doesn't look; 0 and 1 mean that there is none.
        if (buffer.scalar<uint64_t>(1, 0) > 1) refuse("données hors du flatbuffer non prises en charge");
        const auto [start, length] = buffer.vector(0, 1);
        tensor.integer = type == kInt32;
        // No data marks a tensor filled during a run. Its declared shape is replaced when its
        // writer is prepared, and INT32 is refused because the operators here compute floats.
        if (length == 0) {
            if (tensor.integer) refuse("tenseur INT32 calculé non pris en charge (" + t.string(3) + ")");
            continue;
        }
        const size_t count = elementCount(tensor.shape);
        // Both accepted types take 4 bytes, so a shape of [64] must come with 256 bytes.
        // elementCount has already bounded count, and the check keeps the copies below within both
        // buffers.
        if (length != count * 4) refuse("taille des données du tenseur " + t.string(3));
        tensor.values.resize(count);
        if (type == kFloat32) {
            std::memcpy(tensor.values.data(), flat.at(start), length);
        } else {
            for (size_t k = 0; k < count; ++k) tensor.values[k] = float(flat.get<int32_t>(start + 4 * k));
        }
        // Being ready from the start lets any operator read a constant, and also keeps an operator
        // from naming it as output, so constants survive from run to run.
        tensor.constant = tensor.ready = true;
    }
    // Shapes of computed tensors follow from the input, whatever the file declares for them.
    Graph::Tensor& input = graph->tensor(inputs[0]);
    // A constant can't serve as input because each run overwrites it, and the next line needs a
    // first dimension to read.
    if (input.constant || input.shape.empty()) refuse("entrée du modèle invalide");
    declaredBatch = input.shape[0];
    if (declaredBatch < 1) refuse("entrée du modèle invalide");
    // A declared [4,112,112,3] becomes [1,112,112,3]. The original batch goes on to prepare, which
    // makes the same change in the target of a RESHAPE.
    input.shape[0] = 1;
    input.values.assign(elementCount(input.shape), 0.0f);
    input.ready = true;
    graph->inputs = inputs;

    // Operator fields read here: 0 index into the code list, 1 inputs, 2 outputs, 4 options. The
    // operator's code alone decides how the option fields are interpreted.
    for (const Table& op : sub.tables(3)) {
        const uint32_t index = op.scalar<uint32_t>(0, 0);
        if (index >= opcodes.size()) refuse("opérateur hors limites");
        Graph::Op step;
        step.code = opcodes[index];
        if (step.code <= -1000) {
            const Table code = model.tables(1)[size_t(-1000 - step.code)];
            refuse("opérateur non pris en charge : " + code.string(1));
        }
        step.inputs = op.ints(1);
        const std::vector<int> outs = op.ints(2);
        if (outs.size() != 1) refuse(operatorName(step.code) + " : une sortie attendue");
        step.output = outs[0];
        const std::optional<Table> options = op.table(4);
        std::vector<int> newShape;
        if (step.code == kReshape && options) newShape = options->ints(0);
        // Options absent: every field takes its default, which an empty table of the file gives.
        if (options) graph->prepare(step, *options, newShape, declaredBatch);
        else {
            static const uint8_t empty[] = {4, 0, 4, 0, 4, 0, 0, 0}; // vtable of 4 bytes, then the table
            // `none` lasts only for this branch, which is enough because prepare reads the options
            // and keeps no reference to them.
            const Flat none(empty, sizeof empty);
            graph->prepare(step, Table(none, 4), newShape, declaredBatch);
        }
        graph->ops.push_back(std::move(step));
    }
    graph->output = outputs[0];
    // tensor() checks the index and `ready` the contents, so the accessors below can use the
    // output directly.
    if (!graph->tensor(graph->output).ready) refuse("sortie du modèle jamais calculée");
    // The constructor is private, so std::make_unique can't call it.
    return std::unique_ptr<TfliteFaceModel>(new TfliteFaceModel(std::move(graph)));
}

TfliteFaceModel::TfliteFaceModel(std::unique_ptr<Graph> graph) : _graph(std::move(graph)) {}
TfliteFaceModel::~TfliteFaceModel() = default;

// The shape as it is run, with a batch of 1 even if the file declares more.
std::vector<int> TfliteFaceModel::inputShape() const { return _graph->tensors[size_t(_graph->inputs[0])].shape; }
std::vector<int> TfliteFaceModel::outputShape() const { return _graph->tensors[size_t(_graph->output)].shape; }

// Overwrites the graph's tensors and returns a copy of the output, so the result stays valid after
// later runs. An input of the wrong size throws before any operator is executed.
std::vector<float> TfliteFaceModel::evaluate(const std::vector<std::vector<float>>& inputs) {
    if (inputs.size() != _graph->inputs.size()) throw FaceModelError("nombre d'entrées inattendu");
    for (size_t i = 0; i < inputs.size(); ++i) {
        Graph::Tensor& t = _graph->tensors[size_t(_graph->inputs[i])];
        if (inputs[i].size() != t.values.size())
            throw FaceModelError("entrée de " + std::to_string(inputs[i].size()) + " valeurs, " +
                                 std::to_string(t.values.size()) + " attendues");
        // The size has just been checked, which matters because the operators were prepared for
        // exactly that many values.
        t.values = inputs[i];
    }
    for (const Graph::Op& op : _graph->ops) _graph->execute(op);
    return _graph->tensors[size_t(_graph->output)].values;
}

// The size of `output` tells how many values the caller expects. It is compared after the network
// has run, and `output` is replaced only on success, so a failure leaves it as it was.
void TfliteFaceModel::run(const std::vector<float>& input, std::vector<float>& output) {
    std::vector<float> result = evaluate({input});
    if (result.size() != output.size())
        throw FaceModelError("sortie de " + std::to_string(result.size()) + " valeurs, " +
                             std::to_string(output.size()) + " attendues");
    output = std::move(result);
}

} // namespace kesoru
