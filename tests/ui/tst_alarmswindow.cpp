/*
 * Tests frmAlarms over two AlarmListModels, one listing active alarms and one listing history,
 * without any alarm book behind them. Each test builds its own models and window, then feeds them
 * with `show()`. The data comes from `book()`, a fixed snapshot, or from one built inside the
 * test. The tests check cell texts and roles, sort order, the signals that the buttons and the
 * shelve dialog emit, the clipboard and CSV output, and the flood label. The temporary folder in
 * `m_dir` lasts as long as the test object and holds the CSV file.
 */
#include "alarms/AlarmEntry.h"
#include "alarms/AlarmListModel.h"
#include "ui/AlarmTableProxy.h"
#include "ui/ShelveDialog.h"
#include "ui/frmAlarms.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFile>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// The Alarms window over copies of the alarm book: what stands out, what the
// buttons ask for, copy and CSV.
class TestAlarmsWindow : public QObject {
    Q_OBJECT
private slots:
    void listsAndWhatStandsOut();
    void acknowledgeAsksForTheSelection();
    void copyAndCsv();
    void sortedByPriorityThenNewest();
    void shelveAndUnshelveAsk();
    void floodIsTold();

private:
    // Builds a fresh snapshot on each call, so a test can change its own copy without affecting
    // the others.
    static AlarmSnapshot book();
    QTemporaryDir m_dir;
};

namespace {

// Every entry is raised on the same fixed day, so only the time of day orders them.
AlarmEntry entry(quint64 id, int unit, QTime raised, const QByteArray& text)
{
    AlarmEntry e;
    e.id = id;
    e.unit = unit;
    e.raised = QDateTime(QDate(2024, 1, 31), raised);
    e.text = text;
    return e;
}

} // namespace

// Unit 12 in alarm, nobody has answered; unit 05 answered and still in
// alarm; unit 20 cleared, not answered; unit 03 over and done.
AlarmSnapshot TestAlarmsWindow::book()
{
    // The ids rise with the raise time: 1 at 09:00, 2 at 12:00, 3 at 13:00 and 4 at 14:01:03. Of
    // the three active alarms, only fire and door lack an acknowledgement, which gives "2 not
    // acknowledged".
    AlarmSnapshot s;
    AlarmEntry fire = entry(4, 12, QTime(14, 1, 3), "FIRE ZONE 3");
    fire.name = QStringLiteral("Boiler room");
    AlarmEntry pressure = entry(3, 5, QTime(13, 0, 0), "LOW PRESSURE");
    pressure.acknowledged = pressure.raised.addSecs(30);
    pressure.by = QStringLiteral("jdoe");
    AlarmEntry door = entry(2, 20, QTime(12, 0, 0), "DOOR OPEN");
    door.cleared = door.raised.addSecs(10);
    AlarmEntry done = entry(1, 3, QTime(9, 0, 0), "FAN");
    done.cleared = done.raised.addSecs(5);
    done.acknowledged = done.raised.addSecs(60);
    done.by = QStringLiteral("jdoe");
    // The active list is already newest first. The finished fan alarm goes only to history.
    s.active = {fire, pressure, door};
    s.history = {done};
    return s;
}

