// What the page draws and the view it draws in: the drawing (loaded again
// when it must be), the marks of what the command picked and of a Check's
// findings, the label at the cursor at the text point, the view kept for a
// reload, Zoom previous's views, zooms to a box or an entity, a new label
// zoomed to when it is too small to read, and the view as a PNG or a PDF.
// It draws what the page (page.js) holds; it answers no prompt.

import { getJson } from './api.js';
import { CHECK_COLOURS } from './check.js';
import { canvasBlob, offer, pdfWithJpeg } from './export.js';
import { labelAt, leaderMiddle, roadFoot } from './label_place.js';
import { t } from './texts.js';

const $ = (id) => document.getElementById(id);
// What the command has picked stays marked until the label is written, each
// pick of a label in its own colour: the leader, the road centre, the
// station circle.
const PICK_COLOURS = ['#3fd0ff', '#7dff6a', '#ff9d2e'];
// A new label whose capitals would be smaller than this on screen is zoomed
// to this size, so that it can be read.
const READABLE_LABEL_PIXELS = 8;

export class PageDrawing {
  // view: the DrawingView; page: the Page whose prompt, picks and status
  // line the drawing follows.
  constructor(view, page) {
    this.view = view;
    this.page = page;
    this.viewKey = null; // where the view is kept for a reload
    this.previousViews = []; // views to go back to, the last at the end
    this.band = null; // {middle, foot, text} at the text-point prompt
  }

  resize() {
    const box = $('viewport').getBoundingClientRect();
    this.view.resize(box.width, box.height, window.devicePixelRatio || 1);
  }

  // A reload keeps the view; a new page opens on the road centre's extent
  // (the layer list's CL layer), so that a few far-away entities do not
  // leave the road a speck; else on the whole drawing.
  openView(state) {
    this.viewKey = `tav-view ${location.pathname} ${state.drawing}`;
    let kept = null;
    try {
      kept = JSON.parse(sessionStorage.getItem(this.viewKey) ?? 'null');
    } catch {
      kept = null;
    }
    if (this.view.setViewState(kept)) return;
    const road = state.roadLayer ? this.view.layerExtents(state.roadLayer) : null;
    if (road) {
      const w = road[2] - road[0];
      const h = road[3] - road[1];
      this.view.showBox([road[0] - 0.05 * w, road[1] - 0.05 * h, road[2] + 0.05 * w, road[3] + 0.05 * h]);
    } else {
      this.view.fit();
    }
  }

  keepView() {
    try {
      if (this.viewKey) sessionStorage.setItem(this.viewKey, JSON.stringify(this.view.viewState()));
    } catch {
      // storage may be off: the view is simply not kept
    }
  }

  // Before a view changes: the view to go back to with Zoom previous.
  rememberView() {
    this.previousViews.push(this.view.viewState());
    if (this.previousViews.length > 50) this.previousViews.shift();
    $('zoom-previous').disabled = false;
  }

  zoomPrevious() {
    const state = this.previousViews.pop();
    if (state) this.view.setViewState(state);
    $('zoom-previous').disabled = this.previousViews.length === 0;
  }

