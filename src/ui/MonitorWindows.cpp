#include "MonitorWindows.h"

#include "Layout.h"
#include "Mdimain.h"
#include "StatusLamp.h"
#include "frmDocument.h"
#include "frmHealth.h"
#include "frmStatus.h"
#include "frmStatus32.h"
#include "link/ThreadCheck.h"
#include "monitor/UnitHealthModel.h"
#include "monitor/UnitWindows.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

MonitorWindows::MonitorWindows(UnitWindows& unitWindows, std::function<Mdimain*()> mainWindow,
                               QObject* parent)
    : QObject(parent), m_unitWindows(unitWindows), m_mainWindow(std::move(mainWindow))
{
    connect(&m_unitWindows, &UnitWindows::buttonEnabled, this, &MonitorWindows::enableButton);
    connect(&m_unitWindows, &UnitWindows::statusPanelShown, this,
            &MonitorWindows::showStatusPanel);
    connect(&m_unitWindows, &UnitWindows::windowOpenChanged, this,
            [this](int unit, bool open) { m_windowOpen[size_t(unit)] = open; });
}

void MonitorWindows::setRange64(bool range64)
{
    TAVRIX_ON_OWN_THREAD(this);
    // The other range's panel is never set again: it goes, and is made afresh when shown.
    if (range64 != m_range64) {
        if (StatusPanel* stale = range64 ? static_cast<StatusPanel*>(m_panel32.data())
                                         : static_cast<StatusPanel*>(m_panel64.data()))
            stale->close();
    }
    m_range64 = range64;
}

void MonitorWindows::setOwner(QWidget* owner)
{
    m_owner = owner;
}

MonitorWindows::~MonitorWindows()
{
    // A panel made before the main window existed has no parent to delete it.
    delete m_panel64;
    delete m_panel32;
    delete m_healthWindow;
}

frmStatus* MonitorWindows::statusPanel64()
{
    if (!m_panel64) {
        m_panel64 = new frmStatus;
        Layout::ownBy(m_panel64, m_owner);
        preparePanel(m_panel64);
    }
    return m_panel64;
}

frmStatus32* MonitorWindows::statusPanel32()
{
    if (!m_panel32) {
        m_panel32 = new frmStatus32;
        Layout::ownBy(m_panel32, m_owner);
        preparePanel(m_panel32);
    }
    return m_panel32;
}

frmStatus* MonitorWindows::existingPanel64() const
{
    return m_panel64;
}

frmStatus32* MonitorWindows::existingPanel32() const
{
    return m_panel32;
}

StatusPanel* MonitorWindows::currentPanel()
{
    if (m_range64)
        return statusPanel64();
    return statusPanel32();
}

void MonitorWindows::preparePanel(StatusPanel* panel)
{
    // Closing destroys the panel with its lamp colours; the next use starts afresh.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    Layout::centre(panel);
    // Every button starts enabled and every lamp red; units whose window is open keep theirs disabled.
    for (int unit = 0; unit < panel->unitCount(); ++unit)
        if (m_windowOpen[size_t(unit)])
            panel->cmbAddress[unit]->setEnabled(false);
    // The panel usually stands beside the main window, inactive: its tool tips show all the same.
    panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    // Lamps let the mouse through to what holds them: the tool tip is found there.
    for (int unit = 0; unit < panel->unitCount(); ++unit) {
        panel->cmbAddress[unit]->installEventFilter(this);
        panel->shpStatus[unit]->parentWidget()->installEventFilter(this);
    }
    connect(panel, &StatusPanel::addressClicked, this,
            [this, panel](int unit) { openUnitWindow(unit, panel); });
}

void MonitorWindows::showStatusPanel()
{
    TAVRIX_ON_OWN_THREAD(this);
    StatusPanel* panel = currentPanel();
    panel->show();
    // A question standing (the exit question) stays on top of it.
    if (QApplication::activeModalWidget())
        return;
    panel->raise();
    panel->activateWindow();
}

