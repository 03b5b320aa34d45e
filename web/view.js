// The drawing on a Canvas 2D view: the page's copy of the host's entities
// (a DrawingStore), a world-to-screen transform (wheel zoom about the cursor,
// drag pan, fit to extents), culling through a spatial index, and an overlay
// canvas for what changes with the cursor (the highlighted entity, the pick
// box).
//
// Coordinates: world units are the drawing's, y up; screen units are CSS
// pixels from the canvas's top-left corner, y down:
//   screen x = ox + x * scale, screen y = oy - y * scale.

import { colourCss, colourRgb } from './colours.js';
import { SpatialIndex } from './spatial_index.js';
import { candidatesAt } from './pick_candidates.js';
import { ADDED, ARC, CIRCLE, DrawingStore, ERASED, LINE, POLYLINE, TEXT, bulgeArc } from './store.js';

const BACKGROUND = '#1b1d21';
const HIGHLIGHT = '#ffd400';
const ADDED_CSS = '#ff4fb4';
// The label that a click at the text point would write, before it is.
const RUBBER_BAND_CSS = 'rgba(255, 79, 180, 0.75)';
const TAU = Math.PI * 2;
// Texts whose capitals are smaller than this on screen cannot be read; they
// are drawn as a stroke along their base line, which costs a line instead
// of a text.
const SMALLEST_TEXT_PIXELS = 6;
// A drawing font's capitals are about 0.72 of its size; text heights are
// capital heights.
const CAPITALS_PER_EM = 0.72;
// Full redraws slower than this are replaced by a scaled picture while the
// wheel turns, and done once it has rested this long.
const ZOOM_PREVIEW_AFTER_MS = 40;
const ZOOM_REST_MS = 160;
// Strips drawn while panning do not quite meet the picture they were moved
// beside (curves are flattened and smoothed per drawing): once the pan has
// rested this long the whole picture is drawn again, without seams.
const PAN_REST_MS = 150;
// Rebuild the index when this many entities were added since it was built.
const REBUILD_AFTER = 2000;

export class DrawingView {
  constructor(canvas, overlay) {
    this.canvas = canvas;
    this.overlay = overlay;
    this.ctx = canvas.getContext('2d', { alpha: false });
    this.overlayCtx = overlay.getContext('2d');
    this.store = new DrawingStore();
    this.index = null; // built after the first picture, or when culling needs it
    this.indexed = 0; // entities below this are in the index
    this.indexSoon = 0;
    this.extentsCache = null; // {version, box}
    this.width = 1;
    this.height = 1;
    this.ratio = 1;
    this.ox = 0;
    this.oy = 0;
    this.scale = 1; // pixels per drawing unit
    // What the canvas shows now, for redrawing only what a pan uncovers.
    this.shown = null;
    this.version = 0; // counts changes of the drawing's content
    this.zooming = false;
    this.settleTimer = 0;
    this.panRestTimer = 0;
    this.snapshot = null; // a canvas with the picture as it was when zooming began
    this.snapshotOf = null; // and the transform it was drawn with
    this.lastFullMs = 0;
    this.highlight = null; // handle
    this.picked = []; // [{handle, colour}]: what the command has taken, kept highlighted
    this.checkMarks = []; // [{handle, colour, newText}]: what the Check found
    this.rubberBand = null; // {text, x, y, rotation, height}: the label a click would write
    this.zoomBox = null; // [sx1, sy1, sx2, sy2]: the window being dragged for Zoom window
    this.marker = null; // {kind, x, y}: the object snap the cursor is at
    this.layerState = new Map(); // layer name -> {off, locked} as set on the page
    this.cursor = null; // [sx, sy] while over the view
    this.cursorMode = 'none'; // 'none' | 'entity' | 'point'
    this.pickBoxPixels = 5;
    this.frame = 0;
    this.overlayFrame = 0;
    this.buckets = Array.from({ length: 257 }, () => []);
    this.stats = {
      renders: 0, lastRenderMs: 0, lastRenderKind: '', renderMs: [], firstDrawAt: null, loadedAt: null,
    };
  }

  // --- The drawing. ---

