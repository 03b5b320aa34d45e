// The page end to end: `tav --serve` on the example drawing, driven in
// headless Chromium by clicks at the screen positions of drawing points (the
// page's own world-to-screen transform), as a draughtsman would label it.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  layerListWithLeaders, prompts, savedTexts, station, typeLine, writeLongRoad, zoomAbout,
} from './example.js';
import {
  clickDrawing, clientPoint, decodePng, launchBrowser, openPage, pageLine, pageText, scratch, startServe,
  waitForPrompt,
} from './harness.js';


// Sample points inside a text's box (u along its base line, v up from it,
// both as fractions of its estimated width and height), on the screen of
// the transform `view` ({ox, oy, scale}, as it was when the picture was
// taken). below: the box's mirror under the base line instead.
function textSamples(text, view, below = false) {
  const width = text.text.length * 0.8 * text.height;
  const c = Math.cos(text.rotation);
  const s = Math.sin(text.rotation);
  const points = [];
  for (let i = 0; i < 40; i++) {
    for (let j = 0; j < 8; j++) {
      const u = (0.04 + (0.8 * i) / 40) * width;
      const v = (below ? -1 : 1) * (0.1 + (0.8 * j) / 8) * text.height;
      const x = text.at[0] + u * c - v * s;
      const y = text.at[1] + u * s + v * c;
      points.push([view.left + view.ox + x * view.scale, view.top + view.oy - y * view.scale]);
    }
  }
  return points;
}

// The labels' pink (the additions' colour, or the preview's over the dark
// background), not the layers' magenta.
function isPink([r, g, b]) {
  return r > 170 && g > 35 && g < 140 && b > 95 && b < r - 25;
}

function pinkShare(png, points) {
  return points.filter(([x, y]) => isPink(png.at(x, y))).length / points.length;
}

async function transformOf(page) {
  return page.evaluate(() => {
    const { view } = window.tavPage;
    const box = view.canvas.getBoundingClientRect();
    return { ox: view.ox, oy: view.oy, scale: view.scale, left: box.left, top: box.top };
  });
}

