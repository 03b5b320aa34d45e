// The page's own geometry, without a browser: its hit-test (distances and
// the order of what is under the pick box) and where the label at the
// cursor goes (the command's rules, worked out in the page), the progress
// of Label all read from the transcript, the page's table of texts, and
// that index.html preloads every module the page imports.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { candidatesAt, distanceTo } from '../../web/pick_candidates.js';
import { labelAt, leaderMiddle, roadFoot } from '../../web/label_place.js';
import { CheckResult } from '../../web/check.js';
import { LabelAllProgress } from '../../web/progress.js';
import { ARC, CIRCLE, DrawingStore, LINE, POLYLINE, TEXT } from '../../web/store.js';
import { SNAP_KINDS, snapAt } from '../../web/snap.js';
import { TEXTS, localiseLine } from '../../web/texts.js';

// A store of entities given as {kind, numbers, layer?, text?}, handles 1, 2, ...
function storeOf(entities) {
  const layers = [...new Set(entities.map((e) => e.layer ?? '0'))];
  const view = {
    layers: layers.map((name) => ({ name, colour: 7 })),
    count: entities.length,
    kind: entities.map((e) => e.kind),
    layer: entities.map((e) => layers.indexOf(e.layer ?? '0')),
    colour: entities.map(() => 7),
    size: entities.map((e) => e.numbers.length),
    handle: entities.map(() => 1),
    numbers: entities.flatMap((e) => e.numbers),
    texts: entities.flatMap((e, k) => (e.text ? [[k, e.text, e.height, e.rotation ?? 0, 0, 0, 0, 0]] : [])),
  };
  const store = new DrawingStore();
  store.append(view);
  return store;
}

const everything = (store) => (minX, minY, maxX, maxY, visit) => {
  for (let i = 0; i < store.count; i++) visit(i);
};

describe('the page hit-test', () => {
  const store = storeOf([
    { kind: LINE, numbers: [-100, 0, 100, 0] }, // 0: the road
    { kind: CIRCLE, numbers: [0, 0, 10] }, // 1: a station circle on it
    { kind: TEXT, numbers: [20, -1], text: 'No.1', height: 2.5 }, // 2: its box covers the road
    { kind: ARC, numbers: [0, 50, 10, 0, Math.PI / 2] }, // 3: a quarter from +x to +y
    { kind: POLYLINE, numbers: [0, 100, 1, 2, 100, 0] }, // 4: a half circle, bulge 1, through (1, 99)
  ]);

  test('distances to each kind of entity', () => {
    const cases = [
      ['on the line', 0, 5, 0, 0],
      ['beside the line', 0, 5, 3, 3],
      ['past the line\'s end', 0, 103, 4, 5],
      ['circle from its centre', 1, 0, 0, 10],
      ['circle from outside', 1, 0, 12, 2],
      ['inside the text box', 2, 22, 0, 0],
      ['above the text box', 2, 22, 2.5, 1],
      ['arc within its sweep', 3, 0, 65, 5],
      ['arc outside its sweep: its nearer end', 3, -3, 50, Math.hypot(3, 10)],
      ['bulge: on its arc', 4, 1, 99, 0],
      ['bulge: on the other side, nearest its ends', 4, 1, 101, Math.SQRT2],
    ];
    for (const [what, i, x, y, expected] of cases) {
      assert.ok(Math.abs(distanceTo(store, i, x, y) - expected) < 1e-9, `${what}: ${distanceTo(store, i, x, y)}`);
    }
  });

  test('under the pick box: nearest first, a curve before a text at the same distance', () => {
    const under = (x, y, r) => candidatesAt(store, everything(store), x, y, r, () => false);
    assert.deepEqual(under(0, 0, 12), [0, 1]);
    assert.deepEqual(under(22, 0, 0.5), [0, 2]);
    assert.deepEqual(under(22, 2, 0.5), [2]);
    assert.deepEqual(under(0, 30, 1), []);
    assert.deepEqual(candidatesAt(store, everything(store), 0, 0, 12, (i) => i === 0), [1]);
  });
});

