/*
 * Holds the parts around the hole search that need no engine: labels for the settings, the frame
 * in the pixel layout handed over, checks on returned records and messages, the choice of the
 * model file and the stored profiles. MakeBgrFrame prepares the input, while CheckedDetections and
 * EngineMessage filter what comes back. ResolveHolmarkPath picks a stored model path and
 * ModelFilePath turns such a path into a full one. TVisionProfileFile keeps no settings in memory
 * and opens its file anew on each call.
 */
#include "HoleSearch.h"

#include "AppPaths.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrm
{

QString CamSensBlurLabel(int blur)
{
    // Turns the step into an odd size: 0 gives "1x1 f", 2 gives "5x5 f".
    const QString k = QString::number(2 * blur + 1);
    return k + QStringLiteral("x") + k + QStringLiteral(" f");
}

QString CamSensThresholdLabel(int value)
{
    return QString::number(value) + QStringLiteral(" th");
}

QString CamSensRadiusLabel(int value)
{
    return QString::number(value) + QStringLiteral(" px");
}

QString NeuralThresholdLabel(int value)
{
    return QString::number(value) + QStringLiteral(" %");
}

// Gives 24-bit B, G, R rows, bottom row first, each padded to a multiple of 4 bytes: a width of 5
// needs 15 bytes and takes 16. An unusable or too large frame gives an empty result.
TBgrFrame MakeBgrFrame(const QImage &frame)
{
    TBgrFrame out;
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return out;
    const qint64 stride = (qint64(frame.width()) * 3 + 3) / 4 * 4;
    const qint64 total = stride * frame.height();
    // Reckoned in 64 bits, so the limit is tested before anything narrows to int.
    if (total > std::numeric_limits<int>::max() / 2)
        return out;
    // One pass from the frame's own pixels where its format allows it.
    const QImage::Format f = frame.format();
    const bool direct = f == QImage::Format_RGB888 || f == QImage::Format_BGR888 ||
                        f == QImage::Format_RGB32 || f == QImage::Format_ARGB32;
    const QImage src = direct ? frame : frame.convertToFormat(QImage::Format_RGB888);
    if (src.isNull())
        return out;
    out.Pixels = QByteArray(int(total), Qt::Uninitialized);
    if (out.Pixels.size() != total)
        return {};
    out.Width = src.width();
    out.Height = src.height();
    out.Stride = int(stride);
    const int w = out.Width;
    const int rowBytes = w * 3;
    auto *dst = reinterpret_cast<unsigned char *>(out.Pixels.data());
    const QImage::Format sf = src.format();
    for (int y = 0; y < out.Height; ++y) {
        // The frame's top row y = 0 lands in the last row of the buffer.
        unsigned char *row = dst + qint64(out.Height - 1 - y) * stride;
        const uchar *s = src.constScanLine(y);
        if (sf == QImage::Format_BGR888) {
            std::memcpy(row, s, size_t(rowBytes));
        } else if (sf == QImage::Format_RGB888) {
            for (int x = 0; x < w; ++x, s += 3, row += 3) {
                row[0] = s[2];
                row[1] = s[1];
                row[2] = s[0];
            }
            // The loop has moved row to the end of its pixels; it goes back so that the padding
            // below is written in the right place.
            row -= rowBytes;
        } else { // 32-bit 0xAARRGGBB: bytes B, G, R, A in memory
            const auto *px = reinterpret_cast<const quint32 *>(s);
            for (int x = 0; x < w; ++x, row += 3) {
                const quint32 v = px[x];
                row[0] = uchar(v);
                row[1] = uchar(v >> 8);
                row[2] = uchar(v >> 16);
            }
            row -= rowBytes;
        }
        // The buffer was allocated uninitialized, so the padding bytes need a defined value.
        std::memset(row + rowBytes, 0, size_t(stride - rowBytes));
    }
    return out;
}

// Copies the valid records to the front of out without gaps and keeps their order. Entries behind
// FFoundCount may still hold older records and must not be read.
int CheckedDetections(const THoleDetection *records, int count, int width, int height, THoleDetections &out)
{
    out.FFoundCount = 0;
    if (!records)
        return 0;
    count = std::clamp(count, 0, kMaxHoleDetections);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const THoleDetection &d = records[i];
        const bool finite = std::isfinite(d.CenterX) && std::isfinite(d.CenterY) && std::isfinite(d.Width) &&
                            std::isfinite(d.Height) && std::isfinite(d.Confidence);
        // Finiteness is tested first because NaN compares false with every bound and would slip
        // through. A centre exactly on the right or top limit is accepted.
        if (!finite || d.CenterX < 0 || d.CenterY < 0 || d.CenterX > width || d.CenterY > height ||
            d.Width < 0 || d.Height < 0 || d.Confidence < 0 || d.Confidence > 1)
            continue;
        out.FDetections[size_t(kept++)] = d;
    }
    out.FFoundCount = kept;
    return kept;
}

