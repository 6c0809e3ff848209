/*
 * Checks how skin files become a palette, three button colours and a style sheet, and how a stored
 * skin name leads to a file. The parsing tests feed text straight to the parser, while the path
 * and fallback tests build a small program folder in a temporary directory. A load tries the
 * configured skin first, then default.sk, then the built-in look, and reports which one it used.
 * Refused text must leave the caller's skin data unchanged.
 */
#include "Skin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zrm;

namespace {

// The macro has to be a string literal, because it is joined with the path at compile time. The
// closing slash matters too, since file names are appended directly.
const QString kData = QStringLiteral(ZRM_SOURCE_DIR "/app/data/");

// Creates the parent folders first, as QFile does not. The file is closed when f goes out of
// scope, so the bytes can be read once this returns. A failed ASSERT leaves only this helper, not
// the calling test.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    f.write(bytes);
}

// Gives lower-case "#rrggbb" without alpha, so the expected colours must be written in lower case
// as well.
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

TEST(Skin, ShippedSkinsLoadWithTheirColours)
{
    struct Case {
        const char *file;
        const char *face, *text, *highlight;
        bool night;
    } cases[] = {
        {"skin/Air2_Aero.sk", "#dfe7f0", "#1c2733", "#1f62b5", false},
        {"skin/Graphite_Night.sk", "#353a47", "#e3e7ee", "#6fb3ff", true},
        {"default.sk", "#e4e4e4", "#1e1e1e", "#2a6fbf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TSkinData skin;
        ASSERT_TRUE(LoadSkinFile(kData + c.file, &skin).ok());
        EXPECT_FALSE(skin.builtIn);
        EXPECT_EQ(hex(skin.buttonFace), c.face);
        EXPECT_EQ(hex(skin.buttonText), c.text);
        EXPECT_EQ(hex(skin.buttonHighlight), c.highlight);
        // Night depends on the brightness of the button face. #353a47 comes to about 58 and is
        // night, while #dfe7f0 comes to about 230 and is not.
        EXPECT_EQ(IsNightColour(skin.buttonFace), c.night);
        // Text must stand out from its background in every shipped skin.
        EXPECT_GT(std::abs(SkinLuma(skin.palette.color(QPalette::Window)) -
                           SkinLuma(skin.palette.color(QPalette::WindowText))),
                  120);
    }
    // The default name of the settings points at a shipped file.
    EXPECT_TRUE(QFile::exists(ResolveSkinPath(QString::fromLatin1(kDefaultSkinFile), kData)));
}

TEST(Skin, PaletteRolesAndGroups)
{
    TSkinData skin;
    // Starts with a UTF-8 byte order mark, a comment and CRLF line ends, none of which may hide
    // the first section.
    const QByteArray text = "\xEF\xBB\xBF; comment\r\n"
                            "[Skin]\r\nName=Test skin\r\n"
                            "[Palette]\r\nWindow=#101010\r\nButton=#202020\r\nText=#f0f0f0\r\n"
                            "Highlight=#0000ff\r\n"
                            "[Palette.Disabled]\r\nText=#777777\r\n"
                            "[Palette.Inactive]\r\nHighlight=#333399\r\n";
    // The text is parsed from memory; the path names a file that need not exist.
    ASSERT_TRUE(ParseSkin(text, "/x/test.sk", &skin).ok());
    EXPECT_EQ(skin.name, "Test skin");
    // Plain [Palette] entries apply to every group, and a group's own section then replaces single
    // roles. Text is therefore #f0f0f0 when active and inactive but #777777 when disabled.
    EXPECT_EQ(hex(skin.palette.color(QPalette::Active, QPalette::Window)), "#101010");
    EXPECT_EQ(hex(skin.palette.color(QPalette::Active, QPalette::Text)), "#f0f0f0");
    EXPECT_EQ(hex(skin.palette.color(QPalette::Inactive, QPalette::Text)), "#f0f0f0");
    EXPECT_EQ(hex(skin.palette.color(QPalette::Disabled, QPalette::Text)), "#777777");
    EXPECT_EQ(hex(skin.palette.color(QPalette::Inactive, QPalette::Highlight)), "#333399");
    // Without [Colors] the three colours follow the palette.
    EXPECT_EQ(hex(skin.buttonFace), "#202020");
    // The text sets no ButtonText, so this compares with whatever the palette holds instead of a
    // fixed colour.
    EXPECT_EQ(hex(skin.buttonText), hex(skin.palette.color(QPalette::ButtonText)));
    EXPECT_EQ(hex(skin.buttonHighlight), "#0000ff");
    EXPECT_TRUE(skin.styleSheet.isEmpty());
}

TEST(Skin, ColoursOnlyDeriveThePalette)
{
    TSkinData skin;
    ASSERT_TRUE(
        ParseSkin("[Colors]\nButtonFace=#c0c0c0\nButtonText=#000000\n", "/x/Plain Grey.sk", &skin).ok());
    EXPECT_EQ(skin.name, "Plain Grey"); // the file's base name when [Skin] has none
    // One button face colour fills both the button and the window background.
    EXPECT_EQ(hex(skin.palette.color(QPalette::Button)), "#c0c0c0");
    EXPECT_EQ(hex(skin.palette.color(QPalette::Window)), "#c0c0c0");
    EXPECT_EQ(hex(skin.buttonText), "#000000");
    // No highlight is given, so the colour and the palette role are only required to agree.
    EXPECT_EQ(hex(skin.buttonHighlight), hex(skin.palette.color(QPalette::Highlight)));
}

TEST(Skin, StyleSheetIsNotReadAsIni)
{
    // Brackets and "=" after the style sheet line belong to the sheet.
    const QByteArray text = "[Colors]\nButtonFace=#dddddd\n"
                            "  [stylesheet]  \r\n"
                            "QPushButton[flat=\"true\"] { color: red; }\n"
                            "[Colors]\nButtonFace=#000000\n";
    TSkinData skin;
    ASSERT_TRUE(ParseSkin(text, "a.sk", &skin).ok());
    // The second ButtonFace comes after the style sheet line. Had it been read as a setting, the
    // face would be #000000.
    EXPECT_EQ(hex(skin.buttonFace), "#dddddd");
    EXPECT_TRUE(skin.styleSheet.startsWith("QPushButton[flat=\"true\"] { color: red; }"));
    // The input ends in a line break and the sheet does not, so trailing white space is trimmed.
    EXPECT_TRUE(skin.styleSheet.endsWith("ButtonFace=#000000"));
}

TEST(Skin, BrokenSkinsAreRefused)
{
    // A text colour alone does not make a skin. One bad colour refuses the whole file even when
    // the button face is valid, and the detail names it as section/key.
    struct Case {
        const char *text;
        SkinError error;
        const char *detail;
    } cases[] = {
        {"", SkinError::NoColours, ""},
        {"[Skin]\nName=x\n[Palette]\nText=#000000\n", SkinError::NoColours, ""},
        {"[Colors]\nButtonFace=#12345\n", SkinError::BadColour, "Colors/ButtonFace"},
        {"[Colors]\nButtonFace=#ffffff\n[Palette.Disabled]\nText=not-a-colour\n", SkinError::BadColour,
         "Palette.Disabled/Text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TSkinData skin;
        // A marker that must survive, which shows that a refused skin writes nothing to the
        // caller's data.
        skin.name = "untouched";
        const SkinLoadResult r = ParseSkin(c.text, "x.sk", &skin);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(skin.name, "untouched");
    }
}

TEST(Skin, FileErrors)
{
    QTemporaryDir dir;
    TSkinData skin;
    EXPECT_EQ(LoadSkinFile(dir.filePath("missing.sk"), &skin).error, SkinError::NotFound);
    // The path exists but is no file, and it gives the same error as a missing one.
    EXPECT_EQ(LoadSkinFile(dir.path(), &skin).error, SkinError::NotFound); // a folder
    EXPECT_EQ(LoadSkinFile(QString(), &skin).error, SkinError::NotFound);
    const QString big = dir.filePath("big.sk");
    // The filler sits behind a comment sign, so the content would be a valid skin and only its
    // size can cause the refusal. The filler alone reaches the limit, and the lines before it push
    // the file over.
    writeFile(big, "[Colors]\nButtonFace=#ffffff\n;" + QByteArray(kMaxSkinFileSize, 'x'));
    EXPECT_EQ(LoadSkinFile(big, &skin).error, SkinError::TooLarge);
}

TEST(Skin, NightThemeBoundary)
{
    // A grey has its own level as luma because the three weights add up to 1. The pair 114 and 115
    // pins the limit: 114 is the last night value.
    EXPECT_EQ(SkinLuma(QColor(114, 114, 114)), 114);
    EXPECT_TRUE(IsNightColour(QColor(114, 114, 114)));
    EXPECT_EQ(SkinLuma(QColor(115, 115, 115)), 115);
    EXPECT_FALSE(IsNightColour(QColor(115, 115, 115)));
    // 0.299 * 255 + 0.587 * 0 + 0.114 * 255 = 105.3: night, though red and blue are full.
    EXPECT_EQ(SkinLuma(QColor(255, 0, 255)), 105);
    EXPECT_TRUE(IsNightColour(QColor(255, 0, 255)));
    EXPECT_FALSE(IsNightColour(BuiltInSkin().buttonFace));
}

TEST(Skin, StoredPaths)
{
    QTemporaryDir tmp;
    // The space in the folder name checks that paths are not split or escaped on the way.
    const QString program = tmp.path() + "/prog dir/";
    writeFile(program + "skin/A.sk", "[Colors]\nButtonFace=#ffffff\n");
    writeFile(program + "skin/sub/B.sk", "[Colors]\nButtonFace=#ffffff\n");
    writeFile(tmp.path() + "/elsewhere/C.sk", "[Colors]\nButtonFace=#ffffff\n");

    // Resolving works on the text alone: Air2_Aero.sk is never created in this folder. Backslashes
    // turn into slashes only in relative names, because in an absolute path here they can be part
    // of a file name.
    struct Resolve {
        QString stored, expected;
    } resolves[] = {
        {"skin\\Air2_Aero.sk", program + "skin/Air2_Aero.sk"},
        {"skin/Air2_Aero.sk", program + "skin/Air2_Aero.sk"},
        {"  skin/A.sk ", program + "skin/A.sk"},
        {"/opt/skins/back\\slash.sk", "/opt/skins/back\\slash.sk"}, // absolute: kept as it is
        {"", ""},
    };
    for (const Resolve &r : resolves)
        EXPECT_EQ(ResolveSkinPath(r.stored, program), r.expected) << r.stored.toStdString();

    // Only files directly in the skin folder get the short relative form; "skin/../skin/A.sk" is
    // reduced to it first. Files in subfolders or elsewhere keep their absolute path.
    EXPECT_EQ(StoredSkinPath(program + "skin/A.sk", program), "skin/A.sk");
    EXPECT_EQ(StoredSkinPath(program + "skin/../skin/A.sk", program), "skin/A.sk");
    EXPECT_EQ(StoredSkinPath(program + "skin/sub/B.sk", program), program + "skin/sub/B.sk");
    EXPECT_EQ(StoredSkinPath(tmp.path() + "/elsewhere/C.sk", program), tmp.path() + "/elsewhere/C.sk");

    // The same folder reached through a link is still the skin folder.
    ASSERT_TRUE(QFile::link(program, tmp.path() + "/linked"));
    // The two paths differ as text, so the folders have to be compared after links are resolved.
    EXPECT_EQ(StoredSkinPath(tmp.path() + "/linked/skin/A.sk", program), "skin/A.sk");

    // What is stored is found again at the next start.
    for (const QString &chosen : {program + "skin/A.sk", tmp.path() + "/elsewhere/C.sk"}) {
        TSkinData skin;
        EXPECT_EQ(LoadSkinWithFallback(StoredSkinPath(chosen, program), program, &skin),
                  SkinSource::Configured);
        // Compares canonical paths, since the loaded name may spell the same file differently from
        // the chosen one.
        EXPECT_EQ(QFileInfo(skin.fileName).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
    }
}

TEST(Skin, Fallbacks)
{
    QTemporaryDir tmp;
    const QString program = tmp.path() + "/";
    writeFile(program + "skin/Good.sk", "[Skin]\nName=Good\n[Colors]\nButtonFace=#101010\n");
    writeFile(program + "skin/Broken.sk", "[Colors]\nButtonFace=oops\n");

    TSkinData skin;
    EXPECT_EQ(LoadSkinWithFallback("skin\\Good.sk", program, &skin), SkinSource::Configured);
    EXPECT_EQ(skin.name, "Good");

    // Neither the configured skin nor default.sk: the built-in look with its colours.
    for (const char *stored : {"skin\\Missing.sk", "skin/Broken.sk", ""}) {
        // The cases are a missing file, a file with a bad colour and an empty name. All must end
        // the same way while default.sk does not exist yet.
        SCOPED_TRACE(stored);
        EXPECT_EQ(LoadSkinWithFallback(stored, program, &skin), SkinSource::BuiltIn);
        EXPECT_TRUE(skin.builtIn);
        // The same skin object held Good's #101010 before, so this also shows that the built-in
        // colours replace earlier ones.
        EXPECT_EQ(hex(skin.buttonFace), hex(BuiltInSkin().buttonFace));
    }

    // Written only now because the loop above needs it absent. The same two failures must now stop
    // at this file instead of the built-in look.
    writeFile(program + "default.sk", "[Skin]\nName=Fallback\n[Colors]\nButtonFace=#eeeeee\n");
    for (const char *stored : {"skin\\Missing.sk", "skin/Broken.sk"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(LoadSkinWithFallback(stored, program, &skin), SkinSource::Fallback);
        EXPECT_EQ(skin.name, "Fallback");
        // The skin carries the path of the file really loaded, not of the configured one that
        // failed.
        EXPECT_EQ(skin.fileName, program + "default.sk");
    }
}
