// The page as a draughtsman works in it all day: the unsaved count, Undo of
// a Label all run, Save as, the station circle picked at its centre, ALIGNED
// and FIT texts between their points, and the Japanese page in one language.
// Checked on what the page shows.

import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  layerListWithLeaders, prompts, savedTexts, station, typeLine, writeLongRoad, zoomAbout,
} from './example.js';
import {
  clickDrawing, clientPoint, decodePng, englishIn, launchBrowser, openPage, pageLine, pageText, programPath, scratch,
  startServe, waitForPrompt,
} from './harness.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function serving(extra, body, { drawing } = {}) {
  const work = scratch();
  const run = await startServe(drawing ? drawing(work) : work.drawing,
    ['--work-dir', path.join(work.folder, 'work'), ...extra(work)]);
  try {
    await body(run, work);
  } finally {
    run.child.kill('SIGTERM');
    await run.exited;
    work.remove();
  }
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null);
}

// The first station by typed picks, the dialog's OK and a typed text point.
async function labelFirstStation(page) {
  await waitForPrompt(page, 'command');
  await typeLine(page, 'TAV');
  for (const point of [station.leader, station.road, station.circle]) {
    await waitForPrompt(page, 'entity');
    await typeLine(page, point.join(','));
  }
  await waitForPrompt(page, 'dialog');
  await page.click('#dialog-box button[data-key="accept"]');
  await waitForPrompt(page, 'point');
  await typeLine(page, station.text.join(','));
  await waitForPrompt(page, 'entity');
}

const unsavedShown = (page) => page.textContent('#unsaved');
// The start of the status line of a Save that had nothing to save.
const noLabelsAdded = pageLine('no labels added; out.dxf was not written').split(/[;。]/)[0];

// ALIGNED (halign 3) and FIT (halign 5) texts whose characters, at their
// height, would run far past their second point; a frame around them.
function writeFittedTexts(file) {
  const script = 'import ezdxf, sys\n'
    + 'doc = ezdxf.new("R2000")\n'
    + 'doc.layers.add("TEXTS", color=2)\n'
    + 'msp = doc.modelspace()\n'
    + 'msp.add_lwpolyline([(-1000, -1000), (7000, -1000), (7000, 5000), (-1000, 5000)], close=True)\n'
    + 'for y, halign in ((0, 3), (3000, 5)):\n'
    + '    t = msp.add_text("ABCDEFGHIJKL", dxfattribs={"layer": "TEXTS", "height": 500})\n'
    + '    t.dxf.halign = halign\n'
    + '    t.dxf.insert = (0, y)\n'
    + '    t.dxf.align_point = (2000, y)\n'
    + 'doc.saveas(sys.argv[1])\n';
  execFileSync('/usr/bin/python3', ['-c', script, file]);
}

