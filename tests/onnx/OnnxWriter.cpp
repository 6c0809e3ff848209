/*
 * Turns a graph held in memory into the bytes of an ONNX model. A caller fills a Graph with
 * inputs, initializers, nodes and outputs, and Serialize walks those lists. The helpers build
 * every nested message in an Out of its own, which is then appended to its parent with its length
 * in front, so encoding runs from the innermost message outwards. Nothing is checked on the way:
 * names, shapes and node order are the caller's responsibility.
 */
#include "OnnxWriter.h"

#include <cstring>

namespace onnxw
{
namespace
{

// Protobuf wire types.
enum Wire { WireVarint = 0, WireLen = 2, WireFixed32 = 5 };

// The fields used, from onnx.proto.
namespace F
{
// These numbers are the wire format itself; a wrong one still gives well-formed protobuf, but
// readers would take the value for another field or skip it.
constexpr int ModelIrVersion = 1, ModelProducer = 2, ModelGraph = 7, ModelOpset = 8;
constexpr int OpsetVersion = 2;
constexpr int GraphNode = 1, GraphName = 2, GraphInitializer = 5, GraphInput = 11, GraphOutput = 12;
constexpr int NodeInput = 1, NodeOutput = 2, NodeName = 3, NodeOp = 4, NodeAttribute = 5;
constexpr int AttrName = 1, AttrF = 2, AttrI = 3, AttrInts = 8, AttrType = 20;
constexpr int TensorDims = 1, TensorDataType = 2, TensorName = 8, TensorRaw = 9;
constexpr int ValueName = 1, ValueType = 2;
constexpr int TypeTensor = 1, TensorElemType = 1, TensorShape = 2;
constexpr int ShapeDim = 1, DimValue = 1, DimParam = 2;
} // namespace F

constexpr int kFloat = 1, kInt64 = 7;                      // TensorProto.DataType
constexpr int kAttrFloat = 1, kAttrInt = 2, kAttrInts = 7; // AttributeProto.AttributeType

class Out
{
public:
    // Seven bits per byte, lowest first, with the top bit set on all but the last byte: 300
    // becomes AC 02. Zero still writes one byte.
    void Varint(uint64_t v)
    {
        while (v >= 0x80) {
            m_b.push_back(char(uint8_t(v) | 0x80));
            v >>= 7;
        }
        m_b.push_back(char(v));
    }
    // The wire type fills the low three bits. Field 7 with a length-delimited value gives 7 * 8 +
    // 2 = 58, while field 20 needs a two-byte tag.
    void Tag(int field, Wire w) { Varint(uint64_t(field) << 3 | w); }
    void Int(int field, int64_t v)
    {
        Tag(field, WireVarint);
        Varint(uint64_t(v)); // negative values take ten bytes, as protobuf writes them
    }
    void Bytes(int field, const std::string &s)
    {
        Tag(field, WireLen);
        Varint(s.size());
        m_b += s;
    }
    // On the wire a nested message looks just like a string. It has to be complete before this
    // call, because its length is written first and its bytes are copied.
    void Message(int field, const Out &m) { Bytes(field, m.m_b); }
    void Float(int field, float f)
    {
        Tag(field, WireFixed32);
        char raw[4];
        std::memcpy(raw, &f, 4); // little-endian, as the wire wants it
        m_b.append(raw, 4);
    }
    const std::string &Data() const { return m_b; }

private:
    std::string m_b;
};

// Whether ints is empty decides both the data type and the payload, so the two tests have to stay
// in step. The product of dims must match the number of values: {1, 3, 1, 1} needs three floats,
// 12 raw bytes.
Out tensorOf(const Tensor &t)
{
    Out o;
    for (int64_t d : t.dims)
        o.Int(F::TensorDims, d);
    o.Int(F::TensorDataType, t.ints.empty() ? kFloat : kInt64);
    o.Bytes(F::TensorName, t.name);
    std::string raw;
    if (t.ints.empty())
        raw.assign(reinterpret_cast<const char *>(t.floats.data()), t.floats.size() * sizeof(float));
    else
        raw.assign(reinterpret_cast<const char *>(t.ints.data()), t.ints.size() * sizeof(int64_t));
    o.Bytes(F::TensorRaw, raw);
    return o;
}

Out valueInfoOf(const ValueInfo &v)
{
    Out shape;
    for (int64_t d : v.dims) {
        Out dim;
        // Zero counts as a fixed size. Open dimensions all get the same symbol, which in ONNX
        // marks them as equal in size.
        if (d >= 0)
            dim.Int(F::DimValue, d);
        else
            dim.Bytes(F::DimParam, "n");
        shape.Message(F::ShapeDim, dim);
    }
    Out tensor;
    tensor.Int(F::TensorElemType, kFloat);
    tensor.Message(F::TensorShape, shape);
    Out type;
    type.Message(F::TypeTensor, tensor);
    Out o;
    o.Bytes(F::ValueName, v.name);
    o.Message(F::ValueType, type);
    return o;
}

// Writes only the value that belongs to the kind, followed by the type that tells readers which
// field to use.
Out attributeOf(const Attribute &a)
{
    Out o;
    o.Bytes(F::AttrName, a.name);
    switch (a.kind) {
    case Attribute::Int:
        o.Int(F::AttrI, a.i);
        o.Int(F::AttrType, kAttrInt);
        break;
    case Attribute::Ints:
        // One tagged entry per value, the unpacked form of a repeated field.
        for (int64_t v : a.ints)
            o.Int(F::AttrInts, v);
        o.Int(F::AttrType, kAttrInts);
        break;
    case Attribute::Float:
        o.Float(F::AttrF, a.f);
        o.Int(F::AttrType, kAttrFloat);
        break;
    }
    return o;
}

} // namespace

Tensor Tensor::Floats(std::string name, std::vector<int64_t> dims, std::vector<float> values)
{
    // Leaving ints empty is what marks the tensor as float.
    return Tensor{std::move(name), std::move(dims), std::move(values), {}};
}

Tensor Tensor::Int64s(std::string name, std::vector<int64_t> values)
{
    // Taken before values is moved away.
    const int64_t n = int64_t(values.size());
    return Tensor{std::move(name), {n}, {}, std::move(values)};
}

Attribute Attribute::MakeInt(std::string name, int64_t v)
{
    Attribute a;
    a.kind = Int;
    a.name = std::move(name);
    a.i = v;
    return a;
}

Attribute Attribute::MakeInts(std::string name, std::vector<int64_t> v)
{
    Attribute a;
    a.kind = Ints;
    a.name = std::move(name);
    a.ints = std::move(v);
    return a;
}

Attribute Attribute::MakeFloat(std::string name, float v)
{
    Attribute a;
    a.kind = Float;
    a.name = std::move(name);
    a.f = v;
    return a;
}

void Graph::Input(std::string name, std::vector<int64_t> dims)
{
    m_inputs.push_back({std::move(name), std::move(dims)});
}

void Graph::Output(std::string name, std::vector<int64_t> dims)
{
    m_outputs.push_back({std::move(name), std::move(dims)});
}

void Graph::Initializer(Tensor t)
{
    m_initializers.push_back(std::move(t));
}

// Nodes are written in the order added, and ONNX requires them sorted topologically, so add a node
// after those whose outputs it reads.
void Graph::Add(Node n)
{
    m_nodes.push_back(std::move(n));
}

std::string Graph::Serialize(const std::string &graphName) const
{
    Out graph;
    int index = 0;
    for (const Node &n : m_nodes) {
        Out node;
        for (const auto &s : n.inputs)
            node.Bytes(F::NodeInput, s);
        for (const auto &s : n.outputs)
            node.Bytes(F::NodeOutput, s);
        // The index runs over all nodes, whatever their operator, so names stay unique: Conv_0,
        // Relu_1, Conv_2.
        node.Bytes(F::NodeName, n.op + "_" + std::to_string(index++));
        node.Bytes(F::NodeOp, n.op);
        for (const Attribute &a : n.attributes)
            node.Message(F::NodeAttribute, attributeOf(a));
        graph.Message(F::GraphNode, node);
    }
    graph.Bytes(F::GraphName, graphName);
    for (const Tensor &t : m_initializers)
        graph.Message(F::GraphInitializer, tensorOf(t));
    for (const ValueInfo &v : m_inputs)
        graph.Message(F::GraphInput, valueInfoOf(v));
    for (const ValueInfo &v : m_outputs)
        graph.Message(F::GraphOutput, valueInfoOf(v));

    Out opset;
    // No domain is written, which ONNX reads as its default operator set.
    opset.Int(F::OpsetVersion, 11);
    Out model;
    model.Int(F::ModelIrVersion, 7);
    model.Bytes(F::ModelProducer, "zrm-tests");
    model.Message(F::ModelGraph, graph);
    model.Message(F::ModelOpset, opset);
    return model.Data();
}

} // namespace onnxw
