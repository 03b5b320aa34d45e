// The object snaps the user has chosen: on or off (F3 and the Snap button)
// and which kinds (the ▾ panel), kept in the browser; and the snapped point
// at the cursor, marked with its glyph and named in the status bar. Where
// a snap applies (which prompt, which tool) is the page's to say.

import { SNAP_KINDS, snapAt } from './snap.js';
import { t } from './texts.js';

const $ = (id) => document.getElementById(id);
// How near the cursor a point snaps, in screen pixels.
const APERTURE_PIXELS = 8;

export class SnapSetting {
  constructor(view) {
    this.view = view;
    const { on, kinds } = SnapSetting.kept();
    this.on = on;
    this.kinds = kinds;
  }

  static kept() {
    let kept = null;
    try {
      kept = JSON.parse(localStorage.getItem('tav-snap') ?? 'null');
    } catch {
      kept = null;
    }
    const kinds = new Set((kept?.kinds ?? SNAP_KINDS).filter((k) => SNAP_KINDS.includes(k)));
    return { on: kept?.on === true, kinds };
  }

  keep() {
    try {
      localStorage.setItem('tav-snap', JSON.stringify({ on: this.on, kinds: [...this.kinds] }));
    } catch {
      // storage may be off
    }
  }

  // All object snaps on or off.
  toggle() {
    this.on = !this.on;
    this.keep();
    this.showState();
  }

  showState() {
    $('snap').classList.toggle('active', this.on);
    $('snap').setAttribute('aria-pressed', String(this.on));
    const panel = $('snap-panel');
    if (panel.hidden) return;
    const rows = SNAP_KINDS.map((kind) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.name = kind;
      box.checked = this.kinds.has(kind);
      box.addEventListener('change', () => {
        if (box.checked) this.kinds.add(kind); else this.kinds.delete(kind);
        this.keep();
      });
      label.append(box, ` ${t(`snap_${kind}`)}`);
      return label;
    });
    panel.replaceChildren(...rows);
  }

  // Where the cursor at `at` ([sx, sy], or null where no snap applies)
  // snaps to, marked with its glyph; null when snaps are off or nothing is
  // near. base: the point a perpendicular is dropped from, or null.
  mark(at, base) {
    let found = null;
    if (this.on && at) {
      const [x, y] = this.view.screenToWorld(...at);
      const aperture = APERTURE_PIXELS / this.view.scale;
      const near = [];
      const { store } = this.view;
      this.view.visible(x - aperture, y - aperture, x + aperture, y + aperture, (i) => {
        if (!store.isHidden(i) && !store.isLocked(i)) near.push(i);
      });
      found = snapAt(store, near, x, y, aperture, this.kinds, base);
    }
    this.view.setMarker(found);
    $('snap-at').textContent = found ? t(`snap_${found.kind}`) : '';
    return found;
  }
}
