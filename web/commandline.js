// The command line: the history (the run's transcript), the line being
// asked (the transcript's unfinished last line, which is the prompt), and
// the input box. Enter sends what was typed (nothing typed is Enter; at the
// command prompt it repeats the last command, as CAD programs do), Esc sends
// Esc, the arrow keys recall earlier input.

import { localiseLine, t } from './texts.js';

const MOST_HISTORY_CHARACTERS = 200000;

export class CommandLine {
  // elements: {history, prompt, input}; send(line) answers the waiting prompt.
  constructor(elements, send) {
    this.history = elements.history;
    this.promptLabel = elements.prompt;
    this.input = elements.input;
    this.send = send;
    this.finished = ''; // transcript up to its last line feed
    this.open = ''; // the unfinished last line
    this.kind = null; // kind of the waiting prompt, or null
    this.recall = [];
    this.recallAt = 0;
    this.lastCommand = '';
    this.scrollFrame = 0;
    this.inDialogDump = false; // between a dialog's "[dialog NAME]" and its closing line
    this.input.addEventListener('keydown', (event) => this.onKey(event));
  }

  // Replaces the transcript (a page that loads afresh).
  setTranscript(text) {
    this.finished = '';
    this.open = '';
    this.inDialogDump = false;
    this.history.textContent = '';
    this.append(text);
  }

  // A long command writes line after line: each piece is added to the
  // history as it comes (the history is rewritten only when it is cut) and
  // the history scrolls to its end once a frame.
  append(text) {
    const all = this.open + text;
    const end = all.lastIndexOf('\n');
    if (end >= 0) {
      const lines = this.shape(all.slice(0, end + 1));
      this.finished += lines;
      this.open = all.slice(end + 1);
      if (this.finished.length > MOST_HISTORY_CHARACTERS) {
        // Cut to three quarters, so that the next cut is far off.
        const keep = (MOST_HISTORY_CHARACTERS * 3) / 4;
        const cut = this.finished.indexOf('\n', this.finished.length - keep);
        this.finished = this.finished.slice(cut + 1);
        this.history.textContent = this.finished;
      } else {
        this.history.append(lines);
      }
      this.scrollToEnd();
    } else {
      this.open = all;
    }
    // Inside a dialog's dump its own prompt is for scripts too.
    this.promptLabel.textContent = this.inDialogDump && this.open.startsWith('  ') ? '' : localiseLine(this.open);
  }

  // Whole lines as the history shows them: the host's lines in the page's
  // language, and without the dialog's dump (its tiles and the keys typed
  // into it are for scripts; the page shows the dialog itself).
  shape(lines) {
    let out = '';
    let start = 0;
    while (start < lines.length) {
      const end = lines.indexOf('\n', start);
      const line = lines.slice(start, end);
      start = end + 1;
      if (/^\[dialog [^\]]*\]/.test(line)) {
        this.inDialogDump = !/^\[dialog [^\]]*: [^\]]*\]$/.test(line);
        continue;
      }
      if (this.inDialogDump && line.startsWith('  ')) continue;
      this.inDialogDump = false;
      out += `${localiseLine(line)}\n`;
    }
    return out;
  }

  scrollToEnd() {
    if (this.scrollFrame) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = 0;
      this.history.scrollTop = this.history.scrollHeight;
    });
  }

  // The prompt now waiting (its kind), or null while the command works.
  setWaiting(kind) {
    this.kind = kind;
    this.input.disabled = false;
    this.input.classList.toggle('busy', kind === null);
    this.input.placeholder = kind === 'command' ? t('commandPlaceholder') : kind === 'integer' ? t('integerPlaceholder')
      : kind === 'point' ? t('pointPlaceholder') : kind === 'entity' ? t('entityPlaceholder') : '';
  }

  setEnded() {
    this.kind = null;
    this.input.disabled = true;
    this.input.placeholder = t('runEnded');
  }

  onKey(event) {
    // Space answers as Enter does, as at every CAD command line (no answer
    // here holds a space; UNDO asks for its count).
    if (event.key === 'Enter' || (event.key === ' ' && !event.isComposing)) {
      event.preventDefault();
      this.submit(this.input.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      this.input.value = '';
      this.send('ESC');
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      if (this.recall.length === 0) return;
      event.preventDefault();
      this.recallAt += event.key === 'ArrowUp' ? -1 : 1;
      this.recallAt = Math.max(0, Math.min(this.recall.length, this.recallAt));
      this.input.value = this.recall[this.recallAt] ?? '';
    }
  }

  submit(typed) {
    let line = typed;
    if (this.kind === 'command') {
      if (line.trim() === '') {
        if (!this.lastCommand) return;
        line = this.lastCommand;
      } else {
        this.lastCommand = line.trim();
      }
    }
    if (line.trim() !== '') {
      this.recall.push(line);
      this.recallAt = this.recall.length;
    }
    this.input.value = '';
    this.send(line);
  }

  // Text typed while the drawing has the focus goes to the input box.
  takeKey() {
    if (this.input.disabled) return false;
    this.input.focus();
    return true;
  }
}
