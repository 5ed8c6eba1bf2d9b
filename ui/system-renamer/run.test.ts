import { describe, expect, it } from "vitest";
import { call } from "../shared/commands";
import { NOTHING_SELECTED, TRIM_BANNER, unchangedRows } from "./preview";
import type { RunPlan } from "./plan";
import { closeSummary, followRenameProgress, progressFromEvent, runRename } from "./run";
import { selectedPositions } from "./selection";
import type { PendingSummary } from "./state";
import { pathsIn } from "./fixtures";
import { NUMBERING, PREFIX, fileRow, installFakeBackEnd, runStore } from "./runFixtures";
import { summarize_rename_results } from "../shared/batchSummary";

const SEVEN = ["totalCount", "successCount", "skippedCount", "failedCount", "failedItems", "skippedItems", "successSamples"];

/** A files session of the given paths, its first page shown, every row selected. */
function sessionStore(back: ReturnType<typeof installFakeBackEnd>, paths: string[], over = {}) {
  back.sessions.set("s1", paths);
  const rows = paths.slice(0, 200).map(fileRow);
  return runStore({
    sessionId: "s1",
    sessionKind: "files",
    totalCount: paths.length,
    listRows: rows,
    previewRows: unchangedRows(rows),
    appliedRules: [PREFIX("x_"), NUMBERING],
    ...over,
  });
}

const go = (store: ReturnType<typeof runStore>) => runRename(store.getState, store.setState, call);

describe("a run over an index session", () => {
  it("runs every path but the unchecked ones from a fresh preview of the session, and records the seven fields", async () => {
    const paths = pathsIn("/d", 450);
    const back = installFakeBackEnd(paths);
    const store = sessionStore(back, paths, { deselectedPaths: new Set([paths[1]]) });
    const progress: unknown[] = [];
    const unsubscribe = store.subscribe((now, before) => {
      if (now.runProgress !== before.runProgress) progress.push(now.runProgress);
    });
    await go(store);
    unsubscribe();

    expect(back.fake.callsOf("list_index_page")).toHaveLength(0);
    expect(back.fake.callsOf("preview_rename_batch")).toHaveLength(0);
    const [previewCall] = back.fake.callsOf("preview_index_session");
    expect(previewCall.args.input).toMatchObject({ sessionId: "s1", sessionKind: "files", excludedPaths: [paths[1]], collisionStrategy: "append_number" });
    expect((previewCall.args.input as any).ruleChain).toEqual([
      { id: "prefix", parameters: { prefix_string: "x_" } },
      { id: "numbering", parameters: NUMBERING.parameters },
    ]);
    const [exec] = back.fake.callsOf("execute_rename_batch");
    expect(exec.args.strategy).toBe("append_number");
    expect((exec.args.items as any[]).slice(0, 2)).toEqual([
      { original_path: "/d/f0000.txt", new_name: "x_f0000-1.txt" },
      { original_path: "/d/f0002.txt", new_name: "x_f0002-2.txt" },
    ]);
    expect(back.files.has("/d/f0001.txt")).toBe(true);

    expect(back.history).toHaveLength(1);
    expect(back.history[0].operationType).toBe("rename");
    expect(Object.keys(back.history[0].summary!)).toEqual(SEVEN);
    const s = store.getState();
    expect(s.pendingSummary).toMatchObject({ indexedMode: true, indexKindAtRun: "files" });
    expect(s.pendingSummary!.summary.successCount).toBe(449);
    expect(s.pendingSummary!.successTargets[1]).toBe("/d/x_f0002-2.txt");
    expect(s.runProgress).toBeNull();
    // The session's count first, then the number of paths to run, full once
    // the batch has answered, then none.
    expect(progress).toEqual([
      { current: 0, total: 450 },
      { current: 0, total: 449 },
      { current: 449, total: 449 },
      null,
    ]);
    expect(s.listRows[0].path).toBe("/d/f0000.txt");
  });

  it.each<[string, object, string, number]>([
    ["every path unchecked", { deselectedPaths: new Set(pathsIn("/d", 3)) }, NOTHING_SELECTED, 1],
    ["a prefix with a slash", { appliedRules: [PREFIX("a/b")] }, "Prefix contains illegal characters", 1],
    ["a trim warning", { appliedRules: [{ id: "trim_text", name: "Trim Text", parameters: { length: 9 } }] }, TRIM_BANNER, 1],
  ])("stops with the banner for %s, renaming nothing", async (_name, over, banner, previews) => {
    const back = installFakeBackEnd(pathsIn("/d", 3));
    const store = sessionStore(back, pathsIn("/d", 3), { errorBanner: "old", ...over });
    await go(store);
    expect(store.getState().errorBanner).toBe(banner);
    expect(back.fake.callsOf("preview_index_session")).toHaveLength(previews);
    expect(back.fake.callsOf("execute_rename_batch")).toHaveLength(0);
    expect(store.getState().runProgress).toBeNull();
    expect(store.getState().pendingSummary).toBeNull();
  });
});

