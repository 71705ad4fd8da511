#!/usr/bin/python3
"""bench_board: the site board under a site of 64 buses of 64 units, then
the same under abuse.

A publisher plays the buses into mosquitto at real rates (a state per unit
when it changes, 31 lines/s per bus, alarms coming and going); the board reads
them; a headless Chromium has the page open. Prints the latency from publish
to the page's DOM (p50, p99), the board's CPU and resident memory, and the
page's time per animation frame with 4,096 lamps. Goals: p99 within 500 ms,
the board under 10% of one core, the page under 16 ms a frame.

Then bench_board_abuse runs against the same board while the site plays:
1,000 slow clients, 300 idle WebSockets and a forged flood of 1,024 buses;
the same figures are measured again, with how long "/" and a WebSocket
handshake take (goal: p99 within 100 ms) and the board's peak memory (goal:
at most 200 MB).

Usage: bench_board [SECONDS] [--no-abuse] [--trusted]   (default 40 for
each phase: 10 s to settle, then measured; --trusted: the board shows only
the site's 64 prefixes, as a site whose broker lets others publish would
set it). Everything runs on 127.0.0.1 (the abuse from
other loopback addresses) and stops by itself."""

import os
import signal
import subprocess
import sys
import socket
import tempfile
import threading
import time

BUILD = '@CMAKE_BINARY_DIR@'
sys.path.insert(0, '@PROJECT_SOURCE_DIR@/tests/board')
from board_parts import Parts, chromium  # noqa: E402
BUSES, UNITS = 64, 64
SETTLE = 10


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def memory_kib(pid, key):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1])
    return 0


