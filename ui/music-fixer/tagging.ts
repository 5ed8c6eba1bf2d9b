// The tag work on the rows: the focused row's form and cover, and the batch
// actions on the checked rows ("Set cover", "Clear tags", tags from the file
// name). A batch action's outcome is its result line; the rows it changed
// are read again.

import { errorText, pick_paths, pickedList } from "../shared/bridge";
import { call } from "../shared/commands";
import type { AudioArt, AudioFileResult } from "../shared/records";
import type { LoadingActions } from "./loading";
import { parseNameTemplate } from "../shared/names";
import { actionFailure, actionResult } from "./results";
import { checkedPaths, focusedTags, type ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";
import { tagsToWrite, type FormField } from "./tagForm";
import { COVER_IMAGE_EXTENSIONS } from "./tracks";

export interface TaggingActions {
  editDraft: (field: FormField, text: string) => void;
  saveTags: () => Promise<void>;
  loadArt: (path: string) => Promise<void>;
  setCover: () => Promise<void>;
  askClearTags: () => void;
  answerClearTags: (confirmed: boolean) => Promise<void>;
  setTagTemplate: (text: string) => void;
  applyTagsFromName: () => Promise<void>;
}

export const taggingSlice: Slice<ScreenData & TaggingActions & Pick<LoadingActions, "readTags">, TaggingActions> = (set, get) => {
  /** Runs a batch action on the checked rows, then reads them again. */
  const batch = async (action: string, run: (paths: string[]) => Promise<AudioFileResult[] | null>) => {
    const paths = checkedPaths(get());
    if (paths.length === 0 || get().busy || get().reading || get().runProgress) return;
    set({ busy: action, result: null });
    let changed = false;
    try {
      const rows = await run(paths);
      if (rows === null) return;
      changed = true;
      set({ result: actionResult(action, rows) });
    } catch (e) {
      set({ result: actionFailure(action, errorText(e)) });
    } finally {
      set((s) => ({ busy: null, artVersion: changed ? s.artVersion + 1 : s.artVersion }));
    }
    if (changed) await get().readTags(paths);
  };

  return {
    editDraft: (field, text) => set((s) => ({ draft: { ...s.draft, [field]: text }, formError: null })),

    saveTags: async () => {
      const path = get().focusedPath;
      if (path === null || get().saving) return;
      const { tags, error } = tagsToWrite(focusedTags(get()), get().draft);
      if (error) return set({ formError: error });
      if (!tags) return;
      set({ saving: true, formError: null });
      try {
        await call("write_audio_tags", { path, tags });
      } catch (e) {
        set({ formError: errorText(e) || "Failed to save tags" });
        return;
      } finally {
        set({ saving: false });
      }
      await get().readTags([path]);
    },

    loadArt: async (path) => {
      let art: AudioArt | null = null;
      try {
        art = await call("get_audio_art", { path });
      } catch {
        art = null;
      }
      if (get().focusedPath === path) set({ art: { path, art: art ?? null } });
    },

    setCover: () =>
      batch("Set cover", async (audioPaths) => {
        const picked = pickedList(
          await pick_paths({ multiple: false, directory: false, filters: [{ name: "Images", extensions: [...COVER_IMAGE_EXTENSIONS] }] }),
        );
        if (!picked) return null;
        return call("inject_audio_art", { audioPaths, imagePath: picked[0] });
      }),

    askClearTags: () => {
      if (checkedPaths(get()).length > 0 && !get().busy) set({ confirmClear: true });
    },

    answerClearTags: async (confirmed) => {
      set({ confirmClear: false });
      if (confirmed) await batch("Clear tags", (paths) => call("clear_audio_tags", { paths }));
    },

    setTagTemplate: (text) => set({ tagTemplate: text }),

    applyTagsFromName: async () => {
      const template = get().tagTemplate;
      // A faulty template (the error shown beside it) writes nothing.
      if (!parseNameTemplate(template).ok) return;
      await batch("Tags from file name", (paths) => call("apply_filename_to_tags", { paths, template }));
    },
  };
};
