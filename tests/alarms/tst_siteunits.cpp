/*
 * Checks SiteUnits as read from settings. Each row writes an INI file, loads it with fromSettings
 * and scans addresses 0 to 63 for names, the expected list and priorities. It compares the
 * problems reported after sorting both lists, so their order does not matter. Lines that cannot be
 * used are reported and skipped while the rest still load. Reports are bounded, so a huge or
 * faulty section gives a few lines, not thousands. Separate tests check name cleaning, labels and
 * the priority lists.
 */
#include "alarms/SiteUnits.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The [Units] section of the settings file: names, the expected units, and
// what becomes of lines the console cannot use.
class TestSiteUnits : public QObject {
    Q_OBJECT
private slots:
    void readsTheSection_data();
    void readsTheSection();
    void namesAreTextOnly_data();
    void namesAreTextOnly();
    void labels();
    void priorities_data();
    void priorities();

private:
    QTemporaryDir m_dir;
};

void TestSiteUnits::readsTheSection_data()
{
    QTest::addColumn<QByteArray>("file");
    // Keys may be written with one digit, as 5 is below, but names come back under two-digit
    // addresses.
    QTest::addColumn<QStringList>("names"); // "NN=name" of every named unit
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("no section: nothing changes") << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n")
                                                 << QStringList() << QList<int>() << QStringList();
    // Items may be split by commas or blanks, and a-b is an ascending range, so 20-22 gives 20, 21
    // and 22.
    QTest::newRow("names and a list")
        << QByteArray("[Units]\n12=Boiler room\n5=Pump house\nExpected=1,2, 5 12 20-22\n")
        << QStringList{"05=Pump house", "12=Boiler room"} << QList<int>{1, 2, 5, 12, 20, 21, 22}
        << QStringList();
    // QSettings splits an unquoted INI value at commas into a list; the name must still come back
    // as the whole text.
    QTest::newRow("a name with commas stays one name")
        << QByteArray("[Units]\n07=North, east wing\n") << QStringList{"07=North, east wing"}
        << QList<int>() << QStringList();
    // 64 is past the last address, 7x is no number and 03 has no name; in Expected, zz and 70 are
    // no addresses and 5-3 runs downward, leaving 1 and 8.
    QTest::newRow("bad lines told once each, the rest used")
        << QByteArray("[Units]\n12=Boiler room\n64=Nowhere\n7x=Pump\n03=\n"
                      "Expected=1,zz,70,5-3,8\n")
        << QStringList{"12=Boiler room"} << QList<int>{1, 8}
        << QStringList{"Setting [Units] 03: the name is empty, ignored",
                       "Setting [Units] 64: not an address 00 to 63 nor Expected, ignored",
                       "Setting [Units] 7x: not an address 00 to 63 nor Expected, ignored",
                       "Setting [Units] Expected: \"zz\" is not an address 00 to 63, ignored",
                       "Setting [Units] Expected: \"70\" is not an address 00 to 63, ignored",
                       "Setting [Units] Expected: \"5-3\" is not an address 00 to 63, ignored"};
    // Thousands of faults are one line each no more: a list, then the keys.
    QByteArray items;
    // 60000 unusable items lie between 03 and 04: those two still load, and the report gives the
    // count and only the first three.
    for (int n = 0; n < 60000; ++n)
        items += "x" + QByteArray::number(n) + ",";
    QTest::newRow("60000 bad items of Expected: one line")
        << QByteArray("[Units]\nExpected=03," + items + "04\n") << QStringList() << QList<int>{3, 4}
        << QStringList{"Setting [Units] Expected: 60000 items are not addresses 00 to 63 "
                       "(\"x0\", \"x1\", \"x2\", ...), ignored"};
    QByteArray keys = "[Units]\n";
    QStringList told;
    // Keys 100 to 129 are all out of range: the first 20 are reported one by one and the other 10
    // are counted in one closing line.
    for (int n = 100; n < 130; ++n) {
        keys += QByteArray::number(n) + "=Far\n";
        if (n < 120)
            told << QStringLiteral("Setting [Units] %1: not an address 00 to 63 nor Expected, ignored").arg(n);
    }
    told << "Setting [Units]: 10 more lines cannot be used, ignored";
    QTest::newRow("30 bad keys: 20 told, the rest counted")
        << keys << QStringList() << QList<int>() << told;
    // QSettings reads @Rect(...) as a rectangle, not a string, so unit 04 gets no name while 09
    // still does.
    QTest::newRow("a value that is no text")
        << QByteArray("[Units]\n04=@Rect(0 0 10 10)\n09=Tank\n") << QStringList{"09=Tank"}
        << QList<int>() << QStringList{"Setting [Units] 04: the value is not text, ignored"};
}

