// Matrices of the C interface: layouts, refusals, the image cap, the export list
// of libkorelin.so, and the entry points that are not there yet.
#include "KorelinTest.h"

#include "ImageCap.h"

#include <QProcess>
#include <QStringList>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <limits>

using korelintest::Mat;

namespace
{

// Sets the cap's byte budget for one test and restores the system's figure.
struct BudgetOverride {
    explicit BudgetOverride(std::uint64_t bytes) { zrm::ImageCapBudgetOverride() = bytes; }
    // Zero stands for no override, so the destructor does not bring back an earlier value: two of
    // these in nested scopes would leave the inner one's end without a budget.
    ~BudgetOverride() { zrm::ImageCapBudgetOverride() = 0; }
};

TEST(KorelinLibrary, ExportsExactlyTheEightCFunctions)
{
    const char *lib = ZRM_BIN_DIR "/libkorelin.so";
    // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here and
    // not at some later first call.
    void *h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    dlclose(h);

    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", lib});
    // Without a working nm only the load above has been tested; the export list is then reported
    // as skipped, not as passed.
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        GTEST_SKIP() << "nm is not available";
    QStringList names;
    // The symbol name is the last space-separated field of an nm line, after the address and the
    // type letter.
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    // Sorting makes the comparison independent of nm's order, so the expected list must stay
    // alphabetical. An additional export fails the test just as a missing one does.
    names.sort();
    EXPECT_EQ(names,
              QStringList({"CreateMat", "GetMatData", "GetMatInfo", "ImageOptimizationWithMat",
                           "ProcessTransformWithMat", "ReleaseMat", "SnapToCameraHole", "SnapToGerberPad"}));
}

TEST(KorelinMatrix, EachTypeHasItsLayoutAndStartsZeroed)
{
    struct Case {
        int32_t type, channels;
    };
    for (const Case c : {Case{KORELIN_MAT_GREY, 1}, Case{KORELIN_MAT_BGR, 3}, Case{KORELIN_MAT_BGRA, 4}}) {
        SCOPED_TRACE(c.type);
        // CreateMat takes rows before columns. The unequal 3 and 7 make a swap show in the checks
        // of Cols and Rows.
        Mat m(CreateMat(3, 7, c.type));
        ASSERT_NE(m, nullptr);
        TMatInfo info{};
        ASSERT_TRUE(GetMatInfo(m.get(), &info));
        EXPECT_EQ(info.Cols, 7);
        EXPECT_EQ(info.Rows, 3);
        EXPECT_EQ(info.Channels, c.channels);
        // A row may be padded, so Step is only bounded from below, and the loop reads just the 7 *
        // channels pixel bytes of each row.
        ASSERT_GE(info.Step, 7 * c.channels);
        const uint8_t *data = GetMatData(m.get());
        ASSERT_NE(data, nullptr);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 7 * c.channels; ++k)
                ASSERT_EQ(data[int64_t(info.Step) * r + k], 0);
    }
}

TEST(KorelinMatrix, RefusesBadShapesTypesAndSizesOverTheCap)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char *why;
        int32_t rows, cols, type;
    };
    // The size limits are met closely: 46341 * 46341 is 2147488281, just over 2^31, and kMax / 2
    // columns of four bytes make a row of 4294967292 bytes, more than an int32 Step holds.
    const Case cases[] = {
        {"no rows", 0, 10, KORELIN_MAT_GREY},
        {"no cols", 10, 0, KORELIN_MAT_GREY},
        {"negative rows", -5, 10, KORELIN_MAT_GREY},
        {"negative cols", 10, std::numeric_limits<int32_t>::min(), KORELIN_MAT_BGR},
        {"type 1", 10, 10, 1},
        {"type 8", 10, 10, 8},
        {"type 32", 10, 10, 32},
        {"10^6 x 10^6 pixels", 1000000, 1000000, KORELIN_MAT_GREY},
        {"2^31 pixels and more", 46341, 46341, KORELIN_MAT_GREY},
        {"a row longer than Step can say", 1, kMax / 2, KORELIN_MAT_BGRA},
        {"int32 extremes", kMax, kMax, KORELIN_MAT_BGRA},
    };
    // Lift the memory rule: the pixel and Step rules alone must refuse these, before
    // anything is allocated (an allocation of that size would abort under ASan).
    BudgetOverride unlimited(std::numeric_limits<std::uint64_t>::max());
    for (const Case &c : cases) {
        Mat m(CreateMat(c.rows, c.cols, c.type));
        EXPECT_EQ(m, nullptr) << c.why;
    }
}

TEST(KorelinMatrix, MemoryBudgetBoundsTheBytesNotThePixels)
{
    BudgetOverride budget(1000000);
    EXPECT_NE(Mat(CreateMat(500, 500, KORELIN_MAT_BGRA)), nullptr); // exactly 10^6 bytes
    EXPECT_EQ(Mat(CreateMat(501, 500, KORELIN_MAT_BGRA)), nullptr);
    // The same 1000 x 1000 pixels pass with one byte each and fail with three, and 501 rows above
    // fail at 1002000 bytes. The budget itself is still allowed.
    EXPECT_NE(Mat(CreateMat(1000, 1000, KORELIN_MAT_GREY)), nullptr);
    EXPECT_EQ(Mat(CreateMat(1000, 1000, KORELIN_MAT_BGR)), nullptr);
}

TEST(KorelinMatrix, NullHandlesAreRefusedOrIgnored)
{
    TMatInfo info{};
    EXPECT_FALSE(GetMatInfo(nullptr, &info));
    Mat m(CreateMat(2, 2, KORELIN_MAT_GREY));
    EXPECT_FALSE(GetMatInfo(m.get(), nullptr));
    EXPECT_EQ(GetMatData(nullptr), nullptr);
    ReleaseMat(nullptr);
    int32_t x = 0, y = 0;
    EXPECT_FALSE(SnapToGerberPad(nullptr, &x, &y));
    EXPECT_FALSE(SnapToGerberPad(m.get(), nullptr, &y));
}

TEST(KorelinMatrix, TransformAndEffectsFailCleanlyForNow)
{
    Mat in(CreateMat(16, 16, KORELIN_MAT_GREY));
    // Starting from a live handle shows that a refused call clears the output pointer. It must not
    // release the matrix, which still belongs to the Mat and is used again below.
    void *out = in.get();
    // All six points are zero, so they coincide and define no affine map.
    TAix points{};
    TTransformationResult result{};
    EXPECT_FALSE(ProcessTransformWithMat(in.get(), &out, &points, &result, 1));
    EXPECT_EQ(out, nullptr);
    out = in.get();
    const int32_t params[4] = {-2, -2, 6, 1}; // noise index beyond 5
    EXPECT_FALSE(ImageOptimizationWithMat(in.get(), &out, params));
    EXPECT_EQ(out, nullptr);
}

} // namespace
