// Reading tags for many rows without freezing the window.
//
// `read_audio_tags_batch` runs on the host's main thread, which also draws
// the window: one call for 2,000 files would hold the window still for
// seconds. The reader sends the paths in chunks whose size follows the time
// the last call took, aiming at TARGET_CALL_MS per call, never more than
// doubling from one chunk to the next, and lets the page breathe between
// chunks (input, painting, the progress line).

import { call } from "../shared/commands";
import { errorText } from "../shared/bridge";
import type { AudioTagsResult } from "../shared/records";

export const TARGET_CALL_MS = 50;
export const FIRST_CHUNK = 8;
export const MAX_CHUNK = 500;

/** The size of the next chunk after `size` paths took `elapsedMs`. */
export function nextChunkSize(size: number, elapsedMs: number): number {
  const grown = Math.min(MAX_CHUNK, size * 2);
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
  /** Waits between chunks; a macrotask by default, so the page can paint. */
  pause?: () => Promise<void>;
}

const readBatch = (paths: string[]) => call("read_audio_tags_batch", { paths });
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Rows for a chunk whose call failed as a whole: each carries the failure. */
function failedRows(paths: readonly string[], text: string): AudioTagsResult[] {
  return paths.map((path) => ({ path, tags: null, error: text || "Tags could not be read" }));
}

/** Reads the tags of `paths` chunk by chunk; resolves once all are read or it was cancelled. */
export async function readTagsInChunks(paths: readonly string[], hooks: ChunkReaderHooks): Promise<void> {
  const { onChunk, cancelled = () => false, read = readBatch, now = () => performance.now(), pause = nextTask } = hooks;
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
