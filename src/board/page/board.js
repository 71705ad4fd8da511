// The site board's page: a snapshot and then the changes the board pushes
// over its WebSocket (socket.js), kept and worded by state.js, drawn by
// render.js. Plain modules, no build step and no eval: the page's content
// security policy (scripts of the board only) holds.

import { clock } from './state.js';
import { BusPanels, AlarmTable, LinesPanel, setBroker } from './render.js';
import { BoardSocket } from './socket.js';
import { HistoryPanel } from './history.js';
import { Commands } from './commands.js';

// For whoever measures the page: how long applying each batch of news took.
const stats = window.tavrixBoard = { messages: 0, applyMs: [], connected: false };

const socket = new BoardSocket({ onMessage: take, onOpen: opened, onClose: closed });
const lines = new LinesPanel((watched) => socket.watch(watched));
const buses = new BusPanels(document.getElementById('buses'), document.getElementById('noBuses'),
                            (prefix, unit) => {
                              const bus = buses.get(prefix);
                              const state = bus && bus.units.get(unit);
                              lines.open(prefix, unit, state && state.name, buses.label(prefix));
                            });
// The history's search, alarm history and timelines (hidden without a history).
window.tavrixHistory = new HistoryPanel(document.getElementById('history'), () => [...buses.buses.keys()],
                                        (prefix) => buses.label(prefix));
const commands = new Commands((prefix) => buses.label(prefix));
const alarms = new AlarmTable((prefix) => buses.label(prefix), (row, a) => commands.decorate(row, a));

function apply(message) {
  if (message.type === 'lines') {
    lines.answer(message);
    return;
  }
  if (message.type === 'commandResult') {
    commands.result(message);
    return;
  }
  if (message.type === 'snapshot') {
    const seen = new Set();
    for (const header of message.buses || []) {
      seen.add(header.prefix);
      buses.setBus(header);
    }
    for (const prefix of [...buses.buses.keys()]) if (!seen.has(prefix)) buses.remove(prefix);
    alarms.show(message.alarms);
    setBroker(message.broker !== false, message.brokerSince);
    return;
  }
  if ('broker' in message) setBroker(message.broker, message.brokerSince);
  for (const header of message.buses || []) buses.setHeader(header);
  for (const state of message.units || []) buses.setUnit(state);
  if (message.alarms) alarms.show(message.alarms);
  if (message.journal) {
    const byBus = new Map();
    for (const j of message.journal) {
      if (!byBus.has(j.bus)) byBus.set(j.bus, []);
      byBus.get(j.bus).push(String(j.text));
    }
    for (const [prefix, texts] of byBus) buses.panel(prefix).journal.append(texts);
  }
  if (message.lines) lines.add(message.lines);
}

// The board sends at most four batches a second: each is applied as it
// comes, touching only what changed; the browser draws them with its next frame.
function take(message) {
  ++stats.messages;
  const started = performance.now();
  try { apply(message); } catch (e) { console.error(e); }
  document.getElementById('updated').textContent = 'updated ' + clock(new Date().toISOString());
  stats.applyMs.push(performance.now() - started);
  if (stats.applyMs.length > 10000) stats.applyMs.splice(0, 5000);
}

function opened() {
  stats.connected = true;
  document.getElementById('connectionLost').hidden = true;
  document.body.classList.remove('stale');
}

// Nothing shown is live any more: say so and grey it; the socket tries again.
function closed() {
  stats.connected = false;
  document.getElementById('connectionLost').hidden = false;
  document.body.classList.add('stale');
}

alarms.show([]);
socket.connect();
