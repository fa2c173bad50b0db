#!/usr/bin/python3
"""The web page's first load on loopback: headless Chromium's navigation timing, median of several rounds.

    bench/page_load.py BUILD_DIR [ROUNDS]
Starts loadsim and `loadctl serve` from BUILD_DIR (HOME and folders of its own), then for each round a fresh
Chromium profile (nothing cached) loads the page; the figures are PerformanceNavigationTiming's, from the
navigation's start: the page parsed (DOMContentLoaded, the chart library and the page's script run) and
loaded (the load event), and the first reading drawn in the readings frame.
"""
import os
import shutil
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(here, '..', 'tests', 'webpage'))
import page_fixture as pf  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
home = tempfile.mkdtemp(prefix='page-load-home-')
for var, sub in (('HOME', ''), ('XDG_STATE_HOME', '.local/state'), ('XDG_CONFIG_HOME', '.config'),
                 ('XDG_DATA_HOME', '.local/share'), ('XDG_CACHE_HOME', '.cache')):
    os.environ[var] = os.path.join(home, sub)
    os.makedirs(os.environ[var], exist_ok=True)

bench = pf.Bench(os.path.join(build, 'cli', 'loadctl'), os.path.join(build, 'sim', 'loadsim'))
FIRST_READING = """
const n = performance.getEntriesByType('navigation')[0];
return {dcl: n.domContentLoadedEventEnd, load: n.loadEventEnd, bytes: n.transferSize};"""
figures = {'dcl': [], 'load': [], 'reading': []}
try:
    for _ in range(rounds):
        driver = pf.browser()
        try:
            # A marker the page cannot set itself: the first moment the voltage box holds a reading.
            driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': """
              new MutationObserver((m, o) => { if (document.getElementById('AI_SHOW_1')?.textContent) {
                window.__firstReading = performance.now(); o.disconnect(); } })
              .observe(document, {subtree: true, childList: true, characterData: true});"""})
            driver.get(bench.url + '/')
            pf.wait_for(lambda: driver.execute_script('return window.__firstReading'), 30, 'the first reading')
            t = pf.wait_for(lambda: (lambda v: v if v['load'] > 0 else None)(driver.execute_script(FIRST_READING)),
                            30, 'the load event')
            figures['dcl'].append(t['dcl'])
            figures['load'].append(t['load'])
            figures['reading'].append(driver.execute_script('return window.__firstReading'))
        finally:
            pf.close(driver)
finally:
    bench.stop()
    shutil.rmtree(home, ignore_errors=True)

for key, caption in (('dcl', 'DOMContentLoaded'), ('load', 'load event'), ('reading', 'first reading shown')):
    v = figures[key]
    print(f'{caption:22s} median {statistics.median(v):7.1f} ms   min {min(v):7.1f}   max {max(v):7.1f}   ({len(v)} rounds)')
