// Runs `tav --serve` and Debian's Chromium for the page's end-to-end test
// and the web benchmark: starts the program on a drawing, reads the address
// it prints, opens the page headless and finds screen points of drawing
// points through the page's own world-to-screen transform.

import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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

// A scratch folder with a copy of the example's work folder.
export function scratch() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tav-web-'));
  cpSync(path.join(root, 'examples', 'road', 'work'), path.join(folder, 'work'), { recursive: true });
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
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

// Opens the page and waits until the drawing is drawn.
// `options` are Playwright's context options (locale, ...).
export async function openPage(browser, url, viewport = { width: 1280, height: 860 }, options = {}) {
  const page = await browser.newPage({ viewport, ...options });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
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
