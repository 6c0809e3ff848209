#pragma once
// A small writer of ONNX model files for tests and benchmarks: the protobuf wire
// format written by hand (ModelProto, GraphProto, NodeProto with attributes,
// TensorProto with raw_data, ValueInfoProto), IR version 7, opset 11.
#include <cstdint>
#include <string>
#include <vector>

namespace onnxw
{

// Float or int64 tensor data, with its shape.
struct Tensor {
    std::string name;
    std::vector<int64_t> dims;
    std::vector<float> floats; // used when ints is empty
    std::vector<int64_t> ints;

    static Tensor Floats(std::string name, std::vector<int64_t> dims, std::vector<float> values);
    static Tensor Int64s(std::string name, std::vector<int64_t> values); // a 1-D tensor
};

struct Attribute {
    enum Kind { Int, Ints, Float } kind = Int;
    std::string name;
    int64_t i = 0;
    std::vector<int64_t> ints;
    float f = 0;

    static Attribute MakeInt(std::string name, int64_t v);
    static Attribute MakeInts(std::string name, std::vector<int64_t> v);
    static Attribute MakeFloat(std::string name, float v);
};

struct Node {
    std::string op;
    std::vector<std::string> inputs, outputs;
    std::vector<Attribute> attributes;
};

// A float tensor named in the graph's inputs or outputs; a dim < 0 is left open.
struct ValueInfo {
    std::string name;
    std::vector<int64_t> dims;
};

class Graph
{
public:
    void Input(std::string name, std::vector<int64_t> dims);
    void Output(std::string name, std::vector<int64_t> dims);
    void Initializer(Tensor t);
    void Add(Node n);

    // The serialized ModelProto.
    std::string Serialize(const std::string &graphName = "g") const;

private:
    std::vector<ValueInfo> m_inputs, m_outputs;
    std::vector<Tensor> m_initializers;
    std::vector<Node> m_nodes;
};

} // namespace onnxw
