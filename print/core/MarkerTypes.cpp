/*
 * Holds the state of a three-point alignment between bitmap and camera, converts positions from
 * one to the other, and stores it all in INI files. The conversions calculate in double and pass
 * through toInt32, and they give 0 when the state or the result is not usable. A save first loads
 * the file already there, so keys it does not write survive. A load fills a copy and assigns it
 * only at the end, so a failed load leaves the object as it was. The AIX pair handles the markers
 * alone, the other pair also the results, flags and image scale.
 */
#include "MarkerTypes.h"

#include "IniFile.h"
#include "Round.h"
#include "Translation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zrm
{
namespace
{

const TLangLink kLang(QStringLiteral("TForm1"));

constexpr int kFileVersion = 10;

// Twice the signed area of the triangle a, b, c. The differences of int32
// coordinates need 33 bits and their products 66, so the sum is formed in 128.
__int128 cross(const TPositionMarker &a, const TPositionMarker &b, const TPositionMarker &c)
{
    // Widened before the subtraction, which could overflow in 32 bits. For (0,0), (100,0), (0,50)
    // the result is 100 * 50 - 0 * 0 = 5000; 0 means that the points lie on one line or that two
    // of them coincide.
    const int64_t bx = int64_t(b.X) - a.X, by = int64_t(b.Y) - a.Y;
    const int64_t cx = int64_t(c.X) - a.X, cy = int64_t(c.Y) - a.Y;
    return __int128(bx) * cy - __int128(cx) * by;
}

// Round(v) when it is a number inside int32, else nothing.
std::optional<int32_t> toInt32(double v)
{
    // NaN and infinity have no integer value, so they are turned away before rounding.
    if (!std::isfinite(v))
        return std::nullopt;
    const int64_t r = Round(v);
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(r);
}

// For sums already formed in 64 bits, such as a camera position less the laser offset.
std::optional<int32_t> toInt32(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(v);
}

// The scale is a divisor in the conversions, so zero, negative, NaN and infinite values are all
// refused.
bool validScale(double s)
{
    return std::isfinite(s) && s > 0.0;
}

// Removes a leading minus from a text that shows only zeros ("-0.00").
QString fixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    // With 2 decimals -0.001 prints as "-0.00" and becomes "0.00", while -0.01 has a digit other
    // than 0 and keeps its sign.
    if (s.startsWith('-') && std::none_of(s.cbegin(), s.cend(), [](QChar c) { return c >= '1' && c <= '9'; }))
        s.remove(0, 1);
    return s;
}

// Pairs a section name with the member it belongs to, so that writing and reading go through the
// same table and cannot disagree on names.
struct MarkerSection {
    const char *name;
    TExtendedPoint TMarkerSet::*point;
};
const MarkerSection kMarkers[] = {
    {"LB", &TMarkerSet::LB},
    {"RB", &TMarkerSet::RB},
    {"LT", &TMarkerSet::LT},
};

// Each marker takes three sections, for example "LB.Bit", "LB.Cam" and "LB" with its Enabled flag.
// `Current` is not stored.
void writeMarkers(IniFile &ini, const TMarkerSet &set)
{
    ini.WriteInteger(QStringLiteral("Metadata"), QStringLiteral("FileVersion"), kFileVersion);
    ini.WriteString(QStringLiteral("Metadata"), QStringLiteral("SaveDate"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const MarkerSection &m : kMarkers) {
        const TExtendedPoint &p = set.*m.point;
        const QString name = QString::fromLatin1(m.name);
        ini.WriteInteger(name + QStringLiteral(".Bit"), QStringLiteral("X"), p.Bit.X);
        ini.WriteInteger(name + QStringLiteral(".Bit"), QStringLiteral("Y"), p.Bit.Y);
        ini.WriteInteger(name + QStringLiteral(".Cam"), QStringLiteral("X"), p.Cam.X);
        ini.WriteInteger(name + QStringLiteral(".Cam"), QStringLiteral("Y"), p.Cam.Y);
        ini.WriteBool(name, QStringLiteral("Enabled"), p.Enabled);
    }
}

// The defaults are 0 and false, so a marker missing from the file ends up at the origin and
// disabled instead of keeping its earlier values.
void readMarkers(const IniFile &ini, TMarkerSet &set)
{
    ini.ReadInteger(QStringLiteral("Metadata"), QStringLiteral("FileVersion"), kFileVersion); // not used
    for (const MarkerSection &m : kMarkers) {
        TExtendedPoint &p = set.*m.point;
        const QString name = QString::fromLatin1(m.name);
        p.Bit.X = ini.ReadInteger(name + QStringLiteral(".Bit"), QStringLiteral("X"), 0);
        p.Bit.Y = ini.ReadInteger(name + QStringLiteral(".Bit"), QStringLiteral("Y"), 0);
        p.Cam.X = ini.ReadInteger(name + QStringLiteral(".Cam"), QStringLiteral("X"), 0);
        p.Cam.Y = ini.ReadInteger(name + QStringLiteral(".Cam"), QStringLiteral("Y"), 0);
        p.Enabled = ini.ReadBool(name, QStringLiteral("Enabled"), false);
    }
}

// Reads the existing file so that a save keeps what it does not write.
bool openForSave(IniFile &ini, const QString &fileName, QString *error)
{
    // An existing file that cannot be read stops the save, because writing over it would lose the
    // keys that were to be kept.
    if (QFileInfo::exists(fileName) && !ini.Load(fileName)) {
        if (error)
            *error = kLang.Format(QStringLiteral("File_s_cannot_be_read"), {fileName});
        return false;
    }
    ini.SetFileName(fileName);
    return true;
}

bool save(const IniFile &ini, const QString &fileName, QString *error)
{
    QString reason;
    if (ini.SaveAs(fileName, &reason))
        return true;
    if (error)
        *error = kLang.Format(QStringLiteral("File_s_not_saved_s"), {fileName, reason});
    return false;
}

// Opens a file for loading; the texts name what is wrong.
bool openForLoad(IniFile &ini, const QString &fileName, const QString &missingKey, QString *error)
{
    // isFile() is also false for a directory. The caller passes the key of the message, since the
    // two kinds of file have different texts.
    if (!QFileInfo(fileName).isFile()) {
        if (error)
            *error = kLang.Format(missingKey, {fileName});
        return false;
    }
    if (!ini.Load(fileName)) {
        if (error)
            *error = kLang.Format(QStringLiteral("File_s_cannot_be_read"), {fileName});
        return false;
    }
    return true;
}

// Reads the numbers of the "Results" section. After the first bad value `ok` stays false and later
// calls return their default at once, so `error` names the first bad key and the caller tests `ok`
// only once at the end.
struct ResultsReader {
    const IniFile &ini;
    const QString &fileName;
    QString *error;
    bool ok = true;

    // A missing or empty value gives def; anything else must be a finite number
    // (in float range when asFloat).
    double read(const char *key, double def, bool asFloat = false)
    {
        if (!ok)
            return def;
        const QString section = QStringLiteral("Results");
        const QString name = QString::fromLatin1(key);
        const QString text = ini.ReadString(section, name);
        if (text.trimmed().isEmpty())
            return def;
        double v = 0;
        // The caller narrows the shifts to float, so a value such as 1e39, fine as a double, is
        // refused there instead of being converted out of range.
        if (ParseIniFloat(text, &v) && (!asFloat || std::fabs(v) <= std::numeric_limits<float>::max()))
            return v;
        ok = false;
        if (error)
            *error = kLang.Format(QStringLiteral("Marker_file_value_not_a_number_s_s_s"),
                                  {fileName, section, name});
        return def;
    }
};

} // namespace

// Resets the points, results and flags but leaves LaserOffset alone; LoadFromIni depends on this
// to keep the offset across a load.
void TMarkerSet::Initialize()
{
    LB.Reset();
    RB.Reset();
    LT.Reset();
    Current.Reset();
    Results = TTransformationResult{};
    // The value-initialised results are replaced by neutral factors here. A ratio of 0 would make
    // GetBitmapY give 0 for every position.
    Results.scaleX = 1.0;
    Results.scaleY = 1.0;
    Results.scaleYtoXRatio = 1.0;
    CursorsEnabled = false;
    CursorCurrentEnabled = false;
    IsTransformed = false;
    ScaleImage = 1.0;
}

// One degenerate triple is enough, in the bitmap or in the camera: three points on a line do not
// fix a transformation of the plane.
bool TMarkerSet::ArePointsCollinear() const
{
    return cross(LB.Bit, RB.Bit, LT.Bit) == 0 || cross(LB.Cam, RB.Cam, LT.Cam) == 0;
}

bool TMarkerSet::IsValidForTransform() const
{
    return LB.Enabled && RB.Enabled && LT.Enabled && !ArePointsCollinear();
}

// Undoes the image scale, then takes off the shift: position 500 with ScaleImage 2 and shiftX 30
// gives 500 / 2 - 30 = 220. A result of 0 can be a real position or mean that no conversion was
// possible.
int32_t TMarkerSet::GetCameraX(int32_t Position) const
{
    if (!IsTransformed || !validScale(ScaleImage))
        return 0;
    return toInt32(Position / ScaleImage - double(Results.shiftX)).value_or(0);
}

// As for X, but the shifted value is then multiplied by the Y to X ratio: position 500, scale 2,
// shiftY 30 and ratio 1.5 give (250 - 30) * 1.5 = 330. The shift must come off before the ratio is
// applied.
int32_t TMarkerSet::GetCameraY(int32_t Position) const
{
    if (!IsTransformed || !validScale(ScaleImage) || !std::isfinite(Results.scaleYtoXRatio))
        return 0;
    return toInt32((Position / ScaleImage - double(Results.shiftY)) * Results.scaleYtoXRatio).value_or(0);
}

// The camera position less LaserOffset.X. The camera value is rounded to an integer first, so the
// result differs from GetCameraX by exactly the offset; the difference is formed in 64 bits and
// checked again. With 220 and an offset of 15 it is 205.
int32_t TMarkerSet::GetLazerX(int32_t Position) const
{
    if (!IsTransformed || !validScale(ScaleImage))
        return 0;
    const auto cam = toInt32(Position / ScaleImage - double(Results.shiftX));
    return cam ? toInt32(int64_t(*cam) - LaserOffset.X).value_or(0) : 0;
}

int32_t TMarkerSet::GetLazerY(int32_t Position) const
{
    if (!IsTransformed || !validScale(ScaleImage) || !std::isfinite(Results.scaleYtoXRatio))
        return 0;
    const auto cam = toInt32((Position / ScaleImage - double(Results.shiftY)) * Results.scaleYtoXRatio);
    return cam ? toInt32(int64_t(*cam) - LaserOffset.Y).value_or(0) : 0;
}

// A length has no origin, so only the scale counts, and this works before any transformation: 500
// at scale 2 gives 250.
int32_t TMarkerSet::GetImageWidth(int32_t ImageWidth) const
{
    if (!validScale(ScaleImage))
        return 0;
    return toInt32(ImageWidth / ScaleImage).value_or(0);
}

// The reverse of GetCameraX, with the steps in opposite order: (220 + 30) * 2 = 500. Both
// directions round, so a round trip may differ slightly.
int32_t TMarkerSet::GetBitmapX(int32_t CameraPos) const
{
    if (!IsTransformed || !validScale(ScaleImage))
        return 0;
    return toInt32((CameraPos + double(Results.shiftX)) * ScaleImage).value_or(0);
}

int32_t TMarkerSet::GetBitmapY(int32_t CameraPos) const
{
    const double ratio = Results.scaleYtoXRatio;
    // Here the ratio is a divisor, so 0 is refused as well, unlike in GetCameraY. With the numbers
    // used there, (330 / 1.5 + 30) * 2 = 500.
    if (!IsTransformed || !validScale(ScaleImage) || !std::isfinite(ratio) || ratio == 0.0)
        return 0;
    return toInt32((CameraPos / ratio + double(Results.shiftY)) * ScaleImage).value_or(0);
}

// Copies the bitmap points to A and the camera points to B. The return value is true in every case
// and says nothing about the points; whether they are enabled and not on one line is what
// IsValidForTransform tells.
bool TMarkerSet::MarkerToAix(TAix &Aix) const
{
    Aix.A.LB = {LB.Bit.X, LB.Bit.Y};
    Aix.A.RB = {RB.Bit.X, RB.Bit.Y};
    Aix.A.LT = {LT.Bit.X, LT.Bit.Y};
    Aix.B.LB = {LB.Cam.X, LB.Cam.Y};
    Aix.B.RB = {RB.Cam.X, RB.Cam.Y};
    Aix.B.LT = {LT.Cam.X, LT.Cam.Y};
    return true;
}

bool TMarkerSet::SaveToIniFile(const QString &FileName, QString *error) const
{
    IniFile ini;
    if (!openForSave(ini, FileName, error))
        return false;
    SaveToIni(ini);
    return save(ini, FileName, error);
}

// LoadFromIni reads these same sections and keys, so a change of a name here has to be made there
// too.
void TMarkerSet::SaveToIni(IniFile &ini) const
{
    writeMarkers(ini, *this);
    const QString results = QStringLiteral("Results");
    ini.WriteFloat(results, QStringLiteral("scaleX"), Results.scaleX);
    ini.WriteFloat(results, QStringLiteral("scaleY"), Results.scaleY);
    ini.WriteFloat(results, QStringLiteral("shiftX"), double(Results.shiftX));
    ini.WriteFloat(results, QStringLiteral("shiftY"), double(Results.shiftY));
    ini.WriteFloat(results, QStringLiteral("scaleYtoXRatio"), Results.scaleYtoXRatio);
    ini.WriteFloat(results, QStringLiteral("angleRotation"), Results.angleRotation);
    ini.WriteFloat(results, QStringLiteral("horAngle"), Results.horAngle);
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("IsTransformed"), IsTransformed);
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("CursorsEnabled"), CursorsEnabled);
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("CursorCurrentEnabled"), CursorCurrentEnabled);
    ini.WriteFloat(QStringLiteral("ScaleImage"), QStringLiteral("ScaleImage"), ScaleImage);
}

