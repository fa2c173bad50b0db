#!/usr/bin/python3
"""The web page in a real headless Chromium against loadctl serve and loadsim.

    page_test.py LOADCTL LOADSIM CASE
CASE is one of the functions named test_… below; each runs on a bench of its own. Exit 77 (skipped) only
where Chromium, its driver or Selenium is missing.
"""
import json
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_fixture as pf  # noqa: E402

VALUE_SHAPES = {  # the window's fixed-point texts, unit joined without a space
    'AI_SHOW_0': r'\d+\.\d{3}A', 'AI_SHOW_1': r'\d+\.\d{2}V', 'AI_SHOW_2': r'\d+\.\d{3}W',
    'AI_SHOW_3': r'\d+\.\d{3}AH', 'AI_SHOW_4': r'\d+\.\d{3}WH', 'AI_SHOW_5': r'\d+MR', 'AI_SHOW_7': r'\d+℃',
}


def text(driver, element_id):
    return driver.find_element('id', element_id).text


def click(driver, element_id):
    driver.find_element('id', element_id).click()


def seqs(driver):
    return driver.execute_script(pf.CHART_SEQS) or []


def open_page(bench, driver):
    driver.get(bench.url + '/')
    pf.wait_for(lambda: len(seqs(driver)) > 0, 60, 'the chart\'s first points')


def log_in(bench, driver):
    """The first command meets the token check; the page's own login form takes the token."""
    login = driver.find_element('id', 'login')
    if not login.is_displayed():
        click(driver, 'Command4')  # a clear with the output off: harmless, and it needs the token
        pf.wait_for(login.is_displayed, 30, 'the login form after a command without the token')
    driver.find_element('id', 'token').send_keys(bench.token())
    click(driver, 'loginButton')
    pf.wait_for(lambda: not login.is_displayed(), 30, 'the login to be taken')


def contiguous(values):
    return values == list(range(values[0], values[0] + len(values))) if values else False


def test_readings_appear_and_update(bench, driver):
    open_page(bench, driver)
    for element_id, shape in VALUE_SHAPES.items():
        pf.wait_for(lambda: re.fullmatch(shape, text(driver, element_id)), 30, f'{element_id} in the window\'s form')
    assert text(driver, 'Command5') == 'OFF'
    # The window's address change (模块地址更改) is never offered here.
    assert not driver.find_elements('css selector', '#Frame2, #Combo_Addr_0, #Command_OK1')
    assert '修 改' not in driver.find_element('tag name', 'body').text
    assert pf.wait_for(lambda: text(driver, 'Message_Show'), 10, 'the reply verdict') == '通讯数据正常！'
    # The captions are the window's, and the switch turns them English.
    assert driver.find_element('css selector', '[data-t="放电电流:"]').text == '放电电流:'
    click(driver, 'language')
    pf.wait_for(lambda: driver.find_element('css selector', '[data-t="放电电流:"]').text == 'Current:', 10, 'English')
    click(driver, 'language')
    log_in(bench, driver)
    click(driver, 'Command5')
    pf.wait_for(lambda: text(driver, 'Command5') == 'ON', 30, 'the output on')
    # With the output on the cell discharges: current flows and the capacity counter moves on the page.
    pf.wait_for(lambda: float(text(driver, 'AI_SHOW_0')[:-1]) > 0.1, 30, 'a current on the page')
    first = text(driver, 'AI_SHOW_3')
    pf.wait_for(lambda: text(driver, 'AI_SHOW_3') != first, 60, 'the capacity to move')
    # The rule book's answers, said on the page: no clear with the output on, no current beyond the module's.
    answer = driver.find_element('id', 'commandAnswer')
    click(driver, 'Command4')
    pf.wait_for(lambda: 'bad' in answer.get_attribute('class') and answer.text not in ('', '…'), 30, 'the clear refused')
    refused = answer.text
    box = driver.find_element('id', 'Text3')
    box.clear()
    box.send_keys('9')
    click(driver, 'Command2')
    pf.wait_for(lambda: answer.text != refused and 'set_current_a' in answer.text, 30, 'the set refused by name')
    box.clear()
    box.send_keys('1.5')
    click(driver, 'Command2')
    pf.wait_for(lambda: 'bad' not in answer.get_attribute('class') and answer.text == '通讯数据正常！', 30, 'the set done')
    pf.wait_for(lambda: bench.get('/api/state')[1]['state']['set_current_a'] == 1.5, 30, 'the module at 1.5 A')
    pf.wait_for(lambda: box.get_attribute('value') == '1.500', 30, 'the box as the module has it')
    click(driver, 'Command5')
    pf.wait_for(lambda: text(driver, 'Command5') == 'OFF', 30, 'the output off')
    pf.wait_for(lambda: any(e.get_attribute('data-event') == 'output_off'
                            for e in driver.find_elements('css selector', '#events li')), 30, 'the output_off event')