void MonitorWindows::openUnitWindow(int unit, StatusPanel* panel)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return;
    Mdimain* main = m_mainWindow();
    if (!main)
        return;
    auto* document = new frmDocument;
    m_documents[size_t(unit)] = document;
    document->setWindowTitle(UnitWindows::captionOf(unit));
    if (panel && unit < panel->unitCount())
        panel->cmbAddress[unit]->setEnabled(false);
    // The core keeps `windowOpen`; its answer refreshes the copy the panels draw from.
    postTo(&m_unitWindows, [core = &m_unitWindows, unit] { core->windowOpened(unit); });
    main->addDocument(document);
}

frmDocument* MonitorWindows::unitWindow(int unit) const
{
    return UnitTable::isUnit(unit) ? m_documents[size_t(unit)].data() : nullptr;
}

void MonitorWindows::watchDocument(frmDocument* document)
{
    connect(document, &frmDocument::closing, this, [this](const QString& caption) {
        postTo(&m_unitWindows, [core = &m_unitWindows, caption] { core->windowClosing(caption); });
    });
}

void MonitorWindows::enableButton(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    // The panel is made first when it does not exist; a unit beyond its buttons has none.
    StatusPanel* panel = currentPanel();
    if (unit >= 0 && unit < panel->unitCount())
        panel->cmbAddress[unit]->setEnabled(true);
}

void MonitorWindows::setLamp(int unit, Lamp lamp)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Units 32 to 63 have no lamp in the 32-unit range.
    StatusPanel* panel = currentPanel();
    if (unit >= 0 && unit < panel->unitCount())
        panel->shpStatus[unit]->setColor(StatusLamp::colorOf(lamp));
}

void MonitorWindows::appendLine(int unit, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (frmDocument* document = unitWindow(unit))
        document->appendLine(line);
}

void MonitorWindows::setHealth(UnitHealthModel* model)
{
    m_healthModel = model;
}

frmHealth* MonitorWindows::healthWindow()
{
    if (!m_healthWindow && m_healthModel) {
        m_healthWindow = new frmHealth(*m_healthModel);
        m_healthWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Above the main window, and in its Windows menu, like the other top-level windows.
        Layout::ownBy(m_healthWindow, m_owner);
        Layout::centre(m_healthWindow);
    }
    return m_healthWindow;
}

frmHealth* MonitorWindows::existingHealthWindow() const
{
    return m_healthWindow;
}

void MonitorWindows::showHealthWindow()
{
    frmHealth* window = healthWindow();
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void MonitorWindows::onAlarmRaised()
{
    StatusPanel* panel = m_range64 ? static_cast<StatusPanel*>(m_panel64.data())
                                         : static_cast<StatusPanel*>(m_panel32.data());
    if (panel && panel->isVisible())
        panel->raise();
}

bool MonitorWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched->isWidgetType() &&
        showUnitToolTip(static_cast<QWidget*>(watched), event))
        return true;
    return QObject::eventFilter(watched, event);
}

bool MonitorWindows::showUnitToolTip(QWidget* watched, QEvent* event)
{
    if (!m_healthModel)
        return false;
    auto* panel = qobject_cast<StatusPanel*>(watched->window());
    if (!panel)
        return false;
    const QPoint pos = static_cast<QHelpEvent*>(event)->pos();
    for (int unit = 0; unit < panel->unitCount(); ++unit) {
        QWidget* lamp = panel->shpStatus[unit];
        const bool onButton = watched == panel->cmbAddress[unit];
        const bool onLamp = lamp->parentWidget() == watched && lamp->geometry().contains(pos);
        if (onButton || onLamp) {
            const QRect area = onButton ? watched->rect() : lamp->geometry();
            // A unit's name from the settings file may look like markup: it is shown as text.
            QString text = m_healthModel->snapshot().summary(unit);
            if (Qt::mightBeRichText(text))
                text = Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, watched, area);
            return true;
        }
    }
    return false;
}
