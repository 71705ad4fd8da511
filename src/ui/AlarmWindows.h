#pragma once

#include "alarms/AlarmEntry.h"
#include "alarms/AlarmListModel.h"
#include "desktop/DesktopNotifier.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AlarmBook;
class QSystemTrayIcon;
class QWidget;
class frmAlarms;

// The operator's side of the alarm book: the "Alarms" window and the desktop
// told of alarms while the console is not the active window (a notification,
// the main window's urgency hint, a tray icon in the worst state's colour
// where the desktop has a tray). Shows the copies the book sends; the
// operator's acknowledgements are posted to the book on its thread, with the
// login of whoever runs the console.
class AlarmWindows : public QObject {
    Q_OBJECT
public:
    // `book` lives on the bus thread: it is only listened to and posted to.
    // `mainWindow` is the main window's accessor, what a click brings forward.
    AlarmWindows(AlarmBook& book, std::function<QWidget*()> mainWindow, QObject* parent = nullptr);
    ~AlarmWindows() override;

    // The window that owns the Alarms window (the main window).
    void setOwner(QWidget* owner);
    // Notifications go through `notifier` (default: the desktop's session bus).
    void setNotifier(DesktopNotifier* notifier);
    // The edition's desktop entry, named by the notifications.
    void setDesktopEntry(const QString& entry) { m_desktopEntry = entry; }

    AlarmListModel& activeModel() { return m_active; }
    AlarmListModel& historyModel() { return m_history; }

    // "&Alarms": created on first use, destroyed when closed.
    frmAlarms* alarmsWindow();
    frmAlarms* existingAlarmsWindow() const;
    void showAlarmsWindow();
    // A click on a notification or the tray icon: the console and its Alarms window in front.
    void bringConsoleForward();

    // Where the desktop has a tray: the icon while alarms are listed.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // The copies the book sends.
    void show(const AlarmSnapshot& snapshot);
    void onRaised(const AlarmEntry& entry);

    // The console is the active window: the operator sees it already.
    static bool consoleActive();
    // "Alarm: Address 12 (Boiler room)" and the unit's text, as notified.
    static QString summaryOf(const AlarmEntry& entry);
    // The notification's urgency for an alarm of `priority`: critical for a
    // high one, normal for a medium one, low for a low one.
    static DesktopNotifier::Urgency urgencyOf(int priority);

private:
    void acknowledge(const QList<quint64>& ids);
    void acknowledgeAll();
    void shelve(const QList<int>& units, int minutes, const QString& reason);
    void unshelve(const QList<int>& units);
    void showTray(const AlarmSnapshot& snapshot);
    DesktopNotifier& notifier();

    AlarmBook& m_book;
    std::function<QWidget*()> m_mainWindow;
    AlarmListModel m_active{AlarmListModel::List::Active};
    AlarmListModel m_history{AlarmListModel::List::History};
    QPointer<QWidget> m_owner;
    QPointer<frmAlarms> m_window;
    std::unique_ptr<DesktopNotifier> m_ownNotifier;
    DesktopNotifier* m_notifier = nullptr;
    QString m_desktopEntry;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_login;
};
