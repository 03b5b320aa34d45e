// The page's own words, in one table: its buttons and their tooltips, the
// placeholders, the status bar and the lines it writes itself, in Japanese
// when the browser prefers Japanese and in English otherwise. The command's
// prompts and messages, the transcript, message boxes, the dialog's labels
// and tiles and the drawing's texts come from the host and are shown as
// they come.

export const TEXTS = {
  // Toolbar: labels, then the tooltips.
  fit: { en: 'Fit', ja: '全体表示' },
  fitTitle: { en: 'Show the whole drawing', ja: '図面全体を表示します' },
  zoomWindow: { en: 'Window', ja: '窓' },
  zoomWindowTitle: {
    en: 'Zoom window: drag a box over the drawing (or drag with Shift at any time)',
    ja: '窓ズーム: 図面上で枠をドラッグします（Shift を押しながらのドラッグでもできます）',
  },
  zoomPrevious: { en: 'Previous', ja: '前画面' },
  zoomPreviousTitle: { en: 'Back to the view before', ja: 'ひとつ前の表示に戻ります' },
  zoomEntity: { en: 'Zoom to', ja: '要素ズーム' },
  zoomEntityTitle: { en: 'Zoom to the entity you click next', ja: '次にクリックした要素を拡大表示します' },
  measure: { en: 'Measure', ja: '距離' },
  measureTitle: {
    en: 'The distance between two points you click (object snaps apply)',
    ja: 'クリックした 2 点間の距離を測ります（オブジェクトスナップが効きます）',
  },
  measureFirst: { en: 'Measure: click the first point (Esc: cancel)', ja: '距離: 1 点目をクリックしてください（Esc: 取り消し）' },
  measureSecond: { en: 'Measure: click the second point', ja: '距離: 2 点目をクリックしてください' },
  measured: {
    en: (d, dx, dy) => `distance ${d.toFixed(3)} (${(d / 1000).toFixed(3)} m in a drawing in mm); ΔX ${dx.toFixed(3)}, ΔY ${dy.toFixed(3)}`,
    ja: (d, dx, dy) => `距離 ${d.toFixed(3)}（mm の図面で ${(d / 1000).toFixed(3)} m）、ΔX ${dx.toFixed(3)}、ΔY ${dy.toFixed(3)}`,
  },
  measureRoad: { en: 'Along road', ja: '道路沿い' },
  measureRoadTitle: {
    en: 'The distance along the road centre between two points you pick on it, measured as a label\'s (the command TAVDIST)',
    ja: '道路中心上で選んだ 2 点間の道路中心に沿った距離を、測点と同じ測り方で測ります（コマンド TAVDIST）',
  },
  measureRoadFinishFirst: {
    en: 'finish the command first (Esc), then Along road',
    ja: 'コマンドを終えてから（Esc）道路沿いを押してください',
  },
  snap: { en: 'Snap', ja: 'スナップ' },
  snapTitle: { en: 'Object snaps on or off (F3)', ja: 'オブジェクトスナップの入り切り (F3)' },
  snapKinds: { en: '▾', ja: '▾' },
  snapKindsTitle: { en: 'Which object snaps', ja: '使うオブジェクトスナップ' },
  snapOn: { en: 'object snaps on (F3)', ja: 'オブジェクトスナップ オン (F3)' },
  snapOff: { en: 'object snaps off (F3)', ja: 'オブジェクトスナップ オフ (F3)' },
  snap_end: { en: 'endpoint', ja: '端点' },
  snap_mid: { en: 'midpoint', ja: '中点' },
  snap_centre: { en: 'centre', ja: '中心' },
  snap_perpendicular: { en: 'perpendicular', ja: '垂線' },
  snap_nearest: { en: 'nearest', ja: '近接点' },
  labels: { en: 'Labels', ja: '測点一覧' },
  labelsTitle: {
    en: 'The labels on the layer 測点: click a row to zoom to it, a column head to sort',
    ja: 'レイヤ 測点 の測点の一覧: 行をクリックでその測点を拡大、列名のクリックで並べ替え',
  },
  labelList_text: { en: 'Label', ja: '文字' },
  labelList_station: { en: 'Station', ja: '測点' },
  labelList_plus: { en: '+ m', ja: '追加距離' },
  labelList_x: { en: 'X', ja: 'X' },
  labelList_y: { en: 'Y', ja: 'Y' },
  labelListNew: { en: 'new', ja: '新規' },
  labelListDelete: { en: 'Delete', ja: '削除' },
  labelListDeleteTitle: {
    en: 'Delete this label (Undo, or U, brings it back)',
    ja: 'この測点を削除します（元に戻す、または U で戻せます）',
  },
  labelListLoadedTitle: {
    en: 'Delete this label that came with the drawing (Undo, or U, brings it back; a save takes it out of the file)',
    ja: '図面にもとからあるこの測点を削除します（元に戻す、または U で戻せます。保存するとファイルから取り除かれます）',
  },
  labelListCaption: {
    en: (n, added) => `${n} labels, ${added} written in this run`,
    ja: (n, added) => `測点 ${n} 個（この実行で記入 ${added} 個）`,
  },
  layers: { en: 'Layers', ja: 'レイヤ' },
  layersTitle: {
    en: 'The layers: colour, entities, on or off, locked (on this page only)',
    ja: 'レイヤの一覧: 色、要素数、表示、ロック（このページの表示だけを変えます）',
  },
  layerColour: { en: 'Colour', ja: '色' },
  layerName: { en: 'Layer', ja: 'レイヤ' },
  layerCount: { en: 'Entities', ja: '要素数' },
  layerOn: { en: 'On', ja: '表示' },
  layerLock: { en: 'Locked', ja: 'ロック' },
  check: { en: 'Check', ja: '照合' },
  checkTitle: {
    en: 'Are the labels of a road still right? Pick the road and its first station circle (the command TAVCHECK)',
    ja: '道路の測点の記入が今も正しいか照合します。道路と最初の測点円を選びます（コマンド TAVCHECK）',
  },
  checkFinishFirst: {
    en: 'finish the command first (Esc), then Check or Refresh',
    ja: 'コマンドを終えてから（Esc）照合か書き直しを押してください',
  },
  check_text: { en: 'Label', ja: '文字' },
  check_status: { en: 'Status', ja: '状態' },
  check_new: { en: 'Right text', ja: '正しい記入' },
  checkStatus_ok: { en: 'ok', ja: '正しい' },
  checkStatus_stale: { en: 'stale', ja: '古い' },
  checkStatus_orphan: { en: 'no leader', ja: '引き出し線なし' },
  checkStatus_other_road: { en: 'other road', ja: 'ほかの道路' },
  checkStatus_duplicate: { en: 'duplicate', ja: '重複' },
  checkCaption: {
    en: (n, stale, orphans) => `${n} labels checked: ${stale} stale, ${orphans} without a leader or duplicate`,
    ja: (n, stale, orphans) => `照合した文字 ${n} 個: 古い ${stale} 件、引き出し線なし・重複 ${orphans} 件`,
  },
  checkRefresh: { en: 'Refresh', ja: '書き直し' },
  checkRefreshTitle: {
    en: 'Rewrite the stale labels as Label all writes them today (TAVALL; one undo step)',
    ja: '古い記入を一括記入が今書く内容に書き直します（TAVALL、元に戻すは 1 回）',
  },
  checkClose: { en: 'Close', ja: '閉じる' },
  labelAll: { en: 'Label all', ja: '一括記入' },
  labelAllTitle: {
    en: 'Label every leader of one road (the command TAVALL)',
    ja: '1 本の道路の引出線すべてに測点を記入します（コマンド TAVALL）',
  },
  undo: { en: 'Undo', ja: '元に戻す' },
  undoTitle: { en: 'Take back the last label (Ctrl+Z)', ja: '最後に記入した測点を取り消します (Ctrl+Z)' },
  redo: { en: 'Redo', ja: 'やり直し' },
  redoTitle: { en: 'Put back the label taken back last (Ctrl+Y)', ja: '最後に取り消した測点を元に戻します (Ctrl+Y)' },
  save: { en: 'Save', ja: '保存' },
  saveTitle: { en: 'Save the drawing with its new labels', ja: '記入した測点とともに図面を保存します' },
  saveAs: { en: 'Save as…', ja: '名前を付けて保存…' },
  saveAsTitle: {
    en: 'Save the drawing with its labels to a new file beside it',
    ja: '記入した測点とともに、図面の隣に新しい名前で保存します',
  },
  saveAsPrompt: {
    en: 'Save as (a new file name ending in .dxf, beside the drawing):',
    ja: '新しいファイル名（.dxf で終わる名前。図面と同じフォルダに保存します）:',
  },
  download: { en: 'Download', ja: 'ダウンロード' },
  picture: { en: 'Picture', ja: '画像' },
  pictureTitle: { en: 'The view as an SVG picture', ja: '表示中の範囲を SVG の画像で開きます' },
  exportPng: { en: 'PNG', ja: 'PNG' },
  exportPngTitle: { en: 'Save the view as a PNG picture', ja: '表示中の範囲を PNG 画像で保存します' },
  exportPdf: { en: 'PDF', ja: 'PDF' },
  exportPdfTitle: { en: 'Save the view as a PDF page', ja: '表示中の範囲を PDF で保存します' },
  end: { en: 'End', ja: '終了' },
  endTitle: { en: 'End the run (nothing is saved unless you saved)', ja: '実行を終了します（保存していないものは保存されません）' },
  ok: { en: 'OK', ja: 'OK' },
  // Command line placeholders.
  commandPlaceholder: { en: 'command (TAV)', ja: 'コマンド (TAV)' },
  integerPlaceholder: { en: 'integer', ja: '整数' },
  pointPlaceholder: { en: 'click, or x,y', ja: 'クリック、または x,y' },
  entityPlaceholder: { en: 'click an entity, or x,y', ja: '要素をクリック、または x,y' },
  // Status lines.
  runEnded: { en: 'the run has ended', ja: '実行は終了しました' },
  programGone: { en: 'the run has ended: the program is not running', ja: '実行は終了しました（プログラムが動いていません）' },
  reconnecting: { en: 'connection lost: reconnecting', ja: '接続が切れました。再接続しています' },
  cannotLoad: { en: (why) => `cannot load the run: ${why}`, ja: (why) => `実行を読み込めません: ${why}` },
  working: { en: 'the command is working; wait for its prompt', ja: 'コマンドの処理中です。プロンプトを待ってください' },
  nothingThere: {
    en: 'nothing is there: point at an entity (it is highlighted) and click; Esc or Enter to answer otherwise',
    ja: 'そこには何もありません。要素を指して（強調表示されます）クリックしてください。ほかの応答は Esc か Enter です',
  },
  notSaved: { en: (why) => `not saved: ${why}`, ja: (why) => `保存できませんでした: ${why}` },
  unsaved: { en: (n) => `${n} unsaved`, ja: (n) => `未保存 ${n}` },
  endAnyway: {
    en: (n) => `${n} labels are not saved. End the run anyway?`,
    ja: (n) => `${n} 個の測点が保存されていません。終了しますか？`,
  },
  labelAllProgress: {
    en: (done, total) => `Label all: ${done} / ${total} leaders`,
    ja: (done, total) => `一括記入: 引出線 ${done} / ${total} 本`,
  },
  finishFirst: { en: 'finish the command first (Esc), then Label all', ja: 'コマンドを終えてから（Esc）一括記入を押してください' },
  undoneLabels: {
    en: (n, text) => (text ? `Undone: ${text}` : `Undone: ${n} labels`),
    ja: (n, text) => (text ? `取り消しました: ${text}` : `取り消しました: 測点 ${n} 個`),
  },
  redoneLabels: {
    en: (n, text) => (text ? `Redone: ${text}` : `Redone: ${n} labels`),
    ja: (n, text) => (text ? `やり直しました: ${text}` : `やり直しました: 測点 ${n} 個`),
  },
  zoomWindowHint: { en: 'drag a box over the drawing (Esc: cancel)', ja: '図面上で枠をドラッグしてください（Esc: 取り消し）' },
  zoomEntityHint: { en: 'click the entity to zoom to (Esc: cancel)', ja: '拡大する要素をクリックしてください（Esc: 取り消し）' },
  nothingToUndo: { en: 'nothing to undo', ja: '元に戻すものはありません' },
  nothingToRedo: { en: 'nothing to redo', ja: 'やり直すものはありません' },
  // The status bar: the cursor's drawing coordinates, the entity under it,
  // and which of several under the pick box it is (Tab steps on).
  cursorAt: { en: (x, y) => `${x}, ${y}`, ja: (x, y) => `${x}, ${y}` },
  entityUnder: {
    en: (kind, layer) => `${kindText(kind, 'en')} on layer ${layer}`,
    ja: (kind, layer) => `レイヤ ${layer} の${kindText(kind, 'ja')}`,
  },
  candidateOf: {
    en: (at, count) => `${at} of ${count} (Tab: next)`,
    ja: (at, count) => `${count} 個中 ${at} 番目（Tab: 次へ）`,
  },
  // The layer-list notice.
  layerListNotice: {
    en: 'The work folder has no layer list. Click an element of the road centre to make it; the command then starts again.',
    ja: '作業フォルダにレイヤ名一覧がありません。道路中心の要素をクリックすると作成し、コマンドをやり直します。',
  },
  layerListMake: { en: 'Pick the road centre', ja: '道路中心を選ぶ' },
  layerListLater: { en: 'Not now', ja: '今はしない' },
  layerListPick: { en: 'click an element of the road centre', ja: '道路中心の要素をクリック' },
  layerListMade: { en: (layer) => `layer list made: CL,${layer}`, ja: (layer) => `レイヤ名一覧を作成しました: CL,${layer}` },
  layerListFailed: { en: (why) => `layer list not made: ${why}`, ja: (why) => `レイヤ名一覧を作成できません: ${why}` },
  // The document's title.
  title: { en: (drawing) => `${drawing} - tav`, ja: (drawing) => `${drawing} - tav` },
};