def test_chart_grows_without_a_gap(bench, driver):
    open_page(bench, driver)
    first = seqs(driver)
    pf.wait_for(lambda: len(seqs(driver)) >= len(first) + 5, 60, 'five more points')
    drawn = seqs(driver)
    assert contiguous(drawn) and drawn[0] == 1, drawn
    status, state = bench.get('/api/state')
    assert status == 200 and state['state']['seq'] >= drawn[-1]


def test_a_long_run_is_drawn_from_thinned_readings(bench, driver):
    # ?points=20 makes a short run long for the page: the kept readings come thinned, and the page asks again
    # whenever it holds twice as many, so what it draws stays bounded while the run goes on.
    pf.wait_for(lambda: bench.get('/api/state')[1]['state']['seq'] >= 60, 120, 'sixty kept readings')
    driver.get(bench.url + '/?points=20')
    pf.wait_for(lambda: len(seqs(driver)) > 0, 60, 'the chart\'s first points')
    first = seqs(driver)
    assert len(first) < 40 and first[0] == 1, first
    newest = bench.get('/api/state')[1]['state']['seq']
    pf.wait_for(lambda: seqs(driver)[-1] >= newest + 45, 120, 'forty-five more readings')
    drawn = seqs(driver)
    assert len(drawn) <= 41 and drawn[0] == 1 and drawn == sorted(set(drawn)), drawn


def test_a_silent_module_is_shown_and_its_return(bench, driver):
    import signal
    open_page(bench, driver)
    pf.wait_for(lambda: text(driver, 'Message_Show') == '通讯数据正常！', 30, 'the module answering')
    bench.sim.send_signal(signal.SIGSTOP)  # the module stops answering; the line stays open
    try:
        pf.wait_for(lambda: text(driver, 'Message_Show') == '通讯数据错误！', 60, 'the reply error on the page')
        pf.wait_for(lambda: any(e.get_attribute('data-event') == 'gap'
                                for e in driver.find_elements('css selector', '#events li')), 30, 'the gap event')
    finally:
        bench.sim.send_signal(signal.SIGCONT)
    pf.wait_for(lambda: text(driver, 'Message_Show') == '通讯数据正常！', 60, 'the module answering again')
    pf.wait_for(lambda: any('通讯恢复' in e.text for e in driver.find_elements('css selector', '#events li')), 30,
                'the gap\'s end among the events')
    assert contiguous(seqs(driver)), seqs(driver)


def test_a_reload_loses_no_point(bench, driver):
    open_page(bench, driver)
    pf.wait_for(lambda: len(seqs(driver)) >= 6, 60, 'six points')
    before = seqs(driver)
    driver.refresh()
    pf.wait_for(lambda: (seqs(driver) or [0])[-1] > before[-1] + 2, 60, 'points after the reload')
    after = seqs(driver)
    assert set(before) <= set(after), sorted(set(before) - set(after))
    assert contiguous(after) and after[0] == 1, after


