#pragma once
// Model files for the hole-search tests and benchmark, written with OnnxWriter.
// Every model takes a 1 x 3 x 640 x 640 RGB input.
#include <cstdint>
#include <string>

namespace onnxw
{

enum class OutputLayout {
    Candidates,      // [1, N, 5 + C]
    AttributesFirst, // [1, 4 + C, N]
};

// A brightness-grid detector: the input in cells of cell x cell pixels, each a
// candidate box of that size at the cell's place; its score is
// sigmoid(20 * (mean grey - 0.5)) with the red channel as the grey, so a cell
// that is mostly white or red scores near 1, a dark or blue cell near 0. One class; in the Candidates layout
// objectness is the score and the class score 1. Cells are numbered row by row from the top left.
std::string GridDetector(OutputLayout layout, int cell = 16);

// The grid detector's scores without boxes: an output of shape [1, 1, G, G].
std::string WrongShapeModel(int cell = 16);

// A stack of 3 x 3 convolutions with ReLU and random weights (three of stride
// 2, five of stride 1 at 80 x 80, 64 channels; about 3.7 GFLOP), a sigmoid score per 8 x 8 cell
// next to constant boxes: output [1, 5, 6400]. *flop receives its
// multiply-adds times two.
std::string ConvStack(uint32_t seed, double *flop = nullptr);

// Writes bytes to path; false on failure.
bool WriteFile(const std::string &path, const std::string &bytes);

} // namespace onnxw
