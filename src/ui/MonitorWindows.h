#pragma once

#include "monitor/UnitDisplay.h"
#include "link/UnitTable.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QWidget;
class Mdimain;
class StatusPanel;
class UnitHealthModel;
class UnitWindows;
class frmHealth;
class frmDocument;
class frmStatus;
class frmStatus32;

// The operator's view of the bus: the two status panels and the unit windows.
// Shows what the bus reports (lamps, lines, which unit has its window open)
// and hands the opening and closing of unit windows to the bus side's
// bookkeeping. The panels are created on first use and destroyed when the
// user closes them.
class MonitorWindows : public QObject, public UnitDisplay {
    Q_OBJECT
public:
    // `mainWindow` is the main window's accessor; unit windows go inside it.
    // `unitWindows` lives on the bus thread: it is only told and listened to.
    MonitorWindows(UnitWindows& unitWindows, std::function<Mdimain*()> mainWindow,
                   QObject* parent = nullptr);
    ~MonitorWindows() override;

    // The window that owns the top-level windows made from now on (the main
    // window), so they stay above it.
    void setOwner(QWidget* owner);

    // The address range chosen in the settings window: which panel is current.
    void setRange64(bool range64);
    bool range64() const { return m_range64; }

    // Panel accessors: each creates its panel, hidden, when it does not exist.
    frmStatus* statusPanel64();
    frmStatus32* statusPanel32();
    // The panel of the current address range, created hidden when missing.
    StatusPanel* currentPanel();
    // Panels that exist now, without creating them.
    frmStatus* existingPanel64() const;
    frmStatus32* existingPanel32() const;

    // View Status, and the end of a unit window's closing.
    void showStatusPanel();
    // Button n of `panel` was clicked.
    void openUnitWindow(int unit, StatusPanel* panel);
    // The unit's text window, while it is open.
    frmDocument* unitWindow(int unit) const;
    // Every text window reports its closing, unit window or not.
    void watchDocument(frmDocument* document);

    // The accounting behind the lamps' tool tips and the health window.
    void setHealth(UnitHealthModel* model);
    // "Unit &Health": created on first use, destroyed when closed.
    frmHealth* healthWindow();
    frmHealth* existingHealthWindow() const;
    void showHealthWindow();
    // A new alarm brings the panel to the front, if it is open.
    void onAlarmRaised();

    void setLamp(int unit, Lamp lamp) override;
    void appendLine(int unit, const QByteArray& line) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preparePanel(StatusPanel* panel);
    void enableButton(int unit);
    // Unit n's tool tip wherever its button or lamp is hovered.
    bool showUnitToolTip(QWidget* watched, QEvent* event);

    UnitWindows& m_unitWindows;
    std::function<Mdimain*()> m_mainWindow;
    bool m_range64 = false;
    // `windowOpen` as the bus side last reported it, and the windows themselves.
    std::array<bool, UnitTable::Size> m_windowOpen{};
    std::array<QPointer<frmDocument>, UnitTable::Size> m_documents;
    QPointer<QWidget> m_owner;
    QPointer<frmStatus> m_panel64;
    QPointer<frmStatus32> m_panel32;
    UnitHealthModel* m_healthModel = nullptr;
    QPointer<frmHealth> m_healthWindow;
};
