// An operator's Acknowledge and Shelve on the alarm rows. The board marks an
// operator's page (meta tags: the role, the user, the page token); any other
// page stays read-only and this module draws nothing. A command is POSTed to
// the board, which sends it to the bus's master; the master's answer comes
// back over the socket ("commandResult") and is shown in the status line.

import { el } from './render.js';
import { two } from './state.js';

const meta = (name) => {
  const tag = document.querySelector('meta[name="' + name + '"]');
  return tag ? tag.content : '';
};

const SHELVE_MINUTES = [15, 30, 60, 120, 480];

export class Commands {
  constructor(label) {
    this.label = label; // names a bus by its prefix
    this.operator = meta('tavrix-role') === 'operator' && meta('tavrix-page') !== '';
    this.user = meta('tavrix-user');
    this.pageToken = meta('tavrix-page');
    this.pending = new Map(); // id -> what it was, for its answer
    if (!this.operator) return;
    document.body.classList.add('operator');
    const who = el('span', 'operatorName', 'Operator ' + this.user);
    document.querySelector('header').append(who);
    const head = document.querySelector('#alarmTable thead tr');
    head.append(el('th', 'actions', 'Actions'));
    this.status = el('p', 'commandStatus muted', '');
    this.status.id = 'commandStatus';
    this.status.setAttribute('role', 'status');
    document.getElementById('alarmsTitle').after(this.status);
  }

  // Called for every alarm row as it is drawn: the buttons, once, and their
  // state for this alarm.
  decorate(row, alarm) {
    if (!this.operator) return;
    let cell = row.querySelector('td.actions');
    if (!cell) {
      cell = el('td', 'actions');
      const ack = el('button', 'acknowledge', 'Acknowledge');
      ack.type = 'button';
      ack.addEventListener('click', () => this.send('acknowledge', cell.alarm));
      const shelve = el('button', 'shelve', 'Shelve');
      shelve.type = 'button';
      shelve.addEventListener('click', () => this.shelveForm(cell));
      cell.append(ack, shelve);
      row.append(cell);
    }
    cell.alarm = { bus: String(alarm.bus), unit: alarm.unit, raised: alarm.raised };
    const ack = cell.querySelector('button.acknowledge');
    const acknowledged = alarm.acknowledged === true;
    if (ack.disabled !== acknowledged) ack.disabled = acknowledged;
  }

  shelveForm(cell) {
    if (cell.querySelector('form')) return;
    const form = el('form', 'shelveForm');
    const minutes = el('select');
    minutes.setAttribute('aria-label', 'Shelve for');
    for (const m of SHELVE_MINUTES) {
      const option = el('option', '', m < 60 ? m + ' min' : (m / 60) + ' h');
      option.value = String(m);
      minutes.append(option);
    }
    const reason = el('input');
    reason.type = 'text';
    reason.required = true;
    reason.maxLength = 200;
    reason.placeholder = 'Reason';
    reason.setAttribute('aria-label', 'Reason');
    const ok = el('button', 'shelveOk', 'Shelve');
    ok.type = 'submit';
    const cancel = el('button', 'shelveCancel', 'Cancel');
    cancel.type = 'button';
    cancel.addEventListener('click', () => form.remove());
    form.append(minutes, reason, ok, cancel);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const text = reason.value.trim();
      if (!text) return;
      form.remove();
      this.send('shelve', cell.alarm, { minutes: Number(minutes.value), reason: text });
    });
    cell.append(form);
    reason.focus();
  }

  say(text, cls) {
    this.status.textContent = text;
    this.status.className = 'commandStatus ' + (cls || 'muted');
  }

  what(action, alarm) {
    return (action === 'shelve' ? 'Shelve' : 'Acknowledge') + ' ' + this.label(alarm.bus) + ' unit ' + two(alarm.unit);
  }

  async send(action, alarm, extra = {}) {
    if (!alarm) return;
    const what = this.what(action, alarm);
    this.say(what + ': sending…');
    let response, body;
    try {
      response = await fetch('/api/command', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', 'X-Tavrix-Page': this.pageToken },
        body: JSON.stringify(Object.assign({ action, bus: alarm.bus, unit: alarm.unit, raised: alarm.raised }, extra)),
      });
      body = await response.json();
    } catch (e) {
      this.say(what + ': the board did not take it (' + e.message + ')', 'refused');
      return;
    }
    if (response.status !== 202) {
      this.say(what + ': ' + String(body.error || response.status), 'refused');
      return;
    }
    this.pending.set(String(body.id), what);
    this.say(what + ': sent, waiting for the bus…');
  }

  // The bus's answer to a command (every page hears all; this page shows its own).
  result(message) {
    const what = this.pending.get(String(message.id));
    if (!what) return;
    this.pending.delete(String(message.id));
    this.say(what + ': ' + (message.done ? 'done' : 'not done') + ' (' + String(message.text) + ')',
             message.done ? 'done' : 'refused');
  }
}