QString EngineMessage(const char *buffer, int size)
{
    if (!buffer || size <= 0)
        return {};
    int n = 0;
    // Stops at size as well, so a buffer that was filled without a terminating zero is not read
    // past its end.
    while (n < size && buffer[n] != '\0')
        ++n;
    QString text = QString::fromUtf8(buffer, n);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text.trimmed();
}

namespace
{

bool rooted(const QString &p)
{
    if (p.startsWith(QLatin1Char('/')) || p.startsWith(QLatin1Char('\\')))
        return true;
    // A drive letter counts even without a slash behind it, so "C:model" is rooted too.
    return p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter();
}

bool hasBadPathCharacters(const QString &p)
{
    for (const QChar c : p)
        if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c))
            return true;
    return false;
}

QString withSlash(QString folder)
{
    // An empty folder stays empty; a slash alone would turn a relative path into one from the
    // root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString ModelFilePath(const QString &stored, const QString &programFolder)
{
    const QString p = NormalizeStoredPath(stored);
    if (p.isEmpty() || QDir::isAbsolutePath(p))
        return p;
    return withSlash(programFolder) + p;
}

// Returns the path unchanged unless it points into the model folder and its file is gone; then the
// model with the highest version number there takes its place. With no numbered model found the
// given path comes back as well.
QString ResolveHolmarkPath(const QString &basePath, const QString &programFolder)
{
    if (rooted(basePath) || hasBadPathCharacters(basePath))
        return basePath;
    const QString trimmed = basePath.trimmed();
    const QString folderName = QString::fromLatin1(kHolmarkFolder);
    // The length test comes first because at() below needs a character behind the folder name.
    const bool inModelFolder = trimmed.size() > folderName.size() &&
                               trimmed.startsWith(folderName, Qt::CaseInsensitive) &&
                               (trimmed.at(folderName.size()) == QLatin1Char('\\') ||
                                trimmed.at(folderName.size()) == QLatin1Char('/'));
    if (!inModelFolder || QFileInfo(ModelFilePath(basePath, programFolder)).isFile())
        return basePath;
    // The folder as named on disk (Linux names are case-sensitive).
    const QDir folder(withSlash(programFolder) + folderName);
    if (!folder.exists())
        return basePath;
    QString result = basePath;
    qint64 best = -1;
    const QStringList names =
        folder.entryList({QStringLiteral("Holmark_v*.onnx")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        // The name filter ignores case but this search does not, so a name with "_V" is passed
        // over.
        const int at = name.indexOf(QStringLiteral("_v"));
        if (at < 0)
            continue;
        const int end = name.indexOf(QLatin1Char('.'), at + 2);
        // "Holmark_v12.onnx" yields "12". The numbers are compared as numbers, so 12 beats 9,
        // which the order by name would not give.
        const QString number = name.mid(at + 2, end < 0 ? -1 : end - at - 2);
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        // toLongLong would take "+5" as 5, so a sign is ruled out separately. On equal numbers, as
        // in v3 and v03, the first by name stays.
        if (ok && n >= 0 && !number.startsWith(QLatin1Char('+')) && n > best) {
            best = n;
            result = folderName + QLatin1Char('\\') + name;
        }
    }
    return result;
}

QString ModelPathForEdit(const QString &chosen, const QString &programFolder)
{
    // The closing slash keeps a sibling folder from matching: "/opt/zrm/" fits
    // "/opt/zrm/m/a.onnx", giving "m/a.onnx", but not "/opt/zrm2/a.onnx".
    const QString prefix = withSlash(QDir::cleanPath(programFolder));
    const QString file = QDir::cleanPath(chosen);
    if (!prefix.isEmpty() && file.startsWith(prefix) && file.size() > prefix.size())
        return file.mid(prefix.size());
    return chosen;
}

// ---- Vision profiles ----

namespace
{

const QString kBlur = QStringLiteral("Blur");
const QString kThreshold = QStringLiteral("Threshold");
const QString kMinRadius = QStringLiteral("MinRadius");
const QString kMaxRadius = QStringLiteral("MaxRadius");
const QString kUseNeural = QStringLiteral("UseNeural");
const QString kNeuralThresh = QStringLiteral("NeuralThresh");
const QString kNeuralPathUI = QStringLiteral("NeuralPathUI");
const QString kSelectedMethod = QStringLiteral("SelectedMethod");

} // namespace

TVisionProfileFile::TVisionProfileFile()
    : m_fileName(SettingsFolder() + QStringLiteral("settings_vision.ini"))
{
}

TCVProfileList TVisionProfileFile::ReadList() const
{
    TCVProfileList list;
    list.ReadFrom(OpenProfileFile(m_fileName));
    return list;
}

bool TVisionProfileFile::WriteList(const TCVProfileList &list)
{
    // Starts from the file as it stands, because the list shares it with the profiles' own
    // sections.
    IniFile ini = OpenProfileFile(m_fileName);
    list.WriteTo(ini);
    return SaveProfileFile(ini);
}

// Each missing key keeps the default of a fresh TVisionProfileSettings, and an invalid name
// returns all defaults without opening the file. The name itself serves as the section name.
TVisionProfileSettings TVisionProfileFile::ReadProfile(const QString &name, bool full) const
{
    TVisionProfileSettings s;
    if (!IsValidCVProfileName(name))
        return s;
    const IniFile ini = OpenProfileFile(m_fileName);
    s.Blur = ini.ReadInteger(name, kBlur, s.Blur);
    s.Threshold = ini.ReadInteger(name, kThreshold, s.Threshold);
    s.MinRadius = ini.ReadInteger(name, kMinRadius, s.MinRadius);
    s.MaxRadius = ini.ReadInteger(name, kMaxRadius, s.MaxRadius);
    s.UseNeural = ini.ReadBool(name, kUseNeural, s.UseNeural);
    if (full) {
        s.NeuralThresh = ini.ReadInteger(name, kNeuralThresh, s.NeuralThresh);
        s.NeuralPathUI = ini.ReadString(name, kNeuralPathUI, s.NeuralPathUI);
        s.SelectedMethod = ini.ReadInteger(name, kSelectedMethod, s.SelectedMethod);
    } else {
        // Without full the neural threshold and path stay at their defaults, and the method is 0
        // whatever the file says.
        s.SelectedMethod = 0;
    }
    return s;
}

bool TVisionProfileFile::WriteProfile(const QString &name, const TVisionProfileSettings &s, bool full)
{
    if (!IsValidCVProfileName(name))
        return false;
    IniFile ini = OpenProfileFile(m_fileName);
    ini.WriteInteger(name, kBlur, s.Blur);
    ini.WriteInteger(name, kThreshold, s.Threshold);
    ini.WriteInteger(name, kMinRadius, s.MinRadius);
    ini.WriteInteger(name, kMaxRadius, s.MaxRadius);
    ini.WriteBool(name, kUseNeural, s.UseNeural);
    if (full) {
        ini.WriteInteger(name, kNeuralThresh, s.NeuralThresh);
        // A blank path is not written, so a path already stored in the section stays.
        if (!s.NeuralPathUI.trimmed().isEmpty())
            ini.WriteString(name, kNeuralPathUI, s.NeuralPathUI);
        ini.WriteInteger(name, kSelectedMethod, s.SelectedMethod);
    } else {
        // Matches ReadProfile without full; the stored neural threshold and path are left alone.
        ini.WriteInteger(name, kSelectedMethod, 0);
    }
    return SaveProfileFile(ini);
}

bool TVisionProfileFile::EraseProfile(const QString &name)
{
    // Checked before opening, so an invalid name never reaches EraseSection and nothing is saved.
    if (!IsValidCVProfileName(name))
        return false;
    IniFile ini = OpenProfileFile(m_fileName);
    ini.EraseSection(name);
    return SaveProfileFile(ini);
}

} // namespace zrm
