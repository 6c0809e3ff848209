#pragma once
// What the simulator leaves behind of its print jobs:
//
// The record (--print-record): one JSON object a line per job, e.g.
//   {"job":1,"start":{"pwm":500,"x":100,"y":2000,"width":5,"runUp":300,"scale":1,"rows":3,
//    "powerLimit":250,"speed":524,"kp":10,"ki":2},"rowBits":5,"rowsDone":3,"end":"completed",
//    "status":1,"durationMs":12.5,"chunks":1,"resends":0,"rowY":[2000,2010,2020],
//    "anomalies":[{"kind":"underrun","row":2,"detail":"..."}],"anomalyCount":1,
//    "events":[{"kind":"stop","row":2}],
//    "after":[{"ms":0.4,"cmd":"SET_LASER","pwm":0},{"ms":201.2,"cmd":"SET_X","target":100,"move":1}]}
// "end" is "" while the job runs; "status" is null when no end status was sent.
//
// The picture (--print-png): the exposed stream of the last job, one column per
// stream bit and one line per row, odd rows turned back to left-to-right, the first
// printed row at the bottom; a set bit is black. Rows not exposed stay white. A
// job without a picture (refused for want of rows or width, or too large to draw)
// removes the file, so that it never shows an earlier job.
#include "PrintEngine.h"

#include <QImage>

#include <string>
#include <vector>

namespace zrmsim
{

std::string PrintJobJson(const PrintJobRecord &job);
// A null image when the job has no rows or the picture would be too large to hold.
QImage PrintPictureImage(const PrintPicture &picture);

// Both replace the file as a whole; false with the reason.
bool WritePrintRecord(const std::string &path, const std::vector<PrintJobRecord> &jobs, std::string *error);
bool WritePrintPicture(const std::string &path, const PrintPicture &picture, std::string *error);

} // namespace zrmsim
