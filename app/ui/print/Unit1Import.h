#pragma once
// The three import buttons of the layer-import sheet: Gerber, Excellon and
// picture files become new layers of IEVLayers.
//
// One object per window, made by the print binding's set-up. Each import adds
// an empty layer on top at once, named after its file (listed, through the layer
// area, as converting, as is its removal on failure), converts and decodes on a worker
// (LayerConversion.h), and on completion - a queued call on the UI thread -
// fills, names and places that layer, or removes it on failure. The target layer
// is found again by its image serial, so layers moved or deleted meanwhile are
// handled: a deleted target drops the result with a log line. Several imports
// may run at once; each has its own temporary folder, removed with it.
// Stop() cancels every conversion (gerbv is killed) and joins its worker.
#include "LayerCanvas.h"
#include "LayerConversion.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QEvent;
class TForm1;

namespace zrm
{

struct TLayer;

class TImportArea : public QObject
{
    Q_OBJECT
public:
    explicit TImportArea(TForm1 &form);
    ~TImportArea() override;

    void BGerberImportClick();
    void BExcellonImportClick();
    void BImageImportClick();
    // Focusing one gerbv option clears the other.
    void CheckBoxFilterX2Enter();
    void CheckBoxUseGerbvEnter();

    // Cancels and joins every running conversion; their layers are removed.
    void Stop();
    // Conversions started and not yet completed.
    int Running() const { return int(m_jobs.size() + m_canvasWorkers.size()); }
    // Whether the layer is the empty place a running conversion is to fill.
    bool Converts(const TLayer &layer) const;

    // ---- What the imports use; tests replace them ----
    // The file is chosen in the window's shared open dialog (OpenDialog1 of the print
    // binding: it opens in the folder of the last file and remembers the chosen one);
    // tests answer it through SetFileDialogRunner.
    // Shows the Excellon options dialog modally; its values reach the window's fields.
    std::function<void()> ShowExcellonOptions;
    TLayerConverter Converter = TLayerConverter::Plotvek();
    QString GerbvPath; // resolved once at set-up
    int GerbvTimeoutMs = 120000;

signals:
    // A conversion has completed (its layer added, or not).
    void Completed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The shared open dialog with this title, filter and default extension; empty on cancel.
    QString pickFile(const QString &title, const QString &filter, const QString &defaultExt);
    QString text(const char *key) const;
    void log(const QString &line);
    void logEnd();
    // Adds the empty target layer on top and starts the worker.
    void start(std::unique_ptr<TLayerConversionThread> job);
    void complete(TLayerConversionThread *job);
    // True when the layer is placed and its canvas is being made.
    bool finish(TLayerConversionThread &job, int layer);
    void logFailure(const TLayerConversionThread &job);
    // Removes the import's layer, the layer list kept in step.
    void removeLayer(int layer);
    int backgroundFill() const;
    void resizeCanvas(TLayerImportKind kind);
    void canvasMade(std::uint64_t id, const TCanvasPlan &plan, int fill, TLayerImportKind kind,
                    const QImage &canvas);

    struct TCanvasWorker {
        std::uint64_t Id = 0;
        std::thread Thread;
    };

    TForm1 &m_form;
    bool m_stopped = false;
    std::vector<std::unique_ptr<TLayerConversionThread>> m_jobs;
    std::vector<std::unique_ptr<TCanvasWorker>> m_canvasWorkers;
    std::uint64_t m_canvasSerial = 0;
};

// The window's import area, or nullptr before the print binding is set up.
TImportArea *ImportAreaOf(TForm1 &form);

} // namespace zrm
