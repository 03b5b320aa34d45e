// The page's wiring: what each press, drag and turn of the wheel over the
// drawing, each button and each key calls on the page (page.js) and its
// drawing (page_drawing.js). It holds no state of the run beyond the press
// under way.

import { addressOf } from './api.js';
import { t } from './texts.js';

const $ = (id) => document.getElementById(id);
// A press that moves less than this is a click, more a pan.
const DRAG_PIXELS = 4;
// The buttons that type a command: [button, command, the status line when
// another command is running].
const COMMAND_BUTTONS = [
  ['label-all', 'TAVALL', 'finishFirst'],
  ['check', 'TAVCHECK', 'checkFinishFirst'],
  ['measure-road', 'TAVDIST', 'measureRoadFinishFirst'],
];

// The point of a mouse event on the drawing, in screen pixels.
function local(view, event) {
  const box = view.canvas.getBoundingClientRect();
  return [event.clientX - box.left, event.clientY - box.top];
}

// Wires the page's controls to `page` (a Page), once.
export function wirePage(page) {
  const viewport = $('viewport');
  let pressed = null; // the drawing's press, until its button comes up
  let wheelAt = 0; // when the wheel last turned
  new ResizeObserver(() => page.drawing.resize()).observe(viewport);
  viewport.addEventListener('wheel', (event) => {
    event.preventDefault();
    const [sx, sy] = local(page.view, event);
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    // One turn of the wheel, however many notches, is one view to go back to.
    if (performance.now() - wheelAt > 600) page.drawing.rememberView();
    wheelAt = performance.now();
    page.view.zoomAt(sx, sy, Math.exp((-event.deltaY * lines) / 600));
    page.view.setCursor([sx, sy], page.view.cursorMode);
    page.hoverAt(sx, sy);
    page.drawing.moveBand();
    page.showCursor(sx, sy);
  }, { passive: false });
  viewport.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 && event.button !== 1) return;
    event.preventDefault();
    viewport.setPointerCapture(event.pointerId);
    const [sx, sy] = local(page.view, event);
    // Zoom window: the tool, or a drag with Shift held.
    const boxing = event.button === 0 && (page.viewTool === 'window' || event.shiftKey);
    pressed = {
      x: sx, y: sy, lastX: sx, lastY: sy, button: event.button, panning: event.button === 1, boxing,
    };
  });
  viewport.addEventListener('pointermove', (event) => {
    const [sx, sy] = local(page.view, event);
    const press = pressed;
    if (press?.boxing) {
      page.view.setZoomBox([press.x, press.y, sx, sy]);
    } else if (press) {
      if (!press.panning && Math.hypot(sx - press.x, sy - press.y) > DRAG_PIXELS) press.panning = true;
      if (press.panning) {
        page.view.panBy(sx - press.lastX, sy - press.lastY);
        press.lastX = sx;
        press.lastY = sy;
      }
    }
    page.view.setCursor([sx, sy], page.view.cursorMode);
    if (!press?.panning) page.hoverAt(sx, sy);
    page.snapTo(press?.panning ? null : sx, sy);
    page.drawing.moveBand();
    page.showCursor(sx, sy);
  });
  viewport.addEventListener('pointerup', (event) => {
    const press = pressed;
    pressed = null;
    if (!press) return;
    const [sx, sy] = local(page.view, event);
    if (press.boxing) {
      page.view.setZoomBox(null);
      if (Math.abs(sx - press.x) > DRAG_PIXELS && Math.abs(sy - press.y) > DRAG_PIXELS) {
        page.drawing.zoomToWindow(press.x, press.y, sx, sy);
        if (page.viewTool === 'window') page.setViewTool('window');
        page.setStatus('');
      }
      return;
    }
    if (!press.panning && press.button === 0 && page.viewTool === 'measure') {
      page.measureClick(sx, sy);
      return;
    }
    if (!press.panning && press.button === 0 && page.viewTool === 'entity') {
      if (page.zoomToEntityAt(sx, sy)) {
        page.setViewTool('entity');
        page.setStatus('');
      }
      return;
    }
    if (press.panning && press.button === 0 && press.x !== sx) page.drawing.keepView();
    if (!press.panning && press.button === 0) page.clickAt(sx, sy);
    if (press.panning) page.hoverAt(sx, sy);
  });
  viewport.addEventListener('pointerleave', () => {
    if (pressed) return;
    page.view.setCursor(null, page.view.cursorMode);
    page.view.setHighlight(null);
    page.under.handles = [];
    page.drawing.moveBand();
    page.showCursor(null);
  });
  // Right-click is Enter, as at a CAD command line.
  viewport.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    if (page.prompt && !page.prompt.answered) page.commandLine.submit('');
  });
  document.addEventListener('keydown', (event) => keyDown(page, event));
  // Space is Enter, also on a button that has the focus: not a press of it.
  document.addEventListener('keyup', (event) => {
    if (event.key === ' ' && event.target instanceof HTMLButtonElement && !page.dialog.shown
      && $('message-layer').hidden) event.preventDefault();
  });
  $('message-ok').addEventListener('click', () => page.closeMessage());
  $('fit').addEventListener('click', () => {
    page.drawing.rememberView();
    page.view.fit();
  });
  $('zoom-window').addEventListener('click', () => page.setViewTool('window'));
  $('layers').addEventListener('click', () => page.layerPanel.toggle());
  $('labels').addEventListener('click', () => page.labelList.toggle());
  $('snap').addEventListener('click', () => page.toggleSnap());
  $('snap-kinds').addEventListener('click', () => {
    $('snap-panel').hidden = !$('snap-panel').hidden;
    page.snap.showState();
  });
  for (const type of ['pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
    $('snap-panel').addEventListener(type, (event) => event.stopPropagation());
  }
  page.snap.showState();
  $('zoom-previous').addEventListener('click', () => page.drawing.zoomPrevious());
  $('zoom-entity').addEventListener('click', () => page.setViewTool('entity'));
  $('measure').addEventListener('click', () => page.startMeasure());
  $('export-png').addEventListener('click', () => page.drawing.exportPng());
  $('export-pdf').addEventListener('click', () => page.drawing.exportPdf());
  // The Picture shows what the view shows.
  const pictureOfView = () => {
    $('picture').href = addressOf(`api/picture.svg?view=${page.drawing.viewWindow().map((v) => v.toPrecision(12)).join(',')}`);
  };
  $('picture').addEventListener('pointerdown', pictureOfView);
  $('picture').addEventListener('focus', pictureOfView);
  $('picture').addEventListener('click', pictureOfView);
  // The view is kept for a reload of this page.
  window.addEventListener('pagehide', () => page.drawing.keepView());
  $('save').addEventListener('click', () => page.save());
  $('save-as').addEventListener('click', () => page.saveAs());
  $('undo').addEventListener('click', () => page.undoOrRedo(false));
  $('redo').addEventListener('click', () => page.undoOrRedo(true));
  // Buttons that type a command at the command prompt, whose prompts then
  // come as usual: Label all (TAVALL); Check (TAVCHECK: the road and the
  // first circle are picked as for Label all, what it finds is shown when
  // it is done); Along road (TAVDIST: two picks on the road centre, and the
  // command writes the distance along the road).
  for (const [id, command, finishFirst] of COMMAND_BUTTONS) {
    $(id).addEventListener('click', () => {
      if (page.commandLine.kind === 'command') {
        page.commandLine.submit(command);
      } else {
        page.setStatus(t(finishFirst), true);
      }
    });
  }
  $('end').addEventListener('click', () => page.end());
}

