/*
 * Turns the text of a skin file into a palette, three separate button colours and a style sheet,
 * and converts between stored skin paths and files to open. LoadSkinWithFallback resolves the
 * stored path, LoadSkinFile checks and reads the bytes, and ParseSkin cuts off the style sheet
 * before the rest reaches the INI reader. Failures come back in a SkinLoadResult, and *out is
 * written only after a full parse, so a failed attempt leaves it as it was for the next. The
 * current skin path is an unlocked global; setting it loads nothing.
 */
#include "Skin.h"

#include "AppPaths.h"
#include "IniFile.h"
#include "Round.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace zrm {

namespace {

struct RoleName {
    const char *name;
    QPalette::ColorRole role;
};

// A row's index here is also the second index of roles in ParseSkin, and its name is the key
// looked up in all three palette sections. A row added here is therefore read and applied with no
// other change.
const RoleName kRoles[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"BrightText", QPalette::BrightText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"Link", QPalette::Link},
    {"LinkVisited", QPalette::LinkVisited},
};

// Splits the text at a line that holds only "[StyleSheet]" (any case, blanks around).
void splitStyleSheet(const QByteArray &bytes, QByteArray *ini, QByteArray *sheet)
{
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        // A last line without a line feed puts next at the end of the bytes, which ends the loop
        // and, if that line is the marker, gives an empty sheet.
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        // Trimming also drops the CR of a CR LF line end, so the marker is found in files with
        // either line ending.
        const QByteArray line = bytes.mid(pos, end - pos).trimmed();
        if (line.compare("[StyleSheet]", Qt::CaseInsensitive) == 0) {
            *ini = bytes.left(pos);
            *sheet = bytes.mid(next);
            return;
        }
        pos = next;
    }
    *ini = bytes;
    sheet->clear();
}

// A colour value of the file: nullopt when the key is missing or empty; sets *bad on a malformed value.
std::optional<QColor> readColour(const IniFile &ini, const QString &section, const QString &key, bool *bad)
{
    const QString text = ini.ReadString(section, key).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QColor c = QColor::fromString(text);
    if (!c.isValid()) {
        *bad = true;
        return std::nullopt;
    }
    return c;
}

// Kept in the stored form, backslash included; ResolveSkinPath makes a file name of it.
QString g_currentSkinFile = QString::fromLatin1(kDefaultSkinFile);

} // namespace

SkinLoadResult ParseSkin(const QByteArray &bytes, const QString &fileName, TSkinData *out)
{
    QByteArray iniBytes, sheetBytes;
    splitStyleSheet(bytes, &iniBytes, &sheetBytes);
    IniFile ini;
    ini.LoadFromBytes(iniBytes);

    SkinLoadResult result;
    auto colour = [&](const char *section, const char *key) -> std::optional<QColor> {
        bool bad = false;
        std::optional<QColor> c =
            readColour(ini, QString::fromLatin1(section), QString::fromLatin1(key), &bad);
        // Only the first malformed colour in reading order is reported; later ones do not
        // overwrite the detail.
        if (bad && result.ok()) {
            result.error = SkinError::BadColour;
            result.detail = QString::fromLatin1(section) + '/' + QString::fromLatin1(key);
        }
        return c;
    };

    // Every colour is read first so that a malformed one anywhere is reported.
    const std::optional<QColor> face = colour("Colors", "ButtonFace");
    const std::optional<QColor> faceText = colour("Colors", "ButtonText");
    const std::optional<QColor> faceHighlight = colour("Colors", "ButtonHighlight");
    std::optional<QColor> roles[3][std::size(kRoles)];
    const char *groups[3] = {"Palette", "Palette.Inactive", "Palette.Disabled"};
    for (int g = 0; g < 3; ++g)
        for (size_t r = 0; r < std::size(kRoles); ++r)
            roles[g][r] = colour(groups[g], kRoles[r].name);
    if (!result.ok())
        return result;

    auto role = [&](QPalette::ColorRole which) -> std::optional<QColor> {
        for (size_t r = 0; r < std::size(kRoles); ++r)
            if (kRoles[r].role == which)
                return roles[0][r];
        return std::nullopt;
    };
    // [Palette] Button wins over [Colors] ButtonFace as the base of the palette. With neither
    // there is nothing to derive the other roles from, so the skin is refused.
    const std::optional<QColor> button = role(QPalette::Button) ? role(QPalette::Button) : face;
    if (!button) {
        result.error = SkinError::NoColours;
        return result;
    }
    const QColor window = role(QPalette::Window).value_or(*button);

    TSkinData data;
    data.fileName = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    data.name = ini.ReadString("Skin", "Name").trimmed();
    if (data.name.isEmpty())
        data.name = QFileInfo(fileName).completeBaseName();
    // This fills every role from two colours, so it has to come before the explicit roles, which
    // replace the derived values.
    data.palette = QPalette(*button, window);
    for (size_t r = 0; r < std::size(kRoles); ++r)
        if (roles[0][r])
            data.palette.setColor(kRoles[r].role, *roles[0][r]); // all groups
    const QPalette::ColorGroup groupOf[3] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    // Starts at 1 because group 0 was set for all groups just above. The overrides must follow
    // that step, or it would overwrite them.
    for (int g = 1; g < 3; ++g)
        for (size_t r = 0; r < std::size(kRoles); ++r)
            if (roles[g][r])
                data.palette.setColor(groupOf[g], kRoles[r].role, *roles[g][r]);

    // Here [Colors] wins over the palette, the reverse of the choice of button above. A file with
    // ButtonFace=#dfe6ee and [Palette] Button=#ffffff gets white palette buttons but #dfe6ee as
    // buttonFace.
    data.buttonFace = face.value_or(data.palette.color(QPalette::Active, QPalette::Button));
    data.buttonText = faceText.value_or(data.palette.color(QPalette::Active, QPalette::ButtonText));
    data.buttonHighlight = faceHighlight.value_or(data.palette.color(QPalette::Active, QPalette::Highlight));
    data.styleSheet = QString::fromUtf8(sheetBytes).trimmed();
    *out = std::move(data);
    return result;
}

