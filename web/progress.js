// How far a TAVALL run has got, read from its transcript as it comes: the
// command first says how many leaders it takes, then writes one line for
// each leader (its label written, or why it was left out), then a summary.
// The lines are the command's own (docs/usage.md lists them).

// 引き出し線 300 本を処理します
const START = /^引き出し線 (\d+) 本を処理します/;
// "No.2+7.500 を記入しました (x, y)" or "引き出し線 1F: <why it was left out>"
const PER_LEADER = [/^\S+ を記入しました \(/, /^引き出し線 [0-9A-Fa-f]+: /];
// 記入 a 件、記入済み b 件、対象外 c 件 (引き出し線 n 本)
const SUMMARY = /^記入 \d+ 件、/;

export class LabelAllProgress {
  constructor() {
    this.total = 0;
    this.done = 0;
    this.running = false;
    this.open = ''; // the transcript's unfinished last line
    this.openTaken = false; // whether that line has been counted already
  }

  // Takes transcript text as it comes (pieces need not end at a line's
  // end). Returns whether the count changed.
  take(text) {
    const lines = (this.open + text).split('\n');
    this.open = lines.pop();
    let changed = false;
    lines.forEach((line, k) => {
      // The first is the line that was open; it may have been counted.
      if (k === 0 && this.openTaken) return;
      changed = this.line(line) || changed;
    });
    if (lines.length > 0) this.openTaken = false;
    // A line is counted as soon as it says enough, not when the next begins.
    if (!this.openTaken && this.open !== '' && this.line(this.open)) {
      this.openTaken = true;
      changed = true;
    }
    return changed;
  }

  // The run ended without its summary (Esc, the program ending).
  stop() {
    this.running = false;
  }

  line(text) {
    const start = START.exec(text);
    if (start) {
      this.total = Number(start[1]);
      this.done = 0;
      this.running = true;
      return true;
    }
    if (!this.running) return false;
    if (PER_LEADER.some((pattern) => pattern.test(text))) {
      this.done = Math.min(this.total, this.done + 1);
      return true;
    }
    if (SUMMARY.test(text)) {
      this.running = false;
      return true;
    }
    return false;
  }
}
