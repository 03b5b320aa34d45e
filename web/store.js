// The page's copy of the drawing, in columns: one entry per entity in typed
// arrays (kind, layer, colour, flags, where its numbers start, its extent),
// texts and multi-path polylines aside. The host sends it in the same
// columns (host/web/plan_view.h), so that half a million entities load
// without half a million objects.

export const LINE = 0;
export const ARC = 1;
export const CIRCLE = 2;
export const POLYLINE = 3;
export const TEXT = 4;
export const POINT = 5;
export const KIND_NAMES = ['line', 'arc', 'circle', 'polyline', 'text', 'point'];

export const ADDED = 1;
export const CLOSED = 2;
// A label the session added and an undo took back (a redo brings it back).
export const ERASED = 4;

const TAU = Math.PI * 2;
const scratchBox = [0, 0, 0, 0];

function grown(array, size) {
  if (array.length >= size) return array;
  const bigger = new array.constructor(Math.max(size, array.length * 2));
  bigger.set(array);
  return bigger;
}

// The arc of a bulged segment from (x1, y1) to (x2, y2), or null when it is
// straight: [cx, cy, radius, start, end, ccw]. The arc runs counter-clockwise
// from `start` to `end`; ccw tells whether that is the segment's direction
// (a negative bulge runs from end to start).
export function bulgeArc(x1, y1, x2, y2, bulge) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const chord = Math.hypot(dx, dy);
  if (bulge === 0 || chord === 0) return null;
  const sweep = 4 * Math.atan(bulge);
  const radius = chord / (2 * Math.sin(Math.abs(sweep) / 2));
  const offset = chord / 2 / Math.tan(sweep / 2); // toward the left of the chord
  const cx = (x1 + x2) / 2 - (dy / chord) * offset;
  const cy = (y1 + y2) / 2 + (dx / chord) * offset;
  const a1 = Math.atan2(y1 - cy, x1 - cx);
  const a2 = Math.atan2(y2 - cy, x2 - cx);
  return sweep > 0 ? [cx, cy, radius, a1, a2, true] : [cx, cy, radius, a2, a1, false];
}

function sweepOf(start, end) {
  let sweep = (end - start) % TAU;
  if (sweep <= 0) sweep += TAU;
  return sweep;
}

// Grows box (an array of four) by the arc counter-clockwise from start to end.
function addArc(box, cx, cy, r, start, end) {
  const sweep = sweepOf(start, end);
  addPoint(box, cx + r * Math.cos(start), cy + r * Math.sin(start));
  addPoint(box, cx + r * Math.cos(start + sweep), cy + r * Math.sin(start + sweep));
  for (let quarter = 0; quarter < 4; quarter++) {
    const angle = (quarter * Math.PI) / 2;
    let from = (angle - start) % TAU;
    if (from < 0) from += TAU;
    if (from <= sweep) addPoint(box, cx + r * Math.cos(angle), cy + r * Math.sin(angle));
  }
}

function addPoint(box, x, y) {
  if (x < box[0]) box[0] = x;
  if (y < box[1]) box[1] = y;
  if (x > box[2]) box[2] = x;
  if (y > box[3]) box[3] = y;
}

// ALIGNED (3) and FIT (5) texts run from their insertion point (x, y) to
// their alignment point whatever their rotation: ALIGNED scales its height
// with that length, FIT stretches only its characters. Others stay.
function textLine(t, x, y) {
  if (t.ha !== 3 && t.ha !== 5) return t;
  const length = Math.hypot(t.ax - x, t.ay - y);
  if (!(length > 0)) return t;
  const ht = t.ha === 3 ? (t.ht * length) / t.width : t.ht;
  return { ...t, ht, rot: Math.atan2(t.ay - y, t.ax - x), width: length, fitted: true };
}

// Half-width characters of a text, as the host's hit-test estimates them.
function halfWidths(text) {
  let count = 0;
  for (const ch of text) count += ch.codePointAt(0) < 0x80 ? 1 : 2;
  return count;
}

export class DrawingStore {
  constructor() {
    this.count = 0;
    this.kind = new Uint8Array(1024);
    this.layer = new Uint16Array(1024);
    this.colour = new Uint8Array(1024);
    this.flags = new Uint8Array(1024);
    this.start = new Uint32Array(1025); // numbers of entity i: start[i] .. start[i + 1]
    this.numbers = new Float64Array(4096);
    this.box = new Float64Array(4096); // minX, minY, maxX, maxY per entity
    this.handleValue = new Float64Array(1024); // handles as numbers, or
    this.handleText = null; // as strings, when one does not fit a number
    this.texts = new Map(); // index -> {t, ht, rot, ha, va, ax, ay, width}
    this.paths = new Map(); // index -> vertex indices where later paths start
    this.layers = []; // {name, colour, off, added}
    this.layerByName = new Map();
    this.byHandle = null; // built on first look-up
  }

