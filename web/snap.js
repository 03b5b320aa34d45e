// Object snaps: the point of an entity near the cursor that a click gives
// instead of the cursor's own point: an endpoint, a midpoint, a centre, the
// nearest point of a curve, or the foot of the perpendicular from the last
// point given. Read from the page's store, in drawing units.

import { ARC, CIRCLE, LINE, POLYLINE, bulgeArc } from './store.js';

export const SNAP_KINDS = ['end', 'mid', 'centre', 'perpendicular', 'nearest'];

const TAU = 2 * Math.PI;

// Angle a (radians) is on the arc counter-clockwise from start to end.
function onArc(a, start, end) {
  const sweep = (((end - start) % TAU) + TAU) % TAU || TAU;
  const at = (((a - start) % TAU) + TAU) % TAU;
  return at <= sweep;
}

function footOnSegment(px, py, x1, y1, x2, y2, clamp) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const length2 = dx * dx + dy * dy;
  if (length2 === 0) return [x1, y1];
  let u = ((px - x1) * dx + (py - y1) * dy) / length2;
  if (clamp) u = Math.max(0, Math.min(1, u));
  else if (u < 0 || u > 1) return null;
  return [x1 + u * dx, y1 + u * dy];
}

// The point of a circle (or of an arc from start to end) nearest (px, py).
function footOnArc(px, py, cx, cy, r, start, end, clamp) {
  const a = Math.atan2(py - cy, px - cx);
  if (start === undefined || onArc(a, start, end)) return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  if (!clamp) return null;
  const ends = [[cx + r * Math.cos(start), cy + r * Math.sin(start)], [cx + r * Math.cos(end), cy + r * Math.sin(end)]];
  return Math.hypot(px - ends[0][0], py - ends[0][1]) <= Math.hypot(px - ends[1][0], py - ends[1][1]) ? ends[0] : ends[1];
}

// Every snap point of entity i: [{kind, x, y}], for the cursor at (x, y)
// and `base` ([x, y] or null) for the perpendicular.
export function snapPoints(store, i, x, y, base) {
  const p = store.numbers;
  const s = store.start[i];
  const points = [];
  const add = (kind, point) => {
    if (point) points.push({ kind, x: point[0], y: point[1] });
  };
  const segment = (x1, y1, x2, y2, bulge) => {
    add('end', [x1, y1]);
    add('end', [x2, y2]);
    const arc = bulge ? bulgeArc(x1, y1, x2, y2, bulge) : null;
    if (!arc) {
      add('mid', [(x1 + x2) / 2, (y1 + y2) / 2]);
      add('nearest', footOnSegment(x, y, x1, y1, x2, y2, true));
      if (base) add('perpendicular', footOnSegment(base[0], base[1], x1, y1, x2, y2, false));
      return;
    }
    const [cx, cy, r, start, end] = arc;
    const middle = start + ((((end - start) % TAU) + TAU) % TAU) / 2;
    add('mid', [cx + r * Math.cos(middle), cy + r * Math.sin(middle)]);
    add('centre', [cx, cy]);
    add('nearest', footOnArc(x, y, cx, cy, r, start, end, true));
    if (base) add('perpendicular', footOnArc(base[0], base[1], cx, cy, r, start, end, false));
  };
  switch (store.kind[i]) {
    case LINE:
      segment(p[s], p[s + 1], p[s + 2], p[s + 3], 0);
      break;
    case CIRCLE: {
      const [cx, cy, r] = [p[s], p[s + 1], p[s + 2]];
      add('centre', [cx, cy]);
      add('nearest', footOnArc(x, y, cx, cy, r));
      if (base) add('perpendicular', footOnArc(base[0], base[1], cx, cy, r));
      break;
    }
    case ARC: {
      const [cx, cy, r, start, end] = [p[s], p[s + 1], p[s + 2], p[s + 3], p[s + 4]];
      const a = [cx + r * Math.cos(start), cy + r * Math.sin(start)];
      const b = [cx + r * Math.cos(end), cy + r * Math.sin(end)];
      const middle = start + ((((end - start) % TAU) + TAU) % TAU) / 2;
      add('end', a);
      add('end', b);
      add('mid', [cx + r * Math.cos(middle), cy + r * Math.sin(middle)]);
      add('centre', [cx, cy]);
      add('nearest', footOnArc(x, y, cx, cy, r, start, end, true));
      if (base) add('perpendicular', footOnArc(base[0], base[1], cx, cy, r, start, end, false));
      break;
    }
    case POLYLINE:
      store.eachSegment(i, segment, () => {});
      break;
    default:
      break;
  }
  return points;
}

// The snap a click at (x, y) takes among entities `near`, within `aperture`
// (drawing units), with the kinds in `kinds` (a Set) switched on: the
// nearest endpoint, midpoint, centre or perpendicular foot, else the
// nearest point of a curve. Null when none is within the aperture.
export function snapAt(store, near, x, y, aperture, kinds, base = null) {
  let best = null;
  let nearest = null;
  for (const i of near) {
    for (const point of snapPoints(store, i, x, y, base)) {
      if (!kinds.has(point.kind)) continue;
      const d = Math.hypot(point.x - x, point.y - y);
      if (d > aperture) continue;
      const found = { ...point, index: i, distance: d };
      if (point.kind === 'nearest') {
        if (!nearest || d < nearest.distance) nearest = found;
      } else if (!best || d < best.distance) {
        best = found;
      }
    }
  }
  return best ?? nearest;
}
