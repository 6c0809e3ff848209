// Project files in the main window: save and restore through the sheet's
// buttons, a partial project, failed loads changing nothing, one operation at a
// time, and the project opened at start-up while the window keeps running.
#include "FileDialogs.h"
#include "LayeredView.h"
#include "ProjectStorage.h"
#include "Translation.h"
#include "Unit1Calibration.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"
#include "Unit1Project.h"
#include "test_Unit1Fixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <deque>

using namespace zrm;

namespace
{

// Stands in for the file dialogs. It records each request, then hands out the queued answers in
// order; an empty queue acts as Cancel.
struct FakeDialogs : IFileDialogRunner {
    std::optional<QString> Run(QWidget *, const TFileDialogRequest &request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> next = answers.front();
        answers.pop_front();
        return next;
    }
    std::vector<TFileDialogRequest> requests;
    std::deque<QString> answers;
};

// Gives real text to the three keys whose results the tests read closely; other keys go to the
// base class, which yields them in angle brackets. The saved and loaded texts are plain prefixes
// that the file name follows, while the error text has a %s for its reason.
struct Texts : zrm_test::RecTranslation {
    using RecTranslation::RecTranslation;
    QString GetTextOrDefault(const QString &key) override
    {
        if (key == QLatin1String("Error_s"))
            return QStringLiteral("Error: %s");
        if (key == QLatin1String("Project_saved_to_file"))
            return QStringLiteral("Saved: ");
        if (key == QLatin1String("Project_loaded_from_file"))
            return QStringLiteral("Loaded: ");
        return RecTranslation::GetTextOrDefault(key);
    }
};

// Makes a repeatable pattern, so a restored picture can be compared pixel by pixel. The seed
// shifts the values: at x=10, y=4 with seed 1 the pixel is 30 + 20 + 1 = 51. Sums above 255 wrap
// round.
QImage grey(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 3 + y * 5 + seed) & 255);
    return img;
}

class ProjectWindow : public zrm_test::MainWindowTest
{
public:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetFileDialogRunner(&dialogs);
    }
    void TearDown() override
    {
        // The base class cleans up first, with the dialog runner still set. The runner is a bare
        // pointer to a member, so it has to be cleared before the fixture is destroyed.
        MainWindowTest::TearDown();
        SetFileDialogRunner(nullptr);
    }
    // Replaces the recorded print hook with a real TPrintBinding and keeps a shared pointer to it,
    // through which the tests reach the project, the markers and the calibration. An earlier
    // window must be reset before calling this, as the assignment builds the new one before it
    // drops the old.
    TForm1 &make()
    {
        TMainWindowHooks hooks = rec.hooks();
        binding = std::make_shared<TPrintBinding>();
        hooks.print = binding;
        hooks.translation = std::make_shared<Texts>(rec.log);
        form = std::make_unique<TForm1>(hooks);
        binding->FillLayerListBox(*form); // sets the binding up
        return *form;
    }
    // Keeps the event loop turning while an operation is busy, since blocking here would hold up
    // the events of the window's own thread. It gives up after 10 seconds and then returns false.
    // The extra pass at the end handles events still queued when the operation finished.
    bool waitIdle()
    {
        QElapsedTimer t;
        t.start();
        while (binding->Project()->Busy() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return !binding->Project()->Busy();
    }
    QSlider *bar(const char *name) { return form->Control<QSlider>(QString::fromLatin1(name)); }
    QComboBox *interpolation() { return form->Control<QComboBox>("CBoxInterpol"); }
    void click(const char *button, const QString &answer)
    {
        // The answer has to be queued before the click, because the dialog is run from the
        // button's handler.
        dialogs.answers.push_back(answer);
        form->Control<QPushButton>(QString::fromLatin1(button))->click();
    }
    QStringList &printed() { return rec.dialogs->printed; }
    QProgressBar *progress() { return form->Control<QProgressBar>("ProgressBarPrintProgress"); }

    // A board in every view, markers, effect settings and an .aix file.
    void prepare(TForm1 &f)
    {
        f.IEVCalibration->Layers().SetImage(0, grey(80, 60, 1));
        f.IEVPrinting->Layers().SetImage(0, grey(160, 120, 2));
        f.IEVPrinting->Layers().SetName(0, "X2");
        // Adds the overlay layers above the print picture. The view then has four layers, a number
        // the tests use to tell whether the overlays are present.
        EnsurePrintLayersExist(f);
        TLayerModel &layers = f.IEVLayers->Layers();
        layers.SetImage(0, grey(100, 90, 3));
        layers.SetName(0, "background");
        // The name mixes '#', slashes and Cyrillic letters, so it comes back intact only if the
        // project stores layer names without loss. The returned index is needed to place the new
        // layer.
        const int top = layers.AddLayer(grey(30, 20, 4), QString::fromUtf8("VBX-3Y7#/платы/низ.gbr"));
        layers.SetPos(top, 11, 12);
        *f.FPrintOriginalImage = grey(161, 121, 5);
        TMarkerSet &m = binding->Markers();
        // The first pair is the Bit point, the second the Cam point, and the flag is Enabled. LB
        // thus has Cam.X 100 and RB has Bit.X 70, the values checked after a restore.
        m.LB = {{1, 2}, {100, 200}, true};
        m.RB = {{70, 2}, {7000, 210}, true};
        m.IsTransformed = true;
        m.ScaleImage = 2;
        m.LaserOffset = {5, 6};
        bar("TrackBarNoiseReductionKS")->setValue(3);
        bar("TrackBarDilateKSX")->setValue(-7);
        bar("TrackBarDilateKSY")->setValue(12);
        interpolation()->setCurrentIndex(6);
        binding->Calibration()->SetAixFile("/boards/a.aix", true);
    }

    FakeDialogs dialogs;
    std::shared_ptr<TPrintBinding> binding;
};

} // namespace

