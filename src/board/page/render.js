// Drawing the page. Everything that comes from the buses is text: it only
// ever goes into the page through textContent and attributes. A batch
// touches what it changes: lamps one by one, alarm rows by their key, lines
// and journal lines appended and let go of whole.

import { two, when, sortAlarms, alarmKey, acknowledgedText, lampLook, lineText, priorityOf, priorityText }
  from './state.js';

export const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

// A <pre> of lines, each its own text node: the oldest go whole when it is full.
export class TextLog {
  constructor(pre, maxLines) {
    this.pre = pre;
    this.maxLines = maxLines;
  }

  clear() { this.pre.replaceChildren(); }

  append(texts) {
    if (!texts.length) return;
    const pre = this.pre;
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    const fresh = document.createDocumentFragment();
    for (const text of texts.slice(-this.maxLines)) fresh.append(document.createTextNode(text + '\n'));
    pre.append(fresh);
    let extra = pre.childNodes.length - this.maxLines;
    while (extra-- > 0) pre.firstChild.remove();
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
}

// ---- one panel per bus ----

export class BusPanels {
  constructor(main, noBuses, onLamp) {
    this.main = main;
    this.noBuses = noBuses;
    this.onLamp = onLamp;
    this.buses = new Map(); // prefix -> { header, el, statusEl, lampsEl, journal, lamps[], units: Map }
  }

  get(prefix) { return this.buses.get(prefix); }

  // What the page calls a bus: its name, else its prefix.
  label(prefix) {
    const bus = this.buses.get(prefix);
    return (bus && bus.header.name) || prefix;
  }

  panel(prefix) {
    let bus = this.buses.get(prefix);
    if (bus) return bus;
    const section = el('section', 'bus');
    section.dataset.bus = prefix;
    const title = el('h2');
    const status = el('span', 'status unknown', 'status unknown');
    // The bus's friendly name where it publishes one; its topic prefix stays the tool tip.
    const name = el('span', 'prefix', prefix);
    name.title = prefix;
    title.append(name, status);
    const lamps = el('div', 'lamps');
    const journal = el('details', 'journal');
    const pre = el('pre');
    journal.append(el('summary', '', 'Journal'), pre);
    section.append(title, lamps, journal);
    bus = { header: { prefix, range: 32, status: 'unknown' }, el: section, statusEl: status, nameEl: name,
            lampsEl: lamps, journal: new TextLog(pre, 50), lamps: [], units: new Map() };
    this.buses.set(prefix, bus);
    const after = [...this.buses.keys()].sort().find((p) => p > prefix);
    this.main.insertBefore(section, after ? this.buses.get(after).el : null);
    this.setRange(bus, 32);
    this.noBuses.hidden = true;
    return bus;
  }

  remove(prefix) {
    const bus = this.buses.get(prefix);
    if (bus) bus.el.remove();
    this.buses.delete(prefix);
    this.noBuses.hidden = this.buses.size > 0;
  }

  setRange(bus, range) {
    if (bus.lamps.length === range) return;
    while (bus.lamps.length < range) {
      const unit = bus.lamps.length;
      const lamp = el('button', 'lamp none', two(unit));
      lamp.type = 'button';
      lamp.dataset.unit = two(unit);
      lamp.title = 'Unit ' + two(unit) + '\nno state published';
      lamp.addEventListener('click', () => this.onLamp(bus.header.prefix, unit));
      bus.lampsEl.append(lamp);
      bus.lamps.push(lamp);
    }
    while (bus.lamps.length > range) bus.lamps.pop().remove();
    for (const unit of bus.units.keys()) if (unit < range) this.drawUnit(bus, unit);
  }

  setHeader(header) {
    const bus = this.panel(header.prefix);
    bus.header = header;
    const label = header.name || header.prefix;
    if (bus.nameEl.textContent !== label) bus.nameEl.textContent = label;
    this.setRange(bus, header.range === 64 ? 64 : 32);
    bus.el.classList.toggle('offline', header.status !== 'online');
    bus.el.dataset.status = header.status;
    let text = header.status;
    if (header.status === 'offline' && header.since)
      text = header.sinceKnown ? 'offline since ' + when(header.since)
                               : 'offline (before ' + when(header.since) + ')';
    else if (header.status === 'unknown')
      text = 'status unknown';
    bus.statusEl.textContent = text;
    bus.statusEl.className = 'status ' + header.status;
  }

  drawUnit(bus, unit) {
    const lamp = bus.lamps[unit];
    if (!lamp) return;
    const look = lampLook(unit, bus.units.get(unit), bus.header.alarmSource);
    if (lamp.className !== look.cls) lamp.className = look.cls;
    if (lamp.title !== look.title) lamp.title = look.title;
    if (lamp.dataset.lamp !== look.lamp) lamp.dataset.lamp = look.lamp;
  }

