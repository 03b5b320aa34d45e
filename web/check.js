// The page's Check: what TAVCHECK found, read from its transcript lines as
// they come (one line per text on 測点, then a summary), the labels marked
// on the drawing (stale in red with the text TAVALL writes today beside
// them, orphans in orange) and a list of them with Refresh, which runs
// TAVALL on the road the check was given and answers its question about
// stale labels with yes. The lines are the command's own (docs/usage.md).

import { t } from './texts.js';

// 測点の文字 12 個を照合します
const START = /^測点の文字 (\d+) 個を照合します/;
// "ok 1F No.2+7.500", "stale 1F No.2+7.500 -> No.2+6.000 (道路に沿って -1.500 m)",
// "orphan 1F No.2+7.500 (…)", "other road 1F …", "duplicate 1F …"
const LINE = /^(ok|stale|orphan|other road|duplicate) ([0-9A-Fa-f]+) (.*)$/;
// 正しい a 件、古い b 件、…
const SUMMARY = /^正しい \d+ 件、/;
// TAVALL's question when labels on its road are stale.
export const REFRESH_QUESTION = /古くなった測点の記入が \d+ 件あります/;

export const CHECK_COLOURS = { stale: '#ff3030', orphan: '#ff9d1e' };

export class CheckResult {
  constructor() {
    this.open = ''; // the transcript's unfinished last line
    this.running = false;
    this.done = false;
    this.entries = []; // [{status, handle, text, newText}]
  }

  // Takes transcript text as it comes; returns whether anything changed.
  take(text) {
    const lines = (this.open + text).split('\n');
    this.open = lines.pop();
    let changed = false;
    for (const line of lines) changed = this.line(line) || changed;
    return changed;
  }

  line(text) {
    if (START.test(text)) {
      this.running = true;
      this.done = false;
      this.entries = [];
      return true;
    }
    if (!this.running) return false;
    const found = LINE.exec(text);
    if (found) {
      const [, status, handle, rest] = found;
      const entry = { status, handle: handle.toUpperCase(), text: rest, newText: '' };
      if (status === 'stale') {
        const arrow = rest.indexOf(' -> ');
        entry.text = rest.slice(0, arrow);
        // The new text, or "(記入なし: …)" when TAVALL writes none today.
        const after = rest.slice(arrow + 4);
        entry.newText = after.startsWith('(') ? '' : after.split(' (')[0];
      } else {
        entry.text = rest.split(' (')[0];
      }
      this.entries.push(entry);
      return true;
    }
    if (SUMMARY.test(text)) {
      this.running = false;
      this.done = true;
      return true;
    }
    return false;
  }

  // The run ended without its summary (Esc): nothing to show.
  stop() {
    if (this.running) this.entries = [];
    this.running = false;
  }
}

const ORDER = { stale: 0, orphan: 1, duplicate: 2, 'other road': 3, ok: 4 };

export class CheckList {
  // zoomTo(handle): shows that text; refresh(): rewrites the stale ones.
  constructor(container, zoomTo, refresh) {
    this.container = container;
    this.zoomTo = zoomTo;
    this.refresh = refresh;
    for (const type of ['pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
      container.addEventListener(type, (event) => event.stopPropagation());
    }
  }

  hide() {
    this.container.hidden = true;
  }

  show(entries) {
    this.container.hidden = false;
    const sorted = [...entries].sort((a, b) => ORDER[a.status] - ORDER[b.status]);
    const table = document.createElement('table');
    table.className = 'labels check';
    const head = table.createTHead().insertRow();
    for (const key of ['text', 'status', 'new']) {
      const cell = document.createElement('th');
      cell.textContent = t(`check_${key}`);
      head.append(cell);
    }
    const body = table.createTBody();
    for (const entry of sorted) {
      const row = body.insertRow();
      row.dataset.handle = entry.handle;
      row.dataset.status = entry.status;
      row.classList.add(`check-${entry.status.replace(' ', '-')}`);
      row.insertCell().textContent = entry.text;
      row.insertCell().textContent = t(`checkStatus_${entry.status.replace(' ', '_')}`);
      row.insertCell().textContent = entry.newText;
      row.addEventListener('click', () => this.zoomTo(entry.handle));
    }
    const count = (status) => entries.filter((e) => e.status === status).length;
    const caption = table.createCaption();
    caption.textContent = t('checkCaption', entries.length, count('stale'), count('orphan') + count('duplicate'));
    const refresh = document.createElement('button');
    refresh.type = 'button';
    refresh.id = 'check-refresh';
    refresh.textContent = t('checkRefresh');
    refresh.title = t('checkRefreshTitle');
    refresh.disabled = !entries.some((e) => e.status === 'stale' && e.newText !== '');
    refresh.addEventListener('click', () => this.refresh());
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'check-close';
    close.textContent = t('checkClose');
    close.addEventListener('click', () => this.hide());
    caption.append(' ', refresh, ' ', close);
    this.container.replaceChildren(table);
  }
}
