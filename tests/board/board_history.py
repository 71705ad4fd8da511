#!/usr/bin/python3
"""The site history on the board's page in a real browser, with real parts:
mosquitto, a simulated bus with its tavrix-logger, tavrix-history writing an
SQLite file, the board reading it, and Debian's chromium.

Usage: board_history.py BUILD_DIR [SCREENSHOT_FOLDER]

Checks that a line a simulated unit sends is found by a word of it within a
second of the broker having it, that the alarm history lists a finished alarm
with its duration, and that a unit's timeline is drawn from the history (its
buckets' numbers read from the plot's data-* attributes, the picture saved)."""

import os
import subprocess
import sys
import tempfile
import threading
import time

from board_parts import Parts, chromium, tell_failure, wait_for

WORD = 'quokka23'

SCRIPT = """
unit 5 lines every 2 'BOILER PRESSURE OK'
unit 5 lines every 3 from 4 'VALVE %s OPENED'
unit 12 lines every 5 'ZONE 3 QUIET'
alarm 12 at 3 for 4 every 600 'FIRE ZONE 3' 'FIRE ZONE 3 CLEAR'
unit 9 lines every 4 'PUMP RUNNING'
silent 9 from 4 for 8
""" % WORD


class LineWatch(threading.Thread):
    """When the broker first carries unit 05's line with the word (the wall
    clock of its arrival at a reader, as mosquitto_sub stamps it)."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.seen = None
        self.process = subprocess.Popen(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(port), '-F', '%U %p',
                                         '-t', 'site/A/unit/05/line'], stdout=subprocess.PIPE, text=True)

    def run(self):
        for line in self.process.stdout:
            stamp, _, payload = line.partition(' ')
            if self.seen is None and WORD in payload:
                self.seen = float(stamp)


def search_once(driver, word):
    """Submits the search and returns the texts of its matches once answered."""
    return driver.execute_async_script('''
        const [word, done] = arguments;
        const history = window.tavrixHistory;
        history.words.value = word;
        history.cursors = [];
        history.search('').then(() => done([...document.querySelectorAll('#searchResults li.match .hit')]
            .map((e) => e.textContent)));''', word)


def main():
    build = os.path.abspath(sys.argv[1])
    shots = sys.argv[2] if len(sys.argv) > 2 else build
    os.makedirs(shots, exist_ok=True)
    import signal
    signal.alarm(240)
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(build, tmp)
        driver = None
        try:
            parts.broker()
            database = os.path.join(tmp, 'history.sqlite')
            history_conf = os.path.join(tmp, 'history.conf')
            with open(history_conf, 'w') as f:
                f.write('[Mqtt]\nHost=127.0.0.1\nPort=%d\n[History]\nDatabase=%s\nClientId=history-test\n'
                        % (parts.broker_port, database))
            parts.start('history', [os.path.join(build, 'src', 'tavrix-history'), '--config', history_conf,
                                    '--root', 'site'])
            wait_for('the history file', lambda: os.path.exists(database), 15)
            parts.board('\n[History]\nDatabase=%s\n' % database)
            watch = LineWatch(parts.broker_port)
            parts.processes['line-watch'] = watch.process
            watch.start()

            script = os.path.join(tmp, 'bus.script')
            with open(script, 'w') as f:
                f.write(SCRIPT)
            parts.bus('A', ['--script', script], 32)

            driver = chromium()
            driver.set_script_timeout(10)
            driver.get('http://127.0.0.1:%d/#search' % parts.board_port)
            wait_for('the history on the page', lambda: driver.execute_script(
                'return document.body.dataset.history'), 10)
            assert driver.execute_script('return document.body.dataset.history') == 'ready'
            assert driver.execute_script('return !document.getElementById("history").hidden')

            # A line of unit 05 found by a word of it within a second of the broker having it.
            wait_for('the line on the broker', lambda: watch.seen, 30, 0.01)
            found = None
            while found is None:
                texts = search_once(driver, WORD)
                if any(WORD in t for t in texts):
                    found = time.time()
                elif time.time() - watch.seen > 5:
                    raise AssertionError('the line was not found in 5 s: %r' % texts)
            delay = found - watch.seen
            print('line found by a search %.0f ms after the broker had it' % (delay * 1000))
            assert delay <= 1.0, 'the search found the line after %.2f s' % delay
            match = driver.execute_script('''const m = document.querySelector('#searchResults li.match');
                return [m.dataset.bus, m.dataset.unit, m.querySelector('mark').textContent,
                        m.querySelectorAll('.ctx').length];''')
            assert match[:3] == ['site/A', '05', WORD], match
            assert match[3] >= 1, 'the match is shown with the lines around it'
            # Words that look like query syntax are words: an answer, not an error.
            texts = search_once(driver, 'NEAR(" OR ' + WORD + '*')
            status = driver.execute_script('return document.getElementById("searchStatus").textContent')
            assert 'matches' in status or 'No line' in status, status
            search_once(driver, WORD)
            driver.find_element('id', 'search').screenshot(os.path.join(shots, 'history-search.png'))

            # The alarm of unit 12 raised at 3 s and cleared at 7 s: a finished alarm with its duration.
            def finished_alarm():
                driver.execute_async_script('window.tavrixHistory.loadAlarms().then(arguments[0], arguments[0]);')
                return driver.execute_script('''const r = document.querySelector(
                    '#alarmHistoryRows tr.finished[data-unit="12"]');
                    return r ? [r.dataset.durationMs, r.querySelector('td.duration').textContent,
                                r.querySelector('td.text').textContent] : null;''')
            alarm = wait_for('the finished alarm in the history', finished_alarm, 30, 0.5)
            duration_ms = int(alarm[0])
            print('finished alarm in the history: %s, %s ms ("%s")' % (alarm[2], duration_ms, alarm[1]))
            assert alarm[2] == 'FIRE ZONE 3', alarm
            assert 2000 <= duration_ms <= 7000, 'the alarm stood about 4 s: %d ms' % duration_ms
            assert alarm[1].endswith(' s'), alarm
            count = driver.execute_script('''const r = document.querySelector('#alarmCountRows tr[data-unit="12"]');
                return r ? parseInt(r.dataset.count, 10) : 0;''')
            assert count == 1, count
            driver.find_element('id', 'alarmHistory').screenshot(os.path.join(shots, 'history-alarms.png'))

            # Unit 09 fell silent from 4 s for 8 s: lost, then answering again.
            # Its timeline is drawn from the history's lines and state changes.
            def timeline_of_9():
                driver.execute_script('''const h = window.tavrixHistory;
                    h.tBus.value = 'site/A'; h.tUnit.value = '9'; h.span.value = '24h';''')
                driver.execute_async_script('window.tavrixHistory.loadTimeline().then(arguments[0]);')
                return driver.execute_script('''const svg = document.querySelector('#timelinePlot svg.timeline');
                    if (!svg) return null;
                    const buckets = [...svg.querySelectorAll('g.bucket')].map((g) => ({
                        lines: +g.dataset.lines, answers: +g.dataset.answers, misses: +g.dataset.misses,
                        lost: +g.dataset.lostSeconds }));
                    return { count: +svg.dataset.buckets, buckets,
                             lostBands: svg.querySelectorAll('rect.band.lost').length,
                             drawn: svg.querySelectorAll('rect.answers, rect.misses').length,
                             line: !!svg.querySelector('polyline.lines') };''')

            def lost_and_back():
                plot = timeline_of_9()
                if not plot or plot['lostBands'] < 1:
                    return None
                if sum(b['misses'] for b in plot['buckets']) == 0:
                    return None
                return plot
            plot = wait_for('unit 09 lost and back in its timeline', lost_and_back, 40, 1.0)
            lines = sum(b['lines'] for b in plot['buckets'])
            misses = sum(b['misses'] for b in plot['buckets'])
            print('timeline of unit 09: %d buckets, %d lines, %d misses, %d lost bands'
                  % (plot['count'], lines, misses, plot['lostBands']))
            assert plot['count'] == 96 and len(plot['buckets']) == 96, plot['count']
            assert lines >= 1 and plot['line'], 'the unit\'s lines are plotted'
            assert misses >= 3, 'a lost unit missed at least three enquiries'
            assert plot['drawn'] >= 1
            # The lines the plot shows are the history's lines of the unit.
            rows = subprocess.run(['sqlite3', database,
                                   "SELECT COUNT(*) FROM lines l JOIN buses b ON b.id = l.bus "
                                   "WHERE b.prefix = 'site/A' AND l.unit = 9"],
                                  capture_output=True, text=True).stdout.strip()
            assert lines <= int(rows), (lines, rows)
            driver.find_element('id', 'timeline').screenshot(os.path.join(shots, 'history-timeline.png'))
            driver.save_screenshot(os.path.join(shots, 'history-page.png'))
            print('screenshots in', shots)
            print('board_history: all checks passed')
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
