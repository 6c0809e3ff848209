// The hole search's pure parts: labels, the frame buffer of the neural library,
// the checks on its results, the model paths, the vision profile file and the
// library binding with its detection worker.
#include "AppPaths.h"
#include "HoleSearch.h"
#include "NeuralEngine.h"
#include "TestModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace zrm;

namespace
{

// Exercises the hole search with hand-built values, with real files in temporary folders, and with
// an engine bound either to libraries on disk or to stub functions. Pure functions are called
// directly, while the path and profile tests read back what lies on the disk. In the stub test the
// worker thread stops inside its search at a gate reached through a file-wide pointer, so the test
// decides when the search ends. That pointer has to be set before the search starts and must stay
// valid until the worker is done.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened gives an empty array, so to the caller a missing file looks the same
// as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(HoleSearchLabels, ShowKernelThresholdRadiusAndPercent)
{
    // The kernel side is twice the setting plus one, so it is odd for each setting: 0 gives 1, 1
    // gives 3 and 10 gives 21.
    EXPECT_EQ(CamSensBlurLabel(0), "1x1 f");
    EXPECT_EQ(CamSensBlurLabel(1), "3x3 f");
    EXPECT_EQ(CamSensBlurLabel(10), "21x21 f");
    EXPECT_EQ(CamSensThresholdLabel(15), "15 th");
    EXPECT_EQ(CamSensRadiusLabel(20), "20 px");
    EXPECT_EQ(NeuralThresholdLabel(50), "50 %");
}

TEST(HoleSearchFrame, IsBottomUpBgrWithRowsPaddedToFourBytes)
{
    // Three pixels make a row of 9 bytes, which needs padding. A width of 4 would give 12 bytes
    // and hide a missing pad.
    QImage rgb(3, 2, QImage::Format_RGB888);
    // A new QImage holds uninitialised memory, so it is filled before single pixels are set.
    rgb.fill(Qt::black);
    rgb.setPixelColor(0, 0, QColor(10, 20, 30)); // top left
    rgb.setPixelColor(2, 1, QColor(40, 50, 60)); // bottom right
    // Every frame format the views hold gives the same bytes.
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_BGR888, QImage::Format_RGB32,
                                  QImage::Format_ARGB32, QImage::Format_RGBA8888}) {
        const TBgrFrame f = MakeBgrFrame(rgb.convertToFormat(format));
        ASSERT_FALSE(f.Empty()) << format;
        EXPECT_EQ(f.Width, 3);
        EXPECT_EQ(f.Height, 2);
        EXPECT_EQ(f.Stride, 12); // 9 bytes rounded up
        ASSERT_EQ(f.Pixels.size(), 24);
        // With a stride of 12 the bottom row starts at byte 0 and its pixel x = 2 at 2 * 3 = 6.
        // The top row starts at byte 12 with its pixel x = 0.
        const auto *p = f.Data();
        // The bottom row first: its last pixel is (40, 50, 60) as B, G, R.
        EXPECT_EQ(p[6], 60) << format;
        EXPECT_EQ(p[7], 50);
        EXPECT_EQ(p[8], 40);
        EXPECT_EQ(p[9], 0); // padding
        // The top row second.
        EXPECT_EQ(p[12], 30) << format;
        EXPECT_EQ(p[13], 20);
        EXPECT_EQ(p[14], 10);
    }
    EXPECT_TRUE(MakeBgrFrame(QImage()).Empty());
}

TEST(HoleSearchResults, CountIsClampedAndBadRecordsDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<THoleDetection> in(100, THoleDetection{10, 10, 5, 5, 0.9f});
    in[1] = {nan, 10, 5, 5, 0.9f};
    in[2] = {10, inf, 5, 5, 0.9f};
    in[3] = {700, 10, 5, 5, 0.9f};  // right of a 640 wide frame
    in[4] = {10, -1, 5, 5, 0.9f};   // below it
    in[5] = {10, 10, -5, 5, 0.9f};  // negative size
    in[6] = {10, 10, 5, 5, 1.5f};   // confidence above 1
    in[7] = {640, 480, 5, 5, 0.5f}; // the far corner is inside
    THoleDetections out;
    // The claimed count is cut to 64 before the records are checked, which leaves 58 once records
    // 1 to 6 are dropped. Checking first would leave 94 good ones and a result of 64.
    EXPECT_EQ(CheckedDetections(in.data(), 100, 640, 480, out), 64 - 6);
    EXPECT_EQ(out.FFoundCount, 58);
    // The good records close up: in[0] stays first, and in[7] follows it at index 1 because the
    // six between them are gone.
    EXPECT_EQ(out.FDetections[1].CenterX, 640.f);
    // A negative count or a null array counts as no detections, and the count from the call before
    // does not linger in the result.
    EXPECT_EQ(CheckedDetections(in.data(), -3, 640, 480, out), 0);
    EXPECT_EQ(CheckedDetections(nullptr, 5, 640, 480, out), 0);
}

