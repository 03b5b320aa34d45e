// Where the label will go, worked out in the page from what was picked, so
// that at the text-point prompt the label can follow the cursor before the
// click writes it. The command's rules: the leader's middle M; the foot F
// of the perpendicular from M on the road centre (the nearest foot on the
// picked element or the elements joined to it); the text sits at the foot Q
// of the perpendicular from the cursor onto the line through M and F,
// turned along that line so that it reads from left to right.
// The page's drawing is the host's view of it, so this is a preview: the
// label the command writes is the one that counts.

import { ARC, LINE, POLYLINE, bulgeArc } from './store.js';

const TAU = Math.PI * 2;
const LABEL_HEIGHT = 500;
// Points closer than this in x and y are one point.
const COINCIDENCE = 0.00001;
// Road elements whose ends lie this close are joined, and continue each
// other when their directions there differ by less than this (radians).
const JOIN_TOLERANCE = 0.005;
const SMOOTH_TURN = 0.02;
const MOST_ELEMENTS = 2000;

function coincide(ax, ay, bx, by) {
  return Math.abs(ax - bx) < COINCIDENCE && Math.abs(ay - by) < COINCIDENCE;
}

// arctan of dy / dx as one quotient, in [-pi/2, pi/2].
function quotientAngle(dy, dx) {
  if (dx !== 0) return Math.atan(dy / dx);
  return dy > 0 ? Math.PI / 2 : -Math.PI / 2;
}

function footOnSegment(px, py, x1, y1, x2, y2) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const length2 = dx * dx + dy * dy;
  if (length2 === 0) return null;
  const t = ((px - x1) * dx + (py - y1) * dy) / length2;
  return t >= 0 && t <= 1 ? [x1 + t * dx, y1 + t * dy] : null;
}

function withinSweep(angle, start, end) {
  let sweep = (end - start) % TAU;
  if (sweep < 0) sweep += TAU;
  let at = (angle - start) % TAU;
  if (at < 0) at += TAU;
  return at <= sweep;
}

// Of the two points of the arc's circle on the line through its centre and
// P, the nearer when it is on the arc, else the farther when that is.
function footOnArc(px, py, cx, cy, r, start, end) {
  const d = Math.hypot(px - cx, py - cy);
  if (d < JOIN_TOLERANCE) return null;
  const angle = Math.atan2(py - cy, px - cx);
  for (const a of [angle, angle + Math.PI]) {
    if (withinSweep(a, start, end)) return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }
  return null;
}

// The ends of a road element and the feet of P on it.
function elementFeet(store, i, px, py) {
  const p = store.numbers;
  const s = store.start[i];
  const feet = [];
  switch (store.kind[i]) {
    case LINE: {
      const f = footOnSegment(px, py, p[s], p[s + 1], p[s + 2], p[s + 3]);
      if (f) feet.push(f);
      break;
    }
    case ARC: {
      const f = footOnArc(px, py, p[s], p[s + 1], p[s + 2], p[s + 3], p[s + 4]);
      if (f) feet.push(f);
      break;
    }
    case POLYLINE:
      store.eachSegment(i, (x1, y1, x2, y2, bulge) => {
        const a = bulge !== 0 ? bulgeArc(x1, y1, x2, y2, bulge) : null;
        const f = a ? footOnArc(px, py, a[0], a[1], a[2], a[3], a[4]) : footOnSegment(px, py, x1, y1, x2, y2);
        if (f) feet.push(f);
      }, () => {});
      break;
    default:
  }
  return feet;
}

function elementEnds(store, i) {
  const p = store.numbers;
  const s = store.start[i];
  switch (store.kind[i]) {
    case LINE:
      return [[p[s], p[s + 1]], [p[s + 2], p[s + 3]]];
    case ARC:
      return [p[s + 3], p[s + 4]].map((a) => [p[s] + p[s + 2] * Math.cos(a), p[s + 1] + p[s + 2] * Math.sin(a)]);
    case POLYLINE: {
      const e = store.start[i + 1];
      return [[p[s], p[s + 1]], [p[e - 3], p[e - 2]]];
    }
    default:
      return [];
  }
}

