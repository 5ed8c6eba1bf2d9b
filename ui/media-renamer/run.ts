// A Media Renamer run: the checked rows (folder mode: the whole session read
// page by page, less the unchecked paths) get their names from the
// template, the dates of rows not read yet are read first, then one
// `execute_rename_batch` with "append_number" renames them; the rows show
// their new paths, the summary is built and sent to the history log as
// "photo_rename".

import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import { entryOf } from "../shared/pathText";
import { followProgressEvent } from "../shared/progressEvents";
import type { IndexEntry, RenameResult } from "../shared/records";
import { summarize_rename_results, to_history_summary } from "../shared/renameSummary";
import { PAGE_SIZE } from "../shared/paging";
import type { FactsReader } from "./facts";
import { newNames } from "./names";
import type { MediaStore } from "./screenStore";

export interface RunProgress {
  /** "reading": the dates of rows not read yet; "renaming": the batch. */
  phase: "reading" | "renaming";
  current: number;
  total: number;
}

export const HISTORY_OPERATION = "photo_rename";

/** Every entry of a session, page after page. */
async function sessionEntries(sessionId: string, totalCount: number): Promise<IndexEntry[]> {
  const out: IndexEntry[] = [];
  for (let offset = 0; offset < Math.max(totalCount, 1); offset += PAGE_SIZE) {
    const page = await call("list_index_page", { input: { sessionId, offset, limit: PAGE_SIZE } });
    out.push(...(page?.items ?? []));
  }
  return out;
}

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
  try {
    set({ run: { phase: "reading", current: 0, total: 0 }, errorBanner: null });
    const all = folderMode ? await sessionEntries(start.sessionId!, start.totalCount!) : start.rows;
    const unchecked = get().unchecked;
    const batch = all.filter((r) => !unchecked.has(r.path));
    if (batch.length === 0) return;
    let shown = 0;
    await reader.readAll(batch.map((r) => r.path), (current, total) => {
      // The bar moves once a frame, whatever the pace of the chunks.
      const now = performance.now();
      if (current < total && now - shown < 16) return;
      shown = now;
      set({ run: { phase: "reading", current, total } });
    });
    // Named over the whole list, so {n} is each row's list position as shown.
    const names = newNames(all, 0, reader.known, get().parsed, unchecked);
    const items = all.flatMap((r, i) => (names[i] === null ? [] : [{ original_path: r.path, new_name: names[i]! }]));
    set({ run: { phase: "renaming", current: 0, total: items.length } });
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
    set({ run: null, summary, renamedPaths: [...renamed.values()] });
    const s = get();
    if (folderMode && s.sessionId === start.sessionId) {
      const paths = all.map((r) => renamed.get(r.path) ?? r.path);
      await call("index_paths_into_files_index", { input: { sessionId: s.sessionId!, paths } });
      const page = await call("list_index_page", { input: { sessionId: s.sessionId!, offset: s.pageIndex * PAGE_SIZE, limit: PAGE_SIZE } });
      set({ rows: page?.items ?? [], totalCount: page?.totalCount ?? 0 });
    } else if (!folderMode) {
      set({ rows: renamedRows(get().rows, renamed) });
    }
    const focused = s.focusedPath === null ? null : (renamed.get(s.focusedPath) ?? s.focusedPath);
    set({ facts: new Map(reader.known), ...(focused !== s.focusedPath ? { focusedPath: null, fileMetadata: null } : {}) });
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
