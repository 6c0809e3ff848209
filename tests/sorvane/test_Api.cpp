// The C interface with the generated models: initialisation and its messages,
// searches in letterboxed and padded frames, argument refusals, overlapping
// calls from several threads, the export list and a C caller.
#include "SorvaneEngine.h"
#include "SorvaneTest.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace sorvanetest;

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro, Clang through __has_feature. The feature test is
// nested because a preprocessor without __has_feature could not parse it inside the same
// condition.
#define SORVANE_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SORVANE_TEST_TSAN 1
#endif
#endif

namespace
{

#ifdef SORVANE_TEST_TSAN
// OpenCV's own worker pool (TBB) is not instrumented, so ThreadSanitizer cannot
// see its synchronisation. Under it OpenCV runs on the calling thread; the
// threads of the tests still overlap in the library.
const bool g_openCvSerial = [] {
    // Runs while the globals are initialised, before main starts a test, so no search has woken
    // the pool yet. The bool only gives the call a place to run.
    cv::setNumThreads(1);
    return true;
}();
#endif

TEST(SorvaneLibrary, ExportsExactlyTheThreeCFunctions)
{
    QProcess nm;
    // -D reads the dynamic symbol table and --defined-only leaves out the imports, so what remains
    // is what a program linking the library can reach.
    nm.start("nm", {"-D", "--defined-only", ZRM_BIN_DIR "/libsorvane.so"});
    // A program that cannot be started also makes waitForFinished return false, so a machine
    // without nm skips the test instead of failing it.
    if (!nm.waitForFinished(30000) || nm.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "nm is not available";
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    // A line of nm is address, type and name, as in "0000000000001139 T InitDeepEngine"; the last
    // field is the name.
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    names.sort();
    // Whole lists are compared, so a symbol exported by accident fails the test just as a lost one
    // does.
    EXPECT_EQ(names, QStringList({"DeepSearchAll", "DeepSearchHole", "InitDeepEngine"}));
}

TEST(SorvaneLibrary, CCallerFindsTheModelsHoleAndKorelinsDisc)
{
#ifdef SORVANE_TEST_TSAN
    // The C program cannot keep OpenCV off its TBB workers, whose hand-overs the
    // sanitizer does not see; it checks the interface, in the other builds.
    GTEST_SKIP() << "OpenCV's TBB workers are not instrumented";
#endif
    QProcess client;
    client.start(ZRM_BIN_DIR "/sorvane_c_client", {QString::fromStdString(Models::Get().attributesFirst)});
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(client.readAllStandardOutput().startsWith("Model ready: grid_attributes.onnx"));
}

TEST(SorvaneInit, EachModelGivesItsResultAndAMessage)
{
    const Models &m = Models::Get();
    struct Case {
        const char *what;
        std::string path;
        int32_t result;
    };
    // The folder case cuts the missing file's path at its last slash, which leaves the directory.
    // It must be refused as no file, not as a bad model.
    const Case cases[] = {
        {"grid, candidates first", m.candidates, SORVANE_OK},
        {"grid, attributes first", m.attributesFirst, SORVANE_OK},
        {"wrong output shape", m.wrongShape, SORVANE_BAD_OUTPUT},
        {"truncated", m.truncated, SORVANE_BAD_MODEL},
        {"garbage", m.garbage, SORVANE_BAD_MODEL},
        {"empty", m.empty, SORVANE_BAD_MODEL},
        {"missing", m.missing, SORVANE_NO_FILE},
        {"a folder", m.missing.substr(0, m.missing.rfind('/')), SORVANE_NO_FILE},
        {"no path", "", SORVANE_BAD_ARGUMENT},
    };
    for (const Case &c : cases) {
        std::string message;
        EXPECT_EQ(Init(c.path, &message), c.result) << c.what << ": " << message;
        // A message is due on success as well as on failure.
        EXPECT_FALSE(message.empty()) << c.what;
    }
    std::string message;
    Init(m.wrongShape, &message);
    // The refusal has to name the shape the model gave; it has four axes where the decoder takes
    // three.
    EXPECT_NE(message.find("[1, 1, 40, 40]"), std::string::npos) << message;
    char buf[8];
    EXPECT_EQ(InitDeepEngine(nullptr, buf, sizeof buf), SORVANE_BAD_ARGUMENT);
}

TEST(SorvaneInit, MessageFitsItsBuffer)
{
    // The size passed is smaller than the real buffer, so an 'x' just past it shows whether the
    // library wrote too far. Size 1 leaves room for the terminator alone; size 8 takes 7
    // characters and the terminator in buf[7], with buf[8] untouched. Both messages must therefore
    // be at least 7 bytes long.
    for (const std::string &path : {Models::Get().candidates, Models::Get().missing}) {
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        InitDeepEngine(path.c_str(), buf, 1);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(buf[1], 'x');
        std::memset(buf, 'x', sizeof buf);
        InitDeepEngine(path.c_str(), buf, 8);
        EXPECT_EQ(std::strlen(buf), 7u);
        EXPECT_EQ(buf[8], 'x');
        // A null buffer drops the message but not the initialisation, even with a size of 512. The
        // results are written as numbers, which pins the values of SORVANE_OK and SORVANE_NO_FILE
        // for C callers too.
        EXPECT_EQ(InitDeepEngine(path.c_str(), nullptr, 512), path == Models::Get().candidates ? 0 : 2);
    }
}

TEST(SorvaneSearch, FindsABrightSquareInBothLayoutsWithYFromTheBottom)
{
    // 640 x 480 lies 80 rows down in the input: the square's centre (408, 168)
    // is that of the 16-pixel input cell (25, 15).
    Frame frame(640, 480);
    // Across, 25 * 16 + 8 = 408; down, 15 * 16 + 8 = 248, which is 168 plus the 80 rows of the
    // bar.
    frame.square(408, 168, 24);
    for (const std::string &model : {Models::Get().candidates, Models::Get().attributesFirst}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(Init(model), SORVANE_OK);
        double x = 0, y = 0, confidence = 0;
        ASSERT_TRUE(
            DeepSearchHole(frame.data(), frame.width, frame.height, frame.stride, 0.5, &x, &y, &confidence));
        EXPECT_NEAR(x, 408, 2);
        // The interface counts Y upwards from the bottom edge, so 168 rows from the top become
        // 312.
        EXPECT_NEAR(y, 480 - 168, 2);
        EXPECT_GT(confidence, 0.99);
        const auto all = SearchAll(frame);
        ASSERT_EQ(all.size(), 1u);
        // The single and the full search must agree on the position exactly, not just within the 2
        // pixels allowed above.
        EXPECT_DOUBLE_EQ(all[0].CenterX, x);
        EXPECT_DOUBLE_EQ(all[0].CenterY, y);
    }
}

TEST(SorvaneSearch, ReadsOddWidthFramesThroughTheirStride)
{
    // 637 x 479 (Stride 1912, one byte of light padding a row) is scaled to
    // 640 x 481 and sits 79 rows down; (167, 248) maps to the centre of the cell
    // (10, 20).
    Frame frame(637, 479);
    // 637 * 3 = 1911 bytes, rounded up to a multiple of 4. Code that stepped by 1911 would slip
    // one byte a row, some 80 pixels at the height of the square, and miss the expected X.
    ASSERT_EQ(frame.stride, 1912);
    frame.square(167, 248, 24);
    ASSERT_EQ(Init(Models::Get().candidates), SORVANE_OK);
    const auto found = SearchAll(frame);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].CenterX, 167, 2);
    EXPECT_NEAR(found[0].CenterY, 479 - 248, 2);
}

