// The four page stores shared by the frame and the screens. They live in
// memory for the page's life; only the settings record persists, through the
// back end. Components read them with a selector (`pageSettingsStore(s => s.settings)`);
// other code uses `getState()`.

import { create } from "zustand";
import { invoke_command } from "./bridge";
import { defaultAppSettings, type AppSettings } from "./settings";

export type TabId = "system_renamer" | "media_renamer" | "music_fixer";

export interface PageSettingsState {
  settings: AppSettings | null;
  /** Reads the record; on any failure falls back to the built-in one. Never fails. */
  load: () => Promise<void>;
  /** Writes the whole record; keeps it on success, rejects with the command's text. */
  save: (settings: AppSettings) => Promise<void>;
}

export const pageSettingsStore = create<PageSettingsState>()((set) => ({
  settings: null,
  load: async () => {
    try {
      const reply = await invoke_command<AppSettings>("get_app_settings");
      set({ settings: reply });
    } catch (e) {
      console.error("Failed to load settings", e);
      set({ settings: defaultAppSettings() });
    }
  },
  save: async (settings) => {
    await invoke_command("save_app_settings", { settings });
    set({ settings });
  },
}));

type ClearCallback = (() => void) | null;

export interface SystemRenamerWorkingSetState {
  hasContent: boolean;
  setHasContent: (value: boolean) => void;
  isRenaming: boolean;
  setIsRenaming: (value: boolean) => void;
  clearCallback: ClearCallback;
  registerClearCallback: (callback: ClearCallback) => void;
  requestClear: () => void;
}

export const systemRenamerWorkingSet = create<SystemRenamerWorkingSetState>()((set, get) => ({
  hasContent: false,
  setHasContent: (value) => set({ hasContent: value }),
  isRenaming: false,
  setIsRenaming: (value) => set({ isRenaming: value }),
  clearCallback: null,
  registerClearCallback: (callback) => set({ clearCallback: callback }),
  requestClear: () => get().clearCallback?.(),
}));

export interface MediaRenamerWorkingSetState {
  hasContent: boolean;
  setHasContent: (value: boolean) => void;
  clearCallback: ClearCallback;
  registerClearCallback: (callback: ClearCallback) => void;
  requestClear: () => void;
}

export const mediaRenamerWorkingSet = create<MediaRenamerWorkingSetState>()((set, get) => ({
  hasContent: false,
  setHasContent: (value) => set({ hasContent: value }),
  clearCallback: null,
  registerClearCallback: (callback) => set({ clearCallback: callback }),
  requestClear: () => get().clearCallback?.(),
}));

const ALL_PANELS_OPEN: Readonly<Record<TabId, boolean>> = Object.freeze({
  system_renamer: true,
  media_renamer: true,
  music_fixer: true,
});

export interface PreviewPanelState {
  openByTab: Record<TabId, boolean>;
  setPreviewOpen: (tab: TabId, open: boolean) => void;
}

export const previewPanelStore = create<PreviewPanelState>()((set) => ({
  openByTab: { ...ALL_PANELS_OPEN },
  setPreviewOpen: (tab, open) => set((s) => ({ openByTab: { ...s.openByTab, [tab]: open } })),
}));

/** Puts every store back to its first state (tests; a fresh page does this by loading). */
export function resetPageStores(): void {
  pageSettingsStore.setState({ settings: null });
  systemRenamerWorkingSet.setState({ hasContent: false, isRenaming: false, clearCallback: null });
  mediaRenamerWorkingSet.setState({ hasContent: false, clearCallback: null });
  previewPanelStore.setState({ openByTab: { ...ALL_PANELS_OPEN } });
}
