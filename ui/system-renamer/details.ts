// The focused row, its details record, and the grid's column widths.

import { focusSlice, type FocusActions } from "../shared/focusedDetails";
import { measureColumns, resizeColumns, type ColumnWidths, type ResizeHandle } from "./grid";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface DetailsActions extends FocusActions {
  setImageFailed: () => void;
  /** A size change of the grid's area: measures the widths once. */
  areaResized: (innerWidth: number) => void;
  /** A move during a drag that started at the noted widths. */
  dragTo: (handle: ResizeHandle, noted: ColumnWidths, d: number) => void;
}

export const detailsSlice: Slice<ScreenData & DetailsActions, DetailsActions> = (set, get) => ({
  ...focusSlice()(set, get),

  setImageFailed: () => set({ imageFailed: true }),

  areaResized: (innerWidth) => {
    if (get().columnWidths !== null) return;
    const widths = measureColumns(innerWidth);
    if (widths) set({ columnWidths: widths });
  },

  dragTo: (handle, noted, d) => set({ columnWidths: resizeColumns(handle, noted, d) }),
});
