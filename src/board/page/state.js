// What the page knows, apart from how it is drawn: the times of the board's
// messages (UTC with Z) shown in the browser's own time zone, the alarms'
// order, the words for a unit's state. No DOM here.

export const two = (n) => String(n).padStart(2, '0');

// A moment of a message, or null.
export function moment(iso) {
  if (!iso || typeof iso !== 'string') return null;
  const d = new Date(iso);
  return isNaN(d) ? null : d;
}

export function clock(iso) {
  const d = moment(iso);
  if (!d) return typeof iso === 'string' ? iso : '';
  return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
}

function day(d) {
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
}

// The clock time today, the date with it on another day.
export function when(iso) {
  const d = moment(iso);
  if (!d) return String(iso || '');
  return day(new Date()) === day(d) ? clock(iso) : day(d) + ' ' + clock(iso);
}

// Newest first by the moment raised (not by the text: a time's text need not
// sort as its moment does); an alarm without a time last, then by bus and unit.
export function sortAlarms(alarms) {
  const list = Array.isArray(alarms) ? alarms.slice() : [];
  const at = (a) => { const d = moment(a.raised); return d ? d.getTime() : -Infinity; };
  list.sort((a, b) => (priorityOf(a) - priorityOf(b)) || (at(b) - at(a)) ||
                      String(a.bus).localeCompare(String(b.bus)) || (a.unit - b.unit));
  return list;
}

// An alarm's priority, 1 high to 3 low; a publisher of before priorities sends none: medium.
export const priorityOf = (a) => ([1, 2, 3].includes(a.priority) ? a.priority : 2);
export const priorityText = (p) => ['high', 'medium', 'low'][p - 1];

export const alarmKey = (a) => String(a.bus) + '/' + two(a.unit) + '/' + String(a.raised);

export function acknowledgedText(a) {
  const carried = a.carriedOver === true ? ', carried over from before the restart' : '';
  if (a.acknowledged !== true) return 'not acknowledged' + (a.cleared ? ', cleared ' + when(a.cleared) : '') + carried;
  let text = 'acknowledged' + (a.acknowledgedAt ? ' ' + when(a.acknowledgedAt) : '') + (a.by ? ' by ' + a.by : '');
  if (a.cleared) text += ', cleared ' + when(a.cleared);
  return text + carried;
}

// Where the site lists its installed units, one outside the list that has
// never answered nor raised an alarm is an empty address, not a fault.
export const notInstalled = (state) => state.installed === false && !state.lastAnswer && !state.alarm;

export function unitStateText(state) {
  if (state.noState) return 'no state published';
  if (notInstalled(state)) return 'not installed';
  if (state.missing) return 'missing: never answered';
  if (state.alarm) return state.lost ? 'in alarm, lost' : 'in alarm';
  if (state.lost) return 'lost';
  if (!state.lastAnswer) return 'no answer yet';
  return 'answering';
}

const lampColours = ['red', 'yellow', 'green', 'blue'];

// A lamp's class list and tool tip for a unit's state (undefined: none yet).
export function lampLook(unit, state, alarmSource) {
  let cls = 'lamp ';
  let title = 'Unit ' + two(unit);
  if (!state) return { cls: cls + 'none', title: title + '\nno state published', lamp: 'none' };
  if (notInstalled(state)) cls += 'notinstalled';
  else cls += lampColours.includes(state.lamp) ? state.lamp : 'red';
  if (state.lost) cls += ' lost';
  if (state.missing) cls += ' missing';
  if (state.alarm && !state.acknowledged && alarmSource !== 'bus') cls += ' unacknowledged';
  if (state.name) title += ' ' + state.name;
  title += '\n' + unitStateText(state);
  if (state.alarm) title += state.acknowledged ? ' (acknowledged)' : ' (not acknowledged)';
  if (!state.noState) {
    title += '\nLast answer: ' + (state.lastAnswer ? when(state.lastAnswer) : 'never');
    const c = state.counters || {};
    if (typeof c.misses === 'number')
      title += '\nMisses: ' + c.misses + (typeof c.missRun === 'number' ? ' (' + c.missRun + ' in a row)' : '');
  }
  return { cls, title, lamp: state.lamp || 'none' };
}

export const lineText = (line) => clock(line.time) + '  ' + String(line.text);