def test_a_reconnect_asks_for_what_it_missed(bench, driver):
    open_page(bench, driver)
    pf.wait_for(lambda: len(seqs(driver)) >= 3, 60, 'three points')
    # Close the page's socket and hold it closed until the server has readings the page did not get.
    driver.execute_script("window.__held = WebSocket; window.WebSocket = function () { throw new Error('held'); };"
                          "page.socket.close();")
    pf.wait_for(lambda: text(driver, 'linkState') != '已连接', 30, 'the page to see its link down')
    status, state = bench.get('/api/state')
    missed_from = state['state']['seq']
    pf.wait_for(lambda: bench.get('/api/state')[1]['state']['seq'] >= missed_from + 4, 60, 'readings while away')
    driver.execute_script('window.WebSocket = window.__held;')
    pf.wait_for(lambda: (seqs(driver) or [0])[-1] >= missed_from + 5, 60, 'the page to catch up')
    assert contiguous(seqs(driver)), seqs(driver)
    assert text(driver, 'linkState') == '已连接'


def test_second_browser_sees_the_same_state(bench, driver):
    other = pf.browser(360, 740, 'en-US')
    try:
        open_page(bench, driver)
        open_page(bench, other)
        log_in(bench, driver)
        click(driver, 'Command5')
        pf.wait_for(lambda: text(other, 'Command5') == 'ON', 30, 'the second page to see the output on')
        assert other.find_element('css selector', '[data-t="放电电流:"]').text == 'Current:'
        for element_id in ('Command5',):
            assert text(driver, element_id) == text(other, element_id)
        # The same readings: both pages draw the same latest points once they have caught up.
        pf.wait_for(lambda: seqs(driver)[-1] == seqs(other)[-1] and
                    text(driver, 'AI_SHOW_3') == text(other, 'AI_SHOW_3'), 30, 'both pages at the same reading')
        click(driver, 'Command5')
        pf.wait_for(lambda: text(other, 'Command5') == 'OFF', 30, 'the second page to see the output off')
        # At a phone's width nothing sticks out sideways.
        assert other.execute_script('return document.documentElement.scrollWidth <= window.innerWidth'), \
            other.execute_script('return [document.documentElement.scrollWidth, window.innerWidth]')
    finally:
        pf.close(other)


def test_capacity_test_runs_to_its_end_and_its_report_downloads(bench, driver):
    downloads = driver.downloads
    open_page(bench, driver)
    log_in(bench, driver)
    label = driver.find_element('id', 'TestLabel')
    label.clear()
    label.send_keys('webcell')
    for element_id, value in (('TestCurrent', '1'), ('TestCutoff', '3'), ('TestRated', '50')):
        box = driver.find_element('id', element_id)
        box.clear()
        box.send_keys(value)
    click(driver, 'TestStart')
    pf.wait_for(lambda: text(driver, 'testProgress').startswith('测试中 '), 60, 'the test\'s progress')
    assert not driver.find_element('id', 'TestStart').is_enabled()
    # A page opened while the test runs shows the test's own settings.
    driver.refresh()
    pf.wait_for(lambda: driver.find_element('id', 'TestLabel').get_attribute('value') == 'webcell', 60,
                'the running test\'s label after a reload')
    assert driver.find_element('id', 'TestRated').get_attribute('value') == '50'
    summary = driver.find_element('id', 'summary')
    pf.wait_for(summary.is_displayed, 240, 'the summary at the end of the test')
    table = text(driver, 'summaryTable')
    assert 'webcell' in table and '停止原因' in table, table
    report = driver.find_element('id', 'summaryReport')
    pf.wait_for(report.is_displayed, 60, 'the report among the files')
    name = report.get_attribute('download')
    report.click()
    path = os.path.join(downloads, name)
    pf.wait_for(lambda: os.path.exists(path) and not os.path.exists(path + '.crdownload'), 60, 'the report download')
    with open(path, 'rb') as f:
        head = f.read(5)
    assert head == b'%PDF-' or head.lower().startswith(b'<!doc') or head.startswith(b'<html'), head
    status, test = bench.get('/api/test')
    assert status == 200 and test['state'] == 'finished' and test['summary']['label'] == 'webcell'


