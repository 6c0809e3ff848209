#pragma once
// Per-user registration of the program's file types with the desktop, so that
// opening a project (".zrm") or calibration file (".aix") in a file manager
// starts the program with that file.
//
// The freedesktop.org form of it, written below the user's XDG folders:
//   <data>/mime/packages/zrm.xml       the two MIME types (descriptions in
//                                            English and Russian, glob patterns)
//   <data>/applications/zrm.desktop    the program, Exec line with %f
//   <data>/icons/hicolor/<n>x<n>/{apps,mimetypes}/...png
//   <config>/mimeapps.list                   the program as the types' default
// then update-mime-database and update-desktop-database rebuild the caches.
// A file is written only when its content differs; a file that cannot be
// written is skipped, and a missing tool is not an error.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zrm {

struct TFileTypeInfo {
    QString ext;           // without the point: "zrm"
    QString mimeType;      // "application/x-zrm-project"
    QString subClassOf;    // parent MIME type, or empty
    QString descriptionEn; // "ZRM project file"
    QString descriptionRu; // "Файл проекта ZRM"
    QString iconFile;      // PNG shown for the type; empty: the program's icon
};

// The desktop file id and icon name of the program; the id matches the
// program's desktop file name, so the desktop ties its windows to the entry.
inline constexpr const char *kDesktopFileId = "zrm.desktop";
inline constexpr const char *kAppIconName = "zrm";
// The icon sizes written into the hicolor theme.
inline constexpr int kIconSizes[] = {48, 256};

// The program's two types. The descriptions come from the translation table
// ("ZRM_project_file", "ZRM_calibration_file"); aixIconFile is used when it exists.
std::vector<TFileTypeInfo> ZrmFileTypes(const QString &projectEn, const QString &projectRu,
                                        const QString &calibrationEn, const QString &calibrationRu,
                                        const QString &aixIconFile);

// One argument of a desktop entry's Exec key, quoted when it must be and with
// the escapes of the key's string value applied.
QString DesktopExecArgument(const QString &argument);

// Texts of the files, without touching the disk.
QByteArray BuildMimePackage(const std::vector<TFileTypeInfo> &types);
QByteArray BuildDesktopEntry(const QString &exePath, const std::vector<TFileTypeInfo> &types);
// mimeapps.list with the program as the default application of the types; every
// other line is kept as it was.
QByteArray UpdateMimeAppsList(const QByteArray &current, const std::vector<TFileTypeInfo> &types);

// Runs a program with an argument list (never through a shell); false when the
// program is missing or does not end well.
using AssocToolRunner = std::function<bool(const QString &program, const QStringList &arguments)>;
bool RunAssocTool(const QString &program, const QStringList &arguments);

class TFileTypeRegistrar
{
public:
    // Empty folders take the user's XDG data and config folders.
    explicit TFileTypeRegistrar(const QString &dataHome = QString(), const QString &configHome = QString());

    void SetToolRunner(AssocToolRunner runner) { m_runner = std::move(runner); }

    // Writes the files for the types; true when every file is in place.
    bool RegisterFileTypes(const QString &exePath, const QString &appIconFile,
                           const std::vector<TFileTypeInfo> &types);
    // Tells the desktop that associations changed: rebuilds the MIME and desktop
    // caches when the registration changed their sources or a cache is missing.
    void NotifyAssocChanged();

    QString DataHome() const { return m_dataHome; }
    QString ConfigHome() const { return m_configHome; }
    // The files the last registration wrote, and those it could not write.
    const QStringList &WrittenFiles() const { return m_written; }
    const QStringList &FailedFiles() const { return m_failed; }

private:
    bool put(const QString &fileName, const QByteArray &bytes, bool *changed);

    QString m_dataHome;
    QString m_configHome;
    AssocToolRunner m_runner = RunAssocTool;
    QStringList m_written;
    QStringList m_failed;
    bool m_mimeChanged = false;
    bool m_desktopChanged = false;
};

// The start-up registration of the running program: both types with their
// descriptions ("ZRM_project_file", "ZRM_calibration_file") in English and
// Russian from the translation table, the icons from "res/" of the program
// folder. Only the program itself registers: a test executable that builds the
// main window must not become the handler of the user's files.
bool RegisterProgramFileTypes();
// The shell notification after the registration (see TFileTypeRegistrar).
void NotifyAssocChanged();

} // namespace zrm