  // Appends the entities of a view the host sent; returns the range of
  // their indices [first, end).
  append(view) {
    const layerOf = (view.layers ?? []).map((l) => this.layerNamed(l));
    const n = view.count ?? 0;
    const first = this.count;
    const end = first + n;
    this.kind = grown(this.kind, end);
    this.layer = grown(this.layer, end);
    this.colour = grown(this.colour, end);
    this.flags = grown(this.flags, end);
    this.start = grown(this.start, end + 1);
    this.box = grown(this.box, 4 * end);
    const numbers = view.numbers ?? [];
    const base = this.start[first];
    this.numbers = grown(this.numbers, base + numbers.length);
    this.numbers.set(numbers, base);

    const kinds = view.kind;
    const sizes = view.size;
    let at = base;
    for (let k = 0; k < n; k++) {
      const i = first + k;
      this.kind[i] = kinds[k];
      this.layer[i] = layerOf[view.layer[k]] ?? this.fallbackLayer();
      this.colour[i] = view.colour[k];
      this.flags[i] = 0;
      this.start[i] = at;
      at += sizes[k];
    }
    this.start[end] = at;
    for (const k of view.added ?? []) this.flags[first + k] |= ADDED;
    for (const k of view.closed ?? []) this.flags[first + k] |= CLOSED;
    for (const [k, ...starts] of view.paths ?? []) this.paths.set(first + k, starts);
    for (const [k, t, ht, rot, ha, va, ax, ay] of view.texts ?? []) {
      const s = this.start[first + k];
      this.texts.set(first + k, textLine(
        { t, ht, rot, ha, va, ax, ay, width: Math.max(halfWidths(t) * 0.8 * ht, ht * 0.1), fitted: false },
        this.numbers[s], this.numbers[s + 1],
      ));
    }
    this.takeHandles(view, first, n);
    this.count = end;
    for (let i = first; i < end; i++) this.measure(i);
    return [first, end];
  }

  // Takes the entities of a view the host sent over those with the same
  // handles (texts changed in place): the old ones are marked erased and
  // the handles name the new ones, appended. Returns their range.
  replace(view) {
    let previous = 0;
    const handles = view.handleText ?? (view.handle ?? []).map((d) => (previous += d).toString(16).toUpperCase());
    const old = handles.map((handle) => this.find(handle));
    const range = this.append(view);
    for (const j of old) if (j >= 0) this.flags[j] |= ERASED;
    return range;
  }

  layerNamed(l) {
    let layer = this.layerByName.get(l.name);
    if (layer === undefined) {
      layer = this.layers.length;
      this.layers.push({ name: l.name, colour: 7, off: false, added: false });
      this.layerByName.set(l.name, layer);
    }
    Object.assign(this.layers[layer], { colour: l.colour ?? 7, off: !!l.off, added: !!l.added });
    return layer;
  }

  // Layer "0", for an entity whose layer the view does not list.
  fallbackLayer() {
    return this.layerByName.get('0') ?? this.layerNamed({ name: '0', colour: 7 });
  }

  takeHandles(view, first, n) {
    if (view.handleText && !this.handleText) {
      this.handleText = Array.from(this.handleValue.subarray(0, first), (v) => v.toString(16).toUpperCase());
    }
    if (this.handleText) {
      const texts = view.handleText ?? [];
      let previous = 0;
      for (let k = 0; k < n; k++) {
        if (view.handle) {
          previous += view.handle[k];
          this.handleText[first + k] = previous.toString(16).toUpperCase();
        } else {
          this.handleText[first + k] = texts[k];
        }
      }
    } else {
      this.handleValue = grown(this.handleValue, first + n);
      let previous = 0;
      for (let k = 0; k < n; k++) {
        previous += view.handle[k];
        this.handleValue[first + k] = previous;
      }
    }
    if (this.byHandle) {
      for (let i = first; i < first + n; i++) this.byHandle.set(this.handle(i), i);
    }
  }

  handle(i) {
    return this.handleText ? this.handleText[i] : this.handleValue[i].toString(16).toUpperCase();
  }

  // The index of the entity with this handle, or -1.
  find(handle) {
    if (handle === null || handle === undefined) return -1;
    if (!this.byHandle) {
      this.byHandle = new Map();
      for (let i = 0; i < this.count; i++) this.byHandle.set(this.handle(i), i);
    }
    return this.byHandle.get(handle) ?? -1;
  }

  isOff(i) {
    return this.layers[this.layer[i]].off;
  }

  // Not drawn and not picked: on a layer that is off, or taken back.
  isErased(i) {
    return (this.flags[i] & ERASED) !== 0;
  }

  // On a layer locked on the page: drawn, never picked.
  isLocked(i) {
    return this.layers[this.layer[i]].locked === true;
  }

