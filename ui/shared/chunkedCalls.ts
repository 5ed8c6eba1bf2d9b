// Synchronous per-file commands called over many files without freezing the
// window. Such a command runs on the host's main thread, which also draws the
// window, so a caller sends the files a chunk at a time: the next chunk's
// size follows the time the last one took (aiming at the limits' target,
// growing at most `growth` times from one chunk to the next), and when the
// page has drawn no frame for MAX_FRAME_GAP_MS the next chunk waits for the
// next frame (or FRAME_WAIT_MS, when no frame comes: a minimised window
// draws none). Each wait costs a repaint, so a caller waits only then.
//
//   await callInChunks(paths, { limits, send: (chunk) => call("read_audio_tags_batch", { paths: chunk }),
//                               onChunk: (chunk, reply, done, total) => ... });
//
// A caller with its own queue takes `nextChunkSize` and `frameKeeper` alone.

/** How a caller sizes its chunks. */
export interface ChunkLimits {
  /** The first chunk's size. */
  first: number;
  /** The largest chunk. */
  max: number;
  /** How much a chunk may grow over the last one. */
  growth: number;
  /** What one chunk should take, in milliseconds. */
  targetMs: number;
}

export const FRAME_WAIT_MS = 50;
export const MAX_FRAME_GAP_MS = 100;

/**
 * The size of the next chunk after `size` items took `elapsedMs`: as many as
 * fit the target at that pace, between 1 and the limits' largest, and at
 * most `growth` times `size` (also when the chunk took too little to time).
 */
export function nextChunkSize(limits: ChunkLimits, size: number, elapsedMs: number): number {
  const grown = Math.min(limits.max, size * limits.growth);
  if (!(elapsedMs > 0)) return Math.max(1, grown);
  const fitted = Math.floor((size * limits.targetMs) / elapsedMs);
  return Math.max(1, Math.min(grown, fitted));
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

export interface ChunkedCall<I, R> {
  limits: ChunkLimits;
  /** Sends one chunk. */
  send: (chunk: I[]) => Promise<R>;
  /** Called with each chunk and its reply, in order. */
  onChunk: (chunk: I[], reply: R, done: number, total: number) => void;
  /** True stops before the next chunk (the list was cleared, the screen left). */
  cancelled?: () => boolean;
  now?: () => number;
  /** Waits between chunks; a frameKeeper's pause unless a test gives another. */
  pause?: () => Promise<void>;
}

/** Sends `items` chunk by chunk; resolves once all are answered or it was cancelled; rejects as `send` does. */
export async function callInChunks<I, R>(items: readonly I[], how: ChunkedCall<I, R>): Promise<void> {
  const { limits, send, onChunk, cancelled = () => false, now = () => performance.now() } = how;
  const keeper = how.pause ? null : frameKeeper();
  const pause = how.pause ?? keeper!.pause;
  try {
    let size = limits.first;
    let done = 0;
    while (done < items.length) {
      if (cancelled()) return;
      const chunk = items.slice(done, done + size);
      const started = now();
      const reply = await send(chunk);
      const elapsed = now() - started;
      if (cancelled()) return;
      done += chunk.length;
      onChunk(chunk, reply, done, items.length);
      size = nextChunkSize(limits, chunk.length, elapsed);
      if (done < items.length) await pause();
    }
  } finally {
    keeper?.stop();
  }
}
