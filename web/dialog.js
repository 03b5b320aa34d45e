// A DCL dialog as an HTML form: the host sends the dialog's tile tree
// (layout tiles, keyed tiles with their current values, buttons), and the
// form answers the way a script does: a line KEY=VALUE for every value the
// user changed, then the key of the button pressed. Enter presses the
// default button, Esc the cancel one (the host's Esc in a dialog).
//
// A value is sent as soon as it changes (a list's choice, an edit box left
// or Enter), so that the dialog's own actions run and the tiles they set
// (a preview of what will be written) are shown updated: the host sends the
// dialog again and the form takes the new values in place. A button pressed
// while a change is on its way is pressed when the dialog asks again.

const BOXED = new Set(['boxed_row', 'boxed_column', 'boxed_radio_row', 'boxed_radio_column']);
const ROWS = new Set(['row', 'boxed_row', 'radio_row', 'boxed_radio_row', 'concatenation']);
const COLUMNS = new Set(['column', 'boxed_column', 'radio_column', 'boxed_radio_column', 'paragraph', 'dialog']);
const BUTTONS = new Set(['button', 'image_button']);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export class DialogForm {
  // container: the modal's box. submit(lines) answers the dialog's prompt;
  // escape() sends Esc.
  constructor(container, submit, escape) {
    this.container = container;
    this.submitLines = submit;
    this.escape = escape;
    this.view = null;
    this.controls = new Map(); // key -> {read(), initial}
    this.buttons = [];
    this.texts = new Map(); // key -> the node of a text tile
    this.ready = false;
    this.pendingPress = null;
    this.changed = false; // a value changed while the dialog was not asking
  }

  get shown() {
    return this.view !== null;
  }

  show(view) {
    if (this.view && this.view.name === view.name && this.sameKeys(view.root)) {
      this.update(view);
      return;
    }
    this.view = view;
    this.pendingPress = null;
    this.changed = false;
    this.controls.clear();
    this.texts.clear();
    this.buttons = [];
    const form = element('form', 'dcl-dialog');
    form.noValidate = true;
    form.addEventListener('submit', (event) => event.preventDefault());
    form.addEventListener('keydown', (event) => this.onKey(event));
    form.append(element('h2', 'dcl-title', view.label || view.name));
    const body = element('div', 'dcl-column');
    for (const child of view.root.children ?? []) this.build(child, body);
    form.append(body);
    this.container.replaceChildren(form);
    this.form = form;
    this.setReady(this.ready);
    const first = form.querySelector('input, select, button.default');
    if (first) first.focus();
  }

  // Takes the host's values of an open dialog: a control the user has not
  // changed since shows the host's value; text tiles show theirs.
  update(view) {
    this.view = view;
    const visit = (tile) => {
      if (tile.key && this.controls.has(tile.key)) {
        const control = this.controls.get(tile.key);
        const value = tile.value ?? '';
        if (control.read() === control.initial) control.write(value);
        control.initial = value;
      }
      if (tile.key && this.texts.has(tile.key)) {
        const text = this.texts.get(tile.key);
        text.node.firstChild.textContent = tile.value ? tile.label ?? '' : '';
        text.value.textContent = tile.value || tile.label || '';
      }
      for (const child of tile.children ?? []) visit(child);
    };
    visit(view.root);
  }

  sameKeys(root) {
    const keys = [];
    const visit = (tile) => {
      if (tile.key && !BUTTONS.has(tile.kind)) keys.push(tile.key);
      for (const child of tile.children ?? []) visit(child);
    };
    visit(root);
    return keys.length === this.controls.size + this.texts.size
      && keys.every((k) => this.controls.has(k) || this.texts.has(k));
  }

  hide() {
    this.view = null;
    this.pendingPress = null;
    this.container.replaceChildren();
  }

  // Buttons work only while the dialog's prompt waits for them.
  setReady(ready) {
    this.ready = ready;
    const waiting = this.pendingPress !== null;
    for (const button of this.buttons) button.disabled = !ready || waiting || button.dataset.disabled === 'true';
    if (!ready || !this.view) return;
    if (this.pendingPress !== null) {
      const key = this.pendingPress;
      this.pendingPress = null;
      this.press(key);
    } else if (this.changed) {
      this.sendChanges();
    }
  }

  build(tile, parent) {
    const kind = tile.kind;
    if (ROWS.has(kind) || COLUMNS.has(kind)) {
      const box = BOXED.has(kind) ? element('fieldset', '') : element('div', '');
      box.classList.add(ROWS.has(kind) ? 'dcl-row' : 'dcl-column');
      if (BOXED.has(kind) && tile.label) box.append(element('legend', '', tile.label));
      for (const child of tile.children ?? []) this.build(child, box);
      parent.append(box);
      return;
    }
    if (BUTTONS.has(kind)) {
      const button = element('button', 'dcl-button', tile.label || tile.key);
      button.type = 'button';
      button.dataset.key = tile.key ?? '';
      if (tile.default) button.classList.add('default');
      if (tile.cancel) button.classList.add('cancel');
      if (tile.disabled) button.dataset.disabled = 'true';
      button.addEventListener('click', () => this.press(tile.key));
      this.buttons.push(button);
      parent.append(button);
      return;
    }
    if (kind === 'edit_box' || kind === 'slider') {
      const label = element('label', 'dcl-field');
      label.append(element('span', 'dcl-label', tile.label ?? ''));
      const input = element('input', 'dcl-edit');
      input.type = 'text';
      input.value = tile.value ?? '';
      input.name = tile.key ?? '';
      if (tile.limit) input.maxLength = tile.limit;
      input.disabled = !!tile.disabled;
      label.append(input);
      parent.append(label);
      input.addEventListener('change', () => this.sendChanges());
      this.keep(tile, () => input.value, (v) => {
        input.value = v;
      });
      return;
    }
    if (kind === 'popup_list' || kind === 'list_box') {
      const label = element('label', 'dcl-field');
      label.append(element('span', 'dcl-label', tile.label ?? ''));
      const select = element('select', 'dcl-list');
      select.name = tile.key ?? '';
      if (kind === 'list_box') select.size = Math.min(Math.max((tile.items ?? []).length, 2), 8);
      select.multiple = !!tile.multiple;
      const chosen = new Set((tile.value ?? '').split(/\s+/).filter((v) => v !== ''));
      (tile.items ?? []).forEach((item, index) => {
        const option = element('option', '', item);
        option.value = String(index);
        option.selected = chosen.has(String(index));
        select.append(option);
      });
      select.disabled = !!tile.disabled;
      label.append(select);
      parent.append(label);
      select.addEventListener('change', () => this.sendChanges());
      this.keep(tile, () => Array.from(select.selectedOptions, (o) => o.value).join(' '), (v) => {
        const chosenNow = new Set(v.split(/\s+/));
        for (const option of select.options) option.selected = chosenNow.has(option.value);
      });
      return;
    }
    if (kind === 'toggle' || kind === 'radio_button') {
      const label = element('label', 'dcl-check');
      const input = element('input', '');
      input.type = kind === 'toggle' ? 'checkbox' : 'radio';
      input.name = kind === 'toggle' ? (tile.key ?? '') : 'radio-group';
      input.checked = tile.value === '1';
      input.disabled = !!tile.disabled;
      label.append(input, element('span', '', tile.label ?? ''));
      parent.append(label);
      input.addEventListener('change', () => this.sendChanges());
      this.keep(tile, () => (input.checked ? '1' : '0'), (v) => {
        input.checked = v === '1';
      });
      return;
    }
    if (kind === 'text' || kind === 'errtile' || kind === 'text_part') {
      const shown = tile.value || tile.label;
      if (tile.key && kind === 'text') {
        // Set by the dialog's actions (a preview of what will be written):
        // its label as a caption, its value beside it, kept to be updated.
        const node = element('div', 'dcl-text dcl-set');
        node.dataset.key = tile.key;
        const value = element('span', 'dcl-value', tile.value ?? '');
        node.append(element('span', 'dcl-label', tile.value ? tile.label ?? '' : ''), value);
        if (!tile.value) value.textContent = tile.label ?? '';
        this.texts.set(tile.key, { node, tile, value });
        parent.append(node);
      } else if (shown) {
        parent.append(element('div', kind === 'errtile' ? 'dcl-error' : 'dcl-text', shown));
      }
    }
    // Spacers and images take no part in the form.
  }

  keep(tile, read, write) {
    if (!tile.key) return;
    this.controls.set(tile.key, { read, write, initial: tile.value ?? '' });
  }

  changedLines() {
    const lines = [];
    for (const [tileKey, control] of this.controls) {
      const now = control.read();
      if (now !== control.initial) lines.push(`${tileKey}=${now}`);
    }
    return lines;
  }

  // Sends the values changed since the host last had them, now or when the
  // dialog next asks.
  sendChanges() {
    const lines = this.changedLines();
    if (lines.length === 0) return;
    if (!this.ready || this.pendingPress !== null) {
      this.changed = true;
      return;
    }
    this.changed = false;
    for (const [tileKey, control] of this.controls) {
      if (lines.includes(`${tileKey}=${control.read()}`)) control.initial = control.read();
    }
    this.setReady(false);
    this.submitLines(lines);
  }

  // The answer for a press of the button `key`: the changed values first.
  linesFor(key) {
    return [...this.changedLines(), key];
  }

  press(key) {
    if (!key || !this.view) return;
    if (!this.ready) {
      // A change is on its way: pressed when the dialog asks again.
      this.pendingPress = key;
      this.setReady(false);
      return;
    }
    this.changed = false;
    this.setReady(false);
    this.submitLines(this.linesFor(key));
  }

  onKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (this.ready) {
        this.setReady(false);
        this.escape();
      }
    } else if (event.key === 'Enter' && event.target.tagName !== 'BUTTON') {
      event.preventDefault();
      const preferred = this.buttons.find((b) => b.classList.contains('default'));
      if (preferred) this.press(preferred.dataset.key);
    }
  }
}
