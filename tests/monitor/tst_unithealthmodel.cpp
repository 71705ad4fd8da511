/*
 * Checks UnitHealthModel, the health table's item model, without any view. A HealthFeed takes
 * snapshots of UnitHealth and passes them to the model through its show slot. The feed gets a row
 * count of 32 or 64 from AppState's range flag. Each test gets fresh Journal, UnitHealth, model
 * and feed objects from init. Most tests play a fixed bus sequence in playBus. They then read
 * cells, sort through a QSortFilterProxyModel on SortRole, and export tab-separated or CSV text.
 */
#include "support/FakeClock.h"

#include "link/AppState.h"
#include "link/StatusNotices.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"
#include "monitor/HealthFeed.h"
#include "monitor/UnitHealthModel.h"

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

// The health table without widgets: its rows, its sorting and its text forms.
class TestUnitHealthModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsFollowTheRange();
    void cells();
    void sorting_data();
    void sorting();
    void tabSeparatedCopy();
    void csvOfAllRows();
    void refreshesOnlyWhenSomethingChanged();

private:
    // Unit 01 answers 3 times, unit 02 never (5 misses), unit 03 is in alarm
    // and answered once, then missed 3 in a row: lost.
    void playBus();

    QTemporaryDir m_dir;
    AppState m_state;
    UnitTable m_units;
    FakeClock m_clock;
    StatusNotices m_notices;
    // Kept as pointers so init can rebuild them for each test. The journal and health refer to the
    // clock and notices, which outlive them as fields.
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<UnitHealth> m_health;
    std::unique_ptr<HealthFeed> m_feed;
    std::unique_ptr<UnitHealthModel> m_model;
};

void TestUnitHealthModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void TestUnitHealthModel::init()
{
    m_state = AppState();
    m_units = UnitTable();
    // Resets the clock to a default FakeClock's time. The times checked in cells show this is
    // 10:00:00, since playBus's first enquiry falls at 10:00:01.
    m_clock.current = FakeClock().current;
    m_journal = std::make_unique<Journal>(m_clock, DailyLog::logRoot());
    m_health = std::make_unique<UnitHealth>(m_units, m_clock, *m_journal, m_notices);
    m_model = std::make_unique<UnitHealthModel>();
    // The feed asks for the row count at each refresh, so flipping m_state.range64 changes it
    // without rebuilding anything.
    m_feed = std::make_unique<HealthFeed>(*m_health, [this] { return m_state.range64 ? 64 : 32; });
    connect(m_feed.get(), &HealthFeed::snapshotTaken, m_model.get(), &UnitHealthModel::show);
}

void TestUnitHealthModel::cleanup()
{
    // The feed holds a reference to health, so it is destroyed before health.
    m_feed.reset();
    m_model.reset();
    m_health.reset();
}

void TestUnitHealthModel::playBus()
{
    // Each enquiry steps the clock one second, so the Nth enquiry of playBus falls at 10:00:0N.
    const auto poll = [this](const char* address) {
        m_clock.current = m_clock.current.addSecs(1);
        m_health->enquirySent(address);
    };
    for (int round = 0; round < 3; ++round) {
        poll("01");
        // Unit 01 answers with a NAK in each of its three slots, at seconds 1, 3 and 5. Unit 02 is
        // missed at seconds 2, 4 and 6.
        m_health->replyProcessed(1, QByteArray(1, 21));
        poll("02");
    }
    poll("03");
    // No parser is wired here, so the alarm escape's effects are set by hand: the table's alarm
    // flag, the report and the blue lamp.
    m_health->replyProcessed(3, "\x1b[1aFIRE\r");
    m_units[3].alarm = 1;
    m_health->alarmReported(3);
    m_health->setLamp(3, UnitDisplay::Lamp::Blue);
    // Unit 03 misses the slots at seconds 9, 11 and 13. Unit 02 misses three more, six in all.
    for (int miss = 0; miss < 3; ++miss) {
        poll("02");
        poll("03");
    }
    // This enquiry at 10:00:14 closes 03's third missed slot, which makes it lost with that time
    // in the Lost at column.
    poll("04");
    // The model changes only when a snapshot arrives, so the sequence ends with an explicit
    // refresh.
    m_feed->refresh();
}

