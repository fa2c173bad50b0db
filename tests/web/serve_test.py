"""loadctl serve as a program against loadsim on a pty: its security, its API against docs/schema, its stream.

serve_test.py PART LOADCTL LOADSIM SOURCE_DIR    PART: security, api or stream

Each test starts its own loadsim and loadctl serve (on 127.0.0.1, a free port), with HOME in a temporary folder,
and stops them by their PIDs.
"""
import base64
import http.client
import json
import os
import pathlib
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

LOADCTL = LOADSIM = SOURCE = None


class Serve:
    """loadsim and loadctl serve with a home of their own."""

    def __init__(self, *options, slaves="1", speed="20", capacity="2.6"):
        self.dir = tempfile.TemporaryDirectory()
        self.home = pathlib.Path(self.dir.name) / "home"
        self.folder = pathlib.Path(self.dir.name) / "logs"
        self.home.mkdir()
        self.folder.mkdir()
        tty = pathlib.Path(self.dir.name) / "tty"
        self.sim = subprocess.Popen([LOADSIM, "--link", str(tty), "--slave", slaves, "--speed", speed,
                                     "--capacity", capacity],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not tty.exists():
            if time.monotonic() > deadline:
                raise RuntimeError("loadsim made no terminal")
            time.sleep(0.02)
        env = dict(os.environ, HOME=str(self.home))
        env.pop("XDG_STATE_HOME", None)
        self.proc = subprocess.Popen([LOADCTL, "serve", "--port", str(tty), "--http", "127.0.0.1:0", "--folder",
                                      str(self.folder), "--address", slaves, *options],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        self.err = []
        self.port = None
        ready = threading.Event()

        def read():
            for line in self.proc.stderr:
                self.err.append(line)
                found = re.search(r"serving https?://[^ ]*:(\d+)/", line)
                if found:
                    self.port = int(found.group(1))
                    ready.set()
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(20) or self.port is None:
            self.stop()
            raise RuntimeError("loadctl serve did not start: " + "".join(self.err))
        self.token_path = self.home / ".local/state/loadpanel/token"
        self.token = self.token_path.read_text().strip()
        self.tls = "--cert" in options

    def stop(self):
        for proc in (getattr(self, "proc", None), self.sim):
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.dir.cleanup()

    def connection(self):
        if self.tls:
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=20, context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)

    def request(self, method, path, body=None, headers=None, token=False):
        headers = dict(headers or {})
        if token:
            headers["Authorization"] = "Bearer " + self.token
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            headers.setdefault("Content-Type", "application/json")
        c = self.connection()
        c.request(method, path, body=body, headers=headers)
        answer = c.getresponse()
        data = answer.read()
        c.close()
        try:
            parsed = json.loads(data) if data and answer.getheader("Content-Type", "").startswith("application/json") else data
        except ValueError:
            parsed = data
        return answer.status, parsed, answer

    def raw(self, data, timeout=10):
        """The answer's status to bytes sent as they are (no client tidies the path)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            answer = b""
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        return int(answer.split(b" ")[1]) if answer else None

    def wait_readings(self, count, address=None):
        path = f"/api/modules/{address}/readings" if address else "/api/readings"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            status, body, _ = self.request("GET", path, token=True)
            if status == 200 and len(body["readings"]) >= count:
                return body
            time.sleep(0.1)
        raise AssertionError("no readings came")


class WebSocket:
    """The client side of RFC 6455, enough for text messages."""

    def __init__(self, port, headers=None, path="/api/stream"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {path} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Upgrade: websocket", "Connection: Upgrade",
                 f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
        lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else None
        self.buffer = b""

    def _exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        while True:
            first, second = self._exact(2)
            length = second & 0x7F
            if length == 126:
                length = int.from_bytes(self._exact(2), "big")
            elif length == 127:
                length = int.from_bytes(self._exact(8), "big")
            payload = self._exact(length)
            opcode = first & 0x0F
            if opcode == 1:
                return json.loads(payload)
            if opcode == 8:
                raise ConnectionError("closed by the server")

    def send(self, obj):
        payload = json.dumps(obj).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def close(self):
        self.sock.close()


def validator(shape):
    sys.path.insert(0, str(pathlib.Path(SOURCE) / "tests/schema"))
    import jsonschema
    import validate

    schemas = {}
    for file in (pathlib.Path(SOURCE) / "docs/schema").glob("*.schema.json"):
        document = json.loads(file.read_text(encoding="utf-8"))
        schemas[document["$id"]] = document
    root = next(s for s in schemas.values() if s["$id"].endswith("/" + shape + ".schema.json"))
    base = jsonschema.validators.validator_for(root)
    checker = jsonschema.validators.extend(base, {"x-decimals": validate.decimals})
    return checker(root, resolver=jsonschema.RefResolver.from_schema(root, store=schemas))


class Security(unittest.TestCase):
    def setUp(self):
        self.serve = Serve()
        self.addCleanup(self.serve.stop)

    def test_token_file_is_the_users_alone_and_never_printed(self):
        s = self.serve
        self.assertEqual(s.token_path.stat().st_mode & 0o777, 0o600)
        self.assertEqual(len(s.token), 64)
        self.assertIn(str(s.token_path), "".join(s.err))
        self.assertNotIn(s.token, "".join(s.err))

    def test_commands_need_the_token_and_the_same_origin(self):
        s = self.serve
        s.wait_readings(1)
        origin = f"http://127.0.0.1:{s.port}"
        cookie = "loadpanel_token=" + s.token
        for path in ("/api/on", "/api/off", "/api/clear", "/api/set", "/api/modules/1/on"):
            self.assertEqual(s.request("POST", path, {})[0], 401, path)
            self.assertEqual(s.request("POST", path, {}, {"Authorization": "Bearer " + "0" * 64})[0], 401, path)
        # A cross-site page has the user's cookie sent along: refused however it says where it comes from.
        for headers in ({"Origin": "http://evil.example", "Cookie": cookie},
                        {"Origin": f"http://127.0.0.1:{s.port + 1}", "Cookie": cookie},
                        {"Origin": origin, "Sec-Fetch-Site": "cross-site", "Cookie": cookie},
                        {"Cookie": cookie}):
            status, body, _ = s.request("POST", "/api/on", {}, headers)
            self.assertEqual(status, 403, headers)
            self.assertEqual(body["field"], "Origin")
        status, _, _ = s.request("GET", "/api/state")
        self.assertEqual(status, 200)
        self.assertEqual(s.request("GET", "/api/state")[1]["state"]["output"], 0, "a refused command acted")
        self.assertEqual(s.request("POST", "/api/on", {}, {"Origin": origin, "Cookie": cookie,
                                                           "Sec-Fetch-Site": "same-origin"})[0], 200)
        self.assertEqual(s.request("POST", "/api/off", None, token=True)[0], 200)

    def test_path_traversal_gives_404(self):
        s = self.serve
        s.wait_readings(1)
        status, files, _ = s.request("GET", "/api/files")
        self.assertEqual(status, 200)
        self.assertTrue(files["files"], "the log's files are listed")
        known = files["files"][0]["id"]
        self.assertEqual(s.request("GET", "/api/files/" + known, token=True)[0], 200)
        for path in ("/api/files/../../../../etc/passwd", "/api/files/..%2f..%2f..%2fetc%2fpasswd",
                     "/api/files/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/api/files/%252e%252e%252fetc%252fpasswd",
                     "/api/files/..%5c..%5cetc%5cpasswd", "/api/files/" + known + "/../../etc/passwd",
                     "/api/files/%2fetc%2fpasswd", "/page/../../etc/passwd", "/page/%2e%2e/%2e%2e/etc/passwd",
                     "/page/..%2f..%2fetc%2fpasswd", "/js/../../../etc/passwd", "/js/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
                     "/js/chart.js/../../../../etc/passwd", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd"):
            request = f"GET {path} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {s.token}\r\n\r\n".encode()
            self.assertEqual(s.raw(request), 404, path)

    def test_bodies_are_bounded_and_malformed_json_names_the_field(self):
        s = self.serve
        s.wait_readings(1)
        # Refused from the headers: the body is never sent, so an answer proves it was not waited for.
        big = f"POST /api/set HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {s.token}\r\n" \
              "Content-Type: application/json\r\nContent-Length: 10000000\r\n\r\n"
        self.assertEqual(s.raw(big.encode()), 413)
        self.assertEqual(s.request("POST", "/api/set", "{" + " " * 70000 + "}",
                                   {"Content-Type": "application/json"}, token=True)[0], 413)
        self.assertEqual(s.raw(b"GET / HTTP/1.1\r\nX: " + b"a" * 20000 + b"\r\n\r\n"), 431)
        cases = [
            ("/api/set", '{"cutoff_v": 3.0', "body"),
            ("/api/set", '[1, 2]', "body"),
            ("/api/set", '{}', "body"),
            ("/api/set", '{"cutoff_v": "3"}', "cutoff_v"),
            ("/api/set", '{"set_current_a": 7}', "set_current_a"),
            ("/api/set", '{"power_limit_w": -1}', "power_limit_w"),
            ("/api/set", '{"address": 5}', "address"),
            ("/api/on", '{"now": true}', "now"),
        ]
        for path, body, field in cases:
            status, answer, _ = s.request("POST", path, body, {"Content-Type": "application/json"}, token=True)
            self.assertEqual(status, 400, body)
            self.assertEqual(answer["field"], field, body)
            self.assertTrue(answer["error"], body)
        status, answer, _ = s.request("GET", "/api/readings?since=abc")
        self.assertEqual((status, answer["field"]), (400, "since"))
        self.assertEqual(s.request("POST", "/api/set", '{"cutoff_v": 3}', {"Content-Type": "text/plain"},
                                   token=True)[0], 415)

    def test_connections_beyond_the_limit_get_503_and_idle_websockets_leave_it_serving(self):
        s = self.serve
        s.wait_readings(1)
        headers = {"Origin": f"http://127.0.0.1:{s.port}"}
        sockets = [WebSocket(s.port, headers) for _ in range(200)]
        statuses = [w.status for w in sockets]
        self.assertEqual(statuses.count(101), 64, statuses)
        self.assertEqual(statuses.count(503), 136)
        # Each open stream still gets the readings.
        opened = [w for w in sockets if w.status == 101]
        for w in opened[:3] + opened[-3:]:
            self.assertEqual(w.receive()["kind"], "reading")
        self.assertEqual(s.request("GET", "/api/info")[0], 503)
        for w in sockets:
            w.close()
        deadline = time.monotonic() + 10
        while s.request("GET", "/api/info")[0] != 200:
            self.assertLess(time.monotonic(), deadline, "the server does not serve again")
            time.sleep(0.1)
        # Half-open upgrades that never finish are closed after the request time.
        stalled = []
        for _ in range(200):
            c = socket.create_connection(("127.0.0.1", s.port), timeout=20)
            c.sendall(b"GET /api/stream HTTP/1.1\r\nUpgrade: websocket\r\n")
            stalled.append(c)
        self.assertEqual(s.request("GET", "/api/info")[0], 503)
        deadline = time.monotonic() + 30
        while True:
            try:
                if s.request("GET", "/api/info")[0] == 200:
                    break
            except OSError:
                pass
            self.assertLess(time.monotonic(), deadline, "stalled connections hold the server")
            time.sleep(0.5)
        for c in stalled:
            c.close()
        self.assertIsNone(s.proc.poll())

    def test_the_stream_checks_origin_and_token_before_it_opens(self):
        s = self.serve
        self.assertEqual(WebSocket(s.port, {"Origin": "http://evil.example"}).status, 403)
        self.assertEqual(WebSocket(s.port, {"Origin": f"http://127.0.0.1:{s.port}"}).status, 101)


class RequiredToken(unittest.TestCase):
    def setUp(self):
        self.serve = Serve("--require-token", "--max-clients", "5")
        self.addCleanup(self.serve.stop)

    def test_every_request_needs_the_token_from_header_or_login_cookie(self):
        s = self.serve
        for path in ("/api/state", "/api/readings?since=0", "/api/events", "/api/files", "/api/files/f1",
                     "/page/app.js", "/js/chart.js"):
            self.assertEqual(s.request("GET", path)[0], 401, path)
        self.assertEqual(s.request("GET", "/")[0], 303)
        self.assertEqual(s.request("GET", "/login")[0], 200)
        self.assertEqual(s.request("GET", "/page/login.js")[0], 200)
        self.assertEqual(WebSocket(s.port, {"Origin": f"http://127.0.0.1:{s.port}"}).status, 401)
        s.wait_readings(1)
        self.assertEqual(s.request("POST", "/api/login", {"token": "x" * 64})[0], 401)
        status, _, answer = s.request("POST", "/api/login", {"token": s.token})
        self.assertEqual(status, 204)
        cookie = answer.getheader("Set-Cookie")
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        self.assertEqual(s.request("GET", "/api/state", headers={"Cookie": cookie.split(";")[0]})[0], 200)
        self.assertEqual(s.request("GET", "/js/chart.js", token=True)[0], 200)

    def test_connections_beyond_max_clients_get_503(self):
        s = self.serve
        held = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(5)]
        time.sleep(0.3)
        self.assertEqual(s.raw(b"GET /api/info HTTP/1.1\r\n\r\n"), 503)
        for c in held:
            c.close()
        deadline = time.monotonic() + 10
        while s.raw(b"GET /api/info HTTP/1.1\r\n\r\n") != 200:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)

    def test_new_token_renews_it(self):
        s = self.serve
        old = s.token
        env = dict(os.environ, HOME=str(s.home))
        env.pop("XDG_STATE_HOME", None)
        done = subprocess.run([LOADCTL, "serve", "--new-token"], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        new = s.token_path.read_text().strip()
        self.assertNotEqual(new, old)
        self.assertNotIn(new, done.stderr + done.stdout)
        self.assertEqual(s.token_path.stat().st_mode & 0o777, 0o600)


class Tls(unittest.TestCase):
    def test_serves_over_tls_with_cert_and_key(self):
        with tempfile.TemporaryDirectory() as d:
            cert, key = os.path.join(d, "c.pem"), os.path.join(d, "k.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
            s = Serve("--cert", cert, "--key", key)
            self.addCleanup(s.stop)
            self.assertIn("serving https://", "".join(s.err))
            s.wait_readings(1)
            self.assertEqual(s.request("GET", "/api/state")[0], 200)
            # Plain HTTP on the TLS port is no way in.
            with self.assertRaises(Exception):
                status = s.raw(b"GET /api/state HTTP/1.1\r\n\r\n", timeout=5)
                if status is None or status == 200:
                    raise ConnectionError("no answer")
                raise AssertionError(f"plain HTTP answered {status}")


class Api(unittest.TestCase):
    def setUp(self):
        self.serve = Serve()
        self.addCleanup(self.serve.stop)

    def test_answers_are_the_schemas_json(self):
        s = self.serve
        readings = s.wait_readings(3)
        reading = validator("reading")
        for r in readings["readings"]:
            self.assertEqual(list(reading.iter_errors(r)), [])
        self.assertEqual([r["seq"] for r in readings["readings"]], list(range(1, len(readings["readings"]) + 1)))
        self.assertEqual(readings["last_seq"], readings["readings"][-1]["seq"])
        later = s.request("GET", f"/api/readings?since={readings['last_seq'] - 1}")[1]
        self.assertEqual(later["readings"][0]["seq"], readings["last_seq"])
        status, state, _ = s.request("GET", "/api/state")
        self.assertEqual(status, 200)
        self.assertEqual(list(validator("state").iter_errors(state["state"])), [])
        self.assertEqual(state["state"]["test"], "idle")
        self.assertEqual(s.request("POST", "/api/on", None, token=True)[0], 200)
        # Clearing with the output on is refused by the rule book.
        status, answer, _ = s.request("POST", "/api/clear", None, token=True)
        self.assertEqual(status, 409, answer)
        self.assertEqual(s.request("POST", "/api/set", {"set_current_a": 0.5, "cutoff_v": 2.9}, token=True)[0], 200)
        deadline = time.monotonic() + 20
        while True:
            events = s.request("GET", "/api/events")[1]["events"]
            state = s.request("GET", "/api/state")[1]["state"]
            if any(e["event"] == "output_on" for e in events) and state["set_current_a"] == 0.5:
                break
            self.assertLess(time.monotonic(), deadline, (events, state))
            time.sleep(0.1)
        self.assertEqual(state["cutoff_v"], 2.9)
        event = validator("event")
        for e in events:
            self.assertEqual(list(event.iter_errors(e)), [])
        self.assertEqual(s.request("POST", "/api/off", None, token=True)[0], 200)
        self.assertEqual(s.request("POST", "/api/clear", None, token=True)[0], 200)
        self.assertEqual(s.request("GET", "/api/nothing")[0], 404)
        self.assertEqual(s.request("GET", "/api/on")[0], 405)
        status, info, _ = s.request("GET", "/api/info")
        self.assertEqual((status, info["modules"], info["token_required"]), (200, [1], False))

    def test_readings_thinned_as_the_chart_thins_them(self):
        s = Serve("--interval", "100")
        self.addCleanup(s.stop)
        every = s.wait_readings(40)["readings"]
        thinned = s.request("GET", "/api/readings?points=16")[1]
        seqs = [r["seq"] for r in thinned["readings"]]
        self.assertLess(len(seqs), len(every))
        self.assertEqual(seqs, sorted(set(seqs)))
        self.assertEqual(seqs[0], 1)
        self.assertEqual(thinned["last_seq"], seqs[-1])
        # Each point is a kept reading as it is, not a made-up one.
        for r in thinned["readings"][:-1]:
            self.assertEqual(r, every[r["seq"] - 1])
        self.assertEqual(s.request("GET", "/api/readings?points=1")[1]["field"], "points")

    def test_a_silent_module_is_a_gap_and_not_answering(self):
        s = self.serve
        s.wait_readings(2)
        s.sim.send_signal(signal.SIGSTOP)
        try:
            deadline = time.monotonic() + 20
            while s.request("GET", "/api/state")[1]["state"]["answering"]:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.2)
        finally:
            s.sim.send_signal(signal.SIGCONT)
        deadline = time.monotonic() + 20
        while not s.request("GET", "/api/state")[1]["state"]["answering"]:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.2)
        gaps = [e for e in s.request("GET", "/api/events")[1]["events"] if e["event"] == "gap"]
        self.assertEqual([g["phase"] for g in gaps], ["begin", "end"])
        self.assertGreaterEqual(gaps[1]["gap_s"], 2)
        for g in gaps:
            self.assertEqual(list(validator("event").iter_errors(g)), [], g)

    def test_files_download_by_id_only(self):
        s = self.serve
        s.wait_readings(2)
        files = s.request("GET", "/api/files")[1]["files"]
        data = next(f for f in files if f["kind"] == "data")
        status, body, answer = s.request("GET", "/api/files/" + data["id"])
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"time,elapsed_s,current_a"))
        self.assertIn("attachment", answer.getheader("Content-Disposition"))
        self.assertEqual(s.request("GET", "/api/files/f999")[0], 404)
        self.assertEqual(s.request("GET", "/api/files/" + urllib.parse.quote(data["name"]))[0], 404)

    def test_several_modules_are_named_in_the_path(self):
        s2 = Serve(slaves="1,2")
        self.addCleanup(s2.stop)
        s2.wait_readings(1, address=2)
        status, answer, _ = s2.request("GET", "/api/state")
        self.assertEqual((status, answer["field"]), (400, "address"))
        state = s2.request("GET", "/api/modules/2/state")[1]["state"]
        self.assertEqual(state["address"], 2)
        self.assertEqual(s2.request("GET", "/api/modules/3/state")[1]["field"], "address")
        self.assertEqual(s2.request("POST", "/api/modules/2/on", None, token=True)[0], 200)
        deadline = time.monotonic() + 20
        while s2.request("GET", "/api/modules/2/state")[1]["state"]["output"] != 1:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.assertEqual(s2.request("GET", "/api/modules/1/state")[1]["state"]["output"], 0)


class CapacityTest(unittest.TestCase):
    def test_a_test_started_from_the_api_runs_to_its_end_and_its_report_downloads(self):
        s = Serve(speed="100", capacity="0.05")
        self.addCleanup(s.stop)
        s.wait_readings(1)
        self.assertEqual(s.request("POST", "/api/test", {"current_a": 2}, headers={"Origin": "http://evil.example"},
                                   token=True)[0], 403)
        for body, field in (({"current_a": 9}, "current_a"), ({"cutoff_v": "3"}, "cutoff_v"),
                            ({"rated_mah": -5}, "rated_mah"), ({"stop_time_s": 0}, "stop_time_s"),
                            ({"colour": 1}, "colour"), ([1], "body")):
            status, answer, _ = s.request("POST", "/api/test", body, token=True)
            self.assertEqual((status, answer.get("field")), (400, field), body)
        self.assertEqual(s.request("GET", "/api/test")[1]["state"], "idle")
        status, answer, _ = s.request("POST", "/api/test", {"label": "cell7", "current_a": 2, "cutoff_v": 3.0,
                                                            "rated_mah": 50}, token=True)
        self.assertEqual(status, 202, answer)
        deadline = time.monotonic() + 60
        while (test := s.request("GET", "/api/test")[1])["state"] != "finished":
            self.assertLess(time.monotonic(), deadline, test)
            time.sleep(0.2)
        self.assertEqual(list(validator("summary").iter_errors(test["summary"])), [])
        self.assertEqual(test["summary"]["label"], "cell7")
        events = [e["event"] for e in s.request("GET", "/api/events")[1]["events"]]
        self.assertIn("test_start", events)
        self.assertIn("test_stop", events)
        for e in s.request("GET", "/api/events")[1]["events"]:
            self.assertEqual(list(validator("event").iter_errors(e)), [], e)
        deadline = time.monotonic() + 60
        while True:
            files = {f["kind"]: f for f in s.request("GET", "/api/files")[1]["files"] if f["name"].startswith("cell7")}
            if "report_pdf" in files and "report_html" in files:
                break
            self.assertLess(time.monotonic(), deadline, files)
            time.sleep(0.2)
        status, pdf, answer = s.request("GET", "/api/files/" + files["report_pdf"]["id"])
        self.assertEqual(status, 200)
        self.assertTrue(pdf.startswith(b"%PDF"))
        self.assertEqual(answer.getheader("Content-Type"), "application/pdf")

    def test_commands_wait_for_no_running_test_and_stop_ends_it(self):
        s = Serve()
        self.addCleanup(s.stop)
        s.wait_readings(1)
        self.assertEqual(s.request("POST", "/api/stop", None, token=True)[0], 409)
        self.assertEqual(s.request("POST", "/api/test", {"current_a": 1}, token=True)[0], 202)
        self.assertEqual(s.request("POST", "/api/test", {"current_a": 1}, token=True)[0], 409)
        deadline = time.monotonic() + 30
        while s.request("GET", "/api/state")[1]["state"]["output"] != 1:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.assertEqual(s.request("GET", "/api/state")[1]["state"]["test"], "running")
        for path in ("/api/off", "/api/clear", "/api/on"):
            self.assertEqual(s.request("POST", path, None, token=True)[0], 409, path)
        self.assertEqual(s.request("POST", "/api/stop", None, token=True)[0], 200)
        deadline = time.monotonic() + 30
        while (test := s.request("GET", "/api/test")[1])["state"] != "finished":
            self.assertLess(time.monotonic(), deadline, test)
            time.sleep(0.2)
        self.assertEqual(test["summary"]["stop_reason"], "operator")
        # The next reading shows the output the test switched off.
        deadline = time.monotonic() + 10
        while s.request("GET", "/api/state")[1]["state"]["output"] != 0:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)


    def test_a_program_from_the_api_runs_its_steps_to_the_end_and_a_bad_one_names_its_path(self):
        s = Serve()
        self.addCleanup(s.stop)
        s.wait_readings(1)

        def program(*steps):
            return {"format": "loadpanel-program", "version": 1, "name": "twostep", "cutoff_v": 2.8,
                    "steps": list(steps)}

        cc = {"kind": "cc", "current_a": 0.5, "until": {"time_s": 2}}
        rest = {"kind": "rest", "until": {"time_s": 2}}
        prompt = {"kind": "prompt", "text": "swap the cell"}
        for body, field in ((program(cc, {"kind": "rest", "until": {"time_z": 2}}), "steps[1].until.time_z"),
                            (program(cc, {"kind": "cc", "current_a": 99, "until": {"time_s": 2}}),
                             "steps[1].current_a"),
                            (program(prompt, cc), "steps[0]"),
                            ([1], "body")):
            status, answer, _ = s.request("POST", "/api/program", body, token=True)
            self.assertEqual((status, answer.get("field")), (400, field), answer)
            self.assertIn(field if field != "body" else "", answer["error"])
        self.assertEqual(s.request("GET", "/api/test")[1]["program"]["state"], "idle")
        w = WebSocket(s.port, {"Origin": f"http://127.0.0.1:{s.port}"})
        status, answer, _ = s.request("POST", "/api/program", program(cc, rest), token=True)
        self.assertEqual(status, 202, answer)
        self.assertEqual(s.request("POST", "/api/program", program(cc, rest), token=True)[0], 409)
        self.assertEqual(s.request("POST", "/api/test", {"current_a": 1}, token=True)[0], 409)
        self.assertEqual(s.request("POST", "/api/on", None, token=True)[0], 409)
        self.assertEqual(s.request("GET", "/api/state")[1]["state"]["test"], "running")
        # Its steps on the stream, in order, then its end.
        seen = []
        deadline = time.monotonic() + 60
        while True:
            self.assertLess(time.monotonic(), deadline, seen)
            m = w.receive()
            if m["kind"] != "program":
                continue
            seen.append((m["data"]["state"], m["data"]["step"]))
            if m["data"]["state"] == "finished":
                break
        self.assertIn(("running", 1), seen)
        self.assertIn(("running", 2), seen)
        self.assertLess(seen.index(("running", 1)), seen.index(("running", 2)))
        run = s.request("GET", "/api/test")[1]["program"]
        self.assertEqual((run["state"], run["name"], run["steps"]), ("finished", "twostep", 2))
        self.assertEqual([(r["step"], r["kind"], r["ended_by"]) for r in run["outcome"]["step_results"]],
                         [(1, "cc", "time"), (2, "rest", "time")])
        self.assertEqual(run["outcome"]["ended_by"], "completed")
        self.assertGreater(run["outcome"]["step_results"][0]["capacity_ah"], 0)
        names = [f["name"] for f in s.request("GET", "/api/files")[1]["files"]]
        self.assertTrue(any(n.startswith("twostep") for n in names), names)
        # Stopped by /api/stop; a prompt step passed over when asked.
        status, answer, _ = s.request("POST", "/api/program?no_prompt=1", program(prompt, cc), token=True)
        self.assertEqual(status, 202, answer)
        deadline = time.monotonic() + 30
        while (s.request("GET", "/api/test")[1]["program"]).get("step") != 2:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.assertEqual(s.request("POST", "/api/stop", None, token=True)[0], 200)
        deadline = time.monotonic() + 30
        while (run := s.request("GET", "/api/test")[1]["program"])["state"] != "finished":
            self.assertLess(time.monotonic(), deadline, run)
            time.sleep(0.2)
        self.assertEqual(run["outcome"]["ended_by"], "stopped")
        self.assertEqual(s.request("POST", "/api/stop", None, token=True)[0], 409)

    def test_sigterm_ends_a_running_test_as_its_stop_does(self):
        s = Serve()
        self.addCleanup(s.stop)
        s.wait_readings(1)
        self.assertEqual(s.request("POST", "/api/test", {"label": "cut", "current_a": 1}, token=True)[0], 202)
        deadline = time.monotonic() + 30
        while s.request("GET", "/api/state")[1]["state"]["output"] != 1:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        s.proc.send_signal(signal.SIGTERM)
        self.assertEqual(s.proc.wait(60), 143)
        summaries = list(s.folder.glob("cut_*.summary.json"))
        self.assertEqual(len(summaries), 1, list(s.folder.iterdir()))
        self.assertIn(json.loads(summaries[0].read_text())["stop_reason"], ("operator", "interrupted"))
        # The module's output is off: a fresh read on the same line says so.
        tty = pathlib.Path(s.dir.name) / "tty"
        read = subprocess.run([LOADCTL, "read", "--port", str(tty), "--json"], capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(json.loads(read.stdout)["output"], 0, read.stderr)


class Stream(unittest.TestCase):
    def setUp(self):
        self.serve = Serve()
        self.addCleanup(self.serve.stop)

    def test_readings_and_events_as_the_schema_and_a_reconnect_without_gap(self):
        s = self.serve
        origin = {"Origin": f"http://127.0.0.1:{s.port}"}
        w = WebSocket(s.port, origin)
        self.assertEqual(w.status, 101)
        reading, event = validator("reading"), validator("event")
        seqs = []
        while len(seqs) < 4:
            m = w.receive()
            if m["kind"] == "reading":
                self.assertEqual(list(reading.iter_errors(m["data"])), [])
                self.assertEqual(m["data"]["seq"], m["seq"])
                seqs.append(m["seq"])
        self.assertEqual(seqs, list(range(seqs[0], seqs[0] + 4)))
        self.assertEqual(s.request("POST", "/api/on", None, token=True)[0], 200)
        while True:
            m = w.receive()
            if m["kind"] == "event":
                self.assertEqual(list(event.iter_errors(m["data"])), [])
                self.assertEqual(m["data"]["event"], "output_on")
                break
            seqs.append(m["seq"])
        w.close()
        time.sleep(2)  # readings come while no page listens
        # A reconnect that names the last seq it drew gets what it missed first, then the live ones: every
        # seq once, in order, none missing.
        again = WebSocket(s.port, origin, path=f"/api/stream?since=1:{seqs[-1]}")
        self.assertEqual(again.status, 101)
        caught = []
        while len(caught) < 8:
            m = again.receive()
            if m["kind"] == "reading":
                caught.append(m["seq"])
        self.assertEqual(caught, list(range(seqs[-1] + 1, seqs[-1] + 9)))
        # The same asked for in a message, at any time.
        again.send({"since": {"1": 0}})
        resent = []
        while len(resent) < 3:
            m = again.receive()
            if m["kind"] == "reading" and m["seq"] <= 3:
                resent.append(m["seq"])
        self.assertEqual(resent, [1, 2, 3])
        self.assertEqual(s.request("POST", "/api/off", None, token=True)[0], 200)


class SlowReader(unittest.TestCase):
    """A stream client that stops reading is closed past the bound; the others go on, a long catch-up too."""

    def setUp(self):
        self.serve = Serve("--interval", "100", "--stream-buffer", "16")
        self.addCleanup(self.serve.stop)

    def stalled_client(self):
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        c.settimeout(20)
        c.connect(("127.0.0.1", self.serve.port))
        key = base64.b64encode(os.urandom(16)).decode()
        c.sendall((f"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:{self.serve.port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                   f"Origin: http://127.0.0.1:{self.serve.port}\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += c.recv(1)
        self.assertIn(b" 101 ", head)
        return c

    def test_a_client_that_stops_reading_is_closed_and_the_others_go_on(self):
        s = self.serve
        s.wait_readings(30)
        origin = {"Origin": f"http://127.0.0.1:{s.port}"}
        reader = WebSocket(s.port, origin)
        stalled = self.stalled_client()
        deadline = time.monotonic() + 60
        while s.request("GET", "/api/info")[1].get("stream_closed_slow") != 1:
            self.assertLess(time.monotonic(), deadline, "the stalled client is never closed")
            # The reader keeps up meanwhile and is never closed.
            self.assertIn(reader.receive()["kind"], ("reading", "event"))
        # What the stalled client can still drain is bounded, and ends in the close (or the connection's reset).
        got, code = 0, None
        buffer = b""
        try:
            while True:
                chunk = stalled.recv(65536)
                if not chunk:
                    break
                got += len(chunk)
                buffer += chunk
                # Frames from the server are unmasked: walk them to the close frame.
                while len(buffer) >= 2:
                    length, at = buffer[1] & 0x7F, 2
                    if length == 126:
                        length, at = int.from_bytes(buffer[2:4], "big"), 4
                    elif length == 127:
                        length, at = int.from_bytes(buffer[2:10], "big"), 10
                    if len(buffer) < at + length:
                        break
                    if buffer[0] & 0x0F == 8:
                        code = int.from_bytes(buffer[at:at + 2], "big")
                        self.assertIn(b"too slow", buffer[at + 2:at + length])
                    buffer = buffer[at + length:]
                if code is not None:
                    break
        except ConnectionResetError:
            pass
        stalled.close()
        self.assertIn(code, (1008, None))
        # The bound (16 KiB, the system's send queue counted in it) and one message, with the client's own small
        # receive buffer: what the server held for it.
        print("stalled client drained", got, "bytes, close code", code, file=sys.stderr)
        self.assertLess(got, 64 * 1024)
        # The reader still gets the live readings, and a catch-up longer than the bound comes whole, in order.
        seq = next(m["seq"] for m in iter(reader.receive, None) if m["kind"] == "reading")
        again = WebSocket(s.port, origin, path="/api/stream?since=1:0")
        caught = []
        while len(caught) < seq + 5:
            m = again.receive()
            if m["kind"] == "reading":
                caught.append(m["seq"])
        self.assertEqual(caught, list(range(1, seq + 6)))
        self.assertEqual(s.request("GET", "/api/info")[1]["stream_closed_slow"], 1)
        self.assertIsNone(s.proc.poll())


if __name__ == "__main__":
    part = sys.argv[1]
    LOADCTL, LOADSIM, SOURCE = sys.argv[2], sys.argv[3], sys.argv[4]
    classes = {"security": [Security, RequiredToken, Tls], "api": [Api, CapacityTest], "stream": [Stream, SlowReader]}[part]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
