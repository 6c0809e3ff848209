/*
 * Turns records of print jobs into JSON lines and the exposed rows of a job into a one-bit
 * picture, and saves each to disk. Both writers go through a QSaveFile, which fills a temporary
 * file and puts it in place of the target on commit, so a reader finds either the old contents or
 * the new. Failures come back as false, with path and reason in the error string if the caller
 * passed one.
 */
#include "PrintOutput.h"

#include "ImageCap.h"
#include "ReportLog.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace zrmsim
{

namespace
{

std::string Num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// QSaveFile remembers a failed write and then refuses to commit, so this one check also covers the
// write() calls before it.
bool Commit(QSaveFile &f, const std::string &path, std::string *error)
{
    if (f.commit())
        return true;
    if (error)
        *error = path + ": " + f.errorString().toStdString();
    return false;
}

} // namespace

std::string PrintJobJson(const PrintJobRecord &job)
{
    const PrintStart &s = job.start;
    std::string o = "{\"job\":" + std::to_string(job.number);
    o += ",\"start\":{\"pwm\":" + std::to_string(s.pwm) + ",\"x\":" + std::to_string(s.x) +
         ",\"y\":" + std::to_string(s.y) + ",\"width\":" + std::to_string(s.width) +
         ",\"runUp\":" + std::to_string(s.runUp) + ",\"scale\":" + std::to_string(s.scale) +
         ",\"rows\":" + std::to_string(s.rows) + ",\"powerLimit\":" + std::to_string(s.powerLimit) +
         ",\"speed\":" + std::to_string(s.speed) + ",\"kp\":" + std::to_string(s.kp) +
         ",\"ki\":" + std::to_string(s.ki) + "}";
    o += ",\"rowBits\":" + std::to_string(job.rowBits);
    o += ",\"rowsDone\":" + std::to_string(job.rowY.size());
    o += ",\"end\":" + JsonString(job.end);
    o += ",\"status\":" + (job.status >= 0 ? std::to_string(job.status) : std::string("null"));
    // A negative endMs stands for a job without an end time. With startMs 100 and endMs 112.5 the
    // member reads 12.500.
    o += ",\"durationMs\":" + (job.endMs >= 0 ? Num(job.endMs - job.startMs) : std::string("null"));
    o += ",\"chunks\":" + std::to_string(job.chunksTaken);
    o += ",\"resends\":" + std::to_string(job.resendsAsked);
    o += ",\"rowY\":[";
    // The comma goes before each element except the first, so an empty list gives [] and no comma
    // is left at the end.
    for (std::size_t i = 0; i < job.rowY.size(); ++i)
        o += (i ? "," : "") + std::to_string(job.rowY[i]);
    o += "],\"anomalies\":[";
    for (std::size_t i = 0; i < job.anomalies.size(); ++i) {
        const PrintAnomaly &a = job.anomalies[i];
        // The std::string around the comma is needed: without it two character pointers would be
        // added, which does not compile.
        o += std::string(i ? "," : "") + "{\"kind\":" + JsonString(a.kind) +
             ",\"row\":" + std::to_string(a.row) + ",\"detail\":" + JsonString(a.detail) + "}";
    }
    o += "],\"anomalyCount\":" + std::to_string(job.anomalyCount);
    o += ",\"events\":[";
    for (std::size_t i = 0; i < job.events.size(); ++i)
        o += std::string(i ? "," : "") + "{\"kind\":" + JsonString(job.events[i].kind) +
             ",\"row\":" + std::to_string(job.events[i].row) + "}";
    o += "],\"after\":[";
    for (std::size_t i = 0; i < job.after.size(); ++i) {
        const PrintAfterReport &a = job.after[i];
        o += std::string(i ? "," : "") + "{\"ms\":" + Num(a.ms) +
             ",\"cmd\":" + JsonString(CommandName(a.code));
        // The meaning of value depends on the command: a power for SetLaser, otherwise a target
        // that goes with a move.
        if (a.code == cmd::SetLaser)
            o += ",\"pwm\":" + std::to_string(a.value);
        else
            o += ",\"target\":" + std::to_string(a.value) + ",\"move\":" + std::to_string(a.move);
        o += "}";
    }
    o += "]}";
    return o;
}

QImage PrintPictureImage(const PrintPicture &p)
{
    // These limits must come before the casts to int below. A row takes whole bytes, so 13 bits
    // count as (13 + 7) / 8 = 2.
    if (p.rowBits <= 0 || p.rows <= 0 || p.rowBits > kPrintMaxRowBits ||
        !zrm::ImageFitsCap((p.rowBits + 7) / 8, p.rows, 1))
        return QImage();
    QImage img(int(p.rowBits), int(p.rows), QImage::Format_Mono);
    if (img.isNull())
        return img;
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    // The exposed rows may be fewer or more than the job announced; taking the smaller count keeps
    // line within the image.
    const std::size_t rows = std::min(p.exposed.size(), std::size_t(p.rows));
    for (std::size_t k = 0; k < rows; ++k) {
        const int line = p.rows - 1 - int(k);
        const bool backwards = k % 2 == 1;
        for (std::int64_t i = 0; i < p.rowBits; ++i) {
            // In a row of 5 bits, bit 0 of an odd row lands in column 4.
            if (p.bit(k, i))
                img.setPixel(int(backwards ? p.rowBits - 1 - i : i), line, 1);
        }
    }
    return img;
}

bool WritePrintRecord(const std::string &path, const std::vector<PrintJobRecord> &jobs, std::string *error)
{
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + ": " + f.errorString().toStdString();
        return false;
    }
    for (const PrintJobRecord &job : jobs) {
        const std::string line = PrintJobJson(job) + "\n";
        f.write(line.data(), qint64(line.size()));
    }
    return Commit(f, path, error);
}

bool WritePrintPicture(const std::string &path, const PrintPicture &picture, std::string *error)
{
    const QImage img = PrintPictureImage(picture);
    if (img.isNull()) {
        // No picture of this job: the earlier job's goes, so that the file never
        // shows another job than the record's last line. A job refused for want of
        // rows or width (or with rows longer than the controller takes) has nothing
        // to draw; one too large to draw is reported.
        QFile::remove(QString::fromStdString(path));
        // Jobs outside these limits count as success without a picture; a null image within them
        // is a failure to report.
        if (picture.rowBits <= 0 || picture.rows <= 0 || picture.rowBits > kPrintMaxRowBits ||
            picture.rows > kPrintMaxRows)
            return true;
        if (error)
            *error = path + ": no picture (the job's rows are too large to draw)";
        return false;
    }
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG")) {
        if (error)
            *error = path + ": " + f.errorString().toStdString();
        // Discards the temporary file, so a picture written earlier stays as it was.
        f.cancelWriting();
        return false;
    }
    return Commit(f, path, error);
}

} // namespace zrmsim
