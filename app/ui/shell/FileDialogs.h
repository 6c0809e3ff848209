#pragma once
// The window's two shared file dialogs: OpenDialog1 (layer import, Load AIX,
// projects) and SaveDialog1 (Save AIX, projects).
//
// Each keeps the file name last chosen in it (setting.ini [Paths]
// Pth_LastOpenFile and Pth_LastSaveFile) and opens in that file's folder. A
// feature sets the title, the filter ("Text|*.aix|All|*.*": pairs of a
// description and its patterns) and the default extension (without the point;
// it is added to a chosen name that has none - in the open dialog only when the
// name does not exist as it stands and does with the extension), then calls Execute.
//
// The dialog itself runs through zrm::FileDialogRunner(), which tests replace
// with a fake so that nothing blocks.
#include <QString>

#include <optional>

class QWidget;
class TForm1;

namespace zrm
{

struct TFileDialogRequest {
    bool Save = false;
    QString Title;
    QString Filter;
    QString DefaultExt;
    QString Folder; // the folder the dialog opens in; empty: the dialog's own choice
};

class IFileDialogRunner
{
public:
    virtual ~IFileDialogRunner() = default;
    // The chosen file, or nullopt when the operator cancelled.
    virtual std::optional<QString> Run(QWidget *parent, const TFileDialogRequest &request) = 0;
};

// The runner every dialog uses: the one set by SetFileDialogRunner, else Qt's file dialog.
IFileDialogRunner *FileDialogRunner();
// For tests: a fake in place of the dialog; nullptr restores Qt's.
void SetFileDialogRunner(IFileDialogRunner *runner);

// Qt's name filters for a filter text of description|patterns pairs.
QStringList NameFiltersFromText(const QString &filter);

class TFileDialog
{
public:
    explicit TFileDialog(bool save) : m_save(save) {}

    QString Title;
    QString Filter;
    QString DefaultExt;
    // The file last chosen; the next Execute starts in its folder.
    QString FileName;

    // Shows the dialog (the OnShow step: the start folder is the folder of
    // FileName); true with FileName set to the chosen file.
    bool Execute(QWidget *parent);

private:
    bool m_save;
};

struct TFileDialogs {
    TFileDialog OpenDialog1{false};
    TFileDialog SaveDialog1{true};
};

// Binds Pth_LastOpenFile and Pth_LastSaveFile to the dialogs' file names; call
// before the settings are loaded. Nothing when the window has no settings binding.
void BindFileDialogSettings(TForm1 &form, TFileDialogs &dialogs);

} // namespace zrm