void TestSiteUnits::readsTheSection()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, problems);

    const QString path = m_dir.filePath(QStringLiteral("%1.conf").arg(QTest::currentDataTag()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QSettings settings(path, QSettings::IniFormat);

    QStringList found;
    const SiteUnits units = SiteUnits::fromSettings(settings, &found);
    QStringList named;
    QList<int> listed;
    for (int unit = 0; unit < 64; ++unit) {
        // Zero-padded like the keys: unit 5 prints as "05=...".
        if (!units.name(unit).isEmpty())
            named
                << QStringLiteral("%1=%2").arg(unit, 2, 10, QLatin1Char('0')).arg(units.name(unit));
        if (units.isExpected(unit))
            listed << unit;
    }
    QCOMPARE(named, names);
    QCOMPARE(listed, expected);
    // hasExpectedList must agree with whether any unit was listed.
    QCOMPARE(units.hasExpectedList(), !expected.isEmpty());
    // Sorting both lists compares the reports regardless of the order in which fromSettings visits
    // the keys.
    found.sort();
    problems.sort();
    QCOMPARE(found, problems);
}

void TestSiteUnits::namesAreTextOnly_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Boiler room"
                           << "Boiler room";
    // CR LF becomes one blank and the escape another, so the rest stays readable as "Boiler room
    // [2J".
    QTest::newRow("line ends and escapes become blanks")
        << QStringLiteral("Boiler\r\nroom\x1b[2J") << "Boiler room [2J";
    QTest::newRow("markup stays text") << "<b>Tank</b> & co"
                                       << "<b>Tank</b> & co";
    // A 100-character name is kept to its first 60.
    QTest::newRow("bounded") << QString(100, QLatin1Char('x')) << QString(60, QLatin1Char('x'));
}

void TestSiteUnits::namesAreTextOnly()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    SiteUnits units;
    units.setName(12, given);
    QCOMPARE(units.name(12), shown);
}

void TestSiteUnits::labels()
{
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler room"));
    // A named unit is labelled with its name in parentheses, an unnamed one by the two-digit
    // address alone.
    QCOMPARE(units.label(12), QStringLiteral("Address 12 (Boiler room)"));
    QCOMPARE(units.label(5), QStringLiteral("Address 05"));
    QVERIFY(!units.isExpected(5));
    // Without an Expected list no unit is expected, and 64 lies outside the addresses.
    QVERIFY(!units.isExpected(64));
}

// "High=", "Medium=" and "Low=" list units as "Expected=" does; a unit in
// no list is medium; a unit in two lists takes the more urgent one.
void TestSiteUnits::priorities_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QList<int>>("high");
    QTest::addColumn<QList<int>>("low");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("none given: every unit medium")
        << QByteArray("[Units]\n12=Boiler room\n") << "Units" << QList<int>() << QList<int>()
        << QStringList();
    QTest::newRow("lists and ranges")
        << QByteArray("[Units]\nHigh=12, 20\nLow=1-3\nMedium=5\n") << "Units" << QList<int>{12, 20}
        << QList<int>{1, 2, 3} << QStringList();
    QTest::newRow("the key in any case") << QByteArray("[Units]\nhigh=4\nLOW=6\n") << "Units"
                                         << QList<int>{4} << QList<int>{6} << QStringList();
    QTest::newRow("bad items told, the others used")
        << QByteArray("[Units]\nHigh=12,zz,70\nLow=9-7,8\n") << "Units" << QList<int>{12}
        << QList<int>{8}
        << QStringList{"Setting [Units] High: \"zz\" is not an address 00 to 63, ignored",
                       "Setting [Units] High: \"70\" is not an address 00 to 63, ignored",
                       "Setting [Units] Low: \"9-7\" is not an address 00 to 63, ignored"};
    // High outranks Medium and Medium outranks Low: 12 ends up High, 13 Medium, and each lesser
    // mention is reported.
    QTest::newRow("listed twice: the more urgent one, the other told")
        << QByteArray("[Units]\nLow=12,13\nHigh=12\nMedium=12,13\n") << "Units" << QList<int>{12}
        << QList<int>()
        << QStringList{"Setting [Units] Medium: 12 is listed under High already, ignored",
                       "Setting [Units] Low: 12 is listed under High already, ignored",
                       "Setting [Units] Low: 13 is listed under Medium already, ignored"};
    // Given a section name, only that section is read: unit 1 is Low there although [Units] lists
    // it High.
    QTest::newRow("a bus's own section")
        << QByteArray("[Units]\nHigh=1\n[Units.COM2]\nHigh=2\nLow=1\n") << "Units.COM2"
        << QList<int>{2} << QList<int>{1} << QStringList();
}

void TestSiteUnits::priorities()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QList<int>, high);
    QFETCH(QList<int>, low);
    QFETCH(QStringList, problems);

    // The priority- prefix keeps these files apart from readsTheSection's in the same temporary
    // directory.
    const QString path = m_dir.filePath(QStringLiteral("priority-%1.conf").arg(QTest::currentDataTag()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QSettings settings(path, QSettings::IniFormat);
    QStringList found;
    const SiteUnits units = SiteUnits::fromSettings(settings, &found, section);
    QList<int> highFound;
    QList<int> lowFound;
    for (int unit = 0; unit < 64; ++unit) {
        const int priority = units.priority(unit);
        if (priority == SiteUnits::High)
            highFound << unit;
        else if (priority == SiteUnits::Low)
            lowFound << unit;
        else
            QCOMPARE(priority, SiteUnits::Medium);
    }
    QCOMPARE(highFound, high);
    QCOMPARE(lowFound, low);
    found.sort();
    problems.sort();
    QCOMPARE(found, problems);
    // An address outside 0 to 63 still gets the default priority.
    QCOMPARE(units.priority(64), int(SiteUnits::defaultPriority));
    QCOMPARE(SiteUnits::priorityText(SiteUnits::High), QStringLiteral("High"));
    QCOMPARE(SiteUnits::priorityText(SiteUnits::Low), QStringLiteral("Low"));
}

QTEST_GUILESS_MAIN(TestSiteUnits)
#include "tst_siteunits.moc"
