// The page's one channel to the desktop host.
//
// Every call goes through `window.webkit.messageHandlers.tsl.postMessage({cmd, json})`,
// with the arguments as JSON text; WebKit answers with a Promise of the reply's
// JSON text, parsed here. Text both ways costs a string copy however large a
// call is (a preview of 100,000 paths), where script values cost an object per
// member on each side of the channel. Our own commands
// (`invoke_command`) and the host's built-in operations ("plugin:window|minimize",
// "plugin:dialog|open", ...) share that channel; the host checks the built-in
// ones against the window's access grants.
//
// Events come the other way: the host calls `window.__TSL_EVENTS__(batch)` with
// an array of {event, payload}; `listen_event` registers a handler for one name.
//
// Rejections are always plain texts (an Error's message, or the string itself),
// so callers can show them as they are.
//
// Outside the Tessaly window (a plain browser, unit tests) there is no
// `window.webkit`: every call then rejects with `NO_CHANNEL_TEXT`. Component
// tests replace the channel with `setBridge`.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** One message of the host's event batches. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

/** Sends one call to the host and resolves with its reply. */
export type BridgeTransport = (cmd: string, args: Record<string, unknown>) => Promise<unknown> | unknown;

interface TslMessageHandler {
  postMessage(message: { cmd: string; json: string }): Promise<unknown>;
}

interface TslConfig {
  /** Prefix of the loopback media server's URLs, token included. */
  assetBase?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tsl?: TslMessageHandler } };
    __TSL_EVENTS__?: (batch: BridgeEvent[]) => void;
    __TSL_CONFIG__?: TslConfig;
  }
}

export const NO_CHANNEL_TEXT = "The Tessaly host is not available (no command channel)";

/** Turns any rejection value into the plain text the page shows. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  if (reason === undefined || reason === null) return "";
  if (typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

function webkitTransport(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.tsl : undefined;
  if (!handler) return Promise.reject(new Error(NO_CHANNEL_TEXT));
  return handler.postMessage({ cmd, json: JSON.stringify(args) }).then((text) => JSON.parse(text as string));
}

let transport: BridgeTransport = webkitTransport;

/**
 * Replaces the channel (component tests only); `null` restores the WebKit one.
 * Also forgets every registered event handler.
 */
export function setBridge(next: BridgeTransport | null): void {
  transport = next ?? webkitTransport;
  listeners.clear();
}

/** Sends one message; the promise rejects with a plain text. */
export function post<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve(transport(cmd, args));
  } catch (e) {
    pending = Promise.reject(e);
  }
  return pending.then(
    (reply) => reply as T,
    (reason) => {
      throw errorText(reason);
    },
  );
}

// ---------------------------------------------------------------------------
// Our own commands

/** Invokes one back-end command; the argument object's keys are its argument keys. */
export function invoke_command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  return post<T>(name, args ?? {});
}

// ---------------------------------------------------------------------------
// Events

const listeners = new Map<string, Set<EventHandler>>();

function dispatchBatch(batch: BridgeEvent[]): void {
  if (!Array.isArray(batch)) return;
  for (const message of batch) {
    if (!message || typeof message.event !== "string") continue;
    const handlers = listeners.get(message.event);
    if (!handlers) continue;
    // A copy, so a handler that unlistens does not disturb this delivery.
    for (const handler of [...handlers]) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (e) {
        console.error(`Event handler for "${message.event}" failed:`, e);
      }
    }
  }
}

/** Installs the function the host calls with event batches. */
export function installEventReceiver(target: Window = window): void {
  target.__TSL_EVENTS__ = dispatchBatch;
}

if (typeof window !== "undefined") installEventReceiver(window);

/**
 * Starts listening to a back-end event. The handler is registered at once, so
 * nothing sent after the host confirms is missed; the promise gives the
 * function that stops listening (safe to call more than once).
 */
export async function listen_event<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  const wrapped = handler as EventHandler;
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(wrapped);
  const removeLocal = () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(wrapped);
    if (current.size === 0) listeners.delete(name);
  };
  let eventId: unknown;
  try {
    eventId = await post("plugin:event|listen", { event: name });
  } catch (e) {
    removeLocal();
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    removeLocal();
    post("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
  };
}

// ---------------------------------------------------------------------------
// Built-in operations of the host

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** Opens the native picker: null when cancelled, else one path or a list. */
export function pick_paths(options: PickOptions = {}): Promise<string | string[] | null> {
  return post<string | string[] | null>("plugin:dialog|open", { options });
}

/** The picker's answer as a list: null when cancelled (nothing picked). */
export function pickedList(picked: string | string[] | null | undefined): string[] | null {
  if (picked === null || picked === undefined) return null;
  const list = Array.isArray(picked) ? picked : [picked];
  return list.length === 0 ? null : list;
}

/** The URL under which the host serves a local file to image and audio elements. */
export function local_file_url(path: string): string {
  const base = (typeof window !== "undefined" && window.__TSL_CONFIG__?.assetBase) || "";
  return base + encodeURIComponent(path);
}

export const windowOps = {
  minimize: () => post("plugin:window|minimize"),
  toggleMaximize: () => post("plugin:window|toggle_maximize"),
  /** The drag region's double press. */
  internalToggleMaximize: () => post("plugin:window|internal_toggle_maximize"),
  /** Not granted to the page: the host refuses it with the ACL text. */
  maximize: () => post("plugin:window|maximize"),
  close: () => post("plugin:window|close"),
  startDragging: () => post("plugin:window|start_dragging"),
};

/** The application version that the host reports ("3.0.0"). */
export function appVersion(): Promise<string> {
  return post<string>("plugin:app|version");
}

/** Opens a URL with the system's default handler. */
export function openUrl(url: string): Promise<unknown> {
  return post("plugin:opener|open_url", { url });
}

/** The user's home folder. */
export function homeDir(): Promise<string> {
  return post<string>("plugin:path|resolve_directory", { directory: "home" });
}

/** Joins path pieces with the host's separator. */
export function joinPaths(paths: string[]): Promise<string> {
  return post<string>("plugin:path|join", { paths });
}
