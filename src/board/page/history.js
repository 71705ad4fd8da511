// The site's history on the page: a search over every logged line (words,
// bus, unit, time range) with each match's neighbouring lines and paging,
// the alarm history of the last days with durations, who acknowledged and
// counts per unit, and a unit's timeline (timeline.js). Everything comes from
// the board's /api/search, /api/alarms/history and /api/unit/timeline; a board
// without a history answers 503 or 404 there, and the section stays hidden.
// Text from the buses only ever goes in through textContent.

import { two, when } from './state.js';
import { timelinePlot, timelineLegend } from './timeline.js';

const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

function field(label, input) {
  const wrap = el('label', 'field');
  wrap.append(el('span', '', label), input);
  return wrap;
}

function input(name, type, attributes = {}) {
  const e = el('input');
  e.name = name;
  e.type = type;
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  return e;
}

// "1 h 02 min", "3 min 05 s", "12 s".
export function durationText(ms) {
  if (typeof ms !== 'number' || !(ms >= 0)) return '';
  const s = Math.round(ms / 1000);
  if (s < 60) return s + ' s';
  const m = Math.floor(s / 60);
  if (m < 60) return m + ' min ' + two(s % 60) + ' s';
  const h = Math.floor(m / 60);
  if (h < 48) return h + ' h ' + two(m % 60) + ' min';
  return Math.floor(h / 24) + ' d ' + (h % 24) + ' h';
}

// A datetime-local input's value as UTC ISO text, or '' when empty or not a time.
function isoOf(value) {
  if (!value) return '';
  const d = new Date(value);
  return isNaN(d) ? '' : d.toISOString();
}

async function getJson(path, params) {
  const query = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== '' && v !== undefined && v !== null) query.set(k, v);
  const response = await fetch(path + '?' + query.toString(), { credentials: 'same-origin', cache: 'no-store' });
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  if (!response.ok) {
    const error = new Error((body && body.error) || ('the board answered ' + response.status));
    error.status = response.status;
    throw error;
  }
  return body;
}

// The text with every given word marked, as nodes.
function marked(text, words) {
  const fragment = document.createDocumentFragment();
  const wanted = words.filter((w) => w.length > 0).map((w) => w.toLowerCase());
  if (!wanted.length) { fragment.append(text); return fragment; }
  const lower = text.toLowerCase();
  let at = 0;
  while (at < text.length) {
    let best = -1, bestWord = '';
    for (const w of wanted) {
      const i = lower.indexOf(w, at);
      if (i >= 0 && (best < 0 || i < best || (i === best && w.length > bestWord.length))) { best = i; bestWord = w; }
    }
    if (best < 0) break;
    if (best > at) fragment.append(text.slice(at, best));
    fragment.append(el('mark', '', text.slice(best, best + bestWord.length)));
    at = best + bestWord.length;
  }
  if (at < text.length) fragment.append(text.slice(at));
  return fragment;
}

const lineRow = (line, cls) => {
  const row = el('div', cls);
  row.append(el('span', 'time', when(line.time)), document.createTextNode('  '));
  return row;
};

export class HistoryPanel {
  // `section`: the (hidden) element to fill; `busNames()`: the prefixes the
  // page knows, for the bus field's suggestions; `label(prefix)`: a bus's name.
  constructor(section, busNames, label) {
    this.section = section;
    this.busNames = busNames;
    this.label = label;
    this.cursors = [];      // the `before` of each page shown so far (paging back)
    this.lastQuery = null;
    this.build();
    this.probe();
    window.addEventListener('hashchange', () => this.followHash());
  }