  // Replaces the drawing with the host's view: {base, added, changed,
  // erased}; `erased` names what was deleted from the drawing as loaded.
  setDrawing(view) {
    this.store = new DrawingStore();
    this.store.append(view.base);
    this.store.append(view.added);
    if (view.changed) this.store.replace(view.changed);
    if (view.erased) this.store.setErased(view.erased, true);
    this.applyLayerState();
    this.index = null;
    this.indexed = 0;
    this.version += 1;
    this.extentsCache = null;
    this.stats.loadedAt = performance.now();
  }

  // Adds the entities of a later view (those the session wrote).
  // Returns their indices [first, end).
  addEntities(view) {
    const range = this.store.append(view);
    this.applyLayerState();
    this.version += 1;
    if (this.index && this.store.count - this.indexed > REBUILD_AFTER) this.ensureIndex(true);
    this.invalidate();
    return range;
  }

  // --- Layers as the page's layer panel sets them, over the file's. ---

  // name -> {off, locked}: what the user set on this page.
  setLayerState(name, state) {
    this.layerState.set(name, { ...(this.layerState.get(name) ?? {}), ...state });
    this.applyLayerState();
    this.version += 1;
    this.extentsCache = null;
    this.invalidate();
  }

  applyLayerState() {
    for (const layer of this.store.layers) {
      const state = this.layerState.get(layer.name);
      if (state?.off !== undefined) layer.off = state.off;
      layer.locked = state?.locked ?? false;
    }
  }

  // Hides the entities an undo took back, or shows them again.
  // Returns how many of them it has.
  setErased(handles, erased) {
    const found = this.store.setErased(handles, erased);
    if (found === 0) return 0;
    this.version += 1;
    this.invalidate();
    return found;
  }

  // The entities within the pick box about screen point (sx, sy), as the
  // host would take them (indices into the store).
  candidatesAt(sx, sy) {
    if (!this.extentsCache || this.extentsCache.version !== this.version) {
      this.extentsCache = { version: this.version, box: this.extents() ?? [0, 0, 0, 0] };
    }
    const [x, y] = this.screenToWorld(sx, sy);
    const visible = (minX, minY, maxX, maxY, visit) => this.visible(minX, minY, maxX, maxY, visit);
    return candidatesAt(this.store, visible, x, y, this.pickRadius(), (i) => this.store.isHidden(i));
  }

  // Calls visit(i) for every entity whose extent comes within 0.01 of (x, y).
  visibleAll(x, y, visit) {
    if (!this.extentsCache || this.extentsCache.version !== this.version) {
      this.extentsCache = { version: this.version, box: this.extents() ?? [0, 0, 0, 0] };
    }
    this.visible(x - 0.01, y - 0.01, x + 0.01, y + 0.01, visit);
  }

  ensureIndex(rebuild = false) {
    if (this.index && !rebuild) return;
    this.index = new SpatialIndex(this.store.box, this.store.count);
    this.indexed = this.store.count;
  }

  extents() {
    const { store } = this;
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    for (let i = 0; i < store.count; i++) {
      if (store.isHidden(i)) continue;
      const b = 4 * i;
      if (store.box[b] < box[0]) box[0] = store.box[b];
      if (store.box[b + 1] < box[1]) box[1] = store.box[b + 1];
      if (store.box[b + 2] > box[2]) box[2] = store.box[b + 2];
      if (store.box[b + 3] > box[3]) box[3] = store.box[b + 3];
    }
    return box[0] <= box[2] ? box : null;
  }

  // --- The transform. ---

  resize(width, height, ratio) {
    // Keep the centre where it was.
    const [cx, cy] = this.screenToWorld(this.width / 2, this.height / 2);
    // Whole device pixels: a part-covered last row or column would keep
    // whatever was drawn there before.
    const deviceWidth = Math.max(1, Math.round(width * ratio));
    const deviceHeight = Math.max(1, Math.round(height * ratio));
    this.width = deviceWidth / ratio;
    this.height = deviceHeight / ratio;
    this.ratio = ratio;
    this.centreOn(cx, cy);
    for (const c of [this.canvas, this.overlay]) {
      c.width = deviceWidth;
      c.height = deviceHeight;
      c.style.width = `${this.width}px`;
      c.style.height = `${this.height}px`;
    }
    this.shown = null;
    this.invalidate();
  }

