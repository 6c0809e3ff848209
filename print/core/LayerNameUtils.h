#pragma once
// The state of an image layer kept in its name: shown or hidden, transparency,
// the converter's placement offsets, the mirror flags and the source path.
//
// The encoding is a stored format (it travels inside project files):
//
//   <V|H><letter>X<offsetX>Y<offsetY>[<MX><MY>]#<path>
//
// for example VBX-12Y40[MX]#C:\pcb\bottom.gbr. The bracket group is left out when
// neither mirror flag is set. Only the first '#' splits: the path may hold any
// character, '#' included. A name without '#' is read as a visible, opaque,
// unshifted, unmirrored layer whose path is the whole name.
#include <QChar>
#include <QString>

#include <cstdint>

namespace zrm
{

class TLayerModel;

struct TLayerNameInfo {
    bool IsVisible = true;
    QChar TransparencyType = QLatin1Char('N'); // 'N' opaque, 'B' black transparent, 'W' white transparent
    bool MirrorX = false;
    bool MirrorY = false;
    std::int32_t OffsetX = 0; // converter placement offsets, pixels of the layer
    std::int32_t OffsetY = 0;
    QString Name;     // file-name part of FullName, shown in the layer list
    QString FullName; // path of the source file

    bool operator==(const TLayerNameInfo &) const = default;
};

void InitLayerNameInfo(TLayerNameInfo &info);
TLayerNameInfo ParseLayerName(const QString &text);
// Empty when FullName is empty.
QString FormatLayerName(const TLayerNameInfo &info);
// The text after the last '/', '\' or ':' (the whole text when it has none), so
// Linux paths and Windows paths of older projects both show their file name.
QString LayerFileNamePart(const QString &path);

// Layer i's alpha plane from its letter: 'B' a copy of its grey pixels (black
// transparent), 'W' the inverted copy (white transparent), 'N' none; any other
// letter changes no pixels. The name takes the letter. Nothing happens when the
// layer already has that letter or has no image.
void ApplyLayerTransparency(TLayerModel &model, int layer, QChar letter);
// Shows or hides layer i and writes the flag into its name.
void ApplyLayerVisibility(TLayerModel &model, int layer, bool visible);

} // namespace zrm
