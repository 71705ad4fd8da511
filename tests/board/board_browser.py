#!/usr/bin/python3
"""The site board in a real browser, with real parts: mosquitto on a free
loopback port, two simulated buses with their tavrix-logger publishing, the
board, and Debian's chromium driven by chromedriver through Selenium.

Usage: board_browser.py BUILD_DIR [SCREENSHOT.png]

Checks that the page shows the buses online with the lamp colours the broker
holds, that an alarm of the simulator is in the alarm list within 1 s of its
state reaching the broker, that what a bus publishes is shown as text, that a
killed logger's bus turns offline, and that the page reconnects by itself
when the board restarts. Ends by itself within a few minutes."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from board_parts import Parts, chromium, tell_failure, wait_for

CONSOLE_COLOURS = {
    'red': 'rgb(255, 0, 0)', 'yellow': 'rgb(255, 255, 0)',
    'green': 'rgb(0, 255, 0)', 'blue': 'rgb(0, 0, 255)',
}


class AlarmWatch(threading.Thread):
    """When the broker first carries unit 12 of bus A in alarm (the wall clock
    of its arrival at a reader, as mosquitto_sub stamps it)."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.seen = None
        self.process = subprocess.Popen(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(port), '-F', '%U %p',
                                         '-t', 'site/A/unit/12/state'], stdout=subprocess.PIPE, text=True)

    def run(self):
        for line in self.process.stdout:
            stamp, _, payload = line.partition(' ')
            if self.seen is None and json.loads(payload).get('alarm') is True:
                self.seen = float(stamp)


def lamps(driver, bus):
    return driver.execute_script('''
        const section = document.querySelector('section.bus[data-bus="' + arguments[0] + '"]');
        if (!section) return null;
        return [...section.querySelectorAll('.lamp')].map((l) => [parseInt(l.dataset.unit, 10),
            l.dataset.lamp, getComputedStyle(l).backgroundColor]);''', bus)


def bus_status(driver, bus):
    return driver.execute_script('''
        const s = document.querySelector('section.bus[data-bus="' + arguments[0] + '"]');
        return s ? [s.dataset.status, s.querySelector('.status').textContent, s.classList.contains('offline')] : null;''',
                                 bus)


def alarm_units(driver):
    return driver.execute_script('''return [...document.querySelectorAll('#alarmRows tr')].map(
        (r) => r.dataset.bus + '/' + r.dataset.unit);''')


