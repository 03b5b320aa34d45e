#!/usr/bin/env node
// The page's figures on a large drawing (a measurement, not a test): the
// time from page load to the first full drawing, and the redraw time of a
// pan, at the whole drawing and zoomed in. Goals: under 2 s and under 50 ms.
//
//   node scripts/web-bench.js [--drawing FILE.dxf] [--program PATH/tav] [--elements N]
//   node scripts/web-bench.js --time-to-drawn --drawing A.dxf [--drawing B.dxf ...] [--program PATH/tav]
//
// --time-to-drawn measures only the time from starting `tav DRAWING --serve`
// to the drawing drawn in a new tab of a browser already open (the address
// printed, the page loaded, the drawing's data fetched and drawn), three
// times per drawing, goal under 1 s for the 17 MB drawing.
//
// Without --drawing it takes the benchmark generator's road-100000.dxf
// (build-bench/bench-data, written by scripts/bench.sh) when it is there;
// else, or with --elements, it writes a drawing of N elements (100 000 by
// default: lines, arcs, circles, lightweight polylines with bulges, texts)
// with Debian's python3-ezdxf, once, into the system's temporary folder. The
// program is --program, else $TAV_PROGRAM, else the first build that has
// one (an optimised build without sanitizers gives the figures that count).
// Needs chromium and tests/web/node_modules (npm ci in tests/web).

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const harness = await import(pathToFileURL(path.join(root, 'tests', 'web', 'harness.js')).href);

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const elements = Number(option('--elements', '100000'));
if (option('--program')) process.env.TAV_PROGRAM = path.resolve(option('--program'));

const GENERATOR = `
import math, random, sys
import ezdxf
count, target = int(sys.argv[1]), sys.argv[2]
random.seed(7)
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for name, colour in (("ROAD", 1), ("EDGE", 8), ("TEXT", 7), ("CIRCLE", 3), ("PLOT", 4)):
    doc.layers.add(name, color=colour)
# Blocks of a plan sheet: 200 x 100 m in millimetres, busy in places.
for i in range(count):
    cx = random.uniform(0, 200000)
    cy = random.uniform(0, 100000) if random.random() < 0.7 else random.gauss(50000, 8000)
    kind = i % 20
    if kind < 8:
        a = random.uniform(0, 2 * math.pi)
        length = random.uniform(200, 4000)
        msp.add_line((cx, cy), (cx + length * math.cos(a), cy + length * math.sin(a)), dxfattribs={"layer": "EDGE"})
    elif kind < 11:
        start = random.uniform(0, 360)
        msp.add_arc((cx, cy), random.uniform(100, 3000), start, start + random.uniform(10, 300), dxfattribs={"layer": "ROAD"})
    elif kind < 14:
        msp.add_circle((cx, cy), random.uniform(50, 800), dxfattribs={"layer": "CIRCLE"})
    elif kind < 17:
        points = []
        x, y = cx, cy
        for k in range(random.randint(3, 6)):
            points.append((x, y, 0, 0, random.choice((0, 0, 0.3, -0.5))))
            x += random.uniform(-1500, 1500)
            y += random.uniform(-1500, 1500)
        msp.add_lwpolyline(points, format="xyseb", dxfattribs={"layer": "PLOT"})
    else:
        msp.add_text("No.%d+%.3f" % (i % 100, random.uniform(0, 20)),
                     dxfattribs={"layer": "TEXT", "height": random.uniform(100, 800),
                                 "rotation": random.uniform(0, 360), "insert": (cx, cy)})
doc.saveas(target)
`;