void TestUnitHealthModel::rowsFollowTheRange()
{
    // 32 rows stand before any refresh.
    QCOMPARE(m_model->rowCount(), 32);
    QCOMPARE(m_model->columnCount(), int(UnitHealthModel::ColumnCount));
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    // A change in row count arrives as a model reset, not as row inserts.
    m_state.range64 = true;
    m_feed->refresh();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_model->rowCount(), 64);
    QCOMPARE(m_model->index(63, UnitHealthModel::AddressColumn).data().toString(),
             QStringLiteral("63"));
}

void TestUnitHealthModel::cells()
{
    playBus();
    const auto cell = [this](int unit, int column) {
        return m_model->index(unit, column).data().toString();
    };
    QCOMPARE(cell(1, UnitHealthModel::StateColumn), QStringLiteral("answering"));
    QCOMPARE(cell(1, UnitHealthModel::NakColumn), QStringLiteral("3"));
    QCOMPARE(cell(1, UnitHealthModel::LastAnswerColumn), QStringLiteral("10:00:05"));
    // Six misses but never an answer: not lost, and the lamp role gives red.
    QCOMPARE(cell(2, UnitHealthModel::StateColumn), QStringLiteral("never answered"));
    QCOMPARE(cell(2, UnitHealthModel::MissesColumn), QStringLiteral("6"));
    QCOMPARE(cell(2, UnitHealthModel::LastAnswerColumn), QString());
    // Both conditions show in one text, which the CSV test needs quoted for its comma.
    QCOMPARE(cell(3, UnitHealthModel::StateColumn), QStringLiteral("in alarm, lost"));
    QCOMPARE(cell(3, UnitHealthModel::TimesLostColumn), QStringLiteral("1"));
    QCOMPARE(cell(3, UnitHealthModel::LostAtColumn), QStringLiteral("10:00:14"));
    // The state column carries the lamp: blue stays blue while lost in alarm.
    QCOMPARE(
        m_model->index(3, UnitHealthModel::StateColumn).data(UnitHealthModel::LampRole).toInt(),
        int(UnitDisplay::Lamp::Blue));
    QCOMPARE(
        m_model->index(2, UnitHealthModel::StateColumn).data(UnitHealthModel::LampRole).toInt(),
        int(UnitDisplay::Lamp::Red));
    QVERIFY(
        !m_model->index(2, UnitHealthModel::NakColumn).data(UnitHealthModel::LampRole).isValid());
}

void TestUnitHealthModel::sorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("firstAddresses");

    // 02 leads with 6 misses and 03 follows with 3. The rows after them keep address order,
    // starting at 00.
    QTest::newRow("misses, most first")
        << int(UnitHealthModel::MissesColumn) << int(Qt::DescendingOrder)
        << QStringList{"02", "03", "00"};
    // SortRole gives numbers, so the order is by count and 01 with 3 comes first.
    QTest::newRow("NAK answers, most first: as numbers, not texts")
        << int(UnitHealthModel::NakColumn) << int(Qt::DescendingOrder)
        << QStringList{"01", "00", "02"};
    // 03 last answered at 10:00:07 and 01 at 10:00:05. 00 has no answer and comes after them.
    QTest::newRow("last answer, latest first")
        << int(UnitHealthModel::LastAnswerColumn) << int(Qt::DescendingOrder)
        << QStringList{"03", "01", "00"};
    QTest::newRow("state: lost in alarm last")
        << int(UnitHealthModel::StateColumn) << int(Qt::DescendingOrder)
        << QStringList{"03", "01", "00"};
    // With 32 rows the descending address order starts at 31.
    QTest::newRow("address, descending")
        << int(UnitHealthModel::AddressColumn) << int(Qt::DescendingOrder)
        << QStringList{"31", "30", "29"};
}

