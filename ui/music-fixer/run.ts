// "Rename from tags": the checked rows that have a new name, less those
// already named so (shared/takenNames.ts, looked up just before), are renamed and
// recorded as "music_rename" through the shared run (shared/renameRun.ts);
// the renamed rows follow their files to their new paths, and the summary
// opens (with the rows that ended under a numbered name, and the history
// log's failure when it did not record the run).

import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import type { OperationType } from "../shared/operationTypes";
import type { HistoryItem } from "../shared/records";
import { followRenameProgress as followProgress, renameAndRecord } from "../shared/renameRun";
import { placedNames } from "../shared/takenNames";
import { renameOrders, renamePlan } from "./renameTemplate";
import { checkedPaths, type ScreenData } from "./state";
import type { GetState, SetState, Slice } from "../shared/storeSlices";
import { withRenamedPaths } from "./tracks";

export const HISTORY_OPERATION: OperationType = "music_rename";

export interface RunActions {
  setRenameTemplate: (text: string) => void;
  /** Renames the checked rows that have a new name. */
  renameFromTags: () => Promise<void>;
  /** The summary dialog's answer: false takes the renamed rows out of the list. */
  closeSummary: (reloadSuccesses: boolean) => void;
}

export const runSlice: Slice<ScreenData & RunActions, RunActions> = (set, get) => {
  /** The renamed rows at their new paths, the checks and the focus following them. */
  const followRenames = (rows: readonly HistoryItem[]) => {
    const moves = new Map(rows.filter((r) => r.status === "success").map((r) => [r.original_path, r.target_path]));
    set((s) => ({
      tracks: withRenamedPaths(s.tracks, moves),
      deselectedPaths: new Set([...s.deselectedPaths].map((p) => moves.get(p) ?? p)),
      focusedPath: s.focusedPath !== null ? (moves.get(s.focusedPath) ?? s.focusedPath) : null,
      // The panel fetches the focused row's cover again by its current
      // path, whether the run moved that row or only others.
      art: null,
      artVersion: s.artVersion + 1,
    }));
  };

  return {
    setRenameTemplate: (text) => set({ renameTemplate: text }),

    renameFromTags: async () => {
      const s = get();
      if (s.busy || s.reading || s.runProgress) return;
      const plan = renamePlan(s.tracks, s.renameTemplate);
      if (!plan.ok) return;
      const orders = renameOrders(checkedPaths(s), plan.value);
      if (orders.length === 0) {
        set({ result: { line: "Rename from tags: no checked row has a new name", failures: [] } });
        return;
      }
      set({ runProgress: { current: 0, total: orders.length }, result: null, errorBanner: null });
      try {
        // A row already named as the batch would name it is left out, so a
        // second run changes nothing.
        const placed = await placedNames(orders);
        const items = orders.filter((_, i) => !placed!.unchanged[i]);
        if (items.length === 0) {
          set({ runProgress: null, result: { line: "Rename from tags: every checked row has its new name already", failures: [] } });
          return;
        }
        set({ runProgress: { current: 0, total: items.length } });
        const { pending } = await renameAndRecord(call, HISTORY_OPERATION, items, "append_number", (rows) => {
          set({ runProgress: null });
          followRenames(rows);
        });
        set({ pendingSummary: pending });
      } catch (e) {
        set({ errorBanner: errorText(e), runProgress: null });
      }
    },

    closeSummary: (reloadSuccesses) =>
      set((s) => {
        if (reloadSuccesses || !s.pendingSummary) return { pendingSummary: null };
        const gone = new Set(s.pendingSummary.successTargets);
        return {
          pendingSummary: null,
          tracks: s.tracks.filter((t) => !gone.has(t.path)),
          deselectedPaths: new Set([...s.deselectedPaths].filter((p) => !gone.has(p))),
          focusedPath: s.focusedPath !== null && gone.has(s.focusedPath) ? null : s.focusedPath,
        };
      }),
  };
};

/** Follows "rename-progress" until the returned function is called; the bar moves only while a run is in progress. */
export function followRenameProgress(store: { getState: GetState<ScreenData>; setState: SetState<ScreenData> }): () => void {
  return followProgress((current, total) => {
    if (store.getState().runProgress) store.setState({ runProgress: { current, total } });
  });
}
