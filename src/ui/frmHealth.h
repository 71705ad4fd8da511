#pragma once

#include <QWidget>

class HealthTableProxy;
class QLabel;
class QTableView;
class UnitHealthModel;

// "Unit Health": one row per unit with its reply counters and state, sortable
// by any column, live. Ctrl+C copies the selected rows as tab-separated text;
// the context menu saves all rows as CSV.
class frmHealth : public QWidget {
    Q_OBJECT
public:
    explicit frmHealth(UnitHealthModel& model, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    QString busCountersText() const;

    // The selected rows, in the order shown, with a header line.
    void copySelection();
    // Writes every row; a failure is told in a message box. False then.
    bool saveCsv(const QString& path);

private:
    void chooseCsvFile();
    void showBusCounters();

    const UnitHealthModel& m_model;
    HealthTableProxy* m_proxy;
    QTableView* m_table;
    QLabel* m_busCounters;
};