def test_a_required_token_is_asked_before_the_readings(bench, driver):
    # The server sends a browser without the token to its login page, which comes back to the page.
    driver.get(bench.url + '/')
    pf.wait_for(lambda: driver.current_url.endswith('/login'), 60, 'the login page')
    token = driver.find_element('id', 'token')
    token.send_keys('0' * 64)
    driver.find_element('css selector', 'button[type=submit]').click()
    pf.wait_for(lambda: text(driver, 'problem'), 30, 'a wrong token refused')
    token.clear()
    token.send_keys(bench.token())
    driver.find_element('css selector', 'button[type=submit]').click()
    pf.wait_for(lambda: driver.current_url == bench.url + '/', 30, 'the page after the login')
    pf.wait_for(lambda: len(seqs(driver)) > 2, 60, 'the chart after the login')
    assert re.fullmatch(VALUE_SHAPES['AI_SHOW_1'], text(driver, 'AI_SHOW_1'))
    # The cookie serves the commands too: no second login.
    click(driver, 'Command5')
    pf.wait_for(lambda: text(driver, 'Command5') == 'ON', 30, 'the output on')
    assert not driver.find_element('id', 'login').is_displayed()


def test_several_modules_each_on_its_page(bench, driver):
    driver.get(bench.url + '/?module=2')
    pf.wait_for(lambda: len(seqs(driver)) > 2, 60, 'module 2\'s chart')
    choice = driver.find_element('id', 'module')
    assert choice.is_displayed() and choice.get_attribute('value') == '2'
    log_in(bench, driver)
    click(driver, 'Command5')
    pf.wait_for(lambda: bench.get('/api/modules/2/state')[1]['state']['output'] == 1, 30, 'module 2 on')
    pf.wait_for(lambda: text(driver, 'Command5') == 'ON', 30, 'the page showing module 2 on')
    assert bench.get('/api/modules/1/state')[1]['state']['output'] == 0
    # The other module's page shows its own state, and the list brings it.
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element('id', 'module')).select_by_value('1')
    pf.wait_for(lambda: driver.current_url.endswith('?module=1'), 30, 'module 1\'s page')
    pf.wait_for(lambda: len(seqs(driver)) > 2, 60, 'module 1\'s chart')
    # Module 2 is still on; module 1's page shows module 1's output for as long as it is watched.
    for _ in range(3):
        seen = seqs(driver)[-1]
        pf.wait_for(lambda: seqs(driver)[-1] > seen, 30, 'another reading of module 1')
        assert text(driver, 'Command5') == 'OFF'
    assert bench.get('/api/modules/2/state')[1]['state']['output'] == 1


def test_a_capacity_test_stopped_from_the_page(bench, driver):
    open_page(bench, driver)
    log_in(bench, driver)
    click(driver, 'TestStart')
    pf.wait_for(lambda: text(driver, 'testProgress').startswith('测试中 '), 60, 'the test\'s progress')
    # Commands are the test's while it runs: the server refuses them and the page says so.
    click(driver, 'Command5')
    answer = driver.find_element('id', 'commandAnswer')
    pf.wait_for(lambda: 'bad' in answer.get_attribute('class') and answer.text not in ('', '…'), 30, 'ON refused')
    click(driver, 'TestStop')
    pf.wait_for(driver.find_element('id', 'summary').is_displayed, 120, 'the summary after the stop')
    assert '手动停止' in text(driver, 'summaryTable')
    pf.wait_for(lambda: text(driver, 'Command5') == 'OFF', 30, 'the output off after the stop')
    status, test = bench.get('/api/test')
    assert test['state'] == 'finished' and test['summary']['stop_reason'] == 'operator'