// A screenshot once the page has drawn; kept as NAME.png in
// $TAV_E2E_SHOTS when that is set, to be looked at.
async function screenshot(page, name) {
  // On a slow machine a zoom shows the last picture scaled until it rests,
  // and a pan draws the strips first: wait for the picture drawn anew.
  await page.waitForFunction(() => {
    const { view } = window.tavPage;
    return !view.zooming && !view.frame && !view.panRestTimer;
  });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const png = await page.screenshot();
  if (process.env.TAV_E2E_SHOTS) writeFileSync(path.join(process.env.TAV_E2E_SHOTS, `${name}.png`), png);
  return decodePng(png);
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('tav --serve', () => {
  test('refuses a request without the run token', async () => {
    const work = scratch();
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      const base = new URL(run.url);
      const withoutToken = await fetch(`${base.origin}/api/state`);
      assert.equal(withoutToken.status, 403);
      assert.match((await withoutToken.json()).error, /token/);
      const wrongToken = await fetch(`${base.origin}/${'0'.repeat(64)}/api/state`);
      assert.equal(wrongToken.status, 403);
      const withToken = await fetch(new URL('api/state', run.url));
      assert.equal(withToken.status, 200);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('labels a station by clicks, survives a reload, saves, and the label is in the file', async () => {
    const work = scratch();
    const output = path.join(work.folder, 'road-labelled.dxf');
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', output]);
    try {
      let page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);

      // The entity a click would select is highlighted under the cursor.
      await zoomAbout(page, ...station.leader, 6);
      const over = await clientPoint(page, ...station.leader);
      await page.mouse.move(over.x + 1, over.y);
      await page.waitForFunction(() => window.tavPage.view.highlight !== null);
      const highlighted = await page.evaluate(() => window.tavPage.view.describe(window.tavPage.view.highlight));
      assert.equal(highlighted.kind, 'line');
      assert.equal(highlighted.layer, '引出線');

      await clickDrawing(page, ...station.leader);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);

      // A reload reconnects to the same run, at the same prompt.
      await page.reload();
      await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      assert.ok((await page.textContent('#history')).includes(pageLine('Command: TAV')));
      // The leader picked before the reload is still marked.
      assert.deepEqual(await page.evaluate(() => window.tavPage.view.picked.map((p) => window.tavPage.view.describe(p.handle).layer)),
        ['引出線']);

      // The view was kept over the reload; from the whole drawing again.
      await page.click('#fit');
      await zoomAbout(page, ...station.road, 5);
      await clickDrawing(page, ...station.road);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      await clickDrawing(page, ...station.circle);

      await waitForPrompt(page, 'dialog');
      assert.equal(await page.inputValue('#dialog-box input[name="Number"]'), '2');
      await page.click('#dialog-box button[data-key="accept"]');
      assert.equal(await waitForPrompt(page, 'point'), prompts.text);
      assert.equal(await page.isHidden('#dialog-layer'), true);
      await clickDrawing(page, ...station.text);

      // The label appears as it is written, and the next leader is asked for.
      await page.waitForFunction((label) => window.tavPage.addedTexts().some((t) => t.text === label), station.label);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.deepEqual(await page.evaluate(() => window.tavPage.addedTexts().map((t) => [t.layer, t.text])),
        [['測点', station.label]]);

      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent === t, pageLine('saved road-labelled.dxf (1 label added)'));
      assert.deepEqual(savedTexts(output).filter((line) => line.startsWith('測点')), [`測点\t${station.label}`]);
      assert.equal(await page.getAttribute('#download', 'download'), 'road-labelled.dxf');
      const download = await page.evaluate(async () => (await fetch(document.getElementById('download').href)).text());
      assert.ok(download.includes(station.label));

      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');
      await page.click('#end');
      const { code } = await run.exited;
      assert.equal(code, 0);
      assert.match(run.stdout, /^Command: TAV$/m);
      assert.deepEqual(page.problems, []);
      page = null;
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('Esc at each prompt goes back as the command does; typed coordinates and integers work', async () => {
    const work = scratch();
    const output = path.join(work.folder, 'out.dxf');
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', output]);
    try {
      const page = await openPage(browser, run.url);
      await zoomAbout(page, 45000, 1000, 5);
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');

      // Leader prompt: Esc ends the command.
      await waitForPrompt(page, 'entity');
      await page.keyboard.press('Escape');
      await waitForPrompt(page, 'command');

      // Road-centre prompt: Esc goes back to the leader. Enter at the
      // command prompt repeats the last command.
      await page.keyboard.press('Enter');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      await clickDrawing(page, ...station.leader);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await page.keyboard.press('Escape');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);

      // A typed coordinate answers the leader prompt; at the circle prompt
      // Esc shows the caution box, then asks where to go back to.
      await typeLine(page, `${station.leader[0]},${station.leader[1]}`);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await clickDrawing(page, ...station.road);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      await page.keyboard.press('Escape');
      await page.waitForSelector('#message-layer', { state: 'visible' });
      assert.equal(await page.textContent('#message-caption'), '注意');
      assert.equal(await page.textContent('#message-text'), '選択したものは円ではありません。');
      await page.click('#message-ok');
      assert.equal(await waitForPrompt(page, 'integer'), prompts.goBack);
      // A typed integer: 1 goes back to the circle.
      await typeLine(page, '1');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      await page.keyboard.press('Escape');
      await page.waitForSelector('#message-layer', { state: 'visible' });
      await page.keyboard.press('Enter'); // closes the box
      await waitForPrompt(page, 'integer');
      // Esc at the integer prompt goes back to the leader.
      await page.keyboard.press('Escape');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);

      // Dialog: Esc presses Cancel and the circle is asked again.
      await clickDrawing(page, ...station.leader);
      await waitForPrompt(page, 'entity');
      await clickDrawing(page, ...station.road);
      await waitForPrompt(page, 'entity');
      await clickDrawing(page, ...station.circle);
      await waitForPrompt(page, 'dialog');
      await page.keyboard.press('Escape');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      assert.equal(await page.isHidden('#dialog-layer'), true);

      // Text point: Esc writes no label and goes back to the leader.
      await clickDrawing(page, ...station.circle);
      await waitForPrompt(page, 'dialog');
      await page.click('#dialog-box button[data-key="accept"]');
      await waitForPrompt(page, 'point');
      await page.keyboard.press('Escape');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.deepEqual(await page.evaluate(() => window.tavPage.addedTexts()), []);

      // Right-click is Enter: at the road-centre prompt it picks nothing,
      // and the command goes back to the leader.
      await clickDrawing(page, ...station.leader);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await clickDrawing(page, ...station.road, { button: 'right' });
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('daily use: status bar, a missed click, marks, Tab to the circle, the preview, the label at the cursor, undo and redo', async () => {
    const work = scratch();
    const output = path.join(work.folder, 'out.dxf');
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', output]);
    try {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await zoomAbout(page, ...station.leader, 6);

      // The status bar: the cursor's drawing coordinates, and what is under
      // it (the page's own hit-test at the command prompt).
      const over = await clientPoint(page, ...station.leader);
      await page.mouse.move(over.x, over.y);
      const scale = await page.evaluate(() => window.tavPage.view.scale);
      const [cx, cy] = (await page.textContent('#cursor-at')).split(',').map(Number);
      assert.ok(Math.abs(cx - station.leader[0]) <= 1 / scale && Math.abs(cy - station.leader[1]) <= 1 / scale,
        `${cx},${cy}`);
      assert.equal(await page.textContent('#under'), pageText('entityUnder', 'line', '引出線'));

      // A click beside everything is not an answer: the prompt waits on.
      await typeLine(page, 'TAV');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.deepEqual([await page.isDisabled('#undo'), await page.isDisabled('#redo')], [true, true]);
      const empty = [station.leader[0] + 1500, station.leader[1]];
      const radius = await page.evaluate(() => window.tavPage.view.pickRadius());
      const there = await page.evaluate(async ([x, y, r]) => (await fetch(`api/pick?x=${x}&y=${y}&r=${r}`)).json(),
        [...empty, radius]);
      assert.deepEqual(there.candidates, []);
      await clickDrawing(page, ...empty);
      await page.waitForFunction((t) => document.getElementById('status').textContent === t, pageText('nothingThere'));
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.doesNotMatch(await page.textContent('#history'), /nothing selected|には何もありません/);

      // What was picked stays marked, the leader in its colour.
      await clickDrawing(page, ...station.leader);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await clickDrawing(page, ...station.road);
      assert.equal(await waitForPrompt(page, 'entity'), prompts.circle);
      assert.deepEqual(await page.evaluate(() => window.tavPage.view.picked.map((p) => window.tavPage.view.describe(p.handle).layer)),
        ['引出線', '道路中心']);
      const onLeader = await clientPoint(page, station.leader[0], 2000);
      await page.mouse.move(10, 10);
      const marked = await screenshot(page, 'picks-marked');
      assert.deepEqual(marked.at(onLeader.x, onLeader.y), [0x3f, 0xd0, 0xff]);

      // At the circle prompt, at the circle's centre, where the road
      // passes: the circle comes first (as a centre snap finds it), Tab
      // steps to the road and on round to the circle again.
      await page.click('#fit');
      const centre = await clientPoint(page, 40000, 0);
      await page.mouse.move(centre.x, centre.y);
      await page.waitForFunction(() => window.tavPage.view.highlight !== null);
      const highlighted = () => page.evaluate(() => window.tavPage.view.describe(window.tavPage.view.highlight).layer);
      assert.equal(await highlighted(), '測点円');
      const candidate = await page.textContent('#candidate');
      assert.ok([2, 3, 4, 5, 6, 7, 8, 9].some((n) => candidate === pageText('candidateOf', 1, n)), candidate);
      const seen = [];
      for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        seen.push(await highlighted());
        if (seen.at(-1) === '測点円') break;
      }
      assert.ok(seen.includes('道路中心'), seen.join());
      assert.equal(seen.at(-1), '測点円');
      assert.equal(await page.textContent('#under'), pageText('entityUnder', 'circle', '測点円'));
      await page.mouse.click(centre.x, centre.y);

      // The dialog shows the distance and the label it will write, and
      // follows a change of the decimal places.
      await waitForPrompt(page, 'dialog');
      assert.ok((await page.textContent('#history')).includes(pageLine('測点の円を指定してくださいhandle:44@40000,0')));
      assert.match(await page.textContent('#dialog-box [data-key="Preview"]'), /No\.2\+7\.500/);
      await page.fill('#dialog-box input[name="Place"]', '2');
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => /No\.2\+7\.50$/.test(document.querySelector('#dialog-box [data-key="Preview"]').textContent.trim()));
      await screenshot(page, 'dialog-preview');
      await page.click('#dialog-box button[data-key="accept"]');
      await waitForPrompt(page, 'point');

      // The label follows the cursor at the text point, turned and on the
      // side it will be written: its pixels where the label then is, none
      // in the mirror of its box across the base line.
      // Labels 500 high at `pixels` on screen, about the leader's middle.
      const zoomTo = (pixels) => page.evaluate(([x, y, px]) => {
        const { view } = window.tavPage;
        const [sx, sy] = view.worldToScreen(x, y);
        view.zoomAt(sx, sy, px / 500 / view.scale);
      }, [47500, 3000, pixels]);
      await zoomTo(30);
      const textPoint = [47700, 4800];
      let at = await clientPoint(page, ...textPoint);
      await page.mouse.move(at.x, at.y);
      const before = await transformOf(page);
      const banded = await screenshot(page, 'label-at-cursor');
      // At 7 pixels, to be zoomed to 8 once written.
      await zoomTo(7);
      at = await clientPoint(page, ...textPoint);
      await page.mouse.click(at.x, at.y);
      await page.waitForFunction(() => window.tavPage.addedTexts().length === 1);
      const [label] = await page.evaluate(() => window.tavPage.addedTexts());
      assert.equal(label.text, 'No.2+7.50');
      assert.ok(pinkShare(banded, textSamples(label, before)) > 0.06, 'the preview is where the label went');
      assert.ok(pinkShare(banded, textSamples(label, before, true)) < 0.01, 'and not on the other side');
      assert.match(run.stdout, /Label No\.2\+7\.50 at /);

      // Too small to read at 7 px: zoomed to 8.
      await page.waitForFunction(() => window.tavPage.view.scale * 500 >= 7.99);
      await waitForPrompt(page, 'entity');
      await page.mouse.move(10, 10); // not highlighting it
      const written = await screenshot(page, 'label-written');
      const now = await transformOf(page);
      assert.ok(pinkShare(written, textSamples(label, now)) > 0.06);

      // Undo takes it away, Save then writes no label; Ctrl+Y puts it back.
      assert.equal(await page.isDisabled('#redo'), true);
      await page.click('#undo');
      await page.waitForFunction(() => window.tavPage.addedTexts().every((t) => t.erased));
      assert.deepEqual([await page.isDisabled('#undo'), await page.isDisabled('#redo')], [true, false]);
      assert.ok(pinkShare(await screenshot(page, 'undone'), textSamples(label, now)) < 0.01);
      await page.click('#save');
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.ok(!existsSync(output) || savedTexts(output).every((line) => !line.startsWith('測点')));
      // A page loaded after the undo has never seen the label: Redo brings it.
      await page.reload();
      await page.waitForFunction(() => window.tavPage?.view.stats.firstDrawAt != null);
      await waitForPrompt(page, 'entity');
      await page.evaluate(([ox, oy, scale]) => Object.assign(window.tavPage.view, { ox, oy, scale }).invalidate(),
        [now.ox, now.oy, now.scale]);
      assert.deepEqual(await page.evaluate(() => window.tavPage.addedTexts()), []);
      await page.mouse.move(10, 10);
      await page.keyboard.press('Control+y');
      await page.waitForFunction(() => window.tavPage.addedTexts().length === 1
        && window.tavPage.addedTexts().every((t) => !t.erased));
      assert.ok(pinkShare(await screenshot(page, 'redone'), textSamples(label, now)) > 0.06);
      await page.click('#save');
      await page.waitForFunction((t) => document.getElementById('status').textContent.startsWith(t), pageLine('saved out.dxf (1 label added)').slice(0, 12));
      assert.deepEqual(savedTexts(output).filter((line) => line.startsWith('測点')), ['測点\tNo.2+7.50']);
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('one language per screen: Japanese chrome for a Japanese browser, the dialog in Japanese, real glyphs', async () => {
    const work = scratch();
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      // A browser that prefers English gets the page's words in English.
      const english = await openPage(browser, run.url, undefined, { locale: 'en-US' });
      assert.equal(await english.textContent('#fit'), 'Fit');
      await english.close();

      const page = await openPage(browser, run.url, undefined, { locale: 'ja-JP' });
      assert.equal(await page.getAttribute('html', 'lang'), 'ja');
      assert.deepEqual(await page.evaluate(() => ['fit', 'save', 'end'].map((id) => document.getElementById(id).textContent)),
        ['全体表示', '保存', '終了']);
      await waitForPrompt(page, 'command');
      assert.equal(await page.getAttribute('#input', 'placeholder'), 'コマンド (TAV)');
      await typeLine(page, 'TAV');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);

      // The prompt's Japanese is drawn with a font that has its glyphs, not
      // as missing-glyph boxes: the browser names the fonts it used.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      const { root: documentNode } = await cdp.send('DOM.getDocument');
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: documentNode.nodeId, selector: '#prompt' });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      const japanese = [...prompts.leader].filter((c) => c.codePointAt(0) > 0x2000).length;
      const cjk = fonts.filter((font) => /CJK|IPA/i.test(font.familyName));
      assert.ok(cjk.length > 0, `fonts used for the prompt: ${JSON.stringify(fonts)}`);
      assert.ok(cjk.reduce((sum, font) => sum + font.glyphCount, 0) >= japanese, JSON.stringify(fonts));

      // The dialog's labels are Japanese.
      await zoomAbout(page, ...station.leader, 5);
      await clickDrawing(page, ...station.leader);
      await waitForPrompt(page, 'entity');
      await clickDrawing(page, ...station.road);
      await waitForPrompt(page, 'entity');
      await clickDrawing(page, ...station.circle);
      await waitForPrompt(page, 'dialog');
      const dialogText = await page.textContent('#dialog-box');
      for (const label of ['測点の記入', '縮尺', '小数点以下の桁数', '測点番号', '保存', 'キャンセル']) {
        assert.ok(dialogText.includes(label), `${label} in ${dialogText}`);
      }
      assert.doesNotMatch(dialogText, /Station|Decimal|Cancel|Distance|Label/);
      // The picture of the page in docs/web.md.
      if (process.env.TAV_DOCS_SCREENSHOT) await page.screenshot({ path: process.env.TAV_DOCS_SCREENSHOT });
      await page.click('#dialog-box button[data-key="Cancel"]');
      await waitForPrompt(page, 'entity');
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
    assert.match(run.stdout, /\[dialog TAV: cancelled\]/);
  });

  test('without a layer list the page offers to make it from a click on the road centre, then runs again', async () => {
    const work = scratch();
    const folder = path.join(work.folder, 'empty');
    mkdirSync(folder);
    const run = await startServe(work.drawing, ['--work-dir', folder]);
    try {
      const page = await openPage(browser, run.url, undefined, { locale: 'ja-JP' });
      await waitForPrompt(page, 'command');
      await typeLine(page, 'TAV');
      await page.waitForSelector('#message-layer', { state: 'visible' });
      assert.equal(await page.textContent('#message-text'), 'レイヤファイル[C:\\work\\レイヤ名一覧.csv]が読込めません。');
      await page.click('#message-ok');
      await page.waitForSelector('#layer-notice', { state: 'visible' });
      assert.match(await page.textContent('#layer-notice'), /レイヤ名一覧がありません/);
      await page.click('#layer-notice-pick');
      await zoomAbout(page, ...station.road, 5);
      await clickDrawing(page, ...station.road);
      // The list names the clicked element's layer, and the command runs again.
      assert.equal(await waitForPrompt(page, 'entity'), prompts.leader);
      assert.equal(await page.isHidden('#layer-notice'), true);
      assert.match(await page.textContent('#status'), /CL,道路中心/);
      assert.deepEqual(readFileSync(path.join(folder, 'レイヤ名一覧.csv')),
        Buffer.concat([Buffer.from('CL,'), Buffer.from([0x93, 0xb9, 0x98, 0x48, 0x92, 0x86, 0x90, 0x53]), Buffer.from('\r\n')]));
      // Made once: the program refuses a second one.
      const again = await page.evaluate(async () => (await fetch('api/layer-list', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ x: 0, y: 0, r: 1 }),
      })).status);
      assert.equal(again, 409);
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('a pan leaves no seams: once it rests the picture is the one a full redraw makes', async () => {
    const work = scratch();
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      // Two device pixels a pixel, and a viewport of part pixels.
      const page = await openPage(browser, run.url, { width: 1001, height: 701 }, { deviceScaleFactor: 2 });
      await zoomAbout(page, 47500, 3000, 3);
      await page.mouse.move(600, 400);
      await page.mouse.down();
      for (let i = 1; i <= 16; i++) {
        await page.mouse.move(600 - i * 7.3, 400 + i * 3.1);
        await page.waitForTimeout(20);
      }
      await page.mouse.up();
      await page.waitForTimeout(300);
      await page.waitForFunction(() => !window.tavPage.view.frame && !window.tavPage.view.panRestTimer);
      const differing = await page.evaluate(() => {
        const { view } = window.tavPage;
        const read = () => view.ctx.getImageData(0, 0, view.canvas.width, view.canvas.height).data;
        const panned = read();
        view.shown = null;
        view.render();
        const full = read();
        let count = 0;
        for (let i = 0; i < full.length; i++) if (panned[i] !== full[i]) count += 1;
        return count;
      });
      assert.equal(differing, 0);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('told to end by SIGTERM with a label not saved, the label goes to the recovery file', async () => {
    const work = scratch();
    const copy = work.drawing;
    const original = readFileSync(copy);
    const run = await startServe(copy, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      const page = await openPage(browser, run.url);
      await typeLine(page, 'TAV');
      for (const point of [station.leader, station.road, station.circle]) {
        await waitForPrompt(page, 'entity');
        await typeLine(page, point.join(','));
      }
      await waitForPrompt(page, 'dialog');
      await page.click('#dialog-box button[data-key="accept"]');
      await waitForPrompt(page, 'point');
      // Typed picks are marked too, and the label follows the cursor.
      assert.equal(await page.evaluate(() => window.tavPage.view.picked.length), 3);
      assert.notEqual(await page.evaluate(() => window.tavPage.drawing.band), null);
      await typeLine(page, station.text.join(','));
      await waitForPrompt(page, 'entity');
      assert.equal(await page.textContent('#unsaved'), pageText('unsaved', 1));
      run.child.kill('SIGTERM');
      // Ended by the system: 128 + 15, as a script run; the recovery file
      // is named and no later line says the labels are lost.
      const { code } = await run.exited;
      assert.equal(code, 143);
      assert.match(run.stderr, /SIGTERM received; .*road\.recover\.dxf/);
      assert.doesNotMatch(run.stderr, /Save on the page saves them/);
      assert.deepEqual(savedTexts(path.join(work.folder, 'road.recover.dxf')).filter((l) => l.startsWith('測点')),
        [`測点\t${station.label}`]);
      assert.deepEqual(readFileSync(copy), original);
      assert.equal(existsSync(path.join(work.folder, 'road.bak')), false);
    } finally {
      run.child.kill('SIGKILL');
      await run.exited;
      work.remove();
    }
  });

  test('ending the program while a command waits ends it as Esc and saves nothing', async () => {
    const work = scratch();
    const copy = work.drawing;
    const before = readFileSync(copy);
    const run = await startServe(copy, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      const page = await openPage(browser, run.url);
      await typeLine(page, 'TAV');
      await waitForPrompt(page, 'entity');
      await clickDrawing(page, ...station.leader);
      await waitForPrompt(page, 'entity');
      run.child.kill('SIGINT');
      const { code } = await run.exited;
      assert.equal(code, 0);
      assert.match(run.stdout, /道路中心を選んで下さい\*Cancel\*/);
      assert.match(run.stderr, /nothing is saved/);
      assert.deepEqual(readFileSync(copy), before);
      assert.equal(existsSync(path.join(work.folder, 'road.bak')), false);
      await page.waitForFunction((t) => document.getElementById('connection').textContent.includes(t), pageText('runEnded'),
        { timeout: 10000 });
    } finally {
      run.child.kill('SIGKILL');
      await run.exited;
      work.remove();
    }
  });
  test('Label all starts TAVALL; its labels are the seven of the example script', async () => {
    const work = scratch();
    // The layer list with the leader layer, in code page 932:
    // CL,道路中心 and HIKIDASHI,引出線.
    writeFileSync(path.join(work.folder, 'work', 'レイヤ名一覧.csv'),
      layerListWithLeaders);
    const run = await startServe(work.drawing, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      await page.click('#label-all');
      assert.equal(await waitForPrompt(page, 'entity'), prompts.road);
      await typeLine(page, '49500,0');
      assert.equal(await waitForPrompt(page, 'entity'), '番号が最も小さい測点の円を指定してください');
      await typeLine(page, '0,-500');
      await waitForPrompt(page, 'command');
      assert.deepEqual(await page.evaluate(() => window.tavPage.addedTexts().map((t) => t.text)),
        ['No.2+7.500', 'No.4+15.000', 'No.7+10.000', 'No.10+10.000', 'No.13+2.000', 'No.15+5.000',
          'No.17+15.000']);
      assert.match(await page.textContent('#history'), /記入 7 件、記入済み 0 件、対象外 0 件/);
      assert.equal(await page.textContent('#status'), pageText('labelAllProgress', 7, 7));
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });

  test('Label all on a long road shows each label as it is written and the count so far', async () => {
    const work = scratch();
    const leaders = 150;
    const drawing = path.join(work.folder, 'long.dxf');
    writeLongRoad(drawing, leaders);
    writeFileSync(path.join(work.folder, 'work', 'レイヤ名一覧.csv'),
      layerListWithLeaders);
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work')]);
    try {
      const page = await openPage(browser, run.url);
      await waitForPrompt(page, 'command');
      // Every change of the status line, with what the page had then.
      await page.evaluate(() => {
        window.seenStatus = [];
        new MutationObserver(() => {
          window.seenStatus.push({
            status: document.getElementById('status').textContent,
            labels: window.tavPage.addedTexts().length,
            prompt: window.tavPage.promptKind(),
          });
        }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
      });
      await page.click('#label-all');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '5000,0');
      await waitForPrompt(page, 'entity');
      await typeLine(page, '0,-500');
      await waitForPrompt(page, 'command', 60000);
      const seen = await page.evaluate(() => window.seenStatus);
      const counts = seen.map((s) => ({ ...s, done: Number(new RegExp(`^${pageText('labelAllProgress', '(\\d+)', '(\\d+)')}$`).exec(s.status)?.[1]) }));
      const during = counts.filter((s) => s.done > 0 && s.done < leaders);
      // The count went up label by label while the command worked, each
      // label on the page by the time the count included it.
      assert.ok(during.length >= leaders / 2, JSON.stringify(seen.slice(0, 5)));
      for (const s of during) {
        assert.equal(s.prompt, null, s.status);
        assert.equal(s.labels, s.done, s.status);
      }
      assert.equal(await page.textContent('#status'), pageText('labelAllProgress', leaders, leaders));
      assert.equal(await page.evaluate(() => window.tavPage.addedTexts().length), leaders);
      assert.match(await page.textContent('#history'), new RegExp(`記入 ${leaders} 件、記入済み 0 件`));
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });
});
