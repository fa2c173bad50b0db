#!/usr/bin/python3
"""A small stand-in for loadctl serve's API (docs/api.md), for working on the page without a module.

Only for development by hand: python3 tests/webpage/fake_api.py PORT. Readings are made up, two a second.
"""
import base64, hashlib, json, os, socket, struct, sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web', 'page')
lock = threading.Lock()
readings, events, sockets = [], [], []
test = {'state': 'idle', 'address': 1, 'settings': None, 'progress': None, 'summary': None}
output = [0]


def reading(seq):
    t = time.time()
    v = 4.1 - 0.002 * seq if output[0] else 4.15
    i = 1.0 if output[0] else 0.0
    return {'schema': 1, 'address': 1, 'seq': seq, 'time': time.strftime('%Y-%m-%dT%H:%M:%S.000+00:00', time.gmtime(t)),
            'time_ms': int(t * 1000), 'current_a': i, 'voltage_v': round(v, 2), 'power_w': round(v * i, 3),
            'capacity_ah': round(seq * 0.001 * output[0], 3), 'energy_wh': 0.0, 'resistance_mohm': 85,
            'temperature_c': 25, 'discharge_time_s': seq // 2, 'status': 0, 'protection': 'none', 'output': output[0],
            'set_current_a': 1.0, 'cutoff_v': 3.0, 'power_limit_w': 25.0, 'module_baud': 9600, 'event': ''}


def frame(text):
    data = text.encode()
    head = bytes([0x81])
    if len(data) < 126:
        head += bytes([len(data)])
    elif len(data) < 65536:
        head += bytes([126]) + struct.pack('>H', len(data))
    else:
        head += bytes([127]) + struct.pack('>Q', len(data))
    return head + data


def send_all(message):
    with lock:
        for s in list(sockets):
            try:
                s.sendall(frame(json.dumps(message)))
            except OSError:
                sockets.remove(s)
                s.close()


def run_test(settings):
    for n in range(1, 9):
        time.sleep(0.5)
        test['progress'] = {'elapsed_s': n * 30, 'capacity_ah': n * 0.002, 'energy_wh': n * 0.008, 'voltage_v': 4.1 - n * 0.1}
        send_all({'kind': 'test', 'address': 1, 'data': test})
    test.update(state='finished', progress=None, summary={
        'label': settings.get('label', ''), 'start_time': '2026-12-25T20:00:00.000+00:00', 'end_time': '2026-12-25T20:04:00.000+00:00',
        'duration_s': 240, 'stop_reason': 'voltage', 'stop_reason_text': 'Voltage reached its limit', 'open_circuit_v': 4.15,
        'capacity_ah': 0.016, 'energy_wh': 0.06, 'rated_percent': 80.0, 'mean_voltage_v': 3.7, 'midpoint_voltage_v': 3.71,
        'end_voltage_v': 3.0, 'resistance_start_mohm': 85, 'resistance_end_mohm': 90, 'resistance_mean_mohm': 87,
        'max_temperature_c': 30, 'readings': 8, 'gaps': 0, 'gap_s': 0.0})
    send_all({'kind': 'test', 'address': 1, 'data': test})


def poll():
    while True:
        time.sleep(0.5)
        with lock:
            r = reading(len(readings) + 1)
            readings.append(r)
        send_all({'kind': 'reading', 'address': 1, 'seq': r['seq'], 'data': r})


