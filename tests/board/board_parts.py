"""The real parts of the site board's browser test and benchmark: a
mosquitto, simulated buses with their loggers, the board, and Debian's
chromium through chromedriver, each on a free loopback port and ended by its
own process id."""

import json
import os
import signal
import socket
import subprocess
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(('127.0.0.1', port)) == 0:
                return True
        time.sleep(0.05)
    return False


def wait_for(what, predicate, seconds, step=0.05):
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(step)


def tell_failure(folder, driver):
    """What the parts said (their .log files in `folder`) and what the page
    showed, for the one who reads a failed run."""
    for name in sorted(os.listdir(folder)):
        if name.endswith('.log'):
            with open(os.path.join(folder, name), 'rb') as f:
                print('---- %s (end)\n%s' % (name, f.read()[-3000:].decode('utf-8', 'replace')))
    if driver:
        print('---- page\n' + driver.execute_script('return document.body.innerText')[:3000])
        for entry in driver.get_log('browser'):
            print('console:', entry)


class Parts:
    """The processes of the test; each is ended by its own id at the end."""

    def __init__(self, build, tmp):
        self.build, self.tmp, self.processes = build, tmp, {}
        self.broker_port, self.board_port = free_port(), free_port()

    def start(self, name, arguments, **kw):
        log = open(os.path.join(self.tmp, name + '.log'), 'wb')
        self.processes[name] = subprocess.Popen(arguments, stdout=log, stderr=subprocess.STDOUT, **kw)
        return self.processes[name]

    def stop(self, name, sig=signal.SIGTERM):
        process = self.processes.pop(name, None)
        if process and process.poll() is None:
            process.send_signal(sig)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        for name in list(self.processes):
            self.stop(name)

    def broker(self, extra=''):
        config = os.path.join(self.tmp, 'mosquitto.conf')
        with open(config, 'w') as f:
            f.write('listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n%s' % (self.broker_port, extra))
            if os.getuid() == 0:
                f.write('user root\n')
        self.start('mosquitto', ['mosquitto', '-c', config])
        assert wait_port(self.broker_port), 'mosquitto did not start'

    def bus(self, name, simulator_arguments, range_, mqtt=''):
        """`mqtt`: more lines of the logger's [Mqtt] section."""
        link = os.path.join(self.tmp, name, 'ttyBUS')
        os.makedirs(os.path.dirname(link))
        self.start('sim-' + name, [os.path.join(self.build, 'sim', 'tavrix-unitsim'), '--link', link]
                   + simulator_arguments)
        wait_for('the simulator of ' + name, lambda: os.path.exists(link), 10)
        config = os.path.join(self.tmp, name, 'Tavrix.conf')
        with open(config, 'w') as f:
            f.write('[Ports]\nCOM1=%s\n[Mqtt]\nHost=127.0.0.1\nPort=%d\nPrefix=site/%s\nClientId=logger-%s\n%s'
                    % (link, self.broker_port, name, name, mqtt))
        environment = dict(os.environ, XDG_DATA_HOME=os.path.join(self.tmp, name, 'data'))
        self.start('logger-' + name, [os.path.join(self.build, 'src', 'tavrix-logger'), '--config', config,
                                      '--port', '1', '--range', str(range_)], env=environment)

    def board(self, settings=''):
        """`settings`: lines of its [Board] section."""
        config = os.path.join(self.tmp, 'board.conf')
        with open(config, 'w') as f:
            f.write('[Mqtt]\nHost=127.0.0.1\nPort=%d\n[Board]\n%s' % (self.broker_port, settings))
        self.start('board', [os.path.join(self.build, 'src', 'tavrix-board'), '--config', config,
                             '--root', 'site', '--listen', '127.0.0.1:%d' % self.board_port])
        assert wait_port(self.board_port), 'the board did not start'

    def retained_states(self, bus):
        """The unit states the broker holds for a bus: {unit: lamp}."""
        out = subprocess.run(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(self.broker_port), '-v',
                              '-t', 'site/%s/unit/+/state' % bus, '-W', '1', '--retained-only'],
                             capture_output=True, text=True).stdout
        states = {}
        for line in out.splitlines():
            topic, _, payload = line.partition(' ')
            state = json.loads(payload)
            states[state['unit']] = state['lamp']
        return states

    def publish(self, topic, payload, retain=True):
        subprocess.run(['mosquitto_pub', '-h', '127.0.0.1', '-p', str(self.broker_port), '-q', '1',
                        '-t', topic, '-m', payload] + (['-r'] if retain else []), check=True)


def chromium():
    """A headless Chromium through Debian's chromedriver."""
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=1280,900',
                     '--disable-extensions', '--no-first-run', '--disable-background-networking'):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
