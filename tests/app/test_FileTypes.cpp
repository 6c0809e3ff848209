/*
 * Checks how the program registers its project and calibration files with a freedesktop desktop.
 * The first tests compare the generated desktop entry, MIME package and mimeapps.list in memory;
 * later ones let a TFileTypeRegistrar write them, with the icons, under a temporary directory.
 * RegisterFileTypes() must come first, as it writes what is missing or changed, and
 * NotifyAssocChanged() then rebuilds the caches that this affects. FakeTools records the cache
 * tools and imitates their output, while the last test runs the installed ones and opens a file
 * through the desktop entry.
 */
#include "FileTypes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "TestFiles.h"

using namespace zrm;

namespace {

// ZRM_SOURCE_DIR has to be a string literal set by the build, since it is joined to the next
// literal at compile time.
const QString kRes = QStringLiteral(ZRM_SOURCE_DIR "/app/data/res/");

// The tests rely on the order: index 0 is the project type, index 1 the calibration type. The icon
// passed here belongs to the calibration type; the project type shows the program's icon.
std::vector<TFileTypeInfo> types()
{
    return ZrmFileTypes("ZRM project file", QString::fromUtf8("Файл проекта ZRM"), "ZRM calibration file",
                        QString::fromUtf8("Файл калибровки ZRM"), kRes + "ZRM_AIX_Icon.png");
}

QByteArray readAll(const QString &name) { return zrmtest::ReadFileBytes(name); }

// Creates the parent folders too, so tests can name a file in a tree that does not exist yet.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
    // calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Records the tools instead of running them and leaves the caches they would make.
struct FakeTools {
    QStringList calls;
    // The returned function points back to this object, so a FakeTools must live as long as a
    // registrar can call it. The tests declare it before the registrar for that reason.
    AssocToolRunner runner()
    {
        return [this](const QString &program, const QStringList &args) {
            calls << program + ' ' + args.join(' ');
            // The first argument is the folder to index: update-mime-database on "mime" leaves
            // mime/mime.cache, the other tool on "applications" leaves
            // applications/mimeinfo.cache. The registrar can thus find caches on its next run as
            // after a real one.
            const QString cache = program == "update-mime-database" ? "/mime.cache" : "/mimeinfo.cache";
            writeFile(args.value(0) + cache, "cache");
            return true;
        };
    }
};

// The tree is deleted when the test ends. Both paths end with "/", because the tests append file
// names directly, and neither folder exists until something is written into it.
struct Homes {
    QTemporaryDir tmp;
    QString data() const { return tmp.path() + "/data/"; }
    QString config() const { return tmp.path() + "/config/"; }
};

// Paths below the temporary directory. Their number is also compared with WrittenFiles(), so a
// further output file has to be added here.
const char *const kExpectedFiles[] = {
    "data/mime/packages/zrm.xml",
    "data/applications/zrm.desktop",
    "data/icons/hicolor/48x48/apps/zrm.png",
    "data/icons/hicolor/256x256/apps/zrm.png",
    "data/icons/hicolor/48x48/mimetypes/application-x-zrm-project.png",
    "data/icons/hicolor/256x256/mimetypes/application-x-zrm-project.png",
    "data/icons/hicolor/48x48/mimetypes/application-x-zrm-calibration.png",
    "data/icons/hicolor/256x256/mimetypes/application-x-zrm-calibration.png",
    "config/mimeapps.list",
};

} // namespace

