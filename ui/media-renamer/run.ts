// A Media Renamer run: the dates of rows not read yet are read first; the
// batch is planned over every loaded row (folder mode: the whole session),
// less the unchecked rows and those left out with a message (plan.ts); the
// names taken on disk are looked up once more, so the rows show what the run
// will give; then the shared run (shared/renameRun.ts) renames the batch in
// the plan's order with "append_number" and records it as "photo_rename".
// The summary opens (with the rows that ended under a numbered name), and the
// rows show their new paths.

import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import { writeSessionPaths } from "../shared/indexSession";
import type { OperationType } from "../shared/operationTypes";
import { PAGE_SIZE } from "../shared/paging";
import { entryOf } from "../shared/pathText";
import type { IndexEntry, HistoryItem } from "../shared/records";
import { followRenameProgress as followProgress, renameAndRecord } from "../shared/renameRun";
import { placedNames } from "../shared/takenNames";
import type { DetailsActions } from "./details";
import type { FactsReader } from "./facts";
import { sessionEntries, type LoadingActions } from "./loading";
import type { NamingActions } from "./naming";
import { planNames, runOrder, withPlacedNames } from "./plan";
import { cleared, noFocus, type ScreenData } from "./state";
import type { GetState, SetState, Slice } from "../shared/storeSlices";

export const HISTORY_OPERATION: OperationType = "photo_rename";

/** original path -> target path of every row renamed. */
export function renamedMap(results: readonly HistoryItem[]): Map<string, string> {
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

export interface RunActions {
  /** The "Rename" button. */
  rename: () => Promise<void>;
  /** The summary dialog's "OK" or backdrop: unticked, the renamed rows leave the list. */
  closeSummary: (reloadSuccesses: boolean) => Promise<void>;
}

type RunScreen = ScreenData &
  RunActions &
  Pick<NamingActions, "replan"> &
  Pick<DetailsActions, "focusPath"> &
  Pick<LoadingActions, "loadedPaths" | "openSession" | "showEntries">;

export const runSlice =
  (reader: FactsReader): Slice<RunScreen, RunActions> =>
  (set, get) => ({
    rename: async () => {
      const start = get();
      if (start.runProgress !== null || start.loadingKind !== null || start.parsed.error !== null) return;
      const folderMode = start.sessionId !== null && start.totalCount !== null;
      const all = start.entries;
      try {
        set({ runPhase: "starting", runProgress: { current: 0, total: 0 }, errorBanner: null });
        let shown = 0;
        // {n} and the order follow every loaded row, so every date is needed.
        await reader.readAll(
          all.map((r) => r.path),
          (current, total) => {
            if (current >= total && get().runPhase === "starting") return;
            // The bar moves once a frame, whatever the pace of the chunks.
            const now = performance.now();
            if (current < total && now - shown < 16) return;
            shown = now;
            set({ runPhase: "reading", runProgress: { current, total } });
          },
        );
        const order = runOrder(all, reader.known);
        if (order === null) return;
        const plain = planNames(order, reader.known, get().parsed, get().deselectedPaths);
        if (plain.orders.length === 0) return;
        set({ runPhase: "renaming", runProgress: { current: 0, total: plain.orders.length } });
        // The names taken on disk, looked up just before the run.
        const placed = await placedNames(plain.orders);
        const plan = withPlacedNames(plain, placed!);
        const items = plan.orders;
        set({ plan, runPhase: "renaming", runProgress: { current: 0, total: items.length } });
        if (items.length === 0) return;
        const { results, pending } = await renameAndRecord(call, HISTORY_OPERATION, items, "append_number");

        const renamed = renamedMap(results);
        for (const [from, to] of renamed) reader.move(from, to);
        // The summary first; the rows follow their files while it is shown.
        set({ runPhase: null, runProgress: null, pendingSummary: pending, renamedPaths: [...renamed.values()] });
        const s = get();
        if (folderMode && s.sessionId === start.sessionId) {
          const paths = all.map((r) => renamed.get(r.path) ?? r.path);
          await writeSessionPaths(s.sessionId!, "files", paths);
          const entries = await sessionEntries(s.sessionId!);
          set({ entries, listRows: entries.slice(s.pageIndex * PAGE_SIZE, (s.pageIndex + 1) * PAGE_SIZE), totalCount: entries.length });
        } else if (!folderMode) {
          const rows = renamedRows(get().listRows, renamed);
          set({ listRows: rows, entries: rows });
        }
        const focused = s.focusedPath === null ? null : (renamed.get(s.focusedPath) ?? s.focusedPath);
        set({ facts: new Map(reader.known), ...(focused !== s.focusedPath ? { focusedPath: null, fileMetadata: null } : {}) });
        get().replan();
        if (focused !== s.focusedPath && focused !== null) void get().focusPath(focused);
      } catch (reason) {
        set({ errorBanner: errorText(reason) });
      } finally {
        set({ runPhase: null, runProgress: null });
      }
    },

    closeSummary: async (reloadSuccesses) => {
      const renamed = get().renamedPaths;
      set({ pendingSummary: null, renamedPaths: [] });
      if (reloadSuccesses || renamed.length === 0) return;
      // Unticked: the renamed rows leave the list; the others stay.
      const gone = new Set(renamed);
      const s = get();
      try {
        if (s.sessionId !== null) {
          const kept = (await get().loadedPaths()).filter((p) => !gone.has(p));
          if (kept.length === 0) set({ ...cleared(), facts: get().facts });
          else await get().openSession(s.sessionId, s.pageIndex, kept);
        } else {
          get().showEntries(s.listRows.filter((r) => !gone.has(r.path)), 0);
        }
        if (s.focusedPath !== null && gone.has(s.focusedPath)) set(noFocus());
      } catch (reason) {
        set({ errorBanner: errorText(reason) });
      }
    },
  });

/**
 * Follows "rename-progress" until the returned function is called; the bar
 * moves only while the batch runs.
 */
export function followRenameProgress(store: { getState: GetState<ScreenData>; setState: SetState<ScreenData> }): () => void {
  return followProgress((current, total) => {
    if (store.getState().runPhase === "renaming") store.setState({ runProgress: { current, total } });
  });
}
