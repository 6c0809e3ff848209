/*
 * Shows a small start-up window that paints the logo, a status line and, while WorkMode is 0, two
 * boxes to pick a mode. CreateSplash opens it; SetSplashStatus changes the text and forces a
 * repaint, since no event loop need be running yet. SelectWorkMode takes the stored mode or waits
 * in a local event loop, which a click on a box or closing the window ends. The status, that loop
 * and the window pointer are shared without a lock, so calls belong on the GUI thread.
 */
#include "NativeSplash.h"

#include "Settings.h"
#include "Translation.h"
#include "WorkMode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace zrm {

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 280;

QString g_statusText = QStringLiteral("Loading application...");
QColor g_statusColor(255, 255, 255);
// Points to the loop on SelectWorkMode's stack while it waits and is null otherwise, so the event
// handlers must test it before calling quit().
QEventLoop *g_choiceLoop = nullptr;

// A font of the given family and character height in pixels.
QFont splashFont(const QString &family, int pixelHeight, bool bold, QFont::StyleHint hint)
{
    QFont f(family);
    f.setStyleHint(hint);
    // A size in pixels does not follow the screen's DPI, so the text keeps its proportion to the
    // fixed layout.
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

// Draws the top-left 50 x 50 pixels of a PNG unscaled; nothing when it does not load.
void DrawSplashIcon(QPainter &p, int x, int y, const QString &fileName)
{
    QImage img;
    if (!img.load(fileName, "PNG"))
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QPoint(x, y), img, QRect(0, 0, 50, 50));
}

void drawTextAt(QPainter &p, int x, int y, const QString &text)
{
    // The text cell's top-left corner at (x, y), as the splash's layout counts.
    p.drawText(QRect(x, y, 4000, 4000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

class SplashWindow : public QWidget {
public:
    SplashWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("ZRMNativeSplash"));
        // A closed splash is only hidden; the object stays, so g_splash remains valid until
        // CloseSplash deletes it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFixedSize(kWidth, kHeight);
        setCursor(Qt::ArrowCursor);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setAutoFillBackground(true);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect g = screen->geometry();
            move(g.x() + (g.width() - kWidth) / 2, g.y() + (g.height() - kHeight) / 2);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setBackgroundMode(Qt::TransparentMode);

        const char *icons[] = {"win.png", "lin.png", "zrm.png"};
        for (int i = 0; i < 3; ++i)
            DrawSplashIcon(p, 10 + 58 * i, 10, QString::fromLatin1(icons[i]));

        const QFont big = splashFont(QStringLiteral("Arial"), 160, true, QFont::SansSerif);
        const QFont small = splashFont(QStringLiteral("Consolas"), 34, true, QFont::Monospace);
        const QFontMetrics mb(big), ms(small);
        const int wBig = mb.horizontalAdvance(QStringLiteral("ZRM"));
        const int hBig = mb.height();
        const int wSmall = ms.horizontalAdvance(QStringLiteral("LASER"));
        const int hSmall = ms.height();
        // The two words are centred as a pair in a width of 586, then moved 20 right: widths of
        // 340 and 100 give (586 - 440) / 2 + 20 = 93.
        const int x = (586 - wBig - wSmall) / 2 + 20;
        int y = (280 - hBig) / 2;
        if (WorkMode == 0)
            y -= 40;
        p.setPen(QColor(0, 0, 255));
        p.setFont(big);
        drawTextAt(p, x, y, QStringLiteral("ZRM"));
        p.setFont(small);
        drawTextAt(p, x + wBig - 46, y + hBig - hSmall - 25, QStringLiteral("LASER"));

        if (WorkMode == 0) {
            p.setFont(splashFont(QStringLiteral("Arial"), 20, true, QFont::SansSerif));
            p.setPen(QColor(170, 170, 170));
            drawTextAt(p, 185, 155, QStringLiteral("Choose operating mode:"));
            // The corner points are inclusive, and the outline is drawn one pixel beyond them at
            // the right and bottom. The left box thus covers x 80 to 230 and y 185 to 235, the
            // bounds SplashChoiceAt tests, so change both together.
            const QRect full(QPoint(80, 185), QPoint(229, 234));
            const QRect lite(QPoint(310, 185), QPoint(459, 234));
            p.setPen(Qt::white);
            p.setBrush(Qt::NoBrush);
            p.drawRect(full);
            p.drawRect(lite);
            p.setPen(QColor(0, 128, 255));
            p.drawText(full, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("FULL"));
            p.setPen(QColor(0, 255, 0));
            p.drawText(lite, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("LITE"));
        }

        const QFont status = splashFont(QStringLiteral("Arial"), 14, false, QFont::SansSerif);
        const QFontMetrics mst(status);
        p.setFont(status);
        p.setPen(g_statusColor);
        drawTextAt(p, 10, 270 - mst.height(), g_statusText);
        const QString version = GetVersionLine();
        drawTextAt(p, 530 - mst.horizontalAdvance(version), 9, version);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || WorkMode != 0)
            return;
        const int mode = SplashChoiceAt(e->position().toPoint().x(), e->position().toPoint().y());
        if (mode == 0)
            return;
        // Set before update(), so that the repaint drops the boxes, and before quit(), so that
        // SelectWorkMode finds the mode when exec() returns.
        WorkMode = mode;
        SaveWorkMode();
        update();
        if (g_choiceLoop)
            g_choiceLoop->quit();
    }

    void closeEvent(QCloseEvent *e) override
    {
        // Closed by the window manager: a running choice ends without a mode.
        e->accept();
        if (g_choiceLoop)
            g_choiceLoop->quit();
    }
};

