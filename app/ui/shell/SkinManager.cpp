/*
 * Loads skins and puts them on the whole application through one shared manager. Both ways in, the
 * stored path and the operator's choice, end in Apply, which keeps the skin, sets style, palette
 * and style sheet, and then emits SkinChanged. They differ on failure: the stored path falls back
 * to another look, while a bad choice leaves the skin in use. The file dialog and the error box
 * are replaceable functions, so ChooseSkin can run without showing either.
 */
#include "SkinManager.h"

#include "AboutText.h"
#include "AppPaths.h"
#include "Translation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

namespace zrm {

namespace {

QString text(const char *key)
{
    return GetTextOrDefault(QStringLiteral("TForm1"), QString::fromLatin1(key));
}

QString pickWithDialog(QWidget *parent, const QString &folder, const QString &current)
{
    QFileDialog dialog(parent, text("Select_file"), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({text("Skin_files") + QStringLiteral(" (*.sk)")});
    dialog.setDefaultSuffix(QStringLiteral("sk"));
    // Preselected only from the skin folder: a file elsewhere would move the dialog away from it.
    const QFileInfo info(current);
    // Canonical paths resolve symbolic links and "..", so two spellings of the same folder still
    // match.
    if (!current.isEmpty() && info.exists() &&
        QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath())
        dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void showError(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QStringLiteral("ZRM"), message);
}

} // namespace

TSkinManager &TSkinManager::Instance()
{
    // Created with new and not deleted, so this QObject is not destroyed during static teardown,
    // after the QApplication has gone.
    static TSkinManager *manager = new TSkinManager; // lives as long as the application
    return *manager;
}

TSkinManager::TSkinManager() : m_skin(BuiltInSkin()), m_picker(pickWithDialog), m_errorSink(showError) {}

QString TSkinManager::SkinFolder()
{
    return ProgramFolder() + QLatin1String(kSkinFolder) + '/';
}

void TSkinManager::SetFilePicker(FilePicker picker)
{
    // An empty function restores the standard dialog, so m_picker stays callable.
    m_picker = picker ? std::move(picker) : FilePicker(pickWithDialog);
}

void TSkinManager::SetErrorSink(ErrorSink sink)
{
    m_errorSink = sink ? std::move(sink) : ErrorSink(showError);
}

void TSkinManager::Apply(const TSkinData &skin)
{
    // Stored before the signal, because slots run by SkinChanged may read the colours from m_skin.
    m_skin = skin;
    if (!m_fusion) {
        // The style sheet of a skin sits on top of the style: it is set only once.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_fusion = true;
    }
    // The built-in look is the style's own palette.
    QApplication::setPalette(skin.builtIn ? QApplication::style()->standardPalette() : skin.palette);
    qApp->setStyleSheet(skin.styleSheet);
    emit SkinChanged();
}

SkinSource TSkinManager::LoadFromSetting(const QString &stored)
{
    // Recorded before the load and whatever its outcome, so falling back to another look does not
    // by itself replace the stored path.
    SetCurrentSkinFile(stored);
    TSkinData skin;
    const SkinSource source = LoadSkinWithFallback(stored, ProgramFolder(), &skin);
    Apply(skin);
    return source;
}

SkinLoadResult TSkinManager::LoadChosenFile(const QString &fileName)
{
    TSkinData skin;
    const SkinLoadResult result = LoadSkinFile(fileName, &skin);
    if (!result.ok())
        return result;
    // Reached only after a successful load; on failure neither the current skin path nor m_skin
    // has changed.
    SetCurrentSkinFile(StoredSkinPath(fileName, ProgramFolder()));
    Apply(skin);
    return result;
}

TSkinManager::Choice TSkinManager::ChooseSkin(QWidget *parent)
{
    // With the built-in look in use, the stored path is offered for preselection instead of
    // m_skin's file name.
    const QString current =
        m_skin.builtIn ? ResolveSkinPath(CurrentSkinFile(), ProgramFolder()) : m_skin.fileName;
    const QString chosen = m_picker(parent, SkinFolder(), current);
    if (chosen.isEmpty())
        return Choice::Cancelled;
    if (!LoadChosenFile(chosen).ok()) {
        m_errorSink(parent, text("Skin_load_error") + QDir::toNativeSeparators(chosen));
        return Choice::Failed;
    }
    return Choice::Loaded;
}

void TSkinManager::ApplySkinToHTML(QLabel *label, int language)
{
    if (!label)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::Window, m_skin.buttonFace);
    label->setPalette(p);
    label->setAutoFillBackground(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMargin(8);
    label->setText(BuildAboutText(language, m_skin.buttonText, m_skin.buttonHighlight, ProgramFolder()));
    // This method may run many times on one label; the unique connection keeps one click from
    // opening a link twice. It works with a member function, not with a lambda.
    connect(label, &QLabel::linkActivated, this, &TSkinManager::openLink, Qt::UniqueConnection);
}

void TSkinManager::openLink(const QString &link)
{
    // The desktop decides how to open it; a failure there is its own to report.
    QDesktopServices::openUrl(QUrl(link));
}

} // namespace zrm
