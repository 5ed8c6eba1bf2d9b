// The focused row of a screen with the details panel, and its file's
// metadata, fetched once per newly focused path.

import { call } from "./commands";
import type { FileMetadata } from "./records";
import type { Slice } from "./storeSlices";

export interface FocusedDetails {
  focusedPath: string | null;
  fileMetadata: FileMetadata | null;
  imageFailed: boolean;
}

export interface FocusActions {
  /** A click on a row (its path), or null. Fetches the details of a new path. */
  focusPath: (path: string | null) => Promise<void>;
}

/** The focus action; `focused` hears each newly focused path before its details are asked for. */
export const focusSlice =
  (focused?: (path: string) => void): Slice<FocusedDetails, FocusActions> =>
  (set, get) => ({
    focusPath: async (path) => {
      if (get().focusedPath === path) return;
      set({ focusedPath: path, fileMetadata: null, imageFailed: false });
      if (path === null) return;
      focused?.(path);
      try {
        const metadata = await call("get_file_metadata", { path });
        // A later click wins over a reply that arrives late.
        if (get().focusedPath === path) set({ fileMetadata: metadata });
      } catch {
        // Every detail shows "—".
      }
    },
  });