describe('the label at the cursor', () => {
  const near = (x, y, rotation, label, what) => {
    assert.ok(Math.abs(label.x - x) < 1e-9 && Math.abs(label.y - y) < 1e-9, `${what}: at ${label.x},${label.y}`);
    assert.ok(Math.abs(label.rotation - rotation) < 1e-12, `${what}: turned ${label.rotation}`);
  };

  test('sits on the leader line at the cursor\'s foot, reading left to right toward the leader\'s middle', () => {
    const cases = [
      // what, M, F, P, expected Q and rotation
      ['vertical, cursor above M: reads down', [0, 3000], [0, 0], [100, 4800], [0, 4800], -Math.PI / 2],
      ['vertical, cursor below M: reads up', [0, 3000], [0, 0], [-100, 1000], [0, 1000], Math.PI / 2],
      ['cursor level with M: along M to F', [0, 3000], [0, 0], [50, 3000], [0, 3000], Math.PI / 2],
      ['horizontal, either side', [3000, 0], [0, 0], [5000, 10], [5000, 0], 0],
      ['diagonal beyond M', [1000, 1000], [0, 0], [2100, 1900], [2000, 2000], Math.PI / 4],
      ['diagonal before M', [1000, 1000], [0, 0], [400, 600], [500, 500], Math.PI / 4],
      ['falling leader', [1000, -1000], [0, 0], [2000, -2000], [2000, -2000], -Math.PI / 4],
      ['M on F: at F, level', [5, 5], [5, 5.000001], [100, 100], [5, 5.000001], 0],
    ];
    for (const [what, m, f, p, q, rotation] of cases) {
      const label = labelAt(p[0], p[1], m, f, 'No.2+7.500');
      near(q[0], q[1], rotation, label, what);
      assert.equal(label.height, 500, what);
    }
  });

  test('the leader\'s middle and its foot on the road centre, also past a join', () => {
    const store = storeOf([
      { kind: LINE, numbers: [1500, 0, 1500, 3000], layer: 'leader' }, // 0
      { kind: LINE, numbers: [0, 0, 1000, 0], layer: 'road' }, // 1: picked
      { kind: LINE, numbers: [1000, 0, 2000, 0], layer: 'road' }, // 2: joined, carries the foot
      { kind: LINE, numbers: [1400, 100, 1600, 100], layer: 'road' }, // 3: nearer, not joined
      { kind: LINE, numbers: [1000, 0, 1000, 50], layer: 'other' }, // 4: joined, another layer
      { kind: ARC, numbers: [2000, 1000, 1000, -Math.PI / 2, 0], layer: 'road' }, // 5: joined to 2
      { kind: POLYLINE, numbers: [0, 0, 0, 10, 0, 0, 10, 10, 0], layer: 'leader' }, // 6
      { kind: LINE, numbers: [2000, 0, 2500, 500], layer: 'road' }, // 7: joined to 2 with a kink
      // 8: a bulged polyline leaving the arc's end (3000, 1000) along its
      // tangent (0, 1), turning the other way: its chord is the tangent
      // turned by half its sweep (bulge -0.2: a sweep of 4 atan(-0.2)).
      { kind: POLYLINE, numbers: [3000, 1000, -0.2, 3000 + 1000 * Math.sin(2 * Math.atan(0.2)), 1000 + 1000 * Math.cos(2 * Math.atan(0.2)), 0], layer: 'road' },
      // 9: the same leaving it at a slant
      { kind: POLYLINE, numbers: [3000, 1000, 0.2, 3300, 1800, 0], layer: 'road' },
    ]);
    const visit = (x, y, f) => everything(store)(x, y, x, y, f);
    assert.deepEqual(leaderMiddle(store, 0, 1500, 2000), [1500, 1500]);
    assert.deepEqual(leaderMiddle(store, 6, 9, 6), [10, 5]);
    assert.deepEqual(roadFoot(store, 1, 1500, 1500, visit), [1500, 0]);
    // From the arc's side: the foot on the arc, found from the first line.
    const foot = roadFoot(store, 1, 3500, 1000, visit);
    assert.ok(Math.abs(foot[0] - 3000) < 1e-9 && Math.abs(foot[1] - 1000) < 1e-9, String(foot));
    // Beside the kinked line (35 off) but the walk does not turn into it:
    // the foot on the arc, 237 off.
    const [ax, ay] = roadFoot(store, 1, 2400, 350, visit);
    assert.ok(Math.abs(1000 - Math.hypot(2400 - 2000, 350 - 1000) - Math.hypot(2400 - ax, 350 - ay)) < 1e-6
      && ay < 1000, `${ax},${ay}`);
    // Past the arc, through the tangent polyline and not the slanted one,
    // although that lies nearer (184 against 351).
    const far = roadFoot(store, 1, 3400, 1300, visit);
    assert.ok(far && far[0] > 3000 && far[1] > 1000, String(far));
    const bulged = store.numbers.subarray(store.start[8], store.start[9]);
    assert.ok(Math.abs(distanceTo(store, 8, ...far)) < 1e-6, `on 8, ${bulged}`);
  });
});

