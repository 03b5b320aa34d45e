// What each of the host's events does to the page: the transcript's
// lines, the prompts and their answers, message boxes, dialogs, picks,
// the entities a command adds or changes, undo, saves, the end of the run.
// The stream reconnects by itself; a program that no longer answers has
// ended.

import { ApiError, getJson, openEvents } from './api.js';
import { localiseLine, t } from './texts.js';

const $ = (id) => document.getElementById(id);

// Listens for the host's events that follow the one numbered `after`.
export function listenToHost(page, after) {
  page.events?.close();
  page.events = openEvents(after, {
    transcript: (data) => {
      page.commandLine.append(data.text);
      if (page.progress.take(data.text)) page.showProgress();
      if (page.check.take(data.text)) page.showCheck();
    },
    prompt: (data) => page.setPrompt(data),
    answered: (data) => {
      if (page.prompt && page.prompt.id === data.id) page.setPrompt(null);
    },
    message: (data) => page.showMessage(data),
    picked: (data) => page.addPick(data),
    dialog: (data) => page.showDialog(data),
    'dialog-closed': () => page.hideDialog(),
    entities: (data) => page.takeEntities(data),
    changed: (data) => {
      page.view.replaceEntities(data);
      page.labelList.renderSoon();
    },
    undo: (data) => {
      page.view.setErased(data.erased ?? [], true);
      const restored = data.restored ?? [];
      // A page loaded after the undo never had what comes back: load it.
      if (page.view.setErased(restored, false) < restored.length) page.drawing.refreshDrawing();
      page.labelList.renderSoon();
      page.layerPanel.renderSoon();
      page.setUnsaved(data.unsaved);
      page.setUndoable(data.undo, data.redo);
      // One short line a step, in the page's words: the host's line for
      // one label, a count for a Label all run (one step of many labels).
      if (data.message) {
        page.setStatus(data.message.includes('\n') ? page.undoneText(data.erased ?? [], restored)
          : localiseLine(data.message));
      }
    },
    saved: (data) => {
      page.setStatus(localiseLine(data.message));
      page.setUnsaved(data.unsaved);
    },
    ended: () => page.setEnded(),
    reset: () => {
      page.events.close();
      page.load();
    },
  }, (status) => {
    if (page.ended) return;
    $('connection').textContent = status === 'open' ? '' : t('reconnecting');
    if (status === 'lost') probe(page);
  });
}

// After the event stream broke: a program that no longer answers has
// ended (the stream reconnects by itself to one that does).
async function probe(page) {
  try {
    const state = await getJson('api/state');
    if (state.ended) page.setEnded();
  } catch (error) {
    if (!(error instanceof ApiError)) page.setEnded(t('programGone'));
  }
}
