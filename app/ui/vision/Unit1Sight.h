#pragma once
// The camera sight in the main window: the sight picture in layer 1 of the
// camera view, the drawn layer 2 (circle sight and crosshairs, or the two
// training crosses with "Sight 2", and the neural detection boxes), the sight
// controls of the Navigation page and settings_sight.ini.
//
// The vision binding owns one and forwards its sight hooks to it. It sets
// itself up on its first call (LoadSightSettings at window creation, before
// setting.ini is read): slider ranges, colour lists, handlers and the two
// setting.ini keys it owns (Cam_SightImagePath, Pth_LastSightFile).
//
// Layer 2 is redrawn only by RefreshDynamicSight, DrawSightCircles and
// DrawTrainLayer, never per frame. The detections it shows are the vision
// state's FDetections / FFoundCount, which the hole search fills.
#include "CameraSight.h"
#include "FileDialogs.h"

#include <QString>

class QComboBox;
class TForm1;

namespace zrm
{

class TVisionBinding;

class TSightBinding
{
public:
    explicit TSightBinding(TVisionBinding &vision) : m_vision(vision) {}

    void Setup(TForm1 &form);

    // ---- settings_sight.ini ----
    void LoadSightSettings(TForm1 &form);
    void SaveSightSettings(TForm1 &form);
    // The sight controls' values.
    TSightSettings ControlSettings(TForm1 &form) const;
    bool SightSettingsLoading = false;

    // ---- Sight picture ----
    void LoadCameraSight(TForm1 &form, const QString &sightPath);
    // The text of ECameraSight1 as typed (LoadCameraSight resolves it).
    QString GetCurrentSightPath(TForm1 &form) const;
    void BCameraSight1Click(TForm1 &form);
    void ECameraSight1Change(TForm1 &form);
    void CBUseCustomSight2Click(TForm1 &form);

    // ---- Drawn layer ----
    void RefreshDynamicSight(TForm1 &form);
    void DrawSightCircles(TForm1 &form);
    void DrawTrainLayer(TForm1 &form);
    // Every sight control's change: the circle sight, then the file.
    void TBVideoSghtChange(TForm1 &form);
    void LanguageChanged(TForm1 &form);

    // How often layer 2 has been drawn (it must not follow the frames).
    int LayerDraws() const { return m_layerDraws; }

    TFileDialog OpenDialogCameraSight{false};

private:
    void setLabels(TForm1 &form, const TSightSettings &s);
    void applyToControls(TForm1 &form, const TSightSettings &s);
    void fillColorCombo(TForm1 &form, QComboBox *combo);
    // Layer 2 ready to be drawn (shown, ARGB32), or nullptr.
    QImage *beginLayer2(TForm1 &form);
    void endLayers(TForm1 &form);
    bool canDraw(TForm1 &form) const;

    TVisionBinding &m_vision;
    TForm1 *m_form = nullptr;
    int m_layerDraws = 0;
    bool m_trainDrawn = false; // layer 2 holds the training crosses last drawn
};

} // namespace zrm
