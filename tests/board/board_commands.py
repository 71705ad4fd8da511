#!/usr/bin/python3
"""Acknowledging from the site board, in a real browser with real parts:
mosquitto on a free loopback port, a simulated bus with its tavrix-logger
taking commands ([Mqtt] AcceptCommands=true), the board with a token file of
an operator and a viewer, and Debian's chromium through chromedriver.

Usage: board_commands.py BUILD_DIR [SCREENSHOT.png]

- A viewer's page shows the alarm without any button, and the board refuses
  a viewer's command even when it comes as from the board's own page.
- A page of another origin that posts a command with the operator's cookie
  (same site: the cookie goes along) is refused, and the alarm stays as it was.
- The operator's Acknowledge: the page shows the alarm acknowledged by the
  operator from the board and the bus's answer; the logger's journal has
  "acknowledged by <user> from the board"; the board's journal has the command.
- The same command published again (a replay) does nothing: the logger
  journals it as replayed, and the acknowledgement stays the one line.
- Shelve for 30 minutes with a reason: the page shows the alarm shelved and
  the bus's answer, the logger's journal the shelf by the operator.
- The board and the bus share a command key: a command that anyone else
  publishes on the broker (here anonymous) is not signed, and refused.
Ends by itself within a few minutes."""

import datetime
import hashlib
import hmac
import http.server
import json
import os
import secrets
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

from board_parts import Parts, chromium, tell_failure, wait_for

OPERATOR, VIEWER = 'jdoe', 'kim'


def alarm_row(driver):
    return '''document.querySelector('#alarmRows tr[data-bus="site/A"][data-unit="12"]')'''


def row_state(driver):
    return driver.execute_script('''const r = ''' + alarm_row(driver) + ''';
        if (!r) return null;
        return { ack: r.querySelector('td.ack').textContent, cls: r.className,
                 buttons: r.querySelectorAll('button').length,
                 disabled: !!(r.querySelector('button.acknowledge') || {}).disabled };''')


def read_file(path):
    try:
        with open(path, 'r', encoding='latin-1') as f:
            return f.read()
    except FileNotFoundError:
        return ''


class CrossSitePage(threading.Thread):
    """Another web site on this machine (another port: the same site for the
    cookie's SameSite, another origin), whose page posts a command to the board."""

    def __init__(self, board_port):
        super().__init__(daemon=True)
        page = ('<!DOCTYPE html><html><body><p>elsewhere</p><script>'
                'const body = JSON.stringify({action: "acknowledge", bus: "site/A", unit: 12, raised: RAISED});'
                'window.done = 0;'
                'const finish = () => { window.done += 1; };'
                # A simple request (no preflight): text/plain, no page token.
                'fetch("http://127.0.0.1:%d/api/command", {method: "POST", mode: "no-cors", credentials: "include",'
                ' headers: {"Content-Type": "text/plain"}, body}).then(finish, finish);'
                # As JSON with a guessed page token: the browser asks first, and the board says no.
                'fetch("http://127.0.0.1:%d/api/command", {method: "POST", credentials: "include",'
                ' headers: {"Content-Type": "application/json", "X-Tavrix-Page": "0"}, body}).then(finish, finish);'
                '</script></body></html>') % (board_port, board_port)
        self.page = page

        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = outer.page.replace('RAISED', outer.raised).encode()
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.raised = 'null'
        self.server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
        self.port = self.server.server_address[1]

    def run(self):
        self.server.serve_forever()