void TestAlarmsWindow::listsAndWhatStandsOut()
{
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    QCOMPARE(window.windowTitle(), QStringLiteral("Alarms"));
    // With nothing shown yet, the count reads "No alarm" and there is nothing to acknowledge.
    QCOMPARE(window.countText(), QStringLiteral("No alarm"));
    QVERIFY(!window.cmdAcknowledgeAll->isEnabled());

    // Both models get the same snapshot, but each one lists only its own part: three active rows
    // and one history row.
    active.show(book());
    history.show(book());
    QCOMPARE(window.countText(), QStringLiteral("3 alarms, 2 not acknowledged"));
    QVERIFY(window.cmdAcknowledgeAll->isEnabled());
    QVERIFY(!window.cmdAcknowledge->isEnabled()); // nothing selected

    QAbstractItemModel* shown = window.activeTable()->model();
    QCOMPARE(shown->rowCount(), 3);
    QCOMPARE(window.historyTable()->model()->rowCount(), 1);
    const auto cell = [shown](int row, int column, int role = Qt::DisplayRole) {
        return shown->index(row, column).data(role);
    };
    // Newest first.
    QCOMPARE(cell(0, AlarmListModel::AddressColumn).toString(), QStringLiteral("12"));
    QCOMPARE(cell(0, AlarmListModel::NameColumn).toString(), QStringLiteral("Boiler room"));
    QCOMPARE(cell(0, AlarmListModel::StateColumn).toString(),
             QStringLiteral("active, not acknowledged"));
    QCOMPARE(cell(0, AlarmListModel::RaisedColumn).toString(), QStringLiteral("14:01:03"));
    QCOMPARE(cell(0, AlarmListModel::TextColumn).toString(), QStringLiteral("FIRE ZONE 3"));
    // Row 1 is unit 05, acknowledged by jdoe 30 seconds after it was raised.
    QCOMPARE(cell(1, AlarmListModel::ByColumn).toString(), QStringLiteral("jdoe"));
    QCOMPARE(cell(2, AlarmListModel::StateColumn).toString(),
             QStringLiteral("cleared, not acknowledged"));

    // Unacknowledged rows stand out: bold, on the alarm lamp's blue while active.
    QVERIFY(cell(0, AlarmListModel::TextColumn, Qt::FontRole).value<QFont>().bold());
    // An unacknowledged alarm that is still active is drawn as white text on pure blue.
    QCOMPARE(cell(0, AlarmListModel::TextColumn, Qt::BackgroundRole).value<QBrush>().color(),
             QColor(0, 0, 255));
    QCOMPARE(cell(0, AlarmListModel::TextColumn, Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::white));
    // The door alarm has cleared but is not acknowledged, so it is still bold.
    QVERIFY(cell(2, AlarmListModel::TextColumn, Qt::FontRole).value<QFont>().bold());
    // An acknowledged row returns no font or background at all, so the view's defaults apply.
    QVERIFY(!cell(1, AlarmListModel::TextColumn, Qt::FontRole).isValid());
    QVERIFY(!cell(1, AlarmListModel::TextColumn, Qt::BackgroundRole).isValid());

    // Sorting by a time sorts by the time, not by its text.
    window.activeTable()->sortByColumn(AlarmListModel::RaisedColumn, Qt::AscendingOrder);
    QCOMPARE(cell(0, AlarmListModel::AddressColumn).toString(), QStringLiteral("20"));
}

void TestAlarmsWindow::acknowledgeAsksForTheSelection()
{
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    // The window is shown and exposed so that the simulated mouse clicks reach its buttons.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    active.show(book());
    QSignalSpy acknowledge(&window, &frmAlarms::acknowledgeRequested);
    QSignalSpy acknowledgeAll(&window, &frmAlarms::acknowledgeAllRequested);

    QTableView* table = window.activeTable();
    // Selects row 0 (fire, id 4) and adds row 2 (door, id 2), so the selection holds two
    // unacknowledged alarms.
    table->selectRow(0);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(window.cmdAcknowledge->isEnabled());
    // The book changes while the operator chooses: the same alarms stay selected.
    AlarmSnapshot changed = book();
    AlarmEntry newer = entry(5, 8, QTime(15, 0, 0), "SMOKE");
    // The new alarm at 15:00 goes to the top and pushes every row down by one. The selected ids
    // stay 2 and 4, which shows the selection follows the alarms and not the row numbers.
    changed.active.prepend(newer);
    active.show(changed);
    QCOMPARE(window.selectedIds(), (QList<quint64>{2, 4}));

    // One click emits one request, carrying the selected ids.
    QTest::mouseClick(window.cmdAcknowledge, Qt::LeftButton);
    QCOMPARE(acknowledge.size(), 1);
    QCOMPARE(acknowledge.at(0).at(0).value<QList<quint64>>(), (QList<quint64>{2, 4}));
    // Acknowledge all emits its own signal once, whatever is selected.
    QTest::mouseClick(window.cmdAcknowledgeAll, Qt::LeftButton);
    QCOMPARE(acknowledgeAll.size(), 1);

    // Only acknowledged alarms selected: nothing to ask.
    table->clearSelection();
    table->selectRow(2); // unit 05, answered
    QCOMPARE(table->model()->index(2, 0).data().toString(), QStringLiteral("05"));
    // Every selected alarm is already acknowledged, so the Acknowledge button turns off.
    QVERIFY(!window.cmdAcknowledge->isEnabled());
}

