// A unit's timeline drawn as inline SVG: per bucket a bar of answers (green,
// up) and of misses (red, down), the lines as a dark step line, and bands for
// the periods the unit was lost (red hatch) or in alarm (blue). Every bucket's
// numbers stay on its group as data-* attributes, for whoever reads the plot
// without looking at it. No DOM outside the <svg> it returns.

const SVG = 'http://www.w3.org/2000/svg';

function node(tag, attributes, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, String(value));
  if (text !== undefined) e.textContent = text;
  return e;
}

const two = (n) => String(n).padStart(2, '0');

function tickText(ms, spanMs) {
  const d = new Date(ms);
  return spanMs <= 2 * 86400000 ? two(d.getHours()) + ':' + two(d.getMinutes())
                                : two(d.getDate()) + '.' + two(d.getMonth() + 1) + '.';
}

// `timeline`: the board's answer of /api/unit/timeline.
export function timelinePlot(timeline, width = 900, height = 220) {
  const left = 44, right = 8, top = 10, bottom = 26;
  const plotW = width - left - right, plotH = height - top - bottom;
  const from = Date.parse(timeline.from), to = Date.parse(timeline.to);
  const span = Math.max(1, to - from);
  const buckets = Array.isArray(timeline.buckets) ? timeline.buckets : [];
  const x = (ms) => left + (Math.min(Math.max(ms, from), to) - from) / span * plotW;

  // Answers and misses on one scale (left), the lines on their own (right):
  // a unit answers thousands of times for each line it says.
  let most = 1, mostLines = 1;
  for (const b of buckets) {
    most = Math.max(most, b.answers || 0, b.misses || 0);
    mostLines = Math.max(mostLines, b.lines || 0);
  }
  const middle = top + plotH * 0.6;          // answers above, misses below
  const up = (n) => (n / most) * (plotH * 0.6 - 2);
  const down = (n) => (n / most) * (plotH * 0.4 - 2);

  const svg = node('svg', { class: 'timeline', viewBox: `0 0 ${width} ${height}`, role: 'img',
                            'data-from': timeline.from, 'data-to': timeline.to,
                            'data-buckets': buckets.length, 'data-most': most,
                            'data-most-lines': mostLines });
  svg.append(node('title', {}, 'Unit ' + two(timeline.unit) + ': answers, misses, lines, lost periods and alarms'));
  svg.append(node('rect', { class: 'frame', x: left, y: top, width: plotW, height: plotH }));

  const bands = node('g', { class: 'bands' });
  for (const [kind, list] of [['offline', timeline.offline], ['lost', timeline.lost], ['alarm', timeline.alarms]]) {
    for (const p of Array.isArray(list) ? list : []) {
      const start = Date.parse(p.from || p.raised);
      const endText = p.to || p.cleared;
      const end = endText ? Date.parse(endText) : to;
      if (!(end >= from) || !(start <= to)) continue;
      const x0 = x(start), x1 = Math.max(x(end), x0 + 1.5);
      const band = node('rect', { class: 'band ' + kind, x: x0, y: top, width: x1 - x0, height: plotH,
                                  'data-kind': kind, 'data-from': p.from || p.raised, 'data-to': endText || '' });
      band.append(node('title', {}, kind === 'alarm' ? 'alarm' + (p.text ? ': ' + p.text : '') : kind === 'lost' ? 'lost' : 'bus offline'));
      bands.append(band);
    }
  }
  svg.append(bands);

  const bars = node('g', { class: 'buckets' });
  const step = [];
  for (const b of buckets) {
    const start = Date.parse(b.start);
    const end = start + (timeline.bucketSeconds || 0) * 1000;
    const x0 = x(start), w = Math.max(1, x(end) - x0 - 1);
    const g = node('g', { class: 'bucket', 'data-start': b.start, 'data-answers': b.answers || 0,
                          'data-misses': b.misses || 0, 'data-lines': b.lines || 0,
                          'data-lost-seconds': b.lostSeconds || 0, 'data-alarm-seconds': b.alarmSeconds || 0 });
    g.append(node('title', {}, tickText(start, span) + ': ' + (b.answers || 0) + ' answers, ' + (b.misses || 0) +
                               ' misses, ' + (b.lines || 0) + ' lines'));
    if (b.answers) g.append(node('rect', { class: 'answers', x: x0, y: middle - up(b.answers), width: w, height: up(b.answers) }));
    if (b.misses) g.append(node('rect', { class: 'misses', x: x0, y: middle, width: w, height: down(b.misses) }));
    bars.append(g);
    const y = middle - ((b.lines || 0) / mostLines) * (plotH * 0.6 - 2);
    step.push(`${x0.toFixed(1)},${y.toFixed(1)}`, `${(x0 + w + 1).toFixed(1)},${y.toFixed(1)}`);
  }
  svg.append(bars);
  if (step.length) svg.append(node('polyline', { class: 'lines', points: step.join(' ') }));
  svg.append(node('line', { class: 'axis', x1: left, y1: middle, x2: left + plotW, y2: middle }));

  // Scale: the largest count, and a few times along the foot.
  svg.append(node('text', { class: 'scale', x: left - 4, y: top + 10, 'text-anchor': 'end' }, String(most)));
  svg.append(node('text', { class: 'scale', x: left - 4, y: middle + 4, 'text-anchor': 'end' }, '0'));
  svg.append(node('text', { class: 'scale lines', x: left + plotW - 4, y: top + 10, 'text-anchor': 'end' },
                  mostLines + ' lines'));
  const ticks = 6;
  for (let i = 0; i <= ticks; ++i) {
    const ms = from + span * i / ticks;
    svg.append(node('text', { class: 'tick', x: x(ms), y: height - 8,
                              'text-anchor': i === 0 ? 'start' : i === ticks ? 'end' : 'middle' }, tickText(ms, span)));
  }
  return svg;
}

// The legend under the plot, as HTML.
export function timelineLegend() {
  const legend = document.createElement('div');
  legend.className = 'legend';
  for (const [cls, text] of [['answers', 'answers'], ['misses', 'misses'], ['lines', 'lines'],
                             ['lost', 'lost'], ['alarm', 'in alarm'], ['offline', 'bus offline']]) {
    const item = document.createElement('span');
    const swatch = document.createElement('i');
    swatch.className = 'swatch ' + cls;
    item.append(swatch, document.createTextNode(text));
    legend.append(item);
  }
  return legend;
}
