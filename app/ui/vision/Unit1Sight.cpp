// The camera sight: picture, drawn layer, controls and settings_sight.ini.
#include "Unit1Sight.h"

#include "IniFile.h"
#include "LayeredView.h"
#include "Unit1.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "Unit1DataSets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace zrm
{

namespace
{

// Calls fn on leaving the scope by whatever path, an early return or an exception included. It is
// built in place with braces, which makes one object; a copy would run fn a second time.
template <class F> struct TFinally {
    F fn;
    ~TFinally() { fn(); }
};
template <class F> TFinally(F) -> TFinally<F>;

// Item data of a colour box: the 0x00BBGGRR value; the custom entry is marked.
constexpr int kCustomRole = Qt::UserRole + 1;

struct TSlider {
    const char *name;
    const char *label;   // value label
    const char *caption; // caption label
    TSightRange range;
    bool px; // the value label shows " px"
};
// The order is a contract with setLabels, whose values array is matched to these rows by position.
// A row added, removed or moved here needs the same change there, or a label shows another
// slider's value.
const TSlider kSliders[] = {
    {"TBVideoSghtThickness", "LbVideoSghtThickness", "LbSightCapThickness", kSightThicknessRange, true},
    {"TBVideoSghtDistance", "LbVideoSghtDistance", "LbSightCapDistance", kSightDistanceRange, true},
    {"TBVideoSghtFirstRad", "LbVideoSghtFirstRad", "LbSightCapFirstRad", kSightFirstRadRange, true},
    {"TBVideoSghtCount", "LbVideoSghtCount", "LbSightCapCount", kSightCountRange, false},
    {"TBVideoCrssThickOut", "LbVideoCrssThickOut", "LbSightCapThickOut", kCrossThicknessRange, true},
    {"TBVideoCrssThickIn", "LbVideoCrssThickIn", "LbSightCapThickIn", kCrossThicknessRange, true},
    {"TBVideoSghtOpacity", "LbVideoSghtOpacity", "LbSightCapOpacity", kSightOpacityRange, false},
};
const char *const kColorCombos[] = {"CBVideoSghtColor", "CBVideoCrssColorOut", "CBVideoCrssColorIn"};

// A form without the slider gives 0, so the callers need no check of their own.
int sliderValue(TForm1 &form, const char *name)
{
    const auto *s = form.Control<QSlider>(QString::fromLatin1(name));
    return s ? s->value() : 0;
}

// After Setup a changed value runs TBVideoSghtChange at once, which redraws and saves; a missing
// slider is skipped.
void setSlider(TForm1 &form, const char *name, int value)
{
    if (auto *s = form.Control<QSlider>(QString::fromLatin1(name)))
        s->setValue(value); // clamped by its range; valueChanged on a change
}

// Returns 0 for a missing box or no selection, which cannot be told apart from black, 0x00000000.
std::uint32_t comboColor(TForm1 &form, const char *name)
{
    const auto *c = form.Control<QComboBox>(QString::fromLatin1(name));
    return c && c->currentIndex() >= 0 ? c->currentData().toUInt() : 0;
}

QIcon swatch(std::uint32_t bgr)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(ColorFromBGR(bgr));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    // A one-pixel pen covers the end coordinates too, so 15 and 11 are the last column and row of
    // the 16 by 12 pixmap. 16 and 12 would put the right and bottom edges outside it.
    p.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

// The hex code is in the usual red-green-blue order although the stored value is not: 0x000080FF
// has red FF, green 80 and blue 00, and reads #FF8000.
QString customText(TForm1 &form, std::uint32_t bgr)
{
    return form.GetTextOrDefault(QStringLiteral("Color_Custom")) + QStringLiteral(" ") +
           ColorFromBGR(bgr).name().toUpper();
}

// Selects the colour; one outside the list becomes the custom entry at the end.
void setComboColor(TForm1 &form, const char *name, std::uint32_t bgr)
{
    auto *c = form.Control<QComboBox>(QString::fromLatin1(name));
    if (!c)
        return;
    // The fixed colours take the indexes 0 to n - 1, as fillColorCombo put them, and the custom
    // entry comes at index n. The search stops before n, so a custom entry is not taken for a
    // fixed one.
    const int n = SightColorList().size();
    for (int i = 0; i < n && i < c->count(); ++i)
        if (c->itemData(i).toUInt() == bgr) {
            c->setCurrentIndex(i);
            return;
        }
    // The custom entry is appended once and reused afterwards, so a second unknown colour replaces
    // the first instead of making the list longer.
    if (c->count() <= n)
        c->addItem(QString());
    const int custom = c->count() - 1;
    c->setItemText(custom, customText(form, bgr));
    c->setItemIcon(custom, swatch(bgr));
    // The data must be in place before the index changes or the signal is emitted: the handler
    // reads the colour back through comboColor and would otherwise draw and save the old one.
    c->setItemData(custom, QVariant::fromValue(uint(bgr)));
    c->setItemData(custom, true, kCustomRole);
    if (c->currentIndex() == custom) {
        // Same index, new colour: the change handler runs as for any other change.
        emit c->currentIndexChanged(custom);
    } else {
        c->setCurrentIndex(custom);
    }
}

} // namespace

// ---- The vision binding's side ----

TSightBinding &TVisionBinding::Sight()
{
    // Made on first use, so the forwarding methods below can come in any order. The sight keeps
    // working with this binding's state, such as VideoRunning and the detections.
    if (!m_sight)
        m_sight = std::make_shared<TSightBinding>(*this);
    return *m_sight;
}

void TVisionBinding::LoadSightSettings(TForm1 &form)
{
    Sight().LoadSightSettings(form);
}

void TVisionBinding::LoadCameraSight(TForm1 &form, const QString &sightPath)
{
    Sight().LoadCameraSight(form, sightPath);
}

// Draws nothing until LoadSightSettings has run for this form, because canDraw compares the form
// with the one Setup recorded.
void TVisionBinding::RefreshDynamicSight(TForm1 &form)
{
    Sight().RefreshDynamicSight(form);
}

void TVisionBinding::DrawSightCircles(TForm1 &form)
{
    Sight().DrawSightCircles(form);
}

// ---- Set-up ----

void TSightBinding::fillColorCombo(TForm1 &form, QComboBox *combo)
{
    // Emptying and filling the list moves the current index several times, and none of these steps
    // may reach a change handler as if the user had picked a colour.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TSightColor &c : SightColorList()) {
        combo->addItem(swatch(c.Value), form.GetTextOrDefault(QString::fromLatin1(c.Key)),
                       QVariant::fromValue(uint(c.Value)));
    }
    combo->setCurrentIndex(0);
}

