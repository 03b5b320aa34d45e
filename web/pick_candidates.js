// The candidates under the cursor, the page's own hit-test for the status
// bar: how far a drawing point lies from each entity's curve, as the host
// measures it (a text by its estimated box), and the entities under a pick
// box in the order the host takes them: nearest first; at equal distance a
// curve before a text's box, then the one drawn last.

import { ARC, CIRCLE, LINE, POLYLINE, TEXT, bulgeArc } from './store.js';

const TAU = Math.PI * 2;

function segmentDistance(x, y, x1, y1, x2, y2) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const length2 = dx * dx + dy * dy;
  let t = length2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / length2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(x - (x1 + t * dx), y - (y1 + t * dy));
}

// Distance to the arc counter-clockwise from `start` to `end` about (cx, cy).
function arcDistance(x, y, cx, cy, r, start, end) {
  let sweep = (end - start) % TAU;
  if (sweep < 0) sweep += TAU;
  let at = (Math.atan2(y - cy, x - cx) - start) % TAU;
  if (at < 0) at += TAU;
  if (at <= sweep) return Math.abs(Math.hypot(x - cx, y - cy) - r);
  return Math.min(
    Math.hypot(x - cx - r * Math.cos(start), y - cy - r * Math.sin(start)),
    Math.hypot(x - cx - r * Math.cos(end), y - cy - r * Math.sin(end)),
  );
}

// How far (x, y) lies from entity i of the store.
export function distanceTo(store, i, x, y) {
  const p = store.numbers;
  const s = store.start[i];
  switch (store.kind[i]) {
    case LINE:
      return segmentDistance(x, y, p[s], p[s + 1], p[s + 2], p[s + 3]);
    case CIRCLE:
      return Math.abs(Math.hypot(x - p[s], y - p[s + 1]) - p[s + 2]);
    case ARC:
      return arcDistance(x, y, p[s], p[s + 1], p[s + 2], p[s + 3], p[s + 4]);
    case POLYLINE: {
      let best = Infinity;
      store.eachSegment(i, (x1, y1, x2, y2, bulge) => {
        const a = bulge !== 0 ? bulgeArc(x1, y1, x2, y2, bulge) : null;
        const d = a ? arcDistance(x, y, a[0], a[1], a[2], a[3], a[4]) : segmentDistance(x, y, x1, y1, x2, y2);
        if (d < best) best = d;
      }, (vx, vy, vertices) => {
        if (vertices === 1) best = Math.min(best, Math.hypot(x - vx, y - vy));
      });
      return best;
    }
    case TEXT: {
      // The box from the insertion point along the base line, one height up.
      const t = store.texts.get(i);
      const c = Math.cos(t.rot);
      const sn = Math.sin(t.rot);
      const dx = x - p[s];
      const dy = y - p[s + 1];
      const u = dx * c + dy * sn;
      const v = -dx * sn + dy * c;
      const du = u < 0 ? -u : u > t.width ? u - t.width : 0;
      const dv = v < 0 ? -v : v > t.ht ? v - t.ht : 0;
      return Math.hypot(du, dv);
    }
    default:
      return Math.hypot(x - p[s], y - p[s + 1]);
  }
}

// Indices of the entities within r of (x, y), in the host's order. visible
// visits the entities whose extents meet a window (the view's index);
// skip(i) leaves an entity out (layers that are off, erased labels).
export function candidatesAt(store, visible, x, y, r, skip) {
  const found = [];
  visible(x - r, y - r, x + r, y + r, (i) => {
    if (skip(i)) return;
    const d = distanceTo(store, i, x, y);
    if (d <= r) found.push({ i, d, text: store.kind[i] === TEXT });
  });
  found.sort((a, b) => a.d - b.d || a.text - b.text || b.i - a.i);
  return found.map((c) => c.i);
}
