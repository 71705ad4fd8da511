#include "MonitorWindows.h"

#include "Layout.h"
#include "Mdimain.h"
#include "StatusLamp.h"
#include "frmDocument.h"
#include "frmHealth.h"
#include "frmStatus.h"
#include "frmStatus32.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/UnitTable.h"
#include "monitor/UnitHealth.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

namespace {

const QString unitCaptionPrefix = QStringLiteral("Address ");

} // namespace

MonitorWindows::MonitorWindows(AppState& state, UnitTable& units,
                               std::function<Mdimain*()> mainWindow, QObject* parent)
    : QObject(parent), m_state(state), m_units(units), m_mainWindow(std::move(mainWindow))
{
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
    if (m_state.range64)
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
        if (m_units[unit].windowOpen == 1)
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
    StatusPanel* panel = currentPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void MonitorWindows::openUnitWindow(int unit, StatusPanel* panel)
{
    if (!UnitTable::isUnit(unit))
        return;
    Mdimain* main = m_mainWindow();
    if (!main)
        return;
    auto* document = new frmDocument;
    m_units[unit].unitWindow = document;
    document->setWindowTitle(unitCaptionPrefix + QString::fromLatin1(addressText(unit)));
    if (panel && unit < panel->unitCount())
        panel->cmbAddress[unit]->setEnabled(false);
    m_units[unit].windowOpen = 1;
    main->addDocument(document);
}

void MonitorWindows::watchDocument(frmDocument* document)
{
    connect(document, &frmDocument::closing, this, &MonitorWindows::onDocumentClosing);
}

void MonitorWindows::onDocumentClosing(const QString& caption)
{
    // Only a caption "Address NN" names a unit; a file window's path touches nothing.
    const qsizetype at = caption.indexOf(unitCaptionPrefix);
    if (at < 0)
        return;
    int unit = -1;
    if (!parseDecimal(caption.mid(at + unitCaptionPrefix.size()).toLatin1(), &unit))
        return;

    // Each step on its own: a unit beyond the panel's buttons still frees its window.
    StatusPanel* panel = currentPanel();
    if (unit < panel->unitCount())
        panel->cmbAddress[unit]->setEnabled(true);
    if (UnitTable::isUnit(unit))
        m_units[unit].windowOpen = 0;
    showStatusPanel();
}

void MonitorWindows::setLamp(int unit, Lamp lamp)
{
    // Units 32 to 63 have no lamp in the 32-unit range.
    StatusPanel* panel = currentPanel();
    if (unit >= 0 && unit < panel->unitCount())
        panel->shpStatus[unit]->setColor(StatusLamp::colorOf(lamp));
}

void MonitorWindows::appendLine(int unit, const QByteArray& line)
{
    if (!UnitTable::isUnit(unit))
        return;
    if (auto* document = qobject_cast<frmDocument*>(m_units[unit].unitWindow.data()))
        document->appendLine(line);
}

void MonitorWindows::setHealth(UnitHealth* health, UnitHealthModel* model)
{
    m_health = health;
    m_healthModel = model;
}

frmHealth* MonitorWindows::healthWindow()
{
    if (!m_healthWindow && m_health && m_healthModel) {
        m_healthWindow = new frmHealth(*m_healthModel, *m_health);
        m_healthWindow->setAttribute(Qt::WA_DeleteOnClose);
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
    StatusPanel* panel = m_state.range64 ? static_cast<StatusPanel*>(m_panel64.data())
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
    if (!m_health)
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
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               m_health->summary(unit), watched, area);
            return true;
        }
    }
    return false;
}
