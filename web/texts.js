// The page's own words: its buttons, hints, placeholders and the lines it
// writes itself, in Japanese when the browser prefers Japanese and in
// English otherwise. The command's prompts and messages, the dialog's
// labels and the drawing's texts come from the host and are shown as they
// are.

const TEXTS = {
  fit: { en: 'Fit', ja: '全体表示' },
  fitTitle: { en: 'Show the whole drawing', ja: '図面全体を表示します' },
  save: { en: 'Save', ja: '保存' },
  saveTitle: { en: 'Save the drawing with its new labels', ja: '記入した測点とともに図面を保存します' },
  download: { en: 'Download', ja: 'ダウンロード' },
  picture: { en: 'Picture', ja: '画像' },
  end: { en: 'End', ja: '終了' },
  endTitle: { en: 'End the run (nothing is saved unless you saved)', ja: '実行を終了します（保存していないものは保存されません）' },
  ok: { en: 'OK', ja: 'OK' },
  commandPlaceholder: { en: 'command (TAV)', ja: 'コマンド (TAV)' },
  integerPlaceholder: { en: 'integer', ja: '整数' },
  pointPlaceholder: { en: 'click, or x,y', ja: 'クリック、または x,y' },
  entityPlaceholder: { en: 'click an entity, or x,y', ja: '要素をクリック、または x,y' },
  runEnded: { en: 'the run has ended', ja: '実行は終了しました' },
  programGone: { en: 'the run has ended: the program is not running', ja: '実行は終了しました（プログラムが動いていません）' },
  reconnecting: { en: 'connection lost: reconnecting', ja: '接続が切れました。再接続しています' },
  cannotLoad: { en: (why) => `cannot load the run: ${why}`, ja: (why) => `実行を読み込めません: ${why}` },
  working: { en: 'the command is working; wait for its prompt', ja: 'コマンドの処理中です。プロンプトを待ってください' },
  notSaved: { en: (why) => `not saved: ${why}`, ja: (why) => `保存できませんでした: ${why}` },
  unsaved: { en: (n) => `${n} unsaved`, ja: (n) => `未保存 ${n}` },
  endAnyway: {
    en: (n) => `${n} labels are not saved. End the run anyway?`,
    ja: (n) => `${n} 個の測点が保存されていません。終了しますか？`,
  },
  layerListNotice: {
    en: 'The work folder has no layer list. Click an element of the road centre to make it; the command then starts again.',
    ja: '作業フォルダにレイヤ名一覧がありません。道路中心の要素をクリックすると作成し、コマンドをやり直します。',
  },
  layerListMake: { en: 'Pick the road centre', ja: '道路中心を選ぶ' },
  layerListLater: { en: 'Not now', ja: '今はしない' },
  layerListPick: { en: 'click an element of the road centre', ja: '道路中心の要素をクリック' },
  layerListMade: { en: (layer) => `layer list made: CL,${layer}`, ja: (layer) => `レイヤ名一覧を作成しました: CL,${layer}` },
  layerListFailed: { en: (why) => `layer list not made: ${why}`, ja: (why) => `レイヤ名一覧を作成できません: ${why}` },
};

function prefersJapanese() {
  const preferred = navigator.languages?.length ? navigator.languages : [navigator.language];
  return /^ja\b/i.test(preferred[0] ?? '');
}

export const language = prefersJapanese() ? 'ja' : 'en';

// The text of a key in the page's language; a function text takes the values.
export function t(key, ...values) {
  const text = TEXTS[key]?.[language] ?? TEXTS[key]?.en ?? key;
  return typeof text === 'function' ? text(...values) : text;
}

// The fixed words of index.html.
export function localiseChrome() {
  document.documentElement.lang = language;
  const set = (id, text, title) => {
    const node = document.getElementById(id);
    if (!node) return;
    node.textContent = t(text);
    if (title) node.title = t(title);
  };
  set('fit', 'fit', 'fitTitle');
  set('save', 'save', 'saveTitle');
  set('download', 'download');
  set('picture', 'picture');
  set('end', 'end', 'endTitle');
  set('message-ok', 'ok');
}