  // Shows the box dragged between two screen points.
  zoomToWindow(sx1, sy1, sx2, sy2) {
    const [x1, y1] = this.view.screenToWorld(sx1, sy1);
    const [x2, y2] = this.view.screenToWorld(sx2, sy2);
    this.rememberView();
    this.view.showBox([Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)], 1);
  }

  // Shows entity i with some of what is around it.
  zoomToEntity(i) {
    const b = this.view.store.box;
    const [minX, minY, maxX, maxY] = [b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]];
    const pad = Math.max(maxX - minX, maxY - minY) * 0.15 || 1000;
    this.rememberView();
    this.view.showBox([minX - pad, minY - pad, maxX + pad, maxY + pad]);
    this.view.setHighlight(this.page.prompt?.kind === 'entity' ? this.view.highlight : this.view.store.handle(i));
  }

  // Zooms about the new label when it would be too small to read.
  keepReadable(i) {
    const label = this.view.store.describe(i);
    if (!label || label.kind !== 'text') return;
    const pixels = label.height * this.view.scale;
    if (!(pixels < READABLE_LABEL_PIXELS) || label.height <= 0) return;
    const [cx, cy] = [(label.box[0] + label.box[2]) / 2, (label.box[1] + label.box[3]) / 2];
    let [sx, sy] = this.view.worldToScreen(cx, cy);
    if (sx < 0 || sy < 0 || sx > this.view.width || sy > this.view.height) {
      this.view.centreOn(cx, cy);
      [sx, sy] = [this.view.width / 2, this.view.height / 2];
    }
    this.rememberView();
    this.view.zoomAt(sx, sy, READABLE_LABEL_PIXELS / pixels);
  }

  // The drawing loaded again, where the view is.
  async refreshDrawing() {
    try {
      this.view.setDrawing(await getJson('api/drawing'));
      this.view.invalidate();
    } catch (error) {
      this.page.setStatus(t('cannotLoad', error.message), true);
    }
  }

  // The drawing's part on screen: [minX, minY, maxX, maxY].
  viewWindow() {
    const [minX, minY] = this.view.screenToWorld(0, this.view.height);
    const [maxX, maxY] = this.view.screenToWorld(this.view.width, 0);
    return [minX, minY, maxX, maxY];
  }

  exportName(extension) {
    return `${$('drawing-name').textContent.replace(/\.dxf$/i, '')}-view.${extension}`;
  }

  async exportPng() {
    this.view.render();
    offer(await canvasBlob(this.view.canvas, 'image/png'), this.exportName('png'));
  }

  async exportPdf() {
    this.view.render();
    const { canvas } = this.view;
    const jpeg = new Uint8Array(await (await canvasBlob(canvas, 'image/jpeg', 0.92)).arrayBuffer());
    // The view's size at 96 pixels an inch, in points.
    const points = 72 / 96;
    offer(pdfWithJpeg(jpeg, canvas.width, canvas.height, this.view.width * points, this.view.height * points),
      this.exportName('pdf'));
  }

  // A drawing point to a hundredth of a pixel, the decimals a click is sent with.
  roundedPoint(x, y) {
    const decimals = Math.max(0, Math.min(12, -Math.floor(Math.log10(1 / this.view.scale / 100))));
    return [Number(x.toFixed(decimals)), Number(y.toFixed(decimals))];
  }

  roundedWorld(sx, sy) {
    return this.roundedPoint(...this.view.screenToWorld(sx, sy));
  }

  // The leader's middle, its foot on the road centre and the label text,
  // when the picks and the dialog tell them; else null.
  labelPreview() {
    // Leader, road centre and circle.
    if (this.page.picks.length !== 3 || !this.page.labelText) return null;
    const { store } = this.view;
    const leader = store.find(this.page.picks[0].handle);
    const road = store.find(this.page.picks[1].handle);
    if (leader < 0 || road < 0) return null;
    const middle = leaderMiddle(store, leader, this.page.picks[0].x, this.page.picks[0].y);
    if (!middle) return null;
    const near = (x, y, visit) => this.view.visibleAll(x, y, visit);
    const foot = roadFoot(store, road, middle[0], middle[1], near);
    return foot ? { middle, foot, text: this.page.labelText } : null;
  }

  moveBand() {
    const band = this.band;
    if (!band || !this.view.cursor || this.page.prompt?.answered) {
      this.view.setRubberBand(null);
      return;
    }
    const [x, y] = this.page.snapped ? [this.page.snapped.x, this.page.snapped.y] : this.view.screenToWorld(...this.view.cursor);
    this.view.setRubberBand(labelAt(x, y, band.middle, band.foot, band.text));
  }

  // The marks of what the command picked, in order.
  showPicks(picks) {
    this.view.setPicked(picks.map((p, k) => ({ handle: p.handle, colour: PICK_COLOURS[k % PICK_COLOURS.length] })));
  }

  // The Check's stale labels and those without a leader, marked.
  showCheckMarks(entries) {
    this.view.setCheckMarks(entries.filter((e) => CHECK_COLOURS[e.status])
      .map((e) => ({ handle: e.handle, colour: CHECK_COLOURS[e.status], newText: e.newText })));
  }

  // At the text point the label follows the cursor, when the picks and
  // the dialog tell where it goes.
  showBand(on) {
    this.band = on ? this.labelPreview() : null;
    this.moveBand();
  }

  dropBand() {
    this.band = null;
    this.view.setRubberBand(null);
  }
}
