// The details panel: the focused row, its file's metadata, and its preview
// image's failure. A focused row's facts are read before the others.

import { call } from "../shared/commands";
import type { FactsReader } from "./facts";
import type { ScreenData, Slice } from "./state";

export interface DetailsActions {
  focusPath: (path: string | null) => Promise<void>;
  setImageFailed: () => void;
  /** A row without facts came into view. */
  wantFacts: (path: string) => void;
}

export const detailsSlice =
  (reader: FactsReader): Slice<ScreenData & DetailsActions, DetailsActions> =>
  (set, get) => ({
    focusPath: async (path) => {
      if (get().focusedPath === path) return;
      set({ focusedPath: path, fileMetadata: null, imageFailed: false });
      if (path === null) return;
      reader.prefer(path);
      try {
        const metadata = await call("get_file_metadata", { path });
        if (get().focusedPath === path) set({ fileMetadata: metadata });
      } catch {
        // Every detail shows "—".
      }
    },

    setImageFailed: () => set({ imageFailed: true }),

    wantFacts: (path) => reader.prefer(path),
  });