class Handler(BaseHTTPRequestHandler):
    def answer(self, status, body, kind='application/json'):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path, _, query = self.path.partition('?')
        params = dict(p.split('=', 1) for p in query.split('&') if '=' in p)
        path = path.replace('/api/modules/1/', '/api/')
        if path == '/':
            return self.answer(200, open(os.path.join(ROOT, 'index.html'), 'rb').read(), 'text/html; charset=utf-8')
        if path.startswith('/page/'):
            name = path[6:]
            kind = 'text/css' if name.endswith('.css') else 'text/javascript'
            return self.answer(200, open(os.path.join(ROOT, os.path.basename(name)), 'rb').read(), kind)
        if path == '/js/chart.js':
            return self.answer(200, open('/usr/share/javascript/chart.js/chart.min.js', 'rb').read(), 'text/javascript')
        if path == '/api/info':
            return self.answer(200, {'schema': 1, 'modules': [1], 'token_required': False})
        if path == '/api/state':
            with lock:
                if not readings:
                    return self.answer(503, {'error': 'module 1 has not answered yet', 'field': 'address'})
                state = dict(readings[-1], answering=True, test=test['state'])
            return self.answer(200, {'state': state, 'test': test, 'events': events})
        if path == '/api/readings':
            since = int(params.get('since', 0))
            with lock:
                out = [r for r in readings if r['seq'] > since]
            return self.answer(200, {'address': 1, 'readings': out, 'last_seq': out[-1]['seq'] if out else since, 'more': False})
        if path == '/api/files':
            files = [{'id': 'f1', 'name': '2026-12-25_14时05分09秒.data.csv', 'kind': 'data', 'bytes': 2048, 'address': 1}]
            if test['state'] == 'finished':
                files.append({'id': 'f2', 'name': 'cell_report.pdf', 'kind': 'report_pdf', 'bytes': 9, 'address': 1})
            return self.answer(200, {'files': files})
        if path == '/api/files/f2':
            return self.answer(200, b'%PDF-1.4\n', 'application/pdf')
        if path == '/api/test':
            return self.answer(200, test)
        if path == '/api/stream':
            key = self.headers['Sec-WebSocket-Key']
            accept = base64.b64encode(hashlib.sha1((key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest()).decode()
            self.send_response(101)
            self.send_header('Upgrade', 'websocket')
            self.send_header('Connection', 'Upgrade')
            self.send_header('Sec-WebSocket-Accept', accept)
            self.end_headers()
            self.wfile.flush()
            self.connection.settimeout(2)
            with lock:
                sockets.append(self.connection)
            while self.read_message():
                pass
            return
        return self.answer(404, {'error': 'no such route'})

    def read_message(self):
        try:
            head = self.rfile.read(2)
        except OSError as e:
            return isinstance(e, socket.timeout) and self.connection in sockets
        if len(head) < 2 or head[0] & 0x0F == 8:
            return False
        n = head[1] & 0x7F
        if n == 126:
            n = struct.unpack('>H', self.rfile.read(2))[0]
        elif n == 127:
            n = struct.unpack('>Q', self.rfile.read(8))[0]
        mask = self.rfile.read(4)
        data = bytes(b ^ mask[k % 4] for k, b in enumerate(self.rfile.read(n)))
        try:
            since = json.loads(data).get('since', {}).get('1')
        except (ValueError, AttributeError):
            return True
        if since is not None:
            with lock:
                for r in readings:
                    if r['seq'] > since:
                        self.connection.sendall(frame(json.dumps({'kind': 'reading', 'address': 1, 'seq': r['seq'], 'data': r})))
        return True

    def do_POST(self):
        path = self.path.replace('/api/modules/1/', '/api/')
        body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
        if path == '/api/test':
            settings = json.loads(body or b'{}')
            test.update(state='running', progress={'elapsed_s': 0, 'capacity_ah': 0, 'energy_wh': 0, 'voltage_v': 4.1})
            send_all({'kind': 'test', 'address': 1, 'data': test})
            threading.Thread(target=run_test, args=(settings,), daemon=True).start()
            return self.answer(202, test)
        if path in ('/api/on', '/api/off'):
            output[0] = 1 if path == '/api/on' else 0
            with lock:
                events.append({'schema': 1, 'event': 'output_' + path[5:], 'address': 1, 'time': readings[-1]['time'],
                               'time_ms': readings[-1]['time_ms'], 'voltage_v': 4.1, 'current_a': 0.0, 'capacity_ah': 0.0})
            send_all({'kind': 'event', 'address': 1, 'seq': len(readings), 'data': events[-1]})
            return self.answer(200, {'state': dict(readings[-1], output=output[0], answering=True, test='idle')})
        if path == '/api/clear' and output[0]:
            return self.answer(409, {'error': 'the counters are cleared only with the output off'})
        return self.answer(400, {'error': 'not in this stand-in'})

    def log_message(self, *args):
        pass


if __name__ == '__main__':
    threading.Thread(target=poll, daemon=True).start()
    ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