TEST(HoleSearchResults, EngineMessageIsCutAtTheBufferAndCleaned)
{
    // There is no terminating zero here, so the size passed in is the only thing that ends the
    // text.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(EngineMessage(unterminated, 4), "abcd");
    const char withControls[] = "Model\r\nloaded\x1b[31m\0junk";
    // The text ends at the first zero, so "junk" is not taken. Carriage return, line feed and
    // escape each become one blank, while the printable rest of the escape sequence stays.
    EXPECT_EQ(EngineMessage(withControls, sizeof withControls), "Model  loaded [31m");
    EXPECT_EQ(EngineMessage(nullptr, 10), "");
}

// Each test gets its own model folder with the versions 1, 3 and 12. The other three names carry
// no number and must not be picked as the newest. Version 12 shows that numbers are compared: in
// text order "v3" would come after "v12".
class HoleSearchPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The slash at the end matters, because names are appended to root by plain concatenation.
        root = dir.path() + "/";
        for (const char *name :
             {"Holmark_v1.onnx", "Holmark_v3.onnx", "Holmark_v12.onnx", "Holmark_vX.onnx", "Holmark_v.onnx"})
            touch(root + "Holmark/" + name);
        touch(root + "Holmark/Holmark_own.onnx");
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(HoleSearchPaths, AMissingModelBecomesTheNewestOneElseThePathStays)
{
    struct Case {
        const char *stored, *expected;
    };
    // The first three rows name missing files in the model folder, whose letter case does not
    // matter, and get the newest model written with a backslash. The other rows come back exactly
    // as stored, with their own kind of slash.
    const Case cases[] = {
        {"Holmark\\Holmark_v2.onnx", "Holmark\\Holmark_v12.onnx"},
        {"Holmark/Holmark_v2.onnx", "Holmark\\Holmark_v12.onnx"},
        {"holmark\\gone.onnx", "Holmark\\Holmark_v12.onnx"},
        {"Holmark\\Holmark_v3.onnx", "Holmark\\Holmark_v3.onnx"},       // exists
        {"Holmark/Holmark_own.onnx", "Holmark/Holmark_own.onnx"},       // exists
        {"/opt/models/Holmark_v2.onnx", "/opt/models/Holmark_v2.onnx"}, // absolute
        {"C:\\Models\\Holmark_v2.onnx", "C:\\Models\\Holmark_v2.onnx"}, // a drive
        {"Models\\Holmark_v2.onnx", "Models\\Holmark_v2.onnx"},         // outside the model folder
        {"Holmark\\bad|name.onnx", "Holmark\\bad|name.onnx"},           // not a path
        {"Holmark", "Holmark"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResolveHolmarkPath(c.stored, root), QString::fromUtf8(c.expected)) << c.stored;
}

TEST_F(HoleSearchPaths, WithoutTheModelFolderOrANumberedModelThePathStays)
{
    // First there is no model folder at all, then one whose single model has no number after the
    // "v". In both cases there is nothing to choose from.
    QTemporaryDir empty;
    EXPECT_EQ(ResolveHolmarkPath("Holmark\\Holmark_v2.onnx", empty.path() + "/"), "Holmark\\Holmark_v2.onnx");
    touch(empty.path() + "/Holmark/Holmark_vbeta.onnx");
    EXPECT_EQ(ResolveHolmarkPath("Holmark\\Holmark_v2.onnx", empty.path() + "/"), "Holmark\\Holmark_v2.onnx");
}

TEST_F(HoleSearchPaths, StoredPathsResolveAgainstTheProgramFolder)
{
    // Backslashes in a stored path become slashes, so that the file can be opened on Linux.
    EXPECT_EQ(ModelFilePath("Holmark\\Holmark_v1.onnx", root), root + "Holmark/Holmark_v1.onnx");
    EXPECT_EQ(ModelFilePath("/abs/m.onnx", root), "/abs/m.onnx");
    // This is the way back: a chosen file below the program folder is shortened to a relative
    // path.
    EXPECT_EQ(ModelPathForEdit(root + "Holmark/Holmark_v3.onnx", root), "Holmark/Holmark_v3.onnx");
    // Letter case matters on Linux: another folder stays absolute.
    const QString upper = root.toUpper();
    // A root without lower-case letters equals its upper-case form. The path would then really lie
    // inside the program folder and be shortened.
    if (upper != root) {
        EXPECT_EQ(ModelPathForEdit(upper + "Holmark/x.onnx", root), upper + "Holmark/x.onnx");
    }
    EXPECT_EQ(ModelPathForEdit("/elsewhere/x.onnx", root), "/elsewhere/x.onnx");
}

TEST(VisionProfileFile, KeysInOrderByWorkModeAndDefaultsForMissingOnes)
{
    QTemporaryDir dir;
    // The settings folder does not exist yet, so the writes below also show that it gets created.
    TVisionProfileFile file(dir.filePath("settings/settings_vision.ini"));
    TVisionProfileSettings s;
    s.Blur = 2;
    s.Threshold = 30;
    s.MinRadius = 6;
    s.MaxRadius = 40;
    s.UseNeural = false;
    s.NeuralThresh = 70;
    s.NeuralPathUI = "Holmark\\Holmark_v3.onnx";
    s.SelectedMethod = 0;
    // The last argument selects FULL mode (true) or LITE mode (false). LITE leaves out the two
    // neural keys, NeuralThresh and NeuralPathUI, but still writes UseNeural.
    ASSERT_TRUE(file.WriteProfile("Board", s, true));
    ASSERT_TRUE(file.WriteProfile("Lite", s, false));
    // A path of blanks only is not written at all, so the Blank section has no NeuralPathUI line.
    s.NeuralPathUI = "  ";
    ASSERT_TRUE(file.WriteProfile("Blank", s, true));
    // Dropping the carriage returns lets one expected text serve both kinds of line ending.
    // Comparing whole sections also pins the order of the keys.
    const QString text = QString::fromUtf8(readAll(file.FileName())).remove('\r');
    EXPECT_TRUE(text.contains("[Board]\nBlur=2\nThreshold=30\nMinRadius=6\nMaxRadius=40\nUseNeural=0\n"
                              "NeuralThresh=70\nNeuralPathUI=Holmark\\Holmark_v3.onnx\nSelectedMethod=0\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("[Lite]\nBlur=2\nThreshold=30\nMinRadius=6\nMaxRadius=40\nUseNeural=0\n"
                              "SelectedMethod=0\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("[Blank]\nBlur=2\nThreshold=30\nMinRadius=6\nMaxRadius=40\nUseNeural=0\n"
                              "NeuralThresh=70\nSelectedMethod=0\n"))
        << text.toStdString();

    // A profile written in LITE mode read in FULL mode: the neural defaults.
    const TVisionProfileSettings lite = file.ReadProfile("Lite", true);
    EXPECT_EQ(lite.Blur, 2);
    // The settings handed to the LITE write held 70, so 50 can only come from the defaults.
    EXPECT_EQ(lite.NeuralThresh, 50);
    EXPECT_EQ(lite.NeuralPathUI, "Holmark\\Holmark_v1.onnx");
    EXPECT_EQ(lite.SelectedMethod, 0); // written as 0 by the LITE mode
    EXPECT_EQ(file.ReadProfile("Missing", true), TVisionProfileSettings{});
    // FULL settings read in LITE mode: the classic page.
    EXPECT_EQ(file.ReadProfile("Board", false).SelectedMethod, 0);
    // The name "Profiles" is refused, although the same settings were accepted under "Blank".
    EXPECT_FALSE(file.WriteProfile("Profiles", s, true));
}

// ---- The library binding and its worker ----

namespace
{

// A stub engine whose DeepSearchAll waits at a gate the test opens.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Atomic, because the test polls it without taking the lock.
    std::atomic<int> entered{0};
    int count = 3;
    // The flag changes under the lock. Otherwise the worker could find it false, miss the notice
    // sent before it sleeps, and wait forever.
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};
// The stubs are plain functions with no parameter for a test's own data, so they reach the gate
// through this pointer. The gate itself belongs to the test.
Gate *gate = nullptr;

int32_t stubInit(const char *, char *message, int32_t size)
{
    std::snprintf(message, size_t(size), "stub ready");
    return 0;
}
bool stubHole(const uint8_t *, int32_t, int32_t, int32_t, double, double *, double *, double *)
{
    return false;
}
// Fills exactly max records but reports gate->count, which may be larger. The caller must
// therefore not trust the count: 500 reported still means only max records written.
bool stubAll(const uint8_t *, int32_t w, int32_t h, int32_t, double, int32_t max, THoleDetection *out,
             int32_t *count)
{
    // Counted before the wait, so a value above zero tells the test that the worker is inside the
    // search.
    ++gate->entered;
    std::unique_lock l(gate->m);
    // The condition also covers a gate opened before the worker gets here, and wake-ups without a
    // notice.
    gate->cv.wait(l, [] { return gate->open; });
    for (int i = 0; i < max; ++i)
        out[i] = {float(w) / 2, float(h) / 2, 4, 4, 0.5f};
    *count = gate->count;
    return true;
}

TBgrFrame greyFrame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::gray);
    return MakeBgrFrame(img);
}

} // namespace