  build() {
    const s = this.section;
    s.replaceChildren();
    s.append(el('h2', '', 'History'));

    // ---- search ----
    const form = this.form = el('form', 'searchForm');
    form.id = 'searchForm';
    this.words = input('q', 'search', { id: 'searchWords', maxlength: '200', placeholder: 'words of a line',
                                        required: '', autocomplete: 'off' });
    this.bus = input('bus', 'text', { id: 'searchBus', list: 'historyBuses', maxlength: '200', placeholder: 'any' });
    this.unit = input('unit', 'number', { id: 'searchUnit', min: '0', max: '63', placeholder: 'any' });
    this.from = input('from', 'datetime-local', { id: 'searchFrom' });
    this.to = input('to', 'datetime-local', { id: 'searchTo' });
    const buses = el('datalist');
    buses.id = 'historyBuses';
    this.busList = buses;
    const go = el('button', '', 'Search');
    go.type = 'submit';
    go.id = 'searchGo';
    form.append(field('Words', this.words), field('Bus', this.bus), field('Unit', this.unit),
                field('From', this.from), field('To', this.to), go, buses);
    form.addEventListener('submit', (e) => { e.preventDefault(); this.cursors = []; this.search(''); });
    this.bus.addEventListener('focus', () => this.fillBuses());

    this.status = el('p', 'muted searchStatus');
    this.status.id = 'searchStatus';
    this.results = el('ol', 'searchResults');
    this.results.id = 'searchResults';
    const nav = el('div', 'pager');
    this.newer = el('button', '', 'Newer');
    this.older = el('button', '', 'Older');
    this.newer.type = this.older.type = 'button';
    this.newer.id = 'searchNewer';
    this.older.id = 'searchOlder';
    this.newer.hidden = this.older.hidden = true;
    this.newer.addEventListener('click', () => { this.cursors.pop(); this.search(this.cursors.pop() || ''); });
    this.older.addEventListener('click', () => this.search(this.nextCursor));
    nav.append(this.newer, this.older);
    const search = el('div', 'historyPart');
    search.id = 'search';
    search.append(el('h3', '', 'Search the lines'), form, this.status, this.results, nav);

    // ---- alarm history ----
    const alarms = el('div', 'historyPart');
    alarms.id = 'alarmHistory';
    this.days = el('select');
    this.days.id = 'alarmDays';
    for (const d of [1, 7, 30, 90]) {
      const o = el('option', '', d === 1 ? 'last 24 hours' : 'last ' + d + ' days');
      o.value = String(d);
      if (d === 7) o.selected = true;
      this.days.append(o);
    }
    this.days.addEventListener('change', () => this.loadAlarms());
    const refresh = el('button', '', 'Refresh');
    refresh.type = 'button';
    refresh.addEventListener('click', () => this.loadAlarms());
    const head = el('div', 'partHead');
    head.append(el('h3', '', 'Alarm history'), this.days, refresh);
    this.alarmStatus = el('p', 'muted');
    this.alarmTable = el('table', 'alarmHistory');
    this.alarmTable.innerHTML = '<thead><tr><th>Bus</th><th>Unit</th><th>Raised</th><th>Cleared</th>' +
      '<th>Duration</th><th>Text</th><th>Acknowledged</th></tr></thead>';
    this.alarmRows = el('tbody');
    this.alarmRows.id = 'alarmHistoryRows';
    this.alarmTable.append(this.alarmRows);
    this.countTable = el('table', 'alarmCounts');
    this.countTable.innerHTML = '<thead><tr><th>Bus</th><th>Unit</th><th>Name</th><th>Alarms</th>' +
      '<th>In alarm</th><th></th></tr></thead>';
    this.countRows = el('tbody');
    this.countRows.id = 'alarmCountRows';
    this.countTable.append(this.countRows);
    const tables = el('div', 'scroll');
    tables.append(this.alarmTable, el('h4', '', 'Alarms per unit'), this.countTable);
    alarms.append(head, this.alarmStatus, tables);

    // ---- a unit's timeline ----
    const timeline = el('div', 'historyPart');
    timeline.id = 'timeline';
    const tform = el('form', 'searchForm');
    this.tBus = input('bus', 'text', { id: 'timelineBus', list: 'historyBuses', maxlength: '200', required: '' });
    this.tUnit = input('unit', 'number', { id: 'timelineUnit', min: '0', max: '63', required: '' });
    this.tBus.addEventListener('focus', () => this.fillBuses());
    this.span = el('select');
    this.span.id = 'timelineSpan';
    for (const [value, text] of [['24h', 'last 24 hours'], ['30d', 'last 30 days']]) {
      const o = el('option', '', text);
      o.value = value;
      this.span.append(o);
    }
    const show = el('button', '', 'Show');
    show.type = 'submit';
    tform.append(field('Bus', this.tBus), field('Unit', this.tUnit), field('Span', this.span), show);
    tform.addEventListener('submit', (e) => { e.preventDefault(); this.loadTimeline(); });
    this.span.addEventListener('change', () => { if (this.tBus.value && this.tUnit.value !== '') this.loadTimeline(); });
    this.timelineStatus = el('p', 'muted');
    this.plot = el('div', 'plot');
    this.plot.id = 'timelinePlot';
    timeline.append(el('h3', '', 'Unit timeline'), tform, this.timelineStatus, this.plot);

    s.append(search, alarms, timeline);
  }

