// The page of a `tav --serve` run: shows the drawing, answers the prompts
// by clicks and typing, shows message boxes and dialogs, saves. Everything
// it knows comes from the host: the drawing's geometry, the prompts, what a
// click selects. It never names a file.

import { addressOf, ApiError, getJson, openEvents, postJson } from './api.js';
import { CommandLine } from './commandline.js';
import { DialogForm } from './dialog.js';
import { LayerListNotice } from './layer_notice.js';
import { localiseChrome, t } from './texts.js';
import { DrawingView } from './view.js';

const $ = (id) => document.getElementById(id);
// A press that moves less than this is a click, more a pan.
const DRAG_PIXELS = 4;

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
    this.prompt = null; // {id, kind, text, answered}
    this.events = null;
    this.messages = [];
    this.ended = false;
    this.unsaved = 0;
    this.hover = { busy: false, next: null };
    this.press = null;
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
    document.title = `${state.drawing} - tav`;
    $('download').href = addressOf('api/download');
    $('download').download = state.download;
    $('picture').href = addressOf('api/picture.svg');
    this.view.setDrawing(drawing);
    this.resize();
    this.view.fit();
    this.commandLine.setTranscript(state.transcript);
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

  listen(after) {
    this.events?.close();
    this.events = openEvents(after, {
      transcript: (data) => this.commandLine.append(data.text),
      prompt: (data) => this.setPrompt(data),
      answered: (data) => {
        if (this.prompt && this.prompt.id === data.id) this.setPrompt(null);
      },
      message: (data) => this.showMessage(data),
      dialog: (data) => this.showDialog(data),
      'dialog-closed': () => this.hideDialog(),
      entities: (data) => {
        this.view.addEntities(data);
        const labels = (data.added ?? []).filter((k) => data.kind[k] === 4).length;
        this.setUnsaved(this.unsaved + labels);
      },
      saved: (data) => {
        this.setStatus(data.message);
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
    this.prompt = prompt ? { ...prompt, answered: false } : null;
    const kind = this.prompt?.kind ?? null;
    this.commandLine.setWaiting(kind);
    this.dialog.setReady(kind === 'dialog');
    if (kind !== 'entity') this.view.setHighlight(null);
    const mode = kind === 'entity' ? 'entity' : kind === 'point' ? 'point' : 'none';
    this.view.setCursor(this.view.cursor, mode);
    if (kind === 'entity' && this.view.cursor) this.hoverAt(...this.view.cursor);
    $('viewport').dataset.prompt = kind ?? 'busy';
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
      await postJson('api/answer', { prompt: prompt.id, ...body });
      return true;
    } catch (error) {
      if (this.prompt === prompt) prompt.answered = false;
      if (prompt.kind === 'dialog') this.dialog.setReady(true);
      this.setStatus(error.message, true);
      return false;
    }
  }

  clickAt(sx, sy) {
    if (this.layerNotice.picking) {
      const [x, y] = this.view.screenToWorld(sx, sy);
      this.layerNotice.click(x, y, this.view.pickRadius());
      return;
    }
    const kind = this.prompt?.kind;
    if (kind !== 'entity' && kind !== 'point') return;
    // A hundredth of a pixel is finer than any hand: coordinates are sent
    // to that many decimals, so that the transcript reads like typed input.
    const [x, y] = this.view.screenToWorld(sx, sy);
    const decimals = Math.max(0, Math.min(12, -Math.floor(Math.log10(1 / this.view.scale / 100))));
    const round = (v) => Number(v.toFixed(decimals));
    this.answer({ click: { x: round(x), y: round(y), radius: this.view.pickRadius() } });
  }

  // Asks the host which entity a click here would select, and highlights it.
  async hoverAt(sx, sy) {
    if (this.prompt?.kind !== 'entity') return;
    const [x, y] = this.view.screenToWorld(sx, sy);
    this.hover.next = { x, y, r: this.view.pickRadius() };
    if (this.hover.busy) return;
    this.hover.busy = true;
    try {
      while (this.hover.next) {
        const { x: px, y: py, r } = this.hover.next;
        this.hover.next = null;
        try {
          const result = await getJson(`api/pick?x=${px}&y=${py}&r=${r}`);
          this.view.setHighlight(this.prompt?.kind === 'entity' ? result.handle : null);
        } catch {
          this.view.setHighlight(null);
        }
      }
    } finally {
      this.hover.busy = false;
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
    if (this.promptKind() === 'command') this.answer({ line: 'TAV' });
  }

  // --- Saving and ending. ---

  async save() {
    try {
      const result = await postJson('api/save', {});
      this.setStatus(result.message);
      this.setUnsaved(result.unsaved);
    } catch (error) {
      this.setStatus(t('notSaved', error.message), true);
    }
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
    for (const id of ['save', 'end']) $(id).disabled = true;
  }

  setStatus(text, problem = false) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('problem', problem);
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
      this.view.zoomAt(sx, sy, Math.exp((-event.deltaY * lines) / 600));
      this.view.setCursor([sx, sy], this.view.cursorMode);
      this.hoverAt(sx, sy);
    }, { passive: false });
    viewport.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.button !== 1) return;
      event.preventDefault();
      viewport.setPointerCapture(event.pointerId);
      const [sx, sy] = this.local(event);
      this.press = { x: sx, y: sy, lastX: sx, lastY: sy, button: event.button, panning: event.button === 1 };
    });
    viewport.addEventListener('pointermove', (event) => {
      const [sx, sy] = this.local(event);
      const press = this.press;
      if (press) {
        if (!press.panning && Math.hypot(sx - press.x, sy - press.y) > DRAG_PIXELS) press.panning = true;
        if (press.panning) {
          this.view.panBy(sx - press.lastX, sy - press.lastY);
          press.lastX = sx;
          press.lastY = sy;
        }
      }
      this.view.setCursor([sx, sy], this.view.cursorMode);
      if (!press?.panning) this.hoverAt(sx, sy);
    });
    viewport.addEventListener('pointerup', (event) => {
      const press = this.press;
      this.press = null;
      if (!press) return;
      const [sx, sy] = this.local(event);
      if (!press.panning && press.button === 0) this.clickAt(sx, sy);
      if (press.panning) this.hoverAt(sx, sy);
    });
    viewport.addEventListener('pointerleave', () => {
      if (this.press) return;
      this.view.setCursor(null, this.view.cursorMode);
      this.view.setHighlight(null);
    });
    // Right-click is Enter, as at a CAD command line.
    viewport.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      if (this.prompt && !this.prompt.answered) this.commandLine.submit('');
    });
    document.addEventListener('keydown', (event) => this.onKey(event));
    $('message-ok').addEventListener('click', () => this.closeMessage());
    $('fit').addEventListener('click', () => this.view.fit());
    $('save').addEventListener('click', () => this.save());
    // Types TAVALL at the command prompt; its prompts then come as usual.
    $('label-all').addEventListener('click', () => {
      if (this.commandLine.kind === 'command') {
        this.commandLine.submit('TAVALL');
      } else {
        this.setStatus('finish the command first (Esc), then Label all', true);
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
    if (typing) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      this.answer({ line: 'ESC' });
    } else if (event.key === 'Enter') {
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
    return this.prompt && !this.prompt.answered ? this.prompt.kind : null;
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
