// Selection across pages (the unchecked paths outlive page changes) and
// "Remove selected". The unchecked paths are the one record of the ticks:
// the checked rows of what is shown are every row whose path is not among
// them (`selectedPositions`).

import { errorText } from "../shared/bridge";
import { read_all_session_paths, removeSessionPaths } from "../shared/indexSession";
import { positionsNotDeselected, withPaths, withoutPositions } from "./listing";
import { PAGE_SIZE, clampPage } from "../shared/paging";
import type { LoadingActions } from "./loading";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface SelectionActions {
  /** A row's check box. */
  toggleRow: (position: number) => void;
  selectAll: () => Promise<void>;
  /** Also the link "Unselect All". */
  selectNone: () => Promise<void>;
  removeSelected: () => Promise<void>;
}

type Ticks = Pick<ScreenData, "listRows" | "deselectedPaths">;

// The last positions made for each list of rows, so that a selector hands
// out the same set until the rows or the unchecked paths change.
const madePositions = new WeakMap<Ticks["listRows"], { deselected: Ticks["deselectedPaths"]; positions: ReadonlySet<number> }>();

/** The checked rows of what is shown: the positions in `listRows` whose path is not unchecked. */
export function selectedPositions(s: Ticks): ReadonlySet<number> {
  const made = madePositions.get(s.listRows);
  if (made && made.deselected === s.deselectedPaths) return made.positions;
  const positions = positionsNotDeselected(s.listRows, s.deselectedPaths);
  madePositions.set(s.listRows, { deselected: s.deselectedPaths, positions });
  return positions;
}

/** Whether the header check box is checked. */
export function allChecked(s: Ticks & Pick<ScreenData, "previewRows">): boolean {
  return s.previewRows.length > 0 && selectedPositions(s).size === s.previewRows.length;
}

export const selectionSlice: Slice<ScreenData & SelectionActions & Pick<LoadingActions, "loadPage">, SelectionActions> = (
  set,
  get,
) => {
  /** Every path of the open session, or null outside index mode (or an empty session). */
  const wholeSession = async (): Promise<string[] | null> => {
    const s = get();
    if (s.sessionId === null || s.sessionKind === null || s.totalCount === null || s.totalCount <= 0) return null;
    return read_all_session_paths(s.sessionId, s.sessionKind, PAGE_SIZE, s.totalCount);
  };

  const selectEvery = async (checked: boolean) => {
    let paths: string[] | null;
    try {
      paths = await wholeSession();
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
      return;
    }
    set((s) => ({ deselectedPaths: withPaths(s.deselectedPaths, paths ?? s.listRows.map((r) => r.path), !checked) }));
  };

  return {
    toggleRow: (position) =>
      set((s) => {
        const row = s.listRows[position];
        if (!row) return {};
        return { deselectedPaths: withPaths(s.deselectedPaths, [row.path], !s.deselectedPaths.has(row.path)) };
      }),

    selectAll: () => selectEvery(true),
    selectNone: () => selectEvery(false),

    removeSelected: async () => {
      const s = get();
      const drop = selectedPositions(s);
      const paths = s.listRows.filter((_, i) => drop.has(i)).map((r) => r.path);
      if (paths.length === 0) return;
      const focusGone = s.focusedPath !== null && paths.includes(s.focusedPath);
      set({
        listRows: withoutPositions(s.listRows, drop),
        previewRows: withoutPositions(s.previewRows, drop),
        // The rows left are the unchecked ones: nothing stays selected.
        deselectedPaths: withPaths(s.deselectedPaths, paths, false),
        ...(focusGone ? { focusedPath: null, fileMetadata: null, imageFailed: false } : {}),
      });
      if (s.sessionId === null || s.sessionKind === null) return;
      try {
        await removeSessionPaths(s.sessionId, s.sessionKind, paths);
      } catch {
        // Not reported: the rows are gone from the screen either way.
      }
      set((now) => ({ totalCount: now.totalCount === null ? null : Math.max(0, now.totalCount - paths.length) }));
      // The page is not read again, unless the removal emptied the last
      // page: then the new last page is shown, never "Page 3 of 2".
      const now = get();
      if (now.totalCount !== null && now.sessionId === s.sessionId) {
        const page = clampPage(now.pageIndex, now.totalCount);
        if (page !== now.pageIndex) await now.loadPage(page);
      }
    },
  };
};