// Two layers of escaping apply in turn. The Exec rules put a backslash before a quote, backtick,
// dollar or backslash inside double quotes; the rules for string values then double each
// backslash. So a"b becomes a\"b and finally a\\"b, and a single backslash ends up as four.
TEST(FileTypes, ExecArgumentQuoting)
{
    // A tab is escaped by the second layer alone, hence one backslash in \t. A percent sign is
    // doubled but does not by itself cause quoting, and an empty argument still needs its pair of
    // quotes to exist at all.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/opt/zrm/ZRM", "/opt/zrm/ZRM"},
        {"/opt/my zrm/ZRM", "\"/opt/my zrm/ZRM\""},
        {"/opt/a\"b/ZRM", "\"/opt/a\\\\\"b/ZRM\""},
        {"/opt/$HOME/ZRM", "\"/opt/\\\\$HOME/ZRM\""},
        {"/opt/a`b/ZRM", "\"/opt/a\\\\`b/ZRM\""},
        {"/opt/back\\slash/ZRM", "\"/opt/back\\\\\\\\slash/ZRM\""},
        {"/opt/100%/ZRM", "/opt/100%%/ZRM"},
        {"/opt/it's %f/ZRM", "\"/opt/it's %%f/ZRM\""},
        {"/opt/a;b/ZRM", "\"/opt/a;b/ZRM\""},
        {"/opt/tab\there/ZRM", "\"/opt/tab\\there/ZRM\""},
        {"", "\"\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FileTypes, DesktopEntry)
{
    const QString entry = QString::fromUtf8(BuildDesktopEntry("/opt/my zrm/ZRM", types()));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    // The line breaks around each expected text tie it to a whole line, so a longer key or a value
    // with something after it does not match.
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    // The %f stays outside the quotes and single, because the desktop replaces it with the opened
    // file; a percent sign of the path itself is doubled.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/my zrm/ZRM\" %f\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=application/x-zrm-project;application/x-zrm-calibration;\n"));
    EXPECT_TRUE(entry.contains("\nIcon=zrm\n"));
    // A percent sign in the path: the program is started through env.
    EXPECT_TRUE(QString::fromUtf8(BuildDesktopEntry("/opt/100%/ZRM", types()))
                    .contains("\nExec=env /opt/100%%/ZRM %f\n"));
}

// The package is read back with an XML parser and not compared as text, so its layout may change
// freely while types, texts, parents and patterns may not.
TEST(FileTypes, MimePackage)
{
    std::vector<TFileTypeInfo> t = types();
    // Markup characters and quotes in a description must come back unchanged, which holds only if
    // the builder escapes them.
    t[1].descriptionEn = "Calibration <&> \"file\"";
    QXmlStreamReader xml(BuildMimePackage(t));
    struct Seen {
        QString type, en, ru, parent, glob;
    };
    // One entry for each mime-type element. The child elements fill the last entry, so they count
    // on their mime-type having been met first.
    std::vector<Seen> seen;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"mime-info")
            EXPECT_EQ(xml.namespaceUri(), u"http://www.freedesktop.org/standards/shared-mime-info");
        else if (xml.name() == u"mime-type")
            seen.push_back({xml.attributes().value("type").toString(), {}, {}, {}, {}});
        else if (xml.name() == u"comment") {
            // A comment without xml:lang is the default text, which is English here.
            const bool ru = xml.attributes().value("xml:lang") == u"ru";
            (ru ? seen.back().ru : seen.back().en) = xml.readElementText();
        } else if (xml.name() == u"sub-class-of")
            seen.back().parent = xml.attributes().value("type").toString();
        else if (xml.name() == u"glob")
            seen.back().glob = xml.attributes().value("pattern").toString();
    }
    // atEnd() also turns true on a parse error, so only this check tells a complete document from
    // one that broke off.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, "application/x-zrm-project");
    EXPECT_EQ(seen[0].en, "ZRM project file");
    EXPECT_EQ(seen[0].ru, QString::fromUtf8("Файл проекта ZRM"));
    EXPECT_EQ(seen[0].parent, "application/zip");
    EXPECT_EQ(seen[0].glob, "*.zrm");
    EXPECT_EQ(seen[1].type, "application/x-zrm-calibration");
    EXPECT_EQ(seen[1].en, "Calibration <&> \"file\"");
    EXPECT_EQ(seen[1].ru, QString::fromUtf8("Файл калибровки ZRM"));
    // Only the project type is declared as a kind of zip archive; the calibration type has no
    // parent.
    EXPECT_TRUE(seen[1].parent.isEmpty());
    EXPECT_EQ(seen[1].glob, "*.aix");
}

