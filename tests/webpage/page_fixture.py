"""A loadsim on a pty, the real loadctl serve on loopback and headless Chromium, for the page's tests.

Everything is started here and stopped by its PID; the folders are the test's own (isolated_run.sh gives the
HOME). Waits are on conditions, never on a fixed sleep.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
CHROMIUM = '/usr/bin/chromium'
DRIVER = '/usr/bin/chromedriver'


def skip_without_chromium():
    try:
        import selenium  # noqa: F401
    except ImportError:
        print('SKIP: python3-selenium is not installed')
        sys.exit(SKIP)
    for path in (CHROMIUM, DRIVER):
        if not os.access(path, os.X_OK):
            print(f'SKIP: {path} is not installed')
            sys.exit(SKIP)


def wait_for(condition, timeout=60, what='a condition', every=0.05):
    """condition's first true value, or a failure naming what was awaited."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception as e:  # the page may be between two states
            last = e
            value = None
        if value:
            return value
        time.sleep(every)
    raise AssertionError(f'timed out after {timeout} s waiting for {what}' + (f' (last error: {last})' if last else ''))


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Bench:
    """loadsim and loadctl serve; stop() ends both by PID."""

    def __init__(self, loadctl, loadsim, speed=10, capacity_ah=2.6, extra=(), slaves='1'):
        self.work = tempfile.mkdtemp(prefix='webpage-')
        self.folder = os.path.join(self.work, 'logs')
        os.makedirs(self.folder)
        self.link = os.path.join(self.work, 'tty')
        self.procs = []
        try:
            self._start(loadctl, loadsim, speed, capacity_ah, extra, slaves)
        except BaseException:
            self.stop()  # what did start is stopped, whatever failed
            raise

    def _start(self, loadctl, loadsim, speed, capacity_ah, extra, slaves):
        self.sim = self._spawn([loadsim, '--link', self.link, '--slave', slaves, '--speed', str(speed),
                                '--capacity', str(capacity_ah)], 'loadsim.log')
        wait_for(lambda: os.path.exists(self.link) or self.sim.poll() is not None, 30, 'loadsim\'s terminal')
        assert self.sim.poll() is None, self._log('loadsim.log')
        self.url = None
        for _ in range(5):  # a free port may be taken by someone else before serve binds it
            port = free_port()
            self.serve = self._spawn([loadctl, 'serve', '--port', self.link, '--http', f'127.0.0.1:{port}',
                                      '--folder', self.folder, *extra], 'serve.log')
            line = wait_for(lambda: self._served() or self.serve.poll() is not None, 60, 'loadctl serve to listen')
            if isinstance(line, str):
                self.url = line
                break
            self.procs.remove(self.serve)
        assert self.url, 'loadctl serve did not start: ' + self._log('serve.log')
        first = slaves.split(',')[0]
        wait_for(lambda: self.get(f'/api/modules/{first}/state')[0] == 200, 60, 'the module\'s first reading')

    def _spawn(self, argv, log):
        out = open(os.path.join(self.work, log), 'wb')
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def _log(self, name):
        with open(os.path.join(self.work, name), errors='replace') as f:
            return f.read()

    def _served(self):
        m = re.search(r'serving (http://127\.0\.0\.1:\d+)/', self._log('serve.log'))
        return m.group(1) if m else None

    def token(self):
        path = os.path.join(os.environ.get('XDG_STATE_HOME', os.path.expanduser('~/.local/state')), 'loadpanel', 'token')
        with open(path) as f:
            return f.read().strip()

    def get(self, path):
        # With the token, so that a server that asks it of every request answers too.
        request = urllib.request.Request(self.url + path, headers={'Authorization': 'Bearer ' + self.token()})
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, json.loads(r.read() or b'null')
        except urllib.error.HTTPError as e:
            return e.code, None

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def browser(width=1280, height=900, lang='zh-CN', downloads=None):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix='chromium-')
    for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
              f'--user-data-dir={profile}', f'--lang={lang}', f'--window-size={width},{height}'):
        options.add_argument(a)
    prefs = {'intl.accept_languages': lang}
    if downloads:
        prefs.update({'download.default_directory': downloads, 'download.prompt_for_download': False})
    options.add_experimental_option('prefs', prefs)
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(60)
    if downloads:
        driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    driver.profile_folder = profile
    return driver


def close(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.profile_folder, ignore_errors=True)


# What the page draws: the seq of every point of the time chart, read through the chart library's own API.
CHART_SEQS = "const c = Chart.getChart('timeChart'); return c ? c.data.datasets[0].data.map(p => p.seq) : null;"
