#pragma once

#include <QWidget>

class BusMonitorModel;
class BusRowColours;
class BusTap;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// Every frame on the wire, as the tap cut it: a table that follows the end
// unless the user scrolls up, filters, pause, clear, save, and the bytes of
// the selected frame in hex.
class frmBusMonitor : public QWidget {
    Q_OBJECT
public:
    explicit frmBusMonitor(BusTap& tap, QWidget* parent = nullptr);

    BusMonitorModel* model() const { return m_model; }
    // Writes the rows the tap holds that pass the filters to `path`; a
    // failure is shown and returned.
    bool saveTo(const QString& path);
    // The save dialog's title, which says which rows a save writes.
    QString saveCaption() const;
    // The selected rows as text, one line each, as Ctrl+C copies them.
    QString selectedText() const;

    QComboBox* cmbUnit;
    QComboBox* cmbDirection;
    QCheckBox* chkFaults;
    QPushButton* cmdPause;
    QPushButton* cmdClear;
    QPushButton* cmdSave;
    QTableView* tblFrames;
    QPlainTextEdit* txtHex;
    QLabel* lblCount;

private:
    void togglePause();
    void clearRows();
    void askAndSave();
    void copySelection();
    void showSelected();
    void followFilter();
    void updateCount(qint64 dropped);

    BusTap& m_tap;
    BusMonitorModel* m_model;
    BusRowColours* m_colours;
    bool m_atEnd = true;
    // The tap's number of the row in the hex pane; 0: none.
    qint64 m_hexSequence = 0;
};