void TSightBinding::Setup(TForm1 &form)
{
    // A second pass over the same form would connect the signals again, and each change would then
    // be drawn and saved twice.
    if (m_form == &form)
        return;
    m_form = &form;
    // The lambdas below hold this pointer by value. The form is also the context object of the
    // connections, so they end with it and the pointer is not used afterwards; the binding itself
    // has to live as long as they do.
    TForm1 *f = &form;

    // Ranges before any value is set.
    for (const TSlider &s : kSliders)
        if (auto *slider = form.Control<QSlider>(QString::fromLatin1(s.name))) {
            // setRange may move the value into the new range, and that must not count as a change
            // by the user.
            const QSignalBlocker block(slider);
            slider->setRange(s.range.Min, s.range.Max);
            // A tenth of the range, but at least 1: a range of 1 to 8 gives 7 / 10 = 0, which is
            // raised to 1 so that the page keys still move the slider.
            slider->setPageStep(std::max(1, (s.range.Max - s.range.Min) / 10));
            QObject::connect(slider, &QSlider::valueChanged, &form, [this, f] { TBVideoSghtChange(*f); });
        }
    for (const char *name : kColorCombos)
        if (auto *combo = form.Control<QComboBox>(QString::fromLatin1(name))) {
            fillColorCombo(form, combo);
            QObject::connect(combo, &QComboBox::currentIndexChanged, &form,
                             [this, f] { TBVideoSghtChange(*f); });
        }
    if (auto *box = form.Control<QCheckBox>("CBShowSight"))
        QObject::connect(box, &QCheckBox::clicked, &form, [this, f] { TBVideoSghtChange(*f); });
    // textChanged also comes when the program sets the text, so a path stored by
    // BCameraSight1Click takes the same way as a typed one.
    if (auto *edit = form.Control<QLineEdit>("ECameraSight1"))
        QObject::connect(edit, &QLineEdit::textChanged, &form, [this, f] { ECameraSight1Change(*f); });
    if (auto *button = form.Control<QPushButton>("BCameraSight1")) {
        button->setText(QStringLiteral("..."));
        QObject::connect(button, &QPushButton::clicked, &form, [this, f] { BCameraSight1Click(*f); });
    }
    // The tab handlers uncheck it through SetCheckedRunClick: clicked comes then too.
    if (form.CBUseCustomSight2)
        QObject::connect(form.CBUseCustomSight2, &QCheckBox::clicked, &form,
                         [this, f] { CBUseCustomSight2Click(*f); });

    // The sight picture's path and the browse dialog's last file live in setting.ini.
    if (TSettingsBinding *settings = SettingsBindingOf(form)) {
        settings->BindControl("Cam_SightImagePath");
        settings->Bindings().BindKey(
            "Pth_LastSightFile",
            [this](const TSettingsValues &v, bool) {
                OpenDialogCameraSight.FileName = v.String("Pth_LastSightFile");
            },
            [this](TSettingsValues &v) { v.SetString("Pth_LastSightFile", OpenDialogCameraSight.FileName); });
    }

    // The sight controls in a grid of their own at the top of the page: caption,
    // slider and value; the circles on the left, the crosshairs and the opacity
    // on the right.
    QWidget *page = form.Control<QWidget>("spSkinTabSheet8");
    // insertLayout below exists only in a box layout. With another layout, or no page, the
    // controls stay where they are; their signals are already connected by then.
    auto *pageLayout = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
    if (!pageLayout)
        return;
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 4);
    // Moves a control from its old layout into the new grid. A name the form lacks leaves its cell
    // empty.
    auto place = [&](const char *name, int row, int column, int span = 1) {
        if (auto *w = form.Control<QWidget>(QString::fromLatin1(name))) {
            // The control may sit in a grid nested inside its parent's layout, so each of those is
            // asked to let go of it. The new grid is not among them, since it joins the page only
            // at the end.
            if (auto *parentLayout = w->parentWidget() ? w->parentWidget()->layout() : nullptr)
                for (auto *l : parentLayout->findChildren<QGridLayout *>())
                    l->removeWidget(w);
            pageLayout->removeWidget(w);
            grid->addWidget(w, row, column, 1, span);
        }
    };
    place("LbSightCapPicture", 0, 0);
    place("ECameraSight1", 0, 1, 4);
    place("BCameraSight1", 0, 5);
    place("CBUseCustomSight2", 1, 0, 3);
    const struct {
        const char *caption, *control, *label;
        int row, column;
    } cells[] = {
        {"LbSightCapThickness", "TBVideoSghtThickness", "LbVideoSghtThickness", 2, 0},
        {"LbSightCapDistance", "TBVideoSghtDistance", "LbVideoSghtDistance", 3, 0},
        {"LbSightCapFirstRad", "TBVideoSghtFirstRad", "LbVideoSghtFirstRad", 4, 0},
        {"LbSightCapCount", "TBVideoSghtCount", "LbVideoSghtCount", 5, 0},
        {"LbSightCapColor", "CBVideoSghtColor", nullptr, 6, 0},
        {"LbSightCapThickOut", "TBVideoCrssThickOut", "LbVideoCrssThickOut", 2, 3},
        {"LbSightCapColorOut", "CBVideoCrssColorOut", nullptr, 3, 3},
        {"LbSightCapThickIn", "TBVideoCrssThickIn", "LbVideoCrssThickIn", 4, 3},
        {"LbSightCapColorIn", "CBVideoCrssColorIn", nullptr, 5, 3},
        {"LbSightCapOpacity", "TBVideoSghtOpacity", "LbVideoSghtOpacity", 6, 3},
    };
    // A row without a value label gives that column to its control: the circle colour in row 6 has
    // its caption in column 0 and its box across columns 1 and 2. The right half does the same
    // from column 3.
    for (const auto &c : cells) {
        place(c.caption, c.row, c.column);
        place(c.control, c.row, c.column + 1, c.label ? 1 : 2);
        if (c.label) {
            place(c.label, c.row, c.column + 2);
            // Room for three digits and the unit is reserved, so the slider does not change its
            // width when the value goes from 9 px to 100 px.
            if (auto *l = form.Control<QLabel>(QString::fromLatin1(c.label)))
                l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("000 px")));
        }
    }
    // Columns 1 and 4 hold the sliders and colour boxes and take the spare width; captions and
    // values keep their own size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    pageLayout->insertLayout(0, grid);
}

