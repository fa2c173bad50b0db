#!/usr/bin/env python3
"""loadctl serve with N WebSocket clients at two readings a second: the server's CPU, each reading's delivery time
and the server's memory over the run. A bench, not a test: it prints figures and judges nothing.

    python3 bench/web_serve_bench.py BUILD_DIR [--clients 20] [--seconds 60] [--warmup 10]

Delivery time is a client's receipt time less the reading's time_ms (when the server accepted the module's reply),
both on this machine's clock. CPU is the server's user + system time (/proc/PID/stat) over the measured span, as
a share of one core; RSS is VmRSS after the warm-up and at the end.
"""
import argparse
import base64
import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time


def ticks(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rss_kib(pid):
    return int(re.search(r"VmRSS:\s+(\d+)", pathlib.Path(f"/proc/{pid}/status").read_text()).group(1))


class Client(threading.Thread):
    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop, self.delays, self.seqs = port, stop, [], []
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode(errors="replace"))
        self.buffer = b""

    def exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def run(self):
        self.sock.settimeout(2)
        while not self.stop.is_set():
            try:
                first, second = self.exact(2)
                length = second & 0x7F
                if length == 126:
                    length = int.from_bytes(self.exact(2), "big")
                elif length == 127:
                    length = int.from_bytes(self.exact(8), "big")
                payload = self.exact(length)
            except socket.timeout:
                continue
            except (ConnectionError, OSError):
                return
            now_ms = time.time() * 1000
            if first & 0x0F == 1:
                message = json.loads(payload)
                if message["kind"] == "reading" and self.measuring:
                    self.delays.append(now_ms - message["data"]["time_ms"])
                    self.seqs.append(message["seq"])

    measuring = False


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--warmup", type=float, default=10)
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "home").mkdir()
        (scratch / "logs").mkdir()
        tty = scratch / "tty"
        sim = subprocess.Popen([build / "sim/loadsim", "--link", str(tty)], stdout=subprocess.DEVNULL)
        while not tty.exists():
            time.sleep(0.02)
        env = dict(os.environ, HOME=str(scratch / "home"))
        env.pop("XDG_STATE_HOME", None)
        serve = subprocess.Popen([build / "cli/loadctl-serve", "--port", str(tty), "--http", "127.0.0.1:0",
                                  "--folder", str(scratch / "logs"), "--interval", "500"],
                                 stderr=subprocess.PIPE, text=True, env=env)
        port = None
        for line in serve.stderr:
            found = re.search(r"serving http://[^ ]*:(\d+)/", line)
            if found:
                port = int(found.group(1))
                break
        threading.Thread(target=lambda: [None for _ in serve.stderr], daemon=True).start()
        stop = threading.Event()
        clients = [Client(port, stop) for _ in range(args.clients)]
        for c in clients:
            c.start()
        time.sleep(args.warmup)
        rss0, t0, w0 = rss_kib(serve.pid), ticks(serve.pid), time.monotonic()
        for c in clients:
            c.measuring = True
        time.sleep(args.seconds)
        for c in clients:
            c.measuring = False
        rss1, t1, w1 = rss_kib(serve.pid), ticks(serve.pid), time.monotonic()
        stop.set()
        serve.send_signal(signal.SIGTERM)
        serve.wait(30)
        sim.send_signal(signal.SIGTERM)
        sim.wait(10)
    hz = os.sysconf("SC_CLK_TCK")
    delays = [d for c in clients for d in c.delays]
    missing = 0
    for c in clients:
        if c.seqs:
            missing += (c.seqs[-1] - c.seqs[0] + 1) - len(set(c.seqs))
    readings = len(clients[0].seqs)
    print(f"clients {args.clients}, {args.seconds:.0f} s measured after {args.warmup:.0f} s, "
          f"{readings / args.seconds:.2f} readings/s each, {len(delays)} deliveries, {missing} missing")
    print(f"server CPU: {(t1 - t0) / hz / (w1 - w0) * 100:.2f} % of a core")
    print(f"delivery: p50 {percentile(delays, 50):.1f} ms, p99 {percentile(delays, 99):.1f} ms, "
          f"max {max(delays):.1f} ms")
    print(f"server RSS: {rss0} KiB after the warm-up, {rss1} KiB at the end, growth {rss1 - rss0} KiB")


if __name__ == "__main__":
    main()