describe("a run works from what stood when Rename was pressed", () => {
  it("an index-mode run keeps its rules, strategy and selection when Clear List is pressed while the session is previewed", async () => {
    const paths = pathsIn("/d", 6);
    const back = installFakeBackEnd(paths);
    const store = sessionStore(back, paths, { deselectedPaths: new Set([paths[2]]), collisionStrategy: "skip" });
    const read = back.fake.hold("preview_index_session");
    const run = go(store);
    store.getState().clearList();
    store.setState({ collisionStrategy: "append_number", deselectedPaths: new Set([paths[0]]) });
    const [previewCall] = back.fake.callsOf("preview_index_session");
    expect((previewCall.args.input as any).ruleChain.map((r: any) => r.id)).toEqual(["prefix", "numbering"]);
    expect(previewCall.args.input).toMatchObject({ collisionStrategy: "skip", excludedPaths: [paths[2]] });
    const kept = paths.filter((p) => p !== paths[2]);
    read.resolve({
      paths,
      names: paths.map((p) => (kept.includes(p) ? `x_${p.slice(3, -4)}-${kept.indexOf(p) + 1}.txt` : null)),
      warnings: paths.map(() => null),
      taken: [],
    });
    await run;

    const [exec] = back.fake.callsOf("execute_rename_batch");
    expect(exec.args.strategy).toBe("skip");
    expect((exec.args.items as any[]).map((i) => i.new_name)).toEqual(["x_f0000-1.txt", "x_f0001-2.txt", "x_f0003-3.txt", "x_f0004-4.txt", "x_f0005-5.txt"]);
    expect(store.getState().pendingSummary!.summary.successCount).toBe(5);
    expect(back.history[0].summary!.successCount).toBe(5);
    expect(back.files.has(paths[2])).toBe(true);
  });

  it("a list-mode run keeps its rows and strategy when the list is cleared while its own preview is asked", async () => {
    const paths = pathsIn("/l", 3);
    const back = installFakeBackEnd(paths);
    const rows = paths.map(fileRow);
    const store = runStore({ listRows: rows, previewRows: unchangedRows(rows), deselectedPaths: new Set([paths[1]]), appliedRules: [NUMBERING], collisionStrategy: "skip" });
    const asked = back.fake.hold("preview_rename_batch");
    const run = go(store);
    store.getState().clearList();
    store.setState({ collisionStrategy: "append_number" });
    asked.resolve([paths[0], paths[2]].map((p, i) => ({ original_path: p, preview_name: `f-${i + 1}.txt`, preview_extension: "txt", warning: null })));
    await run;
    const [exec] = back.fake.callsOf("execute_rename_batch");
    expect(exec.args).toEqual({
      items: [
        { original_path: paths[0], new_name: "f-1.txt" },
        { original_path: paths[2], new_name: "f-2.txt" },
      ],
      strategy: "skip",
    });
    expect(store.getState().listRows).toEqual([]);
  });
});

