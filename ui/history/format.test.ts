import { describe, expect, it } from "vitest";
import { countsText, formatHistoryTime } from "./format";
import { operationTypeLabel } from "../shared/operationTypes";
import { fileNameOf } from "../shared/pathText";

describe("operationTypeLabel", () => {
  it.each([
    ["rename", "Rename"],
    ["move", "Move"],
    ["copy", "Copy"],
    ["photo_rename", "Photo Rename"],
    ["music_rename", "Music Fixer rename"],
    ["cloud_rename", "Cloud Renamer"],
    ["Rename", "Rename"],
    ["batch_magic", "batch_magic"],
    ["", ""],
    ["toString", "toString"],
    ["__proto__", "__proto__"],
  ])("%j shows as %j", (type, label) => {
    expect(operationTypeLabel(type)).toBe(label);
  });
});

describe("formatHistoryTime", () => {
  it("shows a stored UTC time as the local default date-and-time text", () => {
    const stored = "2024-07-03T09:46:40.321Z";
    expect(formatHistoryTime(stored)).toBe(new Date(Date.UTC(2024, 6, 3, 9, 46, 40, 321)).toLocaleString());
    expect(formatHistoryTime(stored)).not.toBe(stored);
  });

  it.each(["yesterday", "", "2024-13-45T99:00:00.000Z", "not a date"])("shows %j unchanged", (text) => {
    expect(formatHistoryTime(text)).toBe(text);
  });
});

describe("fileNameOf", () => {
  // Paths split at "/" only: a backslash is a character of a file name on this platform.
  it.each([
    ["/home/u/a b/c.txt", "c.txt"],
    ["/home/u/a\\b.txt", "a\\b.txt"],
    ["/home/u\\x/dir\\name", "dir\\name"],
    ["/mixed\\dir/name", "name"],
    ["plain.txt", "plain.txt"],
    ["back\\slash\\", "back\\slash\\"],
    ["/tmp/", ""],
    ["", ""],
  ])("%j gives %j", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("countsText", () => {
  it("writes the four counts in order", () => {
    expect(countsText({ totalCount: 12, successCount: 9, skippedCount: 2, failedCount: 1 })).toBe(
      "12 total · ✓9 · ↷2 · ✗1",
    );
  });
});