  fillBuses() {
    const names = [...new Set(this.busNames())].sort();
    if (this.busList.children.length === names.length) return;
    this.busList.replaceChildren(...names.map((n) => { const o = el('option'); o.value = n; return o; }));
  }

  // Whether the board has a history: its alarm history answers.
  async probe() {
    try {
      await this.loadAlarms();
    } catch (e) {
      if (e.status === 503 || e.status === 404) {
        this.section.hidden = true;
        document.body.dataset.history = 'none';
        // A history that comes later (its writer started after the board) shows then.
        setTimeout(() => this.probe(), 60000);
        return;
      }
    }
    this.section.hidden = false;
    document.body.dataset.history = 'ready';
    this.followHash();
  }

  followHash() {
    if (location.hash === '#search' && !this.section.hidden) {
      this.section.scrollIntoView();
      this.words.focus();
    }
  }

  async search(before) {
    const words = this.words.value.trim();
    if (!words) { this.status.textContent = 'Give a word to search for.'; return; }
    const params = { q: words, bus: this.bus.value.trim(), unit: this.unit.value.trim(),
                     from: isoOf(this.from.value), to: isoOf(this.to.value), before, limit: 20, context: 2 };
    this.status.textContent = 'Searching…';
    this.section.dataset.searching = 'yes';
    let answer;
    try {
      answer = await getJson('/api/search', params);
    } catch (e) {
      this.status.textContent = e.message;
      this.results.replaceChildren();
      this.newer.hidden = this.older.hidden = true;
      delete this.section.dataset.searching;
      return;
    }
    delete this.section.dataset.searching;
    this.cursors.push(before);
    this.nextCursor = answer.next || '';
    this.showMatches(answer, words.split(/\s+/));
  }

  showMatches(answer, words) {
    const matches = Array.isArray(answer.matches) ? answer.matches : [];
    this.results.replaceChildren();
    for (const m of matches) {
      const item = el('li', 'match');
      item.dataset.id = String(m.id);
      item.dataset.bus = String(m.bus);
      item.dataset.unit = two(m.unit);
      const head = el('div', 'matchHead');
      const open = el('button', 'linkish', 'timeline');
      open.type = 'button';
      open.addEventListener('click', () => this.showTimeline(String(m.bus), m.unit));
      head.append(el('span', 'matchBus', this.label(String(m.bus))), el('span', 'matchUnit', 'unit ' + two(m.unit)),
                  el('span', 'time', when(m.time)), open);
      const lines = el('div', 'context');
      for (const line of m.before || []) { const r = lineRow(line, 'ctx'); r.append(String(line.text)); lines.append(r); }
      const hit = lineRow(m, 'hit');
      hit.append(marked(String(m.text), words));
      lines.append(hit);
      for (const line of m.after || []) { const r = lineRow(line, 'ctx'); r.append(String(line.text)); lines.append(r); }
      item.append(head, lines);
      this.results.append(item);
    }
    const page = this.cursors.length;
    this.status.textContent = matches.length === 0
      ? (page > 1 ? 'No older matches.' : 'No line matches.')
      : 'Page ' + page + ': ' + matches.length + (answer.more ? ' matches, older ones follow' : ' matches') +
        ' (newest first)';
    this.newer.hidden = page <= 1;
    this.older.hidden = !answer.more;
  }

