/*
 * Connects the alarm book to the operator's desktop. The constructor listens to the book's changed
 * and raised signals. Each snapshot refills the active and history models and updates the tray
 * icon, and each raised alarm may raise the Alarms window, send a desktop notification and alert
 * the main window. The Alarms window and the notifier are made on first use, and clicks on a
 * notification or on the tray lead to bringConsoleForward. The window's acknowledge and shelve
 * requests become lambdas posted to the book, carrying the login read once at construction.
 */
#include "AlarmWindows.h"

#include "Layout.h"
#include "StatusLamp.h"
#include "alarms/AlarmBook.h"
#include "alarms/OperatorLogin.h"
#include "alarms/SiteUnits.h"
#include "desktop/DesktopNotifier.h"
#include "frmAlarms.h"
#include "link/BusFrame.h"
#include "link/ThreadCheck.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// A lamp of the state's colour, for the tray.
QIcon lampIcon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(colour);
    // A 26-pixel circle inset by 3 on a 32-pixel canvas leaves room for the 2-pixel outline at the
    // edges.
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return QIcon(pixmap);
}

} // namespace

AlarmWindows::AlarmWindows(AlarmBook& book, std::function<QWidget*()> mainWindow, QObject* parent)
    : QObject(parent), m_book(book), m_mainWindow(std::move(mainWindow)), m_login(operatorLogin())
{
    connect(&book, &AlarmBook::changed, this, &AlarmWindows::show);
    connect(&book, &AlarmBook::raised, this, &AlarmWindows::onRaised);
}

AlarmWindows::~AlarmWindows()
{
    // m_window is a QPointer: a window already deleted through WA_DeleteOnClose leaves it null,
    // and deleting null does nothing.
    delete m_window;
}

void AlarmWindows::setOwner(QWidget* owner)
{
    m_owner = owner;
    if (m_window)
        Layout::ownBy(m_window, owner);
}

void AlarmWindows::setNotifier(DesktopNotifier* notifier)
{
    m_notifier = notifier;
}

DesktopNotifier& AlarmWindows::notifier()
{
    // A notifier is made here only when none was set. The desktop entry is copied at this moment,
    // so setDesktopEntry reaches it only if called before the first notification.
    if (!m_notifier) {
        m_ownNotifier = std::make_unique<DesktopNotifier>();
        m_notifier = m_ownNotifier.get();
        m_notifier->setDesktopEntry(m_desktopEntry);
        connect(m_notifier, &DesktopNotifier::activated, this, &AlarmWindows::bringConsoleForward);
    }
    return *m_notifier;
}

frmAlarms* AlarmWindows::alarmsWindow()
{
    if (!m_window) {
        m_window = new frmAlarms(m_active, m_history);
        // Closing deletes the window and nulls m_window, so the next call builds a fresh window on
        // the same two models.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        Layout::ownBy(m_window, m_owner);
        connect(m_window, &frmAlarms::acknowledgeRequested, this, &AlarmWindows::acknowledge);
        connect(m_window, &frmAlarms::acknowledgeAllRequested, this, &AlarmWindows::acknowledgeAll);
        connect(m_window, &frmAlarms::shelveRequested, this, &AlarmWindows::shelve);
        connect(m_window, &frmAlarms::unshelveRequested, this, &AlarmWindows::unshelve);
    }
    return m_window;
}

frmAlarms* AlarmWindows::existingAlarmsWindow() const
{
    return m_window;
}

