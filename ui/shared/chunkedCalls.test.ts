import { describe, expect, it, vi } from "vitest";
import { MAX_FRAME_GAP_MS, callInChunks, frameKeeper, nextChunkSize, type ChunkLimits } from "./chunkedCalls";

describe("keeping the window drawn between chunks", () => {
  it("waits for a frame only when none came for a while, and stops noting frames when done", async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    try {
      let clock = 0;
      const keeper = frameKeeper(() => clock);
      const settled = async (p: Promise<void>) => {
        let done = false;
        void p.then(() => (done = true));
        await Promise.resolve();
        await Promise.resolve();
        return done;
      };
      clock = MAX_FRAME_GAP_MS - 1;
      expect(await settled(keeper.pause())).toBe(true);

      clock = MAX_FRAME_GAP_MS + 1;
      const waiting = keeper.pause();
      expect(await settled(waiting)).toBe(false);
      frames.splice(0).forEach((cb) => cb(0)); // a frame: noted, and the wait's next tick follows
      await vi.advanceTimersByTimeAsync(0);
      expect(await settled(waiting)).toBe(true);
      expect(await settled(keeper.pause())).toBe(true); // that frame was just noted

      keeper.stop();
      frames.splice(0).forEach((cb) => cb(0));
      expect(frames).toHaveLength(0);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

const LIMITS: ChunkLimits = { first: 32, max: 2000, growth: 4, targetMs: 60 };

describe("sizing the next chunk", () => {
  it.each([
    ["a fast call grows four times", 8, 1, 32],
    ["growth stops at the cap", 1000, 1, LIMITS.max],
    ["a call at the target keeps the size", 100, LIMITS.targetMs, 100],
    ["a slow call shrinks to fit the target", 100, 240, 25],
    ["never below one", 3, 10_000, 1],
    ["a call too fast to time grows four times", 10, 0, 40],
  ])("%s", (_label, size, elapsed, expected) => {
    expect(nextChunkSize(LIMITS, size, elapsed)).toBe(expected);
  });
});

describe("calling in chunks", () => {
  const items = Array.from({ length: 500 }, (_, i) => i);

  it("sends every item once, in order, sized to the target, pausing between chunks only", async () => {
    let clock = 0;
    const sizes: number[] = [];
    const seen: number[] = [];
    const progress: [number, number][] = [];
    let pauses = 0;
    await callInChunks(items, {
      limits: LIMITS,
      now: () => clock,
      pause: async () => void pauses++,
      send: async (chunk) => {
        sizes.push(chunk.length);
        clock += chunk.length * 3; // 3 ms an item: 20 items fill the target
        return chunk.map((n) => n * 10);
      },
      onChunk: (chunk, reply, done, total) => {
        expect(reply).toEqual(chunk.map((n) => n * 10));
        seen.push(...chunk);
        progress.push([done, total]);
      },
    });
    expect(seen).toEqual(items);
    expect(sizes.slice(0, 3)).toEqual([32, 20, 20]);
    expect(pauses).toBe(sizes.length - 1);
    expect(progress.at(-1)).toEqual([items.length, items.length]);
  });

  it("stops before the next chunk once cancelled, and rejects as the call does", async () => {
    const sent: number[][] = [];
    await callInChunks(items, {
      limits: LIMITS,
      pause: async () => {},
      cancelled: () => sent.length >= 2,
      send: async (chunk) => void sent.push(chunk),
      onChunk: () => {},
    });
    expect(sent.length).toBe(2);

    const failing = callInChunks(items, {
      limits: LIMITS,
      pause: async () => {},
      send: async () => Promise.reject("Command read_exif not found"),
      onChunk: () => {},
    });
    await expect(failing).rejects.toBe("Command read_exif not found");
  });
});
