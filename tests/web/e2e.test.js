// The page end to end: `tav --serve` on the example drawing, driven in
// headless Chromium by clicks at the screen positions of drawing points (the
// page's own world-to-screen transform), as a draughtsman would label it.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  clickDrawing, clientPoint, launchBrowser, openPage, root, scratch, startServe, waitForPrompt,
} from './harness.js';

const drawing = path.join(root, 'examples', 'road', 'road.dxf');

// The first station of examples/road/road.scr: leader, road centre, station
// circle, text point, and the label they make.
const station = {
  leader: [47500, 4500],
  road: [49500, 0],
  circle: [40000, -500],
  text: [47500, 3000],
  label: 'No.2+7.500',
};

const prompts = {
  leader: '引き出し線を記入する線分を指定して下さい。終了する場合はEscキーを押してください。',
  road: '道路中心を選んで下さい',
  circle: '測点の円を指定してください',
  goBack: '道路中心の選択に戻るなら0、円の選択に戻るなら1、引き出し線記入線分の選択に戻るなら2を入力してください',
  text: '表示する点をクリックしてください。:',
};

// Zooms in with the wheel about a drawing point, so that picks are made with
// a pick box of a few pixels at a closer zoom.
async function zoomAbout(page, x, y, notches) {
  const point = await clientPoint(page, x, y);
  await page.mouse.move(point.x, point.y);
  for (let i = 0; i < notches; i++) {
    await page.mouse.wheel(0, -120);
    await page.waitForTimeout(30);
  }
}

async function typeLine(page, text) {
  await page.focus('#input');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

function savedTexts(file) {
  const script = 'import ezdxf, sys\n'
    + 'doc = ezdxf.readfile(sys.argv[1])\n'
    + 'for t in doc.modelspace().query("TEXT"):\n'
    + '    print(t.dxf.layer + "\\t" + t.dxf.text)\n';
  return execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }).split('\n').filter(Boolean);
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
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work')]);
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
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', output]);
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
      assert.match(await page.textContent('#history'), /Command: TAV/);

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
      await page.waitForFunction(() => /saved road-labelled\.dxf/.test(document.getElementById('status').textContent));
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
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work'), '-o', output]);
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

  test('one language per screen: Japanese chrome for a Japanese browser, the dialog in Japanese, real glyphs', async () => {
    const work = scratch();
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work')]);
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
      assert.doesNotMatch(dialogText, /Station|Decimal|Cancel/);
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
    const run = await startServe(drawing, ['--work-dir', folder]);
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

  test('ending the program while a command waits ends it as Esc and saves nothing', async () => {
    const work = scratch();
    const copy = path.join(work.folder, 'road.dxf');
    copyFileSync(drawing, copy);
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
      await page.waitForFunction(() => /ended/.test(document.getElementById('connection').textContent), null,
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
      Buffer.from('434c2c93b99848928690530a48494b4944415348492c88f88f6f90fc0a', 'hex'));
    const run = await startServe(drawing, ['--work-dir', path.join(work.folder, 'work')]);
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
      assert.deepEqual(page.problems, []);
    } finally {
      run.child.kill('SIGTERM');
      await run.exited;
      work.remove();
    }
  });
});
