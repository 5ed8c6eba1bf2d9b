import { describe, expect, it, vi } from "vitest";
import { MAX_FRAME_GAP_MS, frameKeeper } from "./chunkedCalls";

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