QPointer<SplashWindow> g_splash;

void repaintNow()
{
    if (!g_splash)
        return;
    // update() only queues a paint, and the first event pass lets a new window get on screen;
    // repaint() then paints at once and the second pass handles what that left pending. User input
    // stays queued meanwhile.
    g_splash->update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    g_splash->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

int SplashChoiceAt(int x, int y)
{
    if (y < 185 || y > 235)
        return 0;
    if (x >= 310 && x <= 460)
        return 1; // right box: LITE
    if (x >= 80 && x <= 230)
        return 2; // left box: FULL
    return 0;
}

QWidget *SplashWidget() { return g_splash.data(); }

void CreateSplash()
{
    if (g_splash)
        return;
    g_splash = new SplashWindow();
    g_splash->show();
    repaintNow();
}

void SetSplashStatus(const QString &text)
{
    g_statusText = text;
    repaintNow();
}

QString SplashStatusText() { return g_statusText; }

bool SplashOpen() { return g_splash && g_splash->isVisible(); }

void ShowSplashError(const QString &text)
{
    // Set before the status, since SetSplashStatus paints with the colour in force.
    g_statusColor = QColor(255, 0, 0);
    SetSplashStatus(text);
    // Painted above; now keep it on screen while the thread waits.
    QThread::msleep(2500);
    CloseSplash();
}

void CloseSplash()
{
    if (!g_splash)
        return;
    SplashWindow *w = g_splash.data();
    // Cleared first, so that code run by hide() or the destructor finds no splash and leaves the
    // dying window alone.
    g_splash.clear();
    w->hide();
    delete w;
}

QString StartupText(const QString &key)
{
    // A local table, read anew on each call, so the text does not depend on the shared
    // TTranslation instance being loaded.
    TTranslationTable table;
    const QString local = TTranslation::OverrideFile();
    if (!QFileInfo(local).isFile() || !table.LoadFromFile(local))
        table.LoadFromBytes(TTranslation::BuiltInBytes());
    // The language box's item: 0 Russian, 1 English.
    const int language =
        LoadSettingsFile(SettingsFileName()).Integer(QStringLiteral("Ui_LangIndex")) == 1 ? 2 : 1;
    return table.Text(QStringLiteral("Strings"), QStringLiteral("TForm1.") + key, language).value_or(key);
}

bool SelectWorkMode()
{
    WorkMode = LoadWorkMode();
    // Only 1 and 2 count as a stored mode; 0 goes on to the choice, and another value ends in
    // false without waiting.
    if (WorkMode == 1 || WorkMode == 2) {
        SetSplashStatus(QStringLiteral("Loading saved configuration..."));
        return true;
    }
    SetSplashStatus(QStringLiteral("Select work mode to continue..."));
    // The repaint above runs pending events, so a click or a close may already
    // have settled the matter before the loop starts.
    if (WorkMode == 0 && g_splash && g_splash->isVisible()) {
        QEventLoop loop;
        g_choiceLoop = &loop;
        loop.exec();
        // Reset before the loop object goes out of scope, or a later close event would call quit()
        // on a dead loop.
        g_choiceLoop = nullptr;
    }
    return WorkMode == 1 || WorkMode == 2;
}

} // namespace zrm