describe('the page at work', () => {
  test('the unsaved count: none after Esc, one label one, the same after a reload, none once undone', async () => {
    await serving((work) => ['-o', path.join(work.folder, 'out.dxf')], async (run, work) => {
      const output = path.join(work.folder, 'out.dxf');
      const page = await openPage(browser, run.url);
      const confirms = [];
      page.on('dialog', (dialog) => {
        confirms.push(dialog.message());
        dialog.dismiss();
      });
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');
      assert.equal(await unsavedShown(page), '');
      // Nothing to save: no OUT.dxf that is only the drawing with an empty layer.
      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), noLabelsAdded);
      assert.equal(await unsavedShown(page), '');
      assert.equal(existsSync(output), false);
      await reload(page);
      assert.equal(await unsavedShown(page), '');

      await labelFirstStation(page);
      assert.equal(await unsavedShown(page), pageText('unsaved', 1));
      await reload(page);
      await waitForPrompt(page, 'entity');
      assert.equal(await unsavedShown(page), pageText('unsaved', 1));
      // End asks about that one label.
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');
      await page.click('#end');
      await page.waitForTimeout(200);
      assert.deepEqual(confirms, [pageText('endAnyway', 1)]);

      await page.click('#undo');
      await page.waitForFunction(() => window.tavPage.addedTexts().every((t) => t.erased));
      await page.waitForFunction(() => document.getElementById('unsaved').textContent === '');
      await reload(page);
      assert.equal(await unsavedShown(page), '');
      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), noLabelsAdded);
      assert.equal(existsSync(output), false);
      // The status line stands beside the prompt it was said at, and goes
      // when the prompt moves on.
      assert.equal(await page.evaluate(() => document.getElementById('status').parentElement.id), 'promptline');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      assert.equal(await page.textContent('#status'), '');
      assert.deepEqual(page.problems, []);
    });
  });

  test('Undo of a Label all run: one short status line, the page within the window', async () => {
    const leaders = 150;
    await serving(() => [], async (run, work) => {
      const page = await openPage(browser, run.url, { width: 1100, height: 760 });
      await waitForPrompt(page, 'command');
      await page.click('#label-all');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '5000,0');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '0,-500');
      await waitForPrompt(page, 'command', 60000);
      assert.equal(await page.evaluate(() => window.tavPage.addedTexts().length), leaders);
      await page.click('#undo');
      await page.waitForFunction(() => window.tavPage.addedTexts().every((t) => t.erased));
      await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), pageText('undoneLabels', leaders));
      assert.equal(await page.textContent('#status'), pageText('undoneLabels', leaders));
      const layout = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        return {
          window: window.innerWidth,
          page: document.documentElement.scrollWidth,
          body: document.body.scrollWidth,
          end: box('end').right,
          canvas: box('drawing').width,
          status: box('status').height,
        };
      });
      assert.ok(layout.page <= layout.window && layout.body <= layout.window, JSON.stringify(layout));
      assert.ok(layout.end <= layout.window && layout.canvas <= layout.window, JSON.stringify(layout));
      assert.ok(layout.status < 30, JSON.stringify(layout));
      // The drawing is still drawn (not a black canvas): the road's red.
      const png = decodePng(await page.screenshot());
      const road = await clientPoint(page, 20000, 0);
      const reds = [];
      for (let dx = -40; dx <= 40; dx++) reds.push(png.at(road.x + dx, road.y));
      assert.ok(reds.some(([r, g, b]) => r > 100 && r > 4 * g && r > 4 * b), JSON.stringify(reds.slice(0, 5)));
      // Redo the same way.
      await page.click('#redo');
      await page.waitForFunction((t) => document.getElementById('status').textContent === t, pageText('redoneLabels', leaders));
      assert.deepEqual(page.problems, []);
    }, {
      drawing: (work) => {
        const file = path.join(work.folder, 'long.dxf');
        writeLongRoad(file, leaders);
        writeFileSync(path.join(work.folder, 'work', 'レイヤ名一覧.csv'), layerListWithLeaders);
        return file;
      },
    });
  });

  test('Save as writes a new file beside the drawing and never replaces one', async () => {
    await serving(() => [], async (run, work) => {
      const page = await openPage(browser, run.url);
      let answer = null;
      page.on('dialog', (dialog) => dialog.accept(answer));
      await labelFirstStation(page);
      const saveAs = async (name) => {
        answer = name;
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.click('#save-as');
        await page.waitForFunction(() => document.getElementById('status').textContent !== '');
        return page.textContent('#status');
      };
      const original = readFileSync(work.drawing);
      assert.equal(await saveAs('copy.dxf'), pageLine('saved copy.dxf (1 label added)'));
      assert.deepEqual(savedTexts(path.join(work.folder, 'copy.dxf')).filter((l) => l.startsWith('測点')),
        [`測点\t${station.label}`]);
      // The drawing itself, the file just written, the drawing's backup, a
      // read-only file, a name with a folder: refused, each file as it was.
      writeFileSync(path.join(work.folder, 'locked.dxf'), 'locked');
      chmodSync(path.join(work.folder, 'locked.dxf'), 0o444);
      writeFileSync(path.join(work.folder, 'road.bak'), 'backup');
      for (const name of ['road.dxf', 'copy.dxf', 'locked.dxf']) {
        assert.ok((await saveAs(name)).startsWith(pageText('notSaved', pageLine(`cannot save as ${name}: exists already`))), name);
      }
      for (const name of ['road.bak', '../up.dxf']) {
        assert.equal(await saveAs(name), pageText('notSaved', pageLine('"as" is a new file name ending in .dxf, without folders')), name);
      }
      assert.deepEqual(readFileSync(work.drawing), original);
      assert.equal(readFileSync(path.join(work.folder, 'road.bak'), 'utf8'), 'backup');
      assert.equal(readFileSync(path.join(work.folder, 'locked.dxf'), 'utf8'), 'locked');
      // Saved as a copy, nothing is left unsaved: End does not ask.
      assert.equal(await page.textContent('#unsaved'), '');
      assert.deepEqual(page.problems, []);
    });
  });

  test('a click on a station circle\'s centre picks the circle, not the road through it', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await typeLine(page, station.leader.join(','));
      await waitForPrompt(page, 'entity');
      await typeLine(page, station.road.join(','));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      // Zoomed in so that the rim is far outside the pick box.
      await page.evaluate(() => {
        const { view } = window.tavPage;
        const [sx, sy] = view.worldToScreen(40000, 0);
        view.zoomAt(sx, sy, 40 / 500 / view.scale);
      });
      const centre = await clientPoint(page, 40000, 0);
      const rim = await clientPoint(page, 40000, 500);
      assert.ok(Math.abs(rim.y - centre.y) > 8, 'the rim is outside the pick box');
      await page.mouse.move(centre.x, centre.y);
      await page.waitForFunction(() => window.tavPage.view.highlight !== null);
      assert.equal(await page.textContent('#under'), pageText('entityUnder', 'circle', '測点円'));
      await page.mouse.click(centre.x, centre.y);
      await waitForPrompt(page, 'dialog');
      assert.match(await page.textContent('#dialog-box [data-key="Preview"]'), /No\.2\+7\.500/);
      assert.deepEqual(page.problems, []);
    });
  });

  test('ALIGNED and FIT texts are drawn between their two points, on the page and in the picture', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.mouse.move(5, 5);
      const png = decodePng(await page.screenshot());
      const yellow = ([r, g, b]) => r > 120 && g > 120 && b < 90;
      // Yellow pixels in a box of the drawing.
      const count = async (x1, y1, x2, y2) => {
        const a = await clientPoint(page, x1, y1);
        const b = await clientPoint(page, x2, y2);
        let found = 0;
        for (let x = Math.ceil(a.x); x <= b.x; x++) {
          for (let y = Math.ceil(b.y); y <= a.y; y++) found += yellow(png.at(x, y)) ? 1 : 0;
        }
        return found;
      };
      // Between the points: the FIT text at its own height, the ALIGNED
      // one as high as its length allows (about 210), and nothing past
      // the second point, where their characters would run at full size.
      assert.ok(await count(0, 3000, 2000, 3500) > 40, 'the FIT text between its points');
      assert.ok(await count(0, 0, 2000, 210) > 20, 'the ALIGNED text between its points');
      assert.equal(await count(2300, -100, 6000, 3700), 0, 'nothing past the second points');
      assert.equal(await count(0, 300, 2000, 2800), 0, 'the ALIGNED text no higher than its length allows');
      const svg = await page.evaluate(async () => (await fetch('api/picture.svg')).text());
      assert.equal((svg.match(/textLength="2000" lengthAdjust="spacingAndGlyphs"/g) ?? []).length, 2, svg);
      assert.deepEqual(page.problems, []);
    }, {
      drawing: (work) => {
        const file = path.join(work.folder, 'fitted.dxf');
        writeFittedTexts(file);
        return file;
      },
    });
  });

  test('the Japanese page shows no English: chrome, history, prompt and status', async () => {
    await serving(() => [], async (run, work) => {
      const page = await openPage(browser, run.url, undefined, { locale: 'ja-JP' });
      let answer = 'road.dxf';
      page.on('dialog', (dialog) => dialog.accept(answer));
      const seen = [];
      const look = async (when) => {
        seen.push(...(await englishOnPage(page)).map((word) => `${when}: ${word}`));
      };
      await look('start');
      await labelFirstStation(page);
      await look('labelled');
      await page.click('#save');
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      await look('saved');
      await page.click('#undo');
      await page.waitForFunction(() => document.getElementById('unsaved').textContent !== '');
      await look('undone');
      await page.keyboard.press('Control+y');
      await page.waitForFunction(() => !document.getElementById('redo').disabled === false);
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');
      await typeLine(page, 'U');
      await waitForPrompt(page, 'command');
      await typeLine(page, 'REDO');
      await waitForPrompt(page, 'command');
      await typeLine(page, 'SAVE');
      await waitForPrompt(page, 'command');
      await typeLine(page, 'HELP');
      await waitForPrompt(page, 'command');
      await look('typed');
      await page.click('#save-as'); // over the drawing: refused
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      await look('save as refused');
      answer = 'road.bak';
      await page.click('#save-as');
      await page.waitForFunction(() => /\.dxf/.test(document.getElementById('status').textContent));
      await look('save as bad name');
      await page.mouse.move(640, 400);
      await look('hover');
      assert.match(await page.textContent('#history'), /コマンド: TAV/);
      assert.doesNotMatch(await page.textContent('#history'), /Dscale|buttons:/);
      if (process.env.TAV_E2E_SHOTS) writeFileSync(path.join(process.env.TAV_E2E_SHOTS, 'japanese-history.txt'), await page.textContent('#history'));
      assert.deepEqual(seen, []);
      assert.deepEqual(page.problems, []);
    });
  });

  test('views: opens on the road centre, zoom window, zoom previous, zoom to an entity, the view kept over a reload', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url, { width: 1200, height: 800 });
      await waitForPrompt(page, 'command');
      // A line 5 km away would make the road a speck at Fit: the page
      // opens on the road centre's layer instead.
      const roadWidth = async () => {
        const a = await clientPoint(page, 0, 0);
        const b = await clientPoint(page, 300000, 0);
        return b.x - a.x;
      };
      assert.ok(await roadWidth() > 500, `the road is ${await roadWidth()} pixels wide`);
      const opened = await page.evaluate(() => window.tavPage.view.viewState());
      await page.click('#fit');
      assert.ok(await roadWidth() < 60, 'Fit shows the far line too');
      await page.click('#zoom-previous');
      assert.deepEqual(await page.evaluate(() => window.tavPage.view.viewState()), opened);

      // Zoom window: the box dragged fills the view.
      await page.click('#zoom-window');
      const from = await clientPoint(page, 45000, 2000);
      const to = await clientPoint(page, 50000, 5000);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
      await page.mouse.move(to.x, to.y);
      await page.mouse.up();
      const shown = await page.evaluate(() => {
        const { view } = window.tavPage;
        return [...view.screenToWorld(0, view.height), ...view.screenToWorld(view.width, 0)];
      });
      assert.ok(shown[0] <= 45010 && shown[1] <= 2010 && shown[2] >= 49990 && shown[3] >= 4990, JSON.stringify(shown));
      assert.ok(shown[2] - shown[0] < 5000 * 1.6 && shown[3] - shown[1] < 3000 * 1.6, JSON.stringify(shown));
      // A pan afterwards is a pan again, not another window.
      assert.equal(await page.evaluate(() => window.tavPage.viewTool), null);
      await page.click('#zoom-previous');
      assert.deepEqual(await page.evaluate(() => window.tavPage.view.viewState()), opened);

      // Zoom to an entity: the leader clicked fills much of the view.
      await page.click('#zoom-entity');
      await zoomAbout(page, ...station.leader, 4);
      const at = await clientPoint(page, ...station.leader);
      const target = await page.evaluate(([x, y]) => {
        const { view } = window.tavPage;
        const box = view.canvas.getBoundingClientRect();
        const i = view.candidatesAt(x - box.left, y - box.top)[0];
        return { layer: view.store.describe(i).layer, box: Array.from(view.store.box.slice(4 * i, 4 * i + 4)) };
      }, [at.x, at.y]);
      assert.equal(target.layer, '引出線');
      await page.mouse.click(at.x, at.y);
      // Its box fills most of the view's height, all of it in view.
      const fills = await page.evaluate(([x1, y1, x2, y2]) => {
        const { view } = window.tavPage;
        const [sx1, sy1] = view.worldToScreen(x1, y1);
        const [sx2, sy2] = view.worldToScreen(x2, y2);
        return { share: (sy1 - sy2) / view.height, inside: sx1 >= 0 && sx2 <= view.width && sy2 >= 0 && sy1 <= view.height };
      }, target.box);
      assert.ok(fills.share > 0.6 && fills.inside, JSON.stringify(fills));
      assert.equal(await waitForPrompt(page, 'command'), pageLine('Command: '), 'the click was no answer');

      // The view is kept over a reload.
      const before = await page.evaluate(() => window.tavPage.view.viewState());
      await reload(page);
      const after = await page.evaluate(() => window.tavPage.view.viewState());
      for (const key of ['cx', 'cy', 'scale']) assert.ok(Math.abs(after[key] - before[key]) <= 1e-9 * Math.abs(before[key]) + 1e-6, key);

      // Space answers the prompt as Enter does: at Command: it repeats.
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');
      await page.mouse.move(10, 10);
      await page.keyboard.press(' ');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      await page.focus('#input');
      await page.keyboard.type(station.leader.join(','));
      await page.keyboard.press(' ');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      // With a button focused, Space is still Enter, not a press of it.
      await page.click('#zoom-window');
      await page.click('#zoom-window');
      await page.keyboard.press(' ');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.equal(await page.evaluate(() => window.tavPage.viewTool), null);
      assert.deepEqual(page.problems, []);
    }, {
      drawing: (work) => {
        execFileSync('/usr/bin/python3', ['-c', 'import ezdxf, sys\n'
          + 'doc = ezdxf.readfile(sys.argv[1])\n'
          + 'doc.modelspace().add_line((5e6, 5e6), (5.001e6, 5e6))\n'
          + 'doc.saveas(sys.argv[1])\n', work.drawing]);
        return work.drawing;
      },
    });
  });

  test('layers: the panel counts each layer; a layer off is neither drawn nor picked, a locked one not picked; kept', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#layers');
      const row = (name) => `#layer-panel tr[data-layer="${name}"]`;
      const counted = await page.evaluate(() => {
        const { store } = window.tavPage.view;
        const n = {};
        for (let i = 0; i < store.count; i++) n[store.describe(i).layer] = (n[store.describe(i).layer] ?? 0) + 1;
        return n;
      });
      assert.equal(await page.textContent(`${row('道路中心')} td.count`), String(counted['道路中心']));
      assert.equal(await page.textContent(`${row('測点円')} td.count`), String(counted['測点円']));

      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await zoomAbout(page, ...station.leader, 6);
      // Locked: the leader is drawn but a click on it is no answer.
      await page.check(`${row('引出線')} input[name="lock"]`);
      await clickDrawing(page, ...station.leader);
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.equal(await page.textContent('#status'), pageText('nothingThere'));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      await page.uncheck(`${row('引出線')} input[name="lock"]`);
      await clickDrawing(page, ...station.leader);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await typeLine(page, station.road.join(','));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);

      // Off: the circles are not drawn, and at a circle's rim the host's
      // hit-test is not asked for them.
      await page.evaluate(() => {
        const { view } = window.tavPage;
        const [sx, sy] = view.worldToScreen(40000, 0);
        view.zoomAt(sx, sy, 40 / 500 / view.scale);
      });
      const rim = await clientPoint(page, 40000, 500);
      const greenAt = async () => {
        await page.mouse.move(5, 5);
        const png = decodePng(await page.screenshot());
        let green = 0;
        for (let dx = -20; dx <= 20; dx++) {
          const [r, g, b] = png.at(rim.x + dx, rim.y);
          if (g > 100 && g > 2 * r && g > 2 * b) green += 1;
        }
        return green;
      };
      assert.ok(await greenAt() > 0, 'the circle is drawn');
      await page.uncheck(`${row('測点円')} input[name="on"]`);
      assert.equal(await greenAt(), 0, 'the circle is not drawn');
      await page.mouse.move(rim.x, rim.y);
      await page.mouse.click(rim.x, rim.y);
      await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), pageText('nothingThere'));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);

      // Kept over a reload (for this drawing).
      await reload(page);
      await page.click('#layers');
      assert.equal(await page.isChecked(`${row('測点円')} input[name="on"]`), false);
      assert.equal(await page.isChecked(`${row('道路中心')} input[name="on"]`), true);
      await page.check(`${row('測点円')} input[name="on"]`);
      await page.mouse.move(rim.x, rim.y);
      await page.waitForFunction(() => window.tavPage.view.highlight !== null);
      assert.equal(await page.textContent('#under'), pageText('entityUnder', 'circle', '測点円'));
      assert.deepEqual(page.problems, []);
    });
  });

  test('object snaps: F3 turns them on, each lands on its point with its glyph, a click takes the snapped point', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await zoomAbout(page, ...station.leader, 6);
      // The leader's two ends, from the page's own store.
      const leader = await page.evaluate(([x, y]) => {
        const { store } = window.tavPage.view;
        for (let i = 0; i < store.count; i++) {
          const e = store.describe(i);
          if (e.layer !== '引出線' || e.kind !== 'line') continue;
          const s = store.start[i];
          const p = Array.from(store.numbers.slice(s, s + 4));
          if (Math.abs(p[0] - x) < 1 && Math.min(p[1], p[3]) < y && Math.max(p[1], p[3]) > y) return p;
        }
        return null;
      }, station.leader);
      assert.ok(leader, 'the leader');
      const [x1, y1, x2, y2] = leader;
      const pixel = 1 / await page.evaluate(() => window.tavPage.view.scale);
      const snapNear = async (x, y) => {
        const at = await clientPoint(page, x, y);
        await page.mouse.move(at.x, at.y);
        return page.evaluate(() => {
          const m = window.tavPage.view.marker;
          return m ? { kind: m.kind, x: m.x, y: m.y, shown: document.getElementById('snap-at').textContent } : null;
        });
      };
      // Off until F3.
      assert.equal(await snapNear(x1 + 3 * pixel, y1 + 2 * pixel), null);
      await page.keyboard.press('F3');
      assert.equal(await page.getAttribute('#snap', 'aria-pressed'), 'true');
      const cases = [
        { name: 'endpoint', near: [x1 + 3 * pixel, y1 + 2 * pixel], kind: 'end', at: [x1, y1] },
        { name: 'midpoint', near: [(x1 + x2) / 2 + 4 * pixel, (y1 + y2) / 2 - 2 * pixel], kind: 'mid', at: [(x1 + x2) / 2, (y1 + y2) / 2] },
        { name: 'nearest', near: [x1 + 3 * pixel, y1 + (y2 - y1) * 0.3], kind: 'nearest', at: [x1, y1 + (y2 - y1) * 0.3] },
      ];
      for (const c of cases) {
        const marker = await snapNear(...c.near);
        assert.ok(marker, c.name);
        assert.equal(marker.kind, c.kind, c.name);
        assert.equal(marker.shown, pageText(`snap_${c.kind}`), c.name);
        assert.ok(Math.abs(marker.x - c.at[0]) < 1e-6 && Math.abs(marker.y - c.at[1]) < 0.5 * pixel, `${c.name}: ${JSON.stringify(marker)}`);
      }
      // A click at the endpoint's marker picks the leader at the endpoint.
      const end = await clientPoint(page, x1 + 3 * pixel, y1 + 2 * pixel);
      await page.mouse.click(end.x, end.y);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      assert.match(await page.textContent('#history'), new RegExp(`${pageLine('handle:0@').replace('0', '[0-9A-F]+')}${x1},${y1}\n`));

      // The perpendicular from that point onto the road, and the centre of
      // a station circle.
      await page.click('#fit');
      await zoomAbout(page, 40000, 0, 8);
      const perpendicular = await snapNear(x1 + 3 * pixel, 2 * pixel);
      assert.equal(perpendicular?.kind, 'perpendicular', JSON.stringify(perpendicular));
      assert.ok(Math.abs(perpendicular.x - x1) < 1, JSON.stringify(perpendicular));
      await typeLine(page, station.road.join(','));
      await waitForPrompt(page, 'entity');
      const centrePixel = 1 / await page.evaluate(() => window.tavPage.view.scale);
      const centre = await snapNear(40000 + 3 * centrePixel, -2 * centrePixel);
      // The circle's centre (where a road element may also end).
      assert.ok(['centre', 'end'].includes(centre?.kind), JSON.stringify(centre));
      assert.ok(Math.abs(centre.x - 40000) < 1e-6 && Math.abs(centre.y) < 1e-6, JSON.stringify(centre));
      assert.deepEqual(page.problems, []);
    });
  });

  test('the list of labels: each label with its station and distance, the new ones marked, sorted, a click zooms to one', async () => {
    await serving(() => [], async (run, work) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#label-all');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '49500,0');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '0,-500');
      await waitForPrompt(page, 'command');
      await page.click('#labels');
      const rows = () => page.$$eval('#label-list tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
      const listed = await rows();
      assert.deepEqual(listed.map((r) => r[0]),
        ['No.2+7.500', 'No.4+15.000', 'No.7+10.000', 'No.10+10.000', 'No.13+2.000', 'No.15+5.000', 'No.17+15.000']);
      assert.deepEqual(listed[1].slice(1, 3), ['4', '15.000']);
      assert.ok(listed.every((r) => r[5] === pageText('labelListNew')));
      assert.equal(await page.textContent('#label-list caption'), pageText('labelListCaption', 7, 7));
      // By "+" distance, then the other way.
      await page.click('#label-list th[data-key="plus"]');
      assert.deepEqual((await rows()).map((r) => r[2]), ['2.000', '5.000', '7.500', '10.000', '10.000', '15.000', '15.000']);
      await page.click('#label-list th[data-key="plus"]');
      assert.deepEqual((await rows()).map((r) => r[2]), ['15.000', '15.000', '10.000', '10.000', '7.500', '5.000', '2.000']);
      // A click on a row shows that label large in the view.
      await page.click('#label-list tbody tr:has-text("No.10+10.000")');
      const shown = await page.evaluate(() => {
        const { view } = window.tavPage;
        const label = window.tavPage.addedTexts().find((t) => t.text === 'No.10+10.000');
        const [sx1, sy1] = view.worldToScreen(label.box[0], label.box[1]);
        const [sx2, sy2] = view.worldToScreen(label.box[2], label.box[3]);
        const fill = Math.max((sx2 - sx1) / view.width, (sy1 - sy2) / view.height);
        return { fill, inside: sx1 >= 0 && sx2 <= view.width && sy2 >= 0 && sy1 <= view.height };
      });
      assert.ok(shown.inside && shown.fill > 0.5, JSON.stringify(shown));
      // Delete one: exactly that text goes, from the list and the drawing;
      // U (an undo step of its own) brings it back.
      const live = () => page.evaluate(() => window.tavPage.addedTexts().filter((t) => !t.erased).map((t) => t.text).sort());
      const before = await live();
      await page.click('#label-list tbody tr:has-text("No.7+10.000") button.delete');
      await page.waitForFunction(() => !document.querySelector('#label-list tbody').textContent.includes('No.7+10.000'));
      assert.deepEqual(await live(), before.filter((t) => t !== 'No.7+10.000'));
      assert.equal((await rows()).length, 6);
      assert.equal(await page.textContent('#status'), pageLine('Deleted: label "No.7+10.000".'));
      assert.equal(await page.textContent('#unsaved'), pageText('unsaved', 6));
      await typeLine(page, 'U');
      await waitForPrompt(page, 'command');
      await page.waitForFunction(() => document.querySelectorAll('#label-list tbody tr').length === 7);
      assert.deepEqual(await live(), before);
      // Undone, the labels leave the list.
      await page.click('#undo');
      await page.waitForFunction(() => document.querySelectorAll('#label-list tbody tr').length === 0);
      assert.deepEqual(page.problems, []);
    }, {
      drawing: (work) => {
        writeFileSync(path.join(work.folder, 'work', 'レイヤ名一覧.csv'), layerListWithLeaders);
        return work.drawing;
      },
    });
  });

  // A drawing made by ezdxf with one label on 測点 and, given `extra`, more
  // Python that changes it before it is saved (`text` is the label).
  const loadedLabelDrawing = (extra = '') => (work) => {
    const file = path.join(work.folder, 'road.dxf');
    const script = 'import ezdxf, sys\n'
      + 'doc = ezdxf.new("R2000")\n'
      + 'doc.encoding = "cp932"\n'
      + 'doc.layers.add("道路中心", color=1)\n'
      + 'doc.layers.add("測点", color=7)\n'
      + 'msp = doc.modelspace()\n'
      + 'msp.add_line((0, 0), (60000, 0), dxfattribs={"layer": "道路中心"})\n'
      + 'text = msp.add_text("No.1+5.000", dxfattribs={"layer": "測点", "height": 500, "insert": (25000, 3000)})\n'
      + extra
      + 'doc.saveas(sys.argv[1])\n';
    execFileSync('/usr/bin/python3', ['-c', script, file]);
    return file;
  };

  test('a label that came with the drawing: Delete takes it out, U brings it back, Save leaves it out of the file', async () => {
    await serving(() => [], async (run, work) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#labels');
      const row = '#label-list tbody tr';
      const rowCount = (n) => page.waitForFunction((args) => document.querySelectorAll(args[0]).length === args[1], [row, n]);
      await rowCount(1);
      assert.equal(await page.textContent(`${row} td:first-child`), 'No.1+5.000');
      const button = await page.$(`${row} button.delete`);
      assert.equal(await button.isDisabled(), false);
      assert.equal(await button.getAttribute('title'), pageText('labelListLoadedTitle'));
      const drawn = () => page.evaluate(() => {
        const { store } = window.tavPage.view;
        const texts = [];
        for (let i = 0; i < store.count; i++) {
          const e = store.describe(i);
          if (e.kind === 'text' && !e.erased) texts.push(e.text);
        }
        return texts;
      });
      assert.deepEqual(await drawn(), ['No.1+5.000']);
      // Deleted and brought back before a save: nothing to save.
      await button.click();
      await rowCount(0);
      assert.deepEqual(await drawn(), []);
      assert.equal(await page.textContent('#status'), pageLine('Deleted: label "No.1+5.000".'));
      assert.equal(await page.textContent('#unsaved'), pageText('unsaved', 1));
      await typeLine(page, 'U');
      await waitForPrompt(page, 'command');
      await rowCount(1);
      assert.deepEqual(await drawn(), ['No.1+5.000']);
      assert.equal(await page.textContent('#unsaved'), '');
      const before = readFileSync(work.drawing);
      // Deleted again and saved: gone from the file, for ezdxf and for tav.
      await page.click(`${row} button.delete`);
      await rowCount(0);
      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent.startsWith(t),
        pageLine('saved road.dxf (0 labels added, 1 deleted; previous drawing kept as road.bak)'));
      assert.equal(await page.textContent('#unsaved'), '');
      assert.deepEqual(readFileSync(path.join(path.dirname(work.drawing), 'road.bak')), before);
      assert.deepEqual(savedTexts(work.drawing), []);
      const layers = execFileSync(programPath(), ['--layers', work.drawing], { encoding: 'utf8' });
      assert.match(layers, /^\s+0\s+0\s+0\s+0\s+0\s+測点$/m, layers);
      assert.match(layers, /^\s+1\s+0\s+0\s+0\s+0\s+道路中心/m, layers);
      // U after the save brings it back, a change to save again.
      await typeLine(page, 'U');
      await waitForPrompt(page, 'command');
      await rowCount(1);
      assert.equal(await page.textContent('#unsaved'), pageText('unsaved', 1));
      await page.click('#save');
      await page.waitForFunction(() => document.getElementById('unsaved').textContent === '');
      assert.deepEqual(readFileSync(work.drawing), before);
      assert.deepEqual(page.problems, []);
    }, { drawing: loadedLabelDrawing() });
  });

  test('a label that came with the drawing, deleted: a reload neither draws nor lists it, U brings it back on the page', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      const row = '#label-list tbody tr';
      const rowCount = (n) => page.waitForFunction((args) => document.querySelectorAll(args[0]).length === args[1], [row, n]);
      const drawn = () => page.evaluate(() => {
        const { store } = window.tavPage.view;
        const texts = [];
        for (let i = 0; i < store.count; i++) {
          const e = store.describe(i);
          if (e.kind === 'text' && !e.erased) texts.push(e.text);
        }
        return texts;
      });
      await page.click('#labels');
      await rowCount(1);
      await page.click(`${row} button.delete`);
      await rowCount(0);
      await reload(page);
      await waitForPrompt(page, 'command');
      await page.click('#labels');
      await page.waitForSelector('#label-list', { state: 'visible' });
      assert.deepEqual(await drawn(), []);
      assert.equal(await page.$$eval(row, (rows) => rows.length), 0);
      assert.equal(await page.textContent('#unsaved'), pageText('unsaved', 1));
      await typeLine(page, 'U');
      await waitForPrompt(page, 'command');
      await rowCount(1);
      assert.deepEqual(await drawn(), ['No.1+5.000']);
      assert.equal(await page.textContent('#unsaved'), '');
      assert.deepEqual(page.problems, []);
    }, { drawing: loadedLabelDrawing() });
  });

  test('a label that came with the drawing and has an extension dictionary: Delete refused with the reason, the file untouched', async () => {
    await serving(() => [], async (run, work) => {
      const before = readFileSync(work.drawing);
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#labels');
      const row = '#label-list tbody tr';
      await page.waitForFunction((r) => document.querySelectorAll(r).length === 1, row);
      await page.click(`${row} button.delete`);
      const reason = 'The label "No.1+5.000" came with the drawing and cannot be deleted: '
        + 'it has reactors or an extension dictionary (group 102).';
      await page.waitForFunction((t) => document.getElementById('status').textContent === t, pageLine(reason));
      assert.equal(await page.$$eval(row, (rows) => rows.length), 1);
      assert.equal(await page.textContent('#unsaved'), '');
      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent.startsWith(t),
        pageLine('no labels added; road.dxf is unchanged').split(/[;。]/)[0]);
      assert.deepEqual(readFileSync(work.drawing), before);
      assert.deepEqual(page.problems, []);
    }, { drawing: loadedLabelDrawing('text.new_extension_dict()\n') });
  });

  test('the go-back question as buttons, and Enter for the dialog\'s OK', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await typeLine(page, station.leader.join(','));
      await waitForPrompt(page, 'entity');
      await typeLine(page, station.road.join(','));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      await page.keyboard.press('Escape');
      await page.waitForSelector('#message-layer', { state: 'visible' });
      await page.keyboard.press('Enter');
      assert.equal(await waitForPrompt(page, 'integer'), prompts.goBack);
      assert.deepEqual(await page.$$eval('#choices button', (bs) => bs.map((b) => b.textContent)),
        ['0: 道路中心の選択に戻る', '1: 円の選択に戻る', '2: 引き出し線記入線分の選択に戻る']);
      await page.click('#choices button[data-value="1"]');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      assert.equal(await page.$$eval('#choices button', (bs) => bs.length), 0);
      await typeLine(page, station.circle.join(','));
      await waitForPrompt(page, 'dialog');
      await page.keyboard.press('Enter');
      assert.equal(await waitForPrompt(page, 'point'), prompts.text);
      assert.deepEqual(page.problems, []);
    });
  });

  test('Measure: the distance between two clicked points, snapped to a leader\'s two ends', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await zoomAbout(page, ...station.leader, 5);
      const [x1, y1, x2, y2] = await page.evaluate(([x, y]) => {
        const { view } = window.tavPage;
        const [sx, sy] = view.worldToScreen(x, y);
        const i = view.candidatesAt(sx, sy)[0];
        const s = view.store.start[i];
        return Array.from(view.store.numbers.slice(s, s + 4));
      }, station.leader);
      const pixel = 1 / await page.evaluate(() => window.tavPage.view.scale);
      await page.keyboard.press('F3');
      await page.click('#measure');
      await clickDrawing(page, x1 + 2 * pixel, y1 - 3 * pixel);
      await clickDrawing(page, x2 - 3 * pixel, y2 + 2 * pixel);
      const length = Math.hypot(x2 - x1, y2 - y1);
      assert.equal(await page.textContent('#status'), pageText('measured', length, x2 - x1, y2 - y1));
      // The tool is put away: the next click is the drawing's again.
      assert.equal(await page.evaluate(() => window.tavPage.viewTool), null);
      assert.equal(await waitForPrompt(page, 'command'), pageLine('Command: '));
      assert.deepEqual(page.problems, []);
    });
  });

  test('Along road: the distance along the road between two picks, by the command\'s own walk', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url, { width: 1200, height: 800 });
      // Not while a command waits.
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await page.click('#measure-road');
      assert.equal(await page.textContent('#status'), pageText('measureRoadFinishFirst'));
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');

      // 49.5 m on the first line and 97 m on the arc after it
      // (examples/road/make_road.py): 47.5 m along the road.
      await page.click('#measure-road');
      assert.equal(await waitForPrompt(page, 'entity'), '道路中心上の1点目を選んでください');
      const pickOnRoad = async ([x, y]) => {
        await zoomAbout(page, x, y, 4);
        const point = await clientPoint(page, x, y);
        await page.mouse.move(point.x, point.y);
        await page.waitForFunction(() => window.tavPage.view.highlight !== null);
        await page.mouse.click(point.x, point.y);
        await page.click('#fit');
      };
      await pickOnRoad(station.road);
      assert.equal(await waitForPrompt(page, 'entity'), '道路中心上の2点目を選んでください');
      await pickOnRoad([96625.932, 4540.242]);
      await waitForPrompt(page, 'command');
      // A click sends whole drawing units: the second point's foot lies
      // within a unit of the one meant.
      const [, metres, units] = /道路中心に沿った距離: ([\d.]+) m \(図面上 ([\d.]+)\)\n/.exec(await page.textContent('#history')) ?? [];
      assert.equal(metres, '47.500');
      assert.ok(Math.abs(Number(units) - 47500) < 1, units);

      // Across the road's two ends there is no walk: the leader layer is no
      // road, and a pick of it is refused and asked again.
      await page.click('#measure-road');
      await waitForPrompt(page, 'entity');
      await typeLine(page, station.leader.join(','));
      await page.waitForSelector('#message-layer:not([hidden])');
      assert.equal(await page.textContent('#message-text'), '道路中心ではありません。');
      await page.keyboard.press('Enter');
      assert.equal(await waitForPrompt(page, 'entity'), '道路中心上の1点目を選んでください');
      await page.keyboard.press('Escape');
      assert.equal(await waitForPrompt(page, 'command'), pageLine('Command: '));
      assert.deepEqual(page.problems, []);
    });
  });

  test('export: the view as PNG and as PDF, and the Picture link of the view, not the whole extents', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url, { width: 1000, height: 700 });
      await waitForPrompt(page, 'command');
      await zoomAbout(page, ...station.leader, 4);
      const saved = async (button) => {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
        return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
      };
      const canvas = await page.evaluate(() => [window.tavPage.view.canvas.width, window.tavPage.view.canvas.height]);
      const png = await saved('#export-png');
      assert.equal(png.name, 'road-view.png');
      const picture = decodePng(png.bytes);
      assert.deepEqual([picture.width, picture.height], canvas);
      // What the screen shows at the leader is in the file: its colour.
      const leader = await page.evaluate(([x, y]) => window.tavPage.view.worldToScreen(x, y), station.leader);
      const screen = decodePng(await page.locator('#drawing').screenshot());
      assert.deepEqual(picture.at(...leader), screen.at(...leader));

      const pdf = await saved('#export-pdf');
      assert.equal(pdf.name, 'road-view.pdf');
      const text = pdf.bytes.toString('latin1');
      assert.ok(text.startsWith('%PDF-1.4'));
      assert.match(text, new RegExp(`/Subtype /Image /Width ${canvas[0]} /Height ${canvas[1]} `));
      // The cross-reference table points at each object.
      const xref = Number(/startxref\n(\d+)/.exec(text)[1]);
      assert.equal(text.slice(xref, xref + 4), 'xref');
      const offsets = [...text.slice(xref).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
      assert.equal(offsets.length, 5);
      offsets.forEach((offset, k) => assert.equal(text.slice(offset, offset + 8), `${k + 1} 0 obj\n`));

      // The Picture link: an SVG whose view box is the page's view.
      await page.hover('#picture');
      await page.dispatchEvent('#picture', 'pointerdown');
      const href = await page.getAttribute('#picture', 'href');
      const view = await page.evaluate(() => window.tavPage.drawing.viewWindow());
      const svg = await page.evaluate(async (address) => (await fetch(address)).text(), href);
      const box = /viewBox="([^"]+)"/.exec(svg)[1].split(' ').map(Number);
      assert.ok(Math.abs(box[0] - view[0]) < 1 && Math.abs(box[2] - (view[2] - view[0])) < 1, `${box} ${view}`);
      const whole = await page.evaluate(async () => (await fetch('api/picture.svg')).text());
      assert.ok(svg.length < whole.length, 'only what is in view');
      const refused = await page.evaluate(async () => (await fetch('api/picture.svg?view=1,2,0,4')).status);
      assert.equal(refused, 400);
      assert.deepEqual(page.problems, []);
    });
  });
});

