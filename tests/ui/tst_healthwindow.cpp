#include "support/ConsoleFixture.h"

#include "link/ControlChars.h"
#include "monitor/UnitHealth.h"
#include "monitor/HealthFeed.h"
#include "monitor/UnitHealthModel.h"
#include "ui/Mdimain.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusLamp.h"
#include "ui/frmHealth.h"
#include "ui/frmStatus32.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace ControlChars;

// The health window, the lamps' tool tips and the status bar's notices, on
// the whole program with a fake port.
class TestHealthWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowShowsTheUnitsAndCopies();
    void lampToolTip();
    void statusBarNamesAlarmsAndPauses();

private:
    // Unit 05 answers one poll with `payload`.
    static void answer(ConsoleFixture& f, const QByteArray& payload);

    QTemporaryDir m_dir;
};

void TestHealthWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestHealthWindow::answer(ConsoleFixture& f, const QByteArray& payload)
{
    f.onBus([&] {
        f.console.health().enquirySent("05");
        f.receive(SOH + QByteArray("05") + STX + payload + 'x' + ETX);
    });
}

void TestHealthWindow::windowShowsTheUnitsAndCopies()
{
    ConsoleFixture f;
    f.startAndConnect();
    answer(f, QByteArray(1, NAK));
    f.onBus([&] { f.console.bus().healthFeed().refresh(); });

    f.console.mainWindow()->SubHealth->trigger();
    frmHealth* window = f.console.monitorWindows().existingHealthWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Unit Health"));
    QTableView* table = window->table();
    QCOMPARE(table->model()->rowCount(), 32);
    QCOMPARE(table->model()->index(5, UnitHealthModel::StateColumn).data().toString(),
             QStringLiteral("answering"));
    // The state cell has its lamp's colour: yellow, nothing to report.
    QCOMPARE(table->model()
                 ->index(5, UnitHealthModel::StateColumn)
                 .data(Qt::BackgroundRole)
                 .value<QBrush>()
                 .color(),
             QColor(255, 255, 0));
    QVERIFY(window->busCountersText().startsWith(QStringLiteral("Bytes received 7 ")));

    table->selectRow(5);
    table->selectionModel()->select(table->model()->index(7, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    window->copySelection();
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(copied.size(), 4);
    QVERIFY(copied.at(0).startsWith(QStringLiteral("Address\tState\t")));
    QVERIFY(copied.at(1).startsWith(QStringLiteral("05\tanswering\t")));
    QVERIFY(copied.at(2).startsWith(QStringLiteral("07\tnever answered\t")));

    // The context menu offers the CSV file.
    QStringList entries;
    for (QAction* action : table->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"&Copy", "Save as CSV..."}));
    const QString path = m_dir.filePath(QStringLiteral("health.csv"));
    QVERIFY(window->saveCsv(path));
    QVERIFY(QFile(path).size() > 0);

    window->close(); // destroyed; the next use makes it afresh
    QTRY_VERIFY(!f.console.monitorWindows().existingHealthWindow());
    f.console.mainWindow()->SubHealth->trigger();
    QVERIFY(f.console.monitorWindows().existingHealthWindow());
}

void TestHealthWindow::lampToolTip()
{
    ConsoleFixture f;
    f.startAndConnect();
    answer(f, QByteArray(1, NAK));
    f.console.mainWindow()->SubViewStatus->trigger();
    frmStatus32* panel = f.console.monitorWindows().statusPanel32();
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    QString expected, expected9;
    f.onBus([&] {
        f.console.bus().healthFeed().refresh();
        expected = f.console.health().summary(5);
        expected9 = f.console.health().summary(9);
    });
    QVERIFY(expected.startsWith(QStringLiteral("Address 05: answering\nLast answer: ")));
    // Over the lamp (which lets the mouse through to what holds it) and over the button.
    StatusLamp* lamp = panel->shpStatus[5];
    QWidget* holder = lamp->parentWidget();
    const QPoint onLamp = lamp->geometry().center();
    QHelpEvent lampHelp(QEvent::ToolTip, onLamp, holder->mapToGlobal(onLamp));
    QApplication::sendEvent(holder, &lampHelp);
    QTRY_COMPARE(QToolTip::text(), expected);
    QToolTip::hideText();
    QTRY_VERIFY(QToolTip::text().isEmpty());

    QPushButton* button = panel->cmbAddress[9];
    QHelpEvent buttonHelp(QEvent::ToolTip, QPoint(3, 3), button->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(button, &buttonHelp);
    QTRY_COMPARE(QToolTip::text(), expected9);
    QVERIFY(QToolTip::text().startsWith(QStringLiteral("Address 09: never answered")));
}

void TestHealthWindow::statusBarNamesAlarmsAndPauses()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    f.onBus([&] { f.clock.current.setTime(QTime(14, 1, 3)); });
    answer(f, QByteArray(1, ESC) + "[1aFIRE\r");
    // The alarm book's count follows once the reply has been handled.
    QTRY_COMPARE(main->statusPanelTexts().value(0),
                 QStringLiteral("ALARM Address 05 since 14:01:03 (1 alarm, 1 not acknowledged)"));

    main->subKeyborad->trigger();
    f.settle();
    QVERIFY(main->statusPanelTexts().value(0).endsWith(
        QStringLiteral("Polling paused: Remote Keyboard")));
    QVERIFY(main->statusPanelTexts().value(0).startsWith(QStringLiteral("ALARM")));

    // The bytes go to the terminal parser now: no reply is processed.
    f.onBus([&] { f.receive(SOH + QByteArray("05") + STX + ESC + "[0aOK\rx" + ETX); });
    QVERIFY(main->statusPanelTexts().value(0).startsWith(QStringLiteral("ALARM")));
}

QTEST_MAIN(TestHealthWindow)
#include "tst_healthwindow.moc"