def test_a_program_file_runs_from_the_page(bench, driver):
    open_page(bench, driver)
    log_in(bench, driver)
    folder = tempfile.mkdtemp(prefix='programs-')

    def program_file(name, steps):
        path = os.path.join(folder, name)
        with open(path, 'w', encoding='utf-8') as f:
            json.dump({'format': 'loadpanel-program', 'version': 1, 'name': 'twostep', 'cutoff_v': 2.8,
                       'steps': steps}, f)
        return path

    answer = driver.find_element('id', 'programAnswer')
    click(driver, 'ProgramStart')
    pf.wait_for(lambda: 'bad' in answer.get_attribute('class') and answer.text not in ('', '…'), 30, 'no file')
    # A bad program: the server's answer names the path at fault, and nothing starts.
    driver.find_element('id', 'ProgramFile').send_keys(
        program_file('bad.json', [{'kind': 'cc', 'current_a': 0.5, 'until': {'time_z': 2}}]))
    click(driver, 'ProgramStart')
    pf.wait_for(lambda: 'steps[0].until.time_z' in answer.text, 30, 'the bad program refused with its path')
    driver.find_element('id', 'ProgramFile').send_keys(program_file('two.json', [
        {'kind': 'cc', 'current_a': 0.5, 'until': {'time_s': 3}}, {'kind': 'rest', 'until': {'time_s': 3}}]))
    click(driver, 'ProgramStart')
    progress = driver.find_element('id', 'programProgress')
    pf.wait_for(lambda: '步骤 1/2 (cc)' in progress.text, 60, 'the first step shown')
    pf.wait_for(lambda: '步骤 2/2 (rest)' in progress.text, 60, 'the second step shown')
    assert driver.find_element('id', 'TestStart').get_attribute('disabled') is not None
    pf.wait_for(lambda: progress.text == '放电程序完成', 60, 'the program\'s end')
    click(driver, 'language')
    pf.wait_for(lambda: progress.text == 'Program completed', 30, 'the end in English')
    status, test = bench.get('/api/test')
    assert test['program']['state'] == 'finished' and test['program']['outcome']['ended_by'] == 'completed'


# The simulated cell for each case: a small one where the test must reach its end.
CASES = {
    'test_readings_appear_and_update': {},
    'test_chart_grows_without_a_gap': {},
    'test_a_reload_loses_no_point': {},
    'test_a_silent_module_is_shown_and_its_return': {},
    'test_a_long_run_is_drawn_from_thinned_readings': {'extra': ['--interval', '100']},
    'test_a_reconnect_asks_for_what_it_missed': {},
    'test_second_browser_sees_the_same_state': {},
    'test_capacity_test_runs_to_its_end_and_its_report_downloads': {'speed': 10, 'capacity_ah': 0.05},
    'test_a_required_token_is_asked_before_the_readings': {'extra': ['--require-token']},
    'test_a_capacity_test_stopped_from_the_page': {},
    'test_a_program_file_runs_from_the_page': {},
    'test_several_modules_each_on_its_page': {'extra': ['--address', '1,2'], 'slaves': '1,2'},
}


def main():
    pf.skip_without_chromium()
    loadctl, loadsim, case = sys.argv[1:4]
    if case not in CASES:
        sys.exit(f'no case {case}; cases: {", ".join(CASES)}')
    bench = pf.Bench(loadctl, loadsim, **CASES[case])
    downloads = tempfile.mkdtemp(prefix='downloads-')
    driver = None
    try:
        driver = pf.browser(downloads=downloads)
        driver.downloads = downloads
        globals()[case](bench, driver)
    except Exception:
        if driver:
            for entry in driver.get_log('browser'):
                print('browser:', entry, file=sys.stderr)
        print(open(os.path.join(bench.work, 'serve.log'), errors='replace').read(), file=sys.stderr)
        raise
    finally:
        if driver:
            pf.close(driver)
        bench.stop()
    print(f'{case}: passed')


if __name__ == '__main__':
    main()