void AlarmWindows::showAlarmsWindow()
{
    frmAlarms* window = alarmsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void AlarmWindows::bringConsoleForward()
{
    if (QWidget* main = m_mainWindow ? m_mainWindow() : nullptr) {
        // Only the minimised flag is cleared, which keeps a maximised or full-screen state, so the
        // window comes back as it was.
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->show();
        main->raise();
        main->activateWindow();
    }
    showAlarmsWindow();
}

void AlarmWindows::acknowledge(const QList<quint64>& ids)
{
    // The captures are by value, so the lambda carries its own copies of the ids and the login
    // onto the book's thread.
    postTo(&m_book, [book = &m_book, ids, by = m_login] { book->acknowledge(ids, by); });
}

void AlarmWindows::acknowledgeAll()
{
    postTo(&m_book, [book = &m_book, by = m_login] { book->acknowledgeAll(by); });
}

void AlarmWindows::shelve(const QList<int>& units, int minutes, const QString& reason)
{
    // Each unit is shelved for the same minutes and reason, and an empty list shelves nothing.
    postTo(&m_book, [book = &m_book, units, minutes, reason, by = m_login] {
        for (int unit : units)
            book->shelve(unit, minutes, reason, by);
    });
}

void AlarmWindows::unshelve(const QList<int>& units)
{
    postTo(&m_book, [book = &m_book, units, by = m_login] {
        for (int unit : units)
            book->unshelve(unit, by);
    });
}

void AlarmWindows::show(const AlarmSnapshot& snapshot)
{
    TAVRIX_ON_OWN_THREAD(this);
    m_active.show(snapshot);
    m_history.show(snapshot);
    showTray(snapshot);
}

bool AlarmWindows::consoleActive()
{
    return QApplication::activeWindow() != nullptr;
}

QString AlarmWindows::summaryOf(const AlarmEntry& entry)
{
    QString text = QStringLiteral("Alarm: Address ") + QString::fromLatin1(addressText(entry.unit));
    if (!entry.name.isEmpty())
        text += QStringLiteral(" (") + entry.name + QLatin1Char(')');
    return text;
}

DesktopNotifier::Urgency AlarmWindows::urgencyOf(int priority)
{
    switch (priority) {
    case SiteUnits::High:
        return DesktopNotifier::Urgency::Critical;
    case SiteUnits::Low:
        return DesktopNotifier::Urgency::Low;
    default:
        return DesktopNotifier::Urgency::Normal;
    }
}

void AlarmWindows::onRaised(const AlarmEntry& entry)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (entry.shelved)
        return; // listed, and nothing more while its unit is shelved
    // A visible Alarms window comes to the top even while the console is active, but a hidden one
    // stays hidden.
    if (m_window && m_window->isVisible())
        m_window->raise();
    if (consoleActive())
        return; // the operator is looking at the console already
    // For example, text "Pump fault" raised at 14:03:07 gives the body "Pump fault\nRaised at
    // 14:03:07". With no text, the body is only "Raised at 14:03:07".
    const QString time = entry.raised.time().toString(QStringLiteral("HH:mm:ss"));
    const QString text = QString::fromLatin1(entry.text);
    notifier().notify(summaryOf(entry),
                      text.isEmpty() ? QStringLiteral("Raised at %1").arg(time)
                                     : QStringLiteral("%1\nRaised at %2").arg(text, time),
                      urgencyOf(entry.priority));
    if (QWidget* main = m_mainWindow ? m_mainWindow() : nullptr)
        QApplication::alert(main); // the urgency hint, until the console is activated
}

void AlarmWindows::showTray(const AlarmSnapshot& snapshot)
{
    if (snapshot.active.isEmpty()) {
        if (m_tray)
            m_tray->hide();
        return;
    }
    // Without a system tray no icon is made, and each later snapshot asks again.
    if (!m_tray) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &AlarmWindows::bringConsoleForward);
    }
    // The worst state: an active alarm nobody answered, then one answered,
    // then one cleared that still waits for its answer.
    auto worst = AlarmEntry::State::Closed;
    // Starting at Closed, std::min keeps the lowest state value among the active entries. Any
    // state other than the two named below keeps the lamp's blue.
    for (const AlarmEntry& entry : snapshot.active)
        worst = std::min(worst, entry.state());
    QColor colour = StatusLamp::colorOf(UnitDisplay::Lamp::Blue);
    if (worst == AlarmEntry::State::ActiveAcknowledged)
        colour = QColor(0, 0, 160);
    else if (worst == AlarmEntry::State::ClearedUnacknowledged)
        colour = QColor(200, 200, 255);
    m_tray->setIcon(lampIcon(colour));
    m_tray->setToolTip(QStringLiteral("Tavrix: ") + snapshot.countText());
    m_tray->show();
}