describe("a list-mode run", () => {
  function listStore(n: number, over = {}) {
    const rows = pathsIn("/l", n).map(fileRow);
    return runStore({ listRows: rows, previewRows: unchangedRows(rows), appliedRules: [PREFIX("p_")], ...over });
  }

  it("renames the selected rows from the preview on show and takes the renamed rows out", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 5));
    const store = listStore(5, { deselectedPaths: new Set(["/l/f0001.txt", "/l/f0002.txt", "/l/f0004.txt"]), previewActive: true, focusedPath: "/l/f0003.txt" });
    const shown = store.getState().previewRows.map((r, i) => (i === 0 || i === 3 ? { ...r, preview_name: `p_${r.preview_name}` } : r));
    const plan: RunPlan = {
      paths: shown.map((r) => r.original_path),
      names: shown.map((r, i) => (i === 0 || i === 3 ? r.preview_name : null)),
      warnings: shown.map(() => null),
      taken: null,
      placed: null,
    };
    store.setState({ previewRows: shown, plan });
    await go(store);
    expect(back.fake.callsOf("preview_rename_batch")).toHaveLength(0);
    expect(back.fake.callsOf("execute_rename_batch")[0].args.items).toEqual([
      { original_path: "/l/f0000.txt", new_name: "p_f0000.txt" },
      { original_path: "/l/f0003.txt", new_name: "p_f0003.txt" },
    ]);
    const s = store.getState();
    expect(s.listRows.map((r) => r.path)).toEqual(["/l/f0001.txt", "/l/f0002.txt", "/l/f0004.txt"]);
    expect(s.previewRows.map((r) => r.original_path)).toEqual(["/l/f0001.txt", "/l/f0002.txt", "/l/f0004.txt"]);
    expect([selectedPositions(s).size, s.focusedPath]).toEqual([0, null]);
    expect(s.pendingSummary).toMatchObject({ indexedMode: false, indexKindAtRun: null, successTargets: ["/l/p_f0000.txt", "/l/p_f0003.txt"] });
  });

  it("computes its own preview when the live preview is off, and switches it on", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 3));
    const store = listStore(3, { deselectedPaths: new Set(["/l/f0000.txt", "/l/f0002.txt"]), appliedRules: [NUMBERING] });
    await go(store);
    expect((back.fake.callsOf("preview_rename_batch")[0].args.input as any).paths).toEqual(["/l/f0001.txt"]);
    expect(back.fake.callsOf("execute_rename_batch")[0].args.items).toEqual([{ original_path: "/l/f0001.txt", new_name: "f0001-1.txt" }]);
    expect(store.getState().previewActive).toBe(true);
  });

  it("refuses to run, with the rule's error and no history, when the live preview failed for what is shown", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 2));
    const store = listStore(2, {
      appliedRules: [PREFIX("a/b")],
      previewActive: true,
      previewFailure: "Prefix contains illegal characters",
    });
    await go(store);
    expect(store.getState().errorBanner).toBe("Prefix contains illegal characters");
    expect(back.fake.callsOf("execute_rename_batch")).toHaveLength(0);
    expect(back.history).toEqual([]);
    expect([store.getState().runProgress, store.getState().pendingSummary]).toEqual([null, null]);
  });

  it("opens the summary, saying the history log's failure in it, when the history call fails", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 2));
    back.fake.fail("append_history_log", "error returned from database: (code: 8) attempt to write a readonly database");
    const store = listStore(2, { appliedRules: [NUMBERING] });
    await go(store);
    const s = store.getState();
    expect(s.errorBanner).toBeNull();
    expect(s.pendingSummary?.historyFailure).toBe("error returned from database: (code: 8) attempt to write a readonly database");
    expect(s.pendingSummary?.summary.successCount).toBe(2);
    expect(s.listRows).toHaveLength(0);
    expect(s.runProgress).toBeNull();
    expect(back.files.has("/l/f0000-1.txt")).toBe(true);
  });
});

