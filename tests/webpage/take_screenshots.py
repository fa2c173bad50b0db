#!/usr/bin/python3
"""The guide's pictures of the web page: a desktop's width and a phone's, in Chinese and in English.

    tests/webpage/take_screenshots.py BUILD_DIR DOCS_DIR
Runs a loadsim cell at 20 times its speed under loadctl serve in a HOME of its own, switches nothing by hand:
it logs in on the page, starts a capacity test from it, lets the cell discharge for a while and saves docs/web_page*.png.
"""
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_fixture as pf  # noqa: E402
import page_test as pt  # noqa: E402

build, docs = sys.argv[1:3]
home = tempfile.mkdtemp(prefix='page-shots-home-')
for var, sub in (('HOME', ''), ('XDG_STATE_HOME', '.local/state'), ('XDG_CONFIG_HOME', '.config'),
                 ('XDG_DATA_HOME', '.local/share'), ('XDG_CACHE_HOME', '.cache')):
    os.environ[var] = os.path.join(home, sub)
    os.makedirs(os.environ[var], exist_ok=True)

bench = pf.Bench(os.path.join(build, 'cli', 'loadctl'), os.path.join(build, 'sim', 'loadsim'), speed=20,
                 capacity_ah=1.0)
try:
    driver = pf.browser(1280, 900, 'zh-CN')
    try:
        pt.open_page(bench, driver)
        pt.log_in(bench, driver)
        label = driver.find_element('id', 'TestLabel')
        label.send_keys('cell7')
        driver.find_element('id', 'TestRated').send_keys('1000')
        pt.click(driver, 'TestStart')
        pf.wait_for(lambda: pt.text(driver, 'testProgress').startswith('测试中 '), 60, 'the test\'s progress')
        pf.wait_for(lambda: len(pt.seqs(driver)) > 80, 120, 'eighty readings')
        shots = [('web_page.png', 1280, 'zh'), ('web_page_phone.png', 360, 'zh'), ('web_page_en.png', 1280, 'en'),
                 ('web_page_phone_en.png', 360, 'en')]
        for name, width, lang in shots:
            driver.execute_script(f"localStorage.setItem('loadpanel.lang', '{lang}');")
            driver.set_window_size(width, 900)
            driver.refresh()
            pf.wait_for(lambda: len(pt.seqs(driver)) > 80, 60, 'the chart again')
            pf.wait_for(lambda: driver.find_elements('css selector', '#events li'), 30, 'the events')
            pf.wait_for(lambda: driver.find_element('id', 'testProgress').text.strip(), 30, 'the progress')
            height = driver.execute_script('return document.documentElement.scrollHeight')
            # The whole page in one picture: a viewport as tall as the page, at the width asked for.
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': width < 600})
            pf.wait_for(lambda: driver.execute_script('return document.documentElement.scrollHeight') <= height + 2,
                        10, 'the layout to settle')
            driver.save_screenshot(os.path.join(docs, name))
            driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            print('wrote', name)
    finally:
        pf.close(driver)
finally:
    bench.stop()
    shutil.rmtree(home, ignore_errors=True)
