// The model output's decoding on synthetic tensors: the two layouts, the
// threshold, merging, and the way back from the letterboxed input to the frame.
#include "SorvaneEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sorvane;

namespace
{

struct Candidate {
    float cx, cy, w, h;        // in input pixels
    std::vector<float> scores; // objectness and classes, or classes alone
};

// An output tensor of the layout holding the candidates, then empty ones (all
// 0) up to 16, so that the candidates make the longer axis.
cv::Mat tensorOf(Layout layout, std::vector<Candidate> cands)
{
    // The first candidate sets the number of attributes for the whole tensor, so the list must not
    // be empty and the others need at least as many scores.
    const int attributes = 4 + int(cands.front().scores.size());
    cands.resize(std::max<size_t>(cands.size(), 16),
                 Candidate{0, 0, 0, 0, std::vector<float>(attributes - 4, 0.f)});
    const int n = int(cands.size());
    // Three candidates with two scores give {1, 16, 6} or {1, 6, 16}, depending on the layout.
    const int sizes[3] = {1, layout == Layout::Candidates ? n : attributes,
                          layout == Layout::Candidates ? attributes : n};
    cv::Mat m(3, sizes, CV_32F, cv::Scalar(0));
    float *d = m.ptr<float>();
    for (int i = 0; i < n; ++i) {
        std::vector<float> v{cands[i].cx, cands[i].cy, cands[i].w, cands[i].h};
        v.insert(v.end(), cands[i].scores.begin(), cands[i].scores.end());
        // Candidates keeps the attributes of one candidate together, AttributesFirst the same
        // attribute of all candidates. With 6 attributes and 16 candidates, the width (k = 2) of
        // candidate 1 goes to 1 * 6 + 2 = 8 in the first and to 2 * 16 + 1 = 33 in the second.
        for (int k = 0; k < attributes; ++k)
            d[layout == Layout::Candidates ? size_t(i) * attributes + k : size_t(k) * n + i] = v[k];
    }
    return m;
}

// A 640 x 640 frame: the input is the frame.
const Letterbox kSquare = LetterboxOf(640, 640);

TEST(SorvaneDecode, LayoutIsToldApartByShape)
{
    struct Case {
        std::vector<int> sizes;
        Layout layout;
    };
    // Candidates needs 6 attributes, a box with objectness and a class; AttributesFirst needs 5, a
    // box and a class. That is why {1, 8400, 5} and {1, 4, 8400} are unknown. The square {1, 6, 6}
    // could be either and counts as Candidates. A batch of 2, a lost batch axis and a fourth axis
    // are refused too.
    const Case cases[] = {
        {{1, 8400, 6}, Layout::Candidates},      {{1, 6, 6}, Layout::Candidates},
        {{1, 5, 8400}, Layout::AttributesFirst}, {{1, 7, 100}, Layout::AttributesFirst},
        {{1, 8400, 5}, Layout::Unknown},         {{1, 4, 8400}, Layout::Unknown},
        {{2, 6, 8400}, Layout::Unknown},         {{6, 8400}, Layout::Unknown},
        {{1, 1, 40, 40}, Layout::Unknown},
    };
    for (const Case &c : cases) {
        const cv::Mat m(int(c.sizes.size()), c.sizes.data(), CV_32F, cv::Scalar(0));
        EXPECT_EQ(LayoutOf(m), c.layout) << ShapeText(m);
    }
}

TEST(SorvaneDecode, ConfidenceIsObjectnessTimesBestClassOrTheBestClass)
{
    // Objectness 0.8 times the better class 0.9 is 0.72; taking the first class instead would give
    // 0.40.
    const std::vector<Candidate> rows{{100, 200, 20, 20, {0.8f, 0.5f, 0.9f}}};
    auto a = Decode(tensorOf(Layout::Candidates, rows), Layout::Candidates, kSquare, 640, 640, 0.1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NEAR(a[0].Confidence, 0.72f, 1e-6);

    // No objectness in this layout: the better class 0.85 counts as it is. Read as objectness and
    // class, the same scores would give 0.255, which is above the threshold and so would show up
    // as a wrong value.
    const std::vector<Candidate> cols{{100, 200, 20, 20, {0.3f, 0.85f}}};
    auto b = Decode(tensorOf(Layout::AttributesFirst, cols), Layout::AttributesFirst, kSquare, 640, 640, 0.1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].Confidence, 0.85f, 1e-6);
    // Y counts from the bottom edge; the box keeps its size.
    EXPECT_FLOAT_EQ(b[0].CenterX, 100);
    EXPECT_FLOAT_EQ(b[0].CenterY, 440);
    EXPECT_FLOAT_EQ(b[0].Width, 20);
    EXPECT_FLOAT_EQ(b[0].Height, 20);
}

TEST(SorvaneDecode, ThresholdKeepsConfidencesAtOrAboveIt)
{
    for (Layout layout : {Layout::Candidates, Layout::AttributesFirst}) {
        SCOPED_TRACE(int(layout));
        // An objectness of 1 makes the confidence equal s in both layouts, so the same numbers
        // serve for each.
        auto score = [&](float s) {
            return layout == Layout::Candidates ? std::vector<float>{1.f, s} : std::vector<float>{s};
        };
        // The second score is the largest float below 0.5. Together with the exact 0.5 it tells
        // "at or above" from "above" and leaves no room for a tolerance.
        const std::vector<Candidate> cands{{100, 100, 10, 10, score(0.5f)},
                                           {300, 100, 10, 10, score(std::nextafter(0.5f, 0.f))},
                                           {500, 100, 10, 10, score(0.75f)}};
        const auto found = Decode(tensorOf(layout, cands), layout, kSquare, 640, 640, 0.5);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_FLOAT_EQ(found[0].CenterX, 500); // best first
        EXPECT_FLOAT_EQ(found[1].CenterX, 100);
        // Just above the best score of 0.75, so nothing is left.
        EXPECT_TRUE(Decode(tensorOf(layout, cands), layout, kSquare, 640, 640, 0.76).empty());
    }
}

TEST(SorvaneDecode, OverlappingBoxesMergeIntoTheBestAtIou045)
{
    // Boxes 20 wide shifted by 6 (IoU 14/26 = 0.54) merge; shifted by 8 (IoU 12/28 = 0.43) do not.
    const std::vector<Candidate> cands{{100, 100, 20, 20, {0.6f}},
                                       {106, 100, 20, 20, {0.9f}},
                                       {300, 100, 20, 20, {0.9f}},
                                       {308, 100, 20, 20, {0.6f}}};
    // The common width is 20 - 6 = 14 and the union 20 + 20 - 14 = 26; the equal heights cancel
    // out. In the first pair the weaker box comes first in the tensor, so the merge has to go by
    // confidence and not by position.
    const auto found =
        Decode(tensorOf(Layout::AttributesFirst, cands), Layout::AttributesFirst, kSquare, 640, 640, 0.5);
    ASSERT_EQ(found.size(), 3u);
    // 106 and 300 tie at 0.9, and the test expects them in the order of the tensor; 308 follows
    // with 0.6.
    EXPECT_FLOAT_EQ(found[0].CenterX, 106);
    EXPECT_FLOAT_EQ(found[1].CenterX, 300);
    EXPECT_FLOAT_EQ(found[2].CenterX, 308);
}

TEST(SorvaneDecode, BoxesGoBackThroughTheLetterbox)
{
    // 1920 x 1080 is scaled by 1/3 to 640 x 360 and sits 140 rows down.
    const Letterbox box = LetterboxOf(1920, 1080);
    EXPECT_EQ(box.width, 640);
    EXPECT_EQ(box.height, 360);
    EXPECT_EQ(box.padX, 0);
    EXPECT_EQ(box.padY, 140);
    // The first box goes back by taking off the bar and multiplying by 3: X is 200 * 3 = 600, Y is
    // (240 - 140) * 3 = 300 from the top, and 10 x 12 becomes 30 x 36. The frame covers rows 140
    // to 500 of the input, so centres at 100 and 520 lie outside it. Those two score higher and
    // would come first if they were kept.
    const std::vector<Candidate> cands{{200, 240, 10, 12, {0.9f}},
                                       {320, 100, 10, 10, {0.95f}},  // in the bar above the frame
                                       {320, 520, 10, 10, {0.95f}}}; // in the bar below
    const auto found =
        Decode(tensorOf(Layout::AttributesFirst, cands), Layout::AttributesFirst, box, 1920, 1080, 0.5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].CenterX, 600, 1e-3);
    EXPECT_NEAR(found[0].CenterY, 1080 - 300, 1e-3);
    EXPECT_NEAR(found[0].Width, 30, 1e-3);
    EXPECT_NEAR(found[0].Height, 36, 1e-3);

