#!/usr/bin/python3
"""The board behind nginx as packaging/nginx/tavrix-board.conf has it, with
real parts: mosquitto, the board with a token on loopback, and Debian's nginx
with that configuration (its ports, certificate and paths put in) on a free
loopback port.

Usage: board_nginx.py BUILD_DIR

Checks that the page and the API come through TLS with the token, that nginx
refuses a header or a body over its limits, that the page's WebSocket is
upgraded through and gets the snapshot, and that one address gets no more
connections at once than the configuration allows."""

import base64
import http.client
import os
import socket
import ssl
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_parts import Parts, free_port, wait_for, wait_port  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(SOURCE, 'packaging', 'nginx', 'tavrix-board.conf')
TOKEN = 'nginx-test-Token'


def example_config(port, board_port, certificate, key):
    """The example with this test's port, upstream and certificate."""
    with open(EXAMPLE) as f:
        text = f.read()
    text = text.replace('listen 443 ssl;', 'listen 127.0.0.1:%d ssl;' % port)
    text = text.replace('server 127.0.0.1:8080;', 'server 127.0.0.1:%d;' % board_port)
    text = text.replace('/etc/tavrix/board.crt', certificate).replace('/etc/tavrix/board.key', key)
    assert str(port) in text and str(board_port) in text and certificate in text, 'the example changed its shape'
    return text


def tls_context(certificate):
    context = ssl.create_default_context(cafile=certificate)
    return context


def request(port, context, path, headers=None, method='GET', body=None):
    connection = http.client.HTTPSConnection('localhost', port, context=context, timeout=10)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, dict((k.lower(), v) for k, v in response.getheaders()), data


def open_websocket(port, context, cookie):
    """A WebSocket to /ws through nginx, opened by hand: (socket, status)."""
    raw = socket.create_connection(('127.0.0.1', port), timeout=10)
    tls = context.wrap_socket(raw, server_hostname='localhost')
    key = base64.b64encode(os.urandom(16)).decode()
    tls.sendall(('GET /ws HTTP/1.1\r\nHost: localhost:%d\r\nOrigin: https://localhost:%d\r\n'
                 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n'
                 'Sec-WebSocket-Version: 13\r\nCookie: %s\r\n\r\n' % (port, port, key, cookie)).encode())
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = tls.recv(4096)
        if not chunk:
            break
        head += chunk
    status = int(head.split(b' ', 2)[1]) if head.startswith(b'HTTP/1.1 ') else 0
    return tls, status, head.split(b'\r\n\r\n', 1)[1] if b'\r\n\r\n' in head else b''


def read_frame(tls, already):
    """The first text frame's payload (a server's frames are not masked)."""
    data = already
    def need(n):
        nonlocal data
        while len(data) < n:
            chunk = tls.recv(65536)
            assert chunk, 'the socket closed before a frame came'
            data += chunk
    need(2)
    assert data[0] & 0x0f == 1, 'not a text frame'
    length, at = data[1] & 0x7f, 2
    if length == 126:
        need(4)
        length, at = int.from_bytes(data[2:4], 'big'), 4
    elif length == 127:
        need(10)
        length, at = int.from_bytes(data[2:10], 'big'), 10
    need(at + length)
    return data[at:at + length]


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        parts = Parts(build, tmp)
        try:
            parts.broker()
            parts.publish('site/b/status', 'online')
            certificate, key = os.path.join(tmp, 'board.crt'), os.path.join(tmp, 'board.key')
            subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                            '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
                            '-keyout', key, '-out', certificate], check=True, capture_output=True)
            token_file = os.path.join(tmp, 'board.token')
            with open(token_file, 'w') as f:
                f.write(TOKEN + '\n')
            os.chmod(token_file, 0o600)
            config = os.path.join(tmp, 'board.conf')
            with open(config, 'w') as f:
                f.write('[Mqtt]\nHost=127.0.0.1\nPort=%d\n[Board]\nConnectionsPerAddress=256\n' % parts.broker_port)
            parts.start('board', [os.path.join(build, 'src', 'tavrix-board'), '--config', config, '--root', 'site',
                                  '--listen', '127.0.0.1:%d' % parts.board_port, '--token-file', token_file])
            assert wait_port(parts.board_port), 'the board did not start'

            port = free_port()
            prefix = os.path.join(tmp, 'nginx')
            os.makedirs(prefix)
            with open(os.path.join(prefix, 'tavrix-board.conf'), 'w') as f:
                f.write(example_config(port, parts.board_port, certificate, key))
            with open(os.path.join(prefix, 'nginx.conf'), 'w') as f:
                f.write('%spid %s/nginx.pid;\nerror_log %s/error.log;\nworker_processes 1;\nevents {}\n'
                        'http {\n  access_log off;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n'
                        '  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n'
                        '  include %s/tavrix-board.conf;\n}\n'
                        % ('user root;\n' if os.getuid() == 0 else '', prefix, prefix, prefix, prefix, prefix,
                           prefix, prefix, prefix))
            parts.start('nginx', ['nginx', '-p', prefix, '-c', os.path.join(prefix, 'nginx.conf'),
                                  '-g', 'daemon off;'])
            assert wait_port(port), 'nginx did not start (see %s/error.log)' % prefix
            context = tls_context(certificate)

            # The page and the API, through TLS, with the token.
            status, headers, _ = request(port, context, '/api/snapshot')
            assert status == 401, status
            status, headers, _ = request(port, context, '/?token=' + TOKEN)
            assert status == 303, status
            cookie = headers['set-cookie'].split(';')[0]
            status, headers, page = request(port, context, '/', {'Cookie': cookie})
            assert status == 200 and b'/board.js' in page, status
            assert "default-src 'none'" in headers['content-security-policy']
            status, _, body = request(port, context, '/api/snapshot', {'Authorization': 'Bearer ' + TOKEN})
            assert status == 200, status
            wait_for('the bus through nginx', lambda: b'site/b' in request(
                port, context, '/api/snapshot', {'Authorization': 'Bearer ' + TOKEN})[2], 10)

            # nginx's request limits.
            status, _, _ = request(port, context, '/', {'Cookie': cookie, 'X-Big': 'a' * 20000})
            assert status == 400, 'a 20 KB header field: %d' % status
            status, _, _ = request(port, context, '/api/snapshot', {'Cookie': cookie}, 'POST', b'x' * 65536)
            assert status == 413, 'a 64 KB body: %d' % status

            # The page's socket, upgraded through: its first message is the snapshot.
            page_socket, status, rest = open_websocket(port, context, cookie)
            assert status == 101, status
            first = read_frame(page_socket, rest)
            assert b'"type":"snapshot"' in first and b'site/b' in first, first[:200]

            # One address, at most 32 connections at once (the page's is one).
            held = [page_socket]
            refused = 0
            for _ in range(40):
                tls, status, _ = open_websocket(port, context, cookie)
                if status == 101:
                    held.append(tls)
                else:
                    assert status == 503, status
                    refused += 1
                    tls.close()
            assert len(held) == 32 and refused == 40 - 31, (len(held), refused)
            for tls in held:
                tls.close()
            print('board_nginx: TLS, token, limits (400, 413, 503) and the WebSocket through nginx: passed')
            return 0
        finally:
            parts.stop_all()


if __name__ == '__main__':
    sys.exit(main())