SkinLoadResult LoadSkinFile(const QString &fileName, TSkinData *out)
{
    SkinLoadResult result;
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || !info.isFile()) {
        result.error = SkinError::NotFound;
        return result;
    }
    // Refuses a large file before it is opened; the check after the read covers one that grew in
    // between.
    if (info.size() > kMaxSkinFileSize) {
        result.error = SkinError::TooLarge;
        return result;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        result.error = SkinError::Unreadable;
        return result;
    }
    // Read at most one byte over the limit: the file may have grown since it was looked at.
    const QByteArray bytes = f.read(kMaxSkinFileSize + 1);
    // A failed read can return few or no bytes, just as a short file does, so only the error state
    // tells them apart. A truly empty file goes on to ParseSkin and ends as NoColours.
    if (f.error() != QFileDevice::NoError) {
        result.error = SkinError::Unreadable;
        return result;
    }
    if (bytes.size() > kMaxSkinFileSize) {
        result.error = SkinError::TooLarge;
        return result;
    }
    return ParseSkin(bytes, fileName, out);
}

TSkinData BuiltInSkin()
{
    // The colours of Fusion's own palette; the window layer puts the style's
    // standard palette in place of this derived one.
    TSkinData data;
    data.builtIn = true;
    data.name = QStringLiteral("Fusion");
    data.buttonFace = QColor(239, 239, 239);
    data.buttonText = QColor(Qt::black);
    data.buttonHighlight = QColor(48, 140, 198);
    data.palette = QPalette(data.buttonFace);
    data.palette.setColor(QPalette::Highlight, data.buttonHighlight);
    return data;
}

int SkinLuma(const QColor &c)
{
    // Converts colours held in another model, such as HSV, before the channels are read; alpha
    // plays no part. For #dfe6ee the sum is 66.677 + 135.01 + 27.132 = 228.819, so the luma is
    // 229.
    const QColor rgb = c.toRgb();
    return static_cast<int>(Round(0.299 * rgb.red() + 0.587 * rgb.green() + 0.114 * rgb.blue()));
}

bool IsNightColour(const QColor &buttonFace)
{
    // The limit is exclusive: a grey of 114 counts as night, one of 115 does not.
    return SkinLuma(buttonFace) < 115;
}

QString ResolveSkinPath(const QString &stored, const QString &programFolder)
{
    const QString s = stored.trimmed();
    // The empty result tells LoadSkinWithFallback that no skin is configured, and it goes straight
    // to the fallback file.
    if (s.isEmpty())
        return QString();
    // An absolute path keeps its characters: on this system "\" belongs to a file name.
    if (QDir::isAbsolutePath(s))
        return QDir::cleanPath(s);
    QString folder = programFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    return QDir::cleanPath(folder + NormalizeStoredPath(s));
}

QString StoredSkinPath(const QString &chosenFile, const QString &programFolder)
{
    const QFileInfo chosen(chosenFile);
    const QString absolute = chosen.absoluteFilePath();
    QString folder = programFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    const QFileInfo skinDir(folder + QString::fromLatin1(kSkinFolder));
    // Canonical paths resolve symbolic links, so the skin folder is recognised even when it was
    // reached through a link. They are empty for a folder that does not exist, hence the test
    // below: two missing folders would otherwise compare equal.
    const QString chosenDir = QFileInfo(chosen.absolutePath()).canonicalFilePath();
    const QString programSkinDir = skinDir.canonicalFilePath();
    if (!chosenDir.isEmpty() && chosenDir == programSkinDir)
        return QString::fromLatin1(kSkinFolder) + '/' + chosen.fileName();
    return absolute;
}

SkinSource LoadSkinWithFallback(const QString &stored, const QString &programFolder, TSkinData *out)
{
    // The reason for a failed load is dropped on the way down; the caller learns only which source
    // was used.
    const QString configured = ResolveSkinPath(stored, programFolder);
    if (!configured.isEmpty() && LoadSkinFile(configured, out).ok())
        return SkinSource::Configured;
    QString folder = programFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    if (LoadSkinFile(folder + QString::fromLatin1(kFallbackSkinFile), out).ok())
        return SkinSource::Fallback;
    *out = BuiltInSkin();
    return SkinSource::BuiltIn;
}

QString CurrentSkinFile()
{
    return g_currentSkinFile;
}

void SetCurrentSkinFile(const QString &stored)
{
    g_currentSkinFile = stored;
}

} // namespace zrm
