/*
 * Both X resolution edits feed one handler, which rereads the two texts together on each change.
 * It either publishes a complete result, the three labels and then the shared StepsPerMmX, or
 * changes nothing.
 */
#include "DotDensityEdits.h"

#include "AxisScales.h"
#include "DotDensity.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace zrm
{

TDotDensityEdits::TDotDensityEdits(QWidget *root, QObject *parent) : QObject(parent), m_root(root) {}

void TDotDensityEdits::Bind()
{
    // A second pass would connect the edits again and run the handler twice per change.
    if (m_bound || !m_root)
        return;
    m_bound = true;
    // textChanged also fires when code sets the text, so loading the settings fills the labels
    // without an extra call.
    for (const char *name : {"EditDPI_X", "EditDPI_MKM_X"})
        if (QLineEdit *edit = m_root->findChild<QLineEdit *>(QString::fromLatin1(name)))
            connect(edit, &QLineEdit::textChanged, this, [this] { EditDPIChange(); });
    // Until the edits hold a density the labels show nothing.
    for (const char *name : {"LabelDPmkm_X", "LabelmmD_X", "LabelDPI_X"})
        if (QLabel *label = m_root->findChild<QLabel *>(QString::fromLatin1(name)))
            label->clear();
}

void TDotDensityEdits::EditDPIChange()
{
    if (!m_root)
        return;
    // A missing edit is read as empty text, which holds no density.
    const QLineEdit *n = m_root->findChild<QLineEdit *>(QStringLiteral("EditDPI_X"));
    const QLineEdit *l = m_root->findChild<QLineEdit *>(QStringLiteral("EditDPI_MKM_X"));
    const std::optional<TDotDensity> d =
        DotDensityFromEdits(n ? n->text() : QString(), l ? l->text() : QString());
    if (!d)
        return;
    const std::pair<const char *, QString> labels[] = {
        {"LabelDPmkm_X", UmPerDotText(*d)}, {"LabelmmD_X", StepsPerMmText(*d)}, {"LabelDPI_X", DpiText(*d)}};
    for (const auto &[name, text] : labels)
        if (QLabel *label = m_root->findChild<QLabel *>(QString::fromLatin1(name)))
            label->setText(text);
    StepsPerMmX = d->StepsPerMm;
}

} // namespace zrm
