#pragma once
// TDotDensityEdits: the X resolution edits EditDPI_X (dots) and EditDPI_MKM_X
// (micrometres) of the resolution page. A change of either shows micrometres per
// dot (LabelDPmkm_X), dots per millimetre (LabelmmD_X) and dots per inch
// (LabelDPI_X) and sets StepsPerMmX; while either edit holds no number above 0,
// the labels and StepsPerMmX keep what they had.
// Everything runs on the main thread.
#include <QObject>
#include <QPointer>

class QWidget;

namespace zrm
{

class TDotDensityEdits : public QObject
{
    Q_OBJECT
public:
    explicit TDotDensityEdits(QWidget *root, QObject *parent = nullptr);

    // Connects the edits; call before the settings are loaded.
    void Bind();
    void EditDPIChange();

private:
    QPointer<QWidget> m_root;
    bool m_bound = false;
};

} // namespace zrm
