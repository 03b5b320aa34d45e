// What the page's tests share about the example road (examples/road) and
// how they drive the page: the first station's points and prompts, zooming
// about a point, typing a line, the texts of a saved drawing, generated
// drawings.

import { execFileSync } from 'node:child_process';

import { clientPoint } from './harness.js';

// The first station of examples/road/road.scr: leader, road centre, station
// circle, text point, and the label they make.
export const station = {
  leader: [47500, 4500],
  road: [49500, 0],
  circle: [40000, -500],
  text: [47500, 3000],
  label: 'No.2+7.500',
};

export const prompts = {
  leader: '引き出し線を記入する線分を指定して下さい。終了する場合はEscキーを押してください。',
  road: '道路中心を選んで下さい',
  circle: '測点の円を指定してください',
  goBack: '道路中心の選択に戻るなら0、円の選択に戻るなら1、引き出し線記入線分の選択に戻るなら2を入力してください',
  text: '表示する点をクリックしてください。:',
};

// The layer list with the leader layer, in code page 932: CL,道路中心 and
// HIKIDASHI,引出線 (for Label all).
export const layerListWithLeaders = Buffer.from('434c2c93b99848928690530a48494b4944415348492c88f88f6f90fc0a', 'hex');

// Zooms in with the wheel about a drawing point, so that picks are made with
// a pick box of a few pixels at a closer zoom.
export async function zoomAbout(page, x, y, notches) {
  const point = await clientPoint(page, x, y);
  await page.mouse.move(point.x, point.y);
  for (let i = 0; i < notches; i++) {
    await page.mouse.wheel(0, -120);
    await page.waitForTimeout(30);
  }
  // On a slow machine a full redraw takes long enough that the wheel shows
  // a scaled picture until it rests: wait for the picture drawn anew.
  await page.waitForFunction(() => {
    const view = window.tavPage.view;
    return !view.zooming && !view.frame;
  });
}

export async function typeLine(page, text) {
  await page.focus('#input');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// "LAYER\tTEXT" of every text in a drawing, read by python3-ezdxf.
export function savedTexts(file) {
  const script = 'import ezdxf, sys\n'
    + 'doc = ezdxf.readfile(sys.argv[1])\n'
    + 'for t in doc.modelspace().query("TEXT"):\n'
    + '    print(t.dxf.layer + "\\t" + t.dxf.text)\n';
  return execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

// A straight road of `leaders` leaders for Label all (python3-ezdxf): the
// road centre along y = 0, a station circle every 20 m from x = 0 and a
// leader every 1.3 m standing up from the road, on the example's layers.
export function writeLongRoad(file, leaders) {
  const script = 'import ezdxf, sys\n'
    + 'n = int(sys.argv[2])\n'
    + 'doc = ezdxf.new("R2000")\n'
    + 'doc.encoding = "cp932"\n'
    + 'for name, colour in (("道路中心", 1), ("測点円", 3), ("引出線", 4)):\n'
    + '    doc.layers.add(name, color=colour)\n'
    + 'msp = doc.modelspace()\n'
    + 'length = 1300.0 * (n + 1)\n'
    + 'msp.add_line((0, 0), (length, 0), dxfattribs={"layer": "道路中心"})\n'
    + 'for k in range(int(length // 20000) + 1):\n'
    + '    msp.add_circle((20000.0 * k, 0), 500, dxfattribs={"layer": "測点円"})\n'
    + 'for k in range(n):\n'
    + '    x = 1300.0 * (k + 1)\n'
    + '    msp.add_line((x, 500), (x, 6500), dxfattribs={"layer": "引出線"})\n'
    + 'doc.saveas(sys.argv[1])\n';
  execFileSync('/usr/bin/python3', ['-c', script, file, String(leaders)]);
}