// Kinds of entity as the status bar names them.
const KIND_TEXTS = {
  line: { en: 'line', ja: '線分' },
  arc: { en: 'arc', ja: '円弧' },
  circle: { en: 'circle', ja: '円' },
  polyline: { en: 'polyline', ja: 'ポリライン' },
  text: { en: 'text', ja: '文字' },
  point: { en: 'point', ja: '点' },
};

function prefersJapanese() {
  if (typeof navigator === 'undefined') return false;
  const preferred = navigator.languages?.length ? navigator.languages : [navigator.language];
  return /^ja\b/i.test(preferred[0] ?? '');
}

export const language = prefersJapanese() ? 'ja' : 'en';

function kindText(kind, lang = language) {
  return KIND_TEXTS[kind]?.[lang] ?? kind;
}

// The text of a key in the page's language; a function text takes the values.
export function t(key, ...values) {
  const text = TEXTS[key]?.[language] ?? TEXTS[key]?.en ?? key;
  return typeof text === 'function' ? text(...values) : text;
}

// The fixed words of index.html: an element's data-text names its text,
// data-title its tooltip.
export function localiseChrome() {
  document.documentElement.lang = language;
  for (const node of document.querySelectorAll('[data-text]')) node.textContent = t(node.dataset.text);
  for (const node of document.querySelectorAll('[data-title]')) node.title = t(node.dataset.title);
}

