#include "FirmwareArea.h"

#include "MachineLink.h"
#include "Translation.h"

#include <QAbstractButton>
#include <QWidget>

namespace zrm
{

TFirmwareArea::TFirmwareArea(TMachineLinkHost *host, TTransferTimeouts timeouts)
    : m_handler(std::make_shared<TFirmwareUpdateHandler>(host, timeouts))
{
    m_handler->Transfer().SetDialog(&m_view);
    // The program makes its Form2 after the main window: the dialog is looked
    // for when it is first needed.
    m_view.Resolve = [this] { return Dialog(m_root); };
}

TFirmwareArea::~TFirmwareArea()
{
    if (m_languageListener)
        TTranslation::Instance().RemoveListener(m_languageListener);
    // The handler may outlive the area inside the link's targets.
    m_handler->Transfer().SetDialog(nullptr);
    m_handler->Transfer().SetLink(nullptr);
    if (TForm2 *form = m_view.Form()) {
        form->OnAccept = nullptr;
        form->OnCancel = nullptr;
    }
    delete m_own.data();
}

TForm2 *TFirmwareArea::Dialog(QWidget *root)
{
    if (!root)
        root = m_root;
    TForm2 *form = m_view.Form();
    if (!form) {
        form = Form2;
        if (!form) {
            m_own = new TForm2();
            form = m_own.data();
        }
        m_view.SetForm(form);
        TFirmwareTransfer *transfer = &m_handler->Transfer();
        form->OnAccept = [transfer] { transfer->Accept(); };
        form->OnCancel = [transfer] { transfer->Cancel(); };
    }
    if (root && form->MainWindow() != root)
        form->SetMainWindow(root);
    return form;
}

void TFirmwareArea::ShowHideFlashDialog(QWidget *root)
{
    TForm2 *form = Dialog(root);
    if (form->isVisible())
        return; // an offer that came before the window was shown stays
    form->show();
    form->hide();
}

void TFirmwareArea::Attach(QWidget *root, TMachineLink &link)
{
    m_link = &link;
    m_root = root;
    m_handler->Transfer().SetLink(&link);
    // The dialog's text is written by code: it follows a language switch at once.
    if (!m_languageListener)
        m_languageListener = TTranslation::Instance().AddListener([this] { m_handler->Transfer().Retranslate(); });
    if (auto *check = root->findChild<QAbstractButton *>(QStringLiteral("ButtonCheckUdate")))
        QObject::connect(check, &QAbstractButton::clicked, check, [this] { ButtonCheckUdateClick(); });
    if (auto *force = root->findChild<QAbstractButton *>(QStringLiteral("ButtonForceFirmwareUpdate")))
        force->setEnabled(false);
}

void TFirmwareArea::ButtonCheckUdateClick()
{
    if (m_link)
        m_handler->CheckUpdate(*m_link);
}

} // namespace zrm