TEST_F(ProjectWindow, SaveAndRestoreBringBackViewsOriginalMarkersAndSettings)
{
    TForm1 &f = make();
    prepare(f);
    // The %s in the file name is deliberate: the name must appear unchanged in the log and on the
    // status panel, which fails if it is ever used as a format pattern.
    const QString file = path("board 100%s.zrm");
    click("BtnSaveProject", file);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].Save);
    EXPECT_EQ(dialogs.requests[0].Title, "<Save_project>");
    EXPECT_EQ(dialogs.requests[0].Filter, "<ZRM_project_files>");
    EXPECT_EQ(dialogs.requests[0].DefaultExt, "zrm");
    EXPECT_EQ(printed(), (QStringList{"<Saving_project>", "<File_s>", "Saved: " + file}));
    EXPECT_EQ(f.StatusPanelZrmPath->text(), file);
    EXPECT_EQ(f.IEVPrinting->LayersCount(), 1) << "the overlays leave the live print view";

    // Everything changes, then the project comes back.
    const QImage calibration = f.IEVCalibration->Layer(0).Image;
    // These copies hold their own view of the pixels, so clearing the views below does not affect
    // them.
    const QImage print = f.IEVPrinting->Layer(0).Image;
    const QImage original = *f.FPrintOriginalImage;
    const QVector<TLayer> layers = f.IEVLayers->Layers().Layers();
    f.IEVCalibration->Clear();
    f.IEVPrinting->Clear();
    f.IEVLayers->Clear();
    *f.FPrintOriginalImage = QImage();
    binding->Markers().Initialize();
    // Differs from the 5 in the saved project, so the later check for 9 proves that loading leaves
    // the machine's offset alone.
    binding->Markers().LaserOffset = {9, 9};
    bar("TrackBarNoiseReductionKS")->setValue(0);
    bar("TrackBarDilateKSX")->setValue(0);
    bar("TrackBarDilateKSY")->setValue(0);
    interpolation()->setCurrentIndex(3);
    binding->Calibration()->SetAixFile(QString(), false);
    // A value other than zero, so that the final 0 can only come from the follow-up after the
    // load.
    progress()->setValue(40);
    f.StatusPanelZrmPath->clear();
    printed().clear();

    click("BtnLoadProject", file);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(dialogs.requests[1].Save);
    EXPECT_EQ(dialogs.requests[1].Title, "<Open_project>");
    EXPECT_EQ(dialogs.requests[1].DefaultExt, "zrm");
    EXPECT_EQ(printed(), (QStringList{"<Loading_project>", "<File_s>", "Loaded: " + file}));
    EXPECT_EQ(f.IEVCalibration->Layer(0).Image, calibration);
    EXPECT_EQ(f.IEVPrinting->Layer(0).Image, print);
    EXPECT_EQ(f.IEVPrinting->Layer(0).Name, "X2");
    ASSERT_EQ(f.IEVLayers->LayersCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f.IEVLayers->Layer(i).Image, layers[i].Image);
        EXPECT_EQ(f.IEVLayers->Layer(i).Name, layers[i].Name);
        // The rectangle covers position as well as size, so the upper layer must return to 11, 12
        // and not to the origin.
        EXPECT_EQ(f.IEVLayers->Layer(i).DisplayRect(), layers[i].DisplayRect());
    }
    EXPECT_EQ(*f.FPrintOriginalImage, original);
    const TMarkerSet &m = binding->Markers();
    EXPECT_EQ(m.LB.Cam.X, 100);
    EXPECT_EQ(m.RB.Bit.X, 70);
    EXPECT_TRUE(m.IsTransformed);
    EXPECT_EQ(m.ScaleImage, 2);
    EXPECT_EQ(m.LaserOffset.X, 9) << "the camera-laser offset is the machine's";
    EXPECT_EQ(bar("TrackBarNoiseReductionKS")->value(), 3);
    EXPECT_EQ(bar("TrackBarDilateKSX")->value(), -7);
    EXPECT_EQ(bar("TrackBarDilateKSY")->value(), 12);
    EXPECT_EQ(interpolation()->currentIndex(), 6);
    EXPECT_EQ(binding->Calibration()->AixFilePath(), "/boards/a.aix");
    EXPECT_TRUE(binding->Calibration()->AixFileModified());
    EXPECT_TRUE(f.StatusPanelAIXPath->text().endsWith("/boards/a.aix"));
    // The sheet's follow-up: list, panel, overlays and progress.
    EXPECT_EQ(f.ListBoxImageLayers->count(), 1); // the background is not listed
    EXPECT_EQ(f.StatusPanelZrmPath->text(), file);
    // The print picture itself plus three overlays, which are put back after the load though the
    // save had removed them.
    EXPECT_EQ(f.IEVPrinting->LayersCount(), 4);
    EXPECT_EQ(progress()->value(), 0);
}

