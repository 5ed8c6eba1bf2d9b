import { describe, expect, it } from "vitest";
import { CATALOG } from "../tests/fakeBackEnd";
import { createFactsReader, isVideoPath, nextChunkSize, READ_CANCELLED, videoExtensionsOf } from "./facts";
import type { PhotoFacts } from "./template";

const FACTS: PhotoFacts = { exif: null, date: null, dateSource: "none" };

describe("nextChunkSize", () => {
  it.each([
    ["fast calls grow the chunk twofold", 8, 1, 16],
    ["up to the cap", 64, 2, 64],
    ["slow calls shrink it to the budget", 8, 80, 2],
    ["never below one", 4, 500, 1],
    ["a chunk that took no time still grows only twofold", 8, 0, 16],
  ])("%s", (_, size, ms, expected) => {
    expect(nextChunkSize(size, ms)).toBe(expected);
  });
});

describe("createFactsReader", () => {
  it("reads each path once, the preferred first, and reads all on demand", async () => {
    const order: string[] = [];
    const reader = createFactsReader(() => {}, async (p) => {
      order.push(p);
      return FACTS;
    });
    const paths = Array.from({ length: 20 }, (_, i) => `/f${i}.jpg`);
    reader.request(paths);
    reader.prefer("/f19.jpg");
    reader.request(paths);
    const seen: [number, number][] = [];
    await reader.readAll(["/f0.jpg", "/f19.jpg", "/g.jpg"], (done, total) => seen.push([done, total]));
    expect(seen.at(-1)).toEqual([3, 3]);
    await reader.readAll(paths);
    expect(order).toHaveLength(21);
    expect(new Set(order).size).toBe(21);
    // The first chunk went out before the preference; the preferred path leads the next.
    expect(order[8]).toBe("/f19.jpg");
    reader.move("/f0.jpg", "/new.jpg");
    expect(reader.known.has("/new.jpg")).toBe(true);
    expect(reader.known.has("/f0.jpg")).toBe(false);
  });

  it("stops a read-all when cleared", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const reader = createFactsReader(() => {}, async () => {
      await gate;
      return FACTS;
    });
    const all = reader.readAll(["/a.jpg", "/b.jpg"]);
    reader.clear();
    release();
    await expect(all).rejects.toThrow(READ_CANCELLED);
    expect(reader.known.size).toBe(0);
  });

  it("knows videos by their extension", () => {
    const videos = videoExtensionsOf({ ...CATALOG, videos: [...CATALOG.videos, "mkv"] });
    expect(["/v/a.MP4", "/v/b.mov", "/v/c.jpg", "/v/mp4", "/v/.mkv"].map((p) => isVideoPath(p, videos))).toEqual([true, true, false, false, false]);
  });
});
