// The details panel: the focused row, its file's metadata, and its preview
// image's failure. A focused row's facts are read before the others.

import { focusSlice, type FocusActions } from "../shared/focusedDetails";
import type { FactsReader } from "./facts";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface DetailsActions extends FocusActions {
  setImageFailed: () => void;
  /** A row without facts came into view. */
  wantFacts: (path: string) => void;
}

export const detailsSlice =
  (reader: FactsReader): Slice<ScreenData & DetailsActions, DetailsActions> =>
  (set, get) => ({
    ...focusSlice((path) => reader.prefer(path))(set, get),

    setImageFailed: () => set({ imageFailed: true }),

    wantFacts: (path) => reader.prefer(path),
  });