// The host's own lines (the transcript's and the saving messages), in
// Japanese for a Japanese page: each pattern and what it becomes. The
// command's prompts and messages are the module's and are not here; names
// of files and labels are kept as they are.
const CHECK_WORDS = { ok: '正しい', stale: '古い', orphan: '引き出し線なし', 'other road': 'ほかの道路', duplicate: '重複' };

const HOST_LINES = [
  [/^Command: ?(.*)$/, (m) => `コマンド: ${m[1]}`],
  // TAVCHECK's line per text: its status word, the handle, the text.
  [/^(ok|stale|orphan|other road|duplicate) ([0-9A-Fa-f]+ .*)$/, (m) => `${CHECK_WORDS[m[1]]} ${m[2]}`],
  [/^Label (.+) at (\S+)$/, (m) => `測点 ${m[1]} を ${m[2]} に記入しました`],
  [/^Undone: label "(.*)"\.$/, (m) => `取り消しました: ${m[1]}`],
  [/^Redone: label "(.*)"\.$/, (m) => `やり直しました: ${m[1]}`],
  [/^Undone: (.*)\.$/, (m) => `取り消しました: ${m[1]}`],
  [/^Redone: (.*)\.$/, (m) => `やり直しました: ${m[1]}`],
  [/^Deleted: label "(.*)"\.$/, (m) => `削除しました: ${m[1]}`],
  [/^Nothing to undo\.$/, () => '元に戻すものはありません'],
  [/^Nothing to redo\.$/, () => 'やり直すものはありません'],
  [/^Everything added in this run has been undone\.$/, () => 'この実行で記入したものはすべて取り消しました'],
  [/^Enter the number of labels to undo <1>: ?(.*)$/, (m) => `取り消す測点の数 <1>: ${m[1]}`],
  [/^Unknown command "(.*)"\.$/, (m) => `コマンド "${m[1]}" はありません`],
  [/^nothing selected at (.*)$/, (m) => `${m[1]} には何もありません`],
  [/^saved (.+) \((\d+) labels? added, (\d+) deleted; previous drawing kept as (.+)\)$/,
    (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加、${m[3]} 個を削除、元の図面は ${m[4]}）`],
  [/^saved (.+) \((\d+) labels? added, (\d+) deleted; the drawing as it was opened is kept as (.+)\)$/,
    (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加、${m[3]} 個を削除、開いたときの図面は ${m[4]}）`],
  [/^saved (.+) \((\d+) labels? added, (\d+) deleted\)$/,
    (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加、${m[3]} 個を削除）`],
  [/^saved (.+) \((\d+) labels? added; previous drawing kept as (.+)\)$/,
    (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加、元の図面は ${m[3]}）`],
  [/^saved (.+) \((\d+) labels? added; the drawing as it was opened is kept as (.+)\)$/,
    (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加、開いたときの図面は ${m[3]}）`],
  [/^saved (.+) \((\d+) labels? added\)$/, (m) => `${m[1]} を保存しました（測点 ${m[2]} 個を追加）`],
  [/^no labels added; (.+) is unchanged$/, (m) => `記入した測点はありません。${m[1]} は変更していません`],
  [/^no labels added; (.+) was not written$/, (m) => `記入した測点はありません。${m[1]} は書いていません`],
  [/^nothing changed since the last save; (.+) is unchanged$/,
    (m) => `前回の保存から変更はありません。${m[1]} は変更していません`],
  [/^cannot save as (.+?): (.*)$/, (m) => `${m[1]} に保存できません: ${hostReason(m[2])}`],
  [/^cannot save: (.*)$/, (m) => `保存できません: ${hostReason(m[1])}`],
  [/^the command is working; (undo|a delete) waits for its prompt$/,
    () => 'コマンドの処理中です。プロンプトを待ってください'],
  [/^The label "(.*)" came with the drawing and cannot be deleted: (.*)\.$/,
    (m) => `測点 ${m[1]} は図面にもとからあり、削除できません: ${keptReason(m[2])}`],
  [/^The (label "(.*)") came with the drawing; only labels of this run can be deleted here\.$/,
    (m) => `測点 ${m[2]} は図面にもとからあるため、ここでは削除できません（削除できるのはこの実行で記入した測点です）`],
  [/^Commands:$/, () => 'コマンド:'],
  [/^Keys:$/, () => 'キー:'],
  [/^ {2}U {10}undo the last label added in this run$/, () => '  U          この実行で最後に記入した測点を取り消す'],
  [/^ {2}UNDO \[n\] {3}undo the last n labels \(asked for when not given\)$/,
    () => '  UNDO [n]   最後の n 個の測点を取り消す（n がなければ尋ねます）'],
  [/^ {2}REDO {7}put back the last label undone$/, () => '  REDO       最後に取り消した測点を戻す'],
  [/^ {2}SAVE {7}save the drawing now$/, () => '  SAVE       図面をいま保存する'],
  [/^ {2}QUIT {7}end the run \(the drawing is saved as at the end of input\)$/,
    () => '  QUIT       実行を終える（入力の終わりと同じく図面を保存します）'],
  [/^ {2}HELP, \? {4}this list$/, () => '  HELP, ?    この一覧'],
  [/^ {2}click {8}pick the highlighted entity, or give the point$/,
    () => '  クリック     強調表示された要素を選ぶ、または点を指定する'],
  [/^ {2}Tab {10}the next entity under the pick box \(Shift\+Tab the one before\)$/,
    () => '  Tab          ピックボックスの下の次の要素（Shift+Tab で前の要素）'],
  [/^ {2}Esc {10}cancel; Enter or right-click answers Enter$/,
    () => '  Esc          取り消し。Enter、Space、右クリックは Enter'],
  [/^ {2}Ctrl\+Z {7}undo the last label \(also the Undo button\); Ctrl\+Y redo$/,
    () => '  Ctrl+Z       最後の測点を取り消す（「元に戻す」ボタンも）。Ctrl+Y でやり直し'],
  [/^"as" is a new file name ending in \.dxf, without folders$/,
    () => 'ファイル名は .dxf で終わる新しい名前にしてください（フォルダは付けられません）'],
];

// Pieces of the host's reasons why a file was not written.
const HOST_REASONS = [
  [/^exists already$/, () => 'そのファイルはすでにあります'],
  [/^nothing was replaced$/, () => '何も置き換えていません'],
  [/^(.+) is read-only and was not replaced$/, (m) => `${m[1]} は読み取り専用のため置き換えていません`],
  [/^(.+) changed on disk since it was (read|saved) \((.*)\) and was not overwritten$/,
    (m) => `${m[1]} は${m[2] === 'read' ? '読み込んだ' : '保存した'}後に変更されたため上書きしていません`],
  [/^its (\d+) labels? were saved to (.+) instead$/, (m) => `測点 ${m[1]} 個は代わりに ${m[2]} に保存しました`],
  [/^use Save as on the page, or -o OUT\.dxf, to save elsewhere$/,
    () => '別の名前で保存するには「名前を付けて保存」を使ってください'],
  [/^cannot create the file: (.*)$/, (m) => `ファイルを作れません (${m[1]})`],
  [/^cannot replace the file: (.*)$/, (m) => `ファイルを置き換えられません (${m[1]})`],
];

// Why a label that came with the drawing stays (host/dxf/cut_entities.h).
const KEPT_REASONS = [
  [/^it has reactors or an extension dictionary \(group 102\)$/, () => 'リアクタか拡張辞書があります（グループ 102）'],
  [/^its extended data holds handles \(group 1005\)$/, () => '拡張データにハンドルがあります（グループ 1005）'],
  [/^it owns other objects \(group 360\)$/, () => 'ほかのオブジェクトを所有しています（グループ 360）'],
  [/^line (\d+) of the file refers to it by its handle (\w+)$/,
    (m) => `ファイルの ${m[1]} 行目がハンドル ${m[2]} でこれを参照しています`],
  [/^it is in a block, not in model space$/, () => 'モデル空間ではなくブロックの中にあります'],
  [/^its place in the file could not be found$/, () => 'ファイルの中の位置が見つかりません'],
  [/^its handle (\w+) is used twice in the file$/, (m) => `ハンドル ${m[1]} がファイルの中で二度使われています`],
  [/^the file cannot be scanned for it \((.*)\)$/, (m) => `ファイルを読み取れません（${m[1]}）`],
];

function keptReason(text) {
  for (const [pattern, make] of KEPT_REASONS) {
    const m = pattern.exec(text);
    if (m) return make(m);
  }
  return text;
}

function hostReason(text) {
  return text.split('; ').map((part) => {
    for (const [pattern, make] of HOST_REASONS) {
      const m = pattern.exec(part);
      if (m) return make(m);
    }
    return part;
  }).join('。');
}

// One line of the host in the page's language (English lines stay).
export function localiseLine(line, lang = language) {
  if (lang !== 'ja' || !line) return line;
  for (const [pattern, make] of HOST_LINES) {
    const m = pattern.exec(line);
    if (m) return make(m);
  }
  return line.replace(/\*Cancel\*/g, '*キャンセル*').replace(/handle:([0-9A-Fa-f]+)@/g, 'ハンドル $1 @')
    .replace(/handle:([0-9A-Fa-f]+)\b/g, 'ハンドル $1');
}
