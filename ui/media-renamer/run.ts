// A Media Renamer run: the dates of rows not read yet are read first; the
// batch is planned over every loaded row (folder mode: the whole session),
// less the unchecked rows and those left out with a message (plan.ts); the
// names taken on disk are looked up once more, so the rows show what the run
// will give; then one `execute_rename_batch` with "append_number" renames
// the batch in the plan's order. The rows show their new paths, the summary
// (with the rows that ended under a numbered name) is built and sent to the
// history log as "photo_rename".

import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import { entryOf } from "../shared/pathText";
import { followProgressEvent } from "../shared/progressEvents";
import type { IndexEntry, RenameResult } from "../shared/records";
import { summarize_rename_results, to_history_summary } from "../shared/renameSummary";
import { PAGE_SIZE } from "../shared/paging";
import { numberedCount, placedNames } from "../shared/takenNames";
import type { FactsReader } from "./facts";
import { planNames, runOrder, withPlacedNames } from "./plan";
import { sessionEntries, type MediaStore } from "./screenStore";

export interface RunProgress {
  /** "starting": nothing to count yet; "reading": the dates of rows not read yet; "renaming": the batch. */
  phase: "starting" | "reading" | "renaming";
  current: number;
  total: number;
}

export const HISTORY_OPERATION = "photo_rename";

/** original path -> target path of every row renamed. */
export function renamedMap(results: readonly RenameResult[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const r of results) if (r.status === "success" && r.original_path !== r.target_path) out.set(r.original_path, r.target_path);
  return out;
}

/** The rows with every renamed path replaced by its entry. */
export function renamedRows(rows: readonly IndexEntry[], renamed: ReadonlyMap<string, string>): IndexEntry[] {
  return rows.map((r) => {
    const to = renamed.get(r.path);
    return to === undefined ? r : entryOf(to);
  });
}

export async function runRename(store: MediaStore, reader: FactsReader): Promise<void> {
  const { getState: get, setState: set } = store;
  const start = get();
  if (start.run !== null || start.loading !== null || start.parsed.error !== null) return;
  const folderMode = start.sessionId !== null && start.totalCount !== null;
  const all = start.entries;
  try {
    set({ run: { phase: "starting", current: 0, total: 0 }, errorBanner: null });
    let shown = 0;
    // {n} and the order follow every loaded row, so every date is needed.
    await reader.readAll(
      all.map((r) => r.path),
      (current, total) => {
        if (current >= total && get().run?.phase === "starting") return;
        // The bar moves once a frame, whatever the pace of the chunks.
        const now = performance.now();
        if (current < total && now - shown < 16) return;
        shown = now;
        set({ run: { phase: "reading", current, total } });
      },
    );
    const order = runOrder(all, reader.known);
    if (order === null) return;
    const plain = planNames(order, reader.known, get().parsed, get().unchecked);
    if (plain.orders.length === 0) return;
    set({ run: { phase: "renaming", current: 0, total: plain.orders.length } });
    // The names taken on disk, looked up just before the run.
    const placed = await placedNames(plain.orders);
    const plan = withPlacedNames(plain, placed!);
    const items = plan.orders;
    set({ plan, run: { phase: "renaming", current: 0, total: items.length } });
    if (items.length === 0) return;
    const results = await call("execute_rename_batch", { items, strategy: "append_number" });

    const renamed = renamedMap(results);
    for (const [from, to] of renamed) reader.move(from, to);
    const summary = summarize_rename_results(results);
    // The history is written meanwhile; its failure becomes the banner.
    const logged = call("append_history_log", { input: { operationType: HISTORY_OPERATION, summary: to_history_summary(summary) } }).then(
      () => null,
      (reason: unknown) => errorText(reason),
    );
    // The summary first; the rows follow their files while it is shown.
    set({ run: null, summary, numberedCount: numberedCount(results, items), renamedPaths: [...renamed.values()] });
    const s = get();
    if (folderMode && s.sessionId === start.sessionId) {
      const paths = all.map((r) => renamed.get(r.path) ?? r.path);
      await call("index_paths_into_files_index", { input: { sessionId: s.sessionId!, paths } });
      const entries = await sessionEntries(s.sessionId!);
      set({ entries, rows: entries.slice(s.pageIndex * PAGE_SIZE, (s.pageIndex + 1) * PAGE_SIZE), totalCount: entries.length });
    } else if (!folderMode) {
      const rows = renamedRows(get().rows, renamed);
      set({ rows, entries: rows });
    }
    const focused = s.focusedPath === null ? null : (renamed.get(s.focusedPath) ?? s.focusedPath);
    set({ facts: new Map(reader.known), ...(focused !== s.focusedPath ? { focusedPath: null, fileMetadata: null } : {}) });
    get().replan();
    if (focused !== s.focusedPath && focused !== null) void get().focusPath(focused);
    const failed = await logged;
    if (failed !== null) set({ errorBanner: failed });
  } catch (reason) {
    set({ errorBanner: errorText(reason) });
  } finally {
    set({ run: null });
  }
}

/**
 * Listens to "rename-progress" until the returned function is called (also
 * when that comes before the listening is set up). The first two payload
 * elements are the bar's current and total while the batch runs; the bar is
 * drawn once a frame (see shared/progressEvents.ts).
 */
export function followRenameProgress(store: MediaStore): () => void {
  return followProgressEvent("rename-progress", (payload) => {
    if (store.getState().run?.phase !== "renaming" || !Array.isArray(payload)) return;
    const [current, total] = payload;
    if (typeof current === "number" && typeof total === "number") store.setState({ run: { phase: "renaming", current, total } });
  });
}
