// The page's link to its run: JSON requests and the event stream. Every
// address is relative to the page's own, which carries the run's token.

const base = new URL('./', window.location.href);

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

async function read(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) {
    throw new ApiError(body?.error ?? `${response.status} ${response.statusText}`, response.status);
  }
  return body;
}

export async function getJson(path) {
  return read(await fetch(new URL(path, base), { cache: 'no-store' }));
}

export async function postJson(path, body) {
  return read(await fetch(new URL(path, base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body ?? {}),
    cache: 'no-store',
  }));
}

export function addressOf(path) {
  return new URL(path, base).href;
}

// Opens the event stream after event number `after`. handlers maps event
// types to functions of their data; `onstatus` hears 'open' and 'lost'.
export function openEvents(after, handlers, onstatus) {
  const source = new EventSource(new URL(`api/events?after=${after}`, base));
  for (const [type, handle] of Object.entries(handlers)) {
    source.addEventListener(type, (event) => {
      let data = null;
      try {
        data = JSON.parse(event.data);
      } catch {
        return;
      }
      handle(data, Number(event.lastEventId));
    });
  }
  source.onopen = () => onstatus?.('open');
  source.onerror = () => onstatus?.('lost');
  return source;
}
