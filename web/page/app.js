// loadctl serve's page: a view of the session, fed by GET /api/… and the /api/stream WebSocket (docs/api.md).
'use strict';

// The window's own texts, Chinese as the window shows them and English as i18n/loadpanel_en.ts gives them.
// A test checks every pair against the translation file.
const WINDOW_TEXTS = {
  '电子负载 30W': 'DC Load 30W',
  ' 测量值 ': ' Readings ',
  '放电电流:': 'Current:',
  '放电电压:': 'Voltage:',
  '放电功率:': 'Power:',
  '模块温度:': 'Temp.:',
  '电池内阻:': 'Resist.:',
  '电池容量:': 'Capacity:',
  ' 预设值 ': ' Presets ',
  '设置电流 (0.001-5A):': 'Current (0.001-5A):',
  '设置低压  (1.5-30V):': 'Cut-off  (1.5-30V):',
  '设置过功率  (1-30W):': 'Power limit  (1-30W):',
  '设 置': 'Set',
  '数据清零': 'Clear Data',
  '模块地址:': 'Address:',
  '通讯数据正常！': 'Reply OK!',
  '通讯数据错误！': 'Reply error!',
  '曲线': 'Chart',
  '时间曲线': 'Time',
  '放电曲线': 'Discharge curve',
  '读数': 'Readings',
  '经过时间': 'Elapsed',
  '容量 Ah': 'Capacity Ah',
  '电压 V': 'Voltage V',
  '电压 (V)': 'Voltage (V)',
  '电流 (A)': 'Current (A)',
  '功率 (W)': 'Power (W)',
  '温度 (℃)': 'Temperature (℃)',
  '输出开': 'Output on',
  '输出关': 'Output off',
  '保护': 'Protection',
  '清零': 'Clear',
  '文件': 'File',
  '容量测试': 'Capacity test',
  '电池与预设': 'Battery and presets',
  '电池标签': 'Battery label',
  '额定容量': 'Rated capacity',
  '放电电流': 'Discharge current',
  '截止电压': 'Cut-off voltage',
  '功率上限': 'Power limit',
  '停止条件': 'Stop rules',
  '电压 ≤': 'Voltage ≤',
  '温度 ≥': 'Temperature ≥',
  ' ℃': ' ℃',
  '容量 ≥': 'Capacity ≥',
  '能量 ≥': 'Energy ≥',
  '时间 ≥': 'Time ≥',
  '开始': 'Start',
  '停止测试': 'Stop Test',
  '测试中 ': 'Testing ',
  '测试准备中…': 'Preparing the test…',
  '测试结束中…': 'Ending the test…',
  '测试进行中': 'Test running',
  '容量测试结果': 'Capacity test result',
  '打开报告': 'Open report',
  '请先打开串口！': 'Open the port first!',
  '电池': 'Battery',
  '开始时间': 'Start',
  '结束时间': 'End',
  '持续时间': 'Duration',
  '停止原因': 'Stop reason',
  '开路电压': 'Open-circuit voltage',
  '容量': 'Capacity',
  '能量': 'Energy',
  '平均电压': 'Mean voltage',
  '中点电压': 'Midpoint voltage',
  '终止电压': 'End voltage',
  '内阻（开始 / 结束 / 平均）': 'Internal resistance (start / end / mean)',
  '最高温度': 'Highest temperature',
  '通讯中断': 'Communication gaps',
  '%1 次，共 %2': '%1, %2 in all',
  '手动停止': 'Stopped by hand',
  '模块欠压保护 (UVLO)': 'Module under-voltage protection (UVLO)',
  '模块过功率保护 (OPP)': 'Module over-power protection (OPP)',
  '模块过温保护 (OTP)': 'Module over-temperature protection (OTP)',
  '输出被关闭': 'Output switched off',
  '电流降为零（电池保护板断开）': 'Current fell to zero (the battery\'s protection opened)',
  '电压到达下限': 'Voltage reached its limit',
  '温度到达上限': 'Temperature reached its limit',
  '容量到达设定值': 'Capacity reached the set value',
  '能量到达设定值': 'Energy reached the set value',
  '时间到达设定值': 'Time reached the set value',
  '通讯中断过久': 'Communication lost too long',
  '测试中断（程序意外退出）': 'Test interrupted (the program ended unexpectedly)',
  '数据文件': 'Data file',
  '电压到达上限': 'Voltage reached the upper limit',
  '电流降到设定值': 'Current fell to the set value',
  '模块截止电压 (UVLO)': 'Module cut-off (UVLO)',
  '电压变化率到达设定值': 'Voltage rate fell to the set value',
  '脉冲完成': 'Pulses done',
  '操作员继续': 'Operator went on',
  '放电程序完成': 'Program completed',
  '安全限值：电压过低': 'Safety limit: voltage too low',
  '安全限值：温度过高': 'Safety limit: temperature too high',
  '安全限值：时间到': 'Safety limit: time is up',
  '被停止': 'Stopped',
  '放电程序': 'Program',
  '步骤 %1 (%2)': 'Step %1 (%2)',
  '程序在步骤 %1 结束：%2': 'Program ended in step %1: %2',
  '停止程序': 'Stop program',
  '程序准备中…': 'Preparing the program…',
};

