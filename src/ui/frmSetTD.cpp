/*
 * Builds the clock set-up window from date, time and unit lists plus Set and Read buttons. Each
 * list is stored in m_lists under its ClockSetup::List value. User picks and button clicks are
 * posted to the ClockSetup on its thread, carrying the visit current at the click. The set-up's
 * state comes back through showSelections, which sets every list's index and which of the four
 * stacked day lists is visible. Closing is passed to the set-up as a request to leave, and the
 * window stays until then.
 */
#include "frmSetTD.h"

#include "link/ThreadCheck.h"

#include "Layout.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMetaEnum>
#include <QPushButton>

frmSetTD::frmSetTD(ClockSetup& setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_setup(setup)
{
    setObjectName(QStringLiteral("frmSetTD"));
    setWindowTitle(QStringLiteral("Time / Date Set up"));
    setFixedSize(Layout::size(3600, 2205));
    // The classic default face: the lists were sized for it.
    setFont(Layout::font(QStringLiteral("MS Sans Serif"), 8.25));

    // The four day lists share one place; only the one for the shown month is visible.
    for (int day = 0; day < 4; ++day)
        ComboDate[day] = addList(static_cast<ClockSetup::List>(ClockSetup::ComboDate0 + day),
                                 120, 120, 1);
    Label1[2] = addLabel(QStringLiteral("/"), 840, 120, 135, 375, 14.25);
    // The day and month lists start at 1, so their first entry reads "01". The year, hour, minute,
    // second and unit lists start at 0.
    ComboMonth = addList(ClockSetup::ComboMonth, 1080, 120, 1);
    Label1[1] = addLabel(QStringLiteral("/"), 1800, 120, 135, 375, 14.25);
    ComboYear = addList(ClockSetup::ComboYear, 2040, 120, 0);
    Label3 = addLabel(QStringLiteral("Date"), 2880, 120, 615, 255, 12);
    ComboHour = addList(ClockSetup::ComboHour, 120, 600, 0);
    Label2[0] = addLabel(QStringLiteral(":"), 840, 600, 135, 375, 14.25);
    ComboMinute = addList(ClockSetup::ComboMinute, 1080, 600, 0);
    Label2[1] = addLabel(QStringLiteral(":"), 1800, 600, 135, 375, 14.25);
    ComboSecond = addList(ClockSetup::ComboSecond, 2040, 600, 0);
    Label4 = addLabel(QStringLiteral("Time"), 2880, 600, 615, 375, 12);
    Label5 = addLabel(QStringLiteral("Select ID"), 720, 1080, 1215, 375, 12);
    ComboID[0] = addList(ClockSetup::ComboID0, 2040, 1080, 0);

    const QFont buttonFont = Layout::font(QStringLiteral("Tahoma"), 8.25, true);
    cmdSet = new QPushButton(QStringLiteral("Set Clock"), this);
    cmdSet->setGeometry(Layout::rect(240, 1680, 1215, 375));
    cmdRead = new QPushButton(QStringLiteral("Read Clock"), this);
    cmdRead->setGeometry(Layout::rect(1920, 1680, 1335, 375));
    for (QPushButton* button : {cmdSet, cmdRead}) {
        button->setFont(buttonFont);
        button->setAutoDefault(false);
    }
    // The clock set-up lives on the bus thread: these run there.
    connect(cmdSet, &QPushButton::clicked, this, [this, setup = &m_setup] {
        postTo(setup, [setup, visit = m_visit] { setup->setClock(visit); });
    });
    connect(cmdRead, &QPushButton::clicked, this, [this, setup = &m_setup] {
        postTo(setup, [setup, visit = m_visit] { setup->readClock(visit); });
    });

    // No day list is visible until the set-up's selections name one.
    showDayList(ClockSetup::noDayList);
}

QComboBox* frmSetTD::addList(ClockSetup::List which, int left, int top, int firstValue)
{
    auto* combo = new QComboBox(this);
    // The object name is the enumerator's own name, looked up through Qt's meta-enum; this needs
    // ClockSetup::List to be registered with Qt.
    combo->setObjectName(QString::fromLatin1(
        QMetaEnum::fromType<ClockSetup::List>().valueToKey(which)));
    combo->setGeometry(Layout::rect(left, top, 615, 315));
    combo->setMaxVisibleItems(12);
    // Entries are numbered from firstValue, zero-padded to two digits. With firstValue 1, entry 9
    // reads "10".
    for (int entry = 0; entry < ClockSetup::entryCount(which); ++entry)
        combo->addItem(QStringLiteral("%1").arg(firstValue + entry, 2, 10, QLatin1Char('0')));
    // Shown until an entry is selected.
    combo->setPlaceholderText(QStringLiteral("00"));
    // With no current entry, the placeholder "00" shows until the user picks or the set-up
    // supplies a selection.
    combo->setCurrentIndex(-1);
    // Only the user's choice arrives here; the program's goes through the clock set-up.
    connect(combo, &QComboBox::activated, this, [this, setup = &m_setup, which](int index) {
        // The list value and the picked index go to the set-up with the visit copied at the moment
        // of the pick.
        postTo(setup, [setup, visit = m_visit, which, index] {
            setup->selectEntry(visit, which, index);
        });
    });
    m_lists[which] = combo;
    return combo;
}

QLabel* frmSetTD::addLabel(const QString& text, int left, int top, int width, int height,
                           double pointSize)
{
    auto* label = new QLabel(text, this);
    label->setGeometry(Layout::rect(left, top, width, height));
    label->setFont(Layout::font(QStringLiteral("Tahoma"), pointSize, true));
    return label;
}

QComboBox* frmSetTD::list(ClockSetup::List which) const
{
    // Values outside 0 to ListCount - 1 give nullptr instead of indexing past m_lists.
    return which >= 0 && which < ClockSetup::ListCount ? m_lists[which] : nullptr;
}

void frmSetTD::showSelections(const ClockSetup::Selections& selections)
{
    // Every list takes its index from the set-up's selections; an index of -1 brings back the
    // placeholder.
    for (int which = 0; which < ClockSetup::ListCount; ++which)
        m_lists[which]->setCurrentIndex(selections.selected[which]);
    showDayList(selections.visibleDayList);
}

void frmSetTD::showDayList(int which)
{
    // Only the day list whose value equals `which` shows; any other value hides all four.
    for (int day = 0; day < 4; ++day)
        ComboDate[day]->setVisible(ClockSetup::ComboDate0 + day == which);
}

void frmSetTD::closeEvent(QCloseEvent* event)
{
    // The visit ends on the bus thread; when it has, the window goes.
    event->ignore();
    // The window stays open, and the set-up receives leaveClockSetup with this window's visit.
    postTo(&m_setup, [setup = &m_setup, visit = m_visit] { setup->leaveClockSetup(visit); });
}
