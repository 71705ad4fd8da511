// The site board's page: a snapshot and then the changes the board pushes
// over its WebSocket. Everything that comes from the buses is text: it only
// ever goes into the page through textContent and attributes.
'use strict';

(function () {
  const buses = new Map();      // prefix -> { header, el, lamps[], units: Map }
  let socket = null;
  let retryMs = 1000;
  let watched = null;           // { bus, unit } whose lines the panel shows

  // For whoever measures the page: how long applying each batch of news took.
  const stats = window.tavrixBoard = { messages: 0, applyMs: [], connected: false };

  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const two = (n) => String(n).padStart(2, '0');
  const clock = (iso) => {
    if (!iso || typeof iso !== 'string') return '';
    const d = new Date(iso);
    if (isNaN(d)) return iso;
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  };
  const day = (iso) => {
    const d = new Date(iso);
    if (isNaN(d)) return '';
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  };
  const when = (iso) => {
    const d = new Date(iso);
    if (isNaN(d)) return String(iso || '');
    const today = day(new Date().toISOString()) === day(iso);
    return today ? clock(iso) : day(iso) + ' ' + clock(iso);
  };

  // ---- one panel per bus ----

  function busPanel(prefix) {
    let bus = buses.get(prefix);
    if (bus) return bus;
    const section = el('section', 'bus');
    section.dataset.bus = prefix;
    const title = el('h2');
    const name = el('span', 'prefix', prefix);
    const status = el('span', 'status unknown', 'status unknown');
    title.append(name, status);
    const lamps = el('div', 'lamps');
    const journal = el('details', 'journal');
    journal.append(el('summary', '', 'Journal'), el('pre'));
    section.append(title, lamps, journal);
    name.title = prefix;
    bus = { header: { prefix, range: 32, status: 'unknown' }, el: section, statusEl: status, nameEl: name,
            lampsEl: lamps, journalEl: journal.querySelector('pre'), lamps: [], units: new Map() };
    buses.set(prefix, bus);
    placeBus(bus);
    setRange(bus, 32);
    document.getElementById('noBuses').hidden = true;
    return bus;
  }

  function placeBus(bus) {
    const main = document.getElementById('buses');
    const after = [...buses.keys()].sort().find((p) => p > bus.header.prefix);
    main.insertBefore(bus.el, after ? buses.get(after).el : null);
  }

  function setRange(bus, range) {
    if (bus.lamps.length === range) return;
    while (bus.lamps.length < range) {
      const unit = bus.lamps.length;
      const lamp = el('button', 'lamp none', two(unit));
      lamp.type = 'button';
      lamp.dataset.unit = two(unit);
      lamp.title = 'Unit ' + two(unit) + '\nno state published';
      lamp.addEventListener('click', () => openLines(bus.header.prefix, unit));
      bus.lampsEl.append(lamp);
      bus.lamps.push(lamp);
    }
    while (bus.lamps.length > range) bus.lamps.pop().remove();
    for (const unit of bus.units.keys()) if (unit < range) drawUnit(bus, unit);
  }

  function setHeader(header) {
    const bus = busPanel(header.prefix);
    bus.header = header;
    // The bus's friendly name where it publishes one; its topic prefix stays the tool tip.
    bus.nameEl.textContent = header.name || header.prefix;
    setRange(bus, header.range === 64 ? 64 : 32);
    const offline = header.status !== 'online';
    bus.el.classList.toggle('offline', offline);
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

  function busLabel(prefix) {
    const bus = buses.get(prefix);
    return (bus && bus.header.name) || prefix;
  }

  function unitState(state) {
    if (state.noState) return 'no state published';
    if (state.missing) return 'missing: never answered';
    if (state.alarm) return state.lost ? 'in alarm, lost' : 'in alarm';
    if (state.lost) return 'lost';
    if (!state.lastAnswer) return 'no answer yet';
    return 'answering';
  }

  function drawUnit(bus, unit) {
    const lamp = bus.lamps[unit];
    const state = bus.units.get(unit);
    if (!lamp) return;
    let cls = 'lamp ';
    let title = 'Unit ' + two(unit);
    if (!state) {
      cls += 'none';
      title += '\nno state published';
    } else {
      cls += ['red', 'yellow', 'green', 'blue'].includes(state.lamp) ? state.lamp : 'red';
      if (state.lost) cls += ' lost';
      if (state.missing) cls += ' missing';
      if (state.alarm && !state.acknowledged && bus.header.alarmSource !== 'bus') cls += ' unacknowledged';
      if (state.name) title += ' ' + state.name;
      title += '\n' + unitState(state);
      if (state.alarm) title += state.acknowledged ? ' (acknowledged)' : ' (not acknowledged)';
      if (!state.noState) {
        title += '\nLast answer: ' + (state.lastAnswer ? when(state.lastAnswer) : 'never');
        const c = state.counters || {};
        if (typeof c.misses === 'number')
          title += '\nMisses: ' + c.misses + (typeof c.missRun === 'number' ? ' (' + c.missRun + ' in a row)' : '');
      }
    }
    if (lamp.className !== cls) lamp.className = cls;
    if (lamp.title !== title) lamp.title = title;
    const name = state && state.lamp ? state.lamp : 'none';
    if (lamp.dataset.lamp !== name) lamp.dataset.lamp = name;
  }

  function setUnit(state) {
    const bus = busPanel(state.bus);
    const unit = state.unit;
    if (typeof unit !== 'number' || unit < 0 || unit > 63) return;
    if (state.removed) bus.units.delete(unit); else bus.units.set(unit, state);
    drawUnit(bus, unit);
  }

  function addJournal(bus, lines) {
    const pre = bus.journalEl;
    pre.textContent = (pre.textContent ? pre.textContent + '\n' : '') + lines.join('\n');
    const all = pre.textContent.split('\n');
    if (all.length > 50) pre.textContent = all.slice(-50).join('\n');
    pre.scrollTop = pre.scrollHeight;
  }

  // ---- the alarms of the site ----

  function drawAlarms(alarms) {
    const rows = document.getElementById('alarmRows');
    const list = Array.isArray(alarms) ? alarms.slice() : [];
    list.sort((a, b) => String(b.raised).localeCompare(String(a.raised)));
    const fresh = document.createDocumentFragment();
    for (const a of list) {
      const row = el('tr');
      row.dataset.bus = String(a.bus);
      row.dataset.unit = two(a.unit);
      const acknowledged = a.acknowledged !== null && a.acknowledged !== undefined && a.acknowledged !== false;
      row.className = (acknowledged ? 'acknowledged' : 'unacknowledged') + (a.cleared ? ' cleared' : '');
      let ack = 'not acknowledged';
      if (acknowledged)
        ack = 'acknowledged' + (typeof a.acknowledged === 'string' ? ' ' + when(a.acknowledged) : '') +
              (a.by ? ' by ' + a.by : '');
      if (a.cleared) ack += ', cleared ' + when(a.cleared);
      row.append(el('td', 'alarmBus', busLabel(String(a.bus))), el('td', 'alarmUnit', two(a.unit)),
                 el('td', 'name', a.name || ''), el('td', 'since', when(a.raised)),
                 el('td', 'text', a.text || ''), el('td', 'ack', ack));
      fresh.append(row);
    }
    rows.replaceChildren(fresh);
    const count = document.getElementById('alarmCount');
    count.textContent = String(list.length);
    count.classList.toggle('some', list.length > 0);
    document.getElementById('noAlarms').hidden = list.length > 0;
    document.getElementById('alarmTable').hidden = list.length === 0;
  }

  // ---- a unit's lines ----

  function openLines(prefix, unit) {
    watched = { bus: prefix, unit };
    const panel = document.getElementById('linesPanel');
    const bus = buses.get(prefix);
    const state = bus && bus.units.get(unit);
    document.getElementById('linesTitle').textContent =
      busLabel(prefix) + ' unit ' + two(unit) + (state && state.name ? ' ' + state.name : '');
    const pre = document.getElementById('lines');
    pre.textContent = '';
    panel.hidden = false;
    sendWatch();
    fetch('/api/lines?bus=' + encodeURIComponent(prefix) + '&unit=' + two(unit) + '&limit=200',
          { credentials: 'same-origin' })
      .then((r) => r.ok ? r.json() : { lines: [] })
      .then((body) => {
        if (!watched || watched.bus !== prefix || watched.unit !== unit) return;
        const earlier = (body.lines || []).map(lineText).join('\n');
        pre.textContent = earlier + (pre.textContent ? '\n' + pre.textContent : '');
        pre.scrollTop = pre.scrollHeight;
      })
      .catch(() => {});
  }

  function lineText(line) {
    return clock(line.time) + '  ' + String(line.text);
  }

  function addLines(batch) {
    if (!watched || batch.bus !== watched.bus || batch.unit !== watched.unit) return;
    const pre = document.getElementById('lines');
    const text = batch.lines.map(lineText).join('\n');
    pre.textContent = pre.textContent ? pre.textContent + '\n' + text : text;
    if (pre.textContent.length > 200000) pre.textContent = pre.textContent.slice(-150000);
    pre.scrollTop = pre.scrollHeight;
  }

  document.getElementById('linesClose').addEventListener('click', () => {
    watched = null;
    document.getElementById('linesPanel').hidden = true;
    sendWatch();
  });

  function sendWatch() {
    if (socket && socket.readyState === WebSocket.OPEN)
      socket.send(JSON.stringify({ watch: watched }));
  }

  // ---- the board's news ----

  function setBroker(connected, since) {
    const banner = document.getElementById('brokerLost');
    banner.hidden = connected;
    if (!connected)
      banner.textContent = 'The board has lost the broker' + (since ? ' since ' + when(since) : '') +
                           ': the lamps are not live.';
    document.body.classList.toggle('brokerLost', !connected);
  }

  function apply(message) {
    if (message.type === 'snapshot') {
      const seen = new Set();
      for (const header of message.buses || []) {
        seen.add(header.prefix);
        setHeader(header);
        const bus = buses.get(header.prefix);
        bus.units.clear();
        for (const state of header.units || []) bus.units.set(state.unit, state);
        for (let unit = 0; unit < bus.lamps.length; ++unit) drawUnit(bus, unit);
        bus.journalEl.textContent = '';
        if ((header.journal || []).length) addJournal(bus, header.journal);
      }
      for (const [prefix, bus] of buses) if (!seen.has(prefix)) { bus.el.remove(); buses.delete(prefix); }
      document.getElementById('noBuses').hidden = buses.size > 0;
      drawAlarms(message.alarms);
      setBroker(message.broker !== false, message.brokerSince);
      return;
    }
    if ('broker' in message) setBroker(message.broker, message.brokerSince);
    for (const header of message.buses || []) setHeader(header);
    for (const state of message.units || []) setUnit(state);
    if (message.alarms) drawAlarms(message.alarms);
    if (message.journal) {
      const byBus = new Map();
      for (const j of message.journal) {
        if (!byBus.has(j.bus)) byBus.set(j.bus, []);
        byBus.get(j.bus).push(String(j.text));
      }
      for (const [prefix, lines] of byBus) addJournal(busPanel(prefix), lines);
    }
    if (message.lines) addLines(message.lines);
  }

  // The board sends at most four batches a second: each is applied as it
  // comes, touching only what changed; the browser draws them with its next frame.
  function take(message) {
    const started = performance.now();
    try { apply(message); } catch (e) { console.error(e); }
    document.getElementById('updated').textContent = 'updated ' + clock(new Date().toISOString());
    stats.applyMs.push(performance.now() - started);
    if (stats.applyMs.length > 10000) stats.applyMs.splice(0, 5000);
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws');
    socket.onopen = () => {
      retryMs = 1000;
      stats.connected = true;
      document.getElementById('connectionLost').hidden = true;
      document.body.classList.remove('stale');
      sendWatch();
    };
    socket.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      ++stats.messages;
      take(message);
    };
    socket.onclose = () => {
      // Nothing shown is live any more: say so, grey it, and try again.
      stats.connected = false;
      document.getElementById('connectionLost').hidden = false;
      document.body.classList.add('stale');
      socket = null;
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    };
  }

  drawAlarms([]);
  connect();
})();