// ---- settings_sight.ini ----

TSightSettings TSightBinding::ControlSettings(TForm1 &form) const
{
    // The controls are the source of the values for drawing, labels and saving alike. What comes
    // out is therefore already clamped by the slider ranges.
    TSightSettings s;
    const auto *show = form.Control<QCheckBox>("CBShowSight");
    s.ShowSight = show && show->isChecked();
    s.Opacity = sliderValue(form, "TBVideoSghtOpacity");
    s.ThickOut = sliderValue(form, "TBVideoCrssThickOut");
    s.ThickIn = sliderValue(form, "TBVideoCrssThickIn");
    s.ColorOut = comboColor(form, "CBVideoCrssColorOut");
    s.ColorIn = comboColor(form, "CBVideoCrssColorIn");
    s.Thickness = sliderValue(form, "TBVideoSghtThickness");
    s.Distance = sliderValue(form, "TBVideoSghtDistance");
    s.FirstRad = sliderValue(form, "TBVideoSghtFirstRad");
    s.Count = sliderValue(form, "TBVideoSghtCount");
    s.Color = comboColor(form, "CBVideoSghtColor");
    return s;
}

// Each control that changes here runs TBVideoSghtChange. The caller must have set
// SightSettingsLoading, or the file would be written midway with some new values and some old
// ones.
void TSightBinding::applyToControls(TForm1 &form, const TSightSettings &s)
{
    if (auto *show = form.Control<QCheckBox>("CBShowSight"))
        TForm1::SetCheckedRunClick(show, s.ShowSight);
    setSlider(form, "TBVideoSghtOpacity", s.Opacity);
    setSlider(form, "TBVideoCrssThickOut", s.ThickOut);
    setSlider(form, "TBVideoCrssThickIn", s.ThickIn);
    setComboColor(form, "CBVideoCrssColorOut", s.ColorOut);
    setComboColor(form, "CBVideoCrssColorIn", s.ColorIn);
    setSlider(form, "TBVideoSghtThickness", s.Thickness);
    setSlider(form, "TBVideoSghtDistance", s.Distance);
    setSlider(form, "TBVideoSghtFirstRad", s.FirstRad);
    setSlider(form, "TBVideoSghtCount", s.Count);
    setComboColor(form, "CBVideoSghtColor", s.Color);
}

