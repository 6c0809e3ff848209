#pragma once
// Area-averaged preview levels of a large 8-bit grey image: level k holds the image
// reduced by 2^(k+1) in each direction, every pixel the mean of the 2 x 2 pixels of the
// level below, so thin traces stay visible as grey when the image is shown small.
// Built once (on a worker, in parallel rows, cancellable); an edited region is
// rebuilt alone. Not thread-safe: one thread builds it, then hands it over.
#include <QImage>
#include <QRect>

#include <atomic>
#include <vector>

namespace zrm
{

class TPreviewPyramid
{
public:
    // Images of at least this many pixels get preview levels in the views.
    static constexpr qint64 kDefaultThreshold = 100'000'000;
    // Levels stop once the longer side is this short.
    static constexpr int kSmallestSide = 256;

    // Builds the levels of a Grayscale8 image on `threads` threads (0: the cores but
    // one, at most 8: LargeImageThreads()). Returns false, with no levels, when cancelled or out of memory.
    bool Build(const QImage &source, const std::atomic<bool> &cancel, int threads = 0);
    // Recomputes every level over the part that covers `region` (source pixels).
    void Rebuild(const QImage &source, const QRect &region);

    int LevelCount() const { return int(m_levels.size()); }
    const QImage &Level(int k) const { return m_levels[k]; }
    static int Factor(int k) { return 2 << k; }
    // The coarsest level whose pixels are no larger than `sourcePixelsPerScreenPixel`
    // source pixels, or -1 when the source itself should be sampled.
    int LevelFor(double sourcePixelsPerScreenPixel) const;
    // Before the last owner drops it: the levels' pages go back in slices.
    void GiveBackPages();

private:
    std::vector<QImage> m_levels;
};

} // namespace zrm