TEST(NeuralEngine, BindsAllThreeEntryPointsByAbsolutePathOrNone)
{
    TNeuralEngine engine;
    EXPECT_FALSE(engine.Load("libsorvane.so")); // a bare name: never the system's search
    EXPECT_FALSE(engine.Load("/nowhere/libsorvane.so"));
    EXPECT_FALSE(engine.Load(ZRM_SORVANE_PARTIAL_LIB)); // DeepSearchAll missing
    EXPECT_FALSE(engine.Loaded());
    QString message;
    // Without a library Init reports -1, and SearchHole below returns false instead of calling
    // anything.
    EXPECT_EQ(engine.Init("/x.onnx", &message), -1);
    double x = 0, y = 0, c = 0;
    EXPECT_FALSE(engine.SearchHole(greyFrame(8, 8), 0.5, &x, &y, &c));

    ASSERT_TRUE(engine.Load(ZRM_SORVANE_LIB));
    EXPECT_TRUE(engine.Loaded());
    EXPECT_NE(engine.Init("/nowhere/model.onnx", &message), 0);
    EXPECT_FALSE(message.isEmpty());

    // A real model: the grid detector finds the white square of a black frame.
    QTemporaryDir dir;
    const QString model = dir.filePath("grid.onnx");
    ASSERT_TRUE(
        onnxw::WriteFile(model.toStdString(), onnxw::GridDetector(onnxw::OutputLayout::Candidates, 32)));
    EXPECT_EQ(engine.Init(model, &message), 0) << message.toStdString();
    // The square covers x 128 to 159 and y 64 to 95 from the top, so its centre is about (144,
    // 80). Frames are stored bottom row first, which turns y into 640 - 80 = 560.
    QImage img(640, 640, QImage::Format_RGB888);
    img.fill(Qt::black);
    for (int y = 64; y < 96; ++y)
        for (int x = 128; x < 160; ++x)
            img.setPixelColor(x, y, Qt::white);
    ASSERT_TRUE(engine.SearchHole(MakeBgrFrame(img), 0.5, &x, &y, &c));
    EXPECT_NEAR(x, 144, 2);
    EXPECT_NEAR(y, 640 - 80, 2); // from the bottom row
    // Starting at -1 tells a callback that never ran from one that reported no holes.
    std::atomic<int> found{-1};
    ASSERT_TRUE(engine.StartSearchAll(MakeBgrFrame(img), 0.5,
                                      [&](const THoleDetections &r) { found = r.FFoundCount; }));
    // The callback writes to a local variable, so the search has to end before that is read.
    engine.WaitForSearch();
    EXPECT_EQ(found.load(), 1);
    engine.Unload();
    EXPECT_FALSE(engine.Loaded());
}

