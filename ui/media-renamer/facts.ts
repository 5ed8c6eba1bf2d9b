// The EXIF facts of the listed files, read a chunk at a time. `read_exif`
// and `get_file_metadata` run on the host's main thread, answered one after
// another, so the reader sends a chunk of calls at once, sized by the shared
// chunked caller's rule (shared/chunkedCalls.ts) to what about 20 ms of the
// host's time holds at the pace of the chunk before (8 at first, at most 64,
// growing at most twofold), and waits for the window's next frame when it
// has drawn none for about 100 ms. Small JPEGs go 64 at a time; large HEIF
// files a few at a time.
//
//   const reader = createFactsReader((done) => store.setState(...));
//   reader.request(paths);          // queued in order
//   reader.prefer(path);            // a row in view goes first
//   await reader.readAll(paths);    // the run: every path, then resolves
//
// Facts are kept by path for the reader's life (the screen's showing).
// Videos (the back end's catalogue says which extensions are) skip
// read_exif: their date is the file's modification time.

import { frameKeeper, nextChunkSize as sizeWithin, type ChunkLimits } from "../shared/chunkedCalls";
import { call } from "../shared/commands";
import type { ExifData, SupportedExtensions } from "../shared/records";
import { fileNameOf } from "../shared/pathText";
import { splitName } from "../shared/names";
import { factsOf, type PhotoFacts } from "./template";

/** The first chunk's size, and the bounds of later ones. */
export const FACTS_CHUNK = 8;
export const MAX_FACTS_CHUNK = 64;
/** What one chunk may cost the host's main thread (its whole round trip counted as the host's time). */
const FACTS_LIMITS: ChunkLimits = { first: FACTS_CHUNK, max: MAX_FACTS_CHUNK, growth: 2, targetMs: 20 };

/**
 * The size of the next chunk: as many calls as fit the budget at the pace
 * the last chunk took, between 1 and MAX_FACTS_CHUNK, growing at most
 * twofold at a time.
 */
export function nextChunkSize(lastSize: number, lastMs: number): number {
  return sizeWithin(FACTS_LIMITS, lastSize, lastMs);
}
export const READ_CANCELLED = "The list was cleared while its dates were read.";

const NO_VIDEOS: ReadonlySet<string> = new Set();
const videosByCatalog = new WeakMap<SupportedExtensions, ReadonlySet<string>>();

/** The catalogue's video extensions, lower case (none without a catalogue). */
export function videoExtensionsOf(catalog: SupportedExtensions | null): ReadonlySet<string> {
  if (!catalog) return NO_VIDEOS;
  let videos = videosByCatalog.get(catalog);
  if (!videos) {
    videos = new Set(catalog.videos.map((e) => e.toLowerCase()));
    videosByCatalog.set(catalog, videos);
  }
  return videos;
}

export function isVideoPath(path: string, videoExtensions: ReadonlySet<string>): boolean {
  const { extension } = splitName(fileNameOf(path));
  return extension !== null && videoExtensions.has(extension.toLowerCase());
}

/** The facts of one file: its EXIF (photos), and the modification time when EXIF has no date. */
export async function readFacts(path: string, videoExtensions: ReadonlySet<string>): Promise<PhotoFacts> {
  let exif: ExifData | null = null;
  if (!isVideoPath(path, videoExtensions)) {
    try {
      exif = await call("read_exif", { path });
    } catch {
      // Not a photo the reader knows: the file's own date is used.
    }
  }
  if (exif?.date_taken) {
    const facts = factsOf(exif, null);
    if (facts.dateSource === "exif") return facts;
  }
  let modified: number | null = null;
  try {
    modified = (await call("get_file_metadata", { path })).modified_secs;
  } catch {
    // No date at all: the date tokens stay empty.
  }
  return factsOf(exif, modified);
}

export interface FactsReader {
  /** The facts read so far, by path. */
  readonly known: ReadonlyMap<string, PhotoFacts>;
  /** Queues paths not yet known (in order, after those already queued). */
  request: (paths: readonly string[]) => void;
  /** Moves a queued path to the front. */
  prefer: (path: string) => void;
  /**
   * Reads every path not yet known; resolves when all are known, rejects
   * with READ_CANCELLED when `clear` comes first. `onProgress(done, total)`.
   */
  readAll: (paths: readonly string[], onProgress?: (done: number, total: number) => void) => Promise<void>;
  /** Facts of a renamed file follow it to its new path. */
  move: (from: string, to: string) => void;
  /** Forgets everything and stops reading. */
  clear: () => void;
}

/**
 * A reader that calls `onRead` with every chunk of newly known facts. One
 * chunk at a time, whoever asked; the queue is read front first.
 */
export function createFactsReader(
  onRead: (read: ReadonlyMap<string, PhotoFacts>) => void,
  read: (path: string) => Promise<PhotoFacts>,
): FactsReader {
  const known = new Map<string, PhotoFacts>();
  let queue: string[] = [];
  const queued = new Set<string>();
  let running = false;
  let generation = 0;
  const waiters: (() => void)[] = [];

  const pump = async () => {
    if (running) return;
    running = true;
    const mine = generation;
    const keeper = frameKeeper();
    let chunkSize = FACTS_CHUNK;
    try {
      while (queue.length > 0 && mine === generation) {
        const chunk = queue.splice(0, chunkSize);
        const sent = performance.now();
        const facts = await Promise.all(chunk.map((p) => read(p)));
        chunkSize = nextChunkSize(chunk.length, performance.now() - sent);
        if (mine !== generation) break;
        const fresh = new Map<string, PhotoFacts>();
        chunk.forEach((p, i) => {
          queued.delete(p);
          known.set(p, facts[i]);
          fresh.set(p, facts[i]);
        });
        onRead(fresh);
        for (const w of waiters.splice(0)) w();
        if (queue.length > 0) await keeper.pause();
      }
    } finally {
      keeper.stop();
      running = false;
      for (const w of waiters.splice(0)) w();
      if (mine !== generation && queue.length > 0) void pump();
    }
  };

  const request = (paths: readonly string[]) => {
    for (const p of paths) {
      if (known.has(p) || queued.has(p)) continue;
      queued.add(p);
      queue.push(p);
    }
    void pump();
  };

  return {
    known,
    request,
    prefer: (path) => {
      const at = queue.indexOf(path);
      if (at <= 0) return;
      queue.splice(at, 1);
      queue.unshift(path);
    },
    readAll: async (paths, onProgress) => {
      const mine = generation;
      const wanted = [...new Set(paths)];
      const count = () => wanted.reduce((n, p) => n + (known.has(p) ? 1 : 0), 0);
      request(wanted);
      // The whole list is read before the rows in view ask again.
      let done = count();
      onProgress?.(done, wanted.length);
      while (done < wanted.length) {
        await new Promise<void>((resolve) => {
          waiters.push(resolve);
          void pump();
        });
        if (mine !== generation) throw new Error(READ_CANCELLED);
        const now = count();
        if (now === done && !running && queue.length === 0) request(wanted.filter((p) => !known.has(p)));
        done = now;
        onProgress?.(done, wanted.length);
      }
    },
    move: (from, to) => {
      const facts = known.get(from);
      if (!facts) return;
      known.delete(from);
      known.set(to, facts);
    },
    clear: () => {
      generation += 1;
      known.clear();
      queue = [];
      queued.clear();
      for (const w of waiters.splice(0)) w();
    },
  };
}