void TestAlarmsWindow::copyAndCsv()
{
    QVERIFY(m_dir.isValid());
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    active.show(book());
    history.show(book());

    QTableView* table = window.activeTable();
    QStringList entries;
    // The table's own actions are the entries of its context menu.
    for (QAction* action : table->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"&Copy", "Save as CSV..."}));

    table->selectRow(0);
    QApplication::clipboard()->clear();
    // The copy is tab-separated: a header line, then one line per selected row. Fields with no
    // value stay empty.
    window.copySelection(table);
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    // The priority and the shelf come after the columns lists had before them.
    QCOMPARE(copied.value(0), QStringLiteral("Address\tName\tState\tRaised\tText\tCleared\t"
                                             "Acknowledged\tBy\tPriority\tShelved"));
    // `book()` sets no priority, yet the row reads Medium, so an entry's default priority is shown
    // as Medium. The shelf field is empty at the end of the line.
    QCOMPARE(copied.value(1), QStringLiteral("12\tBoiler room\tactive, not acknowledged\t14:01:03\t"
                                             "FIRE ZONE 3\t\t\t\tMedium\t"));

    const QString path = m_dir.filePath(QStringLiteral("history.csv"));
    // The history table is saved as CSV with CRLF line ends. The state text holds a comma, so it
    // is quoted, and the empty name becomes an empty field.
    QVERIFY(window.saveCsv(window.historyTable(), path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("Address,Name,State,Raised,Text,Cleared,Acknowledged,By,Priority,Shelved\r\n"
                        "03,,\"cleared, acknowledged\",09:00:00,FAN,09:00:05,09:01:00,jdoe,Medium,\r\n"));
}

