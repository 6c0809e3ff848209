#pragma once
// The skin of every window: loads skin files, puts them on the application
// (Fusion style, the skin's palette and style sheet; window frames stay the
// desktop's own), keeps the current skin path that the settings store, and
// builds the About page in the skin's colours.
#include "Skin.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace zrm {

class TSkinManager : public QObject
{
    Q_OBJECT
public:
    // The one manager of the application (created on first use; needs a QApplication).
    static TSkinManager &Instance();

    // The skin folder of the program folder, with a trailing '/'.
    static QString SkinFolder();

    // The settings load: the current skin path := stored; then the skin from that
    // path, else "default.sk" of the program folder, else the built-in look.
    SkinSource LoadFromSetting(const QString &stored);
    // Loads a skin file chosen by the operator; on success the current skin path
    // becomes "skin/<name>" for a file of the skin folder, else its absolute path.
    SkinLoadResult LoadChosenFile(const QString &fileName);
    // Puts the skin on the application and tells every listener.
    void Apply(const TSkinData &skin);

    enum class Choice { Cancelled, Loaded, Failed };
    // The "Change Skin" button: a file dialog on the skin folder with the current
    // skin selected; the chosen file is loaded. A failure is shown to the operator
    // and leaves the skin as it was.
    Choice ChooseSkin(QWidget *parent);

    const TSkinData &Current() const { return m_skin; }
    // A skin file is in use (not the built-in look).
    bool IsSkinLoaded() const { return !m_skin.builtIn; }
    // Night chart colours: with no skin file, or a button face darker than luma 115.
    bool IsNightTheme() const { return !IsSkinLoaded() || IsNightColour(m_skin.buttonFace); }
    QColor ButtonFace() const { return m_skin.buttonFace; }
    QColor ButtonText() const { return m_skin.buttonText; }
    QColor ButtonHighlight() const { return m_skin.buttonHighlight; }

    // The About text in the language (1 Russian, otherwise English) and the skin's
    // colours, on the skin's button face; its links are opened by the desktop.
    void ApplySkinToHTML(QLabel *label, int language);

    // For tests: the dialog that picks a file (start folder, file to preselect;
    // returns the chosen file or empty), and where failures are shown.
    using FilePicker = std::function<QString(QWidget *parent, const QString &folder, const QString &current)>;
    using ErrorSink = std::function<void(QWidget *parent, const QString &message)>;
    void SetFilePicker(FilePicker picker);
    void SetErrorSink(ErrorSink sink);

signals:
    // A skin was put on the application: colours that windows took from it are stale.
    void SkinChanged();

private slots:
    void openLink(const QString &link);

private:
    TSkinManager();

    TSkinData m_skin;
    bool m_fusion = false;
    FilePicker m_picker;
    ErrorSink m_errorSink;
};

} // namespace zrm