  worldToScreen(x, y) {
    return [this.ox + x * this.scale, this.oy - y * this.scale];
  }

  screenToWorld(sx, sy) {
    return [(sx - this.ox) / this.scale, (this.oy - sy) / this.scale];
  }

  centreOn(x, y) {
    this.ox = this.width / 2 - x * this.scale;
    this.oy = this.height / 2 + y * this.scale;
  }

  // The pick box's half size in drawing units: a few pixels whatever the zoom.
  pickRadius() {
    return this.pickBoxPixels / this.scale;
  }

  fit() {
    this.showBox(this.extents());
  }

  // Shows the drawing box [minX, minY, maxX, maxY] whole, filling `share`
  // of the view; an empty box shows the origin.
  showBox(box, share = 0.94) {
    if (!box) {
      this.scale = 1;
      this.centreOn(0, 0);
    } else {
      const w = Math.max(box[2] - box[0], 1e-9);
      const h = Math.max(box[3] - box[1], 1e-9);
      this.scale = Math.min(Math.max(Math.min(this.width / w, this.height / h) * share, 1e-9), 1e9);
      if (!Number.isFinite(this.scale) || this.scale <= 0) this.scale = 1;
      this.centreOn((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    }
    this.invalidate();
  }

  // The view as it can be kept and given back: its centre and scale.
  viewState() {
    const [cx, cy] = this.screenToWorld(this.width / 2, this.height / 2);
    return { cx, cy, scale: this.scale };
  }

  setViewState(state) {
    if (!state || !(state.scale > 0) || !Number.isFinite(state.cx) || !Number.isFinite(state.cy)) return false;
    this.scale = state.scale;
    this.centreOn(state.cx, state.cy);
    this.invalidate();
    return true;
  }

  // The extent of what is drawn on the layer `name`, or null.
  layerExtents(name) {
    const { store } = this;
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    for (let i = 0; i < store.count; i++) {
      if (store.isHidden(i) || store.layers[store.layer[i]].name !== name) continue;
      const b = 4 * i;
      box[0] = Math.min(box[0], store.box[b]);
      box[1] = Math.min(box[1], store.box[b + 1]);
      box[2] = Math.max(box[2], store.box[b + 2]);
      box[3] = Math.max(box[3], store.box[b + 3]);
    }
    return box[0] <= box[2] ? box : null;
  }

  setZoomBox(box) {
    this.zoomBox = box;
    this.invalidateOverlay();
  }

  setMarker(marker) {
    this.marker = marker;
    this.invalidateOverlay();
  }

  // Zooms by `factor` keeping the world point under (sx, sy) where it is.
  zoomAt(sx, sy, factor) {
    if (this.lastFullMs > ZOOM_PREVIEW_AFTER_MS) {
      if (!this.zooming) this.takeSnapshot();
      this.zooming = this.snapshotOf !== null;
      clearTimeout(this.settleTimer);
      this.settleTimer = setTimeout(() => {
        this.zooming = false;
        this.snapshotOf = null;
        this.invalidate();
      }, ZOOM_REST_MS);
    }
    const [wx, wy] = this.screenToWorld(sx, sy);
    this.scale = Math.min(Math.max(this.scale * factor, 1e-9), 1e9);
    this.ox = sx - wx * this.scale;
    this.oy = sy + wy * this.scale;
    this.invalidate();
  }

  // Pans by whole pixels, so that what is on screen can be moved and only
  // the uncovered strips drawn.
  panBy(dx, dy) {
    this.ox += Math.round(dx);
    this.oy += Math.round(dy);
    this.invalidate();
  }

  // --- Drawing. ---

  invalidate() {
    if (!this.frame) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.render();
      });
    }
    this.invalidateOverlay();
  }

  invalidateOverlay() {
    if (this.overlayFrame) return;
    this.overlayFrame = requestAnimationFrame(() => {
      this.overlayFrame = 0;
      this.renderOverlay();
    });
  }

  // Brings the canvas up to date and returns the time taken in
  // milliseconds. After a pan by whole pixels the picture is moved and only
  // the strips it uncovers are drawn; while the wheel zooms a large drawing
  // the last picture is shown scaled until the wheel rests.
  render() {
    const started = performance.now();
    const shown = this.shown;
    const dx = shown ? this.ox - shown.ox : 0;
    const dy = shown ? this.oy - shown.oy : 0;
    const whole = (v) => Math.abs(v - Math.round(v)) < 1e-6 && Number.isInteger(Math.round(v) * this.ratio);
    const movable = shown && shown.scale === this.scale && shown.width === this.width
      && shown.height === this.height && shown.ratio === this.ratio && shown.version === this.version
      && whole(dx) && whole(dy) && Math.abs(dx) < this.width && Math.abs(dy) < this.height;
    let kind = 'full';
    if (this.zooming && this.snapshotOf) {
      this.drawScaledSnapshot();
      kind = 'preview';
    } else if (movable) {
      this.moveBy(Math.round(dx), Math.round(dy));
      kind = 'moved';
      clearTimeout(this.panRestTimer);
      this.panRestTimer = setTimeout(() => {
        this.panRestTimer = 0;
        this.shown = null;
        this.invalidate();
      }, PAN_REST_MS);
    } else {
      this.drawRegion(0, 0, this.width, this.height);
    }
    this.shown = kind === 'preview' ? null : {
      ox: this.ox, oy: this.oy, scale: this.scale, width: this.width, height: this.height,
      ratio: this.ratio, version: this.version,
    };

    const took = performance.now() - started;
    if (kind === 'full') this.lastFullMs = took;
    this.stats.renders += 1;
    this.stats.lastRenderMs = took;
    this.stats.lastRenderKind = kind;
    this.stats.renderMs.push(took);
    if (this.stats.renderMs.length > 200) this.stats.renderMs.shift();
    if (this.stats.firstDrawAt === null && this.stats.loadedAt !== null) this.stats.firstDrawAt = performance.now();
    // The first picture needs no index when it shows everything; it is
    // built once that picture is on screen.
    if (!this.index && !this.indexSoon) {
      this.indexSoon = setTimeout(() => {
        this.indexSoon = 0;
        this.ensureIndex();
      }, 50);
    }
    return took;
  }

  // Moves the picture by (dx, dy) pixels and draws the uncovered strips.
  moveBy(dx, dy) {
    if (dx === 0 && dy === 0) return;
    const ctx = this.ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(this.canvas, dx * this.ratio, dy * this.ratio);
    ctx.restore();
    const w = this.width;
    const h = this.height;
    if (dx > 0) this.drawRegion(0, 0, dx, h);
    if (dx < 0) this.drawRegion(w + dx, 0, -dx, h);
    const x0 = Math.max(0, dx);
    const x1 = Math.min(w, w + dx);
    if (dy > 0) this.drawRegion(x0, 0, x1 - x0, dy);
    if (dy < 0) this.drawRegion(x0, h + dy, x1 - x0, -dy);
  }

  // Keeps the picture as it is now, to be shown scaled while zooming.
  takeSnapshot() {
    if (!this.shown) return;
    if (!this.snapshot) this.snapshot = document.createElement('canvas');
    this.snapshot.width = this.canvas.width;
    this.snapshot.height = this.canvas.height;
    this.snapshot.getContext('2d').drawImage(this.canvas, 0, 0);
    this.snapshotOf = this.shown;
  }

  drawScaledSnapshot() {
    const ctx = this.ctx;
    const from = this.snapshotOf;
    const k = this.scale / from.scale;
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(0, 0, this.width, this.height);
    ctx.drawImage(this.snapshot, this.ox - k * from.ox, this.oy - k * from.oy, this.width * k, this.height * k);
  }

  // Calls visit(i) for every entity whose extent meets the world window.
  // A window holding the whole drawing visits everything without the index.
  visible(minX, minY, maxX, maxY, visit) {
    const { store } = this;
    const all = this.extentsCache.box;
    if (minX <= all[0] && minY <= all[1] && maxX >= all[2] && maxY >= all[3]) {
      for (let i = 0; i < store.count; i++) visit(i);
      return;
    }
    this.ensureIndex();
    this.index.search(minX, minY, maxX, maxY, visit);
    const box = store.box;
    for (let i = this.indexed; i < store.count; i++) {
      const b = 4 * i;
      if (box[b] <= maxX && box[b + 2] >= minX && box[b + 1] <= maxY && box[b + 3] >= minY) visit(i);
    }
  }

  // Draws every entity that meets the screen rectangle, clipped to it.
  drawRegion(x, y, w, h) {
    if (w <= 0 || h <= 0) return;
    const ctx = this.ctx;
    const { store } = this;
    const s = this.scale;
    const ox = this.ox;
    const oy = this.oy;
    if (!this.extentsCache || this.extentsCache.version !== this.version) {
      this.extentsCache = { version: this.version, box: this.extents() ?? [0, 0, 0, 0] };
    }
    ctx.save();
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(x, y, w, h);

    // Entities by colour (the session's additions in their own), so that
    // each colour is one path and one stroke.
    const buckets = this.buckets;
    for (const bucket of buckets) bucket.length = 0;
    const flags = store.flags;
    const colour = store.colour;
    const layers = store.layers;
    const layer = store.layer;
    const margin = 2 / s;
    this.visible((x - ox) / s - margin, (oy - y - h) / s - margin, (x + w - ox) / s + margin, (oy - y) / s + margin,
      (i) => {
        if ((flags[i] & ERASED) !== 0 || layers[layer[i]].off) return;
        buckets[(flags[i] & ADDED) !== 0 ? 256 : colour[i]].push(i);
      });

    // Entities smaller than a pixel are set as pixels of their colour,
    // under the strokes; that costs a store instead of a path.
    const box = store.box;
    const dots = this.dots ?? (this.dots = new DotLayer());
    dots.begin(x, y, w, h, this.ratio);
    const texts = [];
    ctx.lineWidth = 1;
    for (let c = 0; c < buckets.length; c++) {
      const list = buckets[c];
      if (list.length === 0) continue;
      const css = c === 256 ? ADDED_CSS : colourCss(c);
      ctx.strokeStyle = css;
      ctx.beginPath();
      for (const i of list) {
        const b = 4 * i;
        if ((box[b + 2] - box[b]) * s < 1 && (box[b + 3] - box[b + 1]) * s < 1) {
          dots.set(ox + box[b] * s, oy - box[b + 1] * s, c);
          continue;
        }
        if (store.kind[i] === TEXT && store.texts.get(i).ht * s >= SMALLEST_TEXT_PIXELS) {
          texts.push(i);
          continue;
        }
        trace(ctx, store, i, ox, oy, s);
      }
      ctx.stroke();
    }
    dots.drawOnto(ctx);
    drawTexts(ctx, store, texts, ox, oy, s, this.ratio);
    ctx.restore();
  }

  renderOverlay() {
    const ctx = this.overlayCtx;
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.clearRect(0, 0, this.width, this.height);
    const s = this.scale;
    const mark = (handle, colour, width) => {
      const i = this.store.find(handle);
      if (i < 0 || this.store.isHidden(i)) return;
      ctx.lineWidth = width;
      ctx.strokeStyle = colour;
      ctx.beginPath();
      trace(ctx, this.store, i, this.ox, this.oy, s);
      ctx.stroke();
      if (this.store.kind[i] === TEXT && this.store.texts.get(i).ht * s >= SMALLEST_TEXT_PIXELS) {
        drawTexts(ctx, this.store, [i], this.ox, this.oy, s, this.ratio, colour);
      }
    };
    for (const { handle, colour } of this.picked) mark(handle, colour, 3);
    // What the Check found: the label in its colour, a stale one's text
    // of today beside it (below its base line).
    for (const { handle, colour, newText } of this.checkMarks) {
      mark(handle, colour, 2);
      const i = this.store.find(handle);
      if (!newText || i < 0 || this.store.isHidden(i) || this.store.kind[i] !== TEXT) continue;
      const text = this.store.texts.get(i);
      const [x, y] = this.store.textAnchor(i);
      const down = 1.8 * text.ht;
      drawFreeText(ctx, {
        x: x + down * Math.sin(text.rot), y: y - down * Math.cos(text.rot), rotation: text.rot,
        height: text.ht, width: text.width, text: newText,
      }, this.ox, this.oy, s, this.ratio, colour);
    }
    if (this.rubberBand) drawFreeText(ctx, this.rubberBand, this.ox, this.oy, s, this.ratio, RUBBER_BAND_CSS);
    mark(this.highlight, HIGHLIGHT, 3);
    if (this.zoomBox) {
      const [x1, y1, x2, y2] = this.zoomBox;
      ctx.lineWidth = 1;
      ctx.strokeStyle = '#ffffff';
      ctx.setLineDash([5, 4]);
      ctx.strokeRect(Math.min(x1, x2) + 0.5, Math.min(y1, y2) + 0.5, Math.abs(x2 - x1), Math.abs(y2 - y1));
      ctx.setLineDash([]);
    }
    if (this.marker) drawMarker(ctx, this.marker, ...this.worldToScreen(this.marker.x, this.marker.y));
    if (this.cursor && this.cursorMode !== 'none') {
      const [x, y] = this.cursor;
      ctx.lineWidth = 1;
      ctx.strokeStyle = '#ffffff';
      ctx.beginPath();
      if (this.cursorMode === 'entity') {
        const r = this.pickBoxPixels;
        ctx.rect(Math.round(x - r) + 0.5, Math.round(y - r) + 0.5, 2 * r, 2 * r);
      } else {
        ctx.moveTo(0, Math.round(y) + 0.5);
        ctx.lineTo(this.width, Math.round(y) + 0.5);
        ctx.moveTo(Math.round(x) + 0.5, 0);
        ctx.lineTo(Math.round(x) + 0.5, this.height);
      }
      ctx.stroke();
    }
  }

  setHighlight(handle) {
    if (this.highlight === handle) return;
    this.highlight = handle;
    this.invalidateOverlay();
  }

  // [{handle, colour, newText}]: the labels the Check marks.
  setCheckMarks(marks) {
    this.checkMarks = marks;
    this.invalidateOverlay();
  }

  // Texts changed in place (same handle): the host's view of them now
  // takes the place of the old.
  replaceEntities(view) {
    const range = this.store.replace(view);
    this.applyLayerState();
    this.version += 1;
    if (this.index) this.ensureIndex(true);
    this.invalidate();
    return range;
  }

  setPicked(picked) {
    this.picked = picked;
    this.invalidateOverlay();
  }

  setRubberBand(label) {
    this.rubberBand = label;
    this.invalidateOverlay();
  }

  setCursor(point, mode) {
    this.cursor = point;
    this.cursorMode = mode;
    this.invalidateOverlay();
  }

  // The entity with this handle, described, or null.
  describe(handle) {
    return this.store.describe(this.store.find(handle));
  }
}