TEST(SorvaneSearch, GivesTheModelRgb)
{
    // The grid detector looks at red only: a blue square is no hole.
    ASSERT_EQ(Init(Models::Get().attributesFirst), SORVANE_OK);
    // The last three arguments of square are in the order blue, green, red. A search that handed
    // the channels over unswapped would find the blue square and miss the red one, failing both
    // checks.
    Frame blue(640, 480), red(640, 480);
    blue.square(408, 168, 24, 255, 0, 0);
    red.square(408, 168, 24, 0, 0, 255);
    EXPECT_TRUE(SearchAll(blue).empty());
    EXPECT_EQ(SearchAll(red).size(), 1u);
}

TEST(SorvaneSearch, TakesAtMostMaxCountBestFirst)
{
    ASSERT_EQ(Init(Models::Get().attributesFirst), SORVANE_OK);
    Frame frame(640, 640);
    // Three squares over whole cells, a fourth over half a cell's width (dimmer).
    frame.square(104, 104, 16).square(296, 104, 16).square(488, 104, 16).square(296, 408, 16);
    // Blackens 5 of the 16 columns of the fourth square, from x = 288 at three bytes a pixel, over
    // the 16 rows of its cell. 11 columns stay bright: dimmer than the others, but still expected
    // above the threshold of 0.5.
    for (int y = 400; y < 416; ++y)
        std::memset(frame.top(y) + 3 * 288, 0, 3 * 5);
    const auto all = SearchAll(frame, 0.5);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_LT(all[3].Confidence, all[2].Confidence);
    const auto two = SearchAll(frame, 0.5, 2);
    ASSERT_EQ(two.size(), 2u);
    // Only the confidence is compared, because the three full squares look alike and which of them
    // comes first is left open.
    EXPECT_EQ(two[0].Confidence, all[0].Confidence);
}

