// Every text the page itself shows (its chrome, its status lines), in one
// table, so that the page can be given in another language by another
// table. Texts that come from the run (prompts, the transcript, message
// boxes, the dialog's tiles, the host's own messages) are shown as they come.

export const TEXTS = {
  // Toolbar: labels, then the tooltips.
  fit: 'Fit',
  fitTitle: 'Show the whole drawing',
  undo: 'Undo',
  undoTitle: 'Take back the last label (Ctrl+Z)',
  redo: 'Redo',
  redoTitle: 'Put back the label taken back last (Ctrl+Y)',
  save: 'Save',
  saveTitle: 'Save the drawing with its new labels',
  download: 'Download',
  picture: 'Picture',
  end: 'End',
  endTitle: 'End the run (nothing is saved unless you saved)',
  // Status lines.
  cannotLoad: (why) => `cannot load the run: ${why}`,
  programGone: 'the run has ended: the program is not running',
  runEnded: 'the run has ended',
  reconnecting: 'connection lost: reconnecting',
  working: 'the command is working; wait for its prompt',
  nothingThere: 'nothing is there: point at an entity (it is highlighted) and click; Esc or Enter to answer otherwise',
  notSaved: (why) => `not saved: ${why}`,
  confirmEnd: (count) => `${count} labels are not saved. End the run anyway?`,
  unsaved: (count) => `${count} unsaved`,
  nothingToUndo: 'nothing to undo',
  nothingToRedo: 'nothing to redo',
  // The status bar: the cursor's drawing coordinates, the entity under it,
  // and which of several under the pick box it is (Tab steps on).
  cursorAt: (x, y) => `${x}, ${y}`,
  entityUnder: (kind, layer) => `${KIND_TEXTS[kind] ?? kind} on layer ${layer}`,
  candidateOf: (at, count) => `${at} of ${count} (Tab: next)`,
  // Command line placeholders.
  typeCommand: 'command (TAV)',
  typeInteger: 'integer',
  typePoint: 'click, or x,y',
  typeEntity: 'click an entity, or x,y',
  typeEnded: 'the run has ended',
  // The document's title.
  title: (drawing) => `${drawing} - tav`,
};

// Kinds of entity as the status bar names them.
const KIND_TEXTS = {
  line: 'line',
  arc: 'arc',
  circle: 'circle',
  polyline: 'polyline',
  text: 'text',
  point: 'point',
};
