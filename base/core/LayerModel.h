#pragma once
// The layers of a layered image view, without widgets.
//
// A model always holds at least layer 0, the bottom one; a higher index is drawn
// above a lower one. Two kinds of layer:
//  - image layers: a QImage (Grayscale8, RGB888, RGB32 or ARGB32; other formats are
//    converted when set), an optional 8-bit alpha plane of the image's size, a place
//    PosX/PosY in bitmap coordinates (pixels of the canvas, Y downward) and a display
//    size Width x Height (a layer whose display size differs from its image is shown
//    scaled, nearest neighbour);
//  - overlay layers: a list of drawn items (images with alpha, rectangles, ellipses,
//    lines, bands, text) in bitmap coordinates relative to PosX/PosY, so cursors,
//    pen shapes and progress bands cost nothing in proportion to the image. They
//    are addressed by their index like any other layer.
// Every layer has a visibility, a selection mark and a name. Changes go through the
// model's setters, which announce them with Changed(); pixels edited in place go
// through EditImage() and EditDone(), so that views rebuild only the edited region.
//
// The model lives on the UI thread. MergeLayers() reads a snapshot and may run on a
// worker (the snapshot shares the pixel data; an edit on the UI thread meanwhile
// copies the edited image first).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

namespace zrm
{

class TPreviewPyramid;

enum class TOverlayItemKind {
    Image,   // Image drawn into Rect (scaled when the sizes differ), its own alpha applied
    Rect,    // outline in Pen (PenWidth), filled with Fill when Fill is valid
    Ellipse, // the ellipse in Rect, like Rect
    Line,    // from Rect.topLeft() to Rect.bottomRight(), in Pen
    Band,    // Rect filled with Fill, no outline (a progress band)
    Text,    // Text at Rect.topLeft() (top of the text) in Pen, on Fill when valid
};

// One drawn item of an overlay layer. Coordinates are bitmap pixels relative to the
// layer's PosX/PosY; colours carry their opacity in their alpha.
struct TOverlayItem {
    TOverlayItemKind Kind = TOverlayItemKind::Rect;
    QRectF Rect;
    QColor Pen = Qt::red;
    QColor Fill; // invalid: no fill
    double PenWidth = 1.0;
    QImage Image;
    QString Text;
    QFont Font;        // its size in bitmap pixels: set it with QFont::setPixelSize
    int Opacity = 255; // extra opacity 0..255 applied to the whole item
    bool Antialiased = false;

    static TOverlayItem MakeImage(const QImage &image, const QRectF &rect, int opacity = 255);
    static TOverlayItem MakeRect(const QRectF &rect, const QColor &pen, double width = 1.0,
                                 const QColor &fill = QColor());
    static TOverlayItem MakeEllipse(const QRectF &rect, const QColor &pen, double width = 1.0,
                                    const QColor &fill = QColor());
    static TOverlayItem MakeLine(const QPointF &from, const QPointF &to, const QColor &pen,
                                 double width = 1.0);
    static TOverlayItem MakeBand(const QRectF &rect, const QColor &fill);
    static TOverlayItem MakeText(const QPointF &topLeft, const QString &text, const QFont &font,
                                 const QColor &pen, const QColor &background = QColor());
};

enum class TLayerKind { Image, Overlay };

struct TLayer {
    TLayerKind Kind = TLayerKind::Image;
    QImage Image; // image layers; null for an empty layer
    QImage Alpha; // Grayscale8 of the image's size; null: the image's own alpha (opaque without)
    int PosX = 0;
    int PosY = 0;
    int Width = 0; // display size; for overlays the clip of its items (0: no clip)
    int Height = 0;
    bool Visible = true;
    bool Selected = false;
    QString Name;
    QVector<TOverlayItem> Items; // overlay layers

    // Set by the model: a number of the layer's own, given when the model takes the
    // layer in and kept while it stays there (moved, edited, replaced), so that a
    // layer can be found again after the layers below it changed.
    std::uint64_t Id = 0;
    // Set by the model: a new number whenever Image is replaced, and the area-averaged
    // preview levels a view built for it (views own the building; empty until then).
    std::uint64_t ImageSerial = 0;
    std::shared_ptr<TPreviewPyramid> Preview;

