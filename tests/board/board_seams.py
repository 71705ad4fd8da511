#!/usr/bin/python3
"""The board's page where its parts meet, in a real browser with real parts:
mosquitto on a free loopback port, the board, Debian's chromium through
chromedriver, and the console's own publisher (board_line_feeder).

Usage: board_seams.py BUILD_DIR

- The alarms are in the order they were raised whatever the time zone of the
  console that published them: 09:30 UTC above 10:00 at UTC+01:00.
- A unit's lines, a line every 20 ms, opened again and again: each time the
  panel holds consecutive lines, none twice, none left out.
- A line's time is its moment: a console in New York, a browser in UTC, and
  the page shows the UTC clock time of the line.
Ends by itself within a few minutes."""

import datetime
import json
import os
import re
import signal
import sys
import tempfile

# The browser's time zone: UTC, whatever the machine's.
os.environ['TZ'] = 'UTC'

from board_parts import Parts, chromium, tell_failure, wait_for  # noqa: E402


def alarm_rows(driver):
    return driver.execute_script('''return [...document.querySelectorAll('#alarmRows tr')].map(
        (r) => r.dataset.bus + '/' + r.dataset.unit);''')


def shown_lines(driver):
    text = driver.execute_script('return document.getElementById("lines").textContent')
    return [line for line in text.split('\n') if line]


def numbers(lines):
    out = []
    for line in lines:
        match = re.search(r'LINE (\d+)$', line)
        assert match, 'not a line of the feeder: %r' % line
        out.append(int(match.group(1)))
    return out


def alarm_list(unit, raised):
    """An active alarm list as a console of the time publishes it."""
    return json.dumps([{'unit': unit, 'name': '', 'raised': raised, 'text': 'FIRE',
                        'cleared': None, 'acknowledged': False, 'acknowledgedAt': None, 'by': None}])


def main():
    build = os.path.abspath(sys.argv[1])
    signal.alarm(240)  # never longer than this, whatever hangs
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(build, tmp)
        driver = None
        try:
            parts.broker()
            parts.board()
            driver = chromium()
            driver.get('http://127.0.0.1:%d/' % parts.board_port)
            wait_for('the page connected', lambda: driver.execute_script('return window.tavrixBoard.connected'), 20)

            # Two buses' alarms: 10:00 at UTC+01:00 is 09:00 UTC, raised before 09:30 UTC.
            parts.publish('site/X/alarms', alarm_list(4, '2026-12-13T10:00:00+01:00'))
            parts.publish('site/Y/alarms', alarm_list(7, '2026-12-13T09:30:00Z'))
            wait_for('both alarms', lambda: len(alarm_rows(driver)) == 2, 10)
            assert alarm_rows(driver) == ['site/Y/07', 'site/X/04'], alarm_rows(driver)

            # A console in New York publishing a line every 20 ms.
            environment = dict(os.environ, TZ='America/New_York')
            parts.start('feeder', [os.path.join(build, 'tests', 'board_line_feeder'), str(parts.broker_port),
                                   'site/F', '5', '20'], env=environment)
            lamp = '''document.querySelector('section.bus[data-bus="site/F"] .lamp[data-unit="05"]')'''
            wait_for('bus F on the page', lambda: driver.execute_script('return ' + lamp + ' !== null'), 15)

            doubled = missing = 0
            for attempt in range(8):
                driver.execute_script(lamp + '.click()')
                wait_for('lines in the panel', lambda: len(shown_lines(driver)) >= 60, 15)
                shown = numbers(shown_lines(driver))
                doubled += len(shown) - len(set(shown))
                missing += (shown[-1] - shown[0] + 1) - len(set(shown))
                assert shown == list(range(shown[0], shown[0] + len(shown))), \
                    'try %d: lines not consecutive: %s' % (attempt, shown)
                driver.execute_script('document.getElementById("linesClose").click()')
            print('lines panel: %d doubled, %d missing in 8 tries' % (doubled, missing))

            # The time shown is the line's moment in the browser's zone (UTC here).
            driver.execute_script(lamp + '.click()')
            wait_for('lines in the panel', lambda: len(shown_lines(driver)) >= 1, 15)
            shown = shown_lines(driver)[-1][:8]
            now = datetime.datetime.now(datetime.timezone.utc)
            at = datetime.datetime.combine(now.date(), datetime.time.fromisoformat(shown), datetime.timezone.utc)
            offset = min(abs((at - now).total_seconds()), 86400 - abs((at - now).total_seconds()))
            assert offset < 120, 'the page shows %s for a line of %s UTC' % (shown, now.strftime('%H:%M:%S'))
            print('board_seams: all checks passed')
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