// Pixels of one screen rectangle, set one by one and drawn in one go.
class DotLayer {
  begin(x, y, w, h, ratio) {
    this.x = x;
    this.y = y;
    this.ratio = ratio;
    this.pw = Math.max(1, Math.ceil(w * ratio));
    this.ph = Math.max(1, Math.ceil(h * ratio));
    this.any = false;
    if (!this.image || this.image.width !== this.pw || this.image.height !== this.ph) {
      this.canvas ??= document.createElement('canvas');
      this.canvas.width = this.pw;
      this.canvas.height = this.ph;
      this.image = new ImageData(this.pw, this.ph);
      this.pixels = new Uint32Array(this.image.data.buffer);
    } else {
      this.pixels.fill(0);
    }
  }

  // Sets the pixel at screen point (sx, sy) to colour index c (256: added).
  set(sx, sy, c) {
    const px = Math.floor((sx - this.x) * this.ratio);
    const py = Math.floor((sy - this.y) * this.ratio);
    if (px < 0 || py < 0 || px >= this.pw || py >= this.ph) return;
    this.pixels[py * this.pw + px] = PIXELS[c];
    this.any = true;
  }

  drawOnto(ctx) {
    if (!this.any) return;
    const target = this.canvas.getContext('2d');
    target.putImageData(this.image, 0, 0);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.canvas, 0, 0, this.pw, this.ph, Math.round(this.x * this.ratio), Math.round(this.y * this.ratio),
      this.pw, this.ph);
    ctx.restore();
  }
}

