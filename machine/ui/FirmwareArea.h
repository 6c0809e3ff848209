#pragma once
// TFirmwareArea: the firmware update in the main window. It owns the update
// handler (the link's firmware target), shows the transfer in the flash dialog
// TForm2 (the program's Form2, or one of its own when there is none), and binds
// the "Check Update" button of the general settings sheet. The force-update
// button has no action and stays disabled.
#include "FirmwareUpdateHandler.h"
#include "Unit2.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace zrm
{

class TMachineLink;

class TFirmwareArea
{
public:
    explicit TFirmwareArea(TMachineLinkHost *host, TTransferTimeouts timeouts = {});
    ~TFirmwareArea();

    TFirmwareArea(const TFirmwareArea &) = delete;
    TFirmwareArea &operator=(const TFirmwareArea &) = delete;

    std::shared_ptr<TFirmwareUpdateHandler> Handler() const { return m_handler; }

    // Binds the buttons of root once the link exists.
    void Attach(QWidget *root, TMachineLink &link);
    // Prepares the dialog over root: shown and at once hidden.
    void ShowHideFlashDialog(QWidget *root);
    // The dialog in use, over root (made on first use: the program's Form2 when
    // it exists by then, else one of the area's own).
    TForm2 *Dialog(QWidget *root);

    void ButtonCheckUdateClick();

private:
    std::shared_ptr<TFirmwareUpdateHandler> m_handler;
    TForm2DialogView m_view;
    // A dialog of its own becomes a child of the window; it goes with the area or the window.
    QPointer<TForm2> m_own;
    TMachineLink *m_link = nullptr;
    QPointer<QWidget> m_root;
    int m_languageListener = 0; // re-writes the dialog's text after a language switch
};

} // namespace zrm