def main():
    build = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, 'board-operator.png')
    signal.alarm(240)  # never longer than this, whatever hangs
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(build, tmp)
        driver = None
        evil = None
        try:
            operator_token, viewer_token = secrets.token_hex(16), secrets.token_hex(16)
            tokens = os.path.join(tmp, 'board.tokens')
            with open(tokens, 'w') as f:
                f.write('# the site board\'s people\n%s:%s:operator\n%s:%s\n'
                        % (OPERATOR, operator_token, VIEWER, viewer_token))
            os.chmod(tokens, 0o600)
            key = os.path.join(tmp, 'command.key')
            with open(key, 'w') as f:
                f.write(secrets.token_hex(24) + '\n')
            os.chmod(key, 0o600)

            parts.broker()
            parts.board('TokenFile=%s\nCommandKeyFile=%s\n' % (tokens, key))
            # Every command on its way to the bus, as the broker carries it.
            commands = subprocess.Popen(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(parts.broker_port),
                                         '-t', 'site/A/command/#', '-F', '%t %p'],
                                        stdout=subprocess.PIPE, text=True)
            parts.processes['command-watch'] = commands
            seen_commands = []
            threading.Thread(target=lambda: [seen_commands.append(line.rstrip('\n')) for line in commands.stdout],
                             daemon=True).start()
            parts.bus('A', ['--units', '1,5,12', '--alarm', '12@2-900'], 32, mqtt='AcceptCommands=true\nCommandKeyFile=%s\n' % key)
            journal = os.path.join(tmp, 'A', 'data', 'Tavrix', 'Logfiles',
                                   datetime.date.today().strftime('%m-%d-%Y'), 'Journal.txt')
            board_log = os.path.join(tmp, 'board.log')

            driver = chromium()
            # The viewer: the alarm, and no button anywhere.
            driver.get('http://127.0.0.1:%d/?token=%s' % (parts.board_port, viewer_token))
            wait_for('the viewer\'s page connected', lambda: driver.execute_script(
                'return window.tavrixBoard && window.tavrixBoard.connected'), 20)
            wait_for('the alarm of unit 12 on the viewer\'s page', lambda: row_state(driver), 30)
            assert row_state(driver)['buttons'] == 0, row_state(driver)
            assert driver.execute_script('return document.querySelectorAll("button.acknowledge, th.actions").length') == 0
            assert driver.execute_script('return document.querySelector(\'meta[name="tavrix-page"]\')') is None
            base = 'http://127.0.0.1:%d' % parts.board_port
            request = urllib.request.Request(base + '/api/command', method='POST', data=json.dumps(
                {'action': 'acknowledge', 'bus': 'site/A', 'unit': 12, 'raised': None}).encode(), headers={
                'Authorization': 'Bearer ' + viewer_token, 'Origin': base, 'Content-Type': 'application/json',
                'X-Tavrix-Page': hmac.new(viewer_token.encode(), b'tavrix-board page', hashlib.sha256).hexdigest()})
            try:
                urllib.request.urlopen(request, timeout=10)
                raise AssertionError('a viewer\'s command was taken')
            except urllib.error.HTTPError as refused:
                assert refused.code == 403, refused.code
                assert 'only an operator' in refused.read().decode(), 'the reason'

            # The operator: the buttons on the alarm's row.
            driver.delete_all_cookies()
            driver.get('http://127.0.0.1:%d/?token=%s' % (parts.board_port, operator_token))
            wait_for('the operator\'s buttons', lambda: (row_state(driver) or {}).get('buttons', 0) >= 2, 20)
            state = row_state(driver)
            assert 'not acknowledged' in state['ack'] and not state['disabled'], state
            user = driver.execute_script('return document.querySelector(\'meta[name="tavrix-user"]\').content')
            assert user == OPERATOR, user
            driver.save_screenshot(screenshot)
            print('screenshot:', screenshot)

            # Another origin posts with the operator's cookie: refused, nothing sent, nothing changed.
            evil = CrossSitePage(parts.board_port)
            snapshot = subprocess.run(['curl', '-s', '-H', 'Authorization: Bearer ' + viewer_token,
                                       'http://127.0.0.1:%d/api/snapshot' % parts.board_port],
                                      capture_output=True, text=True).stdout
            alarm = [a for a in json.loads(snapshot)['alarms'] if a['bus'] == 'site/A' and a['unit'] == 12][0]
            evil.raised = json.dumps(alarm['raised'])
            evil.start()
            refusals_before = read_file(board_log).count('command refused')
            driver.get('http://127.0.0.1:%d/' % evil.port)
            wait_for('the other site\'s requests done', lambda: driver.execute_script('return window.done') == 2, 10)
            wait_for('the board refusing the other site', lambda: read_file(board_log).count('command refused')
                     > refusals_before, 10)
            assert 'not the board\'s page' in read_file(board_log), read_file(board_log)[-2000:]
            assert 'sent' not in ''.join(l for l in read_file(board_log).splitlines() if 'Command ' in l)
            assert not seen_commands, seen_commands

            # Back on the board: Acknowledge.
            driver.get('http://127.0.0.1:%d/' % parts.board_port)
            wait_for('the operator\'s buttons again', lambda: (row_state(driver) or {}).get('buttons', 0) >= 2, 20)
            assert 'not acknowledged' in row_state(driver)['ack'], row_state(driver)
            driver.execute_script(alarm_row(driver) + '.querySelector("button.acknowledge").click()')
            wait_for('the alarm acknowledged on the page',
                     lambda: 'by %s from the board' % OPERATOR in (row_state(driver) or {}).get('ack', ''), 20)
            assert row_state(driver)['disabled'], row_state(driver)
            status = wait_for('the bus\'s answer on the page', lambda: (lambda t: t if 'done' in t else None)(
                driver.execute_script('return document.getElementById("commandStatus").textContent')), 10)
            print('page says:', status)
            driver.save_screenshot(screenshot.replace('.png', '-acknowledged.png'))
            wait_for('the acknowledgement in the logger\'s journal',
                     lambda: 'acknowledged by %s from the board' % OPERATOR in read_file(journal), 10)
            wait_for('the answer in the board\'s journal',
                     lambda: 'from %s to site/A: acknowledge Address 12' % OPERATOR in read_file(board_log)
                     and ': acknowledged' in read_file(board_log), 10)
            assert len(seen_commands) == 1, seen_commands

            # The same command again, as anyone who recorded it could send it: nothing happens.
            topic, _, payload = seen_commands[0].partition(' ')
            parts.publish(topic, payload, retain=False)
            wait_for('the replay journaled', lambda: 'refused, replayed' in read_file(journal), 10)
            text = read_file(journal)
            assert text.count('acknowledged by %s from the board' % OPERATOR) == 1, text
            assert text.count('Board command ') == 2, text

            # A command of someone else on the broker, well formed and fresh, but not signed.
            forged = json.loads(payload)
            forged['id'] = secrets.token_hex(16)
            forged['issued'] = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec='milliseconds')
            forged['expires'] = (datetime.datetime.now(datetime.timezone.utc)
                                 + datetime.timedelta(seconds=50)).isoformat(timespec='milliseconds')
            del forged['mac']
            parts.publish(topic, json.dumps(forged), retain=False)
            wait_for('the unsigned command refused', lambda: 'refused, not signed' in read_file(journal), 10)
            assert read_file(journal).count('acknowledged by %s from the board' % OPERATOR) == 1

            # Shelve: 30 minutes, with a reason.
            driver.execute_script(alarm_row(driver) + '.querySelector("button.shelve").click()')
            driver.execute_script('''const form = ''' + alarm_row(driver) + '''.querySelector("form.shelveForm");
                form.querySelector("select").value = "30";
                form.querySelector("input").value = "pump service";
                form.querySelector("button.shelveOk").click();''')
            wait_for('the shelf on the page', lambda: 'shelved' in (row_state(driver) or {}).get('cls', ''), 20)
            status = wait_for('the bus\'s answer to the shelf', lambda: (lambda t: t if 'Shelve' in t else None)(
                driver.execute_script('return document.getElementById("commandStatus").textContent')), 10)
            assert 'done (shelved for 30 min)' in status, status
            wait_for('the shelf in the logger\'s journal', lambda: 'alarm shelved for 30 min by %s from the board: '
                     'pump service' % OPERATOR in read_file(journal), 10)
            driver.save_screenshot(screenshot.replace('.png', '-shelved.png'))
            print('board_commands: all checks passed')
            return 0
        except BaseException:
            tell_failure(tmp, driver)
            print('---- logger journal\n' + read_file(os.path.join(tmp, 'A', 'data', 'Tavrix', 'Logfiles',
                  datetime.date.today().strftime('%m-%d-%Y'), 'Journal.txt'))[-3000:])
            raise
        finally:
            if driver:
                driver.quit()
            if evil:
                evil.server.shutdown()
            parts.stop_all()


if __name__ == '__main__':
    sys.exit(main())
