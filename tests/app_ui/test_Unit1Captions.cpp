// Every input of the main window says what it is: each page of every tab set is
// shown in turn, in both languages, at the window's default size, and every
// showing edit, spin box, slider, combo box and progress bar must have a caption
// to its left on the same row or directly above it. No visible text may look
// like a control name or a message key, and no caption may be cut off.
#include "AppPaths.h"
#include "Translator.h"
#include "Unit1.h"
#include "Unit1DataSets.h"
#include "Unit1Vision.h"
#include "WorkMode.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

bool isInput(QWidget *w)
{
    if (qobject_cast<QScrollBar *>(w))
        return false;
    if (qobject_cast<QLineEdit *>(w))
        // The edit inside a combo or spin box is that box's.
        return !qobject_cast<QComboBox *>(w->parentWidget()) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget());
    return qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QComboBox *>(w) ||
           qobject_cast<QProgressBar *>(w);
}

QString plain(const QLabel *l)
{
    if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) {
        QTextDocument doc;
        doc.setHtml(l->text());
        return doc.toPlainText().trimmed();
    }
    return l->text().trimmed();
}

// A caption names something: it holds a letter and does not start like a value
// ("100.0 %", "315 Steps", "-5 px").
bool isCaption(const QLabel *l)
{
    const QString t = plain(l);
    if (t.isEmpty() || t.front().isDigit() || t.front() == '-' || t.front() == '+')
        return false;
    return std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
}

// A text that reads like a control's name or a message key, not like words.
bool looksLikeIdentifier(const QWidget *w, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t == w->objectName())
        return true;
    static const QRegularExpression key(QStringLiteral("^[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$"));
    static const QRegularExpression camel(QStringLiteral("^[a-z]*[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*$"));
    return key.match(t).hasMatch() || (t.size() > 8 && camel.match(t).hasMatch());
}

// The part of the window a control belongs to: its tab page or its panel.
QWidget *sectionOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QStackedWidget *>(p->parentWidget()) &&
            qobject_cast<QTabWidget *>(p->parentWidget()->parentWidget()))
            return p;
        if (auto *f = qobject_cast<QFrame *>(p); f && f->frameShape() == QFrame::StyledPanel)
            return p;
        if (p->isWindow())
            return p;
    }
    return w->window();
}

class CaptionWalk {
public:
    explicit CaptionWalk(TForm1 &f) : m_form(f) {}

    // Checks what shows now; each control once per language.
    void check(const QString &where)
    {
        const auto widgets = m_form.findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!w->isVisible() || w->window() != &m_form)
                continue;
            textChecks(w, where);
            if (!isInput(w) || m_seen.count(w))
                continue;
            m_seen.insert(w);
            if (!hasCaption(w, widgets))
                m_faults << QStringLiteral("%1: %2 has no caption").arg(where, w->objectName());
        }
    }

    QStringList faults() const { return m_faults; }