describe('the progress of Label all', () => {
  // Transcript pieces as the host flushes them (a prompt without its line
  // feed, each printed line starting with one), and after each piece the
  // count: done / total, and whether the run is still going.
  const cases = [
    {
      what: 'a whole run',
      pieces: [
        'Command: TAVALL\n', '道路中心を選んで下さい', '49500,0\n', '引き出し線 3 本を処理します',
        '\nNo.2+7.500 を記入しました (47500.000, 5400.000)', '\n引き出し線 1F: 記入済みです',
        '\nNo.13+2.000 を記入しました (1.000, -2.000)', '\n記入 2 件、記入済み 1 件、対象外 0 件 (引き出し線 3 本)',
        '\nCommand: ',
      ],
      after: ['0/0', '0/0', '0/0', '0/3 …', '1/3 …', '2/3 …', '3/3 …', '3/3', '3/3'],
    },
    {
      what: 'lines that come in parts are counted once, as soon as they say enough',
      pieces: ['引き出し線 12 本を', '処理します\nNo.1+0', '.000 を記入しました (0', ', 0)\n引き出し線 A', 'B: 手前に', '測点の円がありません\n'],
      after: ['0/0', '0/12 …', '1/12 …', '1/12 …', '2/12 …', '2/12 …'],
    },
    {
      what: 'no count before the command says how many, none after its summary',
      pieces: ['\n引き出し線 1F: 記入済みです', '\nNo.1+0.000 を記入しました (0, 0)', '\n引き出し線 1 本を処理します',
        '\n記入 0 件、記入済み 0 件、対象外 0 件 (引き出し線 1 本)', '\n引き出し線 2A: 記入済みです'],
      after: ['0/0', '0/0', '0/1 …', '0/1', '0/1'],
    },
  ];
  for (const { what, pieces, after } of cases) {
    test(what, () => {
      const progress = new LabelAllProgress();
      const seen = pieces.map((piece) => {
        progress.take(piece);
        return `${progress.done}/${progress.total}${progress.running ? ' …' : ''}`;
      });
      assert.deepEqual(seen, after);
    });
  }
});

describe('the Check, from TAVCHECK\'s lines', () => {
  const entries = (pieces) => {
    const check = new CheckResult();
    for (const piece of pieces) check.take(piece);
    return { done: check.done, entries: check.entries.map((e) => `${e.status} ${e.handle} ${e.text} > ${e.newText}`) };
  };
  test('each status, the new text of a stale one (none when TAVALL writes none), lines in parts', () => {
    assert.deepEqual(entries([
      'ok 1F No.0+1.300\n', '\n測点の文字 5 個を照合します', '\nok 2a No.0+1.300', '\nstale 3C No.1+6.0', '00 -> No.1+4.500 (道路に沿って -1.500 m)',
      '\nstale 3D No.1+7.000 -> (記入なし: 手前に測点の円がありません)', '\norphan 51 No.0+6.500 (引き出し線がありません)',
      '\nduplicate 52 No.0+1.300 (引き出し線 30 には文字 2A もあります)',
      '\n正しい 1 件、古い 2 件、引き出し線なし 1 件、ほかの道路 0 件、重複 1 件 (文字 5 個)', '\nCommand: ',
    ]), {
      done: true,
      entries: ['ok 2A No.0+1.300 > ', 'stale 3C No.1+6.000 > No.1+4.500', 'stale 3D No.1+7.000 > ',
        'orphan 51 No.0+6.500 > ', 'duplicate 52 No.0+1.300 > '],
    });
  });
  test('a check cut short has no result', () => {
    const check = new CheckResult();
    check.take('\n測点の文字 5 個を照合します\nok 2A No.0+1.300\n');
    check.stop();
    assert.deepEqual([check.done, check.entries], [false, []]);
  });
});

describe('the table of texts', () => {
  test('every text has an English and a Japanese form of the same kind', () => {
    for (const [key, forms] of Object.entries(TEXTS)) {
      assert.deepEqual(Object.keys(forms).sort(), ['en', 'ja'], key);
      assert.equal(typeof forms.ja, typeof forms.en, key);
      if (typeof forms.en === 'function') assert.equal(forms.ja.length, forms.en.length, key);
      else assert.ok(forms.ja.length > 0, key);
    }
  });
});

