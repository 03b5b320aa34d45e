// Runs `tav --serve` and Debian's Chromium for the page's end-to-end test
// and the web benchmark: starts the program on a drawing, reads the address
// it prints, opens the page headless and finds screen points of drawing
// points through the page's own world-to-screen transform.

import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { TEXTS, localiseLine } from '../../web/texts.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.TAV_SOURCE_DIR ?? path.resolve(here, '..', '..');

// The program: $TAV_PROGRAM, else the first build that has one.
export function programPath() {
  if (process.env.TAV_PROGRAM) return process.env.TAV_PROGRAM;
  for (const build of ['build-web', 'build', 'build-test']) {
    const candidate = path.join(root, build, 'cli', 'tav');
    try {
      execFileSync('test', ['-x', candidate]);
      return candidate;
    } catch {
      // not built there
    }
  }
  throw new Error('no tav program: build it, or set TAV_PROGRAM');
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not on PATH
    }
  }
  throw new Error('chromium is not on PATH (apt-get install chromium)');
}

export async function launchBrowser() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    throw new Error('playwright-core is missing: run npm ci in tests/web');
  }
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), args });
}

// A scratch folder with a copy of the example's work folder and drawing
// (whatever a run writes beside its drawing stays out of the sources).
export function scratch() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tav-web-'));
  cpSync(path.join(root, 'examples', 'road', 'work'), path.join(folder, 'work'), { recursive: true });
  const drawing = path.join(folder, 'road.dxf');
  cpSync(path.join(root, 'examples', 'road', 'road.dxf'), drawing);
  return { folder, drawing, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// Starts `tav DRAWING --serve ...extra`; resolves when the address is printed.
export function startServe(drawing, extra = [], { cwd = root } = {}) {
  const child = spawn(programPath(), [drawing, '--serve', ...extra], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, stdout: '', stderr: '', url: null };
  // 'close' rather than 'exit': the output has been read to its end then.
  run.exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal }));
  });
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (text) => { run.stdout += text; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${run.stderr}`)), 20000);
    child.stderr.on('data', (text) => {
      run.stderr += text;
      const found = run.stderr.match(/http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\//);
      if (found && !run.url) {
        run.url = found[0];
        clearTimeout(timer);
        resolve(run);
      }
    });
    run.exited.then(({ code }) => {
      clearTimeout(timer);
      if (!run.url) reject(new Error(`tav ended (${code}) before serving:\n${run.stderr}`));
    });
  });
}

// The browser's language for the whole suite: TAV_E2E_LOCALE (ja-JP for
// the Japanese run), en-US when it is not set. A test that opens a page in
// a language of its own says so (openPage's options.locale).
export const suiteLocale = process.env.TAV_E2E_LOCALE || 'en-US';
export const suiteLanguage = /^ja\b/i.test(suiteLocale) ? 'ja' : 'en';

// What the page itself shows in the suite's language: a text of its table
// (web/texts.js), and a line of the host as the page shows it.
export function pageText(key, ...values) {
  const text = TEXTS[key][suiteLanguage];
  return typeof text === 'function' ? text(...values) : text;
}
export function pageLine(line) {
  return localiseLine(line, suiteLanguage);
}

// Words of two or more Latin letters in a Japanese page's chrome, history,
// prompt, status, panels and boxes (not what the user is typing), leaving
// out what is no word of a language: file names and paths, labels
// (No.2+7.500), command names, keys, units, the picture formats, and the drawing's own layer names and texts
// (`drawingWords`). Runs in the page, so it uses nothing from outside.
export function englishIn(text, drawingWords = []) {
  let kept = text
    .replace(/[A-Za-z]:\\[^\s\]]*/g, ' ') // C:\work\TAV.env
    .replace(/[^\s/（）()、。「」[\]]+\.(dxf|bak|DXF|csv|env|svg|png|pdf)\b/g, ' ')
    .replace(/\.dxf\b/g, ' ')
    .replace(/No\.\d+\+[\d.]+/g, ' ')
    .replace(/\b\d*(mm|cm|km)\b/g, ' ') // units, as the dialog's scales (1mm, 10cm)
    .replace(/\([A-Z][A-Z0-9_]*\)/g, ' ') // a command group's name in HELP
    .replace(/\b(TAV[A-Z]*|U|UNDO|REDO|SAVE|HELP|QUIT|OK|Esc|Enter|ESC|Space|Tab|Ctrl|Shift|tav|PNG|PDF|SVG|DXF|EPS|SCALE|HYOUJI_KETA|CL)\b/g, ' ');
  for (const word of drawingWords) {
    if (/[A-Za-z]{2}/.test(word)) kept = kept.split(word).join(' ');
  }
  return kept.match(/[A-Za-z]{2,}/g) ?? [];
}

// In the page: watches what it shows and hands each English word found to
// window.tavEnglishSeen once, as the chrome, history or status changes.
function watchForEnglish(englishInSource) {
  // eslint-disable-next-line no-new-func
  const englishIn = new Function(`return (${englishInSource})`)();
  const reported = new Set();
  const regions = ['toolbar', 'history', 'promptline', 'statusbar', 'layer-panel', 'label-list', 'snap-panel',
    'message-layer', 'dialog-layer'];
  const drawingWords = () => {
    const store = window.tavPage?.view?.store;
    if (!store) return [];
    const words = store.layers.map((l) => l.name);
    for (const t of store.texts.values()) words.push(t.t ?? '');
    return words.filter(Boolean).sort((a, b) => b.length - a.length);
  };
  const scan = () => {
    const parts = [];
    for (const node of [...regions.map((id) => document.getElementById(id)), ...document.querySelectorAll('.notice')]) {
      if (!node || node.hidden) continue;
      parts.push(node.innerText);
      for (const element of node.querySelectorAll('[title]')) parts.push(element.title);
      for (const element of node.querySelectorAll('[placeholder]')) parts.push(element.placeholder);
    }
    const found = englishIn(parts.join('\n'), drawingWords()).filter((w) => !reported.has(w));
    for (const word of found) reported.add(word);
    if (found.length > 0) window.tavEnglishSeen(found.join(' '), parts.join('\n').slice(-400));
  };
  let pending = null;
  const later = () => {
    if (pending === null) pending = setTimeout(() => { pending = null; scan(); }, 20);
  };
  const start = () => {
    new MutationObserver(later).observe(document.body, {
      subtree: true, childList: true, characterData: true, attributes: true,
      attributeFilter: ['title', 'placeholder', 'hidden'],
    });
    later();
  };
  if (document.body) start(); else document.addEventListener('DOMContentLoaded', start);
}

// Opens the page and waits until the drawing is drawn.
// `options` are Playwright's context options (locale, deviceScaleFactor, ...);
// the locale is the suite's unless given. On a Japanese page every English
// word the page shows is one of page.problems, which each test checks.
export async function openPage(browser, url, viewport = { width: 1280, height: 860 }, options = {}) {
  const locale = options.locale ?? suiteLocale;
  const page = await browser.newPage({ viewport, deviceScaleFactor: 1, ...options, locale });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  if (/^ja\b/i.test(locale)) {
    await page.exposeFunction('tavEnglishSeen', (words, context) => {
      problems.push(`English on the Japanese page: ${words} (in: …${context.replace(/\s+/g, ' ').slice(-160)})`);
    });
    await page.addInitScript(watchForEnglish, englishIn.toString());
  }
  await page.goto(url);
  await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null, null, { timeout: 20000 });
  page.problems = problems;
  return page;
}

export async function clientPoint(page, x, y) {
  return page.evaluate(([px, py]) => window.tavPage.clientPoint(px, py), [x, y]);
}

export async function clickDrawing(page, x, y, options = {}) {
  const point = await clientPoint(page, x, y);
  await page.mouse.click(point.x, point.y, options);
}

export async function waitForPrompt(page, kind, timeout = 10000) {
  await page.waitForFunction((k) => window.tavPage.promptKind() === k, kind, { timeout });
  return page.evaluate(() => document.getElementById('prompt').textContent);
}

// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced, as
// Chromium writes them): {width, height, at(x, y) -> [r, g, b]}.
export function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit PNGs without interlace');
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`PNG colour type ${body[9]} is not read here`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return {
    width,
    height,
    at(x, y) {
      const i = (Math.round(y) * width + Math.round(x)) * channels;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}