function benchDrawing() {
  const given = option('--drawing');
  if (given) return path.resolve(given);
  // The benchmark generator's largest drawing (scripts/bench.sh writes it):
  // 100 000 road elements among half a million entities.
  const standard = path.join(root, 'build-bench', 'bench-data', 'road-100000.dxf');
  if (!option('--elements') && existsSync(standard)) return standard;
  const file = path.join(tmpdir(), `tav-web-bench-${elements}.dxf`);
  if (!existsSync(file)) {
    process.stderr.write(`writing ${file} (${elements} elements) ...\n`);
    execFileSync('/usr/bin/python3', ['-c', GENERATOR, String(elements), file], { stdio: 'inherit' });
  }
  return file;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Pans by dragging the mouse in `steps` moves, then reads the page's render
// times of those frames; and times redraws forced to the pixels (a read of
// one pixel waits for the canvas to be painted).
async function measurePan(page, steps) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('viewport').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const before = await page.evaluate(() => window.tavPage.view.stats.renders);
  await page.mouse.move(box.x, box.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(box.x + i * 6, box.y + i * 3);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
  await page.mouse.up();
  const drag = await page.evaluate((from) => {
    const { stats } = window.tavPage.view;
    return stats.renderMs.slice(-(stats.renders - from));
  }, before);
  // The same pans timed to the pixels (reading one pixel waits until the
  // canvas is painted), and full redraws of the same view for comparison.
  const timed = await page.evaluate((count) => {
    const { view } = window.tavPage;
    const pans = [];
    const full = [];
    for (let i = 0; i < count; i++) {
      let started = performance.now();
      view.panBy(i % 2 === 0 ? 7 : -7, 3);
      view.render();
      view.ctx.getImageData(0, 0, 1, 1);
      pans.push(performance.now() - started);
      if (i % 5 === 0) {
        started = performance.now();
        view.shown = null;
        view.render();
        view.ctx.getImageData(0, 0, 1, 1);
        full.push(performance.now() - started);
      }
    }
    return { pans, full };
  }, steps);
  const forced = timed.pans;
  return {
    frames: drag.length, dragMedian: median(drag), dragMax: Math.max(...drag),
    forcedMedian: median(forced), forcedMax: Math.max(...forced), fullMedian: median(timed.full),
  };
}

function options(name) {
  const values = [];
  process.argv.forEach((arg, at) => {
    if (arg === name && at + 1 < process.argv.length) values.push(process.argv[at + 1]);
  });
  return values;
}

async function timeToDrawn() {
  const browser = await harness.launchBrowser();
  try {
    // A first page warms the browser up, as a user's browser is.
    const warm = await browser.newPage();
    await warm.goto('about:blank');
    for (const given of options('--drawing')) {
      const drawing = path.resolve(given);
      const figures = [];
      for (let i = 0; i < 3; i++) {
        const work = harness.scratch();
        const started = Date.now();
        const run = await harness.startServe(drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', path.join(work.folder, 'out.dxf')]);
        const served = Date.now();
        const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
        await page.goto(run.url);
        await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null, null, { timeout: 60000 });
        const drawnAt = await page.evaluate(() => performance.timeOrigin + window.tavPage.view.stats.firstDrawAt);
        figures.push({ served: served - started, drawn: drawnAt - started });
        await page.close();
        run.child.kill('SIGTERM');
        await run.exited;
        work.remove();
      }
      const drawn = median(figures.map((f) => f.drawn));
      const served = median(figures.map((f) => f.served));
      console.log(`${path.basename(drawing)}: drawn ${drawn.toFixed(0)} ms after --serve started (median of 3:`
        + ` ${figures.map((f) => f.drawn.toFixed(0)).join(', ')}); address printed after ${served.toFixed(0)} ms`);
    }
  } finally {
    await browser.close();
  }
}

async function main() {
  const drawing = benchDrawing();
  const work = harness.scratch();
  const run = await harness.startServe(drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', path.join(work.folder, 'out.dxf')]);
  const browser = await harness.launchBrowser();
  try {
    const loads = [];
    let page = null;
    for (let i = 0; i < 3; i++) {
      if (page) await page.close();
      page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
      await page.goto(run.url);
      await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null, null, { timeout: 60000 });
      const painted = await page.evaluate(() => new Promise((resolve) => {
        window.tavPage.view.ctx.getImageData(0, 0, 1, 1);
        resolve(performance.now());
      }));
      loads.push(await page.evaluate((paintedAt) => ({
        entities: window.tavPage.view.store.count,
        drawn: window.tavPage.view.stats.firstDrawAt,
        painted: paintedAt,
        render: window.tavPage.view.stats.renderMs.at(-1),
      }), painted));
    }
    const whole = await measurePan(page, 30);
    // Zoomed in on a quarter of the width: culling leaves out most entities.
    await page.evaluate(() => {
      const { view } = window.tavPage;
      view.zoomAt(view.width / 2, view.height / 2, 4);
      view.render();
    });
    const zoomed = await measurePan(page, 30);

    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`drawing: ${drawing} (${loads[0].entities} entities shown)`);
    console.log(`program: ${harness.programPath()}`);
    console.log('');
    console.log('page load to first full drawing (goal < 2000 ms), three loads:');
    for (const load of loads) {
      console.log(`  drawn ${ms(load.drawn)}, painted ${ms(load.painted)} (that render ${ms(load.render)})`);
    }
    console.log('');
    console.log('pan redraw (goal < 50 ms), per frame: median / max');
    for (const [what, figure] of [['whole drawing', whole], ['zoomed in x4', zoomed]]) {
      console.log(`  ${what.padEnd(14)} drag (${figure.frames} frames): ${ms(figure.dragMedian)} / ${ms(figure.dragMax)};`
        + ` painted: ${ms(figure.forcedMedian)} / ${ms(figure.forcedMax)}; full redraw of that view: ${ms(figure.fullMedian)}`);
    }
  } finally {
    await browser.close();
    run.child.kill('SIGTERM');
    await run.exited;
    work.remove();
  }
}

if (process.argv.includes('--time-to-drawn')) await timeToDrawn();
else await main();