// Opaque pixels (RGBA bytes in memory order) of each colour index, and of
// the additions' colour at 256.
const PIXELS = (() => {
  const table = new Uint32Array(257);
  const pixel = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
  for (let c = 0; c < 256; c++) table[c] = pixel(colourRgb(c));
  table[256] = pixel([0xff, 0x4f, 0xb4]);
  return table;
})();

// Adds entity i's outline to the current path.
function trace(ctx, store, i, ox, oy, s) {
  const b = 4 * i;
  const box = store.box;
  // Smaller than a pixel: a dot.
  if ((box[b + 2] - box[b]) * s < 1 && (box[b + 3] - box[b + 1]) * s < 1) {
    const x = ox + box[b] * s;
    const y = oy - box[b + 1] * s;
    ctx.moveTo(x, y);
    ctx.lineTo(x + 1, y);
    return;
  }
  const p = store.numbers;
  const at = store.start[i];
  switch (store.kind[i]) {
    case LINE:
      ctx.moveTo(ox + p[at] * s, oy - p[at + 1] * s);
      ctx.lineTo(ox + p[at + 2] * s, oy - p[at + 3] * s);
      break;
    case CIRCLE: {
      const x = ox + p[at] * s;
      const y = oy - p[at + 1] * s;
      const r = p[at + 2] * s;
      ctx.moveTo(x + r, y);
      ctx.arc(x, y, r, 0, TAU);
      break;
    }
    case ARC: {
      const x = ox + p[at] * s;
      const y = oy - p[at + 1] * s;
      const r = p[at + 2] * s;
      // Plan y runs up and screen y down: counter-clockwise in the drawing
      // is anticlockwise on screen from the negated angles.
      ctx.moveTo(x + r * Math.cos(-p[at + 3]), y + r * Math.sin(-p[at + 3]));
      ctx.arc(x, y, r, -p[at + 3], -p[at + 4], true);
      break;
    }
    case POLYLINE:
      store.eachSegment(i, (x1, y1, x2, y2, bulge) => {
        const a = bulge !== 0 ? bulgeArc(x1, y1, x2, y2, bulge) : null;
        if (a && a[2] * s < 1e6 && a[2] * s > 0.5) {
          const cx = ox + a[0] * s;
          const cy = oy - a[1] * s;
          if (a[5]) {
            ctx.arc(cx, cy, a[2] * s, -a[3], -a[4], true);
          } else {
            ctx.arc(cx, cy, a[2] * s, -a[4], -a[3], false);
          }
        } else {
          ctx.lineTo(ox + x2 * s, oy - y2 * s);
        }
      }, (x, y, vertices) => {
        ctx.moveTo(ox + x * s, oy - y * s);
        if (vertices === 1) ctx.lineTo(ox + x * s + 1, oy - y * s);
      });
      break;
    case TEXT: {
      // Too small to read: a stroke along its base line.
      const t = store.texts.get(i);
      const [ax, ay] = store.textAnchor(i);
      const shift = t.ha === 1 || t.ha === 4 ? -t.width / 2 : t.ha === 2 ? -t.width : 0;
      const c = Math.cos(t.rot);
      const sn = Math.sin(t.rot);
      ctx.moveTo(ox + (ax + shift * c) * s, oy - (ay + shift * sn) * s);
      ctx.lineTo(ox + (ax + (shift + t.width) * c) * s, oy - (ay + (shift + t.width) * sn) * s);
      break;
    }
    default: {
      const x = ox + p[at] * s;
      const y = oy - p[at + 1] * s;
      ctx.moveTo(x - 3, y);
      ctx.lineTo(x + 3, y);
      ctx.moveTo(x, y - 3);
      ctx.lineTo(x, y + 3);
    }
  }
}