// The page's own texts, which the window has no caption for.
const PAGE_TEXTS = {
  '令牌': 'Token',
  '登录': 'Log in',
  '事件': 'Events',
  '连接中…': 'Connecting…',
  '已连接': 'Connected',
  '连接断开，重连中…': 'Disconnected, reconnecting…',
  '需要令牌：请登录。': 'A token is needed: log in.',
  '令牌错误。': 'Wrong token.',
  '已完成': 'Done',
  '工作簿': 'Workbook',
  '日志': 'Journal',
  '测试结果': 'Summary',
  '报告 (HTML)': 'Report (HTML)',
  '报告 (PDF)': 'Report (PDF)',
  '设置': 'Settings',
  '通讯恢复': 'Link back',
  '读数丢失': 'Readings dropped',
  '测试开始': 'Test started',
  '测试结束': 'Test ended',
  '模块尚未应答': 'The module has not answered yet',
  '跳过提示步骤': 'Skip prompt steps',
  '开始程序': 'Start the program',
  '先选择程序文件。': 'Choose a program file first.',
};

const STOP_REASONS = {
  operator: '手动停止', trip_uvlo: '模块欠压保护 (UVLO)', trip_opp: '模块过功率保护 (OPP)',
  trip_otp: '模块过温保护 (OTP)', output_off: '输出被关闭', current_collapse: '电流降为零（电池保护板断开）',
  voltage: '电压到达下限', temperature: '温度到达上限', capacity: '容量到达设定值', energy: '能量到达设定值',
  duration: '时间到达设定值', link_lost: '通讯中断过久', interrupted: '测试中断（程序意外退出）',
};
const EVENT_WORDS = {
  output_on: '输出开', output_off: '输出关', trip_uvlo: '保护', trip_opp: '保护', trip_otp: '保护',
  clear: '清零', gap: '通讯中断', gap_end: '通讯恢复', dropped: '读数丢失', test_start: '测试开始', test_stop: '测试结束',
};
// A program's end causes, as the program window names them.
const PROGRAM_ENDS = {
  voltage_below: '电压到达下限', voltage_above: '电压到达上限', current_below: '电流降到设定值', time: '时间到达设定值',
  capacity: '容量到达设定值', energy: '能量到达设定值', cutoff: '模块截止电压 (UVLO)', dvdt: '电压变化率到达设定值', pulses_done: '脉冲完成',
  operator_next: '操作员继续', completed: '放电程序完成', trip_uvlo: '模块欠压保护 (UVLO)', trip_opp: '模块过功率保护 (OPP)',
  trip_otp: '模块过温保护 (OTP)', output_off: '输出被关闭', safety_voltage: '安全限值：电压过低', safety_temperature: '安全限值：温度过高',
  safety_time: '安全限值：时间到', stopped: '被停止',
};
const FILE_KINDS = {
  workbook: '工作簿', data: '数据文件', journal: '日志', summary: '测试结果', report_html: '报告 (HTML)',
  report_pdf: '报告 (PDF)', settings: '设置',
};

// How many points the page asks the server to thin the kept readings to (?points=N, 10 to 5000, for a slow
// phone), and when it asks again.
const THINNED_POINTS = (() => {
  const asked = Number(new URLSearchParams(location.search).get('points'));
  return Number.isInteger(asked) && asked >= 10 && asked <= 5000 ? asked : 2000;
})();
const REFETCH_AT = 2 * THINNED_POINTS;
const REDRAW_MS = 500;

const page = {
  lang: 'zh',
  address: 1,
  modules: [1],
  lastSeq: 0,
  socket: null,
  retryMs: 1000,
  state: null,
  test: null,
  events: [],
  refetching: false,
  redrawTimer: null,
  lastMessage: '',
};

function $(id) { return document.getElementById(id); }

function tr(zh) {
  if (page.lang === 'zh') return zh;
  if (zh in WINDOW_TEXTS) return WINDOW_TEXTS[zh];
  if (zh in PAGE_TEXTS) return PAGE_TEXTS[zh];
  return zh;
}

function chooseLanguage() {
  const kept = localStorage.getItem('loadpanel.lang');
  if (kept === 'zh' || kept === 'en') return kept;
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'zh';
  return first.toLowerCase().startsWith('zh') ? 'zh' : 'en';
}

function applyLanguage() {
  document.documentElement.lang = page.lang === 'zh' ? 'zh-CN' : 'en';
  document.title = tr('电子负载 30W');
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = tr(el.dataset.t);
  $('language').textContent = page.lang === 'zh' ? 'English' : '中文';
  showLink(page.linkWord || '连接中…');
  if (page.state) showState(page.state);
  showTest();
  showEvents();
  showFiles(page.files || []);
  if (charts.time) relabelCharts();
}

// ---- Fixed-point texts as the window writes them ----