void TSightBinding::LoadSightSettings(TForm1 &form)
{
    // The ranges and colour lists must exist before values are applied: a slider would clamp to
    // its former range, and a colour box would have no fixed entries to find.
    Setup(form);
    SightSettingsLoading = true;
    {
        // Cleared on an exception as well; a flag left set would stop SaveSightSettings from
        // writing for the rest of the run.
        TFinally done{[this] { SightSettingsLoading = false; }};
        const IniFile ini(SightSettingsFileName());
        applyToControls(form, ReadSightSettings(ini));
        // The file holds every key afterwards, with the values in effect.
        IniFile out(SightSettingsFileName());
        // Written from the controls and not from what was read, so a number beyond a slider's
        // maximum is stored as that maximum.
        WriteSightSettings(out, ControlSettings(form));
        QDir().mkpath(QFileInfo(SightSettingsFileName()).absolutePath());
        out.Save();
        // A slider that already had the loaded value emits nothing, so the labels cannot rely on
        // the change handler alone.
        setLabels(form, ControlSettings(form));
    }
    // The handlers run while loading draw the circles even when CBUseCustomSight2 is checked; this
    // last call puts the layer that belongs to the box's state.
    RefreshDynamicSight(form);
}

void TSightBinding::SaveSightSettings(TForm1 &form)
{
    // While settings are loading, the controls hold a mixture of old and new values that must not
    // reach the file.
    if (SightSettingsLoading)
        return;
    QDir().mkpath(QFileInfo(SightSettingsFileName()).absolutePath());
    IniFile ini(SightSettingsFileName());
    WriteSightSettings(ini, ControlSettings(form));
    ini.Save();
}