  isHidden(i) {
    return (this.flags[i] & ERASED) !== 0 || this.layers[this.layer[i]].off;
  }

  // Marks the entities with these handles taken back (or back again);
  // returns how many it found.
  setErased(handles, erased) {
    let found = 0;
    for (const handle of handles) {
      const i = this.find(handle);
      if (i < 0) continue;
      this.flags[i] = erased ? this.flags[i] | ERASED : this.flags[i] & ~ERASED;
      found += 1;
    }
    return found;
  }

  // Where a text sits: left-aligned texts on their insertion point, the
  // others on their alignment point, as CAD programs place them.
  textAnchor(i) {
    const t = this.texts.get(i);
    const aligned = t.ha === 1 || t.ha === 2 || t.ha === 4 || (t.ha === 0 && t.va !== 0);
    const s = this.start[i];
    return aligned ? [t.ax, t.ay] : [this.numbers[s], this.numbers[s + 1]];
  }

  // Fills the extent of entity i.
  measure(i) {
    const p = this.numbers;
    const s = this.start[i];
    const box = scratchBox;
    box[0] = Infinity;
    box[1] = Infinity;
    box[2] = -Infinity;
    box[3] = -Infinity;
    switch (this.kind[i]) {
      case LINE:
        addPoint(box, p[s], p[s + 1]);
        addPoint(box, p[s + 2], p[s + 3]);
        break;
      case CIRCLE:
        addPoint(box, p[s] - p[s + 2], p[s + 1] - p[s + 2]);
        addPoint(box, p[s] + p[s + 2], p[s + 1] + p[s + 2]);
        break;
      case ARC:
        addArc(box, p[s], p[s + 1], p[s + 2], p[s + 3], p[s + 4]);
        break;
      case POLYLINE:
        this.eachSegment(i, (x1, y1, x2, y2, bulge) => {
          addPoint(box, x1, y1);
          addPoint(box, x2, y2);
          if (bulge !== 0) {
            const arc = bulgeArc(x1, y1, x2, y2, bulge);
            if (arc) addArc(box, arc[0], arc[1], arc[2], arc[3], arc[4]);
          }
        }, (x, y) => addPoint(box, x, y));
        break;
      case TEXT: {
        const t = this.texts.get(i);
        const [x, y] = this.textAnchor(i);
        const c = Math.cos(t.rot);
        const sn = Math.sin(t.rot);
        // Centred and right-aligned texts extend back from their anchor.
        const shift = t.ha === 1 || t.ha === 4 ? -t.width / 2 : t.ha === 2 ? -t.width : 0;
        for (const [u, v] of [[shift, -0.2 * t.ht], [shift + t.width, -0.2 * t.ht], [shift + t.width, t.ht], [shift, t.ht]]) {
          addPoint(box, x + u * c - v * sn, y + u * sn + v * c);
        }
        break;
      }
      default:
        addPoint(box, p[s], p[s + 1]);
    }
    if (!(box[0] <= box[2])) {
      box[0] = box[2] = p[s] || 0;
      box[1] = box[3] = p[s + 1] || 0;
    }
    this.box.set(box, 4 * i);
  }

  // Calls segment(x1, y1, x2, y2, bulge) for each segment of polyline i and
  // moveTo(x, y) at the start of each of its paths.
  eachSegment(i, segment, moveTo) {
    const p = this.numbers;
    const s = this.start[i];
    const count = (this.start[i + 1] - s) / 3;
    const later = this.paths.get(i);
    const starts = later ? [0, ...later, count] : [0, count];
    const closed = (this.flags[i] & CLOSED) !== 0 && !later;
    for (let k = 0; k + 1 < starts.length; k++) {
      const from = starts[k];
      const to = starts[k + 1];
      moveTo(p[s + 3 * from], p[s + 3 * from + 1], to - from);
      const last = closed ? to : to - 1;
      for (let v = from; v < last; v++) {
        const w = v + 1 < to ? v + 1 : from;
        const a = s + 3 * v;
        const b = s + 3 * w;
        segment(p[a], p[a + 1], p[b], p[b + 1], p[a + 2]);
      }
    }
  }

  // A plain description of entity i, for tests and the status line.
  describe(i) {
    if (i < 0 || i >= this.count) return null;
    const text = this.texts.get(i);
    return {
      handle: this.handle(i),
      kind: KIND_NAMES[this.kind[i]],
      layer: this.layers[this.layer[i]].name,
      added: (this.flags[i] & ADDED) !== 0,
      erased: (this.flags[i] & ERASED) !== 0,
      text: text ? text.t : undefined,
      height: text ? text.ht : undefined,
      rotation: text ? text.rot : undefined,
      at: text ? [this.numbers[this.start[i]], this.numbers[this.start[i] + 1]] : undefined,
      box: Array.from(this.box.subarray(4 * i, 4 * i + 4)),
    };
  }
}
