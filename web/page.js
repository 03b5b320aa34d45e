// The page's conversation with the command of a `tav --serve` run: the
// prompt that waits and the answers that clicks, Tab and typing give it,
// what the command has picked, the message boxes and the dialog, the view
// tools, undo, saving and ending, and the status bar. Everything it knows
// comes from the host: the drawing's geometry, the prompts, what a click
// selects. It never names a file. What is drawn and the view are
// page_drawing.js's; the mouse, keys and buttons page_wiring.js's; the
// host's events page_events.js's.

import { addressOf, getJson, postJson } from './api.js';
import { CommandLine } from './commandline.js';
import { DialogForm } from './dialog.js';
import { LayerListNotice } from './layer_notice.js';
import { LabelList } from './label_list.js';
import { LayerPanel } from './layer_panel.js';
import { LabelAllProgress } from './progress.js';
import { CheckList, CheckResult, REFRESH_QUESTION } from './check.js';
import { localiseLine, t } from './texts.js';
import { DrawingView } from './view.js';
import { PageDrawing } from './page_drawing.js';
import { listenToHost } from './page_events.js';
import { SnapSetting } from './snap_setting.js';

const $ = (id) => document.getElementById(id);
// A label in a dialog's text tile: "No.12+3.456".
const LABEL_PATTERN = /No\.\S+?\+[0-9.]+/;

export class Page {
  constructor() {
    this.view = new DrawingView($('drawing'), $('overlay'));
    this.drawing = new PageDrawing(this.view, this);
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
    this.labelList = new LabelList($('label-list'), this.view, (i) => this.drawing.zoomToEntity(i),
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
    this.checkList = new CheckList($('check-list'),
      (handle) => this.drawing.zoomToEntity(this.view.store.find(handle)), () => this.refreshLabels());
    this.checkPicks = []; // the handles the last Check was given, for Refresh
    this.refreshing = null; // {picks: [handles]} while Refresh answers TAVALL's prompts
    this.statusPrompt = null; // the prompt the status line belongs to
    this.viewTool = null; // 'window' | 'entity' while a view tool waits for the drawing
    this.snap = new SnapSetting(this.view); // the object snaps, kept in the browser
    this.snapped = null; // {kind, x, y, index} the cursor is at, or null
    this.lastPoint = null; // the last point given, for the perpendicular snap
    this.ready = new Promise((resolve) => {
      this.markReady = resolve;
    });
  }

  // Loads the drawing and the run's state (its wiring is page_wiring.js's).
  async start() {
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
    this.drawing.resize();
    this.drawing.openView(state);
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
      listenToHost(this, state.sequence);
    }
    this.markReady();
  }

  // --- Object snaps and the view tools. ---

  // F3 and the Snap button: all object snaps on or off.
  toggleSnap() {
    this.snap.toggle();
    this.setStatus(t(this.snap.on ? 'snapOn' : 'snapOff'));
    if (this.view.cursor) this.snapTo(...this.view.cursor);
  }

  // Where the cursor snaps to at a point or entity prompt, marked with its
  // glyph; null when snaps are off or nothing is near.
  snapTo(sx, sy) {
    const kind = this.prompt?.kind;
    const measuring = this.viewTool === 'measure';
    const asked = sx !== null && (kind === 'point' || kind === 'entity' || measuring)
      && (!this.viewTool || measuring);
    const lastPick = this.picks.length > 0 ? [this.picks.at(-1).x, this.picks.at(-1).y] : null;
    const base = measuring ? this.measureFrom : (this.lastPoint ?? lastPick);
    this.snapped = this.snap.mark(asked ? [sx, sy] : null, base);
    return this.snapped;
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

  // Zooms to the entity under (sx, sy) (the page's own hit-test).
  zoomToEntityAt(sx, sy) {
    const under = this.view.candidatesAt(sx, sy);
    if (under.length === 0) {
      this.setStatus(t('nothingThere'), true);
      return false;
    }
    this.drawing.zoomToEntity(under[0]);
    return true;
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
    this.drawing.showBand(kind === 'point');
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
    const [x, y] = snap ? this.drawing.roundedPoint(snap.x, snap.y) : this.drawing.roundedWorld(sx, sy);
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
    this.drawing.showPicks(picks);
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
    this.drawing.dropBand();
    // Label all writes label after label along the road: the view stays.
    if (this.progress.running) return;
    this.drawing.keepReadable(end - 1 >= first ? first + labels[labels.length - 1] : -1);
  }

  // --- The Check: TAVCHECK's findings on the drawing and in a list. ---

  showCheck() {
    // The road and the circle the check was given, for Refresh.
    if (this.check.running && this.check.entries.length === 0) this.checkPicks = this.picks.map((p) => p.handle);
    if (!this.check.done) return;
    const entries = this.check.entries;
    this.drawing.showCheckMarks(entries);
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
    this.drawing.showCheckMarks([]);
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

  // --- The status bar. ---

  showCursor(sx, sy) {
    if (sx === null) {
      $('cursor-at').textContent = '';
      $('under').textContent = '';
      $('candidate').textContent = '';
      return;
    }
    const [x, y] = this.drawing.roundedWorld(sx, sy);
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
