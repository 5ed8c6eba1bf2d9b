// Reading tags for many rows without freezing the window.
//
// `read_audio_tags_batch` runs on the host's main thread, which also draws
// the window: one call for a whole library would hold the window still for
// as long as the reads take (about 0.1 ms a file warm, far more on a cold
// disk). The reader sends the paths in chunks whose size follows the time
// the last call took, aiming at TARGET_CALL_MS per call and growing at most
// MAX_GROWTH times from one chunk to the next. Calls sent back to back keep
// the host's main thread busy from one to the next and starve the window's
// repaints, so when the page has drawn no frame for MAX_FRAME_GAP_MS the next
// chunk waits for its next frame (or FRAME_WAIT_MS, when no frame comes: a
// minimised window draws none). Each wait costs a repaint of the window, so
// the reader waits only then.

import { call } from "../shared/commands";
import { errorText } from "../shared/bridge";
import type { AudioTagsResult } from "../shared/records";

export const TARGET_CALL_MS = 60;
export const FIRST_CHUNK = 32;
export const MAX_CHUNK = 2000;
/** How much a chunk may grow over the last one. */
export const MAX_GROWTH = 4;
export const FRAME_WAIT_MS = 50;
export const MAX_FRAME_GAP_MS = 100;

/** The size of the next chunk after `size` paths took `elapsedMs`. */
export function nextChunkSize(size: number, elapsedMs: number): number {
  const grown = Math.min(MAX_CHUNK, size * MAX_GROWTH);
  if (!(elapsedMs > 0)) return grown;
  const fitted = Math.floor((size * TARGET_CALL_MS) / elapsedMs);
  return Math.max(1, Math.min(grown, fitted));
}

export interface ChunkReaderHooks {
  /** Called with each chunk's rows, in order. */
  onChunk: (results: AudioTagsResult[], done: number, total: number) => void;
  /** True stops before the next chunk (the list was cleared, the screen left). */
  cancelled?: () => boolean;
  /** Sends one chunk; the real command unless a test gives another. */
  read?: (paths: string[]) => Promise<AudioTagsResult[]>;
  now?: () => number;
  /** Waits between chunks; frameKeeper's pause unless a test gives another. */
  pause?: () => Promise<void>;
}

/**
 * While running, notes the page's frames; `pause` waits for the next frame
 * when the last one is older than MAX_FRAME_GAP_MS, else resolves at once.
 */
export function frameKeeper(now: () => number = () => performance.now()): { pause: () => Promise<void>; stop: () => void } {
  let last = now();
  let running = typeof requestAnimationFrame === "function";
  const noteFrame = () => {
    last = now();
    if (running) requestAnimationFrame(noteFrame);
  };
  if (running) requestAnimationFrame(noteFrame);
  return {
    pause: () => (now() - last > MAX_FRAME_GAP_MS ? afterNextFrame() : Promise.resolve()),
    stop: () => {
      running = false;
    },
  };
}

/** Resolves after the page's next frame has been drawn, or after FRAME_WAIT_MS. */
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      resolve();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(go, 0));
    setTimeout(go, FRAME_WAIT_MS);
  });
}

const readBatch = (paths: string[]) => call("read_audio_tags_batch", { paths });

/** Rows for a chunk whose call failed as a whole: each carries the failure. */
function failedRows(paths: readonly string[], text: string): AudioTagsResult[] {
  return paths.map((path) => ({ path, tags: null, error: text || "Tags could not be read" }));
}

/** Reads the tags of `paths` chunk by chunk; resolves once all are read or it was cancelled. */
export async function readTagsInChunks(paths: readonly string[], hooks: ChunkReaderHooks): Promise<void> {
  const { onChunk, cancelled = () => false, read = readBatch, now = () => performance.now() } = hooks;
  const keeper = hooks.pause ? null : frameKeeper();
  const pause = hooks.pause ?? keeper!.pause;
  try {
    await readChunks(paths, { onChunk, cancelled, read, now, pause });
  } finally {
    keeper?.stop();
  }
}

async function readChunks(paths: readonly string[], hooks: Required<ChunkReaderHooks>): Promise<void> {
  const { onChunk, cancelled, read, now, pause } = hooks;
  let size = FIRST_CHUNK;
  let done = 0;
  while (done < paths.length) {
    if (cancelled()) return;
    const chunk = paths.slice(done, done + size);
    const started = now();
    let rows: AudioTagsResult[];
    try {
      const reply = await read(chunk);
      rows = Array.isArray(reply) ? reply : failedRows(chunk, "No reply from the tag reader");
    } catch (e) {
      rows = failedRows(chunk, errorText(e));
    }
    const elapsed = now() - started;
    if (cancelled()) return;
    done += chunk.length;
    onChunk(rows, done, paths.length);
    size = nextChunkSize(chunk.length, elapsed);
    if (done < paths.length) await pause();
  }
}
