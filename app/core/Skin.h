#pragma once
// Skin files: the look of every window.
//
// A skin file (".sk") is a small text file: an INI part with the palette that is
// put on the Fusion style, and an optional Qt style sheet after a line
// "[StyleSheet]" that runs to the end of the file (style sheets may hold
// brackets and "=" of their own, so that part is not read as INI):
//
//   [Skin]
//   Name=Air2 Aero
//   [Colors]                 ; the three colours other windows ask for
//   ButtonFace=#dfe6ee
//   ButtonText=#1d2733
//   ButtonHighlight=#1565c0
//   [Palette]                ; QPalette roles for every colour group
//   Window=#e9eef4
//   Button=#dfe6ee
//   ...
//   [Palette.Disabled]       ; overrides for the disabled group
//   Text=#8a939e
//   [StyleSheet]
//   QToolTip { border: 1px solid #8aa; }
//
// Colours are "#RRGGBB", "#AARRGGBB" or a colour name. Missing [Colors] entries
// follow the palette (Button, ButtonText, Highlight); missing palette roles are
// derived from Button and Window as QPalette derives them.
//
// The current skin path is what the settings store (Ui_SkinFile): "skin/" and a
// file name for a skin in the program's skin folder, or an absolute path for one
// chosen elsewhere. Stored paths may use "\" (older settings) or "/".
#include <QColor>
#include <QPalette>
#include <QString>

namespace zrm {

// The default skin path of a new settings file, and the fallback skin in the
// program folder.
inline constexpr const char *kDefaultSkinFile = "skin\\Air2_Aero.sk";
inline constexpr const char *kFallbackSkinFile = "default.sk";
// The folder of the shipped skins below the program folder.
inline constexpr const char *kSkinFolder = "skin";

// Skin files larger than this are refused (a skin is a few kilobytes).
inline constexpr qint64 kMaxSkinFileSize = 1024 * 1024;

struct TSkinData {
    QString name;           // [Skin] Name, else the file's base name
    QString fileName;       // absolute path of the file it was read from
    QPalette palette;       // complete palette for the Fusion style
    QColor buttonFace;      // About page background, camera view background, chart theme
    QColor buttonText;      // About page headings, body text and separators
    QColor buttonHighlight; // About page links
    QString styleSheet;     // empty when the file has none
    bool builtIn = false;   // no skin file: the style's own look
};

enum class SkinError {
    None,
    NotFound,   // no such file
    Unreadable, // cannot be opened or read
    TooLarge,   // above kMaxSkinFileSize
    NoColours,  // neither [Colors] nor [Palette] give a button colour
    BadColour,  // a colour value that is no colour
};

struct SkinLoadResult {
    SkinError error = SkinError::None;
    QString detail; // for BadColour: "Section/Key"
    bool ok() const { return error == SkinError::None; }
};

// Reads a skin from its text. fileName only names the data (name fallback).
SkinLoadResult ParseSkin(const QByteArray &bytes, const QString &fileName, TSkinData *out);
// Reads a skin file.
SkinLoadResult LoadSkinFile(const QString &fileName, TSkinData *out);

// The colours of the built-in look (Fusion's standard palette) for a run with no skin.
TSkinData BuiltInSkin();

// Round(0.299 R + 0.587 G + 0.114 B).
int SkinLuma(const QColor &c);
// A button face with a luma below 115 asks for the night chart colours.
bool IsNightColour(const QColor &buttonFace);

// A stored skin path turned into the file to open: relative paths ("\" or "/")
// below programFolder, absolute paths as they are.
QString ResolveSkinPath(const QString &stored, const QString &programFolder);
// The path to store for a chosen file: "skin/" and its name when the file lies
// directly in the program's skin folder, else its absolute path.
QString StoredSkinPath(const QString &chosenFile, const QString &programFolder);

// Where a skin comes from when the stored path is loaded with its fallbacks.
enum class SkinSource { Configured, Fallback, BuiltIn };

// Loads the configured skin; when that file is missing or broken, "default.sk"
// in the program folder; when that fails too, the built-in look. Never fails.
SkinSource LoadSkinWithFallback(const QString &stored, const QString &programFolder, TSkinData *out);

// The process-wide current skin path (what Ui_SkinFile holds). Starts as kDefaultSkinFile.
QString CurrentSkinFile();
void SetCurrentSkinFile(const QString &stored);

} // namespace zrm