void TSightBinding::setLabels(TForm1 &form, const TSightSettings &s)
{
    // Same order as the rows of kSliders, and as many values as rows; the loop below advances both
    // together.
    const int values[] = {s.Thickness, s.Distance, s.FirstRad, s.Count, s.ThickOut, s.ThickIn, s.Opacity};
    int i = 0;
    for (const TSlider &slider : kSliders) {
        const int v = values[i++];
        auto *label = form.Control<QLabel>(QString::fromLatin1(slider.label));
        if (!label)
            continue;
        // The opacity slider is recognised by its bounds. Another slider given the same minimum
        // and maximum would be shown as a percentage too.
        if (slider.range.Max == kSightOpacityRange.Max && slider.range.Min == kSightOpacityRange.Min)
            label->setText(QString::number(OpacityPercent(v)) + QLatin1Char('%'));
        else
            label->setText(QString::number(v) + (slider.px ? QStringLiteral(" px") : QString()));
    }
}

// One handler for the sliders, the colour boxes and CBShowSight: it does not ask which one
// changed, since both calls read the controls afresh.
void TSightBinding::TBVideoSghtChange(TForm1 &form)
{
    DrawSightCircles(form);
    SaveSightSettings(form);
}

void TSightBinding::LanguageChanged(TForm1 &form)
{
    // Changing an item's text leaves the index alone, so no change handler runs and nothing is
    // saved.
    for (const char *name : kColorCombos) {
        auto *combo = form.Control<QComboBox>(QString::fromLatin1(name));
        if (!combo)
            continue;
        const QList<TSightColor> &list = SightColorList();
        for (int i = 0; i < combo->count(); ++i) {
            // The custom entry has no key in the colour list; its text is rebuilt from the colour
            // kept in its data.
            if (combo->itemData(i, kCustomRole).toBool())
                combo->setItemText(i, customText(form, combo->itemData(i).toUInt()));
            else if (i < list.size())
                combo->setItemText(i, form.GetTextOrDefault(QString::fromLatin1(list[i].Key)));
        }
    }
    // The training crosses' captions, in the new language.
    if (m_trainDrawn && form.CBUseCustomSight2 && form.CBUseCustomSight2->isChecked() &&
        !m_vision.DataSetMarking())
        DrawTrainLayer(form);
}

// ---- Sight picture ----

QString TSightBinding::GetCurrentSightPath(TForm1 &form) const
{
    const auto *edit = form.Control<QLineEdit>("ECameraSight1");
    return edit ? edit->text() : QString();
}

