#include "FileDialogs.h"

#include "Unit1Settings.h"

#include <QFileDialog>
#include <QFileInfo>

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
        dialog.setDefaultSuffix(request.DefaultExt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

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
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "Data Files (*.aix)" names its patterns already.
        out << (description.endsWith(QLatin1Char(')')) ? description
                                                       : description + QStringLiteral(" (") + patterns + ')');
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
    if (!FileName.isEmpty()) {
        const QFileInfo last(FileName);
        if (last.dir().exists())
            request.Folder = last.absolutePath();
    }
    const std::optional<QString> chosen = FileDialogRunner()->Run(parent, request);
    if (!chosen || chosen->isEmpty())
        return false;
    QString name = *chosen;
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + DefaultExt;
    FileName = name;
    return true;
}

void BindFileDialogSettings(TForm1 &form, TFileDialogs &dialogs)
{
    TSettingsBinding *settings = SettingsBindingOf(form);
    if (!settings)
        return;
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