    // A tall frame has its bars left and right.
    const Letterbox tall = LetterboxOf(480, 640);
    // 480 x 640 needs no scaling, and the 160 columns left over are shared by the two sides.
    EXPECT_EQ(tall.padX, 80);
    EXPECT_EQ(tall.padY, 0);
}

TEST(SorvaneDecode, CandidatesWithoutNumbersOrAreaAreDropped)
{
    const float nan = std::nanf("");
    // Each of the first four has one spoiled value: centre, width, height or score. A comparison
    // with NaN is false, so a plain "below the threshold" test would let the fourth through.
    const std::vector<Candidate> cands{{nan, 100, 10, 10, {0.9f}},
                                       {100, 100, 0, 10, {0.9f}},
                                       {200, 100, 10, -4, {0.9f}},
                                       {300, 100, 10, 10, {nan}},
                                       {400, 100, 10, 10, {0.9f}}};
    const auto found =
        Decode(tensorOf(Layout::AttributesFirst, cands), Layout::AttributesFirst, kSquare, 640, 640, 0.5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].CenterX, 400);
}

TEST(SorvaneDecode, MessagesAreCutAtCharacterBoundaries)
{
    struct Case {
        int32_t size;
        const char *expected;
    };
    // "Файл" is four two-byte characters.
    const std::string text = "ab\u0424\u0430\u0439\u043b";
    // The text is 10 bytes long and the size includes the terminator. Size 4 has room for 3 bytes,
    // which would split the first two-byte character, so it is left out whole; size 5 has room for
    // it. Size 8 likewise gives 6 bytes instead of 7.
    const Case cases[] = {{1, ""},
                          {3, "ab"},
                          {4, "ab"},
                          {5, "ab\u0424"},
                          {8, "ab\u0424\u0430"},
                          {9, "ab\u0424\u0430\u0439"},
                          {512, "ab\u0424\u0430\u0439\u043b"}};
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        // For the last case the size claims 512 while buf has 16 bytes. That works because the
        // text needs 11 with its terminator, and WriteMessage must not fill the rest of the stated
        // size.
        WriteMessage(buf, c.size, text);
        EXPECT_STREQ(buf, c.expected) << c.size;
    }
    char untouched = 'x';
    // With size 0 there is no room even for the terminator, so nothing may be written.
    WriteMessage(&untouched, 0, text);
    EXPECT_EQ(untouched, 'x');
    WriteMessage(nullptr, 10, text); // no crash
}

} // namespace