TEST(SorvaneSearch, BadArgumentsFindNothing)
{
    ASSERT_EQ(Init(Models::Get().candidates), SORVANE_OK);
    Frame frame(637, 479);
    frame.square(167, 248, 24);
    // Shows that the frame has a hole to find, so an empty result below can only come from the
    // refused argument.
    ASSERT_EQ(SearchAll(frame).size(), 1u);
    struct Case {
        const char *why;
        const uint8_t *pixels;
        int32_t width, height, stride;
        double threshold;
        int32_t maxCount;
        bool detections;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row spoils one argument of a call that otherwise works. Stride 1911 would hold a row of
    // 637 pixels, yet is refused because rows are padded to 4 bytes.
    const Case cases[] = {
        {"no pixels", nullptr, 637, 479, 1912, 0.5, 64, true},
        {"width 0", frame.data(), 0, 479, 1912, 0.5, 64, true},
        {"negative height", frame.data(), 637, -479, 1912, 0.5, 64, true},
        {"stride not rounded up to 4", frame.data(), 637, 479, 1911, 0.5, 64, true},
        {"negative stride", frame.data(), 637, 479, -1912, 0.5, 64, true},
        {"threshold not a number", frame.data(), 637, 479, 1912, nan, 64, true},
        {"maxCount 0", frame.data(), 637, 479, 1912, 0.5, 0, true},
        {"no detections", frame.data(), 637, 479, 1912, 0.5, 64, false},
    };
    for (const Case &c : cases) {
        THoleDetection d[64];
        // Starts at -1 so that the 0 expected below proves that a refused call still sets the
        // count.
        int32_t count = -1;
        EXPECT_FALSE(DeepSearchAll(c.pixels, c.width, c.height, c.stride, c.threshold, c.maxCount,
                                   c.detections ? d : nullptr, &count))
            << c.why;
        EXPECT_EQ(count, 0) << c.why;
        // DeepSearchHole takes neither a maximum nor an array, so the two cases that spoil those
        // have nothing to test here.
        if (c.maxCount > 0 && c.detections) {
            double x = -1, y = -1, conf = -1;
            EXPECT_FALSE(DeepSearchHole(c.pixels, c.width, c.height, c.stride, c.threshold, &x, &y, &conf))
                << c.why;
            // Unlike the count, the position is left as the caller had it.
            EXPECT_EQ(x, -1) << c.why;
        }
    }
    THoleDetection d[1];
    EXPECT_FALSE(DeepSearchAll(frame.data(), 637, 479, 1912, 0.5, 1, d, nullptr));
    double x, y;
    EXPECT_FALSE(DeepSearchHole(frame.data(), 637, 479, 1912, 0.5, &x, &y, nullptr));
}

TEST(SorvaneSearch, FindsNothingBeforeAGoodInitOrAfterAFailedOne)
{
    Frame frame(640, 480);
    frame.square(408, 168, 24);
    // An engine of its own, because the model behind the C functions outlives a single call and
    // may already be loaded by an earlier test.
    sorvane::Engine fresh;
    EXPECT_TRUE(fresh.Search(frame.data(), frame.width, frame.height, frame.stride, 0.5).empty());

    for (const std::string &bad :
         {Models::Get().missing, Models::Get().truncated, Models::Get().wrongShape}) {
        // Loads a good model again in each round; otherwise the second and third failures would
        // start with no model and prove nothing.
        ASSERT_EQ(Init(Models::Get().candidates), SORVANE_OK);
        ASSERT_EQ(SearchAll(frame).size(), 1u);
        ASSERT_NE(Init(bad), SORVANE_OK);
        // A failed initialisation drops the model loaded before it; the old one does not stay in
        // use.
        EXPECT_TRUE(SearchAll(frame).empty()) << bad;
        double x, y, conf;
        EXPECT_FALSE(
            DeepSearchHole(frame.data(), frame.width, frame.height, frame.stride, 0.5, &x, &y, &conf));
    }
}

TEST(SorvaneSearch, SearchesAndInitsMayOverlap)
{
    ASSERT_EQ(Init(Models::Get().attributesFirst), SORVANE_OK);
    Frame frame(640, 480);
    frame.square(408, 168, 24);
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0}, wrong{0};
    auto searcher = [&] {
        while (!stop) {
            // Every search sees either no model or a whole one.
            const auto found = SearchAll(frame);
            // An empty result is allowed, since the missing file takes the model away for a while.
            // A result that is there must be the one hole at its place. Errors are counted here
            // and checked on the main thread.
            if (!found.empty() && (found.size() != 1 || std::fabs(found[0].CenterX - 408) > 2))
                ++wrong;
            ++searches;
        }
    };
    std::thread a(searcher), b(searcher);
    std::thread init([&] {
        // Even rounds try the missing file, odd ones the other layout, so searches meet both a
        // lost and a changed model. Each round ends with a good one, which the last check of the
        // test relies on.
        for (int i = 0; i < 4; ++i) {
            Init(i % 2 ? Models::Get().candidates : Models::Get().missing);
            Init(Models::Get().attributesFirst);
        }
    });
    // The searchers are stopped only after the last initialisation and at least 8 searches, so
    // they do not end before the overlap has had its chance.
    init.join();
    while (searches < 8)
        std::this_thread::yield();
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(SearchAll(frame).size(), 1u);
}

} // namespace
