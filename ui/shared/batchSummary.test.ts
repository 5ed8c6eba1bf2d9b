import { describe, expect, it } from "vitest";
import {
  ITEM_SAMPLE_CAP,
  SUCCESS_SAMPLE_CAP,
  mentionsAccessDenied,
  success_target_paths,
  summarize_rename_results,
  summaryItemLine,
  to_history_summary,
} from "./batchSummary";
import type { HistoryItem } from "./records";
import { summary } from "../history/fixtures";
// Rows and their summaries, the cases the back end's history tests hold too.
import golden from "../../tests/golden/history/summaries.json";

const row = (n: number, status: string): HistoryItem => ({
  original_path: `/d/old${n}.txt`,
  target_path: `/d/new${n}.txt`,
  status,
});
const rows = (from: number, count: number, status: string) => Array.from({ length: count }, (_, i) => row(from + i, status));

describe("summarize_rename_results", () => {
  it.each(golden.cases)("gives the back end's summary: $about", ({ rows, summary: expected }) => {
    expect(summarize_rename_results(rows)).toEqual(expected);
  });

  it("counts every row and keeps the first 8 successes, 20 skipped and 20 failed (10 / 25 / 3)", () => {
    const input = [...rows(0, 10, "success"), ...rows(10, 25, "skipped"), ...rows(35, 3, "failed: Permission denied (os error 13)")];
    const s = summarize_rename_results(input);
    expect([s.totalCount, s.successCount, s.skippedCount, s.failedCount]).toEqual([38, 10, 25, 3]);
    expect(s.successSamples).toEqual(input.slice(0, SUCCESS_SAMPLE_CAP));
    expect(s.skippedItems).toEqual(input.slice(10, 10 + ITEM_SAMPLE_CAP));
    expect(s.failedItems).toEqual(input.slice(35));
    expect(s.successSamples[0]).not.toBe(input[0]);
  });

  it.each<[string, string, "successCount" | "skippedCount" | "failedCount"]>([
    ["exactly success", "success", "successCount"],
    ["exactly skipped", "skipped", "skippedCount"],
    ["success in capitals", "Success", "failedCount"],
    ["SKIPPED in capitals", "SKIPPED", "failedCount"],
    ["success with a trailing space", "success ", "failedCount"],
    ["success with a full stop", "success.", "failedCount"],
    ["an empty status", "", "failedCount"],
    ["a rename failure", "failed: No such file or directory (os error 2)", "failedCount"],
  ])("a status that is %s counts under %s", (_name, status, counter) => {
    const s = summarize_rename_results([row(1, status)]);
    expect(s[counter]).toBe(1);
    expect(s.successCount + s.skippedCount + s.failedCount).toBe(1);
  });

  it("keeps counting after a list is full (25 failed: 20 kept)", () => {
    const s = summarize_rename_results(rows(0, 25, "failed: x"));
    expect(s.failedCount).toBe(25);
    expect(s.failedItems.map((r) => r.original_path)).toEqual(rows(0, 20, "").map((r) => r.original_path));
    expect([s.successCount, s.skippedCount, s.successSamples.length, s.skippedItems.length]).toEqual([0, 0, 0, 0]);
  });

  it("gives the empty summary for no rows", () => {
    expect(summarize_rename_results([])).toEqual(summary());
  });
});

describe("success_target_paths", () => {
  it("takes the targets of exact successes, in row order", () => {
    const input = [row(1, "success"), row(2, "skipped"), row(3, "Success"), row(4, "success"), row(5, "failed: x")];
    expect(success_target_paths(input)).toEqual(["/d/new1.txt", "/d/new4.txt"]);
  });
});

describe("to_history_summary", () => {
  it("keeps exactly the seven fields, as copies", () => {
    const base = summarize_rename_results([row(1, "success"), row(2, "skipped")]);
    const widened = { ...base, extra: 1, successSamples: [{ ...base.successSamples[0], note: "x" }] };
    const out = to_history_summary(widened);
    expect(Object.keys(out)).toEqual([
      "totalCount",
      "successCount",
      "skippedCount",
      "failedCount",
      "failedItems",
      "skippedItems",
      "successSamples",
    ]);
    expect(Object.keys(out.successSamples[0])).toEqual(["original_path", "target_path", "status"]);
    expect(out.skippedItems).toEqual(base.skippedItems);
    expect(out.skippedItems).not.toBe(base.skippedItems);
  });
});

describe("summary lines and the access-denied test", () => {
  it.each([
    ["/a/b/old.jpg", "/a/b/new.jpg", "skipped", "old.jpg → new.jpg (skipped)"],
    ["/pics/a\\b.jpg", "/pics/a\\b_x.jpg", "failed: x", "a\\b.jpg → a\\b_x.jpg (failed: x)"],
    ["bare.txt", "other.txt", "skipped", "bare.txt → other.txt (skipped)"],
  ])("%s → %s", (original_path, target_path, status, line) => {
    expect(summaryItemLine({ original_path, target_path, status })).toBe(line);
  });

  it.each([
    ["failed: Access denied. If your Music folder is protected…", true],
    ["failed: ACCESS DENIED", true],
    ["failed: Permission denied (os error 13)", false],
  ])("a failed status %s shows the hint: %s", (status, shown) => {
    expect(mentionsAccessDenied(summarize_rename_results([row(1, status)]))).toBe(shown);
  });

  it("looks at failed rows only", () => {
    const s = summarize_rename_results([{ ...row(1, "skipped"), target_path: "/d/access denied.txt" }]);
    expect(mentionsAccessDenied(s)).toBe(false);
  });
});
