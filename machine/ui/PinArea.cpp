/*
 * Builds the port pages of the pin settings at run time and keeps pin profiles in step with the
 * combo boxes, the pin table and the settings file. Attach comes first, then LoadProfileList fills
 * the profile box and selects a profile, which loads its settings into the combos. From then on a
 * user's edit goes through PortSetingChange, which rebuilds the table, resolves a duplicate pin
 * and saves the profile. m_loading keeps values set by code from being saved as edits, and
 * m_pinTableSaved is the state the next edit is compared with. Profile box entries and m_profiles
 * must keep the same order.
 */
#include "PinArea.h"

#include "Format.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

namespace zrm
{

namespace
{

struct PageInfo {
    TPinPage page;
    const char *name;
    const char *caption;
};
// The column headings of each port page (port, pin, output type, pull), by
// the names the translation table gives them.
constexpr const char *kHeadings[4][kPinFieldCount] = {
    {"spSkinStdLabel3", "spSkinStdLabel4", "spSkinStdLabel5", "spSkinStdLabel6"},
    {"spSkinStdLabel11", "spSkinStdLabel12", "spSkinStdLabel13", "spSkinStdLabel14"},
    {"spSkinStdLabel15", "spSkinStdLabel16", "spSkinStdLabel17", "spSkinStdLabel18"},
    {"spSkinStdLabel19", "spSkinStdLabel20", "spSkinStdLabel21", "spSkinStdLabel22"},
};
// Their texts until the translation table is applied.
constexpr const char *kHeadingTexts[kPinFieldCount] = {"Порт", "Пин", "Выход", "Подтяжка"};

// The page value indexes kHeadings as well as the grids and row counters in buildPages, so these
// values must stay within 0..3. The order of the entries sets the order of the tabs.
constexpr PageInfo kPages[] = {
    {ppX, "TabSheetPortX", "PORT X"},
    {ppY, "TabSheetPortY", "PORT Y"},
    {ppLedLaser, "TabSheetPortLedLaser", "PORT LED/LAZER"},
    {ppIndicator, "TabSheetPortIndikator", "INDIKATOR"},
};

// Leaves a flag set for the life of a scope and restores it after, also on an early return.
class FlagScope
{
public:
    // m_old takes the flag's value before the body overwrites it, so nested scopes work: an inner
    // one restores the true set by the outer one. The flag must outlive the scope.
    FlagScope(bool &flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

TPinArea::TPinArea(QObject *parent) : QObject(parent) {}

TPinArea::~TPinArea() = default;

template <class T> T *TPinArea::get(const char *name) const
{
    return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// Without a lookup function the key itself is returned, so messages still show something.
QString TPinArea::text(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return m_env.lookup ? m_env.lookup(k) : k;
}

QComboBox *TPinArea::profileBox() const
{
    return get<QComboBox>("CBoxProfilePin");
}

// Gives -1 both for no selection and for an index beyond m_profiles, so callers can index the
// vector after one check. This relies on the box listing the profiles in the vector's order.
int TPinArea::selectedIndex() const
{
    QComboBox *box = profileBox();
    const int i = box ? box->currentIndex() : -1;
    return i >= 0 && i < int(m_profiles.size()) ? i : -1;
}

QString TPinArea::selectedName() const
{
    const int i = selectedIndex();
    return i >= 0 ? m_profiles[i].Name : QString();
}

// Takes effect once, as m_tabs is set by buildPages and stops a second call. If the sheet is not
// found, m_tabs stays null and a later call can try again.
void TPinArea::Attach(QWidget *root, TEnvironment env)
{
    if (m_tabs || !root)
        return;
    m_root = root;
    m_env = std::move(env);
    QWidget *sheet = get<QWidget>("spSkinTabSheet11");
    if (!sheet)
        return;
    buildPages(sheet);

    if (QComboBox *box = profileBox()) {
        QSignalBlocker block(box);
        box->clear();
        box->setCurrentIndex(-1);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { CBoxProfilePinChange(); });
    }
    if (auto *b = get<QAbstractButton>("BtnAddProfilePin"))
        connect(b, &QAbstractButton::clicked, this, [this] { BtnAddProfilePinClick(); });
    if (auto *b = get<QAbstractButton>("BtnDeleteProfilePin"))
        connect(b, &QAbstractButton::clicked, this, [this] { BtnDeleteProfilePinClick(); });
    if (auto *box = get<QCheckBox>("CB_AutoProfile")) {
        // The default is set before the connection is made, so it is not written to the file;
        // LoadProfileList replaces it with the stored value.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this] { CB_AutoProfileClick(); });
    }
    if (auto *box = get<QCheckBox>("CBLedStatusInvert"))
        connect(box, &QCheckBox::toggled, this, [this] { CBLedStatusInvertClick(); });
}

// Creates one tab per entry of kPages and one grid row per signal, and records the combos in
// m_combos by signal row and field. Headings and the invert box that the form already has are
// moved into the grids instead of being created again.
void TPinArea::buildPages(QWidget *sheet)
{
    m_tabs = new QTabWidget(sheet);
    m_tabs->setObjectName(QStringLiteral("PageControlPorts"));
    std::array<QGridLayout *, std::size(kPages)> grids{};
    for (const PageInfo &p : kPages) {
        auto *page = new QWidget(m_tabs);
        page->setObjectName(QString::fromLatin1(p.name));
        auto *outer = new QVBoxLayout(page);
        auto *grid = new QGridLayout();
        outer->addLayout(grid);
        outer->addStretch(1);
        grids[p.page] = grid;
        m_tabs->addTab(page, QString::fromLatin1(p.caption));
        for (int f = 0; f < kPinFieldCount; ++f) {
            auto *heading = get<QLabel>(kHeadings[p.page][f]);
            if (heading) {
                heading->setParent(page);
                // Changing a widget's parent hides it, so the moved heading has to be shown again.
                heading->show();
            } else {
                heading = new QLabel(QString::fromUtf8(kHeadingTexts[f]), page);
                heading->setObjectName(QString::fromLatin1(kHeadings[p.page][f]));
            }
            grid->addWidget(heading, 0, 1 + f);
        }
    }

    const auto &table = PinSignals();
    std::array<int, std::size(kPages)> rows{};
    rows.fill(1); // under the headings
    for (int row = 0; row < kPinSignalCount; ++row) {
        const TPinSignal &s = table[row];
        QGridLayout *grid = grids[s.page];
        QWidget *page = grid->parentWidget();
        // Two row numbers are in play: row is the signal's place in the whole table and indexes
        // m_combos, while r counts only within the signal's page. The first signal of each page
        // lands in grid row 1.
        const int r = rows[s.page]++;
        auto *caption = new QLabel(QString::fromLatin1(s.caption), page);
        caption->setObjectName(QStringLiteral("LblPin") + QString::fromLatin1(s.key));
        grid->addWidget(caption, r, 0);
        for (int f = 0; f < kPinFieldCount; ++f) {
            const TPinField field = TPinField(f);
            // A signal without an output type gets a fixed label, and its m_combos entry stays
            // null. That is why code walking the combos tests each pointer.
            if (field == pfOutput && !s.hasOutput) {
                auto *input = new QLabel(QStringLiteral("INPUT"), page);
                input->setObjectName(QStringLiteral("LblPinInput") + QString::fromLatin1(s.key));
                grid->addWidget(input, r, 1 + f);
                continue;
            }
            auto *box = new QComboBox(page);
            box->setObjectName(QStringLiteral("CBox") + QString::fromLatin1(s.key) + PinFieldSuffix(field));
            box->addItems(PinFieldItems(field));
            // The index is set before connecting, so building the pages does not run
            // PortSetingChange on a half-filled grid.
            box->setCurrentIndex(0);
            grid->addWidget(box, r, 1 + f);
            connect(box, &QComboBox::currentIndexChanged, this, [this] { PortSetingChange(); });
            m_combos[row][f] = box;
        }
    }
    for (QGridLayout *grid : grids)
        for (int c = 1; c <= kPinFieldCount; ++c)
            grid->setColumnStretch(c, 1);

    // The status LED's polarity sits beside its row.
    if (auto *invert = get<QCheckBox>("CBLedStatusInvert")) {
        if (QWidget *old = invert->parentWidget(); old && old->layout())
            old->layout()->removeWidget(invert);
        QGridLayout *grid = grids[ppIndicator];
        // The counter now holds the first free row of the indicator page, so the box goes below
        // the last signal and spans the caption column and the field columns.
        grid->addWidget(invert, rows[ppIndicator], 0, 1, 1 + kPinFieldCount);
    }

    auto *layout = qobject_cast<QBoxLayout *>(sheet->layout());
    // The tabs go after the sheet's first item, or to position 0 if the layout is empty. Without a
    // box layout they are shown explicitly, because a child added to a visible parent stays hidden
    // until then.
    if (layout)
        layout->insertWidget(std::min(1, layout->count()), m_tabs);
    else
        m_tabs->show();
}

// Fields without a combo are reported as -1, the same value as a combo with nothing selected.
TPinSelection TPinArea::readSelection() const
{
    TPinSelection sel{};
    for (int row = 0; row < kPinSignalCount; ++row)
        for (int f = 0; f < kPinFieldCount; ++f)
            sel[row][f] = m_combos[row][f] ? m_combos[row][f]->currentIndex() : -1;
    return sel;
}

void TPinArea::LoadProfileList()
{
    if (!m_root || !m_tabs)
        return;
    {
        // Keeps CB_AutoProfileClick from writing the value just read back to the file.
        FlagScope loading(m_loading, true);
        if (auto *box = get<QCheckBox>("CB_AutoProfile"))
            box->setChecked(m_file.ReadAutoProfile());
    }
    const TPinProfileList list = m_file.ReadProfileList();
    m_profiles.clear();
    for (const QString &name : list.names)
        m_profiles.push_back({name});
    QComboBox *box = profileBox();
    if (box) {
        QSignalBlocker block(box);
        box->clear();
        box->addItems(list.names);
        // Filling an empty combo selects its first item, so the selection is cleared again;
        // otherwise profile 0 would look active when no stored profile matches.
        box->setCurrentIndex(-1);
    }
    if (m_profiles.empty()) {
        DisableAllPinControls();
        ApplyLaserLightState();
        return;
    }
    EnableAllPinControls();
    int index = list.activeIndex;
    // The stored index is used if it fits the list; with 3 profiles, 5 does not. The profile is
    // then looked up by its stored name, ignoring case, and if that fails nothing is selected.
    if (index < 0 || index >= int(m_profiles.size())) {
        index = -1;
        for (int i = 0; i < int(m_profiles.size()); ++i)
            if (m_profiles[i].Name.compare(list.currentProfile, Qt::CaseInsensitive) == 0)
                index = i;
    }
    if (index >= 0)
        selectProfile(index);
    else
        ApplyLaserLightState();
}

void TPinArea::SaveProfileList()
{
    QStringList names;
    for (const TPinProfile &p : m_profiles)
        names << p.Name;
    m_file.WriteProfileList(names, selectedIndex());
}

// Does nothing while a profile is being loaded, because the combos then hold a mix of the old and
// the new profile.
void TPinArea::SaveProfilePortSettings(const QString &name)
{
    if (m_loading || !IsValidProfileName(name) || !m_tabs)
        return;
    TPinProfileSettings settings;
    settings.selection = readSelection();
    auto *invert = get<QCheckBox>("CBLedStatusInvert");
    settings.ledStatusInvert = invert && invert->isChecked();
    m_file.WriteProfile(name, settings);
}

// The loading flag covers only the filling of the controls, so each combo change is ignored and
// the table is rebuilt once at the end. The saved copy is then set equal to it, which makes the
// next edit stand out as the only difference. An invalid name leaves the controls as they are.
void TPinArea::LoadProfilePortSettings(const QString &name)
{
    if (IsValidProfileName(name) && m_tabs) {
        FlagScope loading(m_loading, true);
        const TPinProfileSettings settings = m_file.ReadProfile(name);
        for (int row = 0; row < kPinSignalCount; ++row)
            for (int f = 0; f < kPinFieldCount; ++f)
                if (QComboBox *box = m_combos[row][f])
                    box->setCurrentIndex(settings.selection[row][f]);
        if (auto *invert = get<QCheckBox>("CBLedStatusInvert"))
            invert->setChecked(settings.ledStatusInvert);
    }
    buildPins();
    m_pinTableSaved = m_pinTable;
}

void TPinArea::DeletePinProfileFromIni(const QString &name)
{
    m_file.DeleteProfile(name);
}

void TPinArea::selectProfile(int index)
{
    QComboBox *box = profileBox();
    if (!box)
        return;
    // Qt sends no change signal when the index stays the same, so the handler is called directly
    // to reload the profile.
    if (box->currentIndex() == index)
        CBoxProfilePinChange();
    else
        box->setCurrentIndex(index); // runs the change handler
}

// Acts only while the auto-profile box is checked. A name that matches no profile leaves the
// current selection in place.
void TPinArea::TryActivateProfile(const QString &name)
{
    auto *autoBox = get<QCheckBox>("CB_AutoProfile");
    if (!autoBox || !autoBox->isChecked() || !IsValidProfileName(name))
        return;
    for (int i = 0; i < int(m_profiles.size()); ++i)
        if (m_profiles[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            selectProfile(i);
            return;
        }
}

void TPinArea::BtnAddProfilePinClick()
{
    if (!m_root || !m_env.askName)
        return;
    const std::optional<QString> typed = m_env.askName(text("Adding_pin_profile"));
    if (typed) {
        const QString name = typed->trimmed();
        if (!IsValidProfileName(name)) {
            if (m_env.showMessage)
                m_env.showMessage(text("Invalid_profile_name"));
            return;
        }
        // Names are compared without regard to case, so "Steel" is refused when "steel" exists.
        for (const TPinProfile &p : m_profiles)
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0) {
                if (m_env.showMessage)
                    m_env.showMessage(text("Profile_already_exists"));
                return;
            }
        m_profiles.push_back({name});
        if (QComboBox *box = profileBox()) {
            {
                // Adding to an empty box moves its index from -1 to 0. With signals blocked and
                // the index put back, selectProfile makes the real change and the handler runs
                // once.
                QSignalBlocker block(box);
                const int keep = box->currentIndex();
                box->addItem(name);
                box->setCurrentIndex(keep);
            }
            selectProfile(int(m_profiles.size()) - 1);
        }
        // Also stores the new name when the window has no profile box and no change handler ran.
        SaveProfileList();
    }
    // The controls are disabled while the list is empty, so the first profile has to enable them.
    if (m_profiles.size() == 1)
        EnableAllPinControls();
}

void TPinArea::BtnDeleteProfilePinClick()
{
    const int index = selectedIndex();
    if (index < 0) {
        if (m_env.showMessage)
            m_env.showMessage(text("Select_profile_to_delete"));
        return;
    }
    const QString name = m_profiles[index].Name;
    // The closing quote is added here, so the translated text has to end with the opening one.
    const QString question = text("Confirm_profile_deletion") + name + QStringLiteral("\"?");
    if (!m_env.confirm || !m_env.confirm(question))
        return;
    DeletePinProfileFromIni(name);
    m_profiles.erase(m_profiles.begin() + index);
    if (QComboBox *box = profileBox()) {
        {
            // Removing the current item would move the selection and run the handler in the middle
            // of the deletion. The index is cleared instead, and the first remaining profile is
            // then selected as an ordinary change.
            QSignalBlocker block(box);
            box->removeItem(index);
            box->setCurrentIndex(-1);
        }
        if (!m_profiles.empty())
            selectProfile(0);
    }
    SaveProfileList();
    if (m_profiles.empty()) {
        DisableAllPinControls();
        ApplyLaserLightState();
    }
}

// Runs for a selection by the user as well as by selectProfile. The list is saved too, because the
// active index is stored with it.
void TPinArea::CBoxProfilePinChange()
{
    const QString name = selectedName();
    if (selectedIndex() < 0)
        return;
    LoadProfilePortSettings(name);
    buildPins();
    m_pinTableSaved = m_pinTable;
    SaveProfileList();
    ApplyLaserLightState();
}

// Compares the rebuilt table with the saved copy to find the pin that changed, and stops if none
// did. On a duplicate the edited signal loses its port, so what gets saved is the corrected
// selection.
void TPinArea::PortSetingChange()
{
    if (m_loading || selectedIndex() < 0)
        return;
    buildPins();
    const TPinChange change = FindPinChange(m_pinTable, m_pinTableSaved);
    if (change.changed < 0)
        return;
    if (change.duplicate >= 0) {
        // Copied by value before the table is rebuilt, since the message must name the port and
        // pin that were refused.
        const TPinSimple taken = m_pinTable[change.changed];
        const int row = PinSignalRow(change.changed);
        if (row >= 0 && m_combos[row][pfPort]) {
            // Without the blocker, resetting the port would call this handler again from within
            // itself.
            QSignalBlocker block(m_combos[row][pfPort]);
            m_combos[row][pfPort]->setCurrentIndex(0);
        }
        // The table loses the duplicate before the message is shown: the poll runs
        // while it is open and sends the table to the controller.
        buildPins();
        if (m_env.showMessage)
            m_env.showMessage(Format(text("PinDuplicate"), {PinPortName(taken.port), int(taken.pin)}));
    }
    SaveProfilePortSettings(selectedName());
    ApplyLaserLightState();
    m_pinTableSaved = m_pinTable;
}

void TPinArea::CB_AutoProfileClick()
{
    if (m_loading)
        return;
    if (auto *box = get<QCheckBox>("CB_AutoProfile"))
        m_file.WriteAutoProfile(box->isChecked());
}

void TPinArea::CBLedStatusInvertClick()
{
    if (!m_loading && selectedIndex() >= 0)
        SaveProfilePortSettings(selectedName());
}

// Shows as many light rows as the pins call for: no LED port gives height 30 and no rows, the
// first LED alone gives 50 and one row, and the second gives 75 and both rows. If only the second
// has a port, the first row stays visible but disabled, as the height counts from the top.
void TPinArea::ApplyLaserLightState()
{
    if (!m_tabs)
        return;
    const int led1Row = PinSignalRow(15), led2Row = PinSignalRow(16);
    auto hasPort = [this](int row) {
        QComboBox *box = row >= 0 ? m_combos[row][pfPort] : nullptr;
        // Item 0 of a port box means no port, and -1 means nothing is selected; neither counts.
        return box && box->currentIndex() > 0;
    };
    // Without a selected profile no LED has a port.
    const bool profile = selectedIndex() >= 0;
    const bool led1 = profile && hasPort(led1Row), led2 = profile && hasPort(led2Row);
    for (const char *name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        if (auto *w = get<QWidget>(name))
            w->setEnabled(led1);
    // The panel's height shows the title and one row per light the pins give a
    // port; the rows past it are hidden rather than squeezed into the height.
    if (auto *panel = get<QWidget>("spSkinPanel12"))
        panel->setFixedHeight(led2 ? 75 : led1 ? 50 : 30);
    for (const char *name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        if (auto *w = get<QWidget>(name))
            w->setVisible(led1 || led2);
    for (const char *name : {"CBoxEnableLight2", "TBarLight2", "LLight2"})
        if (auto *w = get<QWidget>(name))
            w->setVisible(led2);
}

void TPinArea::EnableAllPinControls()
{
    for (auto &row : m_combos)
        for (QComboBox *box : row)
            if (box)
                box->setEnabled(true);
    if (auto *b = get<QWidget>("BtnDeleteProfilePin"))
        b->setEnabled(true);
}

// The add button is left usable, since adding a profile is the way out of the empty state.
void TPinArea::DisableAllPinControls()
{
    for (auto &row : m_combos)
        for (QComboBox *box : row)
            if (box)
                box->setEnabled(false);
    if (auto *b = get<QWidget>("BtnDeleteProfilePin"))
        b->setEnabled(false);
}

} // namespace zrm