bool TMarkerSet::LoadFromIniFile(const QString &FileName, QString *error)
{
    IniFile ini;
    if (!openForLoad(ini, FileName, QStringLiteral("File_s_does_not_exist"), error))
        return false;
    return LoadFromIni(ini, FileName, error);
}

// `FileName` serves only for the error text; the values come from `ini`, which must already be
// loaded.
bool TMarkerSet::LoadFromIni(const IniFile &ini, const QString &FileName, QString *error)
{
    TMarkerSet next = *this;
    // Clears the copy so that keys missing from the file give defaults, not the values of the
    // markers loaded before.
    next.Initialize();
    readMarkers(ini, next);

    ResultsReader r{ini, FileName, error};
    next.Results.scaleX = r.read("scaleX", 1.0);
    next.Results.scaleY = r.read("scaleY", 1.0);
    next.Results.shiftX = float(r.read("shiftX", 0.0, true));
    next.Results.shiftY = float(r.read("shiftY", 0.0, true));
    next.Results.scaleYtoXRatio = r.read("scaleYtoXRatio", 1.0);
    next.Results.angleRotation = r.read("angleRotation", 0.0);
    next.Results.horAngle = r.read("horAngle", 0.0);
    // Leaves before the copy is assigned, so one bad number rejects the whole file.
    if (!r.ok)
        return false;

    next.IsTransformed = ini.ReadBool(QStringLiteral("State"), QStringLiteral("IsTransformed"), false);
    next.CursorsEnabled = ini.ReadBool(QStringLiteral("State"), QStringLiteral("CursorsEnabled"), false);
    next.CursorCurrentEnabled =
        ini.ReadBool(QStringLiteral("State"), QStringLiteral("CursorCurrentEnabled"), false);
    // The range of the scale is not tested at this point; the conversions check it with validScale
    // each time they use it.
    next.ScaleImage = ini.ReadFloat(QStringLiteral("ScaleImage"), QStringLiteral("ScaleImage"), 1.0);
    *this = next;
    return true;
}