// Words of two or more Latin letters the page shows in its chrome, history,
// prompt, status and tooltips, leaving out what is no word of a language:
// file names, labels (No.2+7.500), command names and keys.
async function englishOnPage(page) {
  const texts = await page.evaluate(() => {
    const parts = [];
    for (const id of ['toolbar', 'history', 'promptline', 'statusbar']) {
      const node = document.getElementById(id);
      parts.push(node.innerText);
      for (const element of node.querySelectorAll('[title]')) parts.push(element.title);
      for (const element of node.querySelectorAll('[placeholder]')) parts.push(element.placeholder);
    }
    return parts.join('\n');
  });
  return englishIn(texts);
}

describe('the Check', () => {
  // A straight road of 20 leaders labelled by TAVALL in a script run, then
  // revised: the station circle at 20 m moved 1.5 m along the road, and
  // the leader at 6.5 m deleted.
  function revisedRoad(work) {
    const leaders = 20;
    const road = path.join(work.folder, 'long.dxf');
    writeLongRoad(road, leaders);
    writeFileSync(path.join(work.folder, 'work', 'レイヤ名一覧.csv'), layerListWithLeaders);
    const labelled = path.join(work.folder, 'labelled.dxf');
    const script = path.join(work.folder, 'all.txt');
    writeFileSync(script, 'TAVALL\n5000,0\n0,-500\n');
    execFileSync(programPath(), [road, '--script', script, '--work-dir', path.join(work.folder, 'work'), '-o', labelled]);
    const revised = path.join(work.folder, 'revised.dxf');
    execFileSync('/usr/bin/python3', ['-c', 'import ezdxf, sys\n'
      + 'doc = ezdxf.readfile(sys.argv[1])\n'
      + 'msp = doc.modelspace()\n'
      + 'for c in msp.query("CIRCLE"):\n'
      + '    if abs(c.dxf.center.x - 20000) < 1: c.dxf.center = (21500, 0)\n'
      + 'for l in msp.query("LINE[layer==\'引出線\']"):\n'
      + '    if abs(l.dxf.start.x - 6500) < 1: msp.delete_entity(l)\n'
      + 'doc.saveas(sys.argv[2])\n', labelled, revised]);
    return revised;
  }
  // The truth by construction: a label counted from the circle before it.
  const rightText = (x) => (x < 21500 ? `No.0+${(x / 1000).toFixed(3)}` : `No.1+${((x - 21500) / 1000).toFixed(3)}`);
  const oldText = (x) => `No.${Math.floor(x / 20000)}+${((x % 20000) / 1000).toFixed(3)}`;
  const leaderXs = Array.from({ length: 20 }, (_, k) => 1300 * (k + 1));

  test('Check marks the stale labels red with their new text and the orphan orange; Refresh rewrites them on the page; U brings them back', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      const check = async () => {
        await waitForPrompt(page, 'command');
        await page.click('#check');
        await waitForPrompt(page, 'entity');
        await typeLine(page, '5000,0');
        await waitForPrompt(page, 'entity');
        await typeLine(page, '0,-500');
        await waitForPrompt(page, 'command', 30000);
        await page.waitForSelector('#check-list:not([hidden]) tbody tr');
        return page.$$eval('#check-list tbody tr', (trs) => trs.map((tr) => ({
          status: tr.dataset.status, handle: tr.dataset.handle, text: tr.cells[0].textContent, newText: tr.cells[2].textContent,
        })));
      };
      const rows = await check();
      const stale = leaderXs.filter((x) => x > 20000);
      assert.deepEqual(rows.filter((r) => r.status === 'stale').map((r) => [r.text, r.newText]).sort(),
        stale.map((x) => [oldText(x), rightText(x)]).sort());
      assert.deepEqual(rows.filter((r) => r.status === 'orphan').map((r) => r.text), [oldText(6500)]);
      assert.equal(rows.filter((r) => r.status === 'ok').length, leaderXs.length - stale.length - 1);
      // The marks on the drawing: red with the new text, orange.
      const marks = await page.evaluate(() => window.tavPage.view.checkMarks);
      const byHandle = new Map(rows.map((r) => [r.handle, r]));
      assert.equal(marks.length, stale.length + 1);
      for (const mark of marks) {
        const row = byHandle.get(mark.handle);
        assert.equal(mark.colour, row.status === 'stale' ? '#ff3030' : '#ff9d1e', JSON.stringify(mark));
        assert.equal(mark.newText, row.newText);
      }
      const colour = await page.$eval('#check-list tr.check-stale td', (td) => getComputedStyle(td).color);
      assert.equal(colour, 'rgb(255, 48, 48)');
      // A row zooms to its label.
      const target = rows.find((r) => r.status === 'stale');
      await page.click(`#check-list tbody tr[data-handle="${target.handle}"]`);
      const inView = await page.evaluate((handle) => {
        const { view } = window.tavPage;
        const i = view.store.find(handle);
        const b = view.store.box.subarray(4 * i, 4 * i + 4);
        const [sx1, sy1] = view.worldToScreen(b[0], b[1]);
        const [sx2, sy2] = view.worldToScreen(b[2], b[3]);
        return { inside: sx1 >= 0 && sx2 <= view.width && sy2 >= 0 && sy1 <= view.height, wide: sx2 - sx1 };
      }, target.handle);
      assert.ok(inView.inside && inView.wide > 30, JSON.stringify(inView));
      if (process.env.TAV_E2E_SHOTS) writeFileSync(path.join(process.env.TAV_E2E_SHOTS, 'check.png'), await page.screenshot());

      // Refresh: TAVALL on that road, its question answered yes; the texts
      // change on the page without a reload, each keeping its handle.
      const textsNow = () => page.evaluate(() => {
        const { store } = window.tavPage.view;
        const out = {};
        for (let i = 0; i < store.count; i++) {
          const e = store.describe(i);
          if (e.kind === 'text' && !store.isErased(i)) out[e.handle] = e.text;
        }
        return out;
      });
      const before = await textsNow();
      await page.click('#check-refresh');
      await waitForPrompt(page, 'command', 30000);
      assert.match(await page.textContent('#history'), /書き直し \d+ 件/);
      await page.waitForFunction(({ handle, text }) => window.tavPage.view.describe(handle)?.text === text,
        { handle: target.handle, text: target.newText });
      const after = await textsNow();
      for (const r of rows.filter((row) => row.status === 'stale')) assert.equal(after[r.handle], r.newText, r.handle);
      assert.equal(Object.keys(after).length, Object.keys(before).length);
      // A page loaded now gets the rewritten texts too.
      await reload(page);
      assert.deepEqual(await textsNow(), after);
      const again = await check();
      assert.deepEqual([...new Set(again.map((r) => r.status))].sort(), ['ok', 'orphan']);
      assert.equal(again.filter((r) => r.status === 'ok').length, leaderXs.length - 1);
      // U puts the old texts back on the page.
      await typeLine(page, 'U');
      await page.waitForFunction(({ handle, text }) => window.tavPage.view.describe(handle)?.text === text,
        { handle: target.handle, text: target.text });
      assert.deepEqual(await textsNow(), before);
      await reload(page);
      assert.deepEqual(await textsNow(), before);
      assert.deepEqual(page.problems, []);
    }, { drawing: revisedRoad });
  });

  test('the Labels list and the Check\'s list open together stand one above the other, each row reachable', async () => {
    await serving(() => [], async (run) => {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#labels');
      await page.click('#check');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '5000,0');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '0,-500');
      await waitForPrompt(page, 'command', 30000);
      await page.waitForSelector('#check-list:not([hidden]) tbody tr');
      await page.waitForSelector('#label-list:not([hidden]) tbody tr');
      const layout = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        // What a click at the middle of each list's first and last rows
        // would reach (the last one scrolled into its list's view).
        const reached = (id) => {
          const rows = document.querySelectorAll(`#${id} tbody tr`);
          return [rows[0], rows[rows.length - 1]].map((row) => {
            row.scrollIntoView({ block: 'nearest' });
            const r = row.getBoundingClientRect();
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('aside')?.id ?? null;
          });
        };
        return { labels: box('label-list'), check: box('check-list'), viewport: box('viewport'),
          reachedLabels: reached('label-list'), reachedCheck: reached('check-list') };
      });
      const { labels, check, viewport } = layout;
      const apart = labels.bottom <= check.top || check.bottom <= labels.top
        || labels.right <= check.left || check.right <= labels.left;
      assert.ok(apart, JSON.stringify(layout));
      for (const b of [labels, check]) {
        assert.ok(b.top >= viewport.top && b.bottom <= viewport.bottom && b.right <= viewport.right, JSON.stringify(layout));
        assert.ok(b.height > 40, JSON.stringify(layout));
      }
      assert.deepEqual(layout.reachedLabels, ['label-list', 'label-list']);
      assert.deepEqual(layout.reachedCheck, ['check-list', 'check-list']);
      if (process.env.TAV_E2E_SHOTS) writeFileSync(path.join(process.env.TAV_E2E_SHOTS, 'both-lists.png'), await page.screenshot());
      assert.deepEqual(page.problems, []);
    }, { drawing: revisedRoad });
  });
});