TEST(NeuralEngine, OneWorkerAtATimeAndUnloadWaitsForIt)
{
    Gate g;
    gate = &g;
    g.count = 500; // more than the buffer holds: at most 64 are taken
    // Held by pointer so that the test can destroy the engine midway and check that its destructor
    // waits as well.
    auto engine = std::make_unique<TNeuralEngine>();
    engine->SetEntryPoints(stubInit, stubHole, stubAll);
    std::atomic<int> results{0}, taken{-1};
    auto done = [&](const THoleDetections &r) {
        taken = r.FFoundCount;
        ++results;
    };
    ASSERT_TRUE(engine->StartSearchAll(greyFrame(64, 48), 0.5, done));
    // Without this wait the checks below could run before the worker has reached the stub.
    while (g.entered.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(engine->Searching());
    EXPECT_FALSE(engine->StartSearchAll(greyFrame(64, 48), 0.5, done)); // skipped while busy
    // Unloading mid-search waits for the search to end before anything goes.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g.release();
    });
    engine->Unload();
    // One result shows two things: Unload returned only after the callback, and the refused second
    // search never reported.
    EXPECT_EQ(results.load(), 1);
    EXPECT_EQ(taken.load(), 64);
    EXPECT_FALSE(engine->Loaded());
    opener.join();
    // Without DeepSearchAll a search finds nothing.
    ASSERT_TRUE(engine->StartSearchAll(greyFrame(8, 8), 0.5, done));
    // The destructor waits for the worker too. It has to run here, because the callback and its
    // counters were declared after the engine and would otherwise be destroyed before it.
    engine.reset();
    EXPECT_EQ(results.load(), 2);
    EXPECT_EQ(taken.load(), 0);
    gate = nullptr;
}