    QRect DisplayRect() const { return QRect(PosX, PosY, Width, Height); }
    bool IsOverlay() const { return Kind == TLayerKind::Overlay; }
};

// What a Changed() notification is about.
enum class TLayerChange {
    Structure, // layers added, removed or moved, or the model cleared (index -1)
    Image,     // the image or alpha plane replaced
    Region,    // pixels edited in place in `region` (image coordinates of the layer)
    Geometry,  // PosX/PosY or display size
    Flags,     // visibility, selection mark or name
    Items,     // overlay items
};

enum class TMergeError { None, Empty, TooLarge };

struct TMergeResult {
    QImage Image;  // Grayscale8; null on error
    QPoint Origin; // bitmap position of the result's top-left pixel
    TMergeError Error = TMergeError::None;
};

// Merges the image layers into one 8-bit grey image covering the box of all image
// layers (hidden ones included, so they widen the result but add no pixels). Visible
// layers are drawn bottom to top with their alpha (alpha plane times the pixel's own
// alpha), scaled to their display size by nearest neighbour; colour is reduced to grey
// as qGray does; pixels no layer covers are 0. Overlay layers are not merged. Rows are
// merged in parallel on `threads` threads (0: the machine's cores). A result over the
// image cap is refused with TooLarge before anything is allocated.
TMergeResult MergeLayers(const QVector<TLayer> &layers, int threads = 0);

class TLayerModel : public QObject
{
    Q_OBJECT
public:
    explicit TLayerModel(QObject *parent = nullptr);
    ~TLayerModel() override;

    int Count() const { return int(m_layers.size()); }
    bool IsValid(int i) const { return i >= 0 && i < Count(); }
    // Layer i; an index out of range yields an empty layer that belongs to no one.
    const TLayer &Layer(int i) const;
    const QVector<TLayer> &Layers() const { return m_layers; }
    // The index of the layer with that Id, -1 when the model no longer holds it.
    int IndexOfId(std::uint64_t id) const;
    // A copy for a worker (pixels shared, not copied).
    QVector<TLayer> Snapshot() const { return m_layers; }

    // Back to one empty image layer 0.
    void Clear();
    // Adds on top and makes the new layer current; returns its index.
    int AddLayer(const QImage &image, const QString &name = QString());
    int AddOverlay(const QString &name = QString(), const QSize &clip = QSize());
    // Inserts at index (0..Count(), clamped) and makes it current; returns its index. An
    // image layer without a display size is shown at its image's size.
    int InsertLayer(int index, TLayer layer);
    // Removes layer i (i >= 1; layer 0 stays).
    void RemoveLayer(int i);
    // Moves a layer from one index to another (both >= 0, < Count()).
    void MoveLayer(int from, int to);

    int Current() const { return m_current; }
    void SetCurrent(int i);

    // Replaces the image; the display size becomes the image's size, a mismatching
    // alpha plane is dropped. A format other than those listed above is converted.
    void SetImage(int i, const QImage &image);
    // Camera frames: replaces layer i's image and keeps everything else, the display
    // size following the image; no conversion for the accepted formats, no copy.
    void ReplaceImage(int i, const QImage &image);
    // An 8-bit alpha plane of the image's size (converted to Grayscale8), or a null
    // image for none. A plane of another size is refused (returns false).
    bool SetAlpha(int i, const QImage &alpha);
    void SetPos(int i, int x, int y);
    void SetDisplaySize(int i, int width, int height);
    void SetVisible(int i, bool visible);
    void SetSelected(int i, bool selected);
    // Clears every selection mark and sets it on layer i.
    void SelectOnly(int i);
    void SetName(int i, const QString &name);

    // In-place edits of the pixels of layer i (its image or its alpha plane): fetch the
    // image, change pixels, then call EditDone with the changed area. Null for an
    // invalid index or an overlay.
    QImage *EditImage(int i);
    QImage *EditAlpha(int i);
    void EditDone(int i, const QRect &region);

    void SetItems(int i, const QVector<TOverlayItem> &items);
    void AddItem(int i, const TOverlayItem &item);
    void ClearItems(int i);

    // For views: installs preview levels built for the image with that serial.
    void SetPreview(std::uint64_t imageSerial, std::shared_ptr<TPreviewPyramid> preview);

    TMergeResult Merge(int threads = 0) const { return MergeLayers(m_layers, threads); }

signals:
    // index -1 with Structure; `region` only with Region.
    void Changed(int index, zrm::TLayerChange what, QRect region);
    void CurrentChanged(int index);
    // Sent before pixels of layer i are written in place, so that a reader on another
    // thread can let go of them first.
    void AboutToEdit(int index);

private:
    TLayer *at(int i) { return IsValid(i) ? &m_layers[i] : nullptr; }
    void setImage(TLayer &l, const QImage &image, bool keepFormat);

    QVector<TLayer> m_layers;
    int m_current = 0;
};

} // namespace zrm
