// The page's copy of the settings record, `pageSettingsStore`, and the
// built-in record used when it cannot be read. Components read it with a
// selector (`pageSettingsStore(s => s.settings)`); other code uses `getState()`.
// It lives in memory for the page's life; only the back end persists it.

import { create } from "zustand";
import { call } from "./commands";
import type { AppSettings } from "./records";

const BUILT_IN: Readonly<AppSettings> = Object.freeze({
  theme: "system",
  default_tab: "system_renamer",
  auto_check_updates: true,
  conflict_resolution_default: "append_number",
  listing_font_size: "medium",
  folder_load_recursive: true,
  folder_load_categories: "all",
  folder_load_custom_extensions: "",
});

/** A fresh copy of the built-in record, fields in their declared order. */
export function defaultAppSettings(): AppSettings {
  return { ...BUILT_IN };
}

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
      const reply = await call("get_app_settings");
      set({ settings: reply });
    } catch (e) {
      console.error("Failed to load settings", e);
      set({ settings: defaultAppSettings() });
    }
  },
  save: async (settings) => {
    await call("save_app_settings", { settings });
    set({ settings });
  },
}));
