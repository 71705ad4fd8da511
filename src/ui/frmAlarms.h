#pragma once

#include <QList>
#include <QWidget>

class AlarmListModel;
class AlarmTableProxy;
class QLabel;
class QPushButton;
class QTableView;

// "Alarms": the active alarms on top, those nobody has acknowledged standing
// out, and the day's history below, both live and sortable. "Acknowledge"
// answers the selected active alarms, "Acknowledge All" every one; "Shelve..."
// asks for how long and why and shelves the selected alarms' units,
// "Unshelve" ends their shelves. The window only asks, the alarm book
// decides. Beside the count, a flood of alarms is told. Ctrl+C copies the selected rows as
// tab-separated text; the context menu saves a list as CSV.
class frmAlarms : public QWidget {
    Q_OBJECT
public:
    frmAlarms(AlarmListModel& active, AlarmListModel& history, QWidget* parent = nullptr);

    QTableView* activeTable() const { return m_activeTable; }
    QTableView* historyTable() const { return m_historyTable; }
    QPushButton* cmdAcknowledge;
    QPushButton* cmdAcknowledgeAll;
    QPushButton* cmdShelve;
    QPushButton* cmdUnshelve;

    // The ids of the selected active alarms.
    QList<quint64> selectedIds() const;
    // "2 alarms, 1 not acknowledged", or "No alarm".
    QString countText() const;
    // The units of the selected active alarms, each once, in order; those
    // shelved only (`shelvedOnly`).
    QList<int> selectedUnits(bool shelvedOnly = false) const;
    // "Alarm flood: 14 alarms in the last 10 minutes", or empty.
    QString floodText() const;

    // "Shelve...": the dialog for the selected alarms' units, open (not
    // waited for); its OK asks for the shelf. Null when nothing is selected.
    class ShelveDialog* askShelve();

    // The selected rows of `table`, in the order shown, with a header line.
    void copySelection(QTableView* table);
    // Writes every row of `table`; a failure is told in a message box. False then.
    bool saveCsv(QTableView* table, const QString& path);

signals:
    void acknowledgeRequested(const QList<quint64>& ids);
    void acknowledgeAllRequested();
    void shelveRequested(const QList<int>& units, int minutes, const QString& reason);
    void unshelveRequested(const QList<int>& units);

private:
    QTableView* makeTable(AlarmListModel& model, const QString& csvName);
    void keepSelectionAcrossResets(QTableView* table);
    void showCount();
    void updateButtons();

    AlarmListModel& m_active;
    QLabel* m_count;
    QLabel* m_flood;
    QTableView* m_activeTable;
    QTableView* m_historyTable;
};
