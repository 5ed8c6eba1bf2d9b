import { describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { RenameSummary } from "./RenameSummary";
import { summarize_rename_results } from "./batchSummary";
import type { HistoryItem } from "./records";

const rows = (from: number, count: number, status: string): HistoryItem[] =>
  Array.from({ length: count }, (_, i) => ({
    original_path: `/music/old${from + i}.mp3`,
    target_path: `/music/new${from + i}.mp3`,
    status,
  }));

const mixed = summarize_rename_results([...rows(0, 10, "success"), ...rows(10, 25, "skipped"), ...rows(35, 3, "failed: Permission denied (os error 13)")]);

const show = (summary = mixed, title?: string) => {
  const onClose = vi.fn();
  render(<RenameSummary summary={summary} title={title} onClose={onClose} />);
  return onClose;
};

const lines = (testId: string) => within(screen.getByTestId(testId)).getAllByRole("listitem").map((li) => li.textContent);

describe("RenameSummary", () => {
  it("shows the counts, the skipped and failed rows under their headings, and the samples", () => {
    show();
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Rename completed");
    expect(screen.getByTestId("rename-summary-counts").textContent).toBe("Total: 38 | Success: 10 | Skipped: 25 | Failed: 3");
    expect(within(screen.getByTestId("rename-summary-skipped")).getByRole("heading").textContent).toBe("Skipped (showing up to 20)");
    expect(lines("rename-summary-skipped")).toHaveLength(20);
    expect(lines("rename-summary-skipped")[0]).toBe("old10.mp3 → new10.mp3 (skipped)");
    expect(within(screen.getByTestId("rename-summary-failed")).getByRole("heading").textContent).toBe("Failed (showing up to 3)");
    expect(lines("rename-summary-failed")).toEqual([35, 36, 37].map((n) => `old${n}.mp3 → new${n}.mp3 (failed: Permission denied (os error 13))`));
    expect(screen.getByTestId("rename-summary-rows").className).toContain("max-h-48");
    expect(screen.getByTestId("rename-summary-samples").textContent).toBe(
      `Sample renamed paths (first 8): ${[0, 1, 2, 3, 4, 5, 6, 7].map((n) => `new${n}.mp3`).join(", ")}`,
    );
    expect(screen.queryByTestId("access-denied-hint")).toBeNull();
  });

  it("takes the screen's title, and leaves out empty sections", () => {
    show(summarize_rename_results(rows(0, 2, "success")), "Photos renamed");
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Photos renamed");
    expect(screen.queryByTestId("rename-summary-rows")).toBeNull();
  });

  it("shows the hint for an access-denied failure in any letter case, with Linux advice", () => {
    show(summarize_rename_results([...rows(0, 1, "failed: access DENIED. If your Music folder…")]));
    const hint = screen.getByTestId("access-denied-hint");
    expect(hint.querySelector("strong")!.textContent).toBe("Access denied?");
    expect(Array.from(hint.querySelectorAll("code")).map((c) => c.textContent)).toEqual(["ls -ld", "chmod u+w", "lsattr", "sudo chattr -i"]);
    expect(hint.textContent).not.toMatch(/Windows/);
  });

  it("says a history log that did not record the run, and nothing when it did", () => {
    render(<RenameSummary summary={mixed} historyFailure="database is locked" onClose={() => {}} />);
    expect(screen.getByTestId("rename-summary-history").textContent).toBe("The history log did not record this run: database is locked");
    cleanup();
    show();
    expect(screen.queryByTestId("rename-summary-history")).toBeNull();
  });

  it("hides the sample line while reload is unticked, and closes with the box's state", () => {
    const onClose = show();
    const box = screen.getByTestId("rename-summary-reload") as HTMLInputElement;
    expect(box.checked).toBe(true);
    fireEvent.click(box);
    expect(screen.queryByTestId("rename-summary-samples")).toBeNull();
    fireEvent.click(screen.getByTestId("rename-summary-ok"));
    expect(onClose).toHaveBeenLastCalledWith(false);
    fireEvent.click(box);
    expect(screen.getByTestId("rename-summary-samples")).toBeTruthy();
    fireEvent.click(screen.getByText(/Total: 38/));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTestId("rename-summary"));
    expect(onClose).toHaveBeenLastCalledWith(true);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