// The object snaps' usual glyphs, 12 pixels across, in yellow: a square
// for an endpoint, a triangle for a midpoint, a circle for a centre, an
// hourglass for nearest, the right-angle sign for perpendicular.
function drawMarker(ctx, marker, x, y) {
  const r = 6;
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#ffd400';
  ctx.beginPath();
  switch (marker.kind) {
    case 'end':
      ctx.rect(x - r, y - r, 2 * r, 2 * r);
      break;
    case 'mid':
      ctx.moveTo(x, y - r);
      ctx.lineTo(x + r, y + r);
      ctx.lineTo(x - r, y + r);
      ctx.closePath();
      break;
    case 'centre':
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      break;
    case 'nearest':
      ctx.moveTo(x - r, y - r);
      ctx.lineTo(x + r, y - r);
      ctx.lineTo(x - r, y + r);
      ctx.lineTo(x + r, y + r);
      ctx.closePath();
      break;
    default: // perpendicular
      ctx.moveTo(x - r, y - r);
      ctx.lineTo(x - r, y + r);
      ctx.lineTo(x + r, y + r);
      ctx.moveTo(x - r, y);
      ctx.lineTo(x, y);
      ctx.lineTo(x, y + r);
  }
  ctx.stroke();
}

// A text that is not in the drawing (yet): left-aligned on its base line at
// (x, y), turned by `rotation`, its capitals `height` high; a stroke along
// its base line when that would be too small to read.
function drawFreeText(ctx, label, ox, oy, s, ratio, css) {
  const c = Math.cos(label.rotation);
  const sn = Math.sin(label.rotation);
  const x = ox + label.x * s;
  const y = oy - label.y * s;
  if (label.height * s < SMALLEST_TEXT_PIXELS) {
    const width = label.width * s;
    ctx.lineWidth = 2;
    ctx.strokeStyle = css;
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x + width * c, y - width * sn);
    ctx.stroke();
    return;
  }
  ctx.font = `${Math.round(((label.height * s) / CAPITALS_PER_EM) * 2) / 2}px sans-serif`;
  ctx.fillStyle = css;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.setTransform(ratio * c, -ratio * sn, ratio * sn, ratio * c, ratio * x, ratio * y);
  ctx.fillText(label.text, 0, 0);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
}

