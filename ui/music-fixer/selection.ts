// The checks of the rows and the focused row. A row is checked unless its
// path is among the unchecked ones.

import { draftOf } from "./tagForm";
import { focusedTags, type ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface SelectionActions {
  /** A row's check box. */
  toggleRow: (path: string) => void;
  /** The header check box. */
  selectAll: () => void;
  selectNone: () => void;
  /** A click on a row: the form shows its tags. */
  focusPath: (path: string) => void;
}

export const selectionSlice: Slice<ScreenData & SelectionActions, SelectionActions> = (set, get) => ({
  toggleRow: (path) =>
    set((s) => {
      const deselectedPaths = new Set(s.deselectedPaths);
      if (!deselectedPaths.delete(path)) deselectedPaths.add(path);
      return { deselectedPaths };
    }),

  selectAll: () => set({ deselectedPaths: new Set() }),

  selectNone: () => set((s) => ({ deselectedPaths: new Set(s.tracks.map((t) => t.path)) })),

  focusPath: (path) => {
    if (get().focusedPath === path) return;
    set({ focusedPath: path, formError: null, art: null });
    set({ draft: draftOf(focusedTags(get())) });
  },
});