void TSightBinding::LoadCameraSight(TForm1 &form, const QString &sightPath)
{
    // Layer 0 gives the frame size, layer 1 takes the sight picture and layer 2 the drawn sight,
    // so at least two layers are needed here.
    TLayeredView *view = form.IEVCamera;
    if (!view || view->LayersCount() <= 1)
        return;
    TLayerModel &layers = view->Layers();
    const QString file = ResolveSightPath(sightPath, form.ProgramFolder);
    // 1. No file: layer 1 empty. A file that cannot be decoded counts as none.
    const QImage picture = file.isEmpty() ? QImage() : ReadSightPicture(file);
    // The remembered path is cleared even if sightPath is not empty, so a file that could not be
    // read does not count as loaded.
    if (picture.isNull()) {
        layers.SetCurrent(1);
        layers.SetImage(1, QImage());
        form.FLastSightPath.clear();
        RefreshDynamicSight(form);
        return;
    }
    // 2.
    const int current = layers.Current();
    // Before the first frame layer 0 has no size and the view's own size stands in. With neither,
    // layer 1 and the remembered path stay as they were.
    QSize size = layers.Layer(0).Image.size();
    if (size.width() <= 0 || size.height() <= 0)
        size = view->size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // 3.
    {
        // The picture is set with layer 1 current; the layer that was current before comes back at
        // the end of this block, ahead of the redraw.
        TFinally restore{[&] { layers.SetCurrent(current); }};
        layers.SetCurrent(1);
        layers.SetImage(1, PrepareSightPicture(picture, size));
        layers.SetPos(1, 0, 0);
        // 4.
        form.FLastSightPath = sightPath;
        view->Update();
    }
    RefreshDynamicSight(form);
}

void TSightBinding::BCameraSight1Click(TForm1 &form)
{
    OpenDialogCameraSight.Title = form.GetTextOrDefault(QStringLiteral("Sight_Open_file"));
    OpenDialogCameraSight.Filter = form.GetTextOrDefault(QStringLiteral("Sight_Image_filter"));
    OpenDialogCameraSight.DefaultExt = QString();
    if (!OpenDialogCameraSight.Execute(&form))
        return;
    const QString chosen = QFileInfo(OpenDialogCameraSight.FileName).absoluteFilePath();
    const QDir program(form.ProgramFolder);
    // Relative to the program folder when the file lies under it, else the full path.
    QString stored = program.relativeFilePath(chosen);
    // With the program in /opt/app, /opt/app/sights/a.png is stored as sights/a.png, while
    // /home/a.png gives ../../home/a.png and is stored in full. The second test catches a file on
    // another Windows drive, for which relativeFilePath returns an absolute path.
    if (stored.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(stored))
        stored = chosen;
    // The new text starts the loading through ECameraSight1Change. Choosing the file already shown
    // leaves the text as it is and loads nothing.
    if (auto *edit = form.Control<QLineEdit>("ECameraSight1"))
        edit->setText(stored);
}

void TSightBinding::ECameraSight1Change(TForm1 &form)
{
    form.FSightNeedsReload = true;
    form.FLastSightPath.clear();
    // With the video running the picture is not loaded here; the flag set above and the cleared
    // path record that the one in layer 1 is out of date.
    if (!m_vision.State().VideoRunning)
        LoadCameraSight(form, GetCurrentSightPath(form));
}

void TSightBinding::CBUseCustomSight2Click(TForm1 &form)
{
    form.FSightNeedsReload = true;
    form.FLastSightPath.clear();
    if (form.TimerHoleAI) {
        // The detection timer runs only with the neural search checked and the second sight off.
        // Checking the second sight stops it, and unchecking starts it again if chkCVUseNeural is
        // still checked.
        const bool sight2 = form.CBUseCustomSight2 && form.CBUseCustomSight2->isChecked();
        const bool neural = form.chkCVUseNeural && form.chkCVUseNeural->isChecked();
        if (sight2 || !neural)
            form.TimerHoleAI->stop();
        else
            form.TimerHoleAI->start();
    }
    if (!m_vision.State().VideoRunning)
        LoadCameraSight(form, GetCurrentSightPath(form));
}

// ---- Drawn layer ----

bool TSightBinding::canDraw(TForm1 &form) const
{
    // It is the check box that counts here, not State().VideoRunning. More than two layers are
    // needed because the drawing goes to layer 2.
    const auto *video = form.Control<QCheckBox>("CBVideoStartStop");
    return m_form == &form && form.IEVCamera && form.IEVCamera->LayersCount() > 2 && video &&
           video->isChecked();
}

// The crosses and the circles share layer 2, so one replaces the other; code that does not know
// which is due calls this.
void TSightBinding::RefreshDynamicSight(TForm1 &form)
{
    if (!canDraw(form))
        return;
    if (form.CBUseCustomSight2 && form.CBUseCustomSight2->isChecked())
        DrawTrainLayer(form);
    else
        DrawSightCircles(form);
}