describe('object snaps', () => {
  // A line, a circle, an arc (a quarter from 0 to 90 degrees) and a
  // polyline with a straight segment and a half-circle bulge.
  const store = storeOf([
    { kind: LINE, numbers: [0, 0, 100, 0] },
    { kind: CIRCLE, numbers: [300, 0, 50] },
    { kind: ARC, numbers: [500, 0, 50, 0, Math.PI / 2] },
    { kind: POLYLINE, numbers: [700, 0, 0, 800, 0, 1, 900, 0, 0] },
  ]);
  const all = [0, 1, 2, 3];
  const every = new Set(SNAP_KINDS);
  const cases = [
    { name: 'a line\'s end', at: [2, 3], kind: 'end', point: [0, 0] },
    { name: 'a line\'s middle', at: [51, -2], kind: 'mid', point: [50, 0] },
    { name: 'a line, nearest', at: [30, 4], kind: 'nearest', point: [30, 0] },
    { name: 'a circle\'s centre', at: [303, 2], kind: 'centre', point: [300, 0] },
    { name: 'a circle, nearest', at: [300, 54], kind: 'nearest', point: [300, 50] },
    { name: 'an arc\'s end', at: [548, 2], kind: 'end', point: [550, 0] },
    { name: 'an arc\'s middle', at: [536, 34], kind: 'mid', point: [500 + 50 * Math.SQRT1_2, 50 * Math.SQRT1_2] },
    { name: 'a vertex', at: [801, 3], kind: 'end', point: [800, 0] },
    { name: 'a bulge\'s middle', at: [850, -48], kind: 'mid', point: [850, -50] },
    { name: 'a bulge\'s centre', at: [849, 2], kind: 'centre', point: [850, 0] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const found = snapAt(store, all, ...c.at, 6, every);
      assert.equal(found?.kind, c.kind, JSON.stringify(found));
      assert.ok(Math.abs(found.x - c.point[0]) < 1e-9 && Math.abs(found.y - c.point[1]) < 1e-9, JSON.stringify(found));
    });
  }
  test('the perpendicular from the last point, and only the kinds switched on', () => {
    const found = snapAt(store, [0], 42, 3, 6, new Set(['perpendicular']), [40, 30]);
    assert.deepEqual([found.kind, found.x, found.y], ['perpendicular', 40, 0]);
    assert.equal(snapAt(store, [0], 2, 3, 6, new Set(['mid'])), null);
    assert.equal(snapAt(store, all, 200, 200, 6, every), null);
  });
});

describe('the host\'s lines on a Japanese page', () => {
  const cases = [
    ['Command: TAV', 'コマンド: TAV'],
    ['Label No.2+7.500 at 47500.000,3000.000', '測点 No.2+7.500 を 47500.000,3000.000 に記入しました'],
    ['Undone: label "No.2+7.500".', '取り消しました: No.2+7.500'],
    ['saved r.dxf (1 label added; previous drawing kept as r.bak)', 'r.dxf を保存しました（測点 1 個を追加、元の図面は r.bak）'],
    ['no labels added; r.dxf is unchanged', '記入した測点はありません。r.dxf は変更していません'],
    ['cannot save as a.dxf: exists already; nothing was replaced', 'a.dxf に保存できません: そのファイルはすでにあります。何も置き換えていません'],
    ['道路中心を選んで下さい*Cancel*', '道路中心を選んで下さい*キャンセル*'],
    ['  SAVE       save the drawing now', '  SAVE       図面をいま保存する'],
    ['the command is working; undo waits for its prompt', 'コマンドの処理中です。プロンプトを待ってください'],
    ['stale 3C No.1+6.000 -> No.1+4.500 (道路に沿って -1.500 m)', '古い 3C No.1+6.000 -> No.1+4.500 (道路に沿って -1.500 m)'],
    ['other road 4A No.2+0.000 (引き出し線 21 はほかの道路のものです)', 'ほかの道路 4A No.2+0.000 (引き出し線 21 はほかの道路のものです)'],
    ['道路中心を選んで下さい: handle:2F', '道路中心を選んで下さい: ハンドル 2F'],
  ];
  for (const [line, japanese] of cases) {
    test(line, () => {
      assert.equal(localiseLine(line, 'ja'), japanese);
      assert.equal(localiseLine(line, 'en'), line);
    });
  }
});

// A module that is not preloaded is fetched only when the one importing it
// has been read, one round trip more before the page draws; a preload of a
// file that is not there is an error in the browser.
test('index.html preloads every module app.js reaches, and only those', () => {
  const web = new URL('../../web/', import.meta.url);
  const read = (name) => readFileSync(new URL(name, web), 'utf8');
  const reached = new Set();
  const visit = (name) => {
    if (reached.has(name)) return;
    reached.add(name);
    for (const found of read(name).matchAll(/^import [^;]*? from '\.\/([\w.]+)';$/gm)) visit(found[1]);
  };
  visit('app.js');
  reached.delete('app.js');
  const preloaded = [...read('index.html').matchAll(/<link rel="modulepreload" href="([\w.]+)">/g)].map((m) => m[1]);
  assert.deepEqual([...preloaded].sort(), [...reached].sort());
  assert.equal(new Set(preloaded).size, preloaded.length);
});
