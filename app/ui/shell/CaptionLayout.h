#pragma once
// Placing an area's controls and their captions in a grid of the page that
// shows them. The window makes every control and caption label by name (the
// captions of the translation table wait hidden in UnplacedControls until an
// area places them); an area's binding arranges its own controls with these.
#include <QString>

#include <initializer_list>

class QGridLayout;
class QWidget;

namespace zrm {

// A control of the window by objectName, at a grid cell.
struct TGridCell {
    const char *name;
    int row = 0;
    int column = 0;
    int columns = 1;
};

// Moves the named controls into the cells of grid, which the page lays out;
// each leaves the layout that held it, and a control of another widget (a
// parked caption) becomes page's child. Names the window lacks are skipped.
void PlaceCells(QWidget *page, QGridLayout *grid, std::initializer_list<TGridCell> cells);

// A new grid with the named controls, inserted into the page's box layout at
// index at (-1: before the page's closing stretch, or last); nullptr when the
// page has no box layout.
QGridLayout *PlaceGrid(QWidget *page, std::initializer_list<TGridCell> cells, int at = -1);

// The grid that the window's layout gave the page's controls, or nullptr.
QGridLayout *ControlGrid(QWidget *page);

// Gives the named columns of grid the spare width, the others none.
void StretchColumns(QGridLayout *grid, std::initializer_list<int> columns);

} // namespace zrm