// The most urgent first, the newest first within a priority, whatever order
// the book's copy has; each priority's cell in its colour, a shelved unit's
// alarms in grey italics, its shelf told.
void TestAlarmsWindow::sortedByPriorityThenNewest()
{
    AlarmSnapshot s;
    // Takes the entry by value and returns the changed copy, so each call makes a separate entry.
    const auto with = [](AlarmEntry e, int priority) {
        e.priority = priority;
        return e;
    };
    // Unit 08 has the highest priority and is the newest at that priority, so it should come first
    // even though it is shelved.
    AlarmEntry shelvedOne = with(entry(6, 8, QTime(14, 30, 0), "SMOKE"), 1);
    shelvedOne.shelved = true;
    shelvedOne.shelvedUntil = QDateTime(QDate(2024, 1, 31), QTime(15, 0, 0));
    shelvedOne.shelvedBy = QStringLiteral("jdoe");
    shelvedOne.shelfReason = QStringLiteral("detector cleaned");
    // Priorities 1, 2 and 3 read High, Medium and Low. At priority 1 the times are 14:30 (08),
    // 10:00 (07) and 09:00 (12). At priority 2 they are 13:00 (20) and 12:00 (05). At priority 3
    // there is only 03. That gives the order 08, 07, 12, 20, 05, 03.
    s.active = {with(entry(1, 3, QTime(15, 0, 0), "FAN"), 3),
                with(entry(2, 12, QTime(9, 0, 0), "FIRE"), 1),
                with(entry(3, 5, QTime(12, 0, 0), "PRESSURE"), 2),
                with(entry(4, 20, QTime(13, 0, 0), "DOOR"), 2),
                with(entry(5, 7, QTime(10, 0, 0), "GAS"), 1), shelvedOne};
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    active.show(s);

    QAbstractItemModel* shown = window.activeTable()->model();
    const auto column = [shown](int at) {
        QStringList texts;
        for (int row = 0; row < shown->rowCount(); ++row)
            texts << shown->index(row, at).data().toString();
        return texts;
    };
    QCOMPARE(column(AlarmListModel::AddressColumn), (QStringList{"08", "07", "12", "20", "05", "03"}));
    QCOMPARE(column(AlarmListModel::PriorityColumn),
             (QStringList{"High", "High", "High", "Medium", "Medium", "Low"}));
    // The book's next copy, in another order: the same rows.
    std::reverse(s.active.begin(), s.active.end());
    active.show(s);
    QCOMPARE(column(AlarmListModel::AddressColumn), (QStringList{"08", "07", "12", "20", "05", "03"}));

    const auto cell = [shown](int row, int at, int role) { return shown->index(row, at).data(role); };
    for (int row = 0; row < shown->rowCount(); ++row) {
        // The priority number comes from a dedicated role on column 0, not from the displayed
        // text.
        const int priority = shown->index(row, 0).data(AlarmListModel::PriorityRole).toInt();
        QCOMPARE(cell(row, AlarmListModel::PriorityColumn, Qt::BackgroundRole).value<QBrush>().color(),
                 AlarmTableProxy::priorityColour(priority));
    }
    // The three priority colours must differ from each other so the levels can be told apart.
    QVERIFY(AlarmTableProxy::priorityColour(1) != AlarmTableProxy::priorityColour(2));
    QVERIFY(AlarmTableProxy::priorityColour(2) != AlarmTableProxy::priorityColour(3));
    // Shelved: no alarm blue, not bold; grey and in italics, with its shelf.
    QCOMPARE(cell(0, AlarmListModel::ShelvedColumn, Qt::DisplayRole).toString(),
             QStringLiteral("until 15:00 by jdoe: detector cleaned"));
    // The shelved alarm is high priority and unacknowledged, yet it gets no blue background.
    QVERIFY(!cell(0, AlarmListModel::TextColumn, Qt::BackgroundRole).isValid());
    QVERIFY(cell(0, AlarmListModel::TextColumn, Qt::FontRole).value<QFont>().italic());
    QVERIFY(!cell(0, AlarmListModel::TextColumn, Qt::FontRole).value<QFont>().bold());
    // Row 1 is unit 07, which is not shelved: its shelf cell is empty and its text is bold.
    QCOMPARE(cell(1, AlarmListModel::ShelvedColumn, Qt::DisplayRole).toString(), QString());
    QVERIFY(cell(1, AlarmListModel::TextColumn, Qt::FontRole).value<QFont>().bold());

    // The operator may sort by another column and back.
    window.activeTable()->sortByColumn(AlarmListModel::RaisedColumn, Qt::DescendingOrder);
    QCOMPARE(column(AlarmListModel::AddressColumn), (QStringList{"03", "08", "20", "05", "07", "12"}));
}

