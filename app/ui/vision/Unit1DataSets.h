#pragma once
// The training data-set panel of the camera page: the work mode with its save
// prompt, the pair list and its colours, Create, Save, Cancel, Delete, the
// capture button, the marking circles on the camera view's layer 2 and the nick
// edit. It owns the one TImageDataSetManager, made when the window is first shown.
//
// Pack and send: the images are packed on a worker (Create and the pair list are
// off meanwhile, so nothing else changes the folder), then the packs are posted
// one after the other on the window's thread (TDataSetUploader), the progress bar
// following the bytes of each post. A second run is refused while one goes.
#include "DataSetUpload.h"
#include "UImageDataSet.h"
#include "Unit1CameraMoves.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

class TForm1;

namespace zrm
{

class TVisionBinding;

class TDataSetPanel : public QObject, public TCameraMarking
{
    Q_OBJECT
public:
    TDataSetPanel(TForm1 &form, TVisionBinding &vision);
    ~TDataSetPanel() override;

    // Binds the panel's controls; once, when the window is created.
    void Bind();
    // Makes the manager (the window's first show).
    void CreateImageManager();
    TImageDataSetManager *ImageManager() const { return m_manager.get(); }
    // Ctrl+D: wmIdle becomes wmCNC, any other mode wmIdle.
    void ToggleMode();

    void OnDataSetModeChange(TWorkModeDS NewMode);
    void ResetToCameraMode();
    void UpdateDataSetFileList();
    void DrawPointOnLayer(const TImageDataPoint &APoint);
    void DrawAllPoints();
    void ListBoxFileListDSListBoxClick();
    void BtnCreateDSClick();
    void BtnSaveDSClick();
    void BtnCancelDSClick();
    void BtnDeleteDSClick();
    void btnAddToDatasetClick();
    void BtnPackAndSendDSClick();
    void EditUserNickDSChange();
    void LanguageChanged();

    int LastDataSetIndex() const { return m_lastIndex; }
    // A pack-and-send runs (packing or posting).
    bool PackAndSendRunning() const { return m_packing || (m_uploader && m_uploader->Running()); }
    // The upload's time-outs (5000 ms to the first bytes sent, 60000 ms without
    // progress); tests shorten them.
    void SetUploadTimeouts(int connectMs, int idleMs)
    {
        m_connectTimeoutMs = connectMs;
        m_idleTimeoutMs = idleMs;
    }
    // The item colours of the list (nullopt: the list's own colour).
    const std::vector<std::optional<QColor>> &FileListDSTextColors() const { return m_colors; }

    // ---- TCameraMarking ----
    bool MarkingActive() const override;
    void MarkingMouseDown(QPoint client, QPoint pixel) override;
    void MarkingMouseMove(QPoint client, QPoint pixel) override;
    void MarkingMouseUp(QPoint client, QPoint pixel) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString text(const char *key) const;
    void log(const QString &line);
    void applyCounts();
    void selectRow(int row);
    QImage frame() const;
    void runIdleSteps();
    void applyButtonStates();
    void packsMade(const TDataSetPackRun &run);
    void uploadFinished(const QString &error);
    void endPackAndSend();
    void joinPackWorker();
    void showPanel(bool show);

    TForm1 &m_form;
    TVisionBinding &m_vision;
    std::unique_ptr<TImageDataSetManager> m_manager;
    std::vector<std::optional<QColor>> m_colors;
    int m_lastIndex = -1;
    int m_items = 0, m_missing = 0, m_zips = 0;
    bool m_selecting = false;
    QPoint m_mouseDownPos;
    // The nick edit whose keys are filtered (the filter may see events while the
    // window is being destroyed).
    QPointer<QObject> m_nickEdit;
    std::thread m_packWorker;
    bool m_packing = false;
    std::unique_ptr<TDataSetUploader> m_uploader;
    int m_connectTimeoutMs = 5000, m_idleTimeoutMs = 60000;
    // While the panel shows: the window's size and the camera view's least
    // height from before, which its closing brings back.
    std::optional<QSize> m_sizeBeforePanel;
    int m_viewMinimumBeforePanel = 0;
};

} // namespace zrm
