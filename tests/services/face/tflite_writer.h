/*
 * Turns a tree of nodes into the bytes of a TensorFlow Lite model with one subgraph. A test
 * declares tensors, constants and operators; tensor calls return the indices that operators and
 * the graph's inputs and outputs refer to, so tensors come first. Nothing is serialised until the
 * end, when the gathered nodes are wrapped in a model table and written in one recursive pass.
 * Numbers are copied in the host's byte order, which matches the little-endian format on a
 * little-endian machine.
 */
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kesoru::test {

// Writes small TensorFlow Lite flatbuffers for the evaluator's tests. Objects are laid out parent
// first, each child after it, so every offset points forward as the format wants.
class FlatNode {
public:
    enum class Kind { table, bytes, tables };

    static std::shared_ptr<FlatNode> table() { return std::make_shared<FlatNode>(Kind::table); }
    // The count is in elements while raw is in bytes: three values give count 3 and 12 raw bytes.
    // An empty vector skips the copy, since its data pointer may be null.
    static std::shared_ptr<FlatNode> ints(const std::vector<int32_t>& values) {
        auto n = std::make_shared<FlatNode>(Kind::bytes);
        n->count = uint32_t(values.size());
        n->raw.resize(values.size() * 4);
        if (!values.empty()) std::memcpy(n->raw.data(), values.data(), n->raw.size());
        return n;
    }
    static std::shared_ptr<FlatNode> bytes(const void* data, size_t size) {
        auto n = std::make_shared<FlatNode>(Kind::bytes);
        n->count = uint32_t(size);
        n->raw.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return n;
    }
    static std::shared_ptr<FlatNode> string(const std::string& s) { return bytes(s.data(), s.size()); }
    static std::shared_ptr<FlatNode> tables(std::vector<std::shared_ptr<FlatNode>> items) {
        auto n = std::make_shared<FlatNode>(Kind::tables);
        n->children = std::move(items);
        return n;
    }

    explicit FlatNode(Kind k) : kind(k) {}

    // The size of T is the field's width in the file, so callers spell the type out: a plain int
    // literal passed without it would take four bytes where the schema may want one.
    template <class T>
    FlatNode& scalar(int field, T value) {
        Field& f = slot(field);
        f.bytes.resize(sizeof(T));
        std::memcpy(f.bytes.data(), &value, sizeof(T));
        return *this;
    }
    FlatNode& child(int field, std::shared_ptr<FlatNode> node) {
        slot(field).child = std::move(node);
        return *this;
    }

    Kind kind;
    // A field with neither bytes nor child counts as absent. If both were set, the writer would
    // take the child.
    struct Field {
        std::vector<uint8_t> bytes;
        std::shared_ptr<FlatNode> child;
    };
    // The index is the schema's field number. Numbers that were skipped stay as empty entries, and
    // readers then see the default.
    std::vector<Field> fields;
    std::vector<uint8_t> raw;
    uint32_t count = 0;
    std::vector<std::shared_ptr<FlatNode>> children;

private:
    // Grows the list up to the field asked for: field 4 on a new table makes five entries. The
    // reference holds only until the next growth.
    Field& slot(int field) {
        if (fields.size() <= size_t(field)) fields.resize(size_t(field) + 1);
        return fields[size_t(field)];
    }
};

class FlatWriter {
public:
    // The first eight bytes are reserved before the tree is written: the root's offset at 0,
    // filled in once its position is known, and the four identifier bytes at 4.
    QByteArray finish(const FlatNode& root, const char identifier[4]) {
        out.assign(8, 0);
        std::memcpy(out.data() + 4, identifier, 4);
        const size_t at = write(root);
        put<uint32_t>(0, uint32_t(at));
        return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
    }

private:
    std::vector<uint8_t> out;

    // Overwrites bytes that already exist, so the space must have been added by a resize first.
    template <class T>
    void put(size_t pos, T v) {
        std::memcpy(out.data() + pos, &v, sizeof(T));
    }
    void align(size_t n) {
        while (out.size() % n) out.push_back(0);
    }
    // Returns the position that a parent's offset must lead to; for a table that is the table
    // itself, not the vtable before it. Positions are kept rather than pointers because the
    // recursion can reallocate the buffer.
    size_t write(const FlatNode& node) {
        align(4);
        if (node.kind == FlatNode::Kind::bytes) {
            const size_t at = out.size();
            out.resize(at + 4);
            put<uint32_t>(at, node.count);
            out.insert(out.end(), node.raw.begin(), node.raw.end());
            return at;
        }
        if (node.kind == FlatNode::Kind::tables) {
            const size_t at = out.size();
            out.resize(at + 4 + 4 * node.children.size());
            put<uint32_t>(at, uint32_t(node.children.size()));
            for (size_t i = 0; i < node.children.size(); ++i) {
                const size_t slot = at + 4 + 4 * i;
                // An offset counts from its own slot. With the vector at 40, the first slot is 44,
                // and a child at 60 is stored there as 16.
                const size_t child = write(*node.children[i]);
                put<uint32_t>(slot, uint32_t(child - slot));
            }
            return at;
        }
        // vtable, then the table: soffset, then the fields in order.
        const size_t vtable = out.size();
        // Two 16-bit sizes, then one 16-bit entry per field: three fields take 10 bytes, and the
        // padding puts the table 12 bytes after the vtable.
        const size_t vsize = 4 + 2 * node.fields.size();
        out.resize(vtable + vsize);
        align(4);
        const size_t table = out.size();
        out.resize(table + 4);
        put<int32_t>(table, int32_t(table - vtable));
        std::vector<std::pair<size_t, const FlatNode*>> pending;
        for (size_t i = 0; i < node.fields.size(); ++i) {
            const FlatNode::Field& f = node.fields[i];
            // The entry keeps the zero that the resize gave it, which the format reads as "not
            // present".
            if (f.bytes.empty() && !f.child) continue;
            if (f.child) align(4);
            else align(f.bytes.size());
            const size_t at = out.size();
            put<uint16_t>(vtable + 4 + 2 * i, uint16_t(at - table));
            if (f.child) {
                out.resize(at + 4);
                // Children wait until the last field is out, because the table's own fields must
                // stay in one run.
                pending.emplace_back(at, f.child.get());
            } else {
                out.insert(out.end(), f.bytes.begin(), f.bytes.end());
            }
        }
        put<uint16_t>(vtable, uint16_t(vsize));
        // This size covers the table's inline fields alone, so it must be taken before the
        // children extend the buffer.
        put<uint16_t>(vtable + 2, uint16_t(out.size() - table));
        for (const auto& [slot, child] : pending) {
            const size_t at = write(*child);
            put<uint32_t>(slot, uint32_t(at - slot));
        }
        return table;
    }
};

// A one-subgraph model assembled tensor by tensor and operator by operator.
class TfliteModelWriter {
public:
    enum Op : int { ADD = 0, CONV_2D = 3, DEPTHWISE_CONV_2D = 4, FULLY_CONNECTED = 9, MUL = 18, RELU = 19,
                    RESHAPE = 22, SUB = 41, ABS = 101 };
    enum Type : int8_t { FLOAT32 = 0, INT32 = 2, UINT8 = 3, INT8 = 9 };

    TfliteModelWriter() { _buffers.push_back(FlatNode::table()); } // buffer 0: the empty one

    int tensor(const std::vector<int32_t>& shape, Type type = FLOAT32) { return addTensor(shape, type, 0); }
    // The number of values is not checked against the shape; the caller keeps them in agreement.
    int constant(const std::vector<int32_t>& shape, const std::vector<float>& values) {
        return addTensor(shape, FLOAT32, addBuffer(values.data(), values.size() * 4));
    }
    int intConstant(const std::vector<int32_t>& shape, const std::vector<int32_t>& values) {
        return addTensor(shape, INT32, addBuffer(values.data(), values.size() * 4));
    }

    // Operators store an index into the list of distinct codes, not the code: ADD, RELU, ADD gives
    // 0, 1, 0 and two codes.
    void op(int code, const std::vector<int32_t>& inputs, const std::vector<int32_t>& outputs,
            std::shared_ptr<FlatNode> options = nullptr) {
        size_t index = 0;
        while (index < _codes.size() && _codes[index] != code) ++index;
        if (index == _codes.size()) _codes.push_back(code);
        auto node = FlatNode::table();
        node->scalar<uint32_t>(0, uint32_t(index));
        node->child(1, FlatNode::ints(inputs));
        node->child(2, FlatNode::ints(outputs));
        if (options) node->scalar<uint8_t>(3, 1).child(4, options);
        _ops.push_back(node);
    }

    static std::shared_ptr<FlatNode> convOptions(bool same, int strideW, int strideH, int8_t activation = 0) {
        auto o = FlatNode::table();
        o->scalar<int8_t>(0, same ? 0 : 1).scalar<int32_t>(1, strideW).scalar<int32_t>(2, strideH);
        o->scalar<int8_t>(3, activation);
        return o;
    }
    // One stride serves both axes. Field 3 is the multiplier here, where convOptions puts the
    // activation.
    static std::shared_ptr<FlatNode> depthwiseOptions(bool same, int stride, int multiplier) {
        auto o = FlatNode::table();
        o->scalar<int8_t>(0, same ? 0 : 1).scalar<int32_t>(1, stride).scalar<int32_t>(2, stride);
        o->scalar<int32_t>(3, multiplier);
        return o;
    }
    static std::shared_ptr<FlatNode> activationOptions(int8_t activation) {
        auto o = FlatNode::table();
        o->scalar<int8_t>(0, activation);
        return o;
    }
    static std::shared_ptr<FlatNode> reshapeOptions(const std::vector<int32_t>& shape) {
        auto o = FlatNode::table();
        o->child(0, FlatNode::ints(shape));
        return o;
    }

    // Leaves the builder unchanged, so it can be called again after more tensors or operators are
    // added.
    QByteArray bytes(const std::vector<int32_t>& inputs, const std::vector<int32_t>& outputs) const {
        std::vector<std::shared_ptr<FlatNode>> codes;
        for (int c : _codes) {
            auto n = FlatNode::table();
            // Field 0 is a single signed byte, so codes are capped at 127 there and field 3
            // carries the full value: 150 would be written as 127 and 150.
            n->scalar<int8_t>(0, int8_t(std::min(c, 127))).scalar<int32_t>(2, 1).scalar<int32_t>(3, c);
            codes.push_back(n);
        }
        auto subgraph = FlatNode::table();
        subgraph->child(0, FlatNode::tables(_tensors));
        subgraph->child(1, FlatNode::ints(inputs));
        subgraph->child(2, FlatNode::ints(outputs));
        subgraph->child(3, FlatNode::tables(_ops));
        auto model = FlatNode::table();
        model->scalar<uint32_t>(0, 3);
        model->child(1, FlatNode::tables(codes));
        model->child(2, FlatNode::tables({subgraph}));
        model->child(4, FlatNode::tables(_buffers));
        return FlatWriter().finish(*model, "TFL3");
    }

private:
    std::vector<int> _codes;
    std::vector<std::shared_ptr<FlatNode>> _tensors, _ops, _buffers;

    // Buffer 0 is taken by the constructor, so a constant's index starts at 1 and cannot be
    // mistaken for "no data".
    uint32_t addBuffer(const void* data, size_t size) {
        auto b = FlatNode::table();
        b->child(0, FlatNode::bytes(data, size));
        _buffers.push_back(b);
        return uint32_t(_buffers.size() - 1);
    }
    // The name comes from the position, so the first tensor is "t0" and no two in a model share a
    // name.
    int addTensor(const std::vector<int32_t>& shape, Type type, uint32_t buffer) {
        auto t = FlatNode::table();
        t->child(0, FlatNode::ints(shape));
        t->scalar<int8_t>(1, type);
        t->scalar<uint32_t>(2, buffer);
        t->child(3, FlatNode::string("t" + std::to_string(_tensors.size())));
        _tensors.push_back(t);
        return int(_tensors.size() - 1);
    }
};

} // namespace kesoru::test
