// The settings record as the back end sends it (`get_app_settings`), with the
// page's built-in copy used when it cannot be read.

export interface AppSettings {
  theme: string;
  default_tab: string;
  auto_check_updates: boolean;
  conflict_resolution_default: string;
  listing_font_size: string;
  folder_load_recursive?: boolean;
  folder_load_categories?: string;
  folder_load_custom_extensions?: string;
  /** Fields the page does not know travel back unchanged. */
  [extra: string]: unknown;
}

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