describe("progress events", () => {
  it.each<[string, object | null, unknown, object | null]>([
    ["move the bar during a run", { current: 0, total: 5 }, [3, 5, "/a"], { current: 3, total: 5 }],
    ["are ignored outside a run", null, [3, 5, "/a"], null],
    ["of a wrong shape are ignored", { current: 1, total: 5 }, { current: 9 }, { current: 1, total: 5 }],
  ])("%s", (_name, now, payload, after) => {
    expect(progressFromEvent(now as any, payload)).toEqual(after);
  });

  it("draws the first event of a batch at once and the newest at the next frame, and nothing after the run", async () => {
    installFakeBackEnd();
    const store = runStore({ runProgress: { current: 0, total: 3 } });
    const seen: unknown[] = [];
    store.subscribe((now, before) => now.runProgress !== before.runProgress && seen.push(now.runProgress));
    const stop = followRenameProgress(store.setState);
    await new Promise((res) => setTimeout(res, 0));
    window.__TSL_EVENTS__?.([1, 2, 3].map((i) => ({ event: "rename-progress", payload: [i, 3, `/a/${i}`] })));
    await new Promise((res) => setTimeout(res, 50));
    expect(seen).toEqual([
      { current: 1, total: 3 },
      { current: 3, total: 3 },
    ]);
    store.setState({ runProgress: null });
    window.__TSL_EVENTS__?.([{ event: "rename-progress", payload: [3, 3, ""] }]);
    await new Promise((res) => setTimeout(res, 50));
    expect(store.getState().runProgress).toBeNull();
    stop();
  });

  it("stops listening when stopped before the listening was set up", async () => {
    const back = installFakeBackEnd();
    let confirm!: (id: number) => void;
    back.fake.on("plugin:event|listen", () => new Promise((res) => (confirm = res)));
    const store = runStore({ runProgress: { current: 0, total: 2 } });
    const stop = followRenameProgress(store.setState);
    stop();
    confirm(7);
    await new Promise((res) => setTimeout(res, 0));
    expect(back.fake.callsOf("plugin:event|unlisten").map((c) => c.args.eventId)).toEqual([7]);
    window.__TSL_EVENTS__?.([{ event: "rename-progress", payload: [2, 2, ""] }]);
    expect(store.getState().runProgress).toEqual({ current: 0, total: 2 });
  });
});

// ---------------------------------------------------------------------------
// After the summary dialog

const pending = (over: Partial<PendingSummary> & { results?: { status: string }[] }): PendingSummary => {
  const targets = over.successTargets ?? [];
  const rows = targets.map((t) => ({ original_path: t + ".old", target_path: t, status: "success" }));
  return {
    summary: summarize_rename_results(rows),
    successTargets: targets,
    numbered: 0,
    historyFailure: null,
    indexedMode: true,
    indexKindAtRun: "files",
    uncheckedByRun: [],
    ...over,
  };
};

const close = (store: ReturnType<typeof runStore>, reload: boolean) => closeSummary(store.getState, store.setState, call, reload);

