#include "link/UnitTable.h"
#include "monitor/UnitWindows.h"

#include <QSignalSpy>
#include <QTest>

// The unit windows' bookkeeping without widgets: what opening a unit window
// and closing any text window do to `windowOpen` and what they ask of the
// windows.
class TestUnitWindows : public QObject {
    Q_OBJECT
private slots:
    void captionNamesTheUnit();
    void openingMarksTheUnit();
    void closing_data();
    void closing();
};

void TestUnitWindows::captionNamesTheUnit()
{
    QCOMPARE(UnitWindows::captionOf(5), QStringLiteral("Address 05"));
    QCOMPARE(UnitWindows::captionOf(12), QStringLiteral("Address 12"));
}

void TestUnitWindows::openingMarksTheUnit()
{
    UnitTable units;
    UnitWindows windows(units);
    QSignalSpy changed(&windows, &UnitWindows::windowOpenChanged);
    windows.windowOpened(40);
    windows.windowOpened(64); // no such unit: nothing
    QCOMPARE(units[40].windowOpen, qint16(1));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 40);
    QVERIFY(changed.at(0).at(1).toBool());
}

void TestUnitWindows::closing_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("freedUnit");   // -1: no unit touched, no panel shown
    QTest::addColumn<int>("buttonUnit");  // the button asked to be enabled, -1 none

    QTest::newRow("unit 5") << "Address 05" << 5 << 5;
    QTest::newRow("unit 40") << "Address 40" << 40 << 40;
    // A number beyond the units still asks for its button; the window side skips it.
    QTest::newRow("beyond the units") << "Address 70" << -1 << 70;
    QTest::newRow("file window") << "/home/op/Logfiles/01-31-2024/Address00.txt" << -1 << -1;
    QTest::newRow("number followed by more") << "Address 00.txt" << -1 << -1;
    QTest::newRow("other case") << "address 00" << -1 << -1;
    QTest::newRow("no blank") << "Address00" << -1 << -1;
}

void TestUnitWindows::closing()
{
    QFETCH(QString, caption);
    QFETCH(int, freedUnit);
    QFETCH(int, buttonUnit);
    UnitTable units;
    for (UnitRecord& unit : units)
        unit.windowOpen = 1;
    UnitWindows windows(units);
    QSignalSpy buttons(&windows, &UnitWindows::buttonEnabled);
    QSignalSpy panels(&windows, &UnitWindows::statusPanelShown);

    windows.windowClosing(caption);

    for (int unit = 0; unit < UnitTable::Size; ++unit)
        QCOMPARE(units[unit].windowOpen, qint16(unit == freedUnit ? 0 : 1));
    QCOMPARE(buttons.count(), buttonUnit >= 0 ? 1 : 0);
    if (buttonUnit >= 0)
        QCOMPARE(buttons.at(0).at(0).toInt(), buttonUnit);
    // The panel is shown whenever the caption named a number.
    QCOMPARE(panels.count(), buttonUnit >= 0 ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestUnitWindows)
#include "tst_unitwindows.moc"