// The page's keys: a message box's Enter and Esc, Tab through what is
// under the pick box, Ctrl+Z and Ctrl+Y, F3, Esc for a view tool, and the
// command line's Esc, Enter and Space and typing.
function keyDown(page, event) {
  if (!$('message-layer').hidden) {
    if (event.key === 'Enter' || event.key === 'Escape') {
      event.preventDefault();
      page.closeMessage();
    }
    return;
  }
  if (page.dialog.shown) return; // the form handles its keys
  const target = event.target;
  const typing = target instanceof HTMLInputElement || target instanceof HTMLSelectElement;
  // Tab steps through what is under the pick box, wherever the focus is.
  if (event.key === 'Tab' && page.prompt?.kind === 'entity' && page.view.cursor) {
    event.preventDefault();
    page.stepUnder(event.shiftKey);
    return;
  }
  // Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) undo and redo, unless the command
  // line holds text that they would edit.
  const key = event.key.toLowerCase();
  if ((event.ctrlKey || event.metaKey) && !event.altKey && (key === 'z' || key === 'y')
    && !(typing && target.value !== '')) {
    event.preventDefault();
    page.undoOrRedo(key === 'y' || event.shiftKey);
    return;
  }
  if (event.key === 'F3') {
    event.preventDefault();
    page.toggleSnap();
    return;
  }
  if (event.key === 'Escape' && page.viewTool) {
    event.preventDefault();
    page.setViewTool(page.viewTool);
    page.setStatus('');
    return;
  }
  if (typing) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    page.answer({ line: 'ESC' });
  } else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    page.commandLine.submit('');
  } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
    page.commandLine.takeKey();
  }
}
