import { describe, expect, it } from "vitest";
import type { AudioTagsResult } from "../shared/records";
import { artByteSize, sizeText } from "./art";
import { actionResult } from "./results";
import { FIRST_CHUNK, MAX_CHUNK, TARGET_CALL_MS, nextChunkSize, readTagsInChunks } from "./tagChunks";
import { draftOf, emptyTags, tagsToWrite } from "./tagForm";
import { mergePaths, newTrack, withRenamedPaths, withResults } from "./tracks";

describe("the track list", () => {
  it("adds each path once, at its first place, keeping rows already listed", () => {
    const first = mergePaths([], ["/a.mp3", "/b.mp3", "/a.mp3", ""]);
    expect(first.added).toEqual(["/a.mp3", "/b.mp3"]);
    const read = withResults(first.tracks, [{ path: "/a.mp3", tags: { ...emptyTags(), title: "A" }, error: null }]);
    const second = mergePaths(read, ["/c.mp3", "/a.mp3", "/b.mp3", "/c.mp3"]);
    expect(second.added).toEqual(["/c.mp3"]);
    expect(second.tracks.map((t) => [t.path, t.tags?.title ?? null])).toEqual([
      ["/a.mp3", "A"],
      ["/b.mp3", null],
      ["/c.mp3", null],
    ]);
  });

  it("puts results into their rows by path, a failed read as the row's error", () => {
    const rows = withResults([newTrack("/a"), newTrack("/b"), newTrack("/c")], [
      { path: "/b", tags: null, error: "Unsupported format" },
      { path: "/a", tags: emptyTags(), error: null },
    ]);
    expect(rows.map((t) => [t.path, t.read, t.error])).toEqual([
      ["/a", true, null],
      ["/b", true, "Unsupported format"],
      ["/c", false, null],
    ]);
    expect(withRenamedPaths(rows, new Map([["/b", "/B"]])).map((t) => [t.path, t.error])).toEqual([
      ["/a", null],
      ["/B", "Unsupported format"],
      ["/c", null],
    ]);
  });
});

describe("reading tags in chunks", () => {
  it("sizes its chunks with the tag reader's limits", () => {
    expect([nextChunkSize(8, 1), nextChunkSize(1000, 1), nextChunkSize(100, TARGET_CALL_MS)]).toEqual([32, MAX_CHUNK, 100]);
  });

  const paths = Array.from({ length: 1000 }, (_, i) => `/m/${i}.mp3`);
  const answer = (chunk: string[]): AudioTagsResult[] => chunk.map((path) => ({ path, tags: emptyTags(), error: null }));

  it("keeps each call near the target when files are slow, and reads every path once in order", async () => {
    let clock = 0;
    const sizes: number[] = [];
    const seen: string[] = [];
    let pauses = 0;
    await readTagsInChunks(paths, {
      now: () => clock,
      pause: async () => void pauses++,
      read: async (chunk) => {
        sizes.push(chunk.length);
        clock += chunk.length * 2; // 2 ms per file
        return answer(chunk);
      },
      onChunk: (rows) => seen.push(...rows.map((r) => r.path)),
    });
    expect(seen).toEqual(paths);
    expect(pauses).toBe(sizes.length - 1);
    expect(sizes[0]).toBe(FIRST_CHUNK);
    // 2 ms a file: 32, then 30 files a call (60 ms) until the rest.
    expect(sizes.slice(0, 2)).toEqual([32, 30]);
    expect(sizes.slice(1, -1).every((n) => n * 2 === TARGET_CALL_MS)).toBe(true);
  });

  it("a call that fails as a whole marks its rows; a cancel stops before the next chunk", async () => {
    let calls = 0;
    const got: AudioTagsResult[] = [];
    await readTagsInChunks(paths, {
      pause: async () => {},
      cancelled: () => calls >= 2,
      read: async (chunk) => {
        calls++;
        if (calls === 1) throw "Command read_audio_tags_batch not found";
        return answer(chunk);
      },
      onChunk: (rows) => got.push(...rows),
    });
    expect(calls).toBe(2);
    expect(got.slice(0, FIRST_CHUNK).every((r) => r.error === "Command read_audio_tags_batch not found" && r.tags === null)).toBe(true);
    expect(got.length).toBe(FIRST_CHUNK);
  });
});

describe("the tag form", () => {
  const read = { ...emptyTags(), title: "Old", artist: "A", track: 4, year: 0 };
  it.each([
    ["nothing changed sends nothing", {}, { tags: null, error: null }],
    ["a changed text goes alone", { title: "New" }, { tags: { ...emptyTags(), title: "New" }, error: null }],
    ["an emptied text clears", { artist: "" }, { tags: { ...emptyTags(), artist: "" }, error: null }],
    ["an emptied number clears with 0", { track: "" }, { tags: { ...emptyTags(), track: 0 }, error: null }],
    ["a number takes digits around spaces", { year: " 1999 " }, { tags: { ...emptyTags(), year: 1999 }, error: null }],
    ["a number refuses other text", { track: "4a" }, { tags: null, error: "Track must be a whole number" }],
    ["a number refuses what does not fit 32 bits", { disc: "4294967296" }, { tags: null, error: "Disc must be a whole number" }],
  ])("%s", (_label, edits, expected) => {
    expect(tagsToWrite(read, { ...draftOf(read), ...edits })).toEqual(expected);
  });

  it.each([
    ["a track and its total", { track: "3/12" }, { tags: { ...emptyTags(), track: 3, track_total: 12 }, error: null }],
    ["with spaces round the slash", { track: " 5 / 9 " }, { tags: { ...emptyTags(), track: 5, track_total: 9 }, error: null }],
    ["the total wins over the Track total field", { track: "3/12", track_total: "7" }, { tags: { ...emptyTags(), track: 3, track_total: 12 }, error: null }],
    ["the same track sends only the total", { track: "4/10" }, { tags: { ...emptyTags(), track_total: 10 }, error: null }],
    ["a slash without a total is refused", { track: "3/" }, { tags: null, error: "Track must be a whole number" }],
    ["a slash without a track is refused", { track: "/12" }, { tags: null, error: "Track must be a whole number" }],
    ["a total that does not fit 32 bits is refused", { track: "3/4294967296" }, { tags: null, error: "Track must be a whole number" }],
  ])("Track %s", (_label, edits, expected) => {
    expect(tagsToWrite(read, { ...draftOf(read), ...edits })).toEqual(expected);
  });

  it("shows a zero number as empty", () => {
    expect(draftOf(read).year).toBe("");
    expect(draftOf(null).title).toBe("");
  });
});

describe("result lines", () => {
  it("count the rows and list the failed ones", () => {
    expect(
      actionResult("Set cover", [
        { path: "/m/a.mp3", success: true, error: null },
        { path: "/m/b.wav", success: false, error: "No tag to write" },
      ]),
    ).toEqual({ line: "Set cover: 1 done, 1 failed", failures: ["b.wav: No tag to write"] });
  });

  it("picture sizes", () => {
    expect([artByteSize(""), artByteSize("AAAA"), artByteSize("AAA="), artByteSize("AA==")]).toEqual([0, 3, 2, 1]);
    expect([sizeText(812), sizeText(14541), sizeText(3250586)]).toEqual(["812 B", "14.2 KB", "3.1 MB"]);
  });
});