TEST_F(ProjectWindow, AProjectOfOnlyTheLayerViewResetsTheMarkersAndKeepsTheRest)
{
    TForm1 &f = make();
    prepare(f);
    // Only the Layers part is given a value; the others stay unset, so the file holds no markers,
    // settings or other views. Writing it through TProjectStorage makes a partial project that the
    // window's own save would not produce from this state.
    TProjectContents only;
    only.Layers = QVector<TLayer>{f.IEVLayers->Layer(0)};
    only.Layers->front().Name = "other background";
    const QString file = path("layers.zrm");
    ASSERT_TRUE(TProjectStorage().SaveAllToZipFile(file, only, nullptr));
    const QImage calibration = f.IEVCalibration->Layer(0).Image;
    const QImage original = *f.FPrintOriginalImage;

    ASSERT_TRUE(binding->Project()->StartLoad(file, false));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(f.IEVLayers->LayersCount(), 1);
    EXPECT_EQ(f.IEVLayers->Layer(0).Name, "other background");
    // Markers are the exception to keeping what the project lacks: the points and the transform
    // are cleared. The laser offset stays at the 5 from prepare().
    EXPECT_FALSE(binding->Markers().LB.Enabled);
    EXPECT_FALSE(binding->Markers().IsTransformed);
    EXPECT_EQ(binding->Markers().LaserOffset.X, 5);
    EXPECT_EQ(f.IEVCalibration->Layer(0).Image, calibration);
    EXPECT_EQ(*f.FPrintOriginalImage, original);
    EXPECT_EQ(bar("TrackBarDilateKSX")->value(), -7);
    EXPECT_EQ(interpolation()->currentIndex(), 6);
    EXPECT_EQ(binding->Project()->LastActiveView(), 0);
}

