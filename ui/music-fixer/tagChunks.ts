// Reading tags for many rows without freezing the window.
//
// `read_audio_tags_batch` runs on the host's main thread, which also draws
// the window: one call for a whole library would hold the window still for
// as long as the reads take (about 0.1 ms a file warm, far more on a cold
// disk). The rows are read through the shared chunked caller
// (shared/chunkedCalls.ts): chunks of FIRST_CHUNK paths at first, sized to
// about TARGET_CALL_MS a call after that, growing at most MAX_GROWTH times
// from one chunk to the next, and a wait for the next frame when the window
// has drawn none for MAX_FRAME_GAP_MS.

import { call } from "../shared/commands";
import { errorText } from "../shared/bridge";
import { callInChunks, nextChunkSize as sizeWithin, type ChunkLimits } from "../shared/chunkedCalls";
import type { AudioTagsResult } from "../shared/records";

export const TARGET_CALL_MS = 60;
export const FIRST_CHUNK = 32;
export const MAX_CHUNK = 2000;
/** How much a chunk may grow over the last one. */
export const MAX_GROWTH = 4;

const TAG_LIMITS: ChunkLimits = { first: FIRST_CHUNK, max: MAX_CHUNK, growth: MAX_GROWTH, targetMs: TARGET_CALL_MS };

/** The size of the next chunk after `size` paths took `elapsedMs`. */
export function nextChunkSize(size: number, elapsedMs: number): number {
  return sizeWithin(TAG_LIMITS, size, elapsedMs);
}

export interface ChunkReaderHooks {
  /** Called with each chunk's rows, in order. */
  onChunk: (results: AudioTagsResult[], done: number, total: number) => void;
  /** True stops before the next chunk (the list was cleared, the screen left). */
  cancelled?: () => boolean;
  /** Sends one chunk; the real command unless a test gives another. */
  read?: (paths: string[]) => Promise<AudioTagsResult[]>;
  now?: () => number;
  /** Waits between chunks; a frameKeeper's pause unless a test gives another. */
  pause?: () => Promise<void>;
}

const readBatch = (paths: string[]) => call("read_audio_tags_batch", { paths });

/** Rows for a chunk whose call failed as a whole: each carries the failure. */
function failedRows(paths: readonly string[], text: string): AudioTagsResult[] {
  return paths.map((path) => ({ path, tags: null, error: text || "Tags could not be read" }));
}

/** Reads the tags of `paths` chunk by chunk; resolves once all are read or it was cancelled. */
export async function readTagsInChunks(paths: readonly string[], hooks: ChunkReaderHooks): Promise<void> {
  const { onChunk, read = readBatch } = hooks;
  await callInChunks(paths, {
    limits: TAG_LIMITS,
    send: async (chunk): Promise<AudioTagsResult[]> => {
      try {
        const reply = await read(chunk);
        return Array.isArray(reply) ? reply : failedRows(chunk, "No reply from the tag reader");
      } catch (e) {
        return failedRows(chunk, errorText(e));
      }
    },
    onChunk: (_chunk, rows, done, total) => onChunk(rows, done, total),
    cancelled: hooks.cancelled,
    now: hooks.now,
    pause: hooks.pause,
  });
}