TEST(FileTypes, MimeAppsListKeepsOtherLines)
{
    // The third case writes the old key with blanks around "=", and it must still be replaced
    // where it stands and not added a second time. The missing calibration entry goes at the end
    // of its section, before the blank line that separates the next one. A new section at the end
    // of the file gets a blank line before it.
    struct Case {
        const char *name, *in, *out;
    } cases[] = {
        {"empty", "",
         "[Default Applications]\n"
         "application/x-zrm-project=zrm.desktop;\n"
         "application/x-zrm-calibration=zrm.desktop;\n"},
        {"other sections only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
         "[Default Applications]\n"
         "application/x-zrm-project=zrm.desktop;\n"
         "application/x-zrm-calibration=zrm.desktop;\n"},
        {"old entry replaced, others kept",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n"
         "application/x-zrm-project = old.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n"
         "application/x-zrm-project=zrm.desktop;\n"
         "application/x-zrm-calibration=zrm.desktop;\n\n"
         "[Added Associations]\nimage/png=gimp.desktop;\n"},
        {"no final line break", "[Default Applications]\ntext/html=firefox.desktop;",
         "[Default Applications]\ntext/html=firefox.desktop;\n"
         "application/x-zrm-project=zrm.desktop;\n"
         "application/x-zrm-calibration=zrm.desktop;\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray once = UpdateMimeAppsList(c.in, types());
        EXPECT_EQ(once.toStdString(), std::string(c.out));
        // Updating its own output must change no byte, otherwise every start of the program would
        // rewrite the user's file.
        EXPECT_EQ(UpdateMimeAppsList(once, types()), once);
    }
}

// Follows one installation through several starts: first registration, an unchanged start, a
// deleted entry and a moved program.
TEST(FileTypes, RegistrationWritesOnceAndRestores)
{
    Homes homes;
    FakeTools tools;
    TFileTypeRegistrar reg(homes.data(), homes.config());
    reg.SetToolRunner(tools.runner());
    const QString exe = "/opt/my zrm/ZRM";

    ASSERT_TRUE(reg.RegisterFileTypes(exe, kRes + "ZRM_Icon.png", types()));
    // An exact count also catches an extra file that the list of expected names would not reveal.
    EXPECT_EQ(reg.WrittenFiles().size(), static_cast<qsizetype>(std::size(kExpectedFiles)));
    for (const char *f : kExpectedFiles)
        EXPECT_TRUE(QFile::exists(homes.tmp.path() + '/' + f)) << f;
    // The calibration type has an icon of its own, the project type the program's.
    const QString icons = homes.data() + "icons/hicolor/256x256/";
    EXPECT_EQ(readAll(icons + "mimetypes/application-x-zrm-project.png"), readAll(icons + "apps/zrm.png"));
    EXPECT_NE(readAll(icons + "mimetypes/application-x-zrm-calibration.png"),
              readAll(icons + "apps/zrm.png"));
    EXPECT_TRUE(readAll(homes.data() + "applications/zrm.desktop").contains("Exec=\"/opt/my zrm/ZRM\" %f"));

    reg.NotifyAssocChanged();
    // Each tool runs once however many files were written, with the folder it has to index as its
    // argument.
    EXPECT_EQ(tools.calls, QStringList({"update-mime-database " + homes.data() + "mime",
                                        "update-desktop-database " + homes.data() + "applications"}));

    // The next start finds everything in place: nothing is written, no tool runs.
    tools.calls.clear();
    // The time stamp is checked besides WrittenFiles(), so a file rewritten with the same content
    // would not go unnoticed.
    const QDateTime stamp = QFileInfo(homes.data() + "mime/packages/zrm.xml").lastModified();
    // A new registrar remembers nothing of the first run, so it has to judge from the files on
    // disk that all is in place.
    TFileTypeRegistrar again(homes.data(), homes.config());
    again.SetToolRunner(tools.runner());
    ASSERT_TRUE(again.RegisterFileTypes(exe, kRes + "ZRM_Icon.png", types()));
    EXPECT_TRUE(again.WrittenFiles().isEmpty()) << again.WrittenFiles().join(", ").toStdString();
    again.NotifyAssocChanged();
    again.NotifyAssocChanged();
    EXPECT_TRUE(tools.calls.isEmpty());
    EXPECT_EQ(QFileInfo(homes.data() + "mime/packages/zrm.xml").lastModified(), stamp);

    // Deleted by the user: the next start puts it back and rebuilds only that cache.
    ASSERT_TRUE(QFile::remove(homes.data() + "applications/zrm.desktop"));
    ASSERT_TRUE(again.RegisterFileTypes(exe, kRes + "ZRM_Icon.png", types()));
    EXPECT_EQ(again.WrittenFiles(), QStringList{homes.data() + "applications/zrm.desktop"});
    again.NotifyAssocChanged();
    // The calls were cleared and have stayed empty since, so this single entry comes from the
    // restored desktop file; the MIME cache is left alone.
    EXPECT_EQ(tools.calls, QStringList{"update-desktop-database " + homes.data() + "applications"});

    // The program moved: the entry follows it.
    ASSERT_TRUE(again.RegisterFileTypes("/elsewhere/ZRM", kRes + "ZRM_Icon.png", types()));
    // This path has no special character, so it appears without quotes, unlike the earlier one
    // with a blank.
    EXPECT_TRUE(readAll(homes.data() + "applications/zrm.desktop").contains("Exec=/elsewhere/ZRM %f"));
}

TEST(FileTypes, UnwritableTargetsAndMissingPieces)
{
    Homes homes;
    // An ordinary file in place of the folder makes its creation fail for every user, even root,
    // whom permission bits would not stop.
    writeFile(homes.tmp.path() + "/data", "a file where the folder should be");
    FakeTools tools;
    TFileTypeRegistrar reg(homes.data(), homes.config());
    reg.SetToolRunner(tools.runner());
    // No icon files at all, and the data folder cannot be made.
    EXPECT_FALSE(reg.RegisterFileTypes("/opt/zrm/ZRM", "/no/such/icon.png",
                                       ZrmFileTypes("a", "b", "c", "d", "/no/such/aix.png")));
    // Icons without a source file are skipped and not reported. Counted as failures, the six icon
    // targets would make this 8.
    EXPECT_EQ(reg.FailedFiles().size(), 2);                       // the package and the desktop entry
    EXPECT_TRUE(QFile::exists(homes.config() + "mimeapps.list")); // the rest still goes in
    reg.NotifyAssocChanged();                                     // nothing to rebuild
    EXPECT_TRUE(tools.calls.isEmpty());

    // A tool that is not installed is no error.
    EXPECT_FALSE(RunAssocTool("zrm-no-such-tool-here", {"x"}));
    // An icon path that leads to no file is dropped when the types are built, so iconFile is
    // either empty or was found to exist.
    EXPECT_TRUE(ZrmFileTypes("a", "b", "c", "d", "/no/such/aix.png")[1].iconFile.isEmpty());
}

TEST(FileTypes, DefaultFoldersFollowTheEnvironment)
{
    Homes homes;
    // The environment belongs to the whole test process, so the old values are kept for the tests
    // that follow.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", homes.data().toUtf8());
    qputenv("XDG_CONFIG_HOME", homes.config().toUtf8());
    TFileTypeRegistrar reg;
    auto restore = [](const char *name, const QByteArray &value) {
        // A null array means the variable was not set. It is then removed, since a variable set to
        // empty text is a different state.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    // Restoring before the checks also shows that the registrar took its folders on construction:
    // the getters below still give the temporary ones.
    restore("XDG_DATA_HOME", oldData);
    restore("XDG_CONFIG_HOME", oldConfig);
    // absolutePath() drops a trailing "/", so the two sides may differ in that.
    EXPECT_EQ(QDir(reg.DataHome()).absolutePath(), QDir(homes.data()).absolutePath());
    EXPECT_EQ(QDir(reg.ConfigHome()).absolutePath(), QDir(homes.config()).absolutePath());
}

// The files as the desktop's own tools and GLib read them.
TEST(FileTypes, DesktopToolsAcceptTheRegistration)
{
    // Skipped, not failed, where one of these is absent: without them there is nothing to read the
    // files back with.
    for (const char *tool : {"update-mime-database", "update-desktop-database", "gio"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";

    Homes homes;
    // A program path with blanks, quotes, "$" and "%": a script that records its arguments.
    const QString progDir = homes.tmp.path() + "/prog dir 'q' \"dq\" $HOME %f 100%";
    const QString exe = progDir + "/ZRM";
    const QString out = homes.tmp.path() + "/args.txt";
    // The script writes to a temporary name and renames it, so the loop that waits for args.txt
    // cannot read it half written.
    writeFile(exe,
              "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ZRM_TEST_OUT.tmp\" && mv \"$ZRM_TEST_OUT.tmp\" "
              "\"$ZRM_TEST_OUT\"\n");
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TFileTypeRegistrar reg(homes.data(), homes.config());
    ASSERT_TRUE(reg.RegisterFileTypes(exe, kRes + "ZRM_Icon.png", types()));
    // No tool runner has been set here, so this call runs the installed tools on the temporary
    // folders.
    reg.NotifyAssocChanged();
    EXPECT_TRUE(QFile::exists(homes.data() + "mime/mime.cache"));
    // A globs2 line begins with a weight, so the search is for the part after it.
    EXPECT_TRUE(readAll(homes.data() + "mime/globs2").contains("application/x-zrm-project:*.zrm"));
    EXPECT_TRUE(
        readAll(homes.data() + "mime/subclasses").contains("application/x-zrm-project application/zip"));
    EXPECT_TRUE(
        readAll(homes.data() + "applications/mimeinfo.cache").contains("application/x-zrm-calibration="));

    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    // The validator is optional; its absence leaves out this block and not the whole test.
    if (!validate.isEmpty()) {
        QProcess p;
        p.start(validate, {homes.data() + "applications/zrm.desktop"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        // Hints and warnings fail the test too, as they are printed even when the exit code is 0.
        EXPECT_EQ(p.readAllStandardOutput() + p.readAllStandardError(), QByteArray());
    }

    // Only the child processes get these variables, so the test's own environment needs no
    // restoring.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", homes.data());
    env.insert("XDG_CONFIG_HOME", homes.config());
    env.insert("ZRM_TEST_OUT", out);
    auto gio = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable("gio"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        // Both output streams are returned together, so an error message of gio is part of the
        // text that is searched.
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };

    // The upper-case extension and the blank are intended: "*.zrm" must match without regard to
    // case, and the path must survive as one argument.
    const QString project = homes.tmp.path() + "/board one.ZRM";
    // The content starts as a zip file does. By content alone it would be application/zip, so the
    // name pattern and the declared parent have to lead to the project type.
    writeFile(project, QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    EXPECT_TRUE(gio({"info", "-a", "standard::content-type", project}).contains("application/x-zrm-project"));
    EXPECT_TRUE(gio({"mime", "application/x-zrm-calibration"}).contains("zrm.desktop"));

    // Opening the file the way the desktop does starts the program with it.
    gio({"launch", homes.data() + "applications/zrm.desktop", project});
    QElapsedTimer timer;
    timer.start();
    // gio may return before the started script has written its file, hence the wait of up to a
    // minute. If the file never appears, the comparison below fails.
    while (!QFile::exists(out) && timer.elapsed() < 60000)
        QThread::msleep(20);
    // Exactly two lines: the program's own path and one argument. A path split at its blank would
    // give a third.
    EXPECT_EQ(QString::fromUtf8(readAll(out)), exe + '\n' + project + '\n');
}
