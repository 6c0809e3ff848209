/*
 * Paints the last bitmap handed over, unscaled, and passes resizes on as a signal; a new bitmap
 * just schedules a repaint, so the painting itself waits for the event loop.
 */
#include "ChartView.h"

#include <QPainter>
#include <QResizeEvent>

namespace zrm
{

TChartView::TChartView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TChartView::SetBitmap(const QImage &bitmap)
{
    m_bitmap = bitmap; // shared until the renderer draws again
    update();
}

void TChartView::paintEvent(QPaintEvent *)
{
    if (m_bitmap.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_bitmap);
}

void TChartView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit Resized();
}

} // namespace zrm
