/*
 * Runs the shared open and save dialogs through a replaceable runner and remembers the file chosen
 * in each. Execute() turns the dialog's public fields into a request, passes it to the current
 * runner, completes the extension and stores the name. The settings binding loads and saves that
 * same name, so the next dialog starts in the folder of the last file.
 */
#include "FileDialogs.h"

#include "Unit1Settings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace zrm
{

namespace
{

class TQtFileDialogRunner : public IFileDialogRunner
{
public:
    std::optional<QString> Run(QWidget *parent, const TFileDialogRequest &request) override
    {
        QFileDialog dialog(parent, request.Title, request.Folder);
        dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QStringList filters = NameFiltersFromText(request.Filter);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        // An open dialog picks existing files: Execute adds the extension only to a name
        // that exists with it alone.
        if (request.Save)
            dialog.setDefaultSuffix(request.DefaultExt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

// Not owned: whoever sets a runner keeps it alive until it is replaced or reset to nullptr.
IFileDialogRunner *g_runner = nullptr;

} // namespace

IFileDialogRunner *FileDialogRunner()
{
    static TQtFileDialogRunner qtRunner;
    return g_runner ? g_runner : &qtRunner;
}

void SetFileDialogRunner(IFileDialogRunner *runner)
{
    g_runner = runner;
}

QStringList NameFiltersFromText(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are taken in pairs, so a last description without patterns is dropped: "A|*.a|B" gives
    // one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "Gerber Files (*.gbr;*.gtl)": the patterns in the description are given again
        // after it; Qt's filter lists them with blanks, and "*.*" is every file.
        QString description = parts[i].trimmed();
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)$")));
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // A pattern of blanks passes SkipEmptyParts and is empty only after trimming, as the
        // second one in "*.a; ".
        patterns.removeAll(QString());
        if (description.isEmpty() || patterns.isEmpty())
            continue;
        // "Text|*.aix;*.txt" comes out as "Text (*.aix *.txt)".
        out << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

bool TFileDialog::Execute(QWidget *parent)
{
    TFileDialogRequest request;
    request.Save = m_save;
    request.Title = Title;
    request.Filter = Filter;
    request.DefaultExt = DefaultExt;
    // If the last file's folder no longer exists, Folder stays empty.
    if (!FileName.isEmpty()) {
        const QFileInfo last(FileName);
        if (last.dir().exists())
            request.Folder = last.absolutePath();
    }
    const std::optional<QString> chosen = FileDialogRunner()->Run(parent, request);
    if (!chosen || chosen->isEmpty())
        return false;
    QString name = *chosen;
    // Saving "board" with the extension zrm gives "board.zrm", while "board.v2" already has a
    // suffix and stays as it is.
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
        const QString withExt = name + QLatin1Char('.') + DefaultExt;
        // Opening: a drill file named "DRILL" is that file, not "DRILL.drl".
        if (m_save || (!QFileInfo::exists(name) && QFileInfo::exists(withExt)))
            name = withExt;
    }
    // Reached only with a chosen file, so a cancelled dialog keeps the previous name.
    FileName = name;
    return true;
}

void BindFileDialogSettings(TForm1 &form, TFileDialogs &dialogs)
{
    TSettingsBinding *settings = SettingsBindingOf(form);
    if (!settings)
        return;
    // The callbacks copy the key but hold the dialog by pointer, so the dialogs must live as long
    // as the settings can be loaded or saved.
    const auto bind = [settings](const char *key, TFileDialog *dialog) {
        const QString k = QString::fromLatin1(key);
        settings->Bindings().BindKey(
            k, [k, dialog](const TSettingsValues &v, bool) { dialog->FileName = v.String(k); },
            [k, dialog](TSettingsValues &v) { v.SetString(k, dialog->FileName); });
    };
    bind("Pth_LastOpenFile", &dialogs.OpenDialog1);
    bind("Pth_LastSaveFile", &dialogs.SaveDialog1);
}

} // namespace zrm
