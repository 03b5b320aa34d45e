// The page of a `tav --serve` run: shows the drawing, answers the prompts
// by clicks and typing, shows message boxes and dialogs, saves. Everything
// it knows comes from the host: the drawing's geometry, the prompts, what a
// click selects. It never names a file.

import { addressOf, ApiError, getJson, openEvents, postJson } from './api.js';
import { CommandLine } from './commandline.js';
import { DialogForm } from './dialog.js';
import { labelAt, leaderMiddle, roadFoot } from './label_place.js';
import { LayerListNotice } from './layer_notice.js';
import { canvasBlob, offer, pdfWithJpeg } from './export.js';
import { LabelList } from './label_list.js';
import { LayerPanel } from './layer_panel.js';
import { SNAP_KINDS, snapAt } from './snap.js';
import { LabelAllProgress } from './progress.js';
import { CHECK_COLOURS, CheckList, CheckResult, REFRESH_QUESTION } from './check.js';
import { localiseChrome, localiseLine, t } from './texts.js';
import { DrawingView } from './view.js';

const $ = (id) => document.getElementById(id);
// A press that moves less than this is a click, more a pan.
const DRAG_PIXELS = 4;
// What the command has picked stays marked until the label is written, each
// pick of a label in its own colour: the leader, the road centre, the
// station circle.
const PICK_COLOURS = ['#3fd0ff', '#7dff6a', '#ff9d2e'];
// A new label whose capitals would be smaller than this on screen is zoomed
// to this size, so that it can be read.
const READABLE_LABEL_PIXELS = 8;
// A label in a dialog's text tile: "No.12+3.456".
const LABEL_PATTERN = /No\.\S+?\+[0-9.]+/;

class Page {
  constructor() {
    this.view = new DrawingView($('drawing'), $('overlay'));
    this.commandLine = new CommandLine(
      { history: $('history'), prompt: $('prompt'), input: $('input') },
      (line) => this.answer({ line }),
    );
    this.dialog = new DialogForm(
      $('dialog-box'),
      (lines) => this.answer({ lines }),
      () => this.answer({ line: 'ESC' }),
    );
    this.layerNotice = new LayerListNotice(
      document.body,
      () => this.restartCommand(),
      (text, problem) => this.setStatus(text, problem),
    );
    // Layers switched off or locked on the page: the highlight and the
    // status bar follow at once.
    this.layerPanel = new LayerPanel($('layer-panel'), this.view, () => {
      this.under = { x: 0, y: 0, r: 0, handles: [], at: 0, stepped: false };
      if (this.view.cursor) this.hoverAt(...this.view.cursor);
    });
    this.labelList = new LabelList($('label-list'), this.view, (i) => this.zoomToEntity(i),
      (handle) => this.deleteLabel(handle));
    this.prompt = null; // {id, kind, text, answered}
    this.events = null;
    this.messages = [];
    this.ended = false;
    this.unsaved = 0;
    this.hover = { busy: false, next: null };
    // The entities under the pick box (the host's order) at the last hover,
    // and which of them Tab has stepped to.
    this.under = { x: 0, y: 0, r: 0, handles: [], at: 0, stepped: false };
    this.picks = []; // [{text, handle, x, y}]: what the command took, in order
    this.labelText = null; // the label the dialog said it will write
    this.progress = new LabelAllProgress(); // of a TAVALL run, from the transcript
    this.check = new CheckResult(); // of a TAVCHECK run, from the transcript
    this.checkList = new CheckList($('check-list'), (handle) => this.zoomToEntity(this.view.store.find(handle)),
      () => this.refreshLabels());
    this.checkPicks = []; // the handles the last Check was given, for Refresh
    this.refreshing = null; // {picks: [handles]} while Refresh answers TAVALL's prompts
    this.band = null; // {middle, foot, text} at the text-point prompt
    this.press = null;
    this.statusPrompt = null; // the prompt the status line belongs to
    this.viewTool = null; // 'window' | 'entity' while a view tool waits for the drawing
    this.previousViews = []; // views to go back to, the last at the end
    this.wheelAt = 0; // when the wheel last turned
    this.snap = Page.keptSnap(); // {on, kinds}: the object snaps, kept in the browser
    this.snapped = null; // {kind, x, y, index} the cursor is at, or null
    this.lastPoint = null; // the last point given, for the perpendicular snap
    this.ready = new Promise((resolve) => {
      this.markReady = resolve;
    });
  }

  async start() {
    localiseChrome();
    this.wire();
    try {
      await this.load();
    } catch (error) {
      this.setStatus(t('cannotLoad', error.message), true);
    }
  }

  async load() {
    const state = await getJson('api/state');
    const drawing = await getJson('api/drawing');
    $('drawing-name').textContent = state.drawing;
    document.title = t('title', state.drawing);
    $('download').href = addressOf('api/download');
    $('download').download = state.download;
    $('picture').href = addressOf('api/picture.svg');
    this.view.setDrawing(drawing);
    this.layerPanel.load(state.drawing);
    this.layerPanel.render();
    this.labelList.render();
    this.resize();
    this.openView(state);
    this.commandLine.setTranscript(state.transcript);
    // Read, not shown: a run that has finished is no news.
    this.progress = new LabelAllProgress();
    this.progress.take(state.transcript);
    this.progress.stop();
    // What the running command has picked, and the label its dialog said.
    this.setPicks([]);
    for (const pick of state.picks ?? []) this.addPick(pick);
    this.labelText = state.lastDialog ? Page.labelIn(state.lastDialog.root) : null;
    this.setPrompt(state.prompt);
    if (state.dialog) {
      this.showDialog(state.dialog);
    } else {
      this.hideDialog();
    }
    this.setUnsaved(state.unsaved);
    if (state.ended) {
      this.setEnded();
    } else {
      this.listen(state.sequence);
    }
    this.markReady();
  }