// The direction from end `at` (0 the start, 1 the end) into element i, as
// a unit vector: along a line, along an arc's tangent, along a bulged
// segment's tangent (its chord turned by half its sweep).
function directionInto(store, i, at) {
  const p = store.numbers;
  const s = store.start[i];
  const unit = (x, y) => {
    const length = Math.hypot(x, y);
    return length > 0 ? [x / length, y / length] : [0, 0];
  };
  const turned = ([x, y], angle) => [x * Math.cos(angle) - y * Math.sin(angle), x * Math.sin(angle) + y * Math.cos(angle)];
  switch (store.kind[i]) {
    case LINE:
      return at === 0 ? unit(p[s + 2] - p[s], p[s + 3] - p[s + 1]) : unit(p[s] - p[s + 2], p[s + 1] - p[s + 3]);
    case ARC: {
      // Counter-clockwise from the start angle to the end angle.
      const a = p[s + 3 + at];
      return at === 0 ? [-Math.sin(a), Math.cos(a)] : [Math.sin(a), -Math.cos(a)];
    }
    case POLYLINE: {
      const e = store.start[i + 1];
      const [v, w] = at === 0 ? [s, s + 3] : [e - 6, e - 3];
      if (w + 1 >= e) return [0, 0];
      const chord = unit(p[w] - p[v], p[w + 1] - p[v + 1]);
      const half = 2 * Math.atan(p[v + 2]);
      if (at === 0) return turned(chord, -half);
      const [x, y] = turned(chord, half);
      return [-x, -y];
    }
    default:
      return [0, 0];
  }
}

// The leader's middle: of a line its middle, of a polyline the middle of
// the segment nearest the picked point.
export function leaderMiddle(store, i, pickX, pickY) {
  const p = store.numbers;
  const s = store.start[i];
  if (store.kind[i] === LINE) return [(p[s] + p[s + 2]) / 2, (p[s + 1] + p[s + 3]) / 2];
  if (store.kind[i] !== POLYLINE) return null;
  let best = null;
  let bestDistance = Infinity;
  store.eachSegment(i, (x1, y1, x2, y2) => {
    const f = footOnSegment(pickX, pickY, x1, y1, x2, y2);
    const d = f ? Math.hypot(pickX - f[0], pickY - f[1])
      : Math.min(Math.hypot(pickX - x1, pickY - y1), Math.hypot(pickX - x2, pickY - y2));
    if (d < bestDistance) {
      bestDistance = d;
      best = [(x1 + x2) / 2, (y1 + y2) / 2];
    }
  }, () => {});
  return best;
}

// The nearest foot of M on the road element `road` and on the elements of
// its layer that continue it smoothly, end to end; null when none carries
// one.
// near(x, y, visit) visits the entities whose extents hold (x, y).
export function roadFoot(store, road, mx, my, near) {
  const layer = store.layer[road];
  const seen = new Set([road]);
  const queue = [road];
  let best = null;
  let bestDistance = Infinity;
  while (queue.length > 0 && seen.size < MOST_ELEMENTS) {
    const i = queue.shift();
    for (const f of elementFeet(store, i, mx, my)) {
      const d = (mx - f[0]) ** 2 + (my - f[1]) ** 2;
      if (d < bestDistance) {
        bestDistance = d;
        best = f;
      }
    }
    elementEnds(store, i).forEach(([ex, ey], end) => {
      const out = directionInto(store, i, end);
      near(ex, ey, (j) => {
        if (seen.has(j) || store.layer[j] !== layer || store.isHidden(j)) return;
        const joint = elementEnds(store, j).findIndex(([x, y]) => Math.abs(x - ex) <= JOIN_TOLERANCE
          && Math.abs(y - ey) <= JOIN_TOLERANCE);
        if (joint < 0) return;
        // Smooth: the two go on from the joint in opposite directions.
        const into = directionInto(store, j, joint);
        const cross = out[0] * into[1] - out[1] * into[0];
        if (out[0] * into[0] + out[1] * into[1] >= 0 || Math.abs(cross) > SMOOTH_TURN) return;
        seen.add(j);
        queue.push(j);
      });
    });
  }
  return best;
}

function halfWidths(text) {
  let count = 0;
  for (const ch of text) count += ch.codePointAt(0) < 0x80 ? 1 : 2;
  return count;
}

// The label a click at P would write: {text, x, y, rotation, height, width}.
export function labelAt(px, py, [mx, my], [fx, fy], text) {
  let qx = fx;
  let qy = fy;
  const dx = fx - mx;
  const dy = fy - my;
  const length2 = dx * dx + dy * dy;
  if (!coincide(mx, my, fx, fy) && length2 > 0) {
    const t = ((px - mx) * dx + (py - my) * dy) / length2;
    qx = mx + t * dx;
    qy = my + t * dy;
  }
  let rotation = 0;
  if (!coincide(mx, my, qx, qy)) {
    rotation = quotientAngle(my - qy, mx - qx);
  } else if (!coincide(mx, my, fx, fy)) {
    rotation = quotientAngle(my - fy, mx - fx);
  }
  return {
    text, x: qx, y: qy, rotation, height: LABEL_HEIGHT, width: Math.max(halfWidths(text) * 0.8, 0.1) * LABEL_HEIGHT,
  };
}
