// The layer panel: every layer of the drawing with its colour and how many
// entities it holds, switched on and off and locked from here. A layer that
// is off is neither drawn nor picked; a locked one is drawn but not picked.
// What the user sets is kept per drawing (the browser's local storage) and
// changes only the page, never the drawing.

import { colourCss } from './colours.js';
import { t } from './texts.js';

export class LayerPanel {
  // view: the DrawingView; key: the storage key of this drawing's state.
  constructor(container, view, changed) {
    this.container = container;
    this.view = view;
    this.changed = changed;
    this.key = null;
    // The panel lies over the drawing: its presses are not picks or pans.
    for (const type of ['pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
      container.addEventListener(type, (event) => event.stopPropagation());
    }
  }

  // Takes the state kept for the drawing named `drawing`.
  load(drawing) {
    this.key = `tav-layers ${drawing}`;
    let kept = {};
    try {
      kept = JSON.parse(localStorage.getItem(this.key) ?? '{}') ?? {};
    } catch {
      kept = {};
    }
    for (const [name, state] of Object.entries(kept)) this.view.setLayerState(name, state);
  }

  save() {
    if (!this.key) return;
    const all = {};
    for (const [name, state] of this.view.layerState) all[name] = state;
    try {
      localStorage.setItem(this.key, JSON.stringify(all));
    } catch {
      // storage may be off: the state lasts as long as the page
    }
  }

  get shown() {
    return !this.container.hidden;
  }

  toggle() {
    this.container.hidden = !this.container.hidden;
    if (this.shown) this.render();
  }

  // Entities on each layer (erased ones left out).
  counts() {
    const { store } = this.view;
    const counts = new Array(store.layers.length).fill(0);
    for (let i = 0; i < store.count; i++) {
      if (!store.isErased(i)) counts[store.layer[i]] += 1;
    }
    return counts;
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
    const { store } = this.view;
    const counts = this.counts();
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const key of ['layerColour', 'layerName', 'layerCount', 'layerOn', 'layerLock']) {
      const cell = document.createElement('th');
      cell.textContent = t(key);
      head.append(cell);
    }
    const body = table.createTBody();
    store.layers.forEach((layer, k) => {
      const row = body.insertRow();
      row.dataset.layer = layer.name;
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colourCss(layer.colour);
      row.insertCell().append(swatch);
      row.insertCell().textContent = layer.name;
      const count = row.insertCell();
      count.className = 'count';
      count.textContent = String(counts[k]);
      row.insertCell().append(this.box('on', !layer.off, (on) => this.set(layer.name, { off: !on })));
      row.insertCell().append(this.box('lock', layer.locked === true, (locked) => this.set(layer.name, { locked })));
    });
    this.container.replaceChildren(table);
  }

  box(name, checked, change) {
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.name = name;
    input.checked = checked;
    input.addEventListener('change', () => change(input.checked));
    return input;
  }

  set(name, state) {
    this.view.setLayerState(name, state);
    this.save();
    this.changed();
  }
}
