#include "frmSetting.h"

#include "Layout.h"
#include "link/AppState.h"
#include "link/ThreadCheck.h"
#include "link/ConnectionSettings.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

// The box keeps its size in the window; where the fallback font is wider than
// the original, a smaller size of it lets every entry be read whole.
static void fitEntriesToBox(QComboBox* box)
{
    QFont font = box->font();
    QStyleOptionComboBox option;
    option.initFrom(box);
    for (;;) {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
        const QSize needed = box->style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), box);
        if (needed.width() <= box->width() || font.pointSizeF() <= 6.0)
            break;
        font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    box->setFont(font);
}

frmSetting::frmSetting(EditionProfile edition, ConnectionSettings& settings,
                       std::function<void()> touchMainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_edition(edition), m_settings(settings), m_touchMainWindow(std::move(touchMainWindow))
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("Zelmora Setting"));
    setFixedSize(Layout::size(3660, 3615));
    setFont(Layout::font(QStringLiteral("MS Sans Serif"), 8.25));

    Label = new QLabel(QStringLiteral("Please Select Comport"), this);
    Label->setGeometry(Layout::rect(120, 160, 1640, 480));
    Label->setWordWrap(true); // wider fallback fonts must not cut the text

    ComboSelect = new QComboBox(this);
    ComboSelect->setGeometry(Layout::rect(1800, 240, 1815, 315));
    for (int port = 1; port <= 16; ++port)
        ComboSelect->addItem(QStringLiteral("Com%1 19200,n,8,1").arg(port));
    fitEntriesToBox(ComboSelect);

    Frame = new QGroupBox(QStringLiteral("Adress"), this);
    Frame->setGeometry(Layout::rect(120, 720, 3375, 1095));
    Option32 = new QRadioButton(QStringLiteral("Address 00 - 31"), Frame);
    Option32->setGeometry(Layout::rect(240, 300, 2895, 315));
    Option64 = new QRadioButton(QStringLiteral("Address 00 - 63"), Frame);
    Option64->setGeometry(Layout::rect(240, 660, 2895, 315));

    Frame1 = new QGroupBox(QStringLiteral("OS Select"), this);
    Frame1->setGeometry(Layout::rect(120, 1920, 3375, 1095));
    OpOS[0] = new QRadioButton(QStringLiteral("Windows 98/Me"), Frame1);
    OpOS[0]->setGeometry(Layout::rect(240, 300, 2895, 315));
    OpOS[1] = new QRadioButton(QStringLiteral("Windows Xp"), Frame1);
    OpOS[1]->setGeometry(Layout::rect(240, 660, 2895, 315));

    cmbOK_SR = new QPushButton(QStringLiteral("OK"), this);
    cmbOK_SR->setGeometry(Layout::rect(960, 3120, 1575, 375));

    // Every pick runs the click step, the entry already shown included.
    connect(ComboSelect, &QComboBox::activated, this, &frmSetting::onComboSelectClick);
    // The user's pick of an option goes to the core, which decides what it means.
    for (int option = 0; option < 2; ++option)
        connect(OpOS[option], &QRadioButton::clicked, this, [this, option] {
            postTo(&m_settings, [settings = &m_settings, option] { settings->onOsChosen(option); });
        });
    connect(cmbOK_SR, &QPushButton::clicked, this, &frmSetting::onOkClick);
    // The look of a dialog's main button: Enter presses it.
    cmbOK_SR->setDefault(true);
    // OK's outcome comes back from the bus side; the window shows it.
    connect(&m_settings, &ConnectionSettings::settingsAccepted, this,
            [this] { setWaitingForBus(false); });
    connect(&m_settings, &ConnectionSettings::acceptRefused, this,
            [this] { setWaitingForBus(false); });

    load();
}

void frmSetting::load()
{
    // The first entry's click step is what first touches the main window,
    // whose load runs on the bus before the settings' own load steps.
    m_touchMainWindow();
    postTo(&m_settings, [settings = &m_settings] { settings->onLoad(); });
    // The choices the load made, shown.
    Option32->setChecked(!ConnectionSettings::defaultOption64);
    Option64->setChecked(ConnectionSettings::defaultOption64);
    ComboSelect->setCurrentIndex(ConnectionSettings::defaultPortPosition - 1);
    OpOS[ConnectionSettings::defaultOs]->setChecked(true);
    if (m_edition == EditionProfile::Reduced)
        setWindowTitle(QStringLiteral("Tavrix Setting"));
}

void frmSetting::onComboSelectClick(int index)
{
    if (index < 0)
        return;
    m_touchMainWindow();
    postTo(&m_settings, [settings = &m_settings, index] { settings->onPortChosen(index + 1); });
}

void frmSetting::onOkClick()
{
    if (m_waitingForBus)
        return;
    setWaitingForBus(true);
    const bool option64 = Option64->isChecked();
    postTo(&m_settings, [settings = &m_settings, option64] { settings->accept(option64); });
}

void frmSetting::setWaitingForBus(bool waiting)
{
    m_waitingForBus = waiting;
    for (QWidget* control : {static_cast<QWidget*>(ComboSelect), static_cast<QWidget*>(Frame),
                             static_cast<QWidget*>(Frame1), static_cast<QWidget*>(cmbOK_SR)})
        control->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void frmSetting::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        cmbOK_SR->click(); // does nothing while it is disabled
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmSetting::closeEvent(QCloseEvent* event)
{
    if (m_waitingForBus) {
        event->ignore();
        return;
    }
    event->accept();
    // Whether the program ends is the bus side's to say: it knows whether OK opened the port.
    postTo(&m_settings, [settings = &m_settings] { settings->onUnload(); });
}