  // --- Object snaps. ---

  static keptSnap() {
    let kept = null;
    try {
      kept = JSON.parse(localStorage.getItem('tav-snap') ?? 'null');
    } catch {
      kept = null;
    }
    const kinds = new Set((kept?.kinds ?? SNAP_KINDS).filter((k) => SNAP_KINDS.includes(k)));
    return { on: kept?.on === true, kinds };
  }

  keepSnap() {
    try {
      localStorage.setItem('tav-snap', JSON.stringify({ on: this.snap.on, kinds: [...this.snap.kinds] }));
    } catch {
      // storage may be off
    }
  }

  // F3 and the Snap button: all object snaps on or off.
  toggleSnap() {
    this.snap.on = !this.snap.on;
    this.keepSnap();
    this.showSnapState();
    this.setStatus(t(this.snap.on ? 'snapOn' : 'snapOff'));
    if (this.view.cursor) this.snapTo(...this.view.cursor);
  }

  showSnapState() {
    $('snap').classList.toggle('active', this.snap.on);
    $('snap').setAttribute('aria-pressed', String(this.snap.on));
    const panel = $('snap-panel');
    if (panel.hidden) return;
    const rows = SNAP_KINDS.map((kind) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.name = kind;
      box.checked = this.snap.kinds.has(kind);
      box.addEventListener('change', () => {
        if (box.checked) this.snap.kinds.add(kind); else this.snap.kinds.delete(kind);
        this.keepSnap();
      });
      label.append(box, ` ${t(`snap_${kind}`)}`);
      return label;
    });
    panel.replaceChildren(...rows);
  }

  // Where the cursor snaps to at a point or entity prompt, marked with its
  // glyph; null when snaps are off or nothing is near.
  snapTo(sx, sy) {
    const kind = this.prompt?.kind;
    let found = null;
    const measuring = this.viewTool === 'measure';
    if (this.snap.on && sx !== null && (kind === 'point' || kind === 'entity' || measuring)
      && (!this.viewTool || measuring)) {
      const [x, y] = this.view.screenToWorld(sx, sy);
      const aperture = 8 / this.view.scale;
      const near = [];
      const { store } = this.view;
      this.view.visible(x - aperture, y - aperture, x + aperture, y + aperture, (i) => {
        if (!store.isHidden(i) && !store.isLocked(i)) near.push(i);
      });
      const lastPick = this.picks.length > 0 ? [this.picks.at(-1).x, this.picks.at(-1).y] : null;
      const base = measuring ? this.measureFrom : (this.lastPoint ?? lastPick);
      found = snapAt(store, near, x, y, aperture, this.snap.kinds, base);
    }
    this.snapped = found;
    this.view.setMarker(found);
    $('snap-at').textContent = found ? t(`snap_${found.kind}`) : '';
    return found;
  }

  // A drawing point to a hundredth of a pixel, the decimals a click is sent with.
  roundedPoint(x, y) {
    const decimals = Math.max(0, Math.min(12, -Math.floor(Math.log10(1 / this.view.scale / 100))));
    return [Number(x.toFixed(decimals)), Number(y.toFixed(decimals))];
  }

  // --- Views. ---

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

  // The view tools that take the drawing's next press: a window to drag,
  // or an entity to zoom to. Pressed again, or Esc, the tool is put away.
  setViewTool(tool) {
    this.viewTool = this.viewTool === tool ? null : tool;
    $('zoom-window').classList.toggle('active', this.viewTool === 'window');
    $('measure').classList.toggle('active', this.viewTool === 'measure');
    $('zoom-entity').classList.toggle('active', this.viewTool === 'entity');
    $('viewport').dataset.tool = this.viewTool ?? '';
    if (this.viewTool === 'window' || this.viewTool === 'entity') {
      this.setStatus(t(this.viewTool === 'window' ? 'zoomWindowHint' : 'zoomEntityHint'));
    }
  }

  // Measure: two clicks (object snaps apply) and the distance between them,
  // in drawing units and in metres for a drawing in millimetres.
  startMeasure() {
    if (this.viewTool === 'measure') {
      this.setViewTool('measure');
      this.setStatus('');
      return;
    }
    this.setViewTool('measure');
    this.measureFrom = null;
    this.setStatus(t('measureFirst'));
  }

  measureClick(sx, sy) {
    const snap = this.snap.on ? this.snapTo(sx, sy) : null;
    const point = snap ? [snap.x, snap.y] : this.view.screenToWorld(sx, sy);
    if (!this.measureFrom) {
      this.measureFrom = point;
      this.setStatus(t('measureSecond'));
      return;
    }
    const [x1, y1] = this.measureFrom;
    const [x2, y2] = point;
    this.measureFrom = null;
    this.setViewTool('measure');
    this.setStatus(t('measured', Math.hypot(x2 - x1, y2 - y1), x2 - x1, y2 - y1));
  }

  // --- Export of the view. ---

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

  // Shows the box dragged between two screen points.
  zoomToWindow(sx1, sy1, sx2, sy2) {
    const [x1, y1] = this.view.screenToWorld(sx1, sy1);
    const [x2, y2] = this.view.screenToWorld(sx2, sy2);
    this.rememberView();
    this.view.showBox([Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)], 1);
  }

  // Zooms to the entity under (sx, sy) (the page's own hit-test).
  zoomToEntityAt(sx, sy) {
    const under = this.view.candidatesAt(sx, sy);
    if (under.length === 0) {
      this.setStatus(t('nothingThere'), true);
      return false;
    }
    this.zoomToEntity(under[0]);
    return true;
  }

  // Shows entity i with some of what is around it.
  zoomToEntity(i) {
    const b = this.view.store.box;
    const [minX, minY, maxX, maxY] = [b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]];
    const pad = Math.max(maxX - minX, maxY - minY) * 0.15 || 1000;
    this.rememberView();
    this.view.showBox([minX - pad, minY - pad, maxX + pad, maxY + pad]);
    this.view.setHighlight(this.prompt?.kind === 'entity' ? this.view.highlight : this.view.store.handle(i));
  }

  // The drawing loaded again, where the view is.
  async refreshDrawing() {
    try {
      this.view.setDrawing(await getJson('api/drawing'));
      this.view.invalidate();
    } catch (error) {
      this.setStatus(t('cannotLoad', error.message), true);
    }
  }

  listen(after) {
    this.events?.close();
    this.events = openEvents(after, {
      transcript: (data) => {
        this.commandLine.append(data.text);
        if (this.progress.take(data.text)) this.showProgress();
        if (this.check.take(data.text)) this.showCheck();
      },
      prompt: (data) => this.setPrompt(data),
      answered: (data) => {
        if (this.prompt && this.prompt.id === data.id) this.setPrompt(null);
      },
      message: (data) => this.showMessage(data),
      picked: (data) => this.addPick(data),
      dialog: (data) => this.showDialog(data),
      'dialog-closed': () => this.hideDialog(),
      entities: (data) => this.takeEntities(data),
      changed: (data) => {
        this.view.replaceEntities(data);
        this.labelList.renderSoon();
      },
      undo: (data) => {
        this.view.setErased(data.erased ?? [], true);
        const restored = data.restored ?? [];
        // A page loaded after the undo never had what comes back: load it.
        if (this.view.setErased(restored, false) < restored.length) this.refreshDrawing();
        this.labelList.renderSoon();
        this.layerPanel.renderSoon();
        this.setUnsaved(data.unsaved);
        this.setUndoable(data.undo, data.redo);
        // One short line a step, in the page's words: the host's line for
        // one label, a count for a Label all run (one step of many labels).
        if (data.message) {
          this.setStatus(data.message.includes('\n') ? this.undoneText(data.erased ?? [], restored)
            : localiseLine(data.message));
        }
      },
      saved: (data) => {
        this.setStatus(localiseLine(data.message));
        this.setUnsaved(data.unsaved);
      },
      ended: () => this.setEnded(),
      reset: () => {
        this.events.close();
        this.load();
      },
    }, (status) => {
      if (this.ended) return;
      $('connection').textContent = status === 'open' ? '' : t('reconnecting');
      if (status === 'lost') this.probe();
    });
  }

  // After the event stream broke: a program that no longer answers has
  // ended (the stream reconnects by itself to one that does).
  async probe() {
    try {
      const state = await getJson('api/state');
      if (state.ended) this.setEnded();
    } catch (error) {
      if (!(error instanceof ApiError)) this.setEnded(t('programGone'));
    }
  }

  // --- Prompts and answers. ---

  setPrompt(prompt) {
    if (prompt && this.statusPrompt !== prompt.id) {
      if (this.statusPrompt != null) this.setStatus('');
      this.statusPrompt = prompt.id;
    }
    this.prompt = prompt ? { ...prompt, answered: false } : null;
    const kind = this.prompt?.kind ?? null;
    this.commandLine.setWaiting(kind);
    this.dialog.setReady(kind === 'dialog');
    // Tab's choice belongs to one prompt.
    this.under = { x: 0, y: 0, r: 0, handles: [], at: 0, stepped: false };
    if (kind !== 'entity') this.view.setHighlight(null);
    if (kind === 'command') {
      this.lastPoint = null;
      this.setPicks([]);
      this.progress.stop();
      this.check.stop();
      this.refreshing = null;
    }
    if (this.refreshing && kind) this.answerForRefresh(kind, this.prompt);
    if (kind === 'entity') {
      // Asked again for something picked before: the command went back.
      const again = this.picks.findIndex((p) => p.text === this.prompt.text);
      if (again >= 0) this.setPicks(this.picks.slice(0, again));
    }
    this.showChoices(kind === 'integer' ? Page.choicesIn(this.prompt.text) : []);
    this.band = kind === 'point' ? this.labelPreview() : null;
    this.moveBand();
    this.setUndoable(prompt?.undo ?? 0, prompt?.redo ?? 0);
    const mode = kind === 'entity' ? 'entity' : kind === 'point' ? 'point' : 'none';
    this.view.setCursor(this.view.cursor, mode);
    if (kind === 'entity' && this.view.cursor) this.hoverAt(...this.view.cursor);
    $('viewport').dataset.prompt = kind ?? 'busy';
  }

  // The answers an integer prompt names ("…に戻るなら0、…なら1"):
  // [{value, text}], for buttons beside it.
  static choicesIn(text) {
    const choices = [];
    for (const found of (text ?? '').matchAll(/([^、。,，\n]+?)なら(\d+)/g)) {
      choices.push({ value: found[2], text: found[1].trim() });
    }
    return choices;
  }

  showChoices(choices) {
    const buttons = choices.map(({ value, text }) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.value = value;
      button.textContent = `${value}: ${text}`;
      button.addEventListener('click', () => this.answer({ line: value }));
      return button;
    });
    $('choices').replaceChildren(...buttons);
  }

  // Sends an answer to the waiting prompt: {line}, {lines} or {click}.
  async answer(body) {
    const prompt = this.prompt;
    if (this.ended) return false;
    if (!prompt || prompt.answered) {
      this.setStatus(t('working'), true);
      return false;
    }
    prompt.answered = true;
    try {
      const result = await postJson('api/answer', { prompt: prompt.id, ...body });
      if (prompt.kind === 'point') this.view.setRubberBand(null);
      return result ?? {};
    } catch (error) {
      if (this.prompt === prompt) prompt.answered = false;
      if (prompt.kind === 'dialog') this.dialog.setReady(true);
      this.setStatus(error.message, true);
      return false;
    }
  }

  async clickAt(sx, sy) {
    if (this.layerNotice.picking) {
      const [x, y] = this.view.screenToWorld(sx, sy);
      this.layerNotice.click(x, y, this.view.pickRadius());
      return;
    }
    const kind = this.prompt?.kind;
    if (kind !== 'entity' && kind !== 'point') return;
    // A hundredth of a pixel is finer than any hand: coordinates are sent
    // to that many decimals, so that the transcript reads like typed input.
    const snap = this.snapTo(sx, sy);
    const [x, y] = snap ? this.roundedPoint(snap.x, snap.y) : this.roundedWorld(sx, sy);
    if (kind === 'point') {
      this.lastPoint = [x, y];
      this.answer({ click: { x, y, radius: this.view.pickRadius() } });
      return;
    }
    // A click where nothing is highlighted is not an answer.
    const prompt = this.prompt;
    if (prompt.answered || prompt.clicking) return;
    if (!this.underIsAt(sx, sy)) {
      // Until the host has said what is here, the click is on its way.
      prompt.clicking = true;
      try {
        await this.hoverAt(sx, sy);
      } finally {
        prompt.clicking = false;
      }
    }
    if (this.prompt !== prompt) return;
    const { handles, at } = this.under;
    if (handles.length === 0) {
      this.setStatus(t('nothingThere'), true);
      return;
    }
    // Snapped to a point of an entity under the box: that entity, there.
    const snappedHandle = snap ? this.view.store.handle(snap.index) : null;
    if (snap && handles.includes(snappedHandle) && !this.under.stepped) {
      const taken = await this.answer({ line: `handle:${snappedHandle}@${x},${y}` });
      if (taken) this.setStatus('');
      return;
    }
    // Stepped to with Tab, or a circle at its centre: that entity, picked
    // at this point.
    const result = handles[at] !== this.under.clickTakes
      ? await this.answer({ line: `handle:${handles[at]}@${x},${y}` })
      : await this.answer({ click: { x, y, radius: this.view.pickRadius() } });
    if (result) this.setStatus('');
  }

  roundedWorld(sx, sy) {
    return this.roundedPoint(...this.view.screenToWorld(sx, sy));
  }

  underIsAt(sx, sy) {
    const [x, y] = this.view.screenToWorld(sx, sy);
    const r = this.view.pickRadius();
    return !this.hover.busy && Math.abs(this.under.x - x) < r / 10 && Math.abs(this.under.y - y) < r / 10
      && this.under.r === r;
  }

  // Asks the host which entities a click here would select (nearest
  // first), and highlights the first, or the one Tab stepped to when it is
  // still under the box.
  async hoverAt(sx, sy) {
    if (this.prompt?.kind !== 'entity') return;
    const [x, y] = this.view.screenToWorld(sx, sy);
    this.hover.next = { x, y, r: this.view.pickRadius() };
    if (this.hover.busy) {
      await this.hover.done;
      return;
    }
    this.hover.busy = true;
    let finished;
    this.hover.done = new Promise((resolve) => {
      finished = resolve;
    });
    try {
      while (this.hover.next) {
        const { x: px, y: py, r } = this.hover.next;
        this.hover.next = null;
        const asked = this.prompt;
        let handles = [];
        let clickTakes = null;
        try {
          const result = await getJson(`api/pick?x=${px}&y=${py}&r=${r}`);
          handles = result.candidates ?? [];
          clickTakes = result.handle ?? null;
        } catch {
          handles = [];
        }
        // An answer for an earlier prompt says nothing about this one.
        if (this.prompt !== asked || asked?.kind !== 'entity') continue;
        // Layers off or locked on the page are not picked.
        handles = handles.filter((h) => this.pickable(h));
        // What Tab stepped to stays chosen while it stays under the box.
        const chosen = this.under.stepped ? this.under.handles[this.under.at] : undefined;
        const at = Math.max(0, handles.indexOf(chosen));
        this.under = { x: px, y: py, r, handles, at, stepped: at > 0, clickTakes };
        this.view.setHighlight(handles[at] ?? null);
      }
    } finally {
      this.hover.busy = false;
      finished();
      this.showUnder();
    }
  }

  pickable(handle) {
    const { store } = this.view;
    const i = store.find(handle);
    return i < 0 || !(store.isHidden(i) || store.isLocked(i));
  }

  // Tab: the next entity under the pick box (Shift+Tab the one before).
  stepUnder(back) {
    const { handles } = this.under;
    if (handles.length < 2) return false;
    this.under.at = (this.under.at + (back ? handles.length - 1 : 1)) % handles.length;
    this.under.stepped = true;
    this.view.setHighlight(handles[this.under.at]);
    this.showUnder();
    return true;
  }

  // What an entity prompt took (the host's "picked" event: a click, Tab's
  // choice or a typed pick). Asked again for something picked before, the
  // command went back: the picks from there on are dropped.
  addPick({ text, handle, x, y }) {
    const again = this.picks.findIndex((p) => p.text === text);
    const kept = again >= 0 ? this.picks.slice(0, again) : this.picks;
    this.setPicks([...kept, { text, handle, x, y }]);
  }

  setPicks(picks) {
    this.picks = picks;
    this.view.setPicked(picks.map((p, k) => ({ handle: p.handle, colour: PICK_COLOURS[k % PICK_COLOURS.length] })));
  }

  // --- What the text point would write. ---

  // The leader's middle, its foot on the road centre and the label text,
  // when the picks and the dialog tell them; else null.
  labelPreview() {
    // Leader, road centre and circle.
    if (this.picks.length !== 3 || !this.labelText) return null;
    const { store } = this.view;
    const leader = store.find(this.picks[0].handle);
    const road = store.find(this.picks[1].handle);
    if (leader < 0 || road < 0) return null;
    const middle = leaderMiddle(store, leader, this.picks[0].x, this.picks[0].y);
    if (!middle) return null;
    const near = (x, y, visit) => this.view.visibleAll(x, y, visit);
    const foot = roadFoot(store, road, middle[0], middle[1], near);
    return foot ? { middle, foot, text: this.labelText } : null;
  }

  moveBand() {
    const band = this.band;
    if (!band || !this.view.cursor || this.prompt?.answered) {
      this.view.setRubberBand(null);
      return;
    }
    const [x, y] = this.snapped ? [this.snapped.x, this.snapped.y] : this.view.screenToWorld(...this.view.cursor);
    this.view.setRubberBand(labelAt(x, y, band.middle, band.foot, band.text));
  }

  // The label text in the dialog's tiles (its preview), if it shows one.
  static labelIn(tile) {
    const found = LABEL_PATTERN.exec(tile.value ?? '');
    if (found) return found[0];
    for (const child of tile.children ?? []) {
      const inChild = Page.labelIn(child);
      if (inChild) return inChild;
    }
    return null;
  }

  // --- What the session added. ---

  takeEntities(data) {
    const [first, end] = this.view.addEntities(data);
    this.layerPanel.renderSoon();
    this.labelList.renderSoon();
    const labels = (data.added ?? []).filter((k) => data.kind[k] === 4);
    // The host's count when it sends one (at a prompt); while a command
    // works, labels so far on top of the last count.
    this.setUnsaved(Number.isInteger(data.unsaved) ? data.unsaved : this.unsaved + labels.length);
    if (labels.length === 0) return;
    // The label is written: what was picked for it is done with.
    this.setPicks([]);
    this.band = null;
    this.view.setRubberBand(null);
    // Label all writes label after label along the road: the view stays.
    if (this.progress.running) return;
    this.keepReadable(end - 1 >= first ? first + labels[labels.length - 1] : -1);
  }

  // --- The Check: TAVCHECK's findings on the drawing and in a list. ---

  showCheck() {
    // The road and the circle the check was given, for Refresh.
    if (this.check.running && this.check.entries.length === 0) this.checkPicks = this.picks.map((p) => p.handle);
    if (!this.check.done) return;
    const entries = this.check.entries;
    this.view.setCheckMarks(entries.filter((e) => CHECK_COLOURS[e.status])
      .map((e) => ({ handle: e.handle, colour: CHECK_COLOURS[e.status], newText: e.newText })));
    this.checkList.show(entries);
  }

  // Runs TAVALL on the checked road and answers its question with yes:
  // the stale labels are rewritten in place (one undo step).
  refreshLabels() {
    if (this.commandLine.kind !== 'command') {
      this.setStatus(t('checkFinishFirst'), true);
      return;
    }
    this.refreshing = { picks: [...this.checkPicks] };
    this.view.setCheckMarks([]);
    this.checkList.hide();
    this.commandLine.submit('TAVALL');
  }

  // Answers the prompts of Refresh's TAVALL: the Check's picks, then 1 to
  // the question about stale labels; anything else is the user's.
  answerForRefresh(kind, prompt) {
    let line = null;
    if (kind === 'entity' && this.refreshing.picks.length > 0) {
      line = `handle:${this.refreshing.picks.shift()}`;
    } else if (kind === 'integer' && REFRESH_QUESTION.test(prompt.text)) {
      line = '1';
      this.refreshing = null;
    } else if (kind !== 'command') {
      this.refreshing = null;
    }
    if (line !== null) setTimeout(() => this.commandLine.submit(line), 0);
  }

  // "Label all: 12 / 300 leaders" while TAVALL works through them.
  showProgress() {
    const { done, total } = this.progress;
    this.setStatus(t('labelAllProgress', done, total));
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

  // --- The status bar. ---

  showCursor(sx, sy) {
    if (sx === null) {
      $('cursor-at').textContent = '';
      $('under').textContent = '';
      $('candidate').textContent = '';
      return;
    }
    const [x, y] = this.roundedWorld(sx, sy);
    $('cursor-at').textContent = t('cursorAt', x, y);
    if (this.prompt?.kind === 'entity') return; // the host's hover tells
    const under = this.view.candidatesAt(sx, sy);
    this.describeUnder(under.length > 0 ? this.view.store.handle(under[0]) : null);
    $('candidate').textContent = '';
  }

  showUnder() {
    const { handles, at } = this.under;
    this.describeUnder(handles[at] ?? null);
    $('candidate').textContent = handles.length > 1 ? t('candidateOf', at + 1, handles.length) : '';
  }

  describeUnder(handle) {
    const entity = handle === null ? null : this.view.describe(handle);
    $('under').textContent = entity ? t('entityUnder', entity.kind, entity.layer) : '';
  }

  // --- Undo and redo. ---

  // Undo and Redo work while a prompt waits and there is something to do.
  setUndoable(undo, redo) {
    if (this.ended) return;
    $('undo').disabled = !(undo > 0);
    $('redo').disabled = !(redo > 0);
  }

  async undoOrRedo(redo) {
    if (this.ended) return;
    try {
      const result = await postJson(redo ? 'api/redo' : 'api/undo', {});
      if (!result.done) this.setStatus(result.message || (redo ? t('nothingToRedo') : t('nothingToUndo')), true);
    } catch (error) {
      this.setStatus(error.message, true);
    }
  }

  // Deletes one label of this run (an undo step); the page follows by the
  // host's undo event.
  async deleteLabel(handle) {
    if (this.ended) return;
    try {
      await postJson('api/delete', { handle });
    } catch (error) {
      this.setStatus(localiseLine(error.message), true);
    }
  }

  // --- Boxes. ---

  showMessage(message) {
    this.messages.push(message);
    if (this.messages.length === 1) this.openMessage();
  }

  openMessage() {
    const message = this.messages[0];
    $('message-caption').textContent = message.caption;
    $('message-text').textContent = message.text;
    $('message-layer').hidden = false;
    $('message-ok').focus();
  }

  closeMessage() {
    this.messages.shift();
    if (this.messages.length > 0) {
      this.openMessage();
      return;
    }
    $('message-layer').hidden = true;
    this.layerNotice.check();
    if (this.dialog.shown) {
      this.dialog.container.querySelector('input, select, button')?.focus();
    } else {
      $('input').focus();
    }
  }

  showDialog(view) {
    $('dialog-layer').hidden = false;
    this.labelText = Page.labelIn(view.root);
    this.dialog.show(view);
    this.dialog.setReady(this.prompt?.kind === 'dialog' && !this.prompt.answered);
  }

  hideDialog() {
    this.dialog.hide();
    $('dialog-layer').hidden = true;
    $('input').focus();
  }

  // After the layer list was made: the command again, once it has ended.
  async restartCommand() {
    for (let i = 0; i < 50 && this.promptKind() !== 'command'; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (this.promptKind() !== 'command') return;
    // What the notice said stays for the prompt the command comes back with.
    this.statusPrompt = null;
    this.answer({ line: 'TAV' });
  }

  // --- Saving and ending. ---

  async save() {
    try {
      const result = await postJson('api/save', {});
      this.setStatus(localiseLine(result.message));
      this.setUnsaved(result.unsaved);
    } catch (error) {
      this.setStatus(t('notSaved', localiseLine(error.message)), true);
    }
  }

  // Save as: a new file beside the drawing, by the host's rules (a plain
  // name ending in .dxf; an existing file, the drawing's backup among
  // them, is never replaced).
  async saveAs() {
    if (this.ended) return;
    const suggested = $('drawing-name').textContent.replace(/(\.dxf)?$/i, '-2.dxf');
    const name = window.prompt(t('saveAsPrompt'), suggested);
    if (name === null || name.trim() === '') return;
    try {
      const result = await postJson('api/save', { as: name.trim() });
      this.setStatus(localiseLine(result.message));
      this.setUnsaved(result.unsaved);
    } catch (error) {
      this.setStatus(t('notSaved', localiseLine(error.message)), true);
    }
  }

  // "Undone: No.2+7.500", "Undone: 278 labels": what an undo or redo did.
  undoneText(erased, restored) {
    const handles = erased.length > 0 ? erased : restored;
    const key = erased.length > 0 ? 'undoneLabels' : 'redoneLabels';
    if (handles.length === 1) {
      const entity = this.view.describe(handles[0]);
      if (entity?.kind === 'text') return t(key, 1, entity.text);
    }
    return t(key, handles.length, null);
  }

  async end() {
    if (this.unsaved > 0 && !window.confirm(t('endAnyway', this.unsaved))) return;
    try {
      await postJson('api/quit', {});
    } catch (error) {
      this.setStatus(error.message, true);
    }
  }

  setUnsaved(count) {
    this.unsaved = Math.max(0, count | 0);
    $('unsaved').textContent = this.unsaved > 0 ? t('unsaved', this.unsaved) : '';
  }

  setEnded(why = t('runEnded')) {
    if (this.ended) return;
    this.ended = true;
    this.events?.close();
    this.prompt = null;
    this.commandLine.setEnded();
    this.dialog.setReady(false);
    this.view.setHighlight(null);
    this.view.setCursor(null, 'none');
    $('connection').textContent = why;
    this.setPicks([]);
    this.view.setRubberBand(null);
    for (const id of ['save', 'save-as', 'end', 'undo', 'redo']) $(id).disabled = true;
  }

  // Status lines stand beside the prompt and go when the prompt moves on
  // (one set while the command worked stays for the prompt that follows).
  setStatus(text, problem = false) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('problem', problem);
    this.statusPrompt = this.prompt && !this.prompt.answered ? this.prompt.id : null;
  }

  // --- Wiring. ---

  resize() {
    const box = $('viewport').getBoundingClientRect();
    this.view.resize(box.width, box.height, window.devicePixelRatio || 1);
  }

  local(event) {
    const box = this.view.canvas.getBoundingClientRect();
    return [event.clientX - box.left, event.clientY - box.top];
  }

  wire() {
    const viewport = $('viewport');
    new ResizeObserver(() => this.resize()).observe(viewport);
    viewport.addEventListener('wheel', (event) => {
      event.preventDefault();
      const [sx, sy] = this.local(event);
      const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
      // One turn of the wheel, however many notches, is one view to go back to.
      if (performance.now() - this.wheelAt > 600) this.rememberView();
      this.wheelAt = performance.now();
      this.view.zoomAt(sx, sy, Math.exp((-event.deltaY * lines) / 600));
      this.view.setCursor([sx, sy], this.view.cursorMode);
      this.hoverAt(sx, sy);
      this.moveBand();
      this.showCursor(sx, sy);
    }, { passive: false });
    viewport.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.button !== 1) return;
      event.preventDefault();
      viewport.setPointerCapture(event.pointerId);
      const [sx, sy] = this.local(event);
      // Zoom window: the tool, or a drag with Shift held.
      const boxing = event.button === 0 && (this.viewTool === 'window' || event.shiftKey);
      this.press = {
        x: sx, y: sy, lastX: sx, lastY: sy, button: event.button, panning: event.button === 1, boxing,
      };
    });
    viewport.addEventListener('pointermove', (event) => {
      const [sx, sy] = this.local(event);
      const press = this.press;
      if (press?.boxing) {
        this.view.setZoomBox([press.x, press.y, sx, sy]);
      } else if (press) {
        if (!press.panning && Math.hypot(sx - press.x, sy - press.y) > DRAG_PIXELS) press.panning = true;
        if (press.panning) {
          this.view.panBy(sx - press.lastX, sy - press.lastY);
          press.lastX = sx;
          press.lastY = sy;
        }
      }
      this.view.setCursor([sx, sy], this.view.cursorMode);
      if (!press?.panning) this.hoverAt(sx, sy);
      this.snapTo(press?.panning ? null : sx, sy);
      this.moveBand();
      this.showCursor(sx, sy);
    });
    viewport.addEventListener('pointerup', (event) => {
      const press = this.press;
      this.press = null;
      if (!press) return;
      const [sx, sy] = this.local(event);
      if (press.boxing) {
        this.view.setZoomBox(null);
        if (Math.abs(sx - press.x) > DRAG_PIXELS && Math.abs(sy - press.y) > DRAG_PIXELS) {
          this.zoomToWindow(press.x, press.y, sx, sy);
          if (this.viewTool === 'window') this.setViewTool('window');
          this.setStatus('');
        }
        return;
      }
      if (!press.panning && press.button === 0 && this.viewTool === 'measure') {
        this.measureClick(sx, sy);
        return;
      }
      if (!press.panning && press.button === 0 && this.viewTool === 'entity') {
        if (this.zoomToEntityAt(sx, sy)) {
          this.setViewTool('entity');
          this.setStatus('');
        }
        return;
      }
      if (press.panning && press.button === 0 && press.x !== sx) this.keepView();
      if (!press.panning && press.button === 0) this.clickAt(sx, sy);
      if (press.panning) this.hoverAt(sx, sy);
    });
    viewport.addEventListener('pointerleave', () => {
      if (this.press) return;
      this.view.setCursor(null, this.view.cursorMode);
      this.view.setHighlight(null);
      this.under.handles = [];
      this.moveBand();
      this.showCursor(null);
    });
    // Right-click is Enter, as at a CAD command line.
    viewport.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      if (this.prompt && !this.prompt.answered) this.commandLine.submit('');
    });
    document.addEventListener('keydown', (event) => this.onKey(event));
    // Space is Enter, also on a button that has the focus: not a press of it.
    document.addEventListener('keyup', (event) => {
      if (event.key === ' ' && event.target instanceof HTMLButtonElement && !this.dialog.shown
        && $('message-layer').hidden) event.preventDefault();
    });
    $('message-ok').addEventListener('click', () => this.closeMessage());
    $('fit').addEventListener('click', () => {
      this.rememberView();
      this.view.fit();
    });
    $('zoom-window').addEventListener('click', () => this.setViewTool('window'));
    $('layers').addEventListener('click', () => this.layerPanel.toggle());
    $('labels').addEventListener('click', () => this.labelList.toggle());
    $('snap').addEventListener('click', () => this.toggleSnap());
    $('snap-kinds').addEventListener('click', () => {
      $('snap-panel').hidden = !$('snap-panel').hidden;
      this.showSnapState();
    });
    for (const type of ['pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
      $('snap-panel').addEventListener(type, (event) => event.stopPropagation());
    }
    this.showSnapState();
    $('zoom-previous').addEventListener('click', () => this.zoomPrevious());
    $('zoom-entity').addEventListener('click', () => this.setViewTool('entity'));
    $('measure').addEventListener('click', () => this.startMeasure());
    $('export-png').addEventListener('click', () => this.exportPng());
    $('export-pdf').addEventListener('click', () => this.exportPdf());
    // The Picture shows what the view shows.
    const pictureOfView = () => {
      $('picture').href = addressOf(`api/picture.svg?view=${this.viewWindow().map((v) => v.toPrecision(12)).join(',')}`);
    };
    $('picture').addEventListener('pointerdown', pictureOfView);
    $('picture').addEventListener('focus', pictureOfView);
    $('picture').addEventListener('click', pictureOfView);
    // The view is kept for a reload of this page.
    window.addEventListener('pagehide', () => this.keepView());
    $('save').addEventListener('click', () => this.save());
    $('save-as').addEventListener('click', () => this.saveAs());
    $('undo').addEventListener('click', () => this.undoOrRedo(false));
    $('redo').addEventListener('click', () => this.undoOrRedo(true));
    // Types TAVALL at the command prompt; its prompts then come as usual.
    $('label-all').addEventListener('click', () => {
      if (this.commandLine.kind === 'command') {
        this.commandLine.submit('TAVALL');
      } else {
        this.setStatus(t('finishFirst'), true);
      }
    });
    // Types TAVCHECK at the command prompt: the road and the first circle
    // are picked as for Label all; what it finds is shown when it is done.
    $('check').addEventListener('click', () => {
      if (this.commandLine.kind === 'command') {
        this.commandLine.submit('TAVCHECK');
      } else {
        this.setStatus(t('checkFinishFirst'), true);
      }
    });
    // Types TAVDIST at the command prompt: two picks on the road centre,
    // and the command writes the distance along the road.
    $('measure-road').addEventListener('click', () => {
      if (this.commandLine.kind === 'command') {
        this.commandLine.submit('TAVDIST');
      } else {
        this.setStatus(t('measureRoadFinishFirst'), true);
      }
    });
    $('end').addEventListener('click', () => this.end());
  }

  onKey(event) {
    if (!$('message-layer').hidden) {
      if (event.key === 'Enter' || event.key === 'Escape') {
        event.preventDefault();
        this.closeMessage();
      }
      return;
    }
    if (this.dialog.shown) return; // the form handles its keys
    const target = event.target;
    const typing = target instanceof HTMLInputElement || target instanceof HTMLSelectElement;
    // Tab steps through what is under the pick box, wherever the focus is.
    if (event.key === 'Tab' && this.prompt?.kind === 'entity' && this.view.cursor) {
      event.preventDefault();
      this.stepUnder(event.shiftKey);
      return;
    }
    // Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) undo and redo, unless the command
    // line holds text that they would edit.
    const key = event.key.toLowerCase();
    if ((event.ctrlKey || event.metaKey) && !event.altKey && (key === 'z' || key === 'y')
      && !(typing && target.value !== '')) {
      event.preventDefault();
      this.undoOrRedo(key === 'y' || event.shiftKey);
      return;
    }
    if (event.key === 'F3') {
      event.preventDefault();
      this.toggleSnap();
      return;
    }
    if (event.key === 'Escape' && this.viewTool) {
      event.preventDefault();
      this.setViewTool(this.viewTool);
      this.setStatus('');
      return;
    }
    if (typing) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      this.answer({ line: 'ESC' });
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      this.commandLine.submit('');
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      this.commandLine.takeKey();
    }
  }

  // --- For tests and measurements: where a drawing point is on the screen
  // (client coordinates), what is waiting, what was added. ---

  clientPoint(x, y) {
    const box = this.view.canvas.getBoundingClientRect();
    const [sx, sy] = this.view.worldToScreen(x, y);
    return { x: box.left + sx, y: box.top + sy };
  }

  promptKind() {
    return this.prompt && !this.prompt.answered && !this.prompt.clicking ? this.prompt.kind : null;
  }

  addedTexts() {
    const { store } = this.view;
    const texts = [];
    for (let i = 0; i < store.count; i++) {
      const entity = store.describe(i);
      if (entity.added && entity.kind === 'text') texts.push(entity);
    }
    return texts;
  }
}

const page = new Page();
window.tavPage = page;
page.start();
