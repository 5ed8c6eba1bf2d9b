// The History dialog as the shell runs it: opened from the footer, loaded at
// each opening, with its state kept across closing.
import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AppShell } from "../shell/AppShell";
import { installFakeBridge } from "../tests/fakeBridge";
import { entry, item, summary } from "./fixtures";

const openHistory = () => fireEvent.click(screen.getByTestId("footer-history"));
const closeHistory = () => fireEvent.click(screen.getByTestId("history-close"));
const area = () => screen.getByTestId("history-area").textContent;
const batchIds = () => screen.queryAllByTestId("history-entry").map((e) => e.getAttribute("data-batch-id"));
const EMPTY_TEXT = "No history yet. Run a rename, move, copy, or photo rename to see entries here.";

const skippedEntry = entry("b-1", {
  summary: summary({ totalCount: 1, skippedCount: 1, skippedItems: [item("/a/x.txt", "/a/x.txt", "skipped")] }),
});

describe("History dialog in the shell", () => {
  it("opens from the footer button, shows Loading… at once and then the reply", async () => {
    const fake = installFakeBridge();
    const pending = fake.hold("get_history_logs");
    render(<AppShell />);
    const button = screen.getByTestId("footer-history");
    expect(button.getAttribute("title")).toBe("History");
    expect(button.textContent).toBe("History");
    expect(screen.queryByTestId("history-dialog")).toBeNull();

    openHistory();
    expect(area()).toBe("Loading…");
    expect(fake.callsOf("get_history_logs")).toEqual([{ cmd: "get_history_logs", args: {} }]);
    await act(async () => pending.resolve([skippedEntry, entry("b-0")]));
    expect(batchIds()).toEqual(["b-1", "b-0"]);
  });

  it.each([
    ["null", null],
    ["an empty array", []],
  ])("shows the empty text for a reply of %s", async (_name, reply) => {
    installFakeBridge({ get_history_logs: reply });
    render(<AppShell />);
    openHistory();
    await waitFor(() => expect(area()).toBe(EMPTY_TEXT));
  });

  it("keeps unfolded entries unfolded after closing and opening again, and loads each time", async () => {
    const fake = installFakeBridge({ get_history_logs: [skippedEntry, entry("b-0")] });
    render(<AppShell />);
    openHistory();
    await waitFor(() => expect(batchIds()).toEqual(["b-1", "b-0"]));
    fireEvent.click(screen.getAllByTestId("history-entry-header")[0]);
    expect(screen.getByTestId("history-skipped")).toBeTruthy();
    closeHistory();
    expect(screen.queryByTestId("history-dialog")).toBeNull();

    // A new batch arrived meanwhile; the reopened list has it and b-1 stays unfolded.
    fake.on("get_history_logs", [entry("b-2"), skippedEntry, entry("b-0")]);
    openHistory();
    await waitFor(() => expect(batchIds()).toEqual(["b-2", "b-1", "b-0"]));
    expect(fake.callsOf("get_history_logs")).toHaveLength(2);
    const markers = screen.getAllByTestId("history-entry-marker").map((m) => m.textContent);
    expect(markers).toEqual(["▶", "▼", "▶"]);
    expect(screen.getAllByTestId("history-entry-details")).toHaveLength(1);

    // Folding again works, and the backdrop closes too.
    fireEvent.click(screen.getAllByTestId("history-entry-header")[1]);
    expect(screen.queryByTestId("history-entry-details")).toBeNull();
    fireEvent.click(screen.getByTestId("history-dialog"));
    expect(screen.queryByTestId("history-dialog")).toBeNull();
  });

  it("shows a failed load in red with an empty list, and the next opening tries again", async () => {
    const fake = installFakeBridge({ get_history_logs: [entry("b-0")] });
    render(<AppShell />);
    openHistory();
    await waitFor(() => expect(batchIds()).toEqual(["b-0"]));
    closeHistory();

    fake.fail("get_history_logs", "pool timed out while waiting for an open connection");
    openHistory();
    await waitFor(() => expect(screen.getByTestId("history-error").textContent).toBe("pool timed out while waiting for an open connection"));
    expect(batchIds()).toEqual([]);
    closeHistory();

    fake.on("get_history_logs", [entry("b-0")]);
    openHistory();
    expect(area()).toBe("Loading…");
    await waitFor(() => expect(batchIds()).toEqual(["b-0"]));
    expect(screen.queryByTestId("history-error")).toBeNull();
  });

  it("stores a load that ends after the dialog was closed", async () => {
    const fake = installFakeBridge();
    const pending = fake.hold("get_history_logs");
    render(<AppShell />);
    openHistory();
    closeHistory();
    await act(async () => pending.resolve([entry("late")]));

    // The next opening shows the stored entries until its own load ends.
    const next = fake.hold("get_history_logs");
    openHistory();
    expect(area()).toBe("Loading…");
    await act(async () => next.resolve([entry("late"), entry("later")]));
    expect(batchIds()).toEqual(["late", "later"]);
  });

  it("lets only the newest of two overlapping loads store its outcome", async () => {
    const fake = installFakeBridge();
    const first = fake.hold("get_history_logs");
    render(<AppShell />);
    openHistory();
    closeHistory();
    const second = fake.hold("get_history_logs");
    openHistory();
    await act(async () => second.resolve([entry("new")]));
    expect(batchIds()).toEqual(["new"]);
    await act(async () => first.reject("error returned from database: (code: 5) database is locked"));
    expect(batchIds()).toEqual(["new"]);
    expect(screen.queryByTestId("history-error")).toBeNull();
  });

  it("does not reload while it stays open", async () => {
    const fake = installFakeBridge({ get_history_logs: [entry("b-0")] });
    render(<AppShell />);
    openHistory();
    await waitFor(() => expect(batchIds()).toEqual(["b-0"]));
    fireEvent.click(screen.getAllByTestId("history-entry-header")[0]);
    fireEvent.click(screen.getAllByTestId("history-entry-header")[0]);
    expect(fake.callsOf("get_history_logs")).toHaveLength(1);
  });
});
