// The print area's controls on their pages: each input beside the caption that
// names it.
#include "Unit1Print.h"

#include "CaptionLayout.h"
#include "Unit1.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

#include <vector>

namespace zrm {

namespace {

// The import page: the import buttons, the layer tools, the background and
// transparency lists and the Gerber resolution after their captions.
void arrangeImport(TForm1 &form)
{
    QWidget *sheet = form.TSPrintImport;
    QGridLayout *grid = ControlGrid(sheet);
    PlaceCells(sheet, grid,
               {{"BGerberImport", 0, 0, 2},
                {"BExcellonImport", 0, 2, 2},
                {"BImageImport", 0, 4, 2},
                {"ButtonLayerDelete", 0, 6, 2},
                {"spSkinButton5", 1, 0, 2},
                {"spSkinButton6", 1, 2, 2},
                {"spSkinButton7", 1, 4, 2},
                {"spSkinButton20", 1, 6, 2},
                {"SLabel1", 2, 0},
                {"ComboBoxBackColor", 2, 1},
                {"spSkinLabel1", 2, 2},
                {"ComboBoxLayerAlpha", 2, 3},
                {"spSkinLabel2", 2, 4},
                {"EGerberDPI", 2, 5},
                {"ButtonLayerUp", 2, 6},
                {"ButtonLayerDown", 2, 7}});
    StretchColumns(grid, {1, 3, 5, 6, 7});
}

// The marker rows: each marker's name before its indicator, the camera's and the
// image's pair of numbers under their headings, the cursor's pair after its name.
void arrangeMarkers(TForm1 &form)
{
    auto *panel = form.findChild<QWidget *>(QStringLiteral("PanelMarkers"));
    auto *grid = panel ? qobject_cast<QGridLayout *>(panel->layout()) : nullptr;
    if (!grid)
        return;
    struct Item {
        QWidget *w;
        int row, column, rows, columns;
    };
    std::vector<Item> items;
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        if (QWidget *w = grid->itemAt(i)->widget()) {
            items.push_back({w, row, column, rows, columns});
            grid->removeWidget(w);
        }
    }
    // One row down for the headings, one column right for the names.
    for (const Item &it : items)
        grid->addWidget(it.w, it.row + 1, it.column + 1, it.rows, it.columns);
    PlaceCells(panel, grid,
               {{"spSkinLabel57", 0, 2, 2},
                {"spSkinLabel58", 0, 4, 2},
                {"spSkinLabel59", 1, 0},
                {"spSkinLabel60", 2, 0},
                {"spSkinLabel61", 3, 0},
                {"spSkinLabel62", 4, 0}});
}

// The interpolation list after its caption, on the row of the generation.
void arrangeGeneration(TForm1 &form)
{
    auto *row = form.findChild<QWidget *>(QStringLiteral("PanelGeneratePrintImage"));
    auto *box = row ? qobject_cast<QBoxLayout *>(row->layout()) : nullptr;
    auto *caption = form.Control<QLabel>(QStringLiteral("spSkinLabel56"));
    if (!box || !caption)
        return;
    caption->setParent(row);
    caption->show();
    box->insertWidget(0, caption);
}

// The print page: start and stop; the power and speed bars; the progress with the
// elapsed and remaining times; the controller's buffers; the profiles; the overlay.
void arrangePrinting(TForm1 &form)
{
    QWidget *sheet = form.TSPrintPrinting;
    QGridLayout *grid = ControlGrid(sheet);
    PlaceCells(sheet, grid,
               {{"ButtonPrintSart", 0, 0, 3},
                {"ButtonPrintStop", 0, 3, 3},
                {"LabelPower", 1, 0},
                {"TrackBarPrintLaserPower", 1, 1},
                {"LabelPrintLaserPower", 1, 2},
                {"spSkinLabel77", 1, 3},
                {"TrackBarPrintSpeed", 1, 4},
                {"LabelPrintSpeed", 1, 5},
                {"spSkinLabel65", 2, 0},
                {"ProgressBarPrintProgress", 2, 1, 2},
                {"spSkinLabel67", 2, 3},
                {"spSkinLabel36", 2, 4, 2},
                {"spSkinLabel63", 3, 0},
                {"ProgressBarFIFOBuffer", 3, 1, 2},
                {"spSkinLabel71", 3, 3},
                {"spSkinLabel75", 3, 4, 2},
                {"spSkinLabel64", 4, 0},
                {"ProgressBarFIFOPosY", 4, 1, 2},
                {"spSkinLabel66", 5, 0},
                {"CmbProfileListPrint", 5, 1, 2},
                {"BtnAddProfilePrint", 5, 3},
                {"BtnDeleteProfilePrint", 5, 4, 2},
                {"cbPrintVisFill", 6, 0, 3},
                {"lblPrintVisColor", 6, 3},
                {"clbPrintVisColor", 6, 4, 2},
                {"lblPrintVisAlpha", 7, 0},
                {"tbPrintVisAlpha", 7, 1},
                {"lblPrintVisPercent", 7, 2}});
    StretchColumns(grid, {1, 4});
}

// The resolutions page's print part: the dots and the micrometres they span,
// then what follows from them.
void arrangeResolution(TForm1 &form)
{
    QWidget *sheet = form.spSkinTabSheet9;
    QGridLayout *grid = PlaceGrid(sheet,
                                  {{"spSkinLabel78", 0, 0},
                                   {"EditDPI_X", 0, 1},
                                   {"spSkinLabel79", 0, 2},
                                   {"EditDPI_MKM_X", 0, 3},
                                   {"LabelDPI_Y", 1, 0},
                                   {"LabelDPI_X", 1, 1},
                                   {"LabelDPmkm_Y", 1, 2},
                                   {"LabelDPmkm_X", 1, 3},
                                   {"LabelmmD_Y", 1, 4},
                                   {"LabelmmD_X", 1, 5}});
    StretchColumns(grid, {1, 3, 5});
}

} // namespace

void ArrangePrintControls(TForm1 &form)
{
    arrangeImport(form);
    arrangeMarkers(form);
    arrangeGeneration(form);
    arrangePrinting(form);
    arrangeResolution(form);
}

} // namespace zrm