  async loadAlarms() {
    const days = parseInt(this.days.value, 10) || 7;
    const to = new Date();
    const from = new Date(to.getTime() - days * 86400000);
    this.alarmStatus.textContent = 'Loading…';
    let answer;
    try {
      answer = await getJson('/api/alarms/history', { from: from.toISOString(), to: to.toISOString(), limit: 200 });
    } catch (e) {
      this.alarmStatus.textContent = e.message;
      throw e;
    }
    this.showAlarms(answer);
    return answer;
  }

  showAlarms(answer) {
    const alarms = Array.isArray(answer.alarms) ? answer.alarms : [];
    this.alarmRows.replaceChildren();
    for (const a of alarms) {
      const row = el('tr', a.cleared ? 'finished' : 'standing');
      row.dataset.bus = String(a.bus);
      row.dataset.unit = two(a.unit);
      if (typeof a.durationMs === 'number') row.dataset.durationMs = String(a.durationMs);
      const unit = two(a.unit) + (a.name ? ' ' + a.name : '');
      const ack = a.acknowledged ? 'by ' + (a.by || 'unknown') + (a.acknowledgedAt ? ' at ' + when(a.acknowledgedAt) : '')
                                 : 'not acknowledged';
      const cells = [this.label(String(a.bus)), unit, when(a.raised), a.cleared ? when(a.cleared) : 'stands',
                     a.cleared ? durationText(a.durationMs) : 'for ' + durationText(a.durationMs), String(a.text || ''), ack];
      const classes = ['alarmBus', 'alarmUnit', 'raised', 'cleared', 'duration', 'text', 'ack'];
      cells.forEach((text, i) => row.append(el('td', classes[i], text)));
      this.alarmRows.append(row);
    }
    this.countRows.replaceChildren();
    for (const c of Array.isArray(answer.counts) ? answer.counts : []) {
      const row = el('tr');
      row.dataset.bus = String(c.bus);
      row.dataset.unit = two(c.unit);
      row.dataset.count = String(c.count);
      const open = el('button', 'linkish', 'timeline');
      open.type = 'button';
      open.addEventListener('click', () => this.showTimeline(String(c.bus), c.unit));
      const action = el('td');
      action.append(open);
      row.append(el('td', '', this.label(String(c.bus))), el('td', '', two(c.unit)), el('td', '', String(c.name || '')),
                 el('td', 'alarmCount', String(c.count)), el('td', '', durationText(c.totalMs)), action);
      this.countRows.append(row);
    }
    this.alarmStatus.textContent = alarms.length === 0 ? 'No alarm in this time.'
      : alarms.length + ' alarms' + (answer.more ? ' (the newest shown)' : '');
  }

  showTimeline(bus, unit) {
    this.tBus.value = bus;
    this.tUnit.value = String(unit);
    this.loadTimeline();
    document.getElementById('timeline').scrollIntoView();
  }

  async loadTimeline() {
    const bus = this.tBus.value.trim(), unit = this.tUnit.value.trim();
    if (!bus || unit === '') { this.timelineStatus.textContent = 'Give a bus and a unit.'; return; }
    this.timelineStatus.textContent = 'Loading…';
    let answer;
    try {
      answer = await getJson('/api/unit/timeline', { bus, unit, span: this.span.value });
    } catch (e) {
      this.timelineStatus.textContent = e.message;
      this.plot.replaceChildren();
      return;
    }
    this.plot.replaceChildren(timelinePlot(answer), timelineLegend());
    this.plot.dataset.bus = bus;
    this.plot.dataset.unit = two(answer.unit);
    this.plot.dataset.span = String(answer.span);
    this.timelineStatus.textContent = this.label(bus) + ' unit ' + two(answer.unit) + ', ' +
      (answer.span === '30d' ? 'last 30 days' : 'last 24 hours') + ': ' + (answer.totals ? answer.totals.answers + ' answers, ' +
      answer.totals.misses + ' misses, ' + answer.totals.lines + ' lines' : '');
  }
}