void TestUnitHealthModel::sorting()
{
    QFETCH(int, column);
    QFETCH(int, order);
    playBus();
    QSortFilterProxyModel sorted;
    // Without SortRole the proxy would compare the display texts.
    sorted.setSortRole(UnitHealthModel::SortRole);
    sorted.setSourceModel(m_model.get());
    sorted.sort(column, static_cast<Qt::SortOrder>(order));
    QStringList first;
    for (int row = 0; row < 3; ++row)
        first << sorted.index(row, UnitHealthModel::AddressColumn).data().toString();
    QTEST(first, "firstAddresses");
}

void TestUnitHealthModel::tabSeparatedCopy()
{
    playBus();
    QSortFilterProxyModel sorted;
    sorted.setSortRole(UnitHealthModel::SortRole);
    sorted.setSourceModel(m_model.get());
    sorted.sort(UnitHealthModel::AddressColumn, Qt::DescendingOrder);
    // Rows of the view, in its order: 29 and 28 are units 02 and 03 here.
    QCOMPARE(
        UnitHealthModel::tabSeparated(sorted, {29, 28}),
        QStringLiteral("Address\tState\tLast answer\tEnquiries\tNAK\tText\tEmpty\tAlarm\t"
                       "Lines\tMissed now\tLongest miss run\tMisses\tTimes lost\tLost at\n"
                       "02\tnever answered\t\t6\t0\t0\t0\t0\t0\t6\t6\t6\t0\t\n"
                       "03\tin alarm, lost\t10:00:07\t4\t0\t0\t0\t1\t0\t3\t3\t3\t1\t10:00:14\n"));
}

void TestUnitHealthModel::csvOfAllRows()
{
    playBus();
    const QString text = UnitHealthModel::csv(*m_model);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Each line ends with CR LF, so splitting leaves one empty piece after the last row.
    QCOMPARE(lines.size(), 1 + 32 + 1); // header, rows, what follows the last CR LF
    QVERIFY(lines.first().startsWith(QStringLiteral("Address,State,Last answer,")));
    // A field with a comma is quoted.
    QCOMPARE(lines.at(1 + 3).left(24), QStringLiteral("03,\"in alarm, lost\",10:0"));

    const QString path = m_dir.filePath(QStringLiteral("health.csv"));
    QString error;
    // The file written must hold exactly the text csv returns, read back as UTF-8.
    QVERIFY(UnitHealthModel::saveCsv(*m_model, path, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), text);
    // A directory that does not exist makes saving fail, and the error text names the path.
    QVERIFY(!UnitHealthModel::saveCsv(*m_model, m_dir.filePath(QStringLiteral("no/such/dir/x.csv")),
                                      &error));
    QVERIFY(error.contains(QStringLiteral("no/such/dir")));
}

void TestUnitHealthModel::refreshesOnlyWhenSomethingChanged()
{
    // Three changes follow without a refresh in between.
    QSignalSpy changed(m_health.get(), &UnitHealth::changed);
    m_health->byteReceived();
    m_health->byteReceived();
    m_health->enquirySent("05");
    // One signal until the model has shown the change: the bus cannot flood the view.
    QCOMPARE(changed.count(), 1);
    QSignalSpy dataChanged(m_model.get(), &QAbstractItemModel::dataChanged);
    // No refresh is called here. The model's change must come through the feed's own refresh
    // within two seconds.
    QVERIFY(dataChanged.wait(2000)); // the model's own refresh
    QCOMPARE(m_model->index(5, UnitHealthModel::EnquiriesColumn).data().toString(),
             QStringLiteral("1"));
    // Once the model has shown the change, the next change signals again.
    m_health->byteReceived();
    QCOMPARE(changed.count(), 2);
}

// Runs without a GUI application, as the model needs no widgets.
QTEST_GUILESS_MAIN(TestUnitHealthModel)
#include "tst_unithealthmodel.moc"