function fixed(value, decimals) {
  return typeof value === 'number' && isFinite(value) ? value.toFixed(decimals) : '';
}
function twoDigits(n) { return String(n).padStart(2, '0'); }
function clockText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${twoDigits(Math.floor(s / 3600))}:${twoDigits(Math.floor(s / 60) % 60)}:${twoDigits(s % 60)}`;
}

function showState(state) {
  page.state = state;
  $('AI_SHOW_0').textContent = fixed(state.current_a, 3) + 'A';
  $('AI_SHOW_1').textContent = fixed(state.voltage_v, 2) + 'V';
  $('AI_SHOW_2').textContent = fixed(state.power_w, 3) + 'W';
  $('AI_SHOW_3').textContent = fixed(state.capacity_ah, 3) + 'AH';
  $('AI_SHOW_4').textContent = fixed(state.energy_wh, 3) + 'WH';
  $('AI_SHOW_5').textContent = fixed(state.resistance_mohm, 0) + 'MR';
  $('AI_SHOW_7').textContent = fixed(state.temperature_c, 0) + '℃';
  const t = state.discharge_time_s || 0;
  $('Label17_0').textContent = twoDigits(Math.floor(t / 3600));
  $('Label17_1').textContent = twoDigits(Math.floor(t / 60) % 60);
  $('Label17_2').textContent = twoDigits(t % 60);
  // A code the window does not name leaves the label as it was.
  const trip = { none: '', UVLO: 'UVLO', OPP: 'OPP', OTP: 'OTP' }[state.protection];
  if (trip !== undefined) $('Label20').textContent = trip;
  const on = state.output === 1;
  const power = $('Command5');
  power.textContent = on ? 'ON' : 'OFF';
  power.classList.toggle('on', on);
  const answering = state.answering !== false;
  $('Message_Show').textContent = tr(answering ? '通讯数据正常！' : '通讯数据错误！');
  $('Message_Show').classList.toggle('bad', !answering);
  for (const [box, key, decimals] of [['Text3', 'set_current_a', 3], ['Text4', 'cutoff_v', 2], ['Text5', 'power_limit_w', 2]]) {
    const input = $(box);
    // The operator's edit stays while the box has the focus, as a click into the window's boxes keeps it.
    if (document.activeElement !== input && !input.dataset.edited) input.value = fixed(state[key], decimals);
  }
}

function readingIntoState(reading) {
  const merged = Object.assign({}, page.state || {}, reading);
  merged.answering = true;
  showState(merged);
}

// ---- Link to the server ----

function apiPath(route) { return `/api/modules/${page.address}/${route}`; }

async function getJson(path) {
  const answer = await fetch(path, { credentials: 'same-origin', cache: 'no-store' });
  let body = null;
  try { body = await answer.json(); } catch (e) { body = null; }
  return { status: answer.status, body };
}

async function postJson(path, body) {
  const answer = await fetch(path, {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  });
  let reply = null;
  try { reply = await answer.json(); } catch (e) { reply = null; }
  return { status: answer.status, body: reply };
}

function errorText(answer) {
  const b = answer.body;
  if (answer.status === 401) return tr('需要令牌：请登录。');
  if (b && b.error) return b.field ? `${b.error} (${b.field})` : b.error;
  return `HTTP ${answer.status}`;
}

function showLink(word) {
  page.linkWord = word;
  $('linkState').textContent = tr(word);
  $('linkState').classList.toggle('bad', word !== '已连接');
}

function showLogin(visible) {
  $('login').hidden = !visible;
  if (visible) $('loginAnswer').textContent = tr('需要令牌：请登录。');
}

async function loadModules() {
  const info = await getJson('/api/info');
  if (info.status === 401) { showLogin(true); return false; }
  if (info.status !== 200 || !info.body) return false;
  page.modules = info.body.modules && info.body.modules.length ? info.body.modules : [1];
  const kept = Number(new URLSearchParams(location.search).get('module'));
  page.address = page.modules.includes(kept) ? kept : page.modules[0];
  const select = $('module');
  select.replaceChildren(...page.modules.map((m) => new Option(String(m), String(m), false, m === page.address)));
  $('moduleChoice').hidden = page.modules.length < 2;
  return true;
}

async function loadState() {
  const answer = await getJson(apiPath('state'));
  if (answer.status === 401) { showLogin(true); return; }
  if (answer.status === 503) { $('Message_Show').textContent = tr('模块尚未应答'); return; }
  if (answer.status !== 200 || !answer.body) return false;
  // A server started again counts its readings from 1: what the page drew belongs to the run before.
  const restarted = !!answer.body.state && typeof answer.body.state.seq === 'number' && answer.body.state.seq < page.lastSeq;
  if (answer.body.state) showState(answer.body.state);
  if (answer.body.test) { page.test = answer.body.test; showTest(); }
  if (Array.isArray(answer.body.events)) { page.events = answer.body.events.slice(-200); showEvents(); }
  return restarted;
}

// The kept readings, thinned on the server; the stream then carries on from the newest one.
async function loadReadings() {
  page.refetching = true;
  try {
    let since = 0;
    const taken = [];
    let last = 0;
    for (;;) {
      const answer = await getJson(`${apiPath('readings')}?since=${since}&points=${THINNED_POINTS}`);
      if (answer.status === 401) { showLogin(true); return false; }
      if (answer.status !== 200 || !answer.body) return false;
      taken.push(...answer.body.readings);
      last = answer.body.last_seq || last;
      if (!answer.body.more || answer.body.last_seq <= since) break;
      since = answer.body.last_seq;
    }
    // Readings the stream brought while this was on the way stay after the thinned ones.
    const later = charts.points.filter((p) => p.seq > last);
    charts.points = taken.map(pointOf).concat(later);
    page.lastSeq = Math.max(last, later.length ? later[later.length - 1].seq : 0, page.lastSeq);
    rebuildCharts();
    return true;
  } finally {
    page.refetching = false;
  }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  let socket;
  try {
    // The catch-up in the URL: every reading after the last one drawn, before any live one.
    const since = page.modules.length > 1 ? `${page.address}:${page.lastSeq}` : String(page.lastSeq);
    socket = new WebSocket(`${scheme}${location.host}/api/stream?since=${since}`);
  } catch (e) {
    retryLater();
    return;
  }
  page.socket = socket;
  showLink('连接中…');
  socket.onopen = () => {
    page.retryMs = 1000;
    showLink('已连接');
  };
  socket.onmessage = (message) => {
    let m;
    try { m = JSON.parse(message.data); } catch (e) { return; }
    if (!m || m.address !== page.address) return;
    if (m.kind === 'reading') takeReading(m.seq, m.data);
    else if (m.kind === 'event') takeEvent(m.data);
    else if (m.kind === 'test') { page.test = m.data; showTest(); loadFiles(); }
    else if (m.kind === 'program') {
      page.test = Object.assign({}, page.test || { state: 'idle' }, { program: m.data });
      showTest();
      if (m.data.state === 'finished') loadFiles();
    }
  };
  socket.onclose = () => {
    if (page.socket !== socket) return;
    page.socket = null;
    retryLater();
  };
}

function retryLater() {
  showLink('连接断开，重连中…');
  setTimeout(reconnect, page.retryMs);
  page.retryMs = Math.min(page.retryMs * 2, 8000);
}

// Asked again only once a second: the answer's readings may come between live ones.
function askSince() {
  const now = Date.now();
  if (page.askedAt && now - page.askedAt < 1000) return;
  page.askedAt = now;
  if (page.socket && page.socket.readyState === 1) {
    page.socket.send(JSON.stringify({ since: { [String(page.address)]: page.lastSeq } }));
  }
}

async function reconnect() {
  // The state may have moved while the link was down; the readings come through since=.
  try {
    if (await loadState()) {
      charts.points = [];
      page.lastSeq = 0;
      await loadReadings();
    }
  } catch (e) { /* the socket's own retry follows */ }
  connect();
  loadFiles();
}

function takeReading(seq, reading) {
  if (typeof seq !== 'number' || seq <= page.lastSeq) return;
  if (seq > page.lastSeq + 1 && page.lastSeq > 0 && !page.refetching) {
    // A reading is missing between the last one drawn and this one: ask again from the last one drawn.
    askSince();
    return;
  }
  page.lastSeq = seq;
  readingIntoState(reading);
  charts.points.push(pointOf(Object.assign({ seq }, reading)));
  if (charts.points.length > REFETCH_AT && !page.refetching) loadReadings();
  scheduleRedraw();
}

function takeEvent(event) {
  // A gap begins when the module has been silent for a while; its next reading ends it.
  if (event.event === 'gap' && event.phase !== 'end' && page.state) showState(Object.assign({}, page.state, { answering: false }));
  page.events.push(event);
  if (page.events.length > 200) page.events.shift();
  showEvents();
  if (event.event === 'test_stop' || event.event === 'test_start') {
    loadTest();
    loadFiles();
  }
}

// ---- Charts ----

const charts = { time: null, curve: null, points: [] };
const SERIES = [
  { key: 'v', caption: '电压 (V)', color: '#1a9e1a', axis: 'yV', position: 'left' },
  { key: 'i', caption: '电流 (A)', color: '#d62020', axis: 'yI', position: 'right' },
  { key: 'p', caption: '功率 (W)', color: '#c9a400', axis: 'yP', position: 'left' },
  { key: 't', caption: '温度 (℃)', color: '#0a9ab0', axis: 'yT', position: 'right' },
];

function pointOf(r) {
  return {
    seq: r.seq, ms: r.time_ms, v: r.voltage_v, i: r.current_a, p: r.power_w, t: r.temperature_c,
    ah: r.capacity_ah, on: r.output === 1 && r.current_a > 0,
  };
}

function narrow() { return window.innerWidth < 600; }

function makeCharts() {
  if (typeof Chart === 'undefined') return;
  const scales = { x: { type: 'linear', title: { display: true, text: tr('经过时间') }, ticks: { callback: (v) => clockText(v), maxTicksLimit: narrow() ? 4 : 8 } } };
  for (const s of SERIES) {
    scales[s.axis] = {
      type: 'linear', position: s.position, display: s.axis === 'yV' || s.axis === 'yI' || !narrow(),
      title: { display: !narrow(), text: tr(s.caption), color: s.color }, ticks: { color: s.color },
      grid: { drawOnChartArea: s.axis === 'yV' }, beginAtZero: s.axis !== 'yV',
    };
  }
  const common = { animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
    interaction: { mode: 'nearest', intersect: false }, elements: { point: { radius: 0 }, line: { borderWidth: 1.5 } } };
  charts.time = new Chart($('timeChart'), {
    type: 'line',
    data: { datasets: SERIES.map((s) => ({ label: tr(s.caption), data: [], borderColor: s.color, backgroundColor: s.color, yAxisID: s.axis })) },
    options: Object.assign({}, common, { scales, plugins: { legend: { labels: { boxWidth: 12 } } } }),
  });
}

// The discharge curve is made when first shown, so that the first load builds one chart only.
function makeCurve() {
  if (charts.curve || typeof Chart === 'undefined') return;
  const common = { animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
    interaction: { mode: 'nearest', intersect: false }, elements: { point: { radius: 0 }, line: { borderWidth: 1.5 } } };
  charts.curve = new Chart($('curveChart'), {
    type: 'line',
    data: { datasets: [{ label: tr('放电曲线'), data: [], borderColor: '#1a9e1a', backgroundColor: '#1a9e1a' }] },
    options: Object.assign({}, common, {
      scales: { x: { type: 'linear', title: { display: true, text: tr('容量 Ah') } }, y: { type: 'linear', title: { display: true, text: tr('电压 V') } } },
      plugins: { legend: { display: false } },
    }),
  });
  charts.curveDrawn = 0;
}

function relabelCharts() {
  SERIES.forEach((s, n) => {
    charts.time.data.datasets[n].label = tr(s.caption);
    charts.time.options.scales[s.axis].title.text = tr(s.caption);
  });
  charts.time.options.scales.x.title.text = tr('经过时间');
  if (charts.curve) {
    charts.curve.data.datasets[0].label = tr('放电曲线');
    charts.curve.options.scales.x.title.text = tr('容量 Ah');
    charts.curve.options.scales.y.title.text = tr('电压 V');
  }
  redraw();
}

function rebuildCharts() {
  if (!charts.time) return;
  for (const d of charts.time.data.datasets) d.data = [];
  if (charts.curve) charts.curve.data.datasets[0].data = [];
  charts.drawn = 0;
  charts.curveDrawn = 0;
  scheduleRedraw();
}

function scheduleRedraw() {
  if (page.redrawTimer) return;
  page.redrawTimer = setTimeout(() => { page.redrawTimer = null; redraw(); }, REDRAW_MS);
}

// Adds the points not drawn yet; at most twice a second.
function redraw() {
  $('chartCount').textContent = `${tr('读数')} ${charts.points.length}`;
  if (!charts.time) return;
  const start = charts.points.length ? charts.points[0].ms : 0;
  const sets = charts.time.data.datasets;
  for (let n = charts.drawn || 0; n < charts.points.length; ++n) {
    const p = charts.points[n];
    const x = (p.ms - start) / 1000;
    SERIES.forEach((s, k) => sets[k].data.push({ x, y: p[s.key], seq: p.seq }));
  }
  charts.drawn = charts.points.length;
  charts.time.update('none');
  if (!charts.curve) return;
  const curve = charts.curve.data.datasets[0].data;
  for (let n = charts.curveDrawn || 0; n < charts.points.length; ++n) {
    const p = charts.points[n];
    if (p.on) curve.push({ x: p.ah, y: p.v, seq: p.seq });
  }
  charts.curveDrawn = charts.points.length;
  charts.curve.update('none');
}

// ---- Events and files ----

function timeOfDay(event) {
  const t = typeof event.time === 'string' ? event.time.slice(11, 19) : '';
  return t;
}

function showEvents() {
  const list = $('events');
  const items = page.events.slice(-50).reverse().map((e) => {
    const li = document.createElement('li');
    const key = e.event === 'gap' && e.phase === 'end' ? 'gap_end' : e.event;
    const word = EVENT_WORDS[key] ? tr(EVENT_WORDS[key]) : e.event;
    const extra = /^trip_/.test(e.event) ? ' ' + e.event.slice(5).toUpperCase() : '';
    let at = typeof e.voltage_v === 'number' ? ` · ${fixed(e.voltage_v, 2)}V ${fixed(e.current_a, 3)}A` : '';
    if (typeof e.gap_s === 'number') at += ` · ${fixed(e.gap_s, 1)} s`;
    li.textContent = `${timeOfDay(e)} ${word}${extra}${at}`;
    li.dataset.event = e.event;
    return li;
  });
  list.replaceChildren(...items);
}

async function loadFiles() {
  const answer = await getJson('/api/files');
  if (answer.status !== 200 || !answer.body) return;
  page.files = answer.body.files.filter((f) => f.address === undefined || f.address === page.address);
  showFiles(page.files);
}

function showFiles(files) {
  $('files').replaceChildren(...files.map((f) => {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = `/api/files/${encodeURIComponent(f.id)}`;
    a.setAttribute('download', f.name);
    a.textContent = f.name;
    a.dataset.kind = f.kind;
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = `${tr(FILE_KINDS[f.kind] || f.kind)} · ${bytesText(f.bytes)}`;
    li.append(a, kind);
    return li;
  }));
  showReportLink();
}

function bytesText(n) {
  if (typeof n !== 'number') return '';
  return n < 1024 ? `${n} B` : n < 1048576 ? `${(n / 1024).toFixed(1)} KiB` : `${(n / 1048576).toFixed(1)} MiB`;
}

// ---- Capacity test ----

function testRunning() { return !!(page.test && page.test.state === 'running'); }
function programRunning() { return !!(page.test && page.test.program && page.test.program.state === 'running'); }

// While a test runs the page also asks for it every second, so its progress shows whatever the stream carries.
async function loadTest() {
  const answer = await getJson(apiPath('test'));
  if (answer.status !== 200 || !answer.body) return;
  const ended = (testRunning() && answer.body.state !== 'running') ||
    (programRunning() && !(answer.body.program && answer.body.program.state === 'running'));
  page.test = answer.body;
  showTest();
  if (ended) loadFiles();
}

function followTest() {
  if (page.testLook || !(testRunning() || programRunning())) return;
  page.testLook = setTimeout(() => { page.testLook = null; loadTest().finally(followTest); }, 1000);
}

function showTest() {
  const t = page.test || { state: 'idle' };
  const running = t.state === 'running';
  const busy = running || programRunning();
  $('TestStart').disabled = busy;
  $('TestStop').disabled = !running;
  for (const el of $('testForm').querySelectorAll('input')) el.disabled = running || (el.dataset.rule && !$(el.dataset.rule).checked);
  if (running && t.settings) showSettings(t.settings);
  const progress = $('testProgress');
  if (running && t.progress) {
    const p = t.progress;
    progress.textContent = `${tr('测试中 ')}${clockText(p.elapsed_s)} · ${fixed(p.capacity_ah, 3)} Ah · ${fixed(p.energy_wh, 3)} Wh · ${fixed(p.voltage_v, 2)} V`;
  } else if (running) {
    progress.textContent = tr('测试准备中…');
  } else {
    progress.textContent = t.state === 'finished' ? tr('已完成') : '';
  }
  showSummary(t.state === 'finished' ? t.summary : null);
  showProgram(t.program, running);
  followTest();
}

// The program under way or last run: its step as the program window shows it, or how it ended.
function showProgram(p, testRuns) {
  p = p || { state: 'idle' };
  const running = p.state === 'running';
  $('ProgramStart').disabled = running || testRuns;
  $('ProgramStop').disabled = !running;
  $('ProgramFile').disabled = running;
  const line = $('programProgress');
  const step = (n, kind) => tr('步骤 %1 (%2)').replace('%1', `${n}/${p.steps}`).replace('%2', kind);
  if (running && p.progress) {
    const g = p.progress;
    const part = typeof g.step_progress === 'number' ? ` · ${fixed(g.step_progress * 100, 0)} %` : '';
    line.textContent = `${p.name ? `${p.name} · ` : ''}${step(p.step, g.kind)} · ${clockText(g.step_elapsed_s)}${part} · ${clockText(g.elapsed_s)}`;
  } else if (running) {
    line.textContent = tr('程序准备中…');
  } else if (p.state === 'finished' && p.outcome) {
    const cause = PROGRAM_ENDS[p.outcome.ended_by] ? tr(PROGRAM_ENDS[p.outcome.ended_by]) : p.outcome.ended_by;
    line.textContent = p.outcome.ended_by === 'completed' ? cause
      : tr('程序在步骤 %1 结束：%2').replace('%1', String(p.step)).replace('%2', cause);
  } else {
    line.textContent = '';
  }
  if (p.error) {
    $('programAnswer').textContent = p.error;
    $('programAnswer').classList.add('bad');
  }
}

// The chosen file's text goes as it is: the server reads and checks it as loadctl run reads a program file.
async function startProgram() {
  const box = $('programAnswer');
  const file = $('ProgramFile').files[0];
  box.classList.remove('bad');
  if (!file) {
    box.textContent = tr('先选择程序文件。');
    box.classList.add('bad');
    return;
  }
  box.textContent = '…';
  let answer;
  try {
    const text = await file.text();
    const reply = await fetch(apiPath('program') + ($('ProgramNoPrompt').checked ? '?no_prompt=1' : ''), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: text,
    });
    let body = null;
    try { body = await reply.json(); } catch (e) { body = null; }
    answer = { status: reply.status, body };
  } catch (e) {
    box.textContent = String(e);
    box.classList.add('bad');
    return;
  }
  if (answer.status === 401) showLogin(true);
  if (answer.status >= 400) {
    box.textContent = errorText(answer);
    box.classList.add('bad');
    return;
  }
  box.textContent = '';
  page.test = answer.body;
  showTest();
}

// A running test's own settings in the form, so every browser shows what the test runs with.
function showSettings(s) {
  const put = (id, value, decimals) => { if (typeof value === 'number') $(id).value = value.toFixed(decimals); };
  $('TestLabel').value = s.label || '';
  $('TestRated').value = typeof s.rated_capacity_mah === 'number' ? String(Math.round(s.rated_capacity_mah)) : '';
  put('TestCurrent', s.current_a, 3);
  put('TestCutoff', s.cutoff_v, 2);
  put('TestPower', s.power_limit_w, 2);
  const r = s.rules || {};
  const hours = typeof r.duration_s === 'number' ? r.duration_s / 3600 : null;
  for (const [on, id, value, decimals] of [['StopVoltageOn', 'StopVoltage', r.voltage_at_or_below_v, 2],
    ['StopTemperatureOn', 'StopTemperature', r.temperature_c, 0], ['StopCapacityOn', 'StopCapacity', r.capacity_ah, 3],
    ['StopEnergyOn', 'StopEnergy', r.energy_wh, 3], ['StopHoursOn', 'StopHours', hours, 2]]) {
    $(on).checked = typeof value === 'number';
    put(id, value, decimals);
  }
}

function showSummary(s) {
  $('summary').hidden = !s;
  if (!s) return;
  const rows = [
    ['电池', s.label || ''],
    ['开始时间', (s.start_time || '').replace('T', ' ').slice(0, 19)],
    ['结束时间', (s.end_time || '').replace('T', ' ').slice(0, 19)],
    ['持续时间', clockText(s.duration_s)],
    ['停止原因', STOP_REASONS[s.stop_reason] ? tr(STOP_REASONS[s.stop_reason]) : s.stop_reason_text],
    ['开路电压', `${fixed(s.open_circuit_v, 2)} V`],
    ['容量', `${fixed(s.capacity_ah * 1000, 0)} mAh${typeof s.rated_percent === 'number' ? ` (${fixed(s.rated_percent, 1)} %)` : ''}`],
    ['能量', `${fixed(s.energy_wh, 3)} Wh`],
    ['平均电压', `${fixed(s.mean_voltage_v, 3)} V`],
    ['中点电压', `${fixed(s.midpoint_voltage_v, 3)} V`],
    ['终止电压', `${fixed(s.end_voltage_v, 2)} V`],
    ['内阻（开始 / 结束 / 平均）', [s.resistance_start_mohm, s.resistance_end_mohm, s.resistance_mean_mohm].map((r) => (typeof r === 'number' ? fixed(r, 0) : '–')).join(' / ') + ' mΩ'],
    ['最高温度', `${fixed(s.max_temperature_c, 0)} ℃`],
    ['读数', String(s.readings)],
    ['通讯中断', tr('%1 次，共 %2').replace('%1', String(s.gaps)).replace('%2', `${fixed(s.gap_s, 1)} s`)],
  ];
  $('summaryTable').replaceChildren(...rows.map(([caption, value]) => {
    const tr_ = document.createElement('tr');
    const th = document.createElement('th');
    th.textContent = tr(caption);
    const td = document.createElement('td');
    td.textContent = value;
    tr_.append(th, td);
    return tr_;
  }));
  showReportLink();
}

// The newest report of the log, once the server lists it.
function showReportLink() {
  const link = $('summaryReport');
  const reports = (page.files || []).filter((f) => f.kind === 'report_pdf' || f.kind === 'report_html');
  const report = reports.find((f) => f.kind === 'report_pdf') || reports[0];
  link.hidden = !report || $('summary').hidden;
  // The report is written after the summary: look again until it is listed.
  if (!report && !$('summary').hidden && !page.reportLook) {
    page.reportLook = setTimeout(() => { page.reportLook = null; loadFiles(); }, 2000);
  }
  if (report) {
    link.href = `/api/files/${encodeURIComponent(report.id)}`;
    link.setAttribute('download', report.name);
  }
}

function numberOf(id) {
  const v = $(id).valueAsNumber;
  return isFinite(v) ? v : null;
}

function testBody() {
  const ruled = (on, id, scale) => ($(on).checked ? (numberOf(id) === null ? null : numberOf(id) * (scale || 1)) : null);
  const body = {
    label: $('TestLabel').value.trim(),
    current_a: numberOf('TestCurrent'),
    cutoff_v: numberOf('TestCutoff'),
    power_limit_w: numberOf('TestPower'),
    stop_voltage_v: ruled('StopVoltageOn', 'StopVoltage'),
    stop_capacity_ah: ruled('StopCapacityOn', 'StopCapacity'),
    stop_energy_wh: ruled('StopEnergyOn', 'StopEnergy'),
    stop_time_s: ruled('StopHoursOn', 'StopHours', 3600),
    stop_temperature_c: ruled('StopTemperatureOn', 'StopTemperature'),
  };
  const rated = numberOf('TestRated');
  if (rated) body.rated_mah = rated;
  return body;
}

async function command(route, body, answerBox, doneText = '通讯数据正常！') {
  const box = $(answerBox);
  box.textContent = '…';
  box.classList.remove('bad');
  let answer;
  try {
    answer = await postJson(apiPath(route), body);
  } catch (e) {
    box.textContent = String(e);
    box.classList.add('bad');
    return null;
  }
  if (answer.status === 401) showLogin(true);
  if (answer.status >= 400) {
    box.textContent = errorText(answer);
    box.classList.add('bad');
    return null;
  }
  box.textContent = doneText ? tr(doneText) : '';
  if (answer.body && answer.body.state && typeof answer.body.state === 'object') showState(answer.body.state);
  return answer.body;
}

// ---- Wiring ----

function wire() {
  $('language').addEventListener('click', () => {
    page.lang = page.lang === 'zh' ? 'en' : 'zh';
    localStorage.setItem('loadpanel.lang', page.lang);
    applyLanguage();
  });
  $('module').addEventListener('change', () => {
    const url = new URL(location.href);
    url.searchParams.set('module', $('module').value);
    location.assign(url.toString());
  });
  $('loginForm').addEventListener('submit', async (e) => {
    e.preventDefault();
    const answer = await postJson('/api/login', { token: $('token').value.trim() });
    if (answer.status === 204 || answer.status === 200) {
      $('token').value = '';
      $('login').hidden = true;
      if (!page.started) start();
    } else {
      $('loginAnswer').textContent = answer.status === 401 ? tr('令牌错误。') : errorText(answer);
    }
  });
  for (const id of ['Text3', 'Text4', 'Text5']) {
    $(id).addEventListener('input', () => { $(id).dataset.edited = '1'; });
    // The window's boxes take only digits and the point.
    $(id).addEventListener('beforeinput', (e) => { if (e.data && /[^0-9.]/.test(e.data)) e.preventDefault(); });
  }
  $('Command2').addEventListener('click', async () => {
    const body = {};
    for (const [id, key] of [['Text3', 'set_current_a'], ['Text4', 'cutoff_v'], ['Text5', 'power_limit_w']]) {
      const text = $(id).value.trim();
      if (text !== '') body[key] = Number(text);
    }
    const done = await command('set', body, 'commandAnswer');
    if (done) for (const id of ['Text3', 'Text4', 'Text5']) delete $(id).dataset.edited;
  });
  $('Command5').addEventListener('click', () => {
    const on = page.state && page.state.output === 1;
    command(on ? 'off' : 'on', {}, 'commandAnswer');
  });
  $('Command4').addEventListener('click', () => command('clear', {}, 'commandAnswer'));
  for (const [on, value] of [['StopVoltageOn', 'StopVoltage'], ['StopTemperatureOn', 'StopTemperature'], ['StopCapacityOn', 'StopCapacity'],
    ['StopEnergyOn', 'StopEnergy'], ['StopHoursOn', 'StopHours']]) {
    $(value).dataset.rule = on;
    $(on).addEventListener('change', () => { $(value).disabled = !$(on).checked || testRunning(); });
  }
  $('TestStart').addEventListener('click', async () => {
    if (!$('testForm').reportValidity()) return;
    const answer = await command('test', testBody(), 'testAnswer', '');
    if (answer) { page.test = answer; showTest(); }
  });
  $('TestStop').addEventListener('click', async () => {
    const answer = await command('stop', {}, 'testAnswer', '');
    if (answer) { page.test = answer; showTest(); loadFiles(); }
  });
  $('ProgramStart').addEventListener('click', startProgram);
  $('ProgramStop').addEventListener('click', async () => {
    const answer = await command('stop', {}, 'programAnswer', '');
    if (answer) { page.test = answer; showTest(); loadFiles(); }
  });
  $('showTime').addEventListener('click', () => showPlot(false));
  $('showCurve').addEventListener('click', () => showPlot(true));
}

function showPlot(curve) {
  $('timePlot').hidden = curve;
  $('curvePlot').hidden = !curve;
  $('showTime').classList.toggle('on', !curve);
  $('showCurve').classList.toggle('on', curve);
  if (curve && !charts.curve) {
    makeCurve();
    redraw();
  }
  (curve ? charts.curve : charts.time)?.resize();
}

async function start() {
  if (!(await loadModules())) { setTimeout(() => { if (!page.started && $('login').hidden) start(); }, 2000); return; }
  page.started = true;
  await loadState();
  await loadReadings();
  connect();
  loadFiles();
  setInterval(loadFiles, 10000);
}

document.addEventListener('DOMContentLoaded', () => {
  page.lang = chooseLanguage();
  wire();
  applyLanguage();
  start();
  makeCharts();
});
