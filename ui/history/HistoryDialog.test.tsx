import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { HistoryDialog, type HistoryDialogProps } from "./HistoryDialog";
import { entry, item, summary } from "./fixtures";
import type { HistoryLog } from "../shared/records";

function show(parts: Partial<HistoryDialogProps> = {}) {
  const props: HistoryDialogProps = {
    historyEntries: [],
    historyLoading: false,
    historyError: null,
    expandedBatchIds: new Set(),
    onToggle: vi.fn(),
    onClose: vi.fn(),
    ...parts,
  };
  render(<HistoryDialog {...props} />);
  return props;
}

function showUnfolded(e: HistoryLog) {
  show({ historyEntries: [e], expandedBatchIds: new Set([e.batchId]) });
  return screen.getByTestId("history-entry-details");
}

const lines = (block: HTMLElement) => Array.from(block.children) as HTMLElement[];
const headings = (details: HTMLElement) => Array.from(details.querySelectorAll("h4")).map((h) => h.textContent);

describe("HistoryDialog frame", () => {
  it("shows the title, the description and Close over a dimmed backdrop", () => {
    show();
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toContain("bg-black/40");
    expect(screen.getByTestId("history-panel").className).toContain("max-h-[85vh]");
    expect(screen.getByTestId("history-panel").className).toContain("max-w-[42rem]");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("History");
    screen.getByText("Recent rename, move, copy, and photo rename operations (persisted across sessions).");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Close"]);
  });

  it("closes by Close or the backdrop, never by a click inside the panel or a key", () => {
    const props = show({ historyEntries: [entry("a")] });
    fireEvent.click(screen.getByTestId("history-panel"));
    fireEvent.click(screen.getByText("History"));
    fireEvent.click(screen.getByTestId("history-area"));
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog"));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTestId("history-close"));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});

describe("HistoryDialog area", () => {
  it.each<[string, Partial<HistoryDialogProps>, string]>([
    ["loading wins over everything", { historyLoading: true, historyError: "boom", historyEntries: [entry("a")] }, "Loading…"],
    ["an error wins over entries", { historyError: "error returned from database: (code: 5) database is locked" }, "error returned from database: (code: 5) database is locked"],
    ["no entries", {}, "No history yet. Run a rename, move, copy, or photo rename to see entries here."],
  ])("%s", (_name, parts, text) => {
    show(parts);
    expect(screen.getByTestId("history-area").textContent).toBe(text);
    expect(screen.queryAllByTestId("history-entry")).toHaveLength(0);
  });

  it("shows the error text in red", () => {
    show({ historyError: "no such table: history_logs" });
    expect(screen.getByTestId("history-error").className).toContain("text-red-600");
  });

  it("lists the entries in reply order with label, time, counts and marker", () => {
    const entries = [
      entry("b2", { operationType: "photo_rename", timestamp: "2024-07-03T10:00:00.000Z", summary: summary({ totalCount: 12, successCount: 9, skippedCount: 2, failedCount: 1 }) }),
      entry("b1", { operationType: "batch_magic", timestamp: "not a time" }),
      entry("b0", { operationType: "" }),
    ];
    show({ historyEntries: entries, expandedBatchIds: new Set(["b1"]) });
    const rows = screen.getAllByTestId("history-entry");
    expect(rows.map((r) => r.getAttribute("data-batch-id"))).toEqual(["b2", "b1", "b0"]);
    const first = within(rows[0]);
    expect(first.getByTestId("history-entry-label").textContent).toBe("Photo Rename");
    expect(first.getByTestId("history-entry-label").className).toContain("font-semibold");
    expect(first.getByTestId("history-entry-time").textContent).toBe(new Date("2024-07-03T10:00:00.000Z").toLocaleString());
    expect(first.getByTestId("history-entry-counts").textContent).toBe("12 total · ✓9 · ↷2 · ✗1");
    expect(first.getByTestId("history-entry-marker").textContent).toBe("▶");
    const second = within(rows[1]);
    expect(second.getByTestId("history-entry-label").textContent).toBe("batch_magic");
    expect(second.getByTestId("history-entry-time").textContent).toBe("not a time");
    expect(second.getByTestId("history-entry-marker").textContent).toBe("▼");
    expect(within(rows[2]).getByTestId("history-entry-label").textContent).toBe("");
  });

  it("toggles an entry by its batch id when its header is clicked", () => {
    const props = show({ historyEntries: [entry("x1"), entry("x2")] });
    fireEvent.click(screen.getAllByTestId("history-entry-header")[1]);
    expect(props.onToggle).toHaveBeenCalledWith("x2");
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe("HistoryDialog details", () => {
  it("shows only the skipped sample when there are successes and one skipped row", () => {
    const details = showUnfolded(
      entry("e", {
        summary: summary({
          totalCount: 4,
          successCount: 3,
          skippedCount: 1,
          skippedItems: [item("/in/a.txt", "/in/b.txt", "skipped")],
          successSamples: [item("/x/1", "/x/one", "success"), item("/x/2", "/x/two", "success"), item("/x/3", "/x/three", "success")],
        }),
      }),
    );
    expect(headings(details)).toEqual(["Skipped (sample)"]);
    expect(screen.queryByTestId("history-success-line")).toBeNull();
    const skipped = screen.getByTestId("history-skipped");
    expect(skipped.querySelector("h4")!.className).toContain("text-amber-600");
    const [block] = within(skipped).getAllByTestId("history-item");
    const [name, target, status] = lines(block);
    expect([name.textContent, target.textContent, status.textContent]).toEqual(["a.txt", "→ b.txt", "skipped"]);
    expect(name.getAttribute("title")).toBe("/in/a.txt");
    expect(target.getAttribute("title")).toBe("/in/b.txt");
    expect(status.getAttribute("title")).toBeNull();
    expect(name.className).toContain("text-slate-500");
    expect(target.className).toContain("text-amber-600");
    expect(status.className).toContain("text-amber-600");
    for (const line of [name, target, status]) expect(line.className).toContain("truncate");
    expect(block.parentElement!.className).toContain("font-mono");
  });

  it("shows skipped, then failed, then the legacy list of every row", () => {
    const legacy = [
      item("/m/a.mp3", "/m/A.mp3", "success"),
      item("/m/b.mp3", "/m/b.mp3", "skipped"),
      item("/m/c.mp3", "/m/C.mp3", "failed: Permission denied (os error 13)"),
    ];
    const details = showUnfolded(
      entry("old", {
        summary: summary({ totalCount: 3, successCount: 1, skippedCount: 1, failedCount: 1, skippedItems: [legacy[1]], failedItems: [legacy[2]], successSamples: [legacy[0]] }),
        legacyItems: legacy,
      }),
    );
    expect(headings(details)).toEqual(["Skipped (sample)", "Failed (sample)", "Legacy full list"]);

    const failed = screen.getByTestId("history-failed");
    expect(failed.querySelector("h4")!.className).toContain("text-red-600");
    const [fname, ftarget, fstatus] = lines(within(failed).getByTestId("history-item"));
    expect(fname.className).toContain("text-slate-500");
    expect(ftarget.className).toContain("text-red-600");
    expect(fstatus.className).toContain("text-red-600");
    expect(fstatus.textContent).toBe("failed: Permission denied (os error 13)");

    const legacyList = screen.getByTestId("history-legacy");
    expect(legacyList.querySelector("h4")!.className).toContain("text-slate-500");
    const blocks = within(legacyList).getAllByTestId("history-item");
    expect(blocks.map((b) => lines(b)[0].textContent)).toEqual(["a.mp3", "b.mp3", "c.mp3"]);
    const list = blocks[0].parentElement!;
    expect(list.className).toContain("max-h-[10rem]");
    expect(list.className).toContain("overflow-y-auto");
    expect(list.className).not.toContain("font-mono");
    const statusColours = blocks.map((b) => lines(b)[2].className.match(/text-(emerald|amber)-600/)![1]);
    expect(statusColours).toEqual(["emerald", "amber", "amber"]);
    for (const b of blocks) expect(lines(b)[1].className).toContain("text-emerald-600");
    expect(screen.queryByTestId("history-success-line")).toBeNull();
  });

  it("names the successful files in one line when nothing was skipped or failed", () => {
    const samples = Array.from({ length: 8 }, (_, i) => item(`/p/old${i}.jpg`, `/p/x\\new${i}.jpg`, "success"));
    const details = showUnfolded(entry("ok", { summary: summary({ totalCount: 250, successCount: 250, successSamples: samples }) }));
    expect(headings(details)).toEqual([]);
    const line = screen.getByTestId("history-success-line");
    expect(line.textContent).toBe(
      "All 250 rename(s) succeeded. Sample: x\\new0.jpg, x\\new1.jpg, x\\new2.jpg, x\\new3.jpg, x\\new4.jpg, x\\new5.jpg, x\\new6.jpg, x\\new7.jpg",
    );
    expect(screen.getByTestId("history-entry-counts").textContent).toBe("250 total · ✓250 · ↷0 · ✗0");
  });

  it("draws an empty details area for the empty summary", () => {
    const details = showUnfolded(entry("empty"));
    expect(details.textContent).toBe("");
    expect(details.children).toHaveLength(0);
    expect(screen.getByTestId("history-entry-counts").textContent).toBe("0 total · ✓0 · ↷0 · ✗0");
  });

  it("leaves out an empty legacy list", () => {
    const details = showUnfolded(entry("l", { legacyItems: [] }));
    expect(details.children).toHaveLength(0);
  });

  it("gives an empty name after the arrow for a target ending with a separator", () => {
    showUnfolded(entry("sep", { summary: summary({ totalCount: 1, failedCount: 1, failedItems: [item("/d/f", "/d/", "failed: x")] }) }));
    const [, target] = lines(screen.getByTestId("history-item"));
    expect(target.textContent).toBe("→ ");
    expect(target.getAttribute("title")).toBe("/d/");
  });

  it("shows no details for an entry that is not unfolded", () => {
    show({ historyEntries: [entry("f", { legacyItems: [item("a", "b", "success")] })] });
    expect(screen.queryByTestId("history-entry-details")).toBeNull();
  });
});