TEST_F(ProjectWindow, AFailedLoadChangesNothingAndLogsNoSuccess)
{
    TForm1 &f = make();
    prepare(f);
    QFile junk(path("junk.zrm"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an archive");
    junk.close();
    const QImage layer = f.IEVLayers->Layer(1).Image;
    // The two files fail in different ways: the first exists but is no archive, the second cannot
    // be opened at all. Both must leave the same untouched state.
    for (const QString &file : {path("junk.zrm"), path("absent.zrm")}) {
        SCOPED_TRACE(file.toStdString());
        printed().clear();
        f.StatusPanelZrmPath->setText("before.zrm");
        progress()->setValue(40);
        // Starting succeeds even for a bad file. The failure is found during the run itself and
        // shows up in the log, not in this return value.
        ASSERT_TRUE(binding->Project()->StartLoad(file, false));
        ASSERT_TRUE(waitIdle());
        // The two opening lines appear as in a good load, and the error takes the place of the
        // success line. The ASSERT also guards the index 2 used next.
        ASSERT_EQ(printed().size(), 3);
        EXPECT_TRUE(printed()[2].startsWith("Error: ")) << printed()[2].toStdString();
        EXPECT_FALSE(printed().join("|").contains("Loaded: "));
        EXPECT_EQ(f.IEVLayers->LayersCount(), 2);
        EXPECT_EQ(f.IEVLayers->Layer(1).Image, layer);
        EXPECT_TRUE(binding->Markers().IsTransformed);
        EXPECT_EQ(f.StatusPanelZrmPath->text(), "before.zrm");
        EXPECT_EQ(progress()->value(), 40) << "no follow-up";
        EXPECT_EQ(f.IEVPrinting->LayersCount(), 4);
    }
}

TEST_F(ProjectWindow, OneOperationRunsAtATimeAndTheWindowCanCloseDuringIt)
{
    TForm1 &f = make();
    prepare(f);
    ASSERT_TRUE(binding->Project()->StartSave(path("a.zrm")));
    QString error;
    // No events are processed between the start of the save and this call, so the save still
    // counts as running. The refusal is both returned through error and written to the log.
    EXPECT_FALSE(binding->Project()->StartLoad(path("a.zrm"), false, &error));
    EXPECT_EQ(error, "<Project_operation_running>");
    EXPECT_FALSE(binding->Project()->StartSave(path("b.zrm")));
    // One line from the refused load and one from the refused save. The load passes an error
    // string and is logged all the same.
    EXPECT_EQ(printed().count("<Project_operation_running>"), 2);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(QFile::exists(path("b.zrm")));

    // A load still running when the window goes is cancelled and joined.
    ASSERT_TRUE(binding->Project()->StartLoad(path("a.zrm"), false));
    // The fixture still holds the binding, so its destructor cannot be what ends the load; closing
    // the window has to do that.
    form.reset();
}

TEST_F(ProjectWindow, AProjectNamedOnTheCommandLineOpensWhileTheWindowRuns)
{
    {
        TForm1 &f = make();
        prepare(f);
        ASSERT_TRUE(binding->Project()->StartSave(path("start.zrm")));
        ASSERT_TRUE(waitIdle());
        // The first window is gone before the file is opened again, so the layers and markers seen
        // later must come from the project on disk.
        form.reset();
    }
    QFile junk(path("bad.zrm"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // These are the first two bytes of a ZIP signature with nothing after them, so the file looks
    // like an archive at its start but cannot be read as one.
    junk.write("PK");
    junk.close();
    for (const char *name : {"start.zrm", "bad.zrm"}) {
        SCOPED_TRACE(name);
        rec.shell->messages.clear();
        // As on a real command line, the first argument is the program name and the second the
        // file to open.
        rec.shell->args = {QStringLiteral("ZRM"), path(QString::fromLatin1(name))};
        TForm1 &f = make();
        f.show();
        // The start-up step is queued; the load then runs on the worker.
        QElapsedTimer t;
        t.start();
        // waitIdle() alone could return at once, because the load has not begun while the start-up
        // step is still queued. The loop therefore waits for a visible result: a message on
        // failure, or a filled layer list on success.
        while (rec.shell->messages.isEmpty() && f.ListBoxImageLayers->count() == 0 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(waitIdle());
        if (QByteArray(name) == "start.zrm") {
            EXPECT_TRUE(rec.shell->messages.isEmpty());
            EXPECT_EQ(f.IEVLayers->LayersCount(), 2);
            ASSERT_EQ(f.ListBoxImageLayers->count(), 1);
            EXPECT_EQ(f.ListBoxImageLayers->currentRow(), 0);
            EXPECT_TRUE(binding->Markers().IsTransformed);
        } else {
            // Exactly one message is expected for the failed load, and the ASSERT keeps the index
            // below valid.
            ASSERT_EQ(rec.shell->messages.size(), 1);
            EXPECT_TRUE(rec.shell->messages[0].startsWith("<Calibration_file_loading_error>"));
            EXPECT_EQ(rec.shell->messages[0],
                      "<Calibration_file_loading_error>" +
                          TLangLink("TForm1").Format("Project_not_an_archive_s", {path("bad.zrm")}));
        }
        // Closes this round's window before make() builds the next, so the second file cannot find
        // layers left from the first.
        form.reset();
    }
}