// "Shelve..." asks for how long and why for the selected alarms' units; OK
// only with a reason. "Unshelve" asks for the shelved ones among them.
void TestAlarmsWindow::shelveAndUnshelveAsk()
{
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    AlarmSnapshot s = book();
    // Index 1 of the active list is the pressure alarm of unit 05. Only that one is shelved, for
    // 30 minutes.
    s.active[1].shelved = true; // unit 05
    s.active[1].shelvedUntil = s.active[1].raised.addSecs(1800);
    active.show(s);
    QSignalSpy shelve(&window, &frmAlarms::shelveRequested);
    QSignalSpy unshelve(&window, &frmAlarms::unshelveRequested);
    // With no selection, both buttons are off and `askShelve` returns no dialog.
    QVERIFY(!window.cmdShelve->isEnabled());
    QVERIFY(!window.cmdUnshelve->isEnabled());
    QVERIFY(!window.askShelve()); // nothing selected: nothing to ask

    QTableView* table = window.activeTable();
    table->selectAll();
    // The units come out in ascending order, one per alarm. Passing true keeps only the units that
    // are shelved.
    QCOMPARE(window.selectedUnits(), (QList<int>{5, 12, 20}));
    QCOMPARE(window.selectedUnits(true), QList<int>{5});
    QVERIFY(window.cmdShelve->isEnabled());
    QVERIFY(window.cmdUnshelve->isEnabled());
    // Unshelve carries only the shelved unit of the selection, here 05.
    QTest::mouseClick(window.cmdUnshelve, Qt::LeftButton);
    QCOMPARE(unshelve.size(), 1);
    QCOMPARE(unshelve.at(0).at(0).value<QList<int>>(), QList<int>{5});

    table->clearSelection();
    table->selectRow(0); // unit 12, not shelved
    QVERIFY(!window.cmdUnshelve->isEnabled());
    // `askShelve` returns the dialog it opens, so the test can fill it in and press its buttons.
    ShelveDialog* dialog = window.askShelve();
    QVERIFY(dialog);
    QPushButton* ok = dialog->buttons->button(QDialogButtonBox::Ok);
    // OK stays off until the reason holds text other than blanks.
    QVERIFY(!ok->isEnabled());
    dialog->txtReason->setText(QStringLiteral("   "));
    QVERIFY(!ok->isEnabled()); // blanks are no reason
    dialog->txtReason->setText(QStringLiteral(" detector being cleaned "));
    QVERIFY(ok->isEnabled());
    QStringList durations;
    for (int i = 0; i < dialog->cboDuration->count(); ++i)
        durations << dialog->cboDuration->itemText(i);
    QCOMPARE(durations, (QStringList{"15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours"}));
    // Index 2 is "1 hour", which the shelve request sends as 60 minutes. The reason is sent with
    // its outer blanks trimmed.
    dialog->cboDuration->setCurrentIndex(2);
    ok->click();
    QCOMPARE(shelve.size(), 1);
    QCOMPARE(shelve.at(0).at(0).value<QList<int>>(), QList<int>{12});
    QCOMPARE(shelve.at(0).at(1).toInt(), 60);
    QCOMPARE(shelve.at(0).at(2).toString(), QStringLiteral("detector being cleaned"));

    // Cancel asks nothing.
    dialog = window.askShelve();
    // Even with a valid reason, Cancel emits nothing, so the count stays at one.
    dialog->txtReason->setText(QStringLiteral("x"));
    dialog->buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(shelve.size(), 1);
}

// The count the book keeps is told beside the alarms' count from more than ten.
void TestAlarmsWindow::floodIsTold()
{
    AlarmListModel active(AlarmListModel::List::Active);
    AlarmListModel history(AlarmListModel::List::History);
    frmAlarms window(active, history);
    AlarmSnapshot s = book();
    // Ten recent alarms is still below the threshold. Eleven shows the label.
    s.recentlyRaised = 10;
    active.show(s);
    QCOMPARE(window.floodText(), QString());
    // The label is found by its object name, because the window gives no accessor for it.
    auto* flood = window.findChild<QLabel*>(QStringLiteral("alarmFlood"));
    QVERIFY(flood);
    QVERIFY(flood->isHidden());
    s.recentlyRaised = 11;
    active.show(s);
    QCOMPARE(window.floodText(), QStringLiteral("Alarm flood: 11 alarms in the last 10 minutes"));
    QCOMPARE(flood->text(), window.floodText());
    QVERIFY(!flood->isHidden());
}

QTEST_MAIN(TestAlarmsWindow)
#include "tst_alarmswindow.moc"
