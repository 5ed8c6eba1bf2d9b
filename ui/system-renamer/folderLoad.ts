// The folder-load settings as sets and the type buttons that change them.

import { ALL_CATEGORIES } from "../shared/extensionFilter";

/** The file types of the catalogue, and "all" for every file. */
export const FOLDER_LOAD_CATEGORIES = ["all", "images", "videos", "audio", "documents"] as const;

function pieces(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece.length > 0);
}

/** {all} for an absent, empty or "all" text; else the named pieces in text order. */
export function parse_folder_load_categories(text: string | null | undefined): Set<string> {
  if (!text || text === ALL_CATEGORIES) return new Set([ALL_CATEGORIES]);
  const names = pieces(text);
  return new Set(names.length > 0 ? names : [ALL_CATEGORIES]);
}

export function format_folder_load_categories(categories: ReadonlySet<string>): string {
  if (categories.size === 0 || categories.has(ALL_CATEGORIES)) return ALL_CATEGORIES;
  return [...categories].join(",");
}

/** Extensions lower-cased, one leading dot removed, empty pieces dropped. */
export function parse_custom_extensions(text: string | null | undefined): Set<string> {
  if (!text || text.trim() === "") return new Set();
  const out = new Set<string>();
  for (const piece of text.split(",")) {
    let ext = piece.trim();
    if (ext.startsWith(".")) ext = ext.slice(1);
    ext = ext.toLowerCase();
    if (ext) out.add(ext);
  }
  return out;
}

export function format_custom_extensions(extensions: ReadonlySet<string>): string {
  return [...extensions].join(",");
}

/**
 * The category set after a click on one type button: "all" leaves only
 * "all"; another name drops "all" and toggles itself; an emptied set is
 * "all" again.
 */
export function toggleCategory(categories: ReadonlySet<string>, name: string): Set<string> {
  if (name === ALL_CATEGORIES) return new Set([ALL_CATEGORIES]);
  const next = new Set(categories);
  next.delete(ALL_CATEGORIES);
  if (next.has(name)) next.delete(name);
  else next.add(name);
  return next.size === 0 ? new Set([ALL_CATEGORIES]) : next;
}

/** The set with `item` added when absent, removed when present (order kept). */
export function toggleMember(set: ReadonlySet<string>, item: string): Set<string> {
  const next = new Set(set);
  if (next.has(item)) next.delete(item);
  else next.add(item);
  return next;
}