// Prepares layer 2 and returns its image for drawing, or nullptr while neither it nor the frame
// has a size. After drawing, the caller reports the changed area with EditDone and then calls
// endLayers.
QImage *TSightBinding::beginLayer2(TForm1 &form)
{
    TLayerModel &layers = form.IEVCamera->Layers();
    layers.SetVisible(2, true);
    // An image of another format is replaced and not converted, because the sight is drawn anew
    // anyway. The blank must be filled, as a new QImage holds undefined pixels.
    if (layers.Layer(2).Image.isNull() || layers.Layer(2).Image.format() != QImage::Format_ARGB32) {
        QSize size = layers.Layer(2).Image.size();
        if (size.isEmpty())
            size = layers.Layer(0).Image.size();
        if (size.isEmpty())
            return nullptr;
        QImage blank(size, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        layers.SetImage(2, blank);
    }
    ++m_layerDraws;
    // Cleared for both kinds of drawing; DrawTrainLayer sets it again once its crosses are there.
    m_trainDrawn = false;
    return layers.EditImage(2);
}

void TSightBinding::endLayers(TForm1 &form)
{
    TLayerModel &layers = form.IEVCamera->Layers();
    // This has the last word over the SetVisible in beginLayer2: while the overlay is shown, the
    // sight picture and the drawn layer are both hidden.
    const bool shown = !m_vision.State().OverlayShown;
    layers.SetVisible(1, shown);
    layers.SetVisible(2, shown);
    form.IEVCamera->Update();
}

void TSightBinding::DrawSightCircles(TForm1 &form)
{
    // 1.
    const TSightSettings s = ControlSettings(form);
    // Comes before the checks, so the numbers follow the sliders even when the video is off and
    // nothing can be drawn.
    setLabels(form, s);
    // 2. The data-set marking, once its manager exists, draws its points here instead.
    if (m_form == &form && m_vision.DataSetMarking() && form.IEVCamera && form.IEVCamera->LayersCount() > 2) {
        // This branch comes before canDraw, so the points are drawn whether or not the video box
        // is checked.
        m_vision.DataSets()->DrawAllPoints();
        return;
    }
    if (!canDraw(form))
        return;
    // 3.
    const TVisionState &state = m_vision.State();
    const bool boxes = form.chkCVUseNeural && form.chkCVUseNeural->isChecked() && state.FFoundCount > 0;
    TLayerModel &layers = form.IEVCamera->Layers();
    // With neither the sight nor a detection to show, hiding the layer is enough; its old pixels
    // stay until beginLayer2 makes it visible for the next drawing.
    if (!s.ShowSight && !boxes) {
        layers.SetVisible(2, false);
        form.IEVCamera->Update();
        return;
    }
    // 4.-6.
    QImage *layer = beginLayer2(form);
    if (layer) {
        TSightScene scene;
        scene.Settings = s;
        scene.ShowSight = s.ShowSight;
        scene.Detections = boxes ? state.FDetections.data() : nullptr;
        // The count is kept within the stored list: 12 found with 10 entries held draws 10, so the
        // pointer is not read past its end.
        scene.DetectionCount = boxes ? std::min<int>(state.FFoundCount, int(state.FDetections.size())) : 0;
        DrawSightLayer(*layer, scene);
        layers.EditDone(2, layer->rect());
    }
    // 7.
    endLayers(form);
}

void TSightBinding::DrawTrainLayer(TForm1 &form)
{
    if (!canDraw(form))
        return;
    QImage *layer = beginLayer2(form);
    if (layer) {
        DrawTrainCrosses(*layer, form.GetTextOrDefault(QStringLiteral("Pos_Name_1")),
                         form.GetTextOrDefault(QStringLiteral("Pos_Name_2")));
        form.IEVCamera->Layers().EditDone(2, layer->rect());
        // LanguageChanged reads this to know that captions in the old language are on the layer
        // and have to be drawn again.
        m_trainDrawn = true;
    }
    // Runs without an image too, so the visibility of layers 1 and 2 still follows OverlayShown.
    endLayers(form);
}

} // namespace zrm