def main():
    build = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, 'board-screenshot.png')
    signal.alarm(240)  # never longer than this, whatever hangs
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(build, tmp)
        driver = None
        try:
            parts.broker()
            parts.board()
            watch = AlarmWatch(parts.broker_port)
            parts.processes['alarm-watch'] = watch.process
            watch.start()
            driver = chromium()
            driver.get('http://127.0.0.1:%d/' % parts.board_port)
            # The page notes when each alarm row first shows (the wall clock, as the broker's reader).
            driver.execute_script('''
                window.alarmShown = {};
                new MutationObserver(() => {
                  for (const row of document.querySelectorAll('#alarmRows tr')) {
                    const key = row.dataset.bus + '/' + row.dataset.unit;
                    if (!(key in window.alarmShown)) window.alarmShown[key] = Date.now();
                  }
                }).observe(document.getElementById('alarmRows'), { childList: true });''')

            # The buses start once the page looks: the alarm comes after it.
            wait_for('the page connected', lambda: driver.execute_script('return window.tavrixBoard.connected'), 20)
            parts.bus('A', ['--units', '1,2,3,5,8,12,20', '--alarm', '12@8-80'], 32)
            parts.bus('B', ['--units', '1,2,3,4,40,41'], 64)

            # Both buses online, their lamps in the console's colours as the broker has them.
            for bus in ('A', 'B'):
                wait_for('bus %s online' % bus,
                         lambda: (bus_status(driver, 'site/' + bus) or [''])[0] == 'online', 30)
            wait_for('bus A with 32 lamps', lambda: len(lamps(driver, 'site/A')) == 32, 10)
            wait_for('bus B with 64 lamps', lambda: len(lamps(driver, 'site/B')) == 64, 10)
            for bus in ('A', 'B'):
                def agree():
                    shown = lamps(driver, 'site/' + bus)
                    held = parts.retained_states(bus)
                    if not held:
                        return False
                    for unit, lamp, colour in shown:
                        assert colour == CONSOLE_COLOURS.get(lamp, colour), (unit, lamp, colour)
                        if held.get(unit, 'none') != lamp:
                            return False
                    return shown
                shown = wait_for('bus %s lamps as the broker holds them' % bus, agree, 20, 0.3)
                answering = [u for u, lamp, _ in shown if lamp in ('green', 'yellow', 'blue')]
                assert 1 in answering and 7 not in answering, shown
                assert dict((u, l) for u, l, _ in shown)[7] == 'red', 'a silent unit is red'

            # The simulator's alarm: in the list within 1 s of the broker having it.
            wait_for('the alarm state on the broker', lambda: watch.seen, 30)
            shown = wait_for('the alarm in the list',
                             lambda: driver.execute_script('return window.alarmShown["site/A/12"]'), 5)
            delay = shown / 1000.0 - watch.seen
            print('alarm on the page %.0f ms after the broker had it' % (delay * 1000))
            assert delay <= 1.0, 'the alarm took %.2f s' % delay
            # The alarm list goes out as the alarm is raised; the unit's state
            # (its lamp) with the next look at the states, a quarter second on.
            wait_for('lamp 12 blue',
                     lambda: dict((u, (l, c)) for u, l, c in lamps(driver, 'site/A'))[12]
                     == ('blue', CONSOLE_COLOURS['blue']), 3, 0.05)

            # Whatever a bus publishes is shown as text, never as markup.
            hostile = '<img src=x onerror="window.pwned=1">'
            parts.publish('site/evil/status', 'online')
            parts.publish('site/evil/unit/03/state', json.dumps(
                {'unit': 3, 'lamp': 'blue', 'alarm': True, 'lost': False, 'name': hostile,
                 'lastAnswer': None, 'counters': {}}))
            parts.publish('site/evil/journal', hostile + ' journal', retain=False)
            wait_for('the hostile alarm', lambda: 'site/evil/03' in alarm_units(driver), 5)
            shown_name = driver.execute_script('''return document.querySelector(
                '#alarmRows tr[data-bus="site/evil"] td.name').textContent''')
            assert shown_name == hostile, shown_name
            assert driver.execute_script('return document.querySelectorAll("img").length') == 0
            assert driver.execute_script('return window.pwned === undefined')
            parts.publish('site/evil/unit/03/state', '')
            parts.publish('site/evil/status', '')
            wait_for('the hostile alarm gone', lambda: 'site/evil/03' not in alarm_units(driver), 5)

            # Where the site lists its installed units, an address outside the
            # list that never answered is no fault: grey, "not installed". One
            # that answers all the same is shown as it is; a publisher that
            # does not say (no "installed") is read as before.
            parts.publish('site/yard/status', 'online')
            silent = {'lamp': 'red', 'alarm': False, 'lost': False, 'name': '', 'lastAnswer': None,
                      'counters': {}}
            parts.publish('site/yard/unit/05/state', json.dumps(dict(silent, unit=5, installed=False)))
            parts.publish('site/yard/unit/06/state', json.dumps(dict(
                silent, unit=6, installed=False, lamp='green', lastAnswer='2026-12-13T14:01:03.250Z')))
            parts.publish('site/yard/unit/07/state', json.dumps(dict(silent, unit=7)))

            def yard():
                got = driver.execute_script('''return [5, 6, 7].map((u) => {
                    const l = document.querySelector('section.bus[data-bus="site/yard"] .lamp[data-unit="0' + u + '"]');
                    return l ? [l.className, l.title, getComputedStyle(l).backgroundColor] : null; });''')
                return got if all(got) and not any(' none' in g[0] for g in got) else None
            five, six, seven = wait_for('the yard lamps', yard, 10)
            assert 'notinstalled' in five[0] and 'red' not in five[0], five
            assert 'not installed' in five[1], five
            assert five[2] != CONSOLE_COLOURS['red'], five
            assert 'green' in six[0] and 'notinstalled' not in six[0], six
            assert seven[2] == CONSOLE_COLOURS['red'] and 'not installed' not in seven[1], seven
            for unit in ('05', '06', '07'):
                parts.publish('site/yard/unit/%s/state' % unit, '')
            parts.publish('site/yard/status', '')
            driver.execute_script('''document.querySelector('section.bus[data-bus="site/yard"]').remove()''')

            # A unit's lines on a click.
            driver.execute_script('''document.querySelector('section.bus[data-bus="site/A"] .lamp[data-unit="01"]').click()''')
            wait_for('unit 01 lines', lambda: driver.execute_script(
                'return document.getElementById("lines").textContent.length > 0'), 10)

            driver.execute_script('document.getElementById("linesClose").click()')
            driver.execute_script('''document.querySelector('section.bus[data-bus="site/evil"]').remove()''')
            driver.save_screenshot(screenshot)
            print('screenshot:', screenshot)

            # At phone width nothing runs off the side: the panels stack.
            driver.set_window_size(390, 844)
            wait_for('the page at phone width', lambda: driver.execute_script(
                'return window.innerWidth') <= 400, 5)
            overflow = driver.execute_script(
                'return document.documentElement.scrollWidth - document.documentElement.clientWidth')
            assert overflow <= 0, 'the page is %d px wider than a phone' % overflow
            panel = driver.execute_script('''const r = document.querySelector('section.bus').getBoundingClientRect();
                return [r.left, r.right, document.documentElement.clientWidth];''')
            assert panel[0] >= 0 and panel[1] <= panel[2], panel
            driver.save_screenshot(screenshot.replace('.png', '-phone.png'))
            driver.set_window_size(1280, 900)

            # The logger killed: its last will says offline, and the bus is greyed.
            parts.stop('logger-A', signal.SIGKILL)
            wait_for('bus A offline', lambda: (bus_status(driver, 'site/A') or [''])[0] == 'offline', 10)
            status = bus_status(driver, 'site/A')
            assert status[2] and status[1].startswith('offline since'), status
            assert bus_status(driver, 'site/B')[0] == 'online'

            # The board restarted: the banner shows, then the page is back by itself.
            parts.stop('board')
            wait_for('the banner', lambda: driver.execute_script(
                'return !document.getElementById("connectionLost").hidden'), 10)
            parts.board()
            wait_for('the page back', lambda: driver.execute_script(
                'return document.getElementById("connectionLost").hidden && window.tavrixBoard.connected'), 15)
            wait_for('bus B online again', lambda: (bus_status(driver, 'site/B') or [''])[0] == 'online', 10)
            print('board_browser: all checks passed')
            return 0
        except BaseException:
            tell_failure(tmp, driver)
            raise
        finally:
            if driver:
                driver.quit()
            parts.stop_all()


if __name__ == '__main__':
    sys.exit(main())