private:
    QRect rectOf(const QWidget *w) const { return QRect(w->mapTo(&m_form, QPoint(0, 0)), w->size()); }

    // The caption is the nearest thing to the control's left on its row, or the
    // nearest thing above it; more controls of its own kind may stand between
    // (a row of address parts, a column under its heading).
    bool hasCaption(QWidget *w, const QList<QWidget *> &widgets) const
    {
        const QRect r = rectOf(w);
        QWidget *section = sectionOf(w);
        QWidget *left = nullptr, *above = nullptr;
        int leftGap = INT_MAX, aboveGap = INT_MAX;
        for (QWidget *o : widgets) {
            if (o == w || !o->isVisible() || !section->isAncestorOf(o) || !isLeaf(o) || sameKind(o, w))
                continue;
            const QRect c = rectOf(o);
            if (c.right() <= r.left() + 2 && c.top() <= r.center().y() && c.bottom() >= r.center().y() &&
                r.left() - c.right() < leftGap) {
                left = o;
                leftGap = r.left() - c.right();
            }
            if (c.bottom() <= r.top() + 2 && c.left() < r.right() && c.right() > r.left() &&
                r.top() - c.bottom() < aboveGap) {
                above = o;
                aboveGap = r.top() - c.bottom();
            }
        }
        // A label that names the control, or the check box that switches it.
        auto caption = [](QWidget *o) {
            if (auto *box = qobject_cast<QCheckBox *>(o))
                return !box->text().trimmed().isEmpty() && !box->text().front().isDigit();
            auto *l = qobject_cast<QLabel *>(o);
            return l && isCaption(l);
        };
        return caption(left) || (!left && caption(above)) || (caption(above) && aboveGap < 30);
    }

    static bool isLeaf(QWidget *o)
    {
        return qobject_cast<QLabel *>(o) || qobject_cast<QAbstractButton *>(o) || isInput(o);
    }
    static bool sameKind(QWidget *o, QWidget *w) { return isInput(o) && o->metaObject() == w->metaObject(); }

    void textChecks(QWidget *w, const QString &where)
    {
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w))
            text = plain(l);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        else if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i) && looksLikeIdentifier(t->widget(i), t->tabText(i)))
                    m_faults << QStringLiteral("%1: tab \"%2\"").arg(where, t->tabText(i));
        const QString key = where.section('/', 0, 0) + w->objectName();
        if (m_textSeen.count(key))
            return;
        m_textSeen.insert(key);
        if (looksLikeIdentifier(w, text))
            m_faults << QStringLiteral("%1: %2 shows \"%3\"").arg(where, w->objectName(), text);
        // Captions and buttons show their whole text on one line.
        auto *l = qobject_cast<QLabel *>(w);
        const bool singleLine = (l && !l->wordWrap() && !l->hasScaledContents() && l->pixmap().isNull() &&
                                 l->textFormat() != Qt::RichText) ||
                                qobject_cast<QAbstractButton *>(w);
        if (singleLine && !text.isEmpty() && !text.contains('\n')) {
            const int need = w->fontMetrics().horizontalAdvance(text);
            const int room = l ? l->contentsRect().width() : w->width() - 8;
            if (need > room + 1 && l && l->frameShape() != QFrame::Panel)
                m_faults << QStringLiteral("%1: %2 cut (\"%3\": %4 of %5 px)")
                                .arg(where, w->objectName(), text)
                                .arg(room)
                                .arg(need);
        }
    }

    TForm1 &m_form;
    std::set<QWidget *> m_seen;
    std::set<QString> m_textSeen;
    QStringList m_faults;
};

// Shows every page of the tab set in turn, and the pages of the tab sets on
// each of them, checking at each step.
void walk(QTabWidget *tabs, CaptionWalk &check, const QString &where)
{
    for (int i = 0; i < tabs->count(); ++i) {
        // Pages that another mode shows (the X drive's) are walked as well.
        const bool hidden = !tabs->isTabVisible(i);
        tabs->setTabVisible(i, true);
        tabs->setCurrentIndex(i);
        QWidget *page = tabs->widget(i);
        QCoreApplication::processEvents();
        const QString here = where + '/' + page->objectName();
        check.check(here);
        for (QTabWidget *inner : page->findChildren<QTabWidget *>())
            if (inner->parentWidget() == page || inner->parentWidget()->parentWidget() == page ||
                sectionOf(inner) == page)
                walk(inner, check, here);
        tabs->setTabVisible(i, !hidden);
    }
}

class MainWindowCaptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 2;
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        zrm::TTranslator::SetActiveLanguage(1);
        form.reset();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowCaptions, EveryInputOnEveryPageHasACaptionInBothLanguages)
{
    TForm1 &f = *form;
    for (int language : {1, 2}) {
        f.ComboBoxLang->setCurrentIndex(language - 1);
        emit f.ComboBoxLang->activated(language - 1);
        // The data-set panel shows with its own inputs.
        for (bool dataSets : {false, true}) {
            f.PanelDS->setVisible(dataSets);
            CaptionWalk check(f);
            const QString where = QStringLiteral("%1%2").arg(language == 1 ? "RU" : "EN", dataSets ? "+DS" : "");
            walk(f.SPTabsMainMenu, check, where);
            for (const QString &fault : check.faults())
                ADD_FAILURE() << fault.toStdString();
        }
        f.PanelDS->setVisible(false);
    }
}

// Waits for a condition, handling events, for up to five seconds.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QTest::qWait(10);
    return done();
}

