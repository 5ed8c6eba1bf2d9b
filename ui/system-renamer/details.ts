// The focused row, its details record, and the grid's column widths.

import { call } from "../shared/commands";
import { measureColumns, resizeColumns, type ColumnWidths, type ResizeHandle } from "./grid";
import type { ScreenData, Slice } from "./state";

export interface DetailsActions {
  /** A click on a row (its path), or null. Fetches the details of a new path. */
  focusPath: (path: string | null) => Promise<void>;
  setImageFailed: () => void;
  /** A size change of the grid's area: measures the widths once. */
  areaResized: (innerWidth: number) => void;
  /** A move during a drag that started at the noted widths. */
  dragTo: (handle: ResizeHandle, noted: ColumnWidths, d: number) => void;
}

export const detailsSlice: Slice<ScreenData & DetailsActions, DetailsActions> = (set, get) => ({
  focusPath: async (path) => {
    if (get().focusedPath === path) return;
    set({ focusedPath: path, fileMetadata: null, imageFailed: false });
    if (path === null) return;
    try {
      const metadata = await call("get_file_metadata", { path });
      // A later click wins over a reply that arrives late.
      if (get().focusedPath === path) set({ fileMetadata: metadata });
    } catch {
      // Every detail shows "—".
    }
  },

  setImageFailed: () => set({ imageFailed: true }),

  areaResized: (innerWidth) => {
    if (get().columnWidths !== null) return;
    const widths = measureColumns(innerWidth);
    if (widths) set({ columnWidths: widths });
  },

  dragTo: (handle, noted, d) => set({ columnWidths: resizeColumns(handle, noted, d) }),
});