describe("closing the summary after an index-mode run", () => {
  it("reloads the renamed files as a new files session, selecting all but the unchecked", async () => {
    const targets = pathsIn("/n", 3);
    const back = installFakeBackEnd(targets);
    const store = runStore({
      sessionId: "old",
      sessionKind: "files",
      totalCount: 9,
      pageIndex: 2,
      deselectedPaths: new Set([targets[1]]),
      appliedRules: [NUMBERING],
      previewActive: true,
      focusedPath: "/old/a.txt",
      infoNote: "note",
      pendingSummary: pending({ successTargets: targets }),
    });
    await close(store, true);
    const s = store.getState();
    expect(s.sessionId).not.toBe("old");
    expect(back.sessions.get(s.sessionId!)).toEqual(targets);
    expect([s.sessionKind, s.totalCount, s.pageIndex, s.infoNote, s.focusedPath, s.pendingSummary]).toEqual(["files", 3, 0, null, null, null]);
    expect(s.listRows.map((r) => [r.path, r.rowKind])).toEqual(targets.map((t) => [t, "file"]));
    expect([...selectedPositions(s)]).toEqual([0, 2]);
    expect([s.appliedRules, s.previewActive, s.ruleResetCounter]).toEqual([[], false, 1]);
  });

  it("reloads renamed folders with a folder scan that follows the recursive flag", async () => {
    const back = installFakeBackEnd(["/m/A", "/m/B"]);
    const store = runStore({ folderScanRecursive: false, pendingSummary: pending({ successTargets: ["/m/A", "/m/B"], indexKindAtRun: "folders" }) });
    await close(store, true);
    const [scan] = back.fake.callsOf("scan_folders_to_index");
    expect((scan.args.input as any).folderPaths).toEqual(["/m/A", "/m/B"]);
    expect((scan.args.input as any).recursive).toBe(false);
    expect(back.fake.callsOf("list_dir_index_page")).toHaveLength(1);
    expect(store.getState().listRows.map((r) => r.rowKind)).toEqual(["folder", "folder"]);
    expect(store.getState().sessionKind).toBe("folders");
  });

  it.each<[string, boolean, string[], boolean]>([
    ["reload off, one success: list emptied, rules cleared", false, ["/n/a.txt"], true],
    ["reload on, no success: list emptied, rules kept", true, [], false],
  ])("%s", async (_name, reload, targets, cleared) => {
    const back = installFakeBackEnd(targets);
    const rows = [fileRow("/o/a.txt")];
    const store = runStore({ sessionId: "old", sessionKind: "files", totalCount: 1, listRows: rows, previewRows: unchangedRows(rows), appliedRules: [NUMBERING], pendingSummary: pending({ successTargets: targets }) });
    await close(store, reload);
    const s = store.getState();
    expect([s.sessionId, s.sessionKind, s.totalCount, s.listRows, s.previewRows, selectedPositions(s).size]).toEqual([null, null, null, [], [], 0]);
    expect(s.appliedRules.length === 0).toBe(cleared);
    expect(back.fake.calls.filter((c) => !c.cmd.startsWith("plugin:"))).toEqual([]);
  });

  it("empties the list and resets the session when the reload fails", async () => {
    const back = installFakeBackEnd(["/n/a.txt"]);
    back.fake.fail("list_index_page", "pool timed out while waiting for an open connection");
    const rows = [fileRow("/o/a.txt")];
    const store = runStore({ sessionId: "old", sessionKind: "files", totalCount: 1, listRows: rows, focusedPath: "/o/a.txt", pendingSummary: pending({ successTargets: ["/n/a.txt"] }) });
    await close(store, true);
    const s = store.getState();
    expect(s.errorBanner).toBe("pool timed out while waiting for an open connection");
    expect([s.sessionId, s.listRows, s.focusedPath]).toEqual([null, [], null]);
  });
});

