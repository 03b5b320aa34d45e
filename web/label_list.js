// The list of the labels on the layer 測点: each label's text, its station
// number and "+" distance, where it stands, and whether this run wrote it;
// sorted by a click on a column's head (again: the other way), a click on
// a row zooms to that label; a label this run wrote can be deleted from
// here (an undo step: U brings it back).

import { t } from './texts.js';

export const LABEL_LAYER = '測点';
const LABEL_TEXT = /^No\.(\d+)\+([0-9.]+)$/;

// The labels of the store: [{index, handle, text, station, plus, x, y, added}].
export function labelsOf(store) {
  const labels = [];
  for (let i = 0; i < store.count; i++) {
    if (store.isErased(i)) continue;
    const entity = store.describe(i);
    if (entity.kind !== 'text' || entity.layer !== LABEL_LAYER) continue;
    const found = LABEL_TEXT.exec(entity.text);
    const s = store.start[i];
    labels.push({
      index: i,
      handle: entity.handle,
      text: entity.text,
      station: found ? Number(found[1]) : null,
      plus: found ? Number(found[2]) : null,
      plusText: found ? found[2] : '', // as the label writes it
      x: store.numbers[s],
      y: store.numbers[s + 1],
      added: entity.added,
    });
  }
  return labels;
}

// Along the road: by station number, then "+" distance; texts that are no
// station label last, by their text.
function byChainage(a, b) {
  if (a.station === null || b.station === null) {
    return (a.station === null) - (b.station === null) || a.text.localeCompare(b.text);
  }
  return a.station - b.station || a.plus - b.plus;
}

const ORDERS = {
  text: (a, b) => a.text.localeCompare(b.text, undefined, { numeric: true }),
  station: byChainage,
  plus: (a, b) => (a.plus ?? Infinity) - (b.plus ?? Infinity) || byChainage(a, b),
  x: (a, b) => a.x - b.x,
  y: (a, b) => a.y - b.y,
};

export function sortLabels(labels, key, descending = false) {
  const sorted = [...labels].sort(ORDERS[key] ?? byChainage);
  return descending ? sorted.reverse() : sorted;
}

export class LabelList {
  // zoomTo(index): shows that label; remove(handle, text): deletes it.
  constructor(container, view, zoomTo, remove) {
    this.container = container;
    this.view = view;
    this.zoomTo = zoomTo;
    this.remove = remove;
    this.order = { key: 'station', descending: false };
    for (const type of ['pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
      container.addEventListener(type, (event) => event.stopPropagation());
    }
  }

  get shown() {
    return !this.container.hidden;
  }

  toggle() {
    this.container.hidden = !this.container.hidden;
    this.render();
  }

  // Once a frame at most: a Label all run adds label after label.
  renderSoon() {
    if (!this.shown || this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  render() {
    if (!this.shown) return;
    const labels = sortLabels(labelsOf(this.view.store), this.order.key, this.order.descending);
    const table = document.createElement('table');
    table.className = 'labels';
    const head = table.createTHead().insertRow();
    for (const key of ['text', 'station', 'plus', 'x', 'y']) {
      const cell = document.createElement('th');
      cell.dataset.key = key;
      cell.textContent = t(`labelList_${key}`) + (this.order.key === key ? (this.order.descending ? ' ▼' : ' ▲') : '');
      cell.addEventListener('click', () => {
        this.order = { key, descending: this.order.key === key ? !this.order.descending : false };
        this.render();
      });
      head.append(cell);
    }
    head.insertCell();
    head.insertCell();
    const body = table.createTBody();
    for (const label of labels) {
      const row = body.insertRow();
      row.dataset.handle = label.handle;
      if (label.added) row.classList.add('added');
      row.insertCell().textContent = label.text;
      row.insertCell().textContent = label.station ?? '';
      row.insertCell().textContent = label.plusText;
      row.insertCell().textContent = label.x.toFixed(3);
      row.insertCell().textContent = label.y.toFixed(3);
      row.insertCell().textContent = label.added ? t('labelListNew') : '';
      const action = row.insertCell();
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'delete';
      button.textContent = t('labelListDelete');
      // A label that came with the drawing goes too (a save cuts it out of
      // the file); the host refuses, with its reason, one that something
      // else in the file points at.
      button.title = t(label.added ? 'labelListDeleteTitle' : 'labelListLoadedTitle');
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        this.remove(label.handle, label.text);
      });
      action.append(button);
      row.addEventListener('click', () => this.zoomTo(label.index));
    }
    const caption = table.createCaption();
    caption.textContent = t('labelListCaption', labels.length, labels.filter((l) => l.added).length);
    this.container.replaceChildren(table);
  }
}
