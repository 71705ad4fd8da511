#pragma once

#include "monitor/UnitDisplay.h"

#include <QObject>
#include <QPointer>

class QWidget;

#include <functional>

struct AppState;
class Mdimain;
class StatusPanel;
class UnitHealth;
class UnitHealthModel;
class UnitTable;
class frmHealth;
class frmDocument;
class frmStatus;
class frmStatus32;

// The operator's view of the bus: the two status panels and the unit windows.
// Shows what the reply parser reports and opens and frees unit windows. The
// panels are created on first use and destroyed when the user closes them.
class MonitorWindows : public QObject, public UnitDisplay {
    Q_OBJECT
public:
    // `mainWindow` is the main window's accessor; unit windows go inside it.
    MonitorWindows(AppState& state, UnitTable& units, std::function<Mdimain*()> mainWindow,
                   QObject* parent = nullptr);
    ~MonitorWindows() override;

    // The window that owns the top-level windows made from now on (the main
    // window), so they stay above it.
    void setOwner(QWidget* owner);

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
    // Every text window reports its closing here, unit window or not.
    void watchDocument(frmDocument* document);
    void onDocumentClosing(const QString& caption);

    // The reply accounting behind the lamps' tool tips and the health window.
    void setHealth(UnitHealth* health, UnitHealthModel* model);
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
    // Unit n's tool tip wherever its button or lamp is hovered.
    bool showUnitToolTip(QWidget* watched, QEvent* event);

    AppState& m_state;
    UnitTable& m_units;
    std::function<Mdimain*()> m_mainWindow;
    QPointer<QWidget> m_owner;
    QPointer<frmStatus> m_panel64;
    QPointer<frmStatus32> m_panel32;
    UnitHealth* m_health = nullptr;
    UnitHealthModel* m_healthModel = nullptr;
    QPointer<frmHealth> m_healthWindow;
};
