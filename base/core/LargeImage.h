#pragma once
// Board-sized images whose memory comes and goes without holding up other threads.
//
// Mapping or unmapping memory takes a lock of the whole process; unmapping a
// gigabyte of small pages in one call holds it for a good part of a second, and
// every thread that allocates meanwhile (the UI thread's painting among them)
// waits. The pixels of a large image made here live in a mapping of their own,
// in huge pages where the system offers them (faster to fill and to free), and are
// returned in pieces when the last copy of the image goes, so no single call holds
// the lock for long. The image is an ordinary QImage otherwise: writable in place
// while it is the only copy, copied on write when shared.
#include <QImage>

namespace zrm
{

// Images of at least this many bytes get a mapping of their own.
inline constexpr qsizetype kLargeImageBytes = qsizetype(32) << 20;

// A width x height image of `format` with the row length QImage gives it, pixels
// not initialised; null when out of memory or for sizes <= 0. Formats with a
// colour table and images under kLargeImageBytes are plain QImages.
QImage NewLargeImage(int width, int height, QImage::Format format);

// Sets every byte of the image's rows (padding included) to `value`, on `threads`
// threads (0: LargeImageThreads()): QImage::fill of an 8-bit grey image.
void FillLargeImage(QImage &image, uchar value, int threads = 0);

// The threads the pixel work on one large image is split over: the cores the
// process may use but one (left to the UI thread), at most 8.
int LargeImageThreads();

} // namespace zrm
