/*
 * Moves controls that already exist in a window into grid cells on one of its pages, finding them
 * by objectName. The grid is either made by PlaceGrid() or found by ControlGrid(), then filled by
 * PlaceCells() and given its widths by StretchColumns(). A null page or grid passes through
 * without effect, so callers can chain the calls unchecked.
 */
#include "CaptionLayout.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

namespace zrm {

namespace {

// The widget of that name anywhere in the page's window.
QWidget *windowControl(QWidget *page, const char *name)
{
    QWidget *window = page->window();
    const QString n = QString::fromUtf8(name);
    // The window cannot be placed on its own page, so its name counts as not found.
    if (window->objectName() == n)
        return nullptr;
    return window->findChild<QWidget *>(n);
}

void takeOut(QWidget *w)
{
    QWidget *parent = w->parentWidget();
    QLayout *top = parent ? parent->layout() : nullptr;
    if (!top)
        return;
    if (top->indexOf(w) >= 0) {
        top->removeWidget(w);
        return;
    }
    // The top layout's indexOf() sees its direct items only, so a widget in a nested layout has to
    // be searched for in the sub-layouts.
    for (QLayout *l : top->findChildren<QLayout *>())
        if (l->indexOf(w) >= 0) {
            l->removeWidget(w);
            return;
        }
}

} // namespace

void PlaceCells(QWidget *page, QGridLayout *grid, std::initializer_list<TGridCell> cells)
{
    if (!page || !grid)
        return;
    for (const TGridCell &c : cells) {
        QWidget *w = windowControl(page, c.name);
        if (!w)
            continue;
        takeOut(w);
        if (!page->isAncestorOf(w)) {
            // A new parent hides the widget; one that nobody hid shows again.
            const bool hidden = w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden();
            w->setParent(page);
            if (!hidden)
                w->show();
        }
        grid->addWidget(w, c.row, c.column, 1, c.columns);
    }
}

QGridLayout *PlaceGrid(QWidget *page, std::initializer_list<TGridCell> cells, int at)
{
    auto *box = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
    if (!box)
        return nullptr;
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    // With three items of which the last is a stretch, at goes from 3 to 2 and the grid lands
    // before the stretch.
    if (at < 0) {
        at = box->count();
        if (at > 0 && box->itemAt(at - 1)->spacerItem())
            --at;
    }
    box->insertLayout(at, grid);
    PlaceCells(page, grid, cells);
    return grid;
}

QGridLayout *ControlGrid(QWidget *page)
{
    QLayout *top = page ? page->layout() : nullptr;
    if (!top)
        return nullptr;
    for (int i = 0; i < top->count(); ++i)
        if (auto *g = qobject_cast<QGridLayout *>(top->itemAt(i)->layout()))
            return g;
    return nullptr;
}

void StretchColumns(QGridLayout *grid, std::initializer_list<int> columns)
{
    if (!grid)
        return;
    // Clears earlier stretch factors first, so that just the listed columns share the spare width.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnStretch(c, 0);
    for (int c : columns)
        grid->setColumnStretch(c, 1);
}

} // namespace zrm