  setUnit(state) {
    const unit = state.unit;
    if (typeof unit !== 'number' || unit < 0 || unit > 63) return;
    const bus = this.panel(state.bus);
    if (state.removed) bus.units.delete(unit); else bus.units.set(unit, state);
    this.drawUnit(bus, unit);
  }

  // A whole bus from a snapshot.
  setBus(header) {
    this.setHeader(header);
    const bus = this.buses.get(header.prefix);
    bus.units.clear();
    for (const state of header.units || []) bus.units.set(state.unit, state);
    for (let unit = 0; unit < bus.lamps.length; ++unit) this.drawUnit(bus, unit);
    bus.journal.clear();
    bus.journal.append((header.journal || []).map(String));
  }
}

// ---- the alarms of the site, one row per alarm, kept by its key ----

export class AlarmTable {
  // `label` names a bus by its prefix; `decorate(row, alarm)`, if given,
  // adds to each row as it is drawn (an operator's buttons).
  constructor(label, decorate) {
    this.label = label;
    this.decorate = decorate;
    this.rows = new Map(); // key -> row
    this.body = document.getElementById('alarmRows');
    this.count = document.getElementById('alarmCount');
    this.none = document.getElementById('noAlarms');
    this.table = document.getElementById('alarmTable');
  }

  static setText(cell, text) {
    if (cell.textContent !== text) cell.textContent = text;
  }

  row(key, a) {
    let row = this.rows.get(key);
    if (!row) {
      row = el('tr');
      row.dataset.bus = String(a.bus);
      row.dataset.unit = two(a.unit);
      row.append(el('td', 'priority'), el('td', 'alarmBus'), el('td', 'alarmUnit'), el('td', 'name'),
                 el('td', 'since'), el('td', 'text'), el('td', 'ack'));
      this.rows.set(key, row);
    }
    const priority = priorityOf(a);
    const cls = (a.acknowledged === true ? 'acknowledged' : 'unacknowledged') + (a.cleared ? ' cleared' : '') +
                ' priority' + priority + (a.shelved === true ? ' shelved' : '');
    if (row.className !== cls) row.className = cls;
    const cells = row.children;
    const texts = [priorityText(priority), this.label(String(a.bus)), two(a.unit), a.name || '', when(a.raised),
                   a.text || '', acknowledgedText(a) + (a.shelved === true ? ', shelved' : '')];
    texts.forEach((text, i) => AlarmTable.setText(cells[i], text));
    if (this.decorate) this.decorate(row, a);
    return row;
  }

  show(alarms) {
    const list = sortAlarms(alarms);
    const keep = new Set();
    let next = this.body.firstChild;
    for (const a of list) {
      const key = alarmKey(a);
      if (keep.has(key)) continue;
      keep.add(key);
      const row = this.row(key, a);
      if (row !== next) this.body.insertBefore(row, next);
      else next = next.nextSibling;
    }
    for (const [key, row] of this.rows) {
      if (!keep.has(key)) { row.remove(); this.rows.delete(key); }
    }
    AlarmTable.setText(this.count, String(keep.size));
    this.count.classList.toggle('some', keep.size > 0);
    this.none.hidden = keep.size > 0;
    this.table.hidden = keep.size === 0;
  }
}

// ---- a unit's lines: the board answers the watch with the stored ones, the
// batches bring the rest; until the answer is in, batches' lines are not its ----

export class LinesPanel {
  constructor(onWatch) {
    this.onWatch = onWatch;
    this.watched = null; // { bus, unit, answered }
    this.panel = document.getElementById('linesPanel');
    this.title = document.getElementById('linesTitle');
    this.log = new TextLog(document.getElementById('lines'), 2000);
    document.getElementById('linesClose').addEventListener('click', () => this.close());
  }

  open(prefix, unit, name, label = prefix) {
    this.watched = { bus: prefix, unit, answered: false };
    this.title.textContent = label + ' unit ' + two(unit) + (name ? ' ' + name : '');
    this.log.clear();
    this.panel.hidden = false;
    this.onWatch({ bus: prefix, unit });
  }

  close() {
    this.watched = null;
    this.panel.hidden = true;
    this.onWatch(null);
  }

  watches(batch) {
    return this.watched && batch.bus === this.watched.bus && batch.unit === this.watched.unit;
  }

  // The board's answer to the watch: the unit's stored lines.
  answer(message) {
    if (!this.watches(message)) return;
    this.watched.answered = true;
    this.log.clear();
    this.log.append((message.lines || []).map(lineText));
  }

  // New lines of a batch.
  add(batch) {
    if (!this.watches(batch) || !this.watched.answered) return;
    this.log.append((batch.lines || []).map(lineText));
  }
}

export function setBroker(connected, since) {
  const banner = document.getElementById('brokerLost');
  banner.hidden = connected;
  if (!connected)
    banner.textContent = 'The board has lost the broker' + (since ? ' since ' + when(since) : '') +
                         ': the lamps are not live.';
  document.body.classList.toggle('brokerLost', !connected);
}
