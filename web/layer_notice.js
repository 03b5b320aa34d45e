// The offer to make the work folder's layer list from the page: when the
// program says the list is missing (after the command's message about it),
// a notice asks for a click on an element of the road centre; the host
// makes the list naming that element's layer, and the command is run again.

import { getJson, postJson } from './api.js';
import { t } from './texts.js';

export class LayerListNotice {
  // onMade(layer) runs after the list was made.
  constructor(parent, onMade, setStatus) {
    this.onMade = onMade;
    this.setStatus = setStatus;
    this.picking = false;
    this.offered = false;
    this.node = document.createElement('div');
    this.node.id = 'layer-notice';
    this.node.className = 'notice';
    this.node.hidden = true;
    this.text = document.createElement('p');
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    this.make = document.createElement('button');
    this.make.type = 'button';
    this.make.id = 'layer-notice-pick';
    this.later = document.createElement('button');
    this.later.type = 'button';
    this.later.id = 'layer-notice-later';
    buttons.append(this.make, this.later);
    this.node.append(this.text, buttons);
    parent.append(this.node);
    this.make.addEventListener('click', () => this.startPicking());
    this.later.addEventListener('click', () => this.close());
  }

  // Asks the program whether the list is missing; shows the notice if so.
  async check() {
    if (this.offered) return;
    let state;
    try {
      state = await getJson('api/layer-list');
    } catch {
      return;
    }
    if (!state?.missing || this.offered) return;
    this.offered = true;
    this.text.textContent = t('layerListNotice');
    this.make.textContent = t('layerListMake');
    this.later.textContent = t('layerListLater');
    this.make.hidden = false;
    this.node.hidden = false;
  }

  startPicking() {
    this.picking = true;
    this.text.textContent = t('layerListPick');
    this.make.hidden = true;
  }

  close() {
    this.picking = false;
    this.node.hidden = true;
  }

  // A click on the drawing while picking: true when it was taken here.
  async click(x, y, r) {
    if (!this.picking) return false;
    try {
      const made = await postJson('api/layer-list', { x, y, r });
      this.close();
      this.setStatus(t('layerListMade', made.layer));
      this.onMade(made.layer);
    } catch (error) {
      this.setStatus(t('layerListFailed', error.message), true);
      if (error.status === 409) this.close();
    }
    return true;
  }
}