// Writes only the metadata and marker sections. If the file also has results or state sections,
// they stay as they were, because openForSave has loaded them.
bool TMarkerSet::SaveToIniFileAIX(const QString &FileName, QString *error) const
{
    IniFile ini;
    if (!openForSave(ini, FileName, error))
        return false;
    writeMarkers(ini, *this);
    return save(ini, FileName, error);
}

// Unlike LoadFromIni this does not call Initialize, so the results, flags and image scale of the
// object stay and only the three markers are replaced.
bool TMarkerSet::LoadFromIniFileAIX(const QString &FileName, QString *error)
{
    IniFile ini;
    if (!openForLoad(ini, FileName, QStringLiteral("AIX_file_s_does_not_exist"), error))
        return false;
    TMarkerSet next = *this;
    readMarkers(ini, next);
    *this = next;
    return true;
}

QString TMarkerSet::GetTransformReport() const
{
    if (!IsTransformed)
        return kLang.GetTextOrDefault(QStringLiteral("Transformation_not_applied"));
    auto label = [](const char *key) { return kLang.GetTextOrDefault(QString::fromLatin1(key)); };
    auto line = [&](const char *key, const QString &value) {
        return Format(QStringLiteral("%s: %s"), {label(key), value});
    };
    // Appended straight after the number, so any space between them has to be part of the
    // translated text.
    const QString pixels = label("pixels");
    const QString degree = QString(QChar(0x00B0));
    const QStringList lines = {
        label("SCALING_PARAMETERS"),
        line("X_scale", fixed(Results.scaleX, 7)),
        line("Y_scale", fixed(Results.scaleY, 7)),
        line("Y_X_ratio", fixed(Results.scaleYtoXRatio, 7)),
        label("OFFSET_PARAMETERS"),
        line("X_offset", fixed(double(Results.shiftX), 1) + pixels),
        line("Y_offset", fixed(double(Results.shiftY), 1) + pixels),
        label("ROTATION_PARAMETERS"),
        line("Rotation_angle", fixed(Results.angleRotation, 2) + degree),
        line("Horizontal_tilt_angle", fixed(Results.horAngle, 2) + degree),
    };
    // The line breaks stand between the lines only, so the text does not end with one.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace zrm