describe("closing the summary after a list-mode run", () => {
  const listPending = (targets: string[], uncheckedByRun: string[] = []) => pending({ successTargets: targets, indexedMode: false, indexKindAtRun: null, uncheckedByRun });

  it("puts up to the cap of renamed files back at the top (1350 left, 150 renamed)", async () => {
    const kept = pathsIn("/k", 1350);
    const renamed = pathsIn("/r", 150);
    installFakeBackEnd([...kept, ...renamed]);
    const rows = kept.map(fileRow);
    const store = runStore({ listRows: rows, previewRows: unchangedRows(rows), deselectedPaths: new Set([kept[0]]), pendingSummary: listPending(renamed) });
    await close(store, true);
    const s = store.getState();
    expect(s.listRows).toHaveLength(1500);
    expect(s.listRows.slice(0, 150).map((r) => r.path)).toEqual(renamed);
    expect(s.previewRows).toHaveLength(1500);
    expect(selectedPositions(s).size).toBe(1499);
    expect(selectedPositions(s).has(150)).toBe(false);
    expect(s.infoNote).toBe("Reloaded 150 item(s) (list cap 1500).");
  });

  it.each<[string, number, number, string | null]>([
    ["all fit, no note", 10, 5, "before"],
    ["more than room: the note names the number taken", 1495, 10, "Reloaded 5 item(s) (list cap 1500)."],
  ])("%s", async (_name, left, count, note) => {
    const kept = pathsIn("/k", left);
    const renamed = pathsIn("/r", count);
    installFakeBackEnd([...kept, ...renamed]);
    const store = runStore({ listRows: kept.map(fileRow), infoNote: "before", pendingSummary: listPending(renamed) });
    await close(store, true);
    expect(store.getState().listRows).toHaveLength(Math.min(1500, left + count));
    expect(store.getState().infoNote).toBe(note);
  });

  it("turns more than 200 renamed files into a files session holding only them", async () => {
    const renamed = pathsIn("/r", 250);
    const back = installFakeBackEnd(renamed);
    const store = runStore({ listRows: [fileRow("/k/x.txt")], pendingSummary: listPending(renamed) });
    await close(store, true);
    const s = store.getState();
    expect(back.sessions.get(s.sessionId!)).toEqual(renamed);
    expect([s.sessionKind, s.totalCount, s.listRows.length]).toEqual(["files", 250, 200]);
    expect(back.fake.callsOf("list_files_from_paths")).toHaveLength(0);
  });

  it.each<[string, boolean, string[]]>([
    ["reloaded: the renamed rows and every row the user left checked, the failed one too", true, ["/l/p_f0000.txt", "/l/p_f0003.txt", "/l/f0001.txt"]],
    ["not reloaded: the rows left stay unchecked", false, []],
  ])("after a run with a failed row and a row the user unchecked, %s", async (_name, reload, checked) => {
    const paths = pathsIn("/l", 4);
    // f0001 is gone from the disk, so its rename fails.
    installFakeBackEnd(paths.filter((p) => p !== "/l/f0001.txt"));
    const rows = paths.map(fileRow);
    const store = runStore({ listRows: rows, previewRows: unchangedRows(rows), appliedRules: [PREFIX("p_")] });
    store.getState().toggleRow(2);
    await go(store);
    expect(store.getState().pendingSummary?.summary.failedCount).toBe(1);
    expect([store.getState().listRows.map((r) => r.path), selectedPositions(store.getState()).size]).toEqual([["/l/f0001.txt", "/l/f0002.txt"], 0]);
    await close(store, reload);
    const s = store.getState();
    expect([...selectedPositions(s)].map((i) => s.listRows[i].path)).toEqual(checked);
    expect(s.deselectedPaths.has("/l/f0002.txt")).toBe(true);
  });

  it("leaves the list as it was when the listing fails, and without reload", async () => {
    const back = installFakeBackEnd(["/r/a.txt"]);
    back.fake.fail("list_files_from_paths", "Not a directory");
    const rows = [fileRow("/k/x.txt")];
    // As a run leaves it: the row it did not rename unchecked.
    const left = { listRows: rows, deselectedPaths: new Set(["/k/x.txt"]), pendingSummary: listPending(["/r/a.txt"], ["/k/x.txt"]) };
    const store = runStore({ ...left, appliedRules: [NUMBERING] });
    await close(store, true);
    expect(store.getState().errorBanner).toBe("Not a directory");
    expect(store.getState().listRows).toEqual(rows);
    expect(store.getState().appliedRules).toEqual([]);
    expect(selectedPositions(store.getState()).size).toBe(0);
    store.setState(left);
    await close(store, false);
    expect(store.getState().listRows).toEqual(rows);
    expect(selectedPositions(store.getState()).size).toBe(0);
  });
});