bool hasCyrillic(const QString &t)
{
    return std::any_of(t.begin(), t.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// The link status is written by code: a switch writes it again at once, in the
// new language, without waiting for the next link event.
TEST_F(MainWindowCaptions, LanguageSwitchRewritesTheLinkStatus)
{
    TForm1 &f = *form;
    auto *status = f.Control<QLabel>(QStringLiteral("spSkinStatusPanel4"));
    ASSERT_TRUE(status);
    ASSERT_TRUE(waitFor([&] { return !status->text().isEmpty(); }));
    const QString russian = status->text();
    ASSERT_TRUE(hasCyrillic(russian)) << russian.toStdString();
    f.ComboBoxLang->setCurrentIndex(1);
    emit f.ComboBoxLang->activated(1);
    EXPECT_FALSE(hasCyrillic(status->text())) << status->text().toStdString();
    EXPECT_FALSE(status->text().isEmpty());
    f.ComboBoxLang->setCurrentIndex(0);
    emit f.ComboBoxLang->activated(0);
    EXPECT_TRUE(hasCyrillic(status->text())) << status->text().toStdString();
}

// Ctrl+D's data-set panel takes its room below the camera: the view keeps at
// least half its height, and has it all again once the panel goes.
TEST_F(MainWindowCaptions, DataSetPanelKeepsHalfTheCameraView)
{
    TForm1 &f = *form;
    QCoreApplication::processEvents();
    zrm::TVisionBinding *vision = zrm::VisionBindingOf(f);
    ASSERT_TRUE(vision && vision->DataSets());
    const int viewBefore = f.IEVCamera->height();
    vision->DataSets()->ToggleMode();
    ASSERT_TRUE(waitFor([&] { return f.PanelDS->isVisible(); }));
    QTest::qWait(50);
    EXPECT_GE(f.IEVCamera->height(), viewBefore / 2) << viewBefore;
    vision->DataSets()->ToggleMode();
    ASSERT_TRUE(waitFor([&] { return !f.PanelDS->isVisible(); }));
    // The view has its room back.
    EXPECT_TRUE(waitFor([&] { return f.IEVCamera->height() >= viewBefore; }))
        << f.IEVCamera->height() << " of " << viewBefore;
}

// A fresh window (no saved camera-panel height): the panes under the camera view
// ask only for their room, the camera view has the rest of the column.
TEST_F(MainWindowCaptions, TheCameraViewHasTheHeightThePanesUnderItLeave)
{
    TForm1 &f = *form;
    QCoreApplication::processEvents();
    auto *lowerPane = f.Control<QScrollArea>(QStringLiteral("ScrollLower"));
    ASSERT_NE(lowerPane, nullptr);
    EXPECT_EQ(lowerPane->height(), lowerPane->minimumHeight()) << f.IEVCamera->height();
}

// The room a smaller camera panel leaves to the panes under it goes below their
// last controls: the jog buttons and the laser controls keep their distance to
// the position line above them.
TEST_F(MainWindowCaptions, ThePanesUnderTheCameraKeepTogetherWhenThePanelShrinks)
{
    TForm1 &f = *form;
    QCoreApplication::processEvents();
    auto *lowerPane = f.Control<QScrollArea>(QStringLiteral("ScrollLower"));
    ASSERT_NE(lowerPane, nullptr);
    auto below = [&](const char *name) {
        auto *line = f.Control<QWidget>(QStringLiteral("LCameraX"));
        auto *w = f.Control<QWidget>(QString::fromLatin1(name));
        return w->mapTo(&f, QPoint()).y() - line->mapTo(&f, QPoint()).y();
    };
    const char *const controls[] = {"ButtonMuveUP", "TBarJampX", "CheckBoxEnableLazer", "CheckBoxExpoLaser"};
    std::map<std::string, int> before;
    for (const char *name : controls)
        before[name] = below(name);
    const int paneBefore = lowerPane->height();
    QList<int> sizes = f.SplitterRight->sizes();
    ASSERT_EQ(sizes.size(), 2);
    sizes[0] -= 150;
    sizes[1] += 150;
    f.SplitterRight->setSizes(sizes);
    QCoreApplication::processEvents();
    ASSERT_GE(lowerPane->height(), paneBefore + 140);
    for (const char *name : controls)
        EXPECT_EQ(below(name), before[name]) << name;
}

TEST_F(MainWindowCaptions, NoCaptionIsLeftUnplaced)
{
    QWidget *parked = form->UnplacedControls;
    ASSERT_TRUE(parked);
    QStringList names;
    for (QWidget *w : parked->findChildren<QWidget *>())
        names << w->objectName();
    EXPECT_TRUE(names.isEmpty()) << names.join(' ').toStdString();
}

} // namespace
