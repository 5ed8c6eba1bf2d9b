// The folder-scan defaults dialog: its pending values and the save.

import { pageSettingsStore } from "../shared/settings";
import {
  format_custom_extensions,
  format_folder_load_categories,
  parse_custom_extensions,
  parse_folder_load_categories,
  toggleCategory,
  toggleMember,
} from "./folderLoad";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export const SAVED_NOTE_MS = 2200;

export interface DefaultsActions {
  openDefaults: () => void;
  /** Sets the pending flag and, at once, the flag "+ Add folders" sends. */
  setDraftRecursive: (recursive: boolean) => void;
  toggleDraftCategory: (name: string) => void;
  toggleDraftExtension: (ext: string) => void;
  setDraftCustomText: (text: string) => void;
  closeDefaults: () => void;
  saveDefaults: () => Promise<void>;
}

export const defaultsSlice: Slice<ScreenData & DefaultsActions, DefaultsActions> = (set, get) => {
  let savedTimer: ReturnType<typeof setTimeout> | null = null;
  const edit = (change: (d: NonNullable<ScreenData["defaultsDraft"]>) => Partial<NonNullable<ScreenData["defaultsDraft"]>>) =>
    set((s) => (s.defaultsDraft ? { defaultsDraft: { ...s.defaultsDraft, ...change(s.defaultsDraft) } } : {}));

  return {
    openDefaults: () => {
      const settings = pageSettingsStore.getState().settings;
      const recursive = settings?.folder_load_recursive ?? true;
      const customExtensions = parse_custom_extensions(settings?.folder_load_custom_extensions);
      set({
        folderScanRecursive: recursive,
        defaultsDraft: {
          recursive,
          categories: parse_folder_load_categories(settings?.folder_load_categories),
          customExtensions,
          customText: format_custom_extensions(customExtensions),
        },
      });
    },
    setDraftRecursive: (recursive) => {
      set({ folderScanRecursive: recursive });
      edit(() => ({ recursive }));
    },
    toggleDraftCategory: (name) => edit((d) => ({ categories: toggleCategory(d.categories, name) })),
    toggleDraftExtension: (ext) =>
      edit((d) => {
        const customExtensions = toggleMember(d.customExtensions, ext);
        return { customExtensions, customText: format_custom_extensions(customExtensions) };
      }),
    setDraftCustomText: (text) => edit(() => ({ customText: text, customExtensions: parse_custom_extensions(text) })),
    closeDefaults: () => set({ defaultsDraft: null }),
    saveDefaults: async () => {
      const draft = get().defaultsDraft;
      const store = pageSettingsStore.getState();
      if (!draft || !store.settings) return;
      try {
        await store.save({
          ...store.settings,
          folder_load_recursive: draft.recursive,
          folder_load_categories: format_folder_load_categories(draft.categories),
          folder_load_custom_extensions: format_custom_extensions(draft.customExtensions),
        });
      } catch {
        // The dialog stays open; nothing is shown.
        return;
      }
      set({ defaultsDraft: null, savedShown: true });
      if (savedTimer) clearTimeout(savedTimer);
      savedTimer = setTimeout(() => set({ savedShown: false }), SAVED_NOTE_MS);
    },
  };
};