const ALIGN = ['left', 'center', 'right', 'left', 'center', 'left'];
const BASELINE = ['alphabetic', 'bottom', 'middle', 'top'];

// Texts sorted by size, so that the font is set once per size; each placed
// by its own transform (no save and restore per text).
function drawTexts(ctx, store, texts, ox, oy, s, ratio, colour = null) {
  if (texts.length === 0) return;
  const sized = texts.map((i) => ({ i, px: Math.round(((store.texts.get(i).ht * s) / CAPITALS_PER_EM) * 2) / 2 }));
  sized.sort((a, b) => a.px - b.px);
  let font = -1;
  let fill = '';
  let align = '';
  let baseline = '';
  for (const { i, px } of sized) {
    const t = store.texts.get(i);
    if (px !== font) {
      ctx.font = `${px}px "Noto Sans CJK JP", "IPAGothic", "IPAexGothic", sans-serif`;
      font = px;
    }
    const css = colour ?? ((store.flags[i] & ADDED) !== 0 ? ADDED_CSS : colourCss(store.colour[i]));
    if (css !== fill) {
      ctx.fillStyle = css;
      fill = css;
    }
    const a = ALIGN[t.ha] ?? 'left';
    const b = t.ha === 4 ? 'middle' : BASELINE[t.va] ?? 'alphabetic';
    if (a !== align) {
      ctx.textAlign = a;
      align = a;
    }
    if (b !== baseline) {
      ctx.textBaseline = b;
      baseline = b;
    }
    const [ax, ay] = store.textAnchor(i);
    const c = Math.cos(t.rot);
    const sn = Math.sin(t.rot);
    // ALIGNED and FIT texts are stretched to run between their two points.
    const measured = t.fitted ? ctx.measureText(t.t).width : 0;
    const k = measured > 0 ? (t.width * s) / measured : 1;
    ctx.setTransform(ratio * c * k, -ratio * sn * k, ratio * sn, ratio * c, ratio * (ox + ax * s), ratio * (oy - ay * s));
    ctx.fillText(t.t, 0, 0);
  }
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
}
