// The file named on the command line: remembered at creation, opened by the
// queued start-up step once the window is up.
#include "test_Unit1Fixture.h"

#include <QFile>
#include <QListWidget>

using zrm_test::MainWindowTest;

using Calls = std::vector<std::string>;

namespace {

// The single byte is enough, because the tests below expect a load of such a file to succeed. A
// failed ASSERT leaves only this helper, so the calling test would carry on without the file.
void touch(const QString &file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class StartupFileTest : public MainWindowTest {
protected:
    // Creates the window with `argument` as the first argument and runs the start-up step.
    TForm1 &start(const QString &argument)
    {
        // The program name takes slot 0, so `argument` is what the window reads as its first
        // argument. It must be set before create(), since the file name is remembered at creation.
        rec.shell->args = {QStringLiteral("ZRM"), argument};
        TForm1 &f = create();
        // Taken after create() and before show(), so the calls of creation are left out while
        // those of the first show still follow the mark. afterCreate() cuts the latter off.
        mark = rec.log->calls.size();
        f.show();
        settle();
        return f;
    }
    // Looks from `mark` onwards for the first ApplyChartTheme(night), which ends the first show,
    // and returns what follows it. A log of {..., "ApplyChartTheme(night)", "ShowMessageBox"}
    // gives {"ShowMessageBox"}. Without that entry the whole log since the mark is returned.
    Calls afterCreate() const
    {
        // The first show's calls are not part of the start-up step.
        Calls all = rec.log->since(mark);
        const auto last = std::find(all.begin(), all.end(), "ApplyChartTheme(night)");
        return last == all.end() ? all : Calls(last + 1, all.end());
    }
    // Position in rec.log->calls from which a test reads. Tests that do not go through start()
    // have to set it themselves.
    size_t mark = 0;
};

TEST_F(StartupFileTest, ProjectsAndCalibrationFilesOpenByTheirLowerCaseExtension)
{
    struct Case {
        const char *name;
        Calls calls;
    };
    // The two spellings of each extension expect the same calls, so the comparison must ignore
    // case. Only the project branch redraws both views and refills the layer list.
    const Case cases[] = {
        {"board.zrm",
         {"LoadProjectFromZip", "DrawCursors(IEVCalibration)", "DrawCursors(IEVPrinting)", "FillLayerListBox",
          "ProcessMessages"}},
        {"BOARD.ZRM",
         {"LoadProjectFromZip", "DrawCursors(IEVCalibration)", "DrawCursors(IEVPrinting)", "FillLayerListBox",
          "ProcessMessages"}},
        {"marks.aix", {"LoadCalibrationAIX", "DrawCursors(IEVCalibration)", "ProcessMessages"}},
        {"Marks.AIX", {"LoadCalibrationAIX", "DrawCursors(IEVCalibration)", "ProcessMessages"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.name));
        touch(file);
        TForm1 &f = start(file);
        EXPECT_EQ(afterCreate(), c.calls);
        EXPECT_EQ(rec.print->loadedPath, file);
        EXPECT_TRUE(rec.shell->messages.isEmpty());
        // The name is used up by the start-up step, so an empty field here shows that it cannot be
        // opened a second time.
        EXPECT_TRUE(f.FStartupFileName.isEmpty());
        // Destroys the window before the next round creates its own; `f` must not be used after
        // this.
        form.reset();
        QFile::remove(file);
    }
}

TEST_F(StartupFileTest, ALoadedProjectSelectsTheFirstLayerOfTheRefilledList)
{
    // Puts two rows into the list when it is filled. With rows present a
    // ListBoxImageLayersListBoxClick call is expected between FillLayerListBox and
    // ProcessMessages; the project cases above, which set no onFill, expect none.
    rec.print->onFill = [](TForm1 &f) {
        f.ListBoxImageLayers->addItems({QStringLiteral("top"), QStringLiteral("background")});
    };
    touch(path("p.zrm"));
    TForm1 &f = start(path("p.zrm"));
    const Calls expected = {"LoadProjectFromZip",          "DrawCursors(IEVCalibration)", "DrawCursors(IEVPrinting)",
                            "FillLayerListBox",            "ListBoxImageLayersListBoxClick", "ProcessMessages"};
    EXPECT_EQ(afterCreate(), expected);
    EXPECT_EQ(f.ListBoxImageLayers->currentRow(), 0);
}

TEST_F(StartupFileTest, OtherExtensionsAreRefusedWithTheExtensionShown)
{
    struct Case {
        const char *name;
        const char *shown;
    };
    // Only the last suffix decides: archive.zrm.bak is refused as .bak although it contains .zrm.
    // The shown suffix is in lower case, and a name without a dot adds nothing to the message.
    const Case cases[] = {
        {"notes.txt", ".txt"},
        {"NOTES.TXT", ".txt"},
        {"archive.zrm.bak", ".bak"},
        {"README", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives each window, so messages of the previous round would break the
        // count of one below.
        rec.shell->messages.clear();
        const QString file = path(QString::fromUtf8(c.name));
        touch(file);
        TForm1 &f = start(file);
        EXPECT_EQ(afterCreate(), Calls{"ShowMessageBox"});
        ASSERT_EQ(rec.shell->messages.size(), 1);
        EXPECT_EQ(rec.shell->messages[0], QStringLiteral("<Unsupported_file_format>") + QString::fromUtf8(c.shown));
        EXPECT_TRUE(f.FStartupFileName.isEmpty());
        form.reset();
        QFile::remove(file);
    }
}

TEST_F(StartupFileTest, AMissingFileIsIgnoredAtCreationWithoutAMessage)
{
    // Three arguments that name no file: a path that does not exist, an empty string, and a
    // folder, which exists but must not be taken as a start-up file.
    for (const QString &arg : {path("absent.zrm"), QString(), dir.path()}) {
        SCOPED_TRACE(arg.toStdString());
        TForm1 &f = start(arg);
        EXPECT_TRUE(f.FStartupFileName.isEmpty());
        EXPECT_TRUE(afterCreate().empty());
        EXPECT_TRUE(rec.shell->messages.isEmpty());
        form.reset();
    }
}

TEST_F(StartupFileTest, AFileThatVanishedAfterCreationShowsFileNotFound)
{
    const QString file = path("gone.zrm");
    touch(file);
    rec.shell->args = {QStringLiteral("ZRM"), file};
    // start() would run the queued step at once, so the window is created by hand and the file
    // removed before settle(). The window is not shown here, so the log needs no cutting.
    TForm1 &f = create();
    ASSERT_EQ(f.FStartupFileName, file);
    QFile::remove(file);
    mark = rec.log->calls.size();
    settle();
    EXPECT_EQ(rec.log->since(mark), Calls{"ShowMessageBox"});
    ASSERT_EQ(rec.shell->messages.size(), 1);
    EXPECT_EQ(rec.shell->messages[0], QStringLiteral("<File_not_found>") + file);
    EXPECT_TRUE(f.FStartupFileName.isEmpty());
}

TEST_F(StartupFileTest, LoadErrorsOfBothKindsShowTheCalibrationLoadingError)
{
    for (const char *name : {"bad.zrm", "bad.aix"}) {
        SCOPED_TRACE(name);
        rec.shell->messages.clear();
        rec.print->failWith = QStringLiteral("broken archive");
        const QString file = path(QString::fromUtf8(name));
        touch(file);
        TForm1 &f = start(file);
        const Calls calls = afterCreate();
        // A failed load must stop before the cursors are redrawn, for both file kinds.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawCursors(IEVCalibration)"), 0);
        ASSERT_EQ(rec.shell->messages.size(), 1);
        EXPECT_EQ(rec.shell->messages[0], QStringLiteral("<Calibration_file_loading_error>broken archive"));
        EXPECT_TRUE(f.FStartupFileName.isEmpty());
        form.reset();
    }
}

TEST_F(StartupFileTest, AnExceptionFromTheLoaderBecomesTheSameMessage)
{
    // Here the loader throws instead of reporting its failure. The text must still reach the
    // message, and the window must stay open.
    rec.print->throwText = "unexpected end of data";
    touch(path("t.zrm"));
    TForm1 &f = start(path("t.zrm"));
    ASSERT_EQ(rec.shell->messages.size(), 1);
    EXPECT_EQ(rec.shell->messages[0], QStringLiteral("<Calibration_file_loading_error>unexpected end of data"));
    EXPECT_TRUE(f.FStartupFileName.isEmpty());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(StartupFileTest, ARelativePathIsMadeAbsoluteAtCreation)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    touch(path("sub/rel.zrm"));
    rec.shell->args = {QStringLiteral("ZRM"), QStringLiteral("sub/rel.zrm")};
    TForm1 &f = create();
    EXPECT_EQ(f.FStartupFileName, path("sub/rel.zrm"));
    // The working directory changes before the start-up step runs.
    ASSERT_TRUE(QDir::setCurrent(path("sub")));
    // A name kept relative would now be looked up as sub/sub/rel.zrm and not be found.
    settle();
    EXPECT_EQ(rec.print->loadedPath, path("sub/rel.zrm"));
    EXPECT_TRUE(rec.shell->messages.isEmpty());
}

TEST_F(StartupFileTest, OnlyTheFirstArgumentCounts)
{
    // The second file would load if it were considered, so the empty loadedPath below proves that
    // it was not.
    touch(path("first.txt"));
    touch(path("second.zrm"));
    rec.shell->args = {QStringLiteral("ZRM"), path("first.txt"), path("second.zrm")};
    create();
    settle();
    ASSERT_EQ(rec.shell->messages.size(), 1);
    EXPECT_EQ(rec.shell->messages[0], QStringLiteral("<Unsupported_file_format>.txt"));
    EXPECT_TRUE(rec.print->loadedPath.isEmpty());
}
