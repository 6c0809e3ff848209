/*
 * Builds small detector networks whose results are known or repeatable, and returns them as
 * serialized bytes that WriteFile can store. The grid models share gridScores, which turns the
 * image into one score per cell; GridDetector then joins constant boxes to the scores, while
 * WrongShapeModel outputs them bare. ConvStack puts a random but seeded convolution load in front
 * of the same kind of output. Nodes are tied together only by the strings naming their inputs and
 * outputs, so a renamed tensor has to change wherever it is used.
 */
#include "TestModels.h"

#include "OnnxWriter.h"

#include <cmath>
#include <fstream>
#include <random>

namespace onnxw
{
namespace
{

constexpr int kSide = 640;

Node conv(const std::string &in, const std::string &weights, const std::string &bias, const std::string &out,
          int kernel, int stride)
{
    // For odd kernels this keeps the side at stride 1 and halves an even side at stride 2: 640
    // with kernel 3 and stride 2 gives 320. Kernel 1 gets no padding.
    const int pad = kernel / 2;
    std::vector<std::string> inputs{in, weights};
    // The bias is an optional third input of Conv, so it is left out rather than passed as an
    // empty name.
    if (!bias.empty())
        inputs.push_back(bias);
    return Node{"Conv",
                inputs,
                {out},
                {Attribute::MakeInts("kernel_shape", {kernel, kernel}),
                 Attribute::MakeInts("strides", {stride, stride}),
                 Attribute::MakeInts("pads", {pad, pad, pad, pad}), Attribute::MakeInts("dilations", {1, 1}),
                 Attribute::MakeInt("group", 1)}};
}

// Constant boxes of g x g cells of the given size, attribute-major ([1, 4, N]) or
// candidate-major ([1, N, 4]).
Tensor cellBoxes(const std::string &name, int g, int cell, bool attributesFirst)
{
    const int n = g * g;
    std::vector<float> v(size_t(4) * n);
    for (int gy = 0; gy < g; ++gy)
        for (int gx = 0; gx < g; ++gx) {
            const int i = gy * g + gx;
            // Centre and size in pixels: with cells of 16, the second cell of the top row is (24,
            // 8, 16, 16).
            const float box[4] = {(gx + 0.5f) * cell, (gy + 0.5f) * cell, float(cell), float(cell)};
            for (int k = 0; k < 4; ++k)
                v[attributesFirst ? size_t(k) * n + i : size_t(i) * 4 + k] = box[k];
        }
    return Tensor::Floats(name,
                          attributesFirst ? std::vector<int64_t>{1, 4, n} : std::vector<int64_t>{1, n, 4}, v);
}

// The score part of the grid detector: "score" of shape [1, 1, g, g].
void gridScores(Graph &graph, int cell)
{
    graph.Input("images", {1, 3, kSide, kSide});
    // Weights 1, 0, 0 in a 1 x 1 convolution pass the red channel through unchanged.
    graph.Initializer(Tensor::Floats("grey_w", {1, 3, 1, 1}, {1.f, 0.f, 0.f}));
    graph.Initializer(Tensor::Floats("half", {1}, {-0.5f}));
    graph.Initializer(Tensor::Floats("gain", {1}, {20.f}));
    graph.Add(conv("images", "grey_w", "", "grey", 1, 1));
    graph.Add(Node{
        "AveragePool",
        {"grey"},
        {"cells"},
        {Attribute::MakeInts("kernel_shape", {cell, cell}), Attribute::MakeInts("strides", {cell, cell})}});
    graph.Add(Node{"Add", {"cells", "half"}, {"shifted"}, {}});
    // A cell mean of 0.75 gives 0.25 * 20 = 5 and a score near 0.993; a mean of 0.25 gives about
    // 0.007.
    graph.Add(Node{"Mul", {"shifted", "gain"}, {"logits"}, {}});
    graph.Add(Node{"Sigmoid", {"logits"}, {"score"}, {}});
}

} // namespace

std::string GridDetector(OutputLayout layout, int cell)
{
    // The default cell of 16 gives 40 x 40 = 1600 candidates. Integer division drops a partial
    // cell at the edge, as the pooling does.
    const int g = kSide / cell, n = g * g;
    Graph graph;
    gridScores(graph, cell);
    if (layout == OutputLayout::Candidates) {
        graph.Initializer(Tensor::Int64s("col_shape", {1, n, 1}));
        graph.Initializer(cellBoxes("boxes", g, cell, false));
        graph.Initializer(Tensor::Floats("ones", {1, n, 1}, std::vector<float>(n, 1.f)));
        // Reshape keeps row-major order, so score number gy * g + gx lands beside the box with the
        // same index in cellBoxes.
        graph.Add(Node{"Reshape", {"score", "col_shape"}, {"col"}, {}});
        graph.Add(Node{"Concat", {"boxes", "col", "ones"}, {"output"}, {Attribute::MakeInt("axis", 2)}});
        graph.Output("output", {1, n, 6});
    } else {
        graph.Initializer(Tensor::Int64s("row_shape", {1, 1, n}));
        graph.Initializer(cellBoxes("boxes", g, cell, true));
        graph.Add(Node{"Reshape", {"score", "row_shape"}, {"row"}, {}});
        graph.Add(Node{"Concat", {"boxes", "row"}, {"output"}, {Attribute::MakeInt("axis", 1)}});
        graph.Output("output", {1, 5, n});
    }
    return graph.Serialize("grid_detector");
}

std::string WrongShapeModel(int cell)
{
    const int g = kSide / cell;
    Graph graph;
    gridScores(graph, cell);
    graph.Output("score", {1, 1, g, g});
    return graph.Serialize("scores_only");
}

std::string ConvStack(uint32_t seed, double *flop)
{
    struct Layer {
        int in, out, stride;
    };
    // Each layer's input channels have to equal the output channels of the one before. Three
    // strides of 2 take the side from 640 to 80.
    const Layer layers[] = {{3, 24, 2},  {24, 64, 2}, {64, 64, 2}, {64, 64, 1},
                            {64, 64, 1}, {64, 64, 1}, {64, 64, 1}, {64, 64, 1}};
    // One generator feeds all layers in turn, so the weights depend on the order of the draws as
    // well as on the seed.
    std::mt19937 rng(seed);
    Graph graph;
    graph.Input("images", {1, 3, kSide, kSide});
    std::string x = "images";
    int side = kSide;
    double total = 0;
    int index = 0;
    for (const Layer &l : layers) {
        const std::string id = std::to_string(index++);
        const int fanIn = l.in * 9;
        // A variance of 2 / fanIn keeps the signal's size roughly steady through ReLU layers.
        std::normal_distribution<float> dist(0.f, std::sqrt(2.f / fanIn));
        std::vector<float> w(size_t(l.out) * fanIn);
        for (float &v : w)
            v = dist(rng);
        graph.Initializer(Tensor::Floats("w" + id, {l.out, l.in, 3, 3}, w));
        graph.Initializer(Tensor::Floats("b" + id, {l.out}, std::vector<float>(l.out, 0.f)));
        graph.Add(conv(x, "w" + id, "b" + id, "c" + id, 3, l.stride));
        graph.Add(Node{"Relu", {"c" + id}, {"r" + id}, {}});
        x = "r" + id;
        // The side shrinks before the cost is added, since a convolution works once per output
        // pixel. The first layer costs 2 * 320 * 320 * 24 * 27 = 132,710,400.
        side /= l.stride;
        total += 2.0 * side * side * l.out * fanIn;
    }
    // One score per cell, rarely above one half (bias -4), next to constant boxes.
    const int n = side * side, cell = kSide / side;
    std::normal_distribution<float> dist(0.f, std::sqrt(2.f / 64));
    std::vector<float> w(64);
    for (float &v : w)
        v = dist(rng);
    graph.Initializer(Tensor::Floats("wh", {1, 64, 1, 1}, w));
    // With a zero weighted sum the score is sigmoid(-4), about 0.018.
    graph.Initializer(Tensor::Floats("bh", {1}, {-4.f}));
    graph.Add(conv(x, "wh", "bh", "head", 1, 1));
    total += 2.0 * n * 64;
    graph.Add(Node{"Sigmoid", {"head"}, {"score"}, {}});
    graph.Initializer(Tensor::Int64s("row_shape", {1, 1, n}));
    graph.Initializer(cellBoxes("boxes", side, cell, true));
    graph.Add(Node{"Reshape", {"score", "row_shape"}, {"row"}, {}});
    graph.Add(Node{"Concat", {"boxes", "row"}, {"output"}, {Attribute::MakeInt("axis", 1)}});
    graph.Output("output", {1, 5, n});
    if (flop)
        *flop = total;
    return graph.Serialize("conv_stack");
}

bool WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream in error, and flushing first brings out errors in
    // bytes still buffered.
    return bool(out.flush());
}

} // namespace onnxw
