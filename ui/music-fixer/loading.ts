// Loading: the three load buttons and the tag reads of the new rows. Reads
// queue one after another, so rows answer in the order they were asked; the
// focused row's form follows its read.

import { errorText, homeDir, joinPaths, pick_paths, pickedList } from "../shared/bridge";
import { call } from "../shared/commands";
import { readTagsInChunks } from "./tagChunks";
import { draftOf } from "./tagForm";
import { focusedTags, type ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";
import { AUDIO_EXTENSIONS, audioPathsOf, mergePaths, withResults } from "./tracks";

export interface LoadingActions {
  addFiles: () => Promise<void>;
  addFolder: () => Promise<void>;
  importItunes: () => Promise<void>;
  /** Adds paths (each once) and reads the tags of the new rows. */
  addPaths: (paths: readonly string[]) => Promise<void>;
  /** Reads the tags of `paths` in chunks, after the reads already queued. */
  readTags: (paths: readonly string[]) => Promise<void>;
  /** Stops the work of this showing (the screen is left). */
  dispose: () => void;
}

export const loadingSlice: Slice<ScreenData & LoadingActions, LoadingActions> = (set, get) => {
  let disposed = false;
  let reads: Promise<void> = Promise.resolve();

  const readTags = (paths: readonly string[]): Promise<void> => {
    if (paths.length === 0) return reads;
    reads = reads.then(async () => {
      set({ reading: { done: 0, total: paths.length } });
      await readTagsInChunks(paths, {
        cancelled: () => disposed,
        onChunk: (results, done, total) => {
          const focus = get().focusedPath;
          set((s) => ({ tracks: withResults(s.tracks, results), reading: { done, total } }));
          if (focus !== null && results.some((r) => r.path === focus)) {
            set({ draft: draftOf(focusedTags(get())), formError: null });
          }
        },
      });
      if (!disposed) set({ reading: null });
    });
    // A fault in one read must not stop the reads queued after it.
    reads = reads.catch((e) => {
      console.error("Reading tags failed", e);
      set({ reading: null });
    });
    return reads;
  };

  /** Runs one load: `busy` while it works, its failure in the banner. */
  const load = async (kind: string, paths: () => Promise<string[] | null>) => {
    if (get().busy) return;
    set({ busy: kind });
    let found: string[] | null = null;
    try {
      found = await paths();
      if (found !== null) set({ errorBanner: null });
    } catch (e) {
      set({ errorBanner: errorText(e) });
    } finally {
      set({ busy: null });
    }
    if (found) await get().addPaths(found);
  };

  return {
    readTags,

    addFiles: () =>
      load("files", async () =>
        pickedList(
          await pick_paths({
            multiple: true,
            directory: false,
            filters: [{ name: "Audio Files", extensions: [...AUDIO_EXTENSIONS] }],
          }),
        ),
      ),

    addFolder: () =>
      load("folder", async () => {
        const folder = pickedList(await pick_paths({ multiple: false, directory: true }));
        if (!folder) return null;
        // The listing filters by one extension at most: take every file, keep the audio ones.
        const entries = await call("list_files_from_folder", {
          input: { folderPath: folder[0], recursive: true, extensionFilter: null },
        });
        return audioPathsOf(entries ?? []);
      }),

    importItunes: () =>
      load("itunes", async () => {
        let library: string | null = null;
        try {
          library = await call("find_itunes_library_xml");
        } catch {
          library = null;
        }
        if (!library) {
          let defaultPath: string | undefined;
          try {
            defaultPath = await joinPaths([await homeDir(), "Music", "iTunes"]);
          } catch {
            defaultPath = undefined;
          }
          const picked = pickedList(
            await pick_paths({
              multiple: false,
              directory: false,
              filters: [{ name: "iTunes Library", extensions: ["xml", "itl"] }],
              ...(defaultPath ? { defaultPath } : {}),
            }),
          );
          if (!picked) return null;
          library = picked[0];
        }
        return (await call("list_tracks_from_itunes_library", { libraryPath: library })) ?? [];
      }),

    addPaths: async (paths) => {
      const { tracks, added } = mergePaths(get().tracks, paths);
      if (added.length === 0) return;
      // A new row starts checked.
      set((s) => {
        const deselectedPaths = new Set(s.deselectedPaths);
        for (const p of added) deselectedPaths.delete(p);
        return { tracks, deselectedPaths };
      });
      await readTags(added);
    },

    dispose: () => {
      disposed = true;
    },
  };
};
