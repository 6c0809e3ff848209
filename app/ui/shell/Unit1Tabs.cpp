// The tab work flow of the main window: which page changes are allowed, and
// what each work-flow step shows.
#include "Unit1.h"

#include <QCheckBox>
#include <QLabel>

using zrm::TLayeredView;

void TForm1::BindTabHandlers()
{
    SPTabsMainMenu->setChangingHandler([this](int newIndex) { return SPTabsMainMenuChanging(newIndex); });
    PCTabsPrint->setChangingHandler([this](int newIndex) { return PCTabsPrintChanging(newIndex); });

    connect(SPTabsMainMenu, &QTabWidget::currentChanged, this, [this] {
        if (FCreated && !FDestroying)
            SPTabsMainMenuChange();
    });
    connect(spSkinPageControl2, &QTabWidget::currentChanged, this, [this] {
        if (FCreated && !FDestroying)
            spSkinPageControl2Change();
    });

    // Show and hide run only once the window is complete and not while it goes.
    auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] {
            if (FCreated && !FDestroying)
                (this->*handler)();
        };
    };
    TSPrintImport->OnShow = guarded(&TForm1::TSPrintImportShow);
    TSPrintCalibration->OnShow = guarded(&TForm1::TSPrintCalibrationShow);
    TSPrintEditing->OnShow = guarded(&TForm1::TSPrintEditingShow);
    TSPrintPrinting->OnShow = guarded(&TForm1::TSPrintPrintingShow);
    TSPrintPrinting->OnHide = guarded(&TForm1::TSPrintPrintingHide);
    TSPrintAdditional->OnShow = guarded(&TForm1::TSPrintAdditionalShow);
    spSkinTabSheet2->OnHide = guarded(&TForm1::spSkinTabSheet2Hide);
    spSkinTabSheet6->OnHide = guarded(&TForm1::spSkinTabSheet6Hide);
    spSkinTabSheet10->OnHide = guarded(&TForm1::spSkinTabSheet10Hide);
}

bool TForm1::SPTabsMainMenuChanging(int)
{
    return !IsPrinting;
}

bool TForm1::PCTabsPrintChanging(int)
{
    if (IsPrinting)
        return false;
    if (DrawingActive) {
        FHooks.dialogs->LogLine(*this, GetTextOrDefault("Tab_Switch_During_Draw_Denied"));
        return false;
    }
    return true;
}

void TForm1::SPTabsMainMenuChange()
{
    // The second sight belongs to the settings: it goes off when they are left.
    if (SPTabsMainMenu->currentWidget() != spSkinTabSheet2 && CBUseCustomSight2->isChecked())
        SetCheckedRunClick(CBUseCustomSight2, false);
}

void TForm1::spSkinPageControl2Change()
{
    if (spSkinPageControl2->currentWidget() != spSkinTabSheet8 && CBUseCustomSight2->isChecked())
        SetCheckedRunClick(CBUseCustomSight2, false);
}

// Leaving the settings, their General page or their Communication page stops a
// running link speed test. A box that is already clear is left alone, so that
// leaving a page sends nothing to the controller.
void TForm1::spSkinTabSheet2Hide()
{
    if (CBSpeedTest->isChecked())
        SetCheckedRunClick(CBSpeedTest, false);
}

void TForm1::spSkinTabSheet6Hide()
{
    spSkinTabSheet2Hide();
}

void TForm1::spSkinTabSheet10Hide()
{
    spSkinTabSheet2Hide();
}

void TForm1::ShowOnly(TLayeredView *view)
{
    for (TLayeredView *v : {IEVCalibration, IEVPrinting, IEVLayers})
        v->setVisible(v == view);
}

QString TForm1::ImageSizeText(const QSize &size) const
{
    return QStringLiteral("%1\u00D7%2 px").arg(size.width()).arg(size.height());
}

void TForm1::TSPrintImportShow()
{
    FHooks.print->SetMarkerCursorFlags(*this, false, false);
    ShowOnly(IEVLayers);
    // The canvas size, as the layer operations show it.
    const zrm::TLayer &background = IEVLayers->Layer(0);
    StatusPanelImageInfoWH->setText(ImageSizeText(QSize(background.Width, background.Height)));
}

void TForm1::TSPrintCalibrationShow()
{
    FHooks.print->SetMarkerCursorFlags(*this, true, false);
    ShowOnly(IEVCalibration);
    IEVCalibration->Update();
    FHooks.print->DrawCursors(*this, IEVCalibration);
    IEVCalibration->SetLayersCurrent(0);
    StatusPanelImageInfoWH->setText(ImageSizeText(IEVCalibration->IEBitmap().size()));
}

void TForm1::TSPrintEditingShow()
{
    FHooks.print->SetMarkerCursorFlags(*this, false, false);
    ShowOnly(IEVPrinting);
    IEVPrinting->SetMouseInteraction(zrm::TMouseInteraction::Scroll);
    FHooks.print->DrawCursors(*this, IEVPrinting);
    StatusPanelImageInfo->clear();
    IEVPrinting->SetLayersCurrent(0);
    StatusPanelImageInfoWH->setText(ImageSizeText(IEVPrinting->IEBitmap().size()) +
                                    QStringLiteral("  (Interp: %1)").arg(IEVPrinting->Layer(0).Name));
}

void TForm1::TSPrintPrintingShow()
{
    TSPrintEditingShow();
    // Layer 3 of the print view is the progress overlay of the last job.
    if (FPrintHasOverlay && IEVPrinting->LayersCount() > 3) {
        IEVPrinting->Layers().SetVisible(3, true);
        IEVPrinting->Update();
    }
}

void TForm1::TSPrintPrintingHide()
{
    if (IEVPrinting->LayersCount() > 3)
        IEVPrinting->Layers().SetVisible(3, false);
    IEVPrinting->Update();
}

void TForm1::TSPrintAdditionalShow()
{
    FHooks.print->SetMarkerCursorFlags(*this, false, false);
    ShowOnly(IEVLayers);
    StatusPanelImageInfoWH->clear();
}
