#pragma once
// TChartView: the display control of one chart. It shows the bitmap it was
// last given at its top-left corner (the rest stays the window's background)
// and reports every resize, so the chart's owner can lay the chart out again.
#include "ChartEngineController.h"

#include <QImage>
#include <QWidget>

namespace zrm
{

class TChartView : public QWidget, public TChartSurface
{
    Q_OBJECT
public:
    explicit TChartView(QWidget *parent = nullptr);

    QSize SurfaceSize() const override { return size(); }
    void SetBitmap(const QImage &bitmap) override;
    const QImage &Bitmap() const { return m_bitmap; }

signals:
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_bitmap;
};

} // namespace zrm