def page_metrics(driver):
    """The renderer's main-thread time so far (s): all tasks, script, style, layout."""
    got = {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    return [got.get(name, 0.0) for name in ('TaskDuration', 'ScriptDuration', 'RecalcStyleDuration',
                                            'LayoutDuration')]


class Prober(threading.Thread):
    """Times the board's answers from an address of its own (127.0.1.250):
    "/" every 100 ms and a WebSocket handshake every 250 ms, each on a fresh
    connection, 5 s at most."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.running = port, True
        self.page, self.handshake, self.failed = [], [], {'page': 0, 'handshake': 0}

    def ask(self, request, done):
        start = time.perf_counter()
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=5,
                                          source_address=('127.0.1.250', 0)) as s:
                s.sendall(request)
                got = b''
                while not done(got):
                    chunk = s.recv(65536)
                    if not chunk:
                        return None
                    got += chunk
                    if time.perf_counter() - start > 5:
                        return None
                return (time.perf_counter() - start) * 1000.0, got
        except OSError:
            return None

    def run(self):
        n = 0
        while self.running:
            got = self.ask(b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n',
                           lambda b: b'</html>' in b)
            if got and got[1].startswith(b'HTTP/1.1 200'):
                self.page.append(got[0])
            else:
                self.failed['page'] += 1
            if n % 3 == 0:
                got = self.ask(b'GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n'
                               b'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n'
                               b'Sec-WebSocket-Version: 13\r\n\r\n' % self.port, lambda b: b'\r\n\r\n' in b)
                if got and got[1].startswith(b'HTTP/1.1 101'):
                    self.handshake.append(got[0])
                else:
                    self.failed['handshake'] += 1
            n += 1
            time.sleep(0.1)

    def report(self):
        for name, values in (('GET /', self.page), ('WebSocket handshake', self.handshake)):
            key = 'page' if name == 'GET /' else 'handshake'
            print('  %s answered: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%d, %d failed; goal p99 <= 100 ms)' %
                  (name, percentile(values, 50), percentile(values, 99), max(values or [float('nan')]),
                   len(values), self.failed[key]))


def uptime():
    return subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()


def percentile(values, p):
    if not values:
        return float('nan')
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


# Injected into the page: when a probe's name shows in a lamp's tool tip, and
# how long the frames are.
OBSERVE = '''
window.bench = { latencies: [], seen: new Set(), frames: [], last: 0 };
new MutationObserver((mutations) => {
  const now = Date.now();
  for (const m of mutations) {
    const found = /probe (\\d+)/.exec(m.target.title || '');
    if (found && !window.bench.seen.has(found[1])) {
      window.bench.seen.add(found[1]);
      window.bench.latencies.push(now - Number(found[1]));
    }
  }
}).observe(document.getElementById('buses'), { subtree: true, attributes: true, attributeFilter: ['title'] });
const tick = (t) => { if (window.bench.last) window.bench.frames.push(t - window.bench.last);
                      window.bench.last = t; requestAnimationFrame(tick); };
requestAnimationFrame(tick);
window.tavrixBoard.applyMs.length = 0;
'''


def measure(driver, board, seconds):
    """The page's and the board's figures over `seconds` from now."""
    driver.execute_script(OBSERVE)
    metrics0 = page_metrics(driver)
    cpu0, wall0 = cpu_seconds(board.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, wall1 = cpu_seconds(board.pid), time.monotonic()
    metrics1 = page_metrics(driver)
    latencies, frames, apply_ms, lamp_count = driver.execute_script(
        'return [window.bench.latencies, window.bench.frames, window.tavrixBoard.applyMs,'
        ' document.querySelectorAll(".lamp").length]')
    return dict(wall=wall1 - wall0, cpu=100.0 * (cpu1 - cpu0) / (wall1 - wall0), latencies=latencies,
                frames=frames, apply_ms=apply_ms, lamps=lamp_count,
                rss=memory_kib(board.pid, 'VmRSS'), peak=memory_kib(board.pid, 'VmHWM'),
                work=[(b - a) * 1000.0 for a, b in zip(metrics0, metrics1)])


def show(figures):
    latencies, frames, apply_ms = figures['latencies'], figures['frames'], figures['apply_ms']
    print('  publish -> DOM latency: p50 %.0f ms, p99 %.0f ms, max %.0f ms (%d probes; goal p99 <= 500 ms)' %
          (percentile(latencies, 50), percentile(latencies, 99), max(latencies or [float('nan')]),
           len(latencies)))
    print('  board CPU: %.1f %% of one core (goal < 10 %% without abuse)' % figures['cpu'])
    print('  board memory: %.1f MB resident, peak %.1f MB (goal <= 200 MB)' %
          (figures['rss'] / 1024.0, figures['peak'] / 1024.0))
    print('  page frame interval: p50 %.1f ms, p99 %.1f ms (%d frames; 16.7 ms at 60 Hz)' %
          (percentile(frames, 50), percentile(frames, 99), len(frames)))
    task, script, style, layout = figures['work']
    count = max(1, len(frames))
    print('  page main thread per frame: %.2f ms (script %.2f, style %.2f, layout %.2f; goal < 16 ms)' %
          (task / count, script / count, style / count, layout / count))
    print('  page script per batch of news: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%d batches)' %
          (percentile(apply_ms, 50), percentile(apply_ms, 99), max(apply_ms or [float('nan')]), len(apply_ms)))


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith('--')]
    abuse = '--no-abuse' not in sys.argv
    seconds = int(arguments[0]) if arguments else 40
    signal.alarm(2 * seconds + 180)
    driver = None
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(BUILD, tmp)
        try:
            parts.broker('max_inflight_messages 1000\nmax_queued_messages 100000\n')
            trusted = '--trusted' in sys.argv
            parts.board('Prefixes=%s\n' % ','.join('site/bus%02d' % b for b in range(BUSES)) if trusted else '')
            board = parts.processes['board']
            board_port = parts.board_port

            publisher = subprocess.Popen([os.path.join(BUILD, 'bench', 'bench_board_publisher'),
                                          str(parts.broker_port), str(BUSES), str(UNITS), str(seconds + 600)],
                                         stdout=subprocess.PIPE, text=True)
            parts.processes['publisher'] = publisher
            driver = chromium()
            driver.get('http://127.0.0.1:%d/' % board_port)
            end = time.monotonic() + 20
            while driver.execute_script('return document.querySelectorAll(".lamp").length') < BUSES * UNITS:
                assert time.monotonic() < end, 'the page never showed 4,096 lamps'
                time.sleep(0.2)

            time.sleep(SETTLE)
            driver.execute_cdp_cmd('Performance.enable', {})
            measured = max(5, seconds - SETTLE - 5)
            quiet_prober = Prober(board_port)
            quiet_prober.start()
            quiet = measure(driver, board, measured)
            quiet_prober.running = False
            quiet_prober.join()
            publisher.send_signal(signal.SIGTERM)  # it plays until the measuring is done
            published = publisher.communicate(timeout=30)[0].strip()
            print('bench_board: %d buses x %d units, %d lamps on the page; measured %.0f s' %
                  (BUSES, UNITS, quiet['lamps'], quiet['wall']))
            print('  publisher: %s' % published)
            quiet_prober.report()
            show(quiet)
            print('  (machine: %d cores, uptime: %s)' % (os.cpu_count(), uptime()))
            if not abuse:
                return 0

            # The same site again, with the abuse against the board.
            publisher = subprocess.Popen([os.path.join(BUILD, 'bench', 'bench_board_publisher'),
                                          str(parts.broker_port), str(BUSES), str(UNITS), str(seconds + 600)],
                                         stdout=subprocess.PIPE, text=True)
            parts.processes['publisher'] = publisher
            abuser = subprocess.Popen([os.path.join(BUILD, 'bench', 'bench_board_abuse'), str(board_port),
                                       str(parts.broker_port), str(seconds)], stdout=subprocess.PIPE, text=True)
            parts.processes['abuse'] = abuser
            time.sleep(SETTLE)
            peak_before = memory_kib(board.pid, 'VmHWM')
            prober = Prober(board_port)
            prober.start()
            loud = measure(driver, board, measured)
            prober.running = False
            prober.join()
            abused = abuser.communicate(timeout=seconds + 30)[0].strip()
            publisher.send_signal(signal.SIGTERM)
            publisher.communicate(timeout=30)
            print('bench_board under abuse (1,000 slow clients, 300 idle WebSockets, 1,024 forged buses%s); '
                  'measured %.0f s' % (', the board trusting the site\'s prefixes only' if trusted else '',
                                       loud['wall']))
            for line in abused.splitlines():
                print('  ' + line)
            prober.report()
            show(loud)
            print('  board memory peak before the abuse: %.1f MB' % (peak_before / 1024.0))
            print('  (machine: %d cores, uptime: %s)' % (os.cpu_count(), uptime()))
            return 0
        finally:
            if driver:
                driver.quit()
            parts.stop_all()


if __name__ == '__main__':
    sys.exit(main())
